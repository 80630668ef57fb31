#include "core/filesys.h"

#include <cerrno>
#include <unordered_map>
#include <vector>

#include "core/sjis.h"
#include "platform/path_text.h"

using platform::Error;
using platform::FindData;
using platform::Handle;
using platform::kInvalidHandle;

namespace {

int Failure(int err) {
  errno = err;
  return -1;
}

Handle InvalidHandle(int err) {
  errno = err;
  return kInvalidHandle;
}

// Whether a text of `length` bytes fits a buffer of `size` bytes with its NUL.
bool Fits(size_t length, size_t size) { return length < size; }

bool IsBusy(Error error) {
  return error == Error::kAccessDenied || error == Error::kSharingViolation ||
         error == Error::kLockViolation;
}

// A search of "dir\*.*" that fails for these has no directory to walk: the path is missing or
// is a file.
bool IsNoDirectory(Error error) {
  return error == Error::kPathNotFound || error == Error::kDirectory;
}

// Lists the entries of directory. A directory without entries has no match for "*.*" here, where
// Windows would still list "." and ".."; it is an empty list, not a failure.
bool ListDirectory(const std::string& pattern, std::vector<FindData>* entries) {
  if (platform::FindFiles(pattern, entries)) return true;
  if (platform::GetLastError() != Error::kFileNotFound) return false;
  entries->clear();
  return true;
}

// True for "" and for a path that names the file-system root ("/", "\\", "/./..", "/tmp/..", a
// link to the root, ...).
bool IsEmptyOrRoot(const std::string& path) {
  if (path.empty() || platform::IsFileSystemRoot(path)) return true;
  const std::string native = platform::NativePath(path);
  if (native[0] != '/') return false;
  size_t i = 0;
  while (i < native.size()) {
    while (i < native.size() && native[i] == '/') ++i;
    const size_t start = i;
    while (i < native.size() && native[i] != '/') ++i;
    const std::string part = native.substr(start, i - start);
    if (!part.empty() && part != "." && part != "..") return false;
  }
  return true;
}

// Whether dir + "\\" + name, as the tree operations join them, names the entry `name` of dir. A
// name with a '\\' of its own would read as further components ("..\\x" is a file beside dir),
// and so would every name below a directory whose name ends in a lead byte, which takes the '\\'
// after it for its second byte. Such names can only come from outside this library.
bool JoinsAsItself(const std::string& dir, const std::string& name) {
  return platform::NativePath(dir + "\\" + name) == platform::NativePath(dir) + "/" + name;
}

// path without the separators that end it, but never its first byte (a lone "/" stays). Only a
// separator that is a character of its own goes: a name ending in 0x95 0x5C keeps its 0x5C.
std::string WithoutTrailingSeparators(const std::string& path) {
  const platform::PathReading reading(path);
  size_t end = path.empty() ? 0 : 1;
  for (size_t i = 0; i < path.size();) {
    const size_t width = reading.Width(i);
    if (width > 1 || (path[i] != '/' && path[i] != '\\')) end = i + width;
    i += width;
  }
  return path.substr(0, end);
}

// Whether path itself is a symbolic link: kThere when it is one, kNotThere when it is none or is
// gone (its removal then fails or succeeds on its own), kUnknown when the look failed, for a
// directory listed through a link would otherwise be emptied. "." and ".." as the last component
// name a directory reached through the path, never a link.
Look LinkAt(const std::string& path) {
  const std::string trimmed = WithoutTrailingSeparators(path);
  const std::string native = platform::NativePath(trimmed);
  const size_t slash = native.rfind('/');
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return Look::kNotThere;
  const int saved = errno;  // a question, not a failure
  platform::FileStat st;
  const Look look = LookAt(trimmed, &st, false);
  if (look == Look::kUnknown) return look;
  errno = saved;
  return look == Look::kThere && st.isSymlink ? Look::kThere : Look::kNotThere;
}

// Removes path as a file: success, or a file that is not there, gives 0.
int RemoveFile(const std::string& path) {
  if (platform::Remove(path) == 0 || errno == ENOENT) return 0;
  return -1;
}

int RemoveDirectoryTree(const std::string& path, const RemoveFilter* filter, bool checkLink);

// Removes one listed entry of a directory: a directory with everything in it, a file or a link
// (as a link) with remove.
int RemoveEntry(const std::string& path, const FindData& entry) {
  if (entry.isDirectory && !entry.isSymlink) return RemoveDirectoryTree(path, nullptr, false);
  return platform::Remove(path);
}

// Removes path: a directory with its entries (but those the filter keeps), or else a file. The
// search follows a link to a directory, so with checkLink a path that lists as a directory is
// first made sure to be no link; the entries of a listed directory are known not to be.
int RemoveDirectoryTree(const std::string& path, const RemoveFilter* filter, bool checkLink) {
  const std::string pattern = path + "\\*.*";
  if (!Fits(pattern.size(), kRemoveTreePathSize)) return Failure(ENAMETOOLONG);
  std::vector<FindData> entries;
  if (!ListDirectory(pattern, &entries)) {
    if (IsNoDirectory(platform::GetLastError())) return RemoveFile(path);
    SetErrnoFromLastError();
    return -1;
  }
  if (checkLink) {
    const Look link = LinkAt(path);
    if (link == Look::kUnknown) return -1;
    if (link == Look::kThere) return RemoveFile(WithoutTrailingSeparators(path));
  }
  for (const FindData& entry : entries) {
    if (filter && *filter && !(*filter)(entry)) continue;
    const std::string child = path + "\\" + entry.name;
    if (!Fits(child.size(), kRemoveTreePathSize)) return Failure(ENAMETOOLONG);
    if (!JoinsAsItself(path, entry.name)) return Failure(EINVAL);
    if (RemoveEntry(child, entry) != 0) return -1;
  }
  if (platform::RemoveDir(path) == 0 || errno == ENOENT) return 0;
  // Entries the filter kept leave the directory in place; that is the filter's purpose.
  if (filter && *filter && (errno == ENOTEMPTY || errno == EACCES || errno == EEXIST)) return 0;
  return -1;
}

// Makes the directory holding path and its missing parents. With existingOk, a directory that is
// there already counts as made: the caller has just seen it missing, so another process made it
// in between.
int MakeDirsFor(const std::string& path, bool existingOk) {
  const std::string dir = GetDirName(path.c_str(), path.size() + 1);
  if (dir.empty()) return Failure(ENOENT);
  if (!Fits(dir.size(), kTreePathSize)) return Failure(ENAMETOOLONG);
  auto madeOrThere = [&dir](bool acceptExisting) {
    if (platform::MakeDir(dir) == 0) return true;
    if (!acceptExisting || errno != EEXIST) return false;
    platform::FileStat st;
    const Look look = LookAt(dir, &st);
    if (look == Look::kThere && st.isDirectory) return true;
    // A look that failed keeps its own errno: EEXIST would tell the caller a folder is there.
    if (look != Look::kUnknown) errno = EEXIST;
    return false;
  };
  if (madeOrThere(existingOk)) return 0;
  if (errno != ENOENT) return -1;
  if (MakeDirsFor(dir, true) != 0) return -1;
  return madeOrThere(true) ? 0 : -1;
}

// A copy from the file system's point of view: errno from the platform's error on failure.
bool Copy(const std::string& source, const std::string& target) {
  if (platform::CopyFile(source, target, false)) return true;
  SetErrnoFromLastError();
  return false;
}

// Pauses between tries of a busy file; callers count the pause in whole seconds.
void PauseSeconds(int seconds) {
  platform::Sleep(seconds > 0 ? static_cast<uint32_t>(seconds) * 1000u : 0u);
}

// Opens path for reading and writing with share, creating it and its directories when missing.
// A busy file is tried again after a pause with retryBusy, else refused at once.
Handle OpenCreating(const std::string& path, unsigned share, int attempts, int pauseSeconds,
                    bool retryBusy) {
  if (attempts <= 0) return InvalidHandle(EACCES);
  int limit = attempts;
  for (int attempt = 0; attempt < limit; ++attempt) {
    const Handle handle = platform::CreateFile(path, platform::kAccessReadWrite, share,
                                               platform::Disposition::kOpenAlways);
    if (handle != kInvalidHandle) return handle;
    const Error error = platform::GetLastError();
    if (error == Error::kPathNotFound) {
      if (MakeDirsFor(path, true) != 0) return kInvalidHandle;
      // Directories made during the last try earn the file one more try, so that a single try
      // still creates a file in a new directory.
      if (attempt == attempts - 1 && limit == attempts) ++limit;
      continue;
    }
    if (!IsBusy(error)) {
      SetErrnoFromLastError();
      return kInvalidHandle;
    }
    if (!retryBusy) return InvalidHandle(EACCES);
    PauseSeconds(pauseSeconds);
  }
  return InvalidHandle(EACCES);
}

// Closes a handle on a failure path without disturbing the errno that reports the failure.
void CloseKeepingErrno(Handle handle) {
  const int saved = errno;
  platform::CloseHandle(handle);
  errno = saved;
}

void RemoveKeepingErrno(const std::string& path) {
  const int saved = errno;
  platform::Remove(path);
  errno = saved;
}

}  // namespace

