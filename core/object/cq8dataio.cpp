#include "core/object/cq8dataio.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8object.h"
#include "core/object/cq8objects.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "platform/platform.h"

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

// One counter for every backup name this process makes, whether or not a copy follows.
std::atomic<int> g_backup_counter{1};

std::string MakeBackupName() {
  char tail[64];
  std::snprintf(tail, sizeof tail, "%d%u.%d", platform::GetCurrentProcessId(),
                static_cast<unsigned>(platform::GetTickCount()), g_backup_counter.fetch_add(1));
  return GetTmpDir() + "\\" + "vyrtmp" + tail;
}

// Makes the directory that holds a backup. One made by another process since the copy or the
// open found it missing is as good as one made here.
bool MakeTmpDir(const std::string& backup) {
  return MakeParentDirs(backup) == 0 || errno == EEXIST;
}

// How often a reader settles a note that turned hot between its settling and its open (an owner
// that died just then) before it reads what is there.
constexpr int kSettleRounds = 3;

// How many taken names a backup moves past before it gives up: a directory where a thousand fresh
// names all exist is not one a backup should be made in.
constexpr int kBackupNameTries = 1000;

// Creates the backup file under a fresh name and keeps it open in *handle (for reading and
// writing, sharing nothing) until the close. A name that exists belongs to someone else (a process
// that died with the same pid, or a clock that wrapped): it is left alone and the counter moves
// on, the note renamed along. The tmp directory is made when missing.
int ReserveBackup(std::string* path, CQ8DataNote* note, platform::Handle* handle) {
  bool made_dirs = false;
  for (int names = 0; names < kBackupNameTries;) {
    *handle = platform::CreateFile(*path, platform::kAccessReadWrite, platform::kShareNone,
                                   platform::Disposition::kCreateNew);
    if (*handle != platform::kInvalidHandle) return 0;
    const platform::Error error = platform::GetLastError();
    if (error == platform::Error::kFileExists) {
      *path = MakeBackupName();
      ++names;
      if (note->held() && note->Rename(*path) != 0) return kQ8OpenFailed;
    } else if (error == platform::Error::kPathNotFound && !made_dirs) {
      made_dirs = true;
      if (!MakeTmpDir(*path)) return kQ8NoFolder;
    } else {
      SetErrnoFromLastError();
      return kQ8OpenFailed;
    }
  }
  return kQ8OpenFailed;
}

bool IsBusy(platform::Error error) {
  return error == platform::Error::kAccessDenied || error == platform::Error::kSharingViolation ||
         error == platform::Error::kLockViolation;
}

// Another process holds the file, or another transaction its note: errno says so as a refused open
// does (EACCES), whatever the waits between the tries left in it since.
int HeldElsewhere() {
  errno = EACCES;
  return kQ8FileBusy;
}

bool IsMissing(platform::Error error) {
  return error == platform::Error::kFileNotFound || error == platform::Error::kPathNotFound;
}

// Takes a data file for update: sharing nothing, or sharing reads in shared mode; with reading
// alone, for a removal. A busy file is tried `tries` times with `wait` seconds after each busy try
// (in shared mode once, with no pause); a removal, as a read, pauses between its tries only. 0
// with the handle, or with kInvalidHandle for a missing file;
// kQ8FileBusy; kQ8OpenFailed with errno saved from the failing open.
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

// The data file of an object: the data directory, '\', the store name. Without a data directory
// (no root set, or one refused as too long) nothing is opened: the path would name a place
// relative to the file-system root.
int DataPath(CQ8Object* object, std::string* path) {
  std::string store;
  const int r = object->GetStoreName(&store);
  if (r != 0) return r;
  if (GetDataDir().empty()) return kQ8OpenFailed;
  *path = GetDataDir() + "\\" + store;
  return 0;
}

std::string Decimal(int n) { return std::to_string(n); }

// Lets an object decide, through its IsSkipRecord, what a full rewrite leaves out.
class ObjectSkipper : public CQ8RecordSkipper {
 public:
  explicit ObjectSkipper(CQ8Object* object) : object_(object) {}
  bool IsSkipRecord(CQ8Data* data) override { return object_->IsSkipRecord(data); }

