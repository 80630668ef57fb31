// An Env for tests: pauses take no real time but are counted and advance a fake tick count, and
// chosen operations fail with a chosen error kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace platform {

class TestEnv : public Env {
 public:
  void Sleep(uint32_t milliseconds) override;
  uint32_t TickCount() override;
  Error Inject(Op op, const std::string& path) override;

  // Every pause asked for, in order, in milliseconds.
  const std::vector<uint32_t>& pauses() const { return pauses_; }
  void ClearPauses() { pauses_.clear(); }
  void set_ticks(uint32_t ticks) { ticks_ = ticks; }

  // Makes the next `count` calls of `op` whose path contains `pathPart` ("" for any) fail with
  // `error`, after letting `skip` matching calls through.
  void FailNext(Op op, Error error, const std::string& pathPart = "", int count = 1, int skip = 0);
  void ClearFailures() { rules_.clear(); }

  // Kills this process with SIGKILL when the call-th consulted call (1-based) is about to run, as
  // a crash or a kill from outside would stop it there; 0 never. Meant for a child process.
  void KillAt(long call) { kill_at_ = call; }
  // The calls consulted so far.
  long calls() const { return calls_; }

 private:
  struct Rule {
    Op op;
    Error error;
    std::string pathPart;
    int count;
    int skip;
  };
  std::vector<uint32_t> pauses_;
  uint32_t ticks_ = 0;
  std::vector<Rule> rules_;
  long kill_at_ = 0;
  long calls_ = 0;
};

}  // namespace platform