int SetErrnoFromLastError() {
  switch (platform::GetLastError()) {
    case Error::kFileNotFound:
    case Error::kPathNotFound:
      errno = ENOENT;
      break;
    case Error::kAccessDenied:
    case Error::kSharingViolation:
      errno = EACCES;
      break;
    case Error::kFileExists:
      errno = EEXIST;
      break;
    case Error::kTooManyFiles:
      errno = EMFILE;
      break;
    default:
      // Never leave a stale value behind: an old ENOENT would read as "not found".
      errno = EIO;
      break;
  }
  return 0;
}

int RemoveTree(const std::string& path, const RemoveFilter& filter) {
  if (IsEmptyOrRoot(path)) return Failure(EINVAL);
  return RemoveDirectoryTree(path, &filter, true);
}

int DeleteFilesByPrefix(const std::string& directory, const std::string& prefix) {
  if (IsEmptyOrRoot(directory)) return Failure(EINVAL);
  // A prefix with a separator would search one directory and remove in another.
  if (prefix.find('/') != std::string::npos || !JoinsAsItself(directory, prefix)) {
    return Failure(EINVAL);
  }
  // "prefix*.*" would demand a dot after the prefix where the prefix already has one.
  const bool hasDot = FindText(prefix.c_str(), ".") != nullptr;
  const std::string pattern = directory + "\\" + prefix + (hasDot ? "*" : "*.*");
  if (!Fits(pattern.size(), kTreePathSize)) return Failure(ENAMETOOLONG);
  std::vector<FindData> entries;
  if (!platform::FindFiles(pattern, &entries)) {
    const Error error = platform::GetLastError();
    if (IsNoDirectory(error)) return 0;
    // Windows finds "." or ".." for these, which are skipped: nothing to remove is no failure.
    if (error == Error::kFileNotFound && (prefix.empty() || prefix == "." || prefix == "..")) {
      return 0;
    }
    SetErrnoFromLastError();
    return -1;
  }
  for (const FindData& entry : entries) {
    const std::string child = directory + "\\" + entry.name;
    if (!Fits(child.size(), kTreePathSize)) return Failure(ENAMETOOLONG);
    if (!JoinsAsItself(directory, entry.name)) return Failure(EINVAL);
    if (RemoveEntry(child, entry) != 0) return -1;
  }
  return 0;
}