 private:
  CQ8Object* object_;
};

CQ8DataIOReporter g_reporter = nullptr;

}  // namespace

void SetDataIOReporter(CQ8DataIOReporter reporter) { g_reporter = reporter; }

void ReportDataIO(const char* step, int code, const std::string& dataPath,
                  const std::string& backupPath, const CQ8DataFault& fault) {
  if (g_reporter == nullptr) return;
  char head[96];
  std::snprintf(head, sizeof head, "CloseAll %s ret[%d] ", step, code);
  g_reporter(std::string(head) + fault.Describe() + " data=[" + dataPath + "] backup=[" +
             backupPath + "]\n");
}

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

void CQ8DataIOFile::Commit(Slot* slot) {
  CQ8Data* data = slot->data.get();
  const platform::Handle handle = data->handle();
  // fsync: the file's new bytes must be on the disk before the note stops putting back the old.
  if (DataIOSync() && slot->prepared && handle != platform::kInvalidHandle) {
    platform::FlushFileBuffers(handle);
  }
  slot->note.Finish(data->backup_path(), std::exchange(slot->backup, platform::kInvalidHandle));
  if (handle != platform::kInvalidHandle) platform::CloseHandle(handle);
  data->set_handle(platform::kInvalidHandle);
}

void CQ8DataIOFile::CloseSlotAt(int index) {
  Slot& slot = slots_[index];
  if (!slot.data) return;
  Commit(&slot);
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

// Puts one slot's file back as it was when this transaction opened it. The backup goes only once
// the file is back; when anything fails it stays for recovery and the failure is reported.
int CQ8DataIOFile::RollBack(Slot* slot) {
  CQ8Data* data = slot->data.get();
  const platform::Handle handle = data->handle();
  const platform::Handle backupHandle = std::exchange(slot->backup, platform::kInvalidHandle);
  const std::string& backup = data->backup_path();
  const std::string& path = data->data_path();
  data->set_handle(platform::kInvalidHandle);
  CQ8DataFault fault;

  // Either way the note decides what a later opener sees: finished once the file is back, or
  // left armed, so that the next opener of the file tries again with the backup kept for it.
  auto failed = [&](const char* step) {
    if (handle != platform::kInvalidHandle) platform::CloseHandle(handle);
    if (backupHandle != platform::kInvalidHandle) platform::CloseHandle(backupHandle);
    ReportDataIO(step, kQ8RestoreFailed, path, backup, fault);
    slot->note.Release();
    return kQ8RestoreFailed;
  };
  auto done = [&]() {
    slot->note.Finish(backup, backupHandle);
    if (handle != platform::kInvalidHandle) platform::CloseHandle(handle);
    return 0;
  };
  // Emptied while still held, so nobody sees the rolled-back bytes between the close and the
  // removal; a held file cannot be removed.
  auto drop = [&]() {
    if (handle != platform::kInvalidHandle) {
      if (platform::GetFileSize(handle) != 0 &&
          platform::SetFilePointer(handle, 0, platform::Whence::kBegin)) {
        platform::SetEndOfFile(handle);
      }
      platform::CloseHandle(handle);
    }
    if (platform::Remove(path) != 0 && errno != ENOENT) {
      fault.SaveErrno("Remove", path);
      if (backupHandle != platform::kInvalidHandle) platform::CloseHandle(backupHandle);
      ReportDataIO("Remove", kQ8RestoreFailed, path, backup, fault);
      slot->note.Release();
      return kQ8RestoreFailed;
    }
    slot->note.Finish(backup, backupHandle);
    return 0;
  };

  if (!slot->prepared) {
    // Unchanged: only a file that was empty when taken goes, as one that was new would.
    if (slot->new_or_empty) return drop();
    return done();
  }
  if (backup.empty()) return done();  // nothing was there to back up
  if (slot->removed) {
    // Put back through a handle of its own that holds the file while the bytes go in.
    const platform::Handle file = OpenToPutBack(path, false, &fault);
    const bool restored = file != platform::kInvalidHandle &&
                          CopyBackupInto(file, path, backupHandle, backup, &fault);
    if (file != platform::kInvalidHandle) platform::CloseHandle(file);
    return restored ? done() : failed("PutBack");
  }
  if (slot->new_or_empty) return drop();
  // The old bytes are written back through the handle that still holds the lock, so no other
  // process can open the file between the failure and the restore.
  if (handle == platform::kInvalidHandle ||
      !CopyBackupInto(handle, path, backupHandle, backup, &fault)) {
    return failed("Restore");
  }
  return done();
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

// A missing file is made new: its note and its (empty) backup come first, so that a death after
// the file exists takes it away again. kQ8FileBusy when another process made the file or its note
// meanwhile (nothing of this one then remains).
int CQ8DataIOFile::CreateMissing(Slot* slot) {
  CQ8Data* data = slot->data.get();
  const std::string& path = data->data_path();
  std::string backup = MakeBackupName();
  if (!CQ8DataNote::HeldHere(path)) {
    const int r = slot->note.Write(path, backup, true, 0);
    if (r != 0) return r == kQ8FileBusy ? r : kQ8OpenFailed;
  }
  platform::Handle work = platform::kInvalidHandle;
  int r = ReserveBackup(&backup, &slot->note, &work);
  if (r != 0) {
    slot->note.Finish("");
    return r == kQ8NoFolder ? kQ8OpenFailed : r;
  }
  const unsigned share = shared_ ? platform::kShareRead : platform::kShareNone;
  platform::Handle handle = platform::kInvalidHandle;
  for (int made_dirs = 0; made_dirs < 2; ++made_dirs) {
    handle = platform::CreateFile(path, platform::kAccessReadWrite, share,
                                  platform::Disposition::kCreateNew);
    if (handle != platform::kInvalidHandle ||
        platform::GetLastError() != platform::Error::kPathNotFound || made_dirs > 0) {
      break;
    }
    if (MakeParentDirs(path) != 0 && errno != EEXIST) break;
  }
  if (handle == platform::kInvalidHandle) {
    const platform::Error error = platform::GetLastError();
    SetErrnoFromLastError();
    const int saved = errno;
    slot->note.Finish(backup, work);
    errno = saved;
    return error == platform::Error::kFileExists || IsBusy(error) ? kQ8FileBusy : kQ8OpenFailed;
  }
  data->set_handle(handle);
  data->set_backup_path(backup);
  slot->backup = work;
  slot->for_update = true;
  slot->size = 0;
  slot->new_or_empty = true;
  slot->prepared = true;
  return 0;
}

// Before the first change of the slot's file, which this transaction holds: the note, then the
// backup copy, made and kept through one handle. Nothing happens before it, so a transaction that
// only reads what it opened for update pays for the lock and the parse alone.
int CQ8DataIOFile::Prepare(Slot* slot) {
  if (!slot->for_update) return 0;  // read-only: a save through it fails at its first write
  if (slot->prepared) return slot->note.Complete(slot->backup);
  CQ8Data* data = slot->data.get();
  const std::string& path = data->data_path();
  const platform::Handle file = data->handle();
  if (file == platform::kInvalidHandle) return kQ8BackupUnavailable;
  std::string backup = MakeBackupName();
  if (!CQ8DataNote::HeldHere(path)) {
    // The file is held here, so no other live transaction can have written its note.
    const int r = slot->note.Write(path, backup, false, slot->size);
    if (r != 0) return r == kQ8FileBusy ? r : kQ8BackupFailed;
  }
  platform::Handle work = platform::kInvalidHandle;
  int r = ReserveBackup(&backup, &slot->note, &work);
  if (r != 0) {
    slot->note.Finish("");
    return kQ8BackupFailed;
  }
  // A failed read fails the copy as a failed write does: a backup cut short would later put back
  // a truncated file.
  if (!platform::SetFilePointer(file, 0, platform::Whence::kBegin) ||
      !platform::CopyHandle(file, work, nullptr)) {
    SetErrnoFromLastError();
    const int saved = errno;
    slot->note.Finish(backup, work);  // the partial copy goes before the note
    errno = saved;
    return kQ8BackupFailed;
  }
  data->set_backup_path(backup);
  slot->backup = work;
  slot->prepared = true;
  return slot->note.Complete(work);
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
    if (slot->prepared) {
      // The file this open made goes with it; a backup that the undo could not use stays for
      // the next opener.
      RollBack(slot);
      slot->data->set_backup_path("");
    }
    CloseSlot(object);
    errno = error;
    return Fail(index, r);
  }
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

int CQ8DataIOFile::RemoveFile(CQ8Object* object) {
  // The buffer first: an open that found none would close every slot, this one included, and so
  // drop the backup that makes the removal undoable.
  int r = EnsureBuffer();
  if (r != 0) return r;
  const int index = slot_count();
  r = AddSlot();
  if (r != 0) return r;
  Slot* slot = &slots_[index];
  slot->removed = true;
  CQ8Data* data = slot->data.get();
  std::string path;
  r = DataPath(object, &path);
  if (r != 0) r = r == kQ8OpenFailed ? kQ8BackupFailed : r;
  platform::FileStat st;
  // A folder tree is removed without a copy: the copy of a folder is no file, and one taken
  // file by file could not be put back whole either. Its removal cannot be rolled back.
  const bool folder = r == 0 && platform::Stat(path, &st) == 0 && st.isDirectory;
  if (r == 0 && !folder) {
    data->set_data_path(path);
    r = TakeForRemoval(slot);
  }
  if (r != 0) {
    CloseSlotAt(index);
    failure_ = r;
    return r;
  }
  // The file goes unheld, with its note and its backup held until the close.
  if (data->handle() != platform::kInvalidHandle) {
    platform::CloseHandle(data->handle());
    data->set_handle(platform::kInvalidHandle);
  }
  if (RemoveTree(path) != 0) {
    // The file is still there: nothing to put back, and a restore would only fight whoever holds
    // it.
    if (platform::Stat(path, &st) == 0) CloseSlotAt(index);
    failure_ = kQ8RemoveFailed;
    return kQ8RemoveFailed;
  }
  return 0;
}

// Takes the file to be removed (reading, sharing nothing) and makes its note and its backup; a
// missing file is left with neither. As an update open takes its file, a hot note is settled with
// the file let go.
int CQ8DataIOFile::TakeForRemoval(Slot* slot) {
  CQ8Data* data = slot->data.get();
  const std::string& path = data->data_path();
  for (int round = 1;; ++round) {
    platform::Handle handle = platform::kInvalidHandle;
    int r = TakeFile(path, platform::kAccessRead, false, tries_, wait_, &handle);
    if (r != 0) return r == kQ8FileBusy ? r : kQ8BackupFailed;
    if (CQ8DataNote::Exists(path)) {
      if (handle != platform::kInvalidHandle) platform::CloseHandle(handle);
      r = CQ8DataNote::Settle(path, tries_, wait_, false);
      if (r != 0) return r == kQ8FileBusy ? r : kQ8BackupFailed;
      if (round >= tries_ + 1) return kQ8FileBusy;
      continue;
    }
    if (handle == platform::kInvalidHandle) return 0;  // nothing to back up
    data->set_handle(handle);
    slot->for_update = true;
    slot->size = platform::GetFileSize(handle);
    if (slot->size < 0) return kQ8BackupFailed;
    return Prepare(slot);
  }
}

// ---------------------------------------------------------------------------------------------
// Saving.

int CQ8DataIOFile::SaveFile(CQ8Data* data, const char* idText, bool append, CQ8Object* skipper) {
  int r = 0;
  Slot* slot = SlotOf(data);
  if (data == nullptr) {
    r = kQ8NullArgument;
  } else if (data->GetRecordCount() == 0) {
    r = kQ8NotFound;
  } else if (slot != nullptr && (r = Prepare(slot)) != 0) {
    // The file must not change while its note cannot put it back.
  } else if (idText == nullptr || *idText == '\0') {
    data->MoveFirstSorted();
    if (!platform::SetFilePointer(data->handle(), 0, platform::Whence::kBegin)) {
      r = kQ8SeekFailed;
    } else {
      ObjectSkipper adapter(skipper);
      r = data->WriteRecords(nullptr, skipper ? &adapter : nullptr);
    }
  } else if (append) {
    if (!platform::SetFilePointer(data->handle(), 0, platform::Whence::kEnd)) {
      r = kQ8SeekFailed;
    } else {
      r = data->WriteRecords(idText, nullptr);
    }
  } else if (data->CompareId(idText) != 0) {
    r = kQ8OtherRecord;
  } else {
    CQ8Record* record = data->current_record();
    const int64_t old_end = record->end;
    // The shift of the records in front of this one: an earlier in-place save of this very record
    // is in the byte shift too, and this save replaces it rather than adding to it.
    const int64_t in_front = data->byte_shift() - record->shifted;
    if (!platform::SetFilePointer(data->handle(), record->start + in_front,
                                  platform::Whence::kBegin)) {
      r = kQ8SeekFailed;
    } else {
      data->set_byte_shift(in_front);
      r = data->WriteRecords(idText, nullptr);
      record->shifted = data->byte_shift() - in_front;
      if (r == 0) r = InPlaceTail(data, old_end);
    }
  }
  if (r == 0 && !platform::SetEndOfFile(data->handle())) r = kQ8TruncateFailed;
  if (r != 0) failure_ = r;
  return r;
}

// Copies the file as it was at the open, from the rewritten record's old end on, behind the new
// bytes. Without the backup the tail cannot be known: cutting the file here would lose every
// record behind this one, so the save fails instead. The copy leaves the data file's pointer at the
// end of the tail, where the save cuts the file.
int CQ8DataIOFile::InPlaceTail(CQ8Data* data, int64_t oldEnd) {
  const Slot* slot = SlotOf(data);
  const platform::Handle from = slot != nullptr ? slot->backup : platform::kInvalidHandle;
  if (from == platform::kInvalidHandle) return kQ8BackupUnavailable;
  platform::CopySide failed = platform::CopySide::kNone;
  if (!platform::SetFilePointer(from, oldEnd, platform::Whence::kBegin)) return kQ8SeekFailed;
  if (!platform::CopyHandle(from, data->handle(), nullptr, &failed)) {
    // A backup that fails half way is as bad as none: the tail cannot be known.
    return failed == platform::CopySide::kTarget ? kQ8WriteFailed : kQ8BackupUnavailable;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Records.

int CQ8DataIOFile::GetCurrent(CQ8Object* object, CQ8Object* target) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  CQ8Object* into = target ? target : object;
  into->SetObjID(data->GetRecordID());
  if (into->read_body()) {
    const int read = into->ReadData(data);
    if (read != 0) return Fail(object->slot_index_, read);
  }
  return 0;
}

int CQ8DataIOFile::Next(CQ8Object* object) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  return data->MoveNext();
}

int CQ8DataIOFile::PutFields(CQ8Object* object, CQ8Object* writer) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  CQ8Object* from = writer ? writer : object;
  const int written = from->WriteData(data);
  return written == 0 ? 0 : Fail(object->slot_index_, written);
}

int CQ8DataIOFile::NewRecord(CQ8Object* writer, CQ8Object* object, const char* idText) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  const int index = object->slot_index_;
  const std::string id =
      idText != nullptr && *idText != '\0' ? std::string(idText) : Decimal(data->highest_id() + 1);
  data->MoveLast();
  r = data->AddRecord(id.c_str(), false);
  if (r != 0) return Fail(index, r);
  object->SetObjID(ReadInt(id));
  CQ8Object* from = object;
  if (writer != nullptr) {
    writer->id().Set(object->id().Get());
    from = writer;
  }
  r = from->WriteData(data);
  return r == 0 ? 0 : Fail(index, r);
}

