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
  char state = '0';
  std::string data;
  std::string backup;
  bool isNew = false;
};

// The state digit's offset: right after the head and "state=".
constexpr size_t kStateAt = sizeof kHead - 1 + 6;

std::string Format(const NoteText& note) {
  return std::string(kHead) + "state=" + note.state + "\r\nnew=" + (note.isNew ? "1" : "0") +
         "\r\ndata=" + note.data + "\r\nbackup=" + note.backup + "\r\n" + kEnd;
}

// False for a note that is incomplete (its owner died while writing it) or emptied: such a note
// restores nothing.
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
  std::string state, isNew;
  if (!field("state", &state) || !field("new", &isNew) || !field("data", &note->data) ||
      !field("backup", &note->backup) || state.size() != 1 || state[0] < '0' || state[0] > '2') {
    return false;
  }
  note->state = state[0];
  note->isNew = isNew == "1";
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

// Empties a note through its handle: from here on it restores nothing, whoever finds it.
void Empty(platform::Handle handle) {
  if (platform::SetFilePointer(handle, 0, platform::Whence::kBegin)) {
    platform::SetEndOfFile(handle);
  }
}

// Puts back the file of a hot note that this process now holds (through `note`). The note goes
// only once the file is as it was; the backup goes last.
int Recover(platform::Handle note, const std::string& notePath, const std::string& dataPath) {
  std::string text;
  NoteText found;
  if (!ReadAll(note, &text)) {
    platform::CloseHandle(note);
    return kQ8OpenFailed;
  }
  if (!Parse(text, &found)) {
    platform::CloseHandle(note);
    platform::Remove(notePath);  // incomplete or emptied: nothing to put back
    return 0;
  }
  if (Canonical(found.data) != Canonical(dataPath)) {
    platform::CloseHandle(note);  // another file's, whose name hashes alike: not ours to settle
    return 0;
  }
  // Only an armed note, or one of a new file, touches the file; the others only clean up.
  bool touches = found.state != '2' && (found.isNew || found.state == '1');
  platform::FileStat st;
  if (touches && !found.isNew && platform::Stat(found.backup, &st) != 0 && errno == ENOENT) {
    // Nothing can put the file back any more (someone removed the backup): it is left as it is
    // and reported, rather than kept from every opener for good.
    ReportDataIO("Recover", kQ8RestoreFailed, dataPath, found.backup);
    touches = false;
  }
  platform::Handle file =
      touches ? OpenToPutBack(dataPath, found.isNew) : platform::kInvalidHandle;
  if (touches && file == platform::kInvalidHandle) {
    const platform::Error error = platform::GetLastError();
    if (!(found.isNew && IsMissing(error))) {
      platform::CloseHandle(note);
      if (IsBusy(error)) return kQ8FileBusy;
      ReportDataIO("Recover", kQ8OpenFailed, dataPath, found.backup);
      return kQ8OpenFailed;
    }
  }
  if (!touches) {
  } else if (found.isNew) {
    if (file != platform::kInvalidHandle) {
      Empty(file);  // emptied while still held, so nobody sees its bytes before it goes
      platform::CloseHandle(file);
      file = platform::kInvalidHandle;
      if (platform::Remove(dataPath) != 0 && errno != ENOENT) {
        platform::CloseHandle(note);
        ReportDataIO("Recover", kQ8OpenFailed, dataPath, found.backup);
        return kQ8OpenFailed;
      }
    }
  } else if (found.state == '1' && !CopyBackupInto(file, found.backup)) {
    platform::CloseHandle(file);
    platform::CloseHandle(note);
    ReportDataIO("Recover", kQ8OpenFailed, dataPath, found.backup);
    return kQ8OpenFailed;
  }
  // The file is as before its transaction (or final): the note says so before the backup goes,
  // so that a recoverer that dies here leaves a note that only cleans up.
  WriteAt(note, kStateAt, "2");
  if (!found.backup.empty()) platform::Remove(found.backup);
  platform::CloseHandle(note);
  platform::Remove(notePath);
  if (file != platform::kInvalidHandle) platform::CloseHandle(file);
  return 0;
}

}  // namespace

bool CopyBackupInto(platform::Handle file, const std::string& backupPath) {
  const platform::Handle from = platform::CreateFile(
      backupPath, platform::kAccessRead, platform::kShareRead, platform::Disposition::kOpenExisting);
  if (from == platform::kInvalidHandle) return false;
  const bool copied = platform::SetFilePointer(file, 0, platform::Whence::kBegin) &&
                      platform::CopyHandle(from, file, nullptr) && platform::SetEndOfFile(file);
  platform::CloseHandle(from);
  // fsync: the file must be back on the disk before the note that would put it back goes.
  return copied && (!g_sync || platform::FlushFileBuffers(file));
}

platform::Handle OpenToPutBack(const std::string& dataPath, bool mustExist) {
  const platform::Disposition disposition =
      mustExist ? platform::Disposition::kOpenExisting : platform::Disposition::kOpenAlways;
  platform::Handle file = platform::CreateFile(dataPath, platform::kAccessReadWrite,
                                               platform::kShareNone, disposition);
  if (file == platform::kInvalidHandle && !mustExist &&
      platform::GetLastError() == platform::Error::kPathNotFound && MakeParentDirs(dataPath) == 0) {
    file = platform::CreateFile(dataPath, platform::kAccessReadWrite, platform::kShareNone,
                                disposition);
  }
  return file;
}