Look LookAt(const std::string& path, platform::FileStat* stat, bool followLink) {
  platform::FileStat local;
  if (stat == nullptr) stat = &local;
  const int rc = followLink ? platform::Stat(path, stat) : platform::LinkStat(path, stat);
  if (rc == 0) return Look::kThere;
  return errno == ENOENT || errno == ENOTDIR ? Look::kNotThere : Look::kUnknown;
}

Look ListAt(const std::string& dir, std::vector<FindData>* entries) {
  if (ListDirectory(dir + "\\*.*", entries)) return Look::kThere;
  entries->clear();
  // The search says why only through the platform error; errno is what a caller's log names.
  const Error error = platform::GetLastError();
  if (error == Error::kDirectory) {
    errno = ENOTDIR;
    return Look::kNotThere;
  }
  SetErrnoFromLastError();
  return IsNoDirectory(error) ? Look::kNotThere : Look::kUnknown;
}

int64_t GetFileSizeByStat(const std::string& path) {
  platform::FileStat st;
  if (platform::Stat(path, &st) != 0) return -1;
  return st.size;
}

int CopyFileMakeDirs(const std::string& source, const std::string& target) {
  if (Copy(source, target)) return 0;
  if (errno != ENOENT && errno != ENOTDIR) return -1;
  const Look look = LookAt(source);
  if (look != Look::kThere) return look == Look::kNotThere ? 0 : -1;
  if (MakeDirsFor(target, true) != 0) return -1;
  return Copy(source, target) ? 0 : -1;
}

