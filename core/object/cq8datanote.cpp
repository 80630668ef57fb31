#include "core/object/cq8datanote.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/result_codes.h"

namespace {

constexpr char kHead[] = "vyrnote\r\n";
constexpr char kEnd[] = "end\r\n";
// Larger than any note: two paths of at most a few hundred bytes and three short lines.
constexpr size_t kNoteMax = 4096;

bool g_sync = false;
bool g_notes = true;

// The notes that transactions of this process hold, by note path. A later slot of a transaction
// that reaches a file whose note it holds already (a file removed and then created again) adds
// none: the first note puts back the file as it was before the transaction.
std::mutex g_held_mutex;
std::set<std::string>& HeldNotes() {
  static auto* held = new std::set<std::string>;  // outlives static destructors
  return *held;
}

bool IsBusy(platform::Error error) {
  return error == platform::Error::kAccessDenied || error == platform::Error::kSharingViolation ||
         error == platform::Error::kLockViolation;
}

bool IsMissing(platform::Error error) {
  return error == platform::Error::kFileNotFound || error == platform::Error::kPathNotFound;
}

// The path as the operating system sees it, separators collapsed, so that "root\\data" and
// "root\data" name one note.
std::string Canonical(const std::string& dataPath) {
  const std::string native = platform::NativePath(dataPath);
  std::string out;
  out.reserve(native.size());
  for (char c : native) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  return out;
}

struct NoteText {
  std::string data;
  std::string backup;
  int64_t size = 0;  // the file's size when the note was written: what a complete backup holds
  bool isNew = false;
};

std::string Format(const NoteText& note) {
  return std::string(kHead) + "new=" + (note.isNew ? "1" : "0") +
         "\r\nsize=" + std::to_string(note.size) + "\r\ndata=" + note.data +
         "\r\nbackup=" + note.backup + "\r\n" + kEnd;
}

// False for a note that is incomplete (its owner died while writing it): such a note restores
// nothing.
bool Parse(const std::string& text, NoteText* note) {
  if (text.compare(0, sizeof kHead - 1, kHead) != 0) return false;
  const size_t end = sizeof kEnd - 1;
  if (text.size() < end || text.compare(text.size() - end, end, kEnd) != 0) return false;
  size_t at = sizeof kHead - 1;
  auto field = [&](const char* key, std::string* value) {
    const std::string prefix = std::string(key) + "=";
    if (text.compare(at, prefix.size(), prefix) != 0) return false;
    const size_t eol = text.find("\r\n", at);
    if (eol == std::string::npos) return false;
    *value = text.substr(at + prefix.size(), eol - at - prefix.size());
    at = eol + 2;
    return true;
  };
  std::string isNew, size;
  if (!field("new", &isNew) || !field("size", &size) || !field("data", &note->data) ||
      !field("backup", &note->backup) || size.empty() ||
      size.find_first_not_of("0123456789") != std::string::npos ||
      text.compare(at, std::string::npos, kEnd) != 0) {
    return false;
  }
  note->isNew = isNew == "1";
  note->size = std::stoll(size);
  return true;
}

bool WriteAt(platform::Handle handle, int64_t offset, const std::string& bytes) {
  size_t done = 0;
  return platform::SetFilePointer(handle, offset, platform::Whence::kBegin) &&
         platform::WriteFile(handle, bytes.data(), bytes.size(), &done) && done == bytes.size();
}

bool ReadAll(platform::Handle handle, std::string* text) {
  text->assign(kNoteMax, '\0');
  size_t got = 0;
  if (!platform::ReadFile(handle, &(*text)[0], text->size(), &got)) return false;
  text->resize(got);
  return true;
}

// Whether a recovery's removal is done: the file is gone, now or before.
bool Removed(const std::string& path) { return platform::Remove(path) == 0 || errno == ENOENT; }

// Puts back the file of a hot note that this process now holds (through `note`).
//
// The backup decides. Missing, it was removed by a close that had finished with the file (the
// commit point of every transaction), or the file was never touched: nothing is put back. Shorter
// or longer than the note says, it was still being made, and the file was not yet touched
// either. Complete, the file may have changed: it is put back (a new file removed). The backup
// goes once the file is back, the note last, so that a recoverer that dies anywhere leaves a note
// that the next one settles the same way. A backup that cannot be looked at, and a removal that
// fails, end the recovery there for the same reason: what it leaves, the next one finishes.
int Recover(platform::Handle note, const std::string& notePath, const std::string& dataPath) {
  std::string text;
  NoteText found;
  CQ8DataFault fault;
  if (!ReadAll(note, &text)) {
    platform::CloseHandle(note);
    return kQ8OpenFailed;
  }
  if (!Parse(text, &found)) {
    platform::CloseHandle(note);
    // Incomplete: written before anything else was. One that stays would keep the file's next
    // transaction from writing its own.
    if (Removed(notePath)) return 0;
    fault.SaveErrno("Remove", notePath);
    ReportDataIO("Recover", kQ8OpenFailed, dataPath, "", fault);
    return kQ8OpenFailed;
  }
  if (Canonical(found.data) != Canonical(dataPath)) {
    platform::CloseHandle(note);  // another file's, whose name hashes alike: not ours to settle
    return 0;
  }
  bool complete = false;
  if (!found.backup.empty()) {
    platform::FileStat st;
    const Look backup = LookAt(found.backup, &st);
    if (backup == Look::kUnknown) {
      // Perhaps whole: taken for missing, it would go, and the torn file would stay.
      fault.SaveErrno("Stat", found.backup);
      platform::CloseHandle(note);
      ReportDataIO("Recover", kQ8OpenFailed, dataPath, found.backup, fault);
      return kQ8OpenFailed;
    }
    complete = backup == Look::kThere && !st.isDirectory && st.size == found.size;
  }
  platform::Handle file = platform::kInvalidHandle;
  if (complete) {
    file = OpenToPutBack(dataPath, found.isNew, &fault);
    if (file == platform::kInvalidHandle) {
      const platform::Error error = fault.error;
      if (!(found.isNew && IsMissing(error))) {
        platform::CloseHandle(note);
        if (IsBusy(error)) return kQ8FileBusy;
        ReportDataIO("Recover", kQ8OpenFailed, dataPath, found.backup, fault);
        return kQ8OpenFailed;
      }
    } else if (found.isNew) {
      // Emptied while still held, so that nobody sees its bytes before it goes.
      if (platform::SetFilePointer(file, 0, platform::Whence::kBegin)) {
        platform::SetEndOfFile(file);
      }
      platform::CloseHandle(file);
      file = platform::kInvalidHandle;
      if (!Removed(dataPath)) {
        fault.SaveErrno("Remove", dataPath);
        platform::CloseHandle(note);
        ReportDataIO("Recover", kQ8OpenFailed, dataPath, found.backup, fault);
        return kQ8OpenFailed;
      }
    } else if (!CopyBackupInto(file, dataPath, found.backup, &fault)) {
      platform::CloseHandle(file);
      platform::CloseHandle(note);
      ReportDataIO("Recover", kQ8OpenFailed, dataPath, found.backup, fault);
      return kQ8OpenFailed;
    }
  }
  // A fault of its own: the put-back's may hold the missing new file it passed over.
  CQ8DataFault removal;
  if (!found.backup.empty() && !Removed(found.backup)) removal.SaveErrno("Remove", found.backup);
  platform::CloseHandle(note);
  if (!removal.failed() && !Removed(notePath)) removal.SaveErrno("Remove", notePath);
  if (file != platform::kInvalidHandle) platform::CloseHandle(file);
  if (!removal.failed()) return 0;
  ReportDataIO("Recover", kQ8OpenFailed, dataPath, found.backup, removal);
  return kQ8OpenFailed;
}

}  // namespace

