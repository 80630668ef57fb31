#include "platform/share_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace share {
namespace {

// The reserved bytes lie far past any size a data file reaches, and locking them does not grow
// the file. Offsets are fixed: every process that shares the files must use the same ones.
constexpr off_t kBase = static_cast<off_t>(0x7FFFFFFF00000000LL);
constexpr off_t kOpenByte = kBase + 0;
constexpr off_t kHoldsRead = kBase + 1;
constexpr off_t kHoldsWrite = kBase + 2;
constexpr off_t kDeniesRead = kBase + 3;
constexpr off_t kDeniesWrite = kBase + 4;
constexpr off_t kByteCount = 5;

// A path replaced at every try would otherwise keep an opener looping for ever.
constexpr int kMaxStarts = 100;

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

bool ReadLock(int fd, off_t byte) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

bool ParentIsDirectory(const std::string& nativePath) {
  std::string parent;
  size_t end = nativePath.size();
  while (end > 1 && nativePath[end - 1] == '/') --end;  // "dir/" names dir
  const size_t slash = nativePath.rfind('/', end - 1);
  if (slash == std::string::npos) {
    parent = ".";
  } else {
    parent = nativePath.substr(0, slash == 0 ? 1 : slash);
  }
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
  const struct {
    bool asked;
    off_t byte;
  } kChecks[] = {
      {(access & kAccessRead) != 0, kDeniesRead},
      {(access & kAccessWrite) != 0, kDeniesWrite},
      {!(share & kShareRead), kHoldsRead},
      {!(share & kShareWrite), kHoldsWrite},
  };
  for (const auto& check : kChecks) {
    if (!check.asked) continue;
    const Error error = Refusal(LockedByOthers(fd, check.byte, 1));
    if (error != Error::kNone) return error;
  }
  return Error::kNone;
}

bool Announce(int fd, unsigned access, unsigned share) {
  if (!ReadLock(fd, kOpenByte)) return false;
  if ((access & kAccessRead) && !ReadLock(fd, kHoldsRead)) return false;
  if ((access & kAccessWrite) && !ReadLock(fd, kHoldsWrite)) return false;
  if (!(share & kShareRead) && !ReadLock(fd, kDeniesRead)) return false;
  if (!(share & kShareWrite) && !ReadLock(fd, kDeniesWrite)) return false;
  return true;
}

Error Held(int fd) { return Refusal(LockedByOthers(fd, kBase, kByteCount)); }

bool SameFile(int fd, const std::string& nativePath, bool follow) {
  struct stat byFd, byPath;
  if (fstat(fd, &byFd) != 0) return false;
  const int r = follow ? stat(nativePath.c_str(), &byPath) : lstat(nativePath.c_str(), &byPath);
  return r == 0 && byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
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
    default:
      return EIO;
  }
}

int Open(const std::string& nativePath, unsigned access, unsigned share, Disposition disposition,
         Error* error) {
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
  for (int start = 0; start < kMaxStarts; ++start) {
    const int fd = open(nativePath.c_str(), flags, 0666);
    if (fd < 0) {
      if (errno == EINTR) continue;
      *error = FromOpenErrno(errno, nativePath);
      return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      *error = FromOpenErrno(errno, nativePath);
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
      } else if (!SameFile(fd, nativePath, true)) {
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

}  // namespace share
}  // namespace platform