int CopyTree(const std::string& source, const std::string& target, const CopyFilter& filter,
             bool keepExtra) {
  if (IsEmptyOrRoot(source) || IsEmptyOrRoot(target)) return Failure(EINVAL);
  const std::string sourcePattern = source + "\\*.*";
  const std::string targetPattern = target + "\\*.*";
  if (!Fits(sourcePattern.size(), kTreePathSize) || !Fits(targetPattern.size(), kTreePathSize)) {
    return Failure(ENAMETOOLONG);
  }
  std::vector<FindData> entries;
  if (!ListDirectory(sourcePattern, &entries)) {
    if (!IsNoDirectory(platform::GetLastError())) {
      SetErrnoFromLastError();
      return -1;
    }
    RemoveTree(target);
    return CopyFileMakeDirs(source, target) == 0 ? 0 : -1;
  }

  std::vector<FindData> existing;
  if (!ListDirectory(targetPattern, &existing)) {
    if (!IsNoDirectory(platform::GetLastError())) {
      SetErrnoFromLastError();
      return -1;
    }
    existing.clear();
  }
  std::unordered_map<std::string, const FindData*> inSource;
  for (const FindData& entry : entries) inSource.emplace(entry.name, &entry);
  std::unordered_map<std::string, const FindData*> inTarget;
  for (const FindData& entry : existing) {
    const std::string child = target + "\\" + entry.name;
    if (!keepExtra && inSource.count(entry.name) == 0) {
      if (!Fits(child.size(), kTreePathSize)) return Failure(ENAMETOOLONG);
      if (!JoinsAsItself(target, entry.name)) return Failure(EINVAL);
      const int result = RemoveEntry(child, entry);
      if (result != 0) return result;
      continue;
    }
    inTarget.emplace(entry.name, &entry);
  }

  for (const FindData& entry : entries) {
    if (filter && !filter(source, target, entry)) continue;
    const std::string sourceChild = source + "\\" + entry.name;
    const std::string targetChild = target + "\\" + entry.name;
    if (!Fits(sourceChild.size(), kTreePathSize) || !Fits(targetChild.size(), kTreePathSize)) {
      return Failure(ENAMETOOLONG);
    }
    if (!JoinsAsItself(source, entry.name) || !JoinsAsItself(target, entry.name)) {
      return Failure(EINVAL);
    }
    const auto there = inTarget.find(entry.name);
    int result;
    if (entry.isDirectory && !entry.isSymlink) {
      // A file (or link) of that name gives way to the directory.
      if (there != inTarget.end() && !(there->second->isDirectory && !there->second->isSymlink)) {
        platform::Remove(targetChild);
      }
      result = CopyTree(sourceChild, targetChild, filter, keepExtra);
    } else {
      if (there != inTarget.end()) RemoveEntry(targetChild, *there->second);
      result = CopyFileMakeDirs(sourceChild, targetChild);
    }
    if (result != 0) return result;
  }
  return 0;
}

