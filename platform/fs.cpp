// The runtime's file functions as the Windows C runtime behaves: remove, rename, mkdir, rmdir,
// stat and text-mode appends, reporting 0 or -1 with errno.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/owner.h"
#include "platform/platform.h"
#include "platform/share_lock.h"

namespace platform {
namespace {

int Fail(int err) {
  errno = err;
  return -1;
}

// errno as the Windows runtime reports it: a missing or non-directory component on the way is
// "not found", and the errors Windows has no word for are "access refused".
int RuntimeErrno(int err) {
  switch (err) {
    case ENOTDIR:
      return ENOENT;
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
    case EROFS:
      return EACCES;
    default:
      return err;
  }
}

bool Injected(Op op, const std::string& path) {
  const Error injected = CurrentEnv()->Inject(op, path);
  if (injected == Error::kNone) return false;
  SetLastError(injected);
  errno = share::ErrnoOf(injected);
  return true;
}

// Runs `act` on the regular file at nativePath while no handle holds it and while no opener can
// get in: under the guard, after checking that the path still names the file looked at. A file
// that cannot be opened at all cannot be held through this layer either, so it is acted on
// directly. -1 with EACCES while the file is held.
int WhileUnheld(const std::string& nativePath, const std::function<int()>& act) {
  for (int start = 0; start < share::kMaxStarts; ++start) {
    const int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(nativePath.c_str(), flags | O_RDONLY);
    if (fd < 0 && errno == EACCES) fd = open(nativePath.c_str(), flags | O_WRONLY);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno == EACCES) return act();
      if (errno == ELOOP) return act();  // replaced by a symbolic link: the link itself goes
      return Fail(RuntimeErrno(errno));
    }
    int result = 0;
    int err = 0;
    bool replaced = false;
    {
      share::Guard guard(fd);
      const Error held = guard.error() != 0 ? share::FromIoErrno(guard.error()) : Error::kNone;
      if (held != Error::kNone) {
        result = -1;
        err = share::ErrnoOf(held);
      } else if (!share::SameFile(fd, nativePath, false)) {
        replaced = true;
      } else if (const Error other = share::Held(fd); other != Error::kNone) {
        result = -1;
        err = share::ErrnoOf(other);
      } else {
        result = act();
        err = errno;
      }
    }
    close(fd);
    if (replaced) continue;
    errno = err;
    return result;
  }
  return Fail(EIO);
}

// A rename that never replaces an existing target, as the Windows runtime's rename.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return Fail(RuntimeErrno(errno));
  // A file system without the flag: the check and the rename are then two steps.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) return Fail(EEXIST);
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  return Fail(RuntimeErrno(errno));
}

}  // namespace

int Remove(const std::string& path) {
  if (Injected(Op::kRemove, path)) return -1;
  const std::string native = NativePath(path);
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) return Fail(RuntimeErrno(errno));
  if (S_ISDIR(st.st_mode)) return Fail(EACCES);
  if (!(st.st_mode & S_IWUSR) && !S_ISLNK(st.st_mode)) return Fail(EACCES);  // read-only
  if (!S_ISREG(st.st_mode)) return unlink(native.c_str()) == 0 ? 0 : Fail(RuntimeErrno(errno));
  return WhileUnheld(
      native, [&native] { return unlink(native.c_str()) == 0 ? 0 : Fail(RuntimeErrno(errno)); });
}

int Rename(const std::string& from, const std::string& to) {
  if (Injected(Op::kRename, from + "\n" + to)) return -1;
  const std::string nativeFrom = NativePath(from);
  const std::string nativeTo = NativePath(to);
  struct stat st;
  if (lstat(nativeFrom.c_str(), &st) != 0) return Fail(RuntimeErrno(errno));
  if (!S_ISREG(st.st_mode)) return RenameNoReplace(nativeFrom, nativeTo);
  return WhileUnheld(nativeFrom,
                     [&nativeFrom, &nativeTo] { return RenameNoReplace(nativeFrom, nativeTo); });
}

int MakeDir(const std::string& path) {
  if (Injected(Op::kMakeDir, path)) return -1;
  const std::string native = NativePath(path);
  if ((owner::Handing() ? owner::MakeDir(native, 0777) : mkdir(native.c_str(), 0777)) == 0) {
    return 0;
  }
  return Fail(RuntimeErrno(errno));
}