int CQ8DataIOFile::Insert(CQ8Object* object) {
  const int r = NewRecord(nullptr, object, nullptr);
  if (r != 0) return r;
  return SaveFile(GetRecordSet(object), object->id().Get(), true, nullptr);
}

int CQ8DataIOFile::AppendWithId(CQ8Object* object, int id) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  const int index = object->slot_index_;
  const std::string text = Decimal(id);
  data->MoveLast();
  r = data->AddRecord(text.c_str(), false);
  if (r != 0) return Fail(index, r);
  object->SetObjID(id);
  r = object->WriteData(data);
  if (r != 0) return Fail(index, r);
  return SaveFile(data, text.c_str(), true, nullptr);
}

int CQ8DataIOFile::Update(CQ8Object* object, int id) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  const int index = object->slot_index_;
  object->SetObjID(id);
  r = object->WriteData(data);
  if (r != 0) return Fail(index, r);
  return SaveFile(data, Decimal(id).c_str(), false, nullptr);
}

int CQ8DataIOFile::UpdateSingle(CQ8Object* object) {
  const int r = OpenCreate(object);
  if (r != 0) return r;
  return Update(object, 1);
}

int CQ8DataIOFile::Delete(CQ8Object* object, int id) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  const int index = object->slot_index_;
  r = data->MarkDeleted(id);
  if (r != 0) return Fail(index, r);
  return SaveFile(data, Decimal(id).c_str(), false, nullptr);
}

