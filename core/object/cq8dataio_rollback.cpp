// Data-file transactions: the way back. The note and the backup made before a file's first change,
// its creation or its removal; the commit that drops them, and the rollback that puts the file back
// from the backup or reports why it could not.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8dataio_internal.h"
#include "core/object/cq8object.h"
#include "core/object/result_codes.h"
#include "platform/platform.h"

using namespace cq8dataio::internal;

namespace {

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
// Before the first change.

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
  // fsync: the empty backup is what makes the note take the new file away, so it and its name
  // must be on the disk before the file exists.
  if (slot->note.Complete(work) != 0) {
    const int saved = errno;
    slot->note.Finish(backup, work);
    errno = saved;
    return kQ8OpenFailed;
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
  // file by file could not be put back whole either. Its removal cannot be rolled back. A path
  // that cannot be looked at may be either: neither is removed.
  const Look look = r == 0 ? LookAt(path, &st) : Look::kNotThere;
  if (look == Look::kUnknown) r = kQ8BackupFailed;
  const bool folder = look == Look::kThere && st.isDirectory;
  if (r == 0 && !folder) {
    data->set_data_path(path);
    r = TakeForRemoval(slot);
  }
  if (r != 0) {
    CloseSlotAt(index);
    failure_ = r;
    return r;
  }
  slot->opened = StateOf(*slot);
  // The file goes unheld, with its note and its backup held until the close.
  if (data->handle() != platform::kInvalidHandle) {
    platform::CloseHandle(data->handle());
    data->set_handle(platform::kInvalidHandle);
  }
  if (RemoveTree(path) != 0) {
    // The file is still there: nothing to put back, and a restore would only fight whoever holds
    // it. Gone, or not to be seen, it may be gone: the slot puts it back.
    if (LookAt(path) == Look::kThere) CloseSlotAt(index);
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
// Closing a slot.

void CQ8DataIOFile::Commit(Slot* slot) {
  CheckClose(*slot, "Commit");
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

// Puts one slot's file back as it was when this transaction opened it. The backup goes only once
// the file is back; when anything fails it stays for recovery and the failure is reported.
int CQ8DataIOFile::RollBack(Slot* slot) {
  CheckClose(*slot, "RollBack");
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
