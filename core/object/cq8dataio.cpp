// Data-file transactions: the slots, binding objects to them, the opens, and the close of every
// slot. The saves are in cq8dataio_save.cpp; the note, the backup and the way back from them in
// cq8dataio_rollback.cpp.
#include "core/object/cq8dataio.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8dataio_internal.h"
#include "core/object/cq8object.h"
#include "core/object/cq8objects.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "platform/platform.h"

using namespace cq8dataio::internal;

namespace {

// Tags tell the transactions of this process apart. A counter rather than a random number:
// two live transactions must never share a tag, or an object bound in one would be taken for
// bound in the other and written into the wrong file.
std::atomic<int> g_next_tag{1};

int NextTag() {
  for (;;) {
    int tag = g_next_tag.fetch_add(1);
    if (tag > 0) return tag;
    g_next_tag.store(1);  // wrapped: 0 means unbound and negatives are never handed out
  }
}

// How often a reader settles a note that turned hot between its settling and its open (an owner
// that died just then) before it reads what is there.
constexpr int kSettleRounds = 3;

// Another process holds the file, or another transaction its note: errno says so as a refused open
// does (EACCES), whatever the waits between the tries left in it since.
int HeldElsewhere() {
  errno = EACCES;
  return kQ8FileBusy;
}

bool IsMissing(platform::Error error) {
  return error == platform::Error::kFileNotFound || error == platform::Error::kPathNotFound;
}

}  // namespace

namespace cq8dataio {
namespace internal {

int TakeFile(const std::string& path, unsigned access, bool shared, int tries, int wait,
             platform::Handle* handle) {
  const bool removal = access == platform::kAccessRead;
  for (int attempt = 1;; ++attempt) {
    const unsigned share = shared ? platform::kShareRead : platform::kShareNone;
    *handle = platform::CreateFile(path, access, share, platform::Disposition::kOpenExisting);
    if (*handle != platform::kInvalidHandle) return 0;
    const platform::Error error = platform::GetLastError();
    if (IsMissing(error)) return 0;
    if (!IsBusy(error)) {
      SetErrnoFromLastError();
      return kQ8OpenFailed;
    }
    if (shared || (removal && attempt >= tries)) return HeldElsewhere();
    platform::Sleep(static_cast<uint32_t>(wait > 0 ? wait : 0) * 1000u);
    if (attempt >= tries) return HeldElsewhere();
  }
}

int DataPath(CQ8Object* object, std::string* path) {
  std::string store;
  const int r = object->GetStoreName(&store);
  if (r != 0) return r;
  *path = UnderDataDir(store);
  return path->empty() ? kQ8OpenFailed : 0;
}

}  // namespace internal
}  // namespace cq8dataio

// ---------------------------------------------------------------------------------------------
// Life cycle.

CQ8DataIOFile::CQ8DataIOFile() : tag_(NextTag()) { CloseAll(); }

CQ8DataIOFile::~CQ8DataIOFile() { CloseAll(); }

CQ8DataIO::~CQ8DataIO() { CloseAll(); }

CQ8DatasIO::~CQ8DatasIO() { CloseAll(); }

int CQ8DataIOFile::EnsureBuffer() {
  if (buffer_.bytes) return 0;
  CloseAll();
  buffer_.bytes.reset(new (std::nothrow) char[cq8data::kReadChunk]);
  return buffer_.bytes ? 0 : kQ8NoMemory;
}