int RenameReplace(const std::string& oldPath, const std::string& newPath) {
  if (platform::Rename(oldPath, newPath) == 0) return 0;
  if (errno != EEXIST) return -1;
  platform::Remove(newPath);
  return platform::Rename(oldPath, newPath);
}

int MakeParentDirs(const std::string& path) { return MakeDirsFor(path, false); }

int CreateNewFile(const std::string& path) {
  const Handle handle = platform::CreateFile(path, platform::kAccessWrite, platform::kShareNone,
                                             platform::Disposition::kCreateNew);
  if (handle == kInvalidHandle) {
    switch (platform::GetLastError()) {
      case Error::kPathNotFound:
        return Failure(ENOENT);
      case Error::kFileExists:
        return Failure(EEXIST);
      default:
        return Failure(EIO);
    }
  }
  platform::CloseHandle(handle);
  return 0;
}

Handle OpenReadRetry(const std::string& path, int attempts, int pauseSeconds, bool shareWrite) {
  const unsigned share = shareWrite ? platform::kShareReadWrite : platform::kShareRead;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    const Handle handle = platform::CreateFile(path, platform::kAccessRead, share,
                                               platform::Disposition::kOpenExisting);
    if (handle != kInvalidHandle) return handle;
    const Error error = platform::GetLastError();
    if (error == Error::kFileNotFound || error == Error::kPathNotFound) {
      return InvalidHandle(ENOENT);
    }
    if (error != Error::kAccessDenied && error != Error::kSharingViolation) {
      SetErrnoFromLastError();  // EMFILE when no descriptor is left, else EIO
      return kInvalidHandle;
    }
    if (attempt < attempts) PauseSeconds(pauseSeconds);
  }
  return InvalidHandle(EACCES);
}

Handle OpenExclusiveRetry(const std::string& path, int attempts, int pauseSeconds) {
  return OpenCreating(path, platform::kShareNone, attempts, pauseSeconds, true);
}

Handle OpenSharedRead(const std::string& path, int attempts) {
  return OpenCreating(path, platform::kShareRead, attempts, 0, false);
}

Handle OpenWithWorkCopy(const std::string& path, const std::string& workPath, int attempts,
                        int pauseSeconds, bool shared) {
  const Handle data =
      shared ? OpenSharedRead(path, attempts) : OpenExclusiveRetry(path, attempts, pauseSeconds);
  if (data == kInvalidHandle) return kInvalidHandle;
  platform::Remove(workPath);
  const Handle work = OpenExclusiveRetry(workPath, 1, 0);
  if (work == kInvalidHandle) {
    CloseKeepingErrno(data);
    return kInvalidHandle;
  }
  // A failed read fails the copy as a failed write does: a work copy cut short would later put
  // back a truncated file.
  if (!platform::CopyHandle(data, work, nullptr)) {
    SetErrnoFromLastError();
    CloseKeepingErrno(work);
    RemoveKeepingErrno(workPath);
    CloseKeepingErrno(data);
    return kInvalidHandle;
  }
  const bool closed = platform::CloseHandle(work);
  if (!closed || !platform::SetFilePointer(data, 0, platform::Whence::kBegin)) {
    SetErrnoFromLastError();
    RemoveKeepingErrno(workPath);
    CloseKeepingErrno(data);
    return kInvalidHandle;
  }
  return data;
}

double GetFileSizeShared(const std::string& path) {
  platform::FileStat st;
  if (platform::Stat(path, &st) != 0) return -1.0;
  if (st.isDirectory) {
    errno = EACCES;
    return -1.0;
  }
  return static_cast<double>(st.size);
}