int RemoveDir(const std::string& path) {
  if (Injected(Op::kRemoveDir, path)) return -1;
  if (rmdir(NativePath(path).c_str()) == 0) return 0;
  switch (errno) {
    case ENOTDIR:
      return Fail(ENOTDIR);  // the runtime tells a file from a missing directory
    case EEXIST:
      return Fail(ENOTEMPTY);
    default:
      return Fail(RuntimeErrno(errno));
  }
}

int FlushDirectory(const std::string& path) {
  if (Injected(Op::kFlush, path)) return -1;
  const int fd = open(NativePath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(RuntimeErrno(errno));
  const int r = fsync(fd);
  const int err = errno;
  close(fd);
  return r == 0 ? 0 : Fail(RuntimeErrno(err));
}

namespace {

void Describe(const struct stat& st, FileStat* stat) {
  stat->size = static_cast<int64_t>(st.st_size);
  stat->isDirectory = S_ISDIR(st.st_mode);
  stat->isSymlink = S_ISLNK(st.st_mode);
  stat->modified = static_cast<int64_t>(st.st_mtime);
  stat->device = static_cast<uint64_t>(st.st_dev);
}

}  // namespace

int Stat(const std::string& path, FileStat* stat) {
  if (Injected(Op::kStat, path)) return -1;
  struct stat st;
  if (::stat(NativePath(path).c_str(), &st) != 0) return Fail(RuntimeErrno(errno));
  Describe(st, stat);
  return 0;
}

int LinkStat(const std::string& path, FileStat* stat) {
  if (Injected(Op::kStat, path)) return -1;
  struct stat st;
  if (::lstat(NativePath(path).c_str(), &st) != 0) return Fail(RuntimeErrno(errno));
  Describe(st, stat);
  return 0;
}

bool IsFileSystemRoot(const std::string& path) {
  const int saved = errno;  // a question, not a failure
  struct stat st, root;
  const bool known =
      !path.empty() && ::stat(NativePath(path).c_str(), &st) == 0 && ::stat("/", &root) == 0;
  errno = saved;
  return known && st.st_dev == root.st_dev && st.st_ino == root.st_ino;
}

namespace {

// The resolved form of path, or "" when it cannot be resolved.
std::string Resolve(const std::string& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::string();
  std::string out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace

bool IsWithinDirectory(const std::string& path, const std::string& dir) {
  const int saved = errno;  // a question, not a failure
  const std::string native = NativePath(path);
  std::string resolved = native.empty() ? std::string() : Resolve(native);
  if (resolved.empty() && !native.empty()) {
    // A missing file lies where its directory does.
    const size_t slash = native.find_last_of('/');
    resolved = Resolve(slash == std::string::npos ? "."
                       : slash == 0               ? "/"
                                                  : native.substr(0, slash));
  }
  const std::string base = dir.empty() ? std::string() : Resolve(NativePath(dir));
  errno = saved;
  if (resolved.empty() || base.empty()) return false;
  if (base == "/") return true;
  return resolved.compare(0, base.size(), base) == 0 &&
         (resolved.size() == base.size() || resolved[base.size()] == '/');
}

int AppendText(const std::string& path, const std::string& text) {
  if (Injected(Op::kAppend, path)) return -1;
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  const std::string native = NativePath(path);
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY;
  const int fd = owner::Handing() ? owner::OpenCreating(native, flags, 0666)
                                  : open(native.c_str(), flags, 0666);
  if (fd < 0) return Fail(RuntimeErrno(errno));
  struct stat st;
  if (fstat(fd, &st) != 0 || !(st.st_mode & S_IWUSR)) {  // the read-only attribute
    close(fd);
    return Fail(EACCES);
  }
  Error refused = Error::kNone;
  {
    // The runtime opens for appending sharing everything, so only a handle that denies writing
    // refuses it.
    share::Guard guard(fd);
    refused = guard.error() != 0 ? share::FromIoErrno(guard.error())
                                 : share::Conflicts(fd, kAccessWrite, kShareReadWrite);
  }
  if (refused != Error::kNone) {
    close(fd);
    return Fail(share::ErrnoOf(refused));
  }
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n == 0 ? ENOSPC : errno;
      close(fd);
      return Fail(err);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && errno != EINTR) return -1;
  return 0;
}

}  // namespace platform
