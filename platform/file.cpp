// Handles: CreateFile with share modes, reads, writes, the file pointer, and CopyFile.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <unordered_map>

#include "platform/platform.h"
#include "platform/share_lock.h"

namespace platform {
namespace {

// What a descriptor was opened for: the access decides which of ReadFile and WriteFile it allows
// (the descriptor itself may be open for both), the path is what injected failures match.
struct HandleInfo {
  unsigned access = 0;
  std::string path;
};

std::mutex g_handlesMutex;
std::unordered_map<Handle, HandleInfo>& Handles() {
  static auto* handles = new std::unordered_map<Handle, HandleInfo>;  // outlives static dtors
  return *handles;
}

bool Lookup(Handle handle, HandleInfo* info) {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  auto it = Handles().find(handle);
  if (it == Handles().end()) return false;
  *info = it->second;
  return true;
}

bool Fail(Error error) {
  SetLastError(error);
  return false;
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

// Looks the handle up and consults the Env; false with the error kind set when the call must fail.
bool Begin(Handle handle, Op op, HandleInfo* info) {
  if (!Lookup(handle, info)) return Fail(Error::kBadHandle);
  const Error injected = CurrentEnv()->Inject(op, info->path);
  if (injected != Error::kNone) return Fail(injected);
  return true;
}

Handle OpenHandle(const std::string& path, unsigned access, unsigned share,
                  Disposition disposition) {
  Error error = Error::kNone;
  const int fd = share::Open(NativePath(path), access, share, disposition, &error);
  if (fd < 0) {
    SetLastError(error);
    return kInvalidHandle;
  }
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  Handles()[fd] = HandleInfo{access, path};
  SetLastError(Error::kNone);
  return fd;
}

void Forget(Handle handle) {
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  Handles().erase(handle);
}

}  // namespace

Handle CreateFile(const std::string& path, unsigned access, unsigned share,
                  Disposition disposition) {
  const Error injected = CurrentEnv()->Inject(Op::kOpen, path);
  if (injected != Error::kNone) {
    SetLastError(injected);
    return kInvalidHandle;
  }
  return OpenHandle(path, access, share, disposition);
}

bool ReadFile(Handle handle, void* buffer, size_t size, size_t* done) {
  if (done) *done = 0;
  HandleInfo info;
  if (!Begin(handle, Op::kRead, &info)) return false;
  if (!(info.access & kAccessRead)) return Fail(Error::kAccessDenied);
  size_t total = 0;
  while (total < size) {
    const ssize_t n = read(handle, static_cast<char*>(buffer) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (done) *done = total;
      return Fail(FromIoErrno(errno));
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (done) *done = total;
  SetLastError(Error::kNone);
  return true;
}

bool WriteFile(Handle handle, const void* buffer, size_t size, size_t* done) {
  if (done) *done = 0;
  HandleInfo info;
  if (!Begin(handle, Op::kWrite, &info)) return false;
  if (!(info.access & kAccessWrite)) return Fail(Error::kAccessDenied);
  size_t total = 0;
  while (total < size) {
    const ssize_t n = write(handle, static_cast<const char*>(buffer) + total, size - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (done) *done = total;
      return Fail(n == 0 ? Error::kDiskFull : FromIoErrno(errno));
    }
    total += static_cast<size_t>(n);
  }
  if (done) *done = total;
  SetLastError(Error::kNone);
  return true;
}

bool SetFilePointer(Handle handle, int64_t offset, Whence whence, int64_t* position) {
  HandleInfo info;
  if (!Begin(handle, Op::kSeek, &info)) return false;
  const int how = whence == Whence::kBegin     ? SEEK_SET
                  : whence == Whence::kCurrent ? SEEK_CUR
                                               : SEEK_END;
  const off_t at = lseek(handle, static_cast<off_t>(offset), how);
  if (at < 0) return Fail(errno == EINVAL ? Error::kOther : FromIoErrno(errno));
  if (position) *position = static_cast<int64_t>(at);
  SetLastError(Error::kNone);
  return true;
}

bool SetEndOfFile(Handle handle) {
  HandleInfo info;
  if (!Begin(handle, Op::kTruncate, &info)) return false;
  if (!(info.access & kAccessWrite)) return Fail(Error::kAccessDenied);
  const off_t at = lseek(handle, 0, SEEK_CUR);
  if (at < 0 || ftruncate(handle, at) != 0) return Fail(FromIoErrno(errno));
  SetLastError(Error::kNone);
  return true;
}

int64_t GetFileSize(Handle handle) {
  HandleInfo info;
  if (!Begin(handle, Op::kStat, &info)) return -1;
  struct stat st;
  if (fstat(handle, &st) != 0) {
    Fail(FromIoErrno(errno));
    return -1;
  }
  SetLastError(Error::kNone);
  return static_cast<int64_t>(st.st_size);
}

bool CloseHandle(Handle handle) {
  HandleInfo info;
  if (!Lookup(handle, &info)) return Fail(Error::kBadHandle);
  const Error injected = CurrentEnv()->Inject(Op::kClose, info.path);
  Forget(handle);
  // The descriptor goes whatever close reports: after EINTR or EIO it is released all the same.
  const int r = close(handle);
  if (injected != Error::kNone) return Fail(injected);
  if (r != 0 && errno != EINTR) return Fail(FromIoErrno(errno));
  SetLastError(Error::kNone);
  return true;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
  const Error injected = CurrentEnv()->Inject(Op::kCopy, from + "\n" + to);
  if (injected != Error::kNone) return Fail(injected);
  const Handle source = OpenHandle(from, kAccessRead, kShareRead, Disposition::kOpenExisting);
  if (source == kInvalidHandle) return false;
  const Handle target =
      OpenHandle(to, kAccessWrite, kShareNone,
                 failIfExists ? Disposition::kCreateNew : Disposition::kCreateAlways);
  if (target == kInvalidHandle) {
    const Error error = GetLastError();
    Forget(source);
    close(source);
    return Fail(error);
  }
  Error error = Error::kNone;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(source, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = FromIoErrno(errno);
      break;
    }
    if (n == 0) break;
    ssize_t written = 0;
    while (written < n) {
      const ssize_t w = write(target, buffer + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = w == 0 ? Error::kDiskFull : FromIoErrno(errno);
        break;
      }
      written += w;
    }
    if (error != Error::kNone) break;
  }
  Forget(source);
  Forget(target);
  close(source);
  if (close(target) != 0 && errno != EINTR && error == Error::kNone) error = FromIoErrno(errno);
  if (error != Error::kNone) return Fail(error);
  SetLastError(Error::kNone);
  return true;
}

}  // namespace platform
