#include "core/object/cq8dataio.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>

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

// Creates the backup file under a fresh name. A name that exists belongs to someone else (a
// process that died with the same pid, or a clock that wrapped): it is left alone and the
// counter moves on. The tmp directory is made when missing.
int ReserveBackup(std::string* path, CQ8DataNote* note) {
  bool made_dirs = false;
  for (int names = 0; names < kBackupNameTries;) {
    const platform::Handle h = platform::CreateFile(
        *path, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kCreateNew);
    if (h != platform::kInvalidHandle) {
      platform::CloseHandle(h);
      return 0;
    }
    const platform::Error error = platform::GetLastError();
    if (error == platform::Error::kFileExists) {
      *path = MakeBackupName();
      ++names;
      if (note->held() && note->Rename(*path) != 0) return kQ8OpenFailed;
    } else if (error == platform::Error::kPathNotFound && !made_dirs) {
      made_dirs = true;
      if (!MakeTmpDir(*path)) return kQ8NoFolder;
    } else {
      return kQ8OpenFailed;
    }
  }
  return kQ8OpenFailed;
}

// Takes the data file as OpenWithWorkCopy does (for update sharing nothing, or sharing reads in
// shared mode, created with its folders when missing) and copies it into the backup that
// ReserveBackup made. The backup stays in place from before the file is taken until the close:
// the note counts on a backup that is missing only once the file is final. The handle is at the
// start of the file; kInvalidHandle with errno (EACCES for a busy file) on failure.
platform::Handle TakeWithBackup(const std::string& path, const std::string& backup, int tries,
                                int wait, bool shared) {
  const platform::Handle data =
      shared ? OpenSharedRead(path, tries) : OpenExclusiveRetry(path, tries, wait);
  if (data == platform::kInvalidHandle) return data;
  const platform::Handle work = platform::CreateFile(
      backup, platform::kAccessWrite, platform::kShareNone, platform::Disposition::kOpenExisting);
  // A failed read fails the copy as a failed write does: a backup cut short would later put back
  // a truncated file.
  bool ok = work != platform::kInvalidHandle && platform::CopyHandle(data, work, nullptr);
  if (work != platform::kInvalidHandle) ok = platform::CloseHandle(work) && ok;
  ok = ok && platform::SetFilePointer(data, 0, platform::Whence::kBegin);
  if (!ok) {
    SetErrnoFromLastError();
    const int error = errno;
    platform::CloseHandle(data);
    errno = error;
    return platform::kInvalidHandle;
  }
  return data;
}

bool IsBusy(platform::Error error) {
  return error == platform::Error::kAccessDenied || error == platform::Error::kSharingViolation ||
         error == platform::Error::kLockViolation;
}

// Another transaction holds the file's note: the file is in use as a held file is, and errno says
// so as it does after a refused open of the file itself.
int NoteHeldElsewhere() {
  errno = EACCES;
  return kQ8FileBusy;
}