int CQ8DataIOFile::SaveAll(CQ8Object* object) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  return SaveFile(data, nullptr, false, object);
}

int CQ8DataIOFile::AddListId(CQ8Object* object, int id) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  data->MoveFirst();
  if (data->GetRecordCount() == 0) {
    r = data->AddRecord("1", false);
    if (r != 0) return r;
  }
  r = data->AddIdValue(id, false);
  if (r != 0) return r;
  return SaveFile(data, nullptr, false, nullptr);
}

int CQ8DataIOFile::RemoveListId(CQ8Object* object, int id) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  data->RemoveIdValue(id);
  return SaveFile(data, nullptr, false, nullptr);
}

int CQ8DataIOFile::InsertAt(CQ8Object* object, const char* neighbourId, bool before) {
  const int earlier = failure_;
  int r = OpenUpdate(object);
  if (r == kQ8NotFound) {
    failure_ = earlier;  // a missing file is created next, not a failure
    r = OpenCreate(object);
  }
  if (r != 0) return r;
  CQ8Data* data = GetRecordSet(object);
  const std::string id = Decimal(data->highest_id() + 1);
  const int position = data->MoveToId(neighbourId, before ? -1 : 0);
  if (position == kQ8NotFound) {
    data->MoveLast();
    r = data->AddRecord(id.c_str(), false);
  } else if (position < 0) {
    r = position;
  } else {
    r = data->AddRecord(id.c_str(), position == 0);
  }
  if (r == 0) {
    object->SetObjID(ReadInt(id));
    r = object->WriteData(data);
  }
  if (r == 0) r = SaveFile(data, nullptr, false, nullptr);
  if (r != 0) failure_ = r;
  return r;
}