bool CopyBackupInto(platform::Handle file, const std::string& dataPath,
                    const std::string& backupPath, CQ8DataFault* fault) {
  return CopyBackupInto(file, dataPath, platform::kInvalidHandle, backupPath, fault);
}

bool CopyBackupInto(platform::Handle file, const std::string& dataPath, platform::Handle backup,
                    const std::string& backupPath, CQ8DataFault* fault) {
  const bool own = backup == platform::kInvalidHandle;
  const platform::Handle from =
      own ? platform::CreateFile(backupPath, platform::kAccessRead, platform::kShareRead,
                                 platform::Disposition::kOpenExisting)
          : backup;
  if (from == platform::kInvalidHandle) {
    fault->SaveError("CreateFile", backupPath);
    return false;
  }
  bool copied = platform::SetFilePointer(file, 0, platform::Whence::kBegin);
  if (!copied) fault->SaveError("SetFilePointer", dataPath);
  if (copied && !own && !(copied = platform::SetFilePointer(from, 0, platform::Whence::kBegin))) {
    fault->SaveError("SetFilePointer", backupPath);
  }
  platform::CopySide side = platform::CopySide::kNone;
  if (copied && !(copied = platform::CopyHandle(from, file, nullptr, &side))) {
    fault->SaveError("CopyHandle", side == platform::CopySide::kTarget ? dataPath : backupPath);
  }
  if (copied && !(copied = platform::SetEndOfFile(file))) {
    fault->SaveError("SetEndOfFile", dataPath);
  }
  if (own) platform::CloseHandle(from);
  // fsync: the file must be back on the disk before the note that would put it back goes.
  if (copied && g_sync && !(copied = platform::FlushFileBuffers(file))) {
    fault->SaveError("FlushFileBuffers", dataPath);
  }
  return copied;
}

