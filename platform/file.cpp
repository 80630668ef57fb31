// Handles: CreateFile with share modes, reads, writes, the file pointer, and the copies.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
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

using share::FromIoErrno;

// Reads until `size` bytes or the end of the file; kNone or the failure's kind, *done the bytes
// read either way.
Error ReadFull(int fd, char* buffer, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    const ssize_t n = read(fd, buffer + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromIoErrno(errno);
    if (n == 0) break;
    *done += static_cast<size_t>(n);
  }
  return Error::kNone;
}

// Writes all `size` bytes; a write that puts none is a full disk.
Error WriteFull(int fd, const char* buffer, size_t size, size_t* done) {
  *done = 0;
  while (*done < size) {
    const ssize_t n = write(fd, buffer + *done, size - *done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? Error::kDiskFull : FromIoErrno(errno);
    *done += static_cast<size_t>(n);
  }
  return Error::kNone;
}

// A copy moves a megabyte a step: the Env is consulted once a step, and a copy through memory
// costs two system calls a megabyte, close to what cp pays.
constexpr size_t kCopyBlockSize = 1024 * 1024;

Error Consult(Op op, const std::string* path) {
  return path ? CurrentEnv()->Inject(op, *path) : Error::kNone;
}

// Copies from the file pointer of `from` to the end of the file into `to`, consulting the Env with
// the paths given (none for a copy that was consulted as a whole). kNone or the failure's kind;
// *copied counts the bytes that reached `to`, *side names the file that failed.
//
// The kernel copies as many bytes as the size promises. Where it refuses (another file system, an
// older kernel, a file system or a device without the call) or fails, and past a point where it
// stops short (a file system whose sizes promise bytes it cannot hand over), the bytes go through
// memory, and so does the last read, which finds the end: a file that grew meanwhile is copied
// whole, as a loop of reads and writes would copy it. A failed kernel copy cannot say whether the
// source or the target failed; the same block through memory can, and a failure that does not
// come back there costs only the speed.
Error CopyBytes(int from, int to, const std::string* fromPath, const std::string* toPath,
                int64_t* copied, CopySide* side) {
  *copied = 0;
  *side = CopySide::kSource;
  // A refused kernel copy is no failure of the copy and must not show in errno afterwards.
  const int callerErrno = errno;
  struct stat st;
  if (fstat(from, &st) != 0) return FromIoErrno(errno);
  const off_t start = lseek(from, 0, SEEK_CUR);
  if (start < 0) return FromIoErrno(errno);
  int64_t left = st.st_size > start ? static_cast<int64_t>(st.st_size - start) : 0;
  bool kernel = true;
  std::unique_ptr<char[]> buffer;
  for (;;) {
    *side = CopySide::kSource;
    Error error = Consult(Op::kRead, fromPath);
    if (error != Error::kNone) return error;
    bool writeConsulted = false;
    if (kernel && left > 0) {
      *side = CopySide::kTarget;
      error = Consult(Op::kWrite, toPath);
      if (error != Error::kNone) return error;
      writeConsulted = true;
      const size_t want = static_cast<size_t>(std::min<int64_t>(left, kCopyBlockSize));
      ssize_t n;
      do {
        n = copy_file_range(from, nullptr, to, nullptr, want, 0);
      } while (n < 0 && errno == EINTR);
      if (n > 0) {
        *copied += n;
        left -= n;
        continue;
      }
      if (n < 0) errno = callerErrno;
      kernel = false;  // this step and the rest go through memory
    }
    if (!buffer) buffer.reset(new char[kCopyBlockSize]);
    *side = CopySide::kSource;
    size_t got = 0;
    error = ReadFull(from, buffer.get(), kCopyBlockSize, &got);
    if (error != Error::kNone) return error;
    if (got == 0) {
      *side = CopySide::kNone;
      return Error::kNone;
    }
    *side = CopySide::kTarget;
    if (!writeConsulted) {
      error = Consult(Op::kWrite, toPath);
      if (error != Error::kNone) return error;
    }
    size_t put = 0;
    error = WriteFull(to, buffer.get(), got, &put);
    *copied += static_cast<int64_t>(put);
    if (error != Error::kNone) return error;
  }
}

// Looks the handle up and consults the Env; false with the error kind set when the call must fail.
bool Begin(Handle handle, Op op, HandleInfo* info) {
  if (!Lookup(handle, info)) return Fail(Error::kBadHandle);
  const Error injected = CurrentEnv()->Inject(op, info->path);
  if (injected != Error::kNone) return Fail(injected);
  return true;
}

// CopyHandle after its checks of the two handles, each failure laid to the handle it concerns.
Error CopyChecked(Handle from, Handle to, int64_t* copied, CopySide* side) {
  HandleInfo source, target;
  *side = CopySide::kSource;
  if (!Lookup(from, &source)) return Error::kBadHandle;
  *side = CopySide::kTarget;
  if (!Lookup(to, &target)) return Error::kBadHandle;
  *side = CopySide::kSource;
  if (!(source.access & kAccessRead)) return Error::kAccessDenied;
  *side = CopySide::kTarget;
  if (!(target.access & kAccessWrite)) return Error::kAccessDenied;
  struct stat a, b;
  *side = CopySide::kSource;
  if (fstat(from, &a) != 0) return FromIoErrno(errno);
  *side = CopySide::kTarget;
  if (fstat(to, &b) != 0) return FromIoErrno(errno);
  // Two handles of one file would have the copy chase its own writes until the disk is full.
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return Error::kOther;
  return CopyBytes(from, to, &source.path, &target.path, copied, side);
}

// A descriptor the share layer gave (or refused, fd < 0 with its error), made a handle of this
// layer so that later calls find its access and path.
Handle Registered(int fd, Error error, unsigned access, const std::string& path) {
  if (fd < 0) {
    SetLastError(error);
    return kInvalidHandle;
  }
  std::lock_guard<std::mutex> lock(g_handlesMutex);
  Handles()[fd] = HandleInfo{access, path};
  SetLastError(Error::kNone);
  return fd;
}

Handle OpenHandle(const std::string& path, unsigned access, unsigned share, Disposition disposition,
                  bool regularOnly = false) {
  Error error = Error::kNone;
  const int fd = share::Open(NativePath(path), access, share, disposition, &error, regularOnly);
  return Registered(fd, error, access, path);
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

Handle OpenRegularFile(const std::string& path, unsigned access, unsigned share) {
  const Error injected = CurrentEnv()->Inject(Op::kOpen, path);
  if (injected != Error::kNone) {
    SetLastError(injected);
    return kInvalidHandle;
  }
  return OpenHandle(path, access, share, Disposition::kOpenExisting, true);
}

Handle CreateFileWithBytes(const std::string& path, unsigned access, unsigned share,
                           const std::string& bytes) {
  Error error = CurrentEnv()->Inject(Op::kOpen, path);
  if (error == Error::kNone) error = CurrentEnv()->Inject(Op::kWrite, path);
  if (error != Error::kNone) {
    SetLastError(error);
    return kInvalidHandle;
  }
  const int fd = share::CreateWhole(NativePath(path), access, share, bytes, &error);
  return Registered(fd, error, access, path);
}

bool RemoveByHandle(Handle handle) {
  HandleInfo info;
  if (!Lookup(handle, &info)) return Fail(Error::kBadHandle);
  const Error injected = CurrentEnv()->Inject(Op::kRemove, info.path);
  if (injected != Error::kNone) return Fail(injected);
  const Error error = share::RemoveHeld(handle, NativePath(info.path));
  if (error != Error::kNone) return Fail(error);
  SetLastError(Error::kNone);
  return true;
}

bool ReadFile(Handle handle, void* buffer, size_t size, size_t* done) {
  if (done) *done = 0;
  HandleInfo info;
  if (!Begin(handle, Op::kRead, &info)) return false;
  if (!(info.access & kAccessRead)) return Fail(Error::kAccessDenied);
  size_t total = 0;
  const Error error = ReadFull(handle, static_cast<char*>(buffer), size, &total);
  if (done) *done = total;
  if (error != Error::kNone) return Fail(error);
  SetLastError(Error::kNone);
  return true;
}

bool WriteFile(Handle handle, const void* buffer, size_t size, size_t* done) {
  if (done) *done = 0;
  HandleInfo info;
  if (!Begin(handle, Op::kWrite, &info)) return false;
  if (!(info.access & kAccessWrite)) return Fail(Error::kAccessDenied);
  size_t total = 0;
  const Error error = WriteFull(handle, static_cast<const char*>(buffer), size, &total);
  if (done) *done = total;
  if (error != Error::kNone) return Fail(error);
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

bool FlushFileBuffers(Handle handle) {
  HandleInfo info;
  if (!Begin(handle, Op::kFlush, &info)) return false;
  if (fsync(handle) != 0) return Fail(FromIoErrno(errno));
  SetLastError(Error::kNone);
  return true;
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

bool CopyHandle(Handle from, Handle to, int64_t* copied, CopySide* failed) {
  if (copied) *copied = 0;
  CopySide side = CopySide::kNone;
  int64_t total = 0;
  const Error error = CopyChecked(from, to, &total, &side);
  if (copied) *copied = total;
  if (failed) *failed = side;
  if (error != Error::kNone) return Fail(error);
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
  int64_t copied = 0;
  CopySide side = CopySide::kNone;
  Error error = CopyBytes(source, target, nullptr, nullptr, &copied, &side);
  Forget(source);
  Forget(target);
  close(source);
  if (close(target) != 0 && errno != EINTR && error == Error::kNone) error = FromIoErrno(errno);
  if (error != Error::kNone) return Fail(error);
  SetLastError(Error::kNone);
  return true;
}

bool RaiseHandleLimit() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace platform