bool IsMissing(platform::Error error) {
  return error == platform::Error::kFileNotFound || error == platform::Error::kPathNotFound;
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
  if (DataIOSync() && handle != platform::kInvalidHandle) platform::FlushFileBuffers(handle);
  slot->note.Finish(data->backup_path());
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
  const std::string& backup = data->backup_path();
  const std::string& path = data->data_path();
  data->set_handle(platform::kInvalidHandle);
  CQ8DataFault fault;

  // Either way the note decides what a later opener sees: finished once the file is back, or
  // left armed, so that the next opener of the file tries again with the backup kept for it.
  auto failed = [&](const char* step) {
    if (handle != platform::kInvalidHandle) platform::CloseHandle(handle);
    ReportDataIO(step, kQ8RestoreFailed, path, backup, fault);
    slot->note.Release();
    return kQ8RestoreFailed;
  };
  auto done = [&]() {
    slot->note.Finish(backup);
    if (handle != platform::kInvalidHandle) platform::CloseHandle(handle);
    return 0;
  };

  if (backup.empty()) return done();  // read-only, or nothing was there to back up
  if (slot->removed) {
    // Put back through a handle of its own that holds the file while the bytes go in.
    const platform::Handle file = OpenToPutBack(path, false, &fault);
    const bool restored =
        file != platform::kInvalidHandle && CopyBackupInto(file, path, backup, &fault);
    if (file != platform::kInvalidHandle) platform::CloseHandle(file);
    return restored ? done() : failed("RenameReplace");
  }
  if (slot->new_or_empty) {
    // Emptied while still locked, so nobody sees the rolled-back bytes between the close and the
    // removal; a held file cannot be removed.
    if (handle != platform::kInvalidHandle) {
      if (platform::SetFilePointer(handle, 0, platform::Whence::kBegin)) {
        platform::SetEndOfFile(handle);
      }
      platform::CloseHandle(handle);
    }
    if (platform::Remove(path) != 0 && errno != ENOENT) {
      fault.SaveErrno("Remove", path);
      ReportDataIO("Remove", kQ8RestoreFailed, path, backup, fault);
      slot->note.Release();
      return kQ8RestoreFailed;
    }
    slot->note.Finish(backup);
    return 0;
  }
  // The old bytes are written back through the handle that still holds the lock, so no other
  // process can open the file between the failure and the restore.
  if (handle == platform::kInvalidHandle || !CopyBackupInto(handle, path, backup, &fault)) {
    return failed("Restore");
  }
  return done();
}

// ---------------------------------------------------------------------------------------------
// Opening files into slots.

