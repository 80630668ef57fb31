#include "platform/share_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/owner.h"

namespace platform {
namespace share {
namespace {

// The reserved bytes lie far past any size a data file reaches, and locking them does not grow
// the file. Offsets are fixed: every process that shares the files must use the same ones.
constexpr off_t kBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
// The bytes' places after kBase.
enum Byte : int { kOpenByte, kHoldsRead, kHoldsWrite, kDeniesRead, kDeniesWrite, kByteCount };

// Lock calls for the bytes marked in `wanted`, one per run of adjacent ones: the kernel treats a
// range as it treats each of its bytes, for a query as for a read lock. Stops at the first call
// that answers false.
template <typename Call>
bool ForEachRun(const bool (&wanted)[kByteCount], Call call) {
  for (int first = 0; first < kByteCount;) {
    if (!wanted[first]) {
      ++first;
      continue;
    }
    int end = first + 1;
    while (end < kByteCount && wanted[end]) ++end;
    if (!call(kBase + first, static_cast<off_t>(end - first))) return false;
    first = end;
  }
  return true;
}

// 1 when a lock of another open file description covers the range, 0 when none does, -1 with
// errno when the kernel cannot say. A failed query is no answer about other handles: on a file
// system without these locks it fails for every file, and taking that for "busy" would make every
// open wait through all its tries and then report a busy file that nobody holds.
int LockedByOthers(int fd, off_t start, off_t length) {
  struct flock query {};
  query.l_type = F_WRLCK;
  query.l_whence = SEEK_SET;
  query.l_start = start;
  query.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &query) != 0) return -1;
  return query.l_type != F_UNLCK ? 1 : 0;
}

// kNone, kSharingViolation for a lock of another handle, or the kind of the failed query.
Error Refusal(int locked) {
  if (locked == 0) return Error::kNone;
  return locked > 0 ? Error::kSharingViolation : FromIoErrno(errno);
}

bool ReadLock(int fd, off_t start, off_t length) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

std::string ParentOf(const std::string& nativePath) {
  size_t end = nativePath.size();
  while (end > 1 && nativePath[end - 1] == '/') --end;  // "dir/" names dir
  const size_t slash = nativePath.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  return nativePath.substr(0, slash == 0 ? 1 : slash);
}

bool ParentIsDirectory(const std::string& nativePath) {
  const std::string parent = ParentOf(nativePath);
  struct stat st;
  return stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Guard::Guard(int fd) : fd_(fd) {
  int r;
  while ((r = flock(fd_, LOCK_EX)) != 0 && errno == EINTR) {
  }
  // Without the guard the check and the taking of the locks are two steps that a racing opener
  // can come between; the callers refuse rather than go on unguarded.
  if (r != 0) error_ = errno;
}

Guard::~Guard() {
  const int saved = errno;
  if (error_ == 0) flock(fd_, LOCK_UN);
  errno = saved;
}

Error Conflicts(int fd, unsigned access, unsigned share) {
  bool asked[kByteCount] = {};
  asked[kDeniesRead] = (access & kAccessRead) != 0;
  asked[kDeniesWrite] = (access & kAccessWrite) != 0;
  asked[kHoldsRead] = !(share & kShareRead);
  asked[kHoldsWrite] = !(share & kShareWrite);
  // Any holder anywhere in a run refuses the open alike.
  Error error = Error::kNone;
  ForEachRun(asked, [&](off_t start, off_t length) {
    error = Refusal(LockedByOthers(fd, start, length));
    return error == Error::kNone;
  });
  return error;
}

bool Announce(int fd, unsigned access, unsigned share) {
  bool taken[kByteCount] = {};
  taken[kOpenByte] = true;
  taken[kHoldsRead] = (access & kAccessRead) != 0;
  taken[kHoldsWrite] = (access & kAccessWrite) != 0;
  taken[kDeniesRead] = !(share & kShareRead);
  taken[kDeniesWrite] = !(share & kShareWrite);
  return ForEachRun(taken, [fd](off_t start, off_t length) { return ReadLock(fd, start, length); });
}

Error Held(int fd) { return Refusal(LockedByOthers(fd, kBase, kByteCount)); }

bool SameFile(int fd, const std::string& nativePath, bool follow) {
  struct stat byFd;
  if (fstat(fd, &byFd) != 0) return false;
  return SameFile(byFd, nativePath, follow);
}

bool SameFile(const struct stat& opened, const std::string& nativePath, bool follow) {
  struct stat byPath;
  const int r = follow ? stat(nativePath.c_str(), &byPath) : lstat(nativePath.c_str(), &byPath);
  return r == 0 && opened.st_dev == byPath.st_dev && opened.st_ino == byPath.st_ino;
}

Error FromIoErrno(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Error::kDiskFull;
    case EIO:
      return Error::kIoError;
    case EBADF:
      return Error::kBadHandle;
    case EACCES:
    case EPERM:
      return Error::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return Error::kTooManyFiles;
    default:
      return Error::kOther;
  }
}

Error FromOpenErrno(int err, const std::string& nativePath) {
  switch (err) {
    case ENOENT:
      return ParentIsDirectory(nativePath) ? Error::kFileNotFound : Error::kPathNotFound;
    case ENOTDIR:
      return Error::kPathNotFound;
    case EISDIR:
    case EROFS:
    case ETXTBSY:
      return Error::kAccessDenied;
    case EEXIST:
      return Error::kFileExists;
    default:
      return FromIoErrno(err);
  }
}

int ErrnoOf(Error error) {
  switch (error) {
    case Error::kFileNotFound:
    case Error::kPathNotFound:
      return ENOENT;
    case Error::kAccessDenied:
    case Error::kSharingViolation:
    case Error::kLockViolation:
      return EACCES;
    case Error::kFileExists:
      return EEXIST;
    case Error::kDirNotEmpty:
      return ENOTEMPTY;
    case Error::kDirectory:
      return ENOTDIR;
    case Error::kDiskFull:
      return ENOSPC;
    case Error::kBadHandle:
      return EBADF;
    case Error::kTooManyFiles:
      return EMFILE;
    default:
      return EIO;
  }
}

int Open(const std::string& nativePath, unsigned access, unsigned share, Disposition disposition,
         Error* error, bool regularOnly) {
  // The byte locks need a descriptor open for reading, so write access opens for both; a
  // create-always open must be able to empty the file whatever its access.
  int flags = O_CLOEXEC | O_NOCTTY;
  flags |=
      ((access & kAccessWrite) || disposition == Disposition::kCreateAlways) ? O_RDWR : O_RDONLY;
  switch (disposition) {
    case Disposition::kCreateNew:
      flags |= O_CREAT | O_EXCL;
      break;
    case Disposition::kCreateAlways:  // emptied below, once the share check let the open in
    case Disposition::kOpenAlways:
      flags |= O_CREAT;
      break;
    case Disposition::kOpenExisting:
      break;
  }
  // O_NONBLOCK: the open of a FIFO with no writer would otherwise wait for one.
  if (regularOnly) flags |= O_NOFOLLOW | O_NONBLOCK;
  for (int start = 0; start < kMaxStarts; ++start) {
    const int fd = (flags & O_CREAT) && owner::Handing()
                       ? owner::OpenCreating(nativePath, flags, 0666)
                       : open(nativePath.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == EINTR) continue;
      *error =
          regularOnly && errno == ELOOP ? Error::kAccessDenied : FromOpenErrno(errno, nativePath);
      return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      *error = FromOpenErrno(errno, nativePath);
      close(fd);
      return -1;
    }
    if (regularOnly && !S_ISREG(st.st_mode)) {
      *error = Error::kAccessDenied;
      close(fd);
      return -1;
    }
    // CreateFile refuses a directory, and a write open of a read-only file even for root.
    if (S_ISDIR(st.st_mode) || ((access & kAccessWrite) && !(st.st_mode & S_IWUSR))) {
      *error = Error::kAccessDenied;
      close(fd);
      return -1;
    }
    bool replaced = false;
    Error refused = Error::kNone;
    {
      Guard guard(fd);
      // A remover unlinks under the guard; a path that no longer names this file is opened anew
      // rather than refused or locked, so that a stale inode is never reported as busy or held.
      if (guard.error() != 0) {
        refused = FromIoErrno(guard.error());
      } else if (!SameFile(st, nativePath, !regularOnly)) {
        // The device and inode of the open's fstat still hold: the guard changes neither.
        replaced = true;
      } else if ((refused = Conflicts(fd, access, share)) != Error::kNone) {
      } else if (!Announce(fd, access, share)) {
        refused = FromOpenErrno(errno, nativePath);
      }
    }
    if (replaced) {
      close(fd);
      continue;
    }
    if (refused != Error::kNone) {
      *error = refused;
      close(fd);
      return -1;
    }
    if (disposition == Disposition::kCreateAlways && st.st_size != 0 && ftruncate(fd, 0) != 0) {
      *error = FromOpenErrno(errno, nativePath);
      close(fd);
      return -1;
    }
    return fd;
  }
  *error = Error::kOther;
  return -1;
}