int CQ8DataIOFile::AddSlot() {
  try {
    Slot slot;
    slot.data = std::make_unique<CQ8Data>();
    slots_.push_back(std::move(slot));
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  return 0;
}

int CQ8DataIOFile::Fail(int index, int code) {
  if (index > 0) failure_ = code;
  return code;
}

int CQ8DataIOFile::CheckSlot(const CQ8Object* object) const {
  const int index = object->slot_index_;
  if (index < 0) return kQ8NotBound;
  if (index >= slot_count() || !slots_[index].data || object->transaction_tag_ != tag_) {
    return kQ8BadSlot;
  }
  return 0;
}

int CQ8DataIOFile::SlotData(const CQ8Object* object, CQ8Data** data) const {
  const int r = CheckSlot(object);
  *data = r == 0 ? slots_[object->slot_index_].data.get() : nullptr;
  return r;
}

CQ8Data* CQ8DataIOFile::GetRecordSet(const CQ8Object* object) const {
  CQ8Data* data = nullptr;
  if (object != nullptr) SlotData(object, &data);
  return data;
}

int CQ8DataIOFile::Bind(CQ8Object* object) {
  const int r = EnsureBuffer();
  if (r != 0) return r;
  const int index = object->slot_index_;
  if (index >= 0 && object->transaction_tag_ == tag_ && index < slot_count() &&
      slots_[index].data) {
    return kQ8AlreadyBound;
  }
  object->slot_index_ = slot_count();
  object->transaction_tag_ = tag_;
  return 0;
}

void CQ8DataIOFile::Unbind(CQ8Object* object) {
  object->slot_index_ = -1;
  object->transaction_tag_ = 0;
}

CQ8DataIOFile::Slot* CQ8DataIOFile::SlotOf(const CQ8Data* data) {
  for (Slot& slot : slots_) {
    if (slot.data.get() == data) return &slot;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Slot states (the table at Slot).

CQ8DataIOFile::SlotState CQ8DataIOFile::StateOf(const Slot& slot) {
  if (!slot.data) return SlotState::kClosed;
  if ((slot.backup != platform::kInvalidHandle) != slot.prepared) return SlotState::kInvalid;
  if (slot.new_or_empty && (!slot.for_update || slot.removed)) return SlotState::kInvalid;
  if (!slot.for_update) {
    if (slot.prepared || slot.note.held()) return SlotState::kInvalid;
    return slot.removed ? SlotState::kRemovedBare : SlotState::kRead;
  }
  if (!slot.prepared) return slot.note.held() ? SlotState::kNoted : SlotState::kHeld;
  return slot.removed ? SlotState::kRemoved : SlotState::kBackedUp;
}

CQ8DataIOFile::SlotState CQ8DataIOFile::slot_state(int index) const {
  if (index < 0 || index >= slot_count()) return SlotState::kClosed;
  return StateOf(slots_[index]);
}

const char* CQ8DataIOFile::StateName(SlotState state) {
  switch (state) {
    case SlotState::kClosed:
      return "closed";
    case SlotState::kOpening:
      return "opening";
    case SlotState::kRead:
      return "read";
    case SlotState::kHeld:
      return "held";
    case SlotState::kNoted:
      return "noted";
    case SlotState::kBackedUp:
      return "backed up";
    case SlotState::kRemoved:
      return "removed";
    case SlotState::kRemovedBare:
      return "removed bare";
    case SlotState::kInvalid:
      break;
  }
  return "no state of the table";
}

namespace {

using SlotState = CQ8DataIOFile::SlotState;

// The moves of the table at Slot: from the state an open left to the state at the close.
[[maybe_unused]] bool MayClose(SlotState opened, SlotState now) {
  switch (opened) {
    case SlotState::kOpening:
      return now != SlotState::kNoted && now != SlotState::kInvalid && now != SlotState::kClosed;
    case SlotState::kHeld:
      return now == SlotState::kHeld || now == SlotState::kBackedUp;
    case SlotState::kRead:
    case SlotState::kBackedUp:
    case SlotState::kRemoved:
    case SlotState::kRemovedBare:
      return now == opened;
    default:
      return false;
  }
}

}  // namespace

// A slot in a state outside the table, or one that moved where the table does not let it, would
// be closed on a wrong assumption (a read slot committed as changed, a note finished before its
// backup was whole): a fault of this class, stopped in the builds that test it.
void CQ8DataIOFile::CheckClose([[maybe_unused]] const Slot& slot,
                               [[maybe_unused]] const char* step) const {
#ifndef NDEBUG
  const SlotState now = StateOf(slot);
  if (MayClose(slot.opened, now)) return;
  std::fprintf(stderr,
               "CQ8DataIOFile %s: slot %d of [%s] is %s, opened as %s (for_update=%d prepared=%d "
               "removed=%d new_or_empty=%d note=%d backup=%d): not a move of the slot table\n",
               step, static_cast<int>(&slot - slots_.data()), slot.data->data_path().c_str(),
               StateName(now), StateName(slot.opened), slot.for_update, slot.prepared, slot.removed,
               slot.new_or_empty, slot.note.held(), slot.backup != platform::kInvalidHandle);
  std::abort();
#endif
}

void CQ8DataIOFile::CloseSlotAt(int index, bool undo) {
  Slot& slot = slots_[index];
  if (!slot.data) return;
  if (undo) {
    RollBack(&slot);
  } else {
    Commit(&slot);
  }
  slot = Slot();
  if (index == slot_count() - 1) slots_.pop_back();
}

int CQ8DataIOFile::CloseSlot(CQ8Object* object) {
  const int r = CheckSlot(object);
  if (r != 0) return r;
  const int index = object->slot_index_;
  Unbind(object);
  CloseSlotAt(index);
  return 0;
}

// Undo works backwards: a file removed in one slot and created again in a later one must first be
// dropped by the later slot before the earlier one can put the old file back.
int CQ8DataIOFile::CloseAll() {
  int result = 0;
  for (int index = slot_count() - 1; index >= 0; --index) {
    Slot& slot = slots_[index];
    if (!slot.data) continue;
    if (failure_ != 0) {
      const int r = RollBack(&slot);
      if (r != 0) result = r;
    } else {
      Commit(&slot);
    }
    slot = Slot();
  }
  slots_.clear();
  failure_ = 0;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Opening files into slots.

// Every process that shares the root takes a data file and its note in one order: the file, then
// the note. An update open takes the file and only then looks for a note (a hot one is settled
// with the file let go first); the note is written by a holder of the file, at the first change.
// Nobody waits for a note while holding its file, nor for a file while holding a note (a settler
// tries the file once and lets go), so two writers never wait on each other. The one exception,
// a file that does not exist yet, holds nothing to wait with: its note comes first and the file
// is then created new, never waited for.
int CQ8DataIOFile::OpenWithBackup(CQ8Object* object, Slot* slot, OpenMode mode) {
  CQ8Data* data = slot->data.get();
  std::string path;
  int r = DataPath(object, &path);
  if (r != 0) return r;
  data->set_data_path(path);
  // A shared open fails at once when busy, and so does its wait for another transaction's note.
  const int tries = shared_ ? 1 : tries_;
  const int wait = shared_ ? 0 : wait_;
  for (int round = 1;; ++round) {
    platform::Handle handle = platform::kInvalidHandle;
    r = TakeFile(path, platform::kAccessReadWrite, shared_, tries_, wait_, &handle);
    if (r != 0) return r;
    if (CQ8DataNote::Exists(path)) {
      // A note that the file's holder did not write: its owner died (or a settler has it for a
      // moment). It is settled with the file let go, then the file is taken again.
      if (handle != platform::kInvalidHandle) platform::CloseHandle(handle);
      r = CQ8DataNote::Settle(path, tries, wait, false);
      if (r != 0) return r == kQ8FileBusy ? HeldElsewhere() : r;
      if (round >= tries_ + 1) return HeldElsewhere();
      continue;
    }
    if (handle != platform::kInvalidHandle) {
      const int64_t size = platform::GetFileSize(handle);
      if (size < 0) {
        SetErrnoFromLastError();
        platform::CloseHandle(handle);
        return kQ8OpenFailed;
      }
      data->set_handle(handle);
      slot->for_update = true;
      slot->size = size;
      slot->new_or_empty = size == 0;
      return 0;
    }
    if (mode == OpenMode::kMustExist) return kQ8NotFound;
    r = CreateMissing(slot);
    if (r != kQ8FileBusy) return r;
    if (round >= tries_ + 1) return r;  // made by someone else each time
  }
}

int CQ8DataIOFile::OpenForRead(CQ8Object* object, Slot* slot) {
  CQ8Data* data = slot->data.get();
  std::string path;
  int r = DataPath(object, &path);
  if (r != 0) return r;
  data->set_data_path(path);
  for (int round = 1;; ++round) {
    r = CQ8DataNote::Settle(path, tries_, wait_, true);
    if (r != 0) return r;
    errno = 0;
    const platform::Handle handle = OpenReadRetry(path, tries_, wait_, shared_);
    if (handle == platform::kInvalidHandle) {
      if (errno == ENOENT) return kQ8NotFound;
      return errno == EACCES ? kQ8FileBusy : kQ8OpenFailed;
    }
    // An owner that died between the settling and this open left its note hot: the file may be
    // torn, so it is settled before a byte is read.
    if (round < kSettleRounds && CQ8DataNote::IsHot(path)) {
      platform::CloseHandle(handle);
      continue;
    }
    data->set_handle(handle);
    return 0;
  }
}

int CQ8DataIOFile::OpenSlot(CQ8Object* object, bool update, OpenMode mode, const char* wantedId) {
  int r = Bind(object);
  if (r != 0) return r == kQ8NoMemory ? Fail(slot_count(), r) : r;
  const int index = object->slot_index_;
  r = AddSlot();
  if (r != 0) {
    Unbind(object);
    return Fail(index, r);
  }
  if (wantedId != nullptr) object->SetObjID(ReadInt(wantedId));
  Slot* slot = &slots_[index];
  r = update ? OpenWithBackup(object, slot, mode) : OpenForRead(object, slot);
  if (r == 0) {
    r = slot->data->ParseFile(&buffer_, wantedId);
    if (r == kQ8NotFound && mode == OpenMode::kCreate) r = 0;  // a new or empty file
  }
  if (r != 0) {
    const int error = errno;  // the failing call's, for the caller's log line
    // The file this open made goes with it (a rollback, which closes the slot on its own); a
    // backup that the undo could not use stays for the next opener.
    const bool undo = slot->prepared;
    Unbind(object);
    CloseSlotAt(index, undo);
    errno = error;
    return Fail(index, r);
  }
  slots_[index].opened = StateOf(slots_[index]);
  return 0;
}

int CQ8DataIOFile::OpenCreate(CQ8Object* object) {
  return OpenSlot(object, true, OpenMode::kCreate, nullptr);
}

int CQ8DataIOFile::OpenUpdate(CQ8Object* object) {
  return OpenSlot(object, true, OpenMode::kMustExist, nullptr);
}

int CQ8DataIOFile::OpenUpdateById(CQ8Object* object, int id) {
  return OpenSlot(object, true, OpenMode::kMustExist, Decimal(id).c_str());
}

int CQ8DataIOFile::ReadById(CQ8Object* object, int id) {
  return OpenSlot(object, false, OpenMode::kMustExist, Decimal(id).c_str());
}

int CQ8DataIOFile::Read(CQ8Object* object) {
  return OpenSlot(object, false, OpenMode::kMustExist, nullptr);
}

// ---------------------------------------------------------------------------------------------
// CQ8DatasIO.

int CQ8DatasIO::OpenObjects(CQ8Objects* list) {
  int r = EnsureBuffer();
  if (r != 0) return r;
  CQ8Data* data;
  if (SlotData(list, &data) == 0) {
    // The list's file (its store name may have changed) is read into the slot it holds, behind
    // the records already there.
    Slot* slot = &slots_[list->slot_index()];
    data->MoveLast();
    if (data->handle() != platform::kInvalidHandle) platform::CloseHandle(data->handle());
    data->set_handle(platform::kInvalidHandle);
    r = OpenForRead(list, slot);
    if (r == 0) r = data->ParseFile(&buffer_, nullptr);
    return r;
  }
  r = Bind(list);
  if (r != 0) return r;
  const int index = list->slot_index();
  r = AddSlot();
  if (r != 0) {
    Unbind(list);
    return Fail(index, r);
  }
  data = slots_[index].data.get();
  data->ClearConditions();
  r = list->InitData(data);
  if (r == 0) r = list->SetConditions(data);
  if (r == 0) r = OpenForRead(list, &slots_[index]);
  if (r == 0) r = data->ParseFile(&buffer_, nullptr);
  if (r != 0) {
    CloseSlot(list);
    return Fail(index, r);
  }
  slots_[index].opened = StateOf(slots_[index]);
  return 0;
}

int CQ8DatasIO::ReadObjects(CQ8Objects* list) {
  CQ8Data* data;
  int r = SlotData(list, &data);
  if (r != 0) return r;
  const int index = list->slot_index();
  data->ClearConditions();
  r = list->SetSortKeys(data);
  if (r != 0) return Fail(index, r);
  data->Sort();
  return list->ReadDatas(data);
}