int CQ8DataIOFile::OpenWithBackup(CQ8Object* object, Slot* slot, OpenMode mode) {
  CQ8Data* data = slot->data.get();
  std::string path;
  int r = DataPath(object, &path);
  if (r != 0) return r;
  data->set_data_path(path);
  std::string backup = MakeBackupName();
  // A shared open fails at once when busy, and so does its wait for another transaction's note.
  const int tries = shared_ ? 1 : tries_;
  const int wait = shared_ ? 0 : wait_;
  // The note is written before the file is taken (or made) and before a byte of the backup
  // exists. Another transaction's note, made between the settling and the writing, is waited for
  // as a held file is.
  for (int round = 1;; ++round) {
    r = CQ8DataNote::Settle(path, tries, wait, false);
    if (r != 0) return r == kQ8FileBusy ? NoteHeldElsewhere() : r;
    platform::FileStat st;
    const bool exists = platform::Stat(path, &st) == 0;
    if (mode == OpenMode::kMustExist && !exists) return kQ8NotFound;
    if (CQ8DataNote::HeldHere(path)) break;  // this transaction's earlier slot keeps the note
    r = slot->note.Write(path, backup, !exists, exists ? st.size : 0);
    if (r == 0) break;
    if (r != kQ8FileBusy) return kQ8OpenFailed;
    if (round >= tries) return NoteHeldElsewhere();
  }
  r = ReserveBackup(&backup, &slot->note);
  if (r != 0) {
    slot->note.Finish("");
    return r == kQ8NoFolder ? kQ8OpenFailed : r;
  }
  errno = 0;
  const platform::Handle handle = TakeWithBackup(path, backup, tries_, wait_, shared_);
  if (handle == platform::kInvalidHandle) {
    const int error = errno;
    slot->note.Finish(backup);  // the backup is ours: reserved above, or the helper's partial copy
    return error == EACCES ? kQ8FileBusy : kQ8OpenFailed;
  }
  data->set_handle(handle);
  data->set_backup_path(backup);
  slot->new_or_empty = platform::GetFileSize(handle) == 0;
  return 0;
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

int CQ8DataIOFile::BackupCopy(CQ8Object* object, Slot* slot) {
  CQ8Data* data = slot->data.get();
  std::string path;
  int r = DataPath(object, &path);
  if (r != 0) return r == kQ8OpenFailed ? kQ8BackupFailed : r;
  data->set_data_path(path);
  std::string backup = MakeBackupName();
  // A folder tree is removed without a copy: the copy of a folder is no file, and one taken
  // file by file could not be put back whole either. Its removal cannot be rolled back.
  platform::FileStat st;
  if (platform::Stat(path, &st) == 0 && st.isDirectory) return 0;
  // The note comes before the copy; held, it also keeps other transactions from the file while
  // this one has it removed.
  for (int round = 1;; ++round) {
    r = CQ8DataNote::Settle(path, tries_, wait_, false);
    if (r != 0) return r == kQ8FileBusy ? r : kQ8BackupFailed;
    if (platform::Stat(path, &st) != 0 || CQ8DataNote::HeldHere(path)) break;
    r = slot->note.Write(path, backup, false, st.size);
    if (r == 0) break;
    if (r != kQ8FileBusy) return kQ8BackupFailed;
    if (round >= tries_) return kQ8FileBusy;
  }
  auto give_up = [&](int code) {
    slot->note.Finish("");
    return code;
  };
  int taken = 0;
  for (int attempt = 1; attempt <= tries_;) {
    // Never over an existing file: a name that is taken belongs to someone else.
    if (platform::CopyFile(path, backup, /*failIfExists=*/true)) {
      data->set_backup_path(backup);
      return 0;
    }
    const platform::Error error = platform::GetLastError();
    if (error == platform::Error::kFileExists) {
      if (++taken == kBackupNameTries) return give_up(kQ8BackupFailed);
      backup = MakeBackupName();
      if (slot->note.held() && slot->note.Rename(backup) != 0) return give_up(kQ8BackupFailed);
      continue;
    }
    platform::Remove(backup);  // a partial copy
    if (IsMissing(error)) {
      if (platform::Stat(GetTmpDir(), &st) == 0) return give_up(0);  // nothing to back up
      if (!MakeTmpDir(backup)) return give_up(kQ8NoFolder);
      ++attempt;
      continue;
    }
    // Only a file open elsewhere is waited for; a locked byte range is a failure of the copy.
    if (error == platform::Error::kAccessDenied || error == platform::Error::kSharingViolation) {
      if (attempt == tries_) return give_up(kQ8FileBusy);
      platform::Sleep(static_cast<uint32_t>(wait_) * 1000u);
      ++attempt;
      continue;
    }
    return give_up(kQ8BackupFailed);
  }
  return give_up(kQ8BackupFailed);  // every try went to making the tmp directory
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
    CloseSlot(object);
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
  r = BackupCopy(object, slot);
  if (r != 0) {
    CloseSlotAt(index);
    failure_ = r;
    return r;
  }
  const std::string& path = slot->data->data_path();
  r = slot->note.Complete();
  if (r != 0) {
    CloseSlotAt(index);
    failure_ = r;
    return r;
  }
  if (RemoveTree(path) != 0) {
    // The file is still there: nothing to put back, and a restore would only fight whoever holds
    // it.
    platform::FileStat st;
    if (platform::Stat(path, &st) == 0) CloseSlotAt(index);
    failure_ = kQ8RemoveFailed;
    return kQ8RemoveFailed;
  }
  return 0;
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
  } else if (slot != nullptr && (r = slot->note.Complete()) != 0) {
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
  const std::string& backup = data->backup_path();
  if (backup.empty()) return kQ8BackupUnavailable;
  const platform::Handle from = platform::CreateFile(
      backup, platform::kAccessRead, platform::kShareRead, platform::Disposition::kOpenExisting);
  if (from == platform::kInvalidHandle) {
    return IsBusy(platform::GetLastError()) ? kQ8BackupBusy : kQ8BackupUnavailable;
  }
  int r = 0;
  platform::CopySide failed = platform::CopySide::kNone;
  if (!platform::SetFilePointer(from, oldEnd, platform::Whence::kBegin)) {
    r = kQ8SeekFailed;
  } else if (!platform::CopyHandle(from, data->handle(), nullptr, &failed)) {
    // A backup that fails half way is as bad as none: the tail cannot be known.
    r = failed == platform::CopySide::kTarget ? kQ8WriteFailed : kQ8BackupUnavailable;
  }
  platform::CloseHandle(from);
  return r;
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