namespace {

// Where a file cannot be made without a name first: created new, then written. Another opener
// can find it in between, unlocked and short of its bytes.
int CreateInPlace(const std::string& nativePath, unsigned access, unsigned share,
                  const std::string& bytes, Error* error) {
  const int fd = Open(nativePath, access | kAccessWrite, share, Disposition::kCreateNew, error);
  if (fd < 0) return -1;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n == 0 ? Error::kDiskFull : FromIoErrno(errno);
      close(fd);
      unlink(nativePath.c_str());
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return fd;
}

}  // namespace

int CreateWhole(const std::string& nativePath, unsigned access, unsigned share,
                const std::string& bytes, Error* error) {
  // Root makes the file in its folder's descriptor and hands it over before it has a name; any
  // other process names the folder by its path, as it always did.
  int folder = AT_FDCWD;
  std::string unnamedIn = ParentOf(nativePath);
  std::string name = nativePath;
  if (owner::Handing()) {
    folder = owner::OpenFolderOf(nativePath, &name);
    if (folder < 0) {
      *error = FromOpenErrno(errno, nativePath);
      return -1;
    }
    unnamedIn = ".";
  }
  auto closeFolder = [folder] {
    if (folder != AT_FDCWD) {
      const int saved = errno;
      close(folder);
      errno = saved;
    }
  };
  auto fail = [error, &nativePath, &closeFolder](int fd, int err) {
    *error = FromOpenErrno(err, nativePath);
    if (fd >= 0) close(fd);
    closeFolder();
    return -1;
  };
  // A file without a name yet: nobody else can open it before its locks and bytes are in.
  const int fd = openat(folder, unnamedIn.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(-1, errno);
    closeFolder();
    return CreateInPlace(nativePath, access, share, bytes, error);
  }
  if (folder != AT_FDCWD && owner::HandOver(fd, folder) != 0) return fail(fd, errno);
  if (!Announce(fd, access, share)) return fail(fd, errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(fd, n == 0 ? ENOSPC : errno);
    done += static_cast<size_t>(n);
  }
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  // The name comes last and in one step; an existing one is never replaced.
  if (linkat(AT_FDCWD, proc, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    closeFolder();
    return fd;
  }
  const int err = errno;
  struct stat st;
  if (err == ENOENT && stat("/proc/self/fd", &st) != 0) {  // no /proc to name the file through
    close(fd);
    closeFolder();
    return CreateInPlace(nativePath, access, share, bytes, error);
  }
  return fail(fd, err);
}

Error RemoveHeld(int fd, const std::string& nativePath) {
  Guard guard(fd);
  if (guard.error() != 0) return FromIoErrno(guard.error());
  // Under the guard an opener of the name either holds its locks already (and is seen here) or
  // finds the name gone once it has the guard, and opens anew.
  if (!SameFile(fd, nativePath, false)) return Error::kFileNotFound;
  const Error held = Held(fd);
  if (held != Error::kNone) return held;
  if (unlink(nativePath.c_str()) != 0) return FromOpenErrno(errno, nativePath);
  return Error::kNone;
}

}  // namespace share
}  // namespace platform
