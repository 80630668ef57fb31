/*
 * Scripts time, randomness and failures from memory. Sleeping only advances the tick count, queued
 * bytes serve random draws in order, and each injection check advances one call counter before the
 * rules are searched.
 */
#include "platform/test_env.h"

#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace platform {

void TestEnv::Sleep(uint32_t milliseconds) {
  pauses_.push_back(milliseconds);
  ticks_ += milliseconds;
}

uint32_t TestEnv::TickCount() { return ticks_; }

LocalTime TestEnv::Now() { return local_time_set_ ? local_time_ : Env::Now(); }

void TestEnv::QueueRandom(uint32_t value) {
  unsigned char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  random_.insert(random_.end(), bytes, bytes + sizeof value);
}

bool TestEnv::RandomBytes(void* buffer, size_t size) {
  ++random_draws_;
  // A request larger than the queue leaves it untouched: with 4 bytes queued, an 8-byte draw goes
  // wholly to Env.
  if (random_.size() < size) return Env::RandomBytes(buffer, size);
  unsigned char* out = static_cast<unsigned char*>(buffer);
  for (size_t i = 0; i < size; ++i) {
    out[i] = random_.front();
    random_.pop_front();
  }
  return true;
}

void TestEnv::FailNext(Op op, Error error, const std::string& pathPart, int count, int skip) {
  if (count > 0) rules_.push_back(Rule{op, error, pathPart, count, skip});
}

Error TestEnv::Inject(Op op, const std::string& path) {
  // Counting comes first, so the first call is 1 and a target of 0 stays unmatched.
  if (++calls_ == kill_at_) ::kill(::getpid(), SIGKILL);
  if (calls_ == fail_at_) {
    failed_call_ = std::string(OpText(op)) + " " + path;
    return fail_at_error_;
  }
  // The first rule that matches decides; a rule is dropped once it has failed `count` calls.
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->op != op || path.find(it->pathPart) == std::string::npos) continue;
    // A skipped call passes without trying later rules; skip 2, count 1 fails the third match.
    if (it->skip > 0) {
      --it->skip;
      return Error::kNone;
    }
    // Copied before erase, which invalidates the iterator.
    const Error error = it->error;
    if (--it->count <= 0) rules_.erase(it);
    return error;
  }
  return Error::kNone;
}

}  // namespace platform
