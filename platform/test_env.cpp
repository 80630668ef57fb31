#include "platform/test_env.h"

#include <signal.h>
#include <unistd.h>

namespace platform {

void TestEnv::Sleep(uint32_t milliseconds) {
  pauses_.push_back(milliseconds);
  ticks_ += milliseconds;
}

uint32_t TestEnv::TickCount() { return ticks_; }

void TestEnv::FailNext(Op op, Error error, const std::string& pathPart, int count, int skip) {
  if (count > 0) rules_.push_back(Rule{op, error, pathPart, count, skip});
}

Error TestEnv::Inject(Op op, const std::string& path) {
  if (++calls_ == kill_at_) ::kill(::getpid(), SIGKILL);
  // The first rule that matches decides; a rule is dropped once it has failed `count` calls.
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->op != op || path.find(it->pathPart) == std::string::npos) continue;
    if (it->skip > 0) {
      --it->skip;
      return Error::kNone;
    }
    const Error error = it->error;
    if (--it->count <= 0) rules_.erase(it);
    return error;
  }
  return Error::kNone;
}

}  // namespace platform