int CQ8DataIOFile::MoveTo(CQ8Object* object, int id, const char* neighbourId, bool before) {
  int r = OpenUpdate(object);
  if (r != 0) return r;
  CQ8Data* data = GetRecordSet(object);
  int target = data->MoveToId(neighbourId, before ? -1 : 0);
  if (target == kQ8NotFound) target = 0;
  if (target < 0) r = target;
  int current = 0;
  if (r == 0) {
    current = data->MoveToId(Decimal(id).c_str(), 0);
    if (current < 0) r = current;
  }
  if (r == 0) r = object->WriteData(data);
  if (r == 0) r = data->MoveRecord(target - current);
  if (r == 0) r = SaveFile(data, nullptr, false, nullptr);
  if (r != 0) failure_ = r;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Finding a record by id.

int CQ8DataIOFile::SeekById(CQ8Object* owner, CQ8Object* target, int id) {
  target->Clear();
  target->set_read_body(false);
  CQ8Data* data = GetRecordSet(owner);
  if (data == nullptr) {
    target->set_read_body(true);
    return CheckSlot(owner);
  }
  data->MoveFirst();
  for (;;) {
    int r = GetCurrent(owner, target);
    if (r != 0) {
      target->set_read_body(true);
      return r;
    }
    if (target->GetObjID() == id) {
      if (target->read_body()) return 0;
      target->set_read_body(true);  // the wanted record: read it again, body and all
      continue;
    }
    r = Next(owner);
    if (r != 0) {
      target->set_read_body(true);
      target->id().Set("0");
      return r;
    }
  }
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