void SetDataIOSync(bool on) { g_sync = on; }
bool DataIOSync() { return g_sync; }

CQ8DataNote::~CQ8DataNote() { Release(); }

CQ8DataNote::CQ8DataNote(CQ8DataNote&& other) noexcept
    : data_path_(std::move(other.data_path_)),
      backup_(std::move(other.backup_)),
      is_new_(other.is_new_),
      armed_(other.armed_),
      handle_(std::exchange(other.handle_, platform::kInvalidHandle)),
      path_(std::move(other.path_)) {}

CQ8DataNote& CQ8DataNote::operator=(CQ8DataNote&& other) noexcept {
  if (this != &other) {
    Release();
    data_path_ = std::move(other.data_path_);
    backup_ = std::move(other.backup_);
    is_new_ = other.is_new_;
    armed_ = other.armed_;
    handle_ = std::exchange(other.handle_, platform::kInvalidHandle);
    path_ = std::move(other.path_);
  }
  return *this;
}

void CQ8DataNote::Release() {
  if (handle_ == platform::kInvalidHandle) return;
  platform::CloseHandle(handle_);
  handle_ = platform::kInvalidHandle;
  armed_ = false;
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
  if (HeldHere(dataPath)) return false;
  const std::string note = PathFor(dataPath);
  platform::FileStat st;
  if (platform::Stat(note, &st) != 0) return false;
  const platform::Handle handle = platform::CreateFile(
      note, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kOpenExisting);
  if (handle == platform::kInvalidHandle) return false;
  platform::CloseHandle(handle);
  return true;
}

int CQ8DataNote::Settle(const std::string& dataPath, int tries, int wait, bool reader) {
  if (HeldHere(dataPath)) return 0;
  const std::string note = PathFor(dataPath);
  for (int attempt = 1; attempt <= tries; ++attempt) {
    platform::FileStat st;
    if (platform::Stat(note, &st) != 0) return errno == ENOENT ? 0 : kQ8OpenFailed;
    // Holding the note exclusively is what shows its owner dead, and keeps other recoverers out.
    const platform::Handle handle = platform::CreateFile(
        note, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kOpenExisting);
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

int CQ8DataNote::Write(const std::string& dataPath, const std::string& backupPath, bool isNew) {
  Release();
  const std::string note = PathFor(dataPath);
  platform::Handle handle = platform::CreateFile(
      note, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kCreateNew);
  if (handle == platform::kInvalidHandle &&
      platform::GetLastError() == platform::Error::kPathNotFound) {
    if (MakeParentDirs(note) != 0 && errno != EEXIST) return kQ8BackupFailed;
    handle = platform::CreateFile(note, platform::kAccessReadWrite, platform::kShareNone,
                                  platform::Disposition::kCreateNew);
  }
  if (handle == platform::kInvalidHandle) {
    return platform::GetLastError() == platform::Error::kFileExists ? kQ8FileBusy : kQ8BackupFailed;
  }
  handle_ = handle;
  path_ = note;
  data_path_ = dataPath;
  is_new_ = isNew;
  {
    std::lock_guard<std::mutex> lock(g_held_mutex);
    HeldNotes().insert(note);
  }
  const int r = Rename(backupPath);
  if (r != 0) {
    Release();
    platform::Remove(note);
  }
  return r;
}

int CQ8DataNote::Rename(const std::string& backupPath) {
  // One write: a note that a kill interrupts is incomplete and restores nothing; so is the empty
  // note between the cut and the write of a renamed one.
  Empty(handle_);
  bool ok = WriteAt(handle_, 0, Format(NoteText{'0', data_path_, backupPath, is_new_}));
  // fsync: the note and its name in the directory must be on the disk before the file or the
  // backup is made or changed.
  if (ok && g_sync) {
    ok = platform::FlushFileBuffers(handle_) && platform::FlushDirectory(GetTmpDir()) == 0;
  }
  if (!ok) Empty(handle_);
  backup_ = backupPath;
  return ok ? 0 : kQ8BackupFailed;
}

int CQ8DataNote::SetState(char state) {
  if (handle_ == platform::kInvalidHandle) return 0;
  const bool ok = WriteAt(handle_, kStateAt, std::string(1, state)) &&
                  (!g_sync || platform::FlushFileBuffers(handle_));
  return ok ? 0 : kQ8WriteFailed;
}

int CQ8DataNote::Arm() {
  if (handle_ == platform::kInvalidHandle || armed_) return 0;
  // fsync: the backup's bytes and name must be on the disk before the note says it is complete.
  if (g_sync && !backup_.empty()) {
    const platform::Handle backup = platform::CreateFile(
        backup_, platform::kAccessRead, platform::kShareRead, platform::Disposition::kOpenExisting);
    const bool flushed = backup != platform::kInvalidHandle && platform::FlushFileBuffers(backup);
    if (backup != platform::kInvalidHandle) platform::CloseHandle(backup);
    if (!flushed || platform::FlushDirectory(GetTmpDir()) != 0) return kQ8WriteFailed;
  }
  const int r = SetState('1');
  armed_ = r == 0;
  return r;
}

void CQ8DataNote::Finish(const std::string& backupPath) {
  if (handle_ == platform::kInvalidHandle) {
    if (!backupPath.empty()) platform::Remove(backupPath);
    return;
  }
  // From the state "done" on, a note found hot only cleans up: this write is the commit point.
  SetState('2');
  if (!backupPath.empty()) platform::Remove(backupPath);
  const std::string note = path_;
  Release();
  platform::Remove(note);
}
