// Error kinds of the calling thread, the replaceable Env, and the time, random and process
// services.
#include <sys/random.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

// GetLastError is per thread on Windows; a failure in one thread must not be read by another.
thread_local Error t_lastError = Error::kNone;

// Null means the default Env.
std::atomic<Env*> g_env{nullptr};

}  // namespace

// Reading does not clear the kind, and GetRandomBytes leaves it as it was on success, so it tells
// something only after a call that reported failure.
Error GetLastError() { return t_lastError; }
void SetLastError(Error error) { t_lastError = error; }

const char* ErrorText(Error error) {
  switch (error) {
    case Error::kNone:
      return "";
    case Error::kFileNotFound:
      return "file not found";
    case Error::kPathNotFound:
      return "path not found";
    case Error::kAccessDenied:
      return "access denied";
    case Error::kSharingViolation:
      return "sharing violation";
    case Error::kLockViolation:
      return "lock violation";
    case Error::kFileExists:
      return "file exists";
    case Error::kDirNotEmpty:
      return "directory not empty";
    case Error::kDirectory:
      return "not a directory";
    case Error::kNoMoreFiles:
      return "no more files";
    case Error::kDiskFull:
      return "disk full";
    case Error::kIoError:
      return "i/o error";
    case Error::kOther:
      return "other error";
    case Error::kBadHandle:
      return "invalid handle";
    case Error::kTooManyFiles:
      return "too many open files";
  }
  // Reached only by a value outside the listed kinds; with no default label, a compiler can warn
  // about a kind added without its text.
  return "unknown error";
}

const char* OpText(Op op) {
  switch (op) {
    case Op::kOpen:
      return "open";
    case Op::kRead:
      return "read";
    case Op::kWrite:
      return "write";
    case Op::kSeek:
      return "seek";
    case Op::kTruncate:
      return "truncate";
    case Op::kClose:
      return "close";
    case Op::kCopy:
      return "copy";
    case Op::kFind:
      return "find";
    case Op::kRemove:
      return "remove";
    case Op::kRename:
      return "rename";
    case Op::kMakeDir:
      return "makedir";
    case Op::kRemoveDir:
      return "removedir";
    case Op::kStat:
      return "stat";
    case Op::kAppend:
      return "append";
    case Op::kRandom:
      return "random";
    case Op::kFlush:
      return "flush";
  }
  return "?";
}

Env::~Env() = default;

void Env::Sleep(uint32_t milliseconds) {
  // nanosleep refuses a nanosecond part of a whole second or more, hence the split: 1500 ms
  // becomes 1 s and 500000000 ns.
  timespec left{static_cast<time_t>(milliseconds / 1000),
                static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal cuts the wait short and nanosleep stores the remainder in left, so the loop waits out
  // the rest instead of starting over.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// The monotonic clock ignores changes of the wall clock. Unsigned subtraction of two ticks
// survives the wrap: from 4294967290 to 4 gives 10 ms.
uint32_t Env::TickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps at 2^32 like the Windows tick count
}

LocalTime Env::Now() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  LocalTime t;
  // struct tm counts years from 1900 and months from 0, so 125 and 0 become 2025 and 1.
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec;
  return t;
}

// getrandom may hand over fewer bytes than asked, so the loop goes on behind those already stored.
// After a failure the buffer may be partly filled.
bool Env::RandomBytes(void* buffer, size_t size) {
  unsigned char* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// kNone lets an operation go ahead; any other kind makes the caller fail with it.
Error Env::Inject(Op, const std::string&) { return Error::kNone; }

Env* DefaultEnv() {
  static Env env;
  return &env;
}

Env* CurrentEnv() {
  // Loaded once, so the null test and the returned pointer agree even if another thread swaps the
  // Env in between.
  Env* env = g_env.load();
  return env ? env : DefaultEnv();
}

// The swap holds for all threads, not just this one. Nested scopes must end in reverse order, or
// an outer Env's restore is overwritten.
ScopedEnv::ScopedEnv(Env* env) : previous_(g_env.exchange(env)) {}
ScopedEnv::~ScopedEnv() { g_env.store(previous_); }

void Sleep(uint32_t milliseconds) { CurrentEnv()->Sleep(milliseconds); }
uint32_t GetTickCount() { return CurrentEnv()->TickCount(); }
int GetCurrentProcessId() { return static_cast<int>(getpid()); }

// The soft limit; INT64_MAX stands both for no limit and for a failed query.
int64_t OpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return INT64_MAX;
  return limit.rlim_cur > static_cast<rlim_t>(INT64_MAX) ? INT64_MAX
                                                          : static_cast<int64_t>(limit.rlim_cur);
}

LocalTime GetLocalTime() { return CurrentEnv()->Now(); }

bool GetRandomBytes(void* buffer, size_t size) {
  Env* env = CurrentEnv();
  const Error injected = env->Inject(Op::kRandom, std::string());
  if (injected == Error::kNone && env->RandomBytes(buffer, size)) return true;
  // RandomBytes reports no kind of its own, so its failure becomes kOther, while an injected kind
  // is passed on.
  SetLastError(injected == Error::kNone ? Error::kOther : injected);
  return false;
}

}  // namespace platform