platform::Handle OpenToPutBack(const std::string& dataPath, bool mustExist, CQ8DataFault* fault) {
  const platform::Disposition disposition =
      mustExist ? platform::Disposition::kOpenExisting : platform::Disposition::kOpenAlways;
  platform::Handle file = platform::CreateFile(dataPath, platform::kAccessReadWrite,
                                               platform::kShareNone, disposition);
  if (file != platform::kInvalidHandle) return file;
  if (mustExist || platform::GetLastError() != platform::Error::kPathNotFound) {
    fault->SaveError("CreateFile", dataPath);
    return file;
  }
  if (MakeParentDirs(dataPath) != 0) {
    // Folders that cannot be made leave the file as missing as the open found it.
    fault->SaveError("CreateFile", dataPath, platform::Error::kPathNotFound);
    return file;
  }
  file = platform::CreateFile(dataPath, platform::kAccessReadWrite, platform::kShareNone,
                              disposition);
  if (file == platform::kInvalidHandle) fault->SaveError("CreateFile", dataPath);
  return file;
}

void SetDataIOSync(bool on) { g_sync = on; }
void SetDataIONotes(bool on) { g_notes = on; }
bool DataIOSync() { return g_sync; }

CQ8DataNote::~CQ8DataNote() { Release(); }

CQ8DataNote::CQ8DataNote(CQ8DataNote&& other) noexcept
    : data_path_(std::move(other.data_path_)),
      backup_(std::move(other.backup_)),
      size_(other.size_),
      written_(other.written_),
      is_new_(other.is_new_),
      synced_(other.synced_),
      handle_(std::exchange(other.handle_, platform::kInvalidHandle)),
      path_(std::move(other.path_)) {}

CQ8DataNote& CQ8DataNote::operator=(CQ8DataNote&& other) noexcept {
  if (this != &other) {
    Release();
    data_path_ = std::move(other.data_path_);
    backup_ = std::move(other.backup_);
    is_new_ = other.is_new_;
    size_ = other.size_;
    written_ = other.written_;
    synced_ = other.synced_;
    handle_ = std::exchange(other.handle_, platform::kInvalidHandle);
    path_ = std::move(other.path_);
  }
  return *this;
}

void CQ8DataNote::Release() {
  if (handle_ == platform::kInvalidHandle) return;
  platform::CloseHandle(handle_);
  handle_ = platform::kInvalidHandle;
  synced_ = false;
  std::lock_guard<std::mutex> lock(g_held_mutex);
  HeldNotes().erase(path_);
}

std::string CQ8DataNote::PathFor(const std::string& dataPath) {
  // FNV-1a, 64 bits: a name of fixed length whatever the path's.
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : Canonical(dataPath)) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  char name[32];
  std::snprintf(name, sizeof name, "vyrnote%016" PRIx64, hash);
  return GetTmpDir() + "\\" + name;
}

bool CQ8DataNote::HeldHere(const std::string& dataPath) {
  const std::string note = PathFor(dataPath);
  std::lock_guard<std::mutex> lock(g_held_mutex);
  return HeldNotes().count(note) != 0;
}

bool CQ8DataNote::IsHot(const std::string& dataPath) {
  if (!g_notes) return false;
  if (HeldHere(dataPath)) return false;
  const std::string note = PathFor(dataPath);
  // A note that cannot be looked at may be hot all the same: only a missing or held one is not.
  const Look look = LookAt(note);
  if (look != Look::kThere) return look == Look::kUnknown;
  const platform::Handle handle = platform::CreateFile(
      note, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kOpenExisting);
  if (handle == platform::kInvalidHandle) {
    const platform::Error error = platform::GetLastError();
    return !IsMissing(error) && !IsBusy(error);
  }
  platform::CloseHandle(handle);
  return true;
}

int CQ8DataNote::Settle(const std::string& dataPath, int tries, int wait, bool reader) {
  if (!g_notes) return 0;
  if (HeldHere(dataPath)) return 0;
  const std::string note = PathFor(dataPath);
  for (int attempt = 1; attempt <= tries; ++attempt) {
    const Look look = LookAt(note);
    if (look != Look::kThere) return look == Look::kNotThere ? 0 : kQ8OpenFailed;
    // Holding the note exclusively is what shows its owner dead, and keeps other recoverers out.
    const platform::Handle handle =
        platform::CreateFile(note, platform::kAccessReadWrite, platform::kShareNone,
                             platform::Disposition::kOpenExisting);
    if (handle != platform::kInvalidHandle) {
      const int r = Recover(handle, note, dataPath);
      if (r != kQ8FileBusy) return r;
    } else {
      const platform::Error error = platform::GetLastError();
      if (IsMissing(error)) return 0;
      if (!IsBusy(error)) return kQ8OpenFailed;
      if (reader) return 0;  // a live owner: the file's own lock decides what a reader may do
    }
    if (wait > 0) platform::Sleep(static_cast<uint32_t>(wait) * 1000u);
  }
  return kQ8FileBusy;
}

int CQ8DataNote::Write(const std::string& dataPath, const std::string& backupPath, bool isNew,
                       int64_t size) {
  Release();
  if (!g_notes) return 0;
  const std::string note = PathFor(dataPath);
  const std::string text = Format(NoteText{dataPath, backupPath, size, isNew});
  // Whole and held from the moment it has its name: a settler never finds it unheld while its
  // owner lives, nor short of its "end" line.
  platform::Handle handle = platform::CreateFileWithBytes(note, platform::kAccessReadWrite,
                                                          platform::kShareNone, text);
  bool madeTmp = false;
  if (handle == platform::kInvalidHandle &&
      platform::GetLastError() == platform::Error::kPathNotFound) {
    if (MakeParentDirs(note) != 0 && errno != EEXIST) return kQ8BackupFailed;
    madeTmp = true;
    handle = platform::CreateFileWithBytes(note, platform::kAccessReadWrite, platform::kShareNone,
                                           text);
  }
  if (handle == platform::kInvalidHandle) {
    const platform::Error error = platform::GetLastError();
    if (error == platform::Error::kTooManyFiles) errno = EMFILE;
    return error == platform::Error::kFileExists ? kQ8FileBusy : kQ8BackupFailed;
  }
  handle_ = handle;
  path_ = note;
  written_ = text.size();
  data_path_ = dataPath;
  backup_ = backupPath;
  is_new_ = isNew;
  size_ = size;
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    HeldNotes().insert(note);
  }
  // fsync: the note and its name in the directory must be on the disk before the backup is made
  // and the file changed; so must the directory's own name when it was just made.
  if (g_sync && (!platform::FlushFileBuffers(handle_) ||
                 platform::FlushDirectory(GetTmpDir()) != 0 ||
                 (madeTmp && platform::FlushDirectory(GetDataDir()) != 0))) {
    Finish("");
    return kQ8BackupFailed;
  }
  return 0;
}

int CQ8DataNote::Rename(const std::string& backupPath) {
  // One write, then the cut behind it: a note that a kill interrupts anywhere here lacks its
  // final "end" line and restores nothing. (Never cut to nothing first: a file emptied and then
  // written is flushed to the disk at its close on some file systems, a disk write on every
  // transaction.)
  const std::string text = Format(NoteText{data_path_, backupPath, size_, is_new_});
  bool ok = WriteAt(handle_, 0, text);
  // Cut behind a shorter text only: a cut is one more update of the note's inode.
  if (ok && text.size() < written_) ok = platform::SetEndOfFile(handle_);
  if (ok) written_ = text.size();
  backup_ = backupPath;
  // fsync: the note and its name in the directory must be on the disk before the backup is made
  // and the file changed.
  if (ok && g_sync) {
    ok = platform::FlushFileBuffers(handle_) && platform::FlushDirectory(GetTmpDir()) == 0;
  }
  return ok ? 0 : kQ8BackupFailed;
}

int CQ8DataNote::Complete(platform::Handle backup) {
  if (handle_ == platform::kInvalidHandle || !g_sync || synced_) return 0;
  // fsync: the backup's bytes and its name must be on the disk before the file changes.
  if (backup == platform::kInvalidHandle || !platform::FlushFileBuffers(backup) ||
      platform::FlushDirectory(GetTmpDir()) != 0) {
    return kQ8WriteFailed;
  }
  synced_ = true;
  return 0;
}

bool CQ8DataNote::Exists(const std::string& dataPath) {
  if (!g_notes || HeldHere(dataPath)) return false;
  return LookAt(PathFor(dataPath)) != Look::kNotThere;
}

namespace {

// Removes a file through the handle that holds it, or by its name when that fails, and closes the
// handle either way.
void RemoveHeldFile(platform::Handle handle, const std::string& path) {
  const bool removed = platform::RemoveByHandle(handle);
  platform::CloseHandle(handle);
  if (!removed && !path.empty()) platform::Remove(path);
}

}  // namespace

void CQ8DataNote::Finish(const std::string& backupPath, platform::Handle backup) {
  // Removing the backup is the commit point: a note without its backup restores nothing.
  if (backup != platform::kInvalidHandle) {
    RemoveHeldFile(backup, backupPath);
  } else if (!backupPath.empty()) {
    platform::Remove(backupPath);
  }
  if (handle_ == platform::kInvalidHandle) return;
  const platform::Handle note = handle_;
  const std::string path = path_;
  handle_ = platform::kInvalidHandle;
  synced_ = false;
  RemoveHeldFile(note, path);
  std::lock_guard<std::mutex> lock(g_held_mutex);
  HeldNotes().erase(path);
}
