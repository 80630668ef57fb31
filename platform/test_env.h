// An Env for tests: pauses take no real time but are counted and advance a fake tick count, the
// local time and the random draws can be fixed, and chosen operations fail with a chosen error
// kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace platform {

class TestEnv : public Env {
 public:
  void Sleep(uint32_t milliseconds) override;
  uint32_t TickCount() override;
  Error Inject(Op op, const std::string& path) override;
  // The fixed local time once set_local_time was called; the real one until then.
  LocalTime Now() override;
  // The queued bytes while they last, then the real random source.
  bool RandomBytes(void* buffer, size_t size) override;

  // Every pause asked for, in order, in milliseconds.
  const std::vector<uint32_t>& pauses() const { return pauses_; }
  void ClearPauses() { pauses_.clear(); }
  void set_ticks(uint32_t ticks) { ticks_ = ticks; }
  void set_local_time(const LocalTime& time) {
    local_time_ = time;
    local_time_set_ = true;
  }
  // Queues value as the next four random bytes (in memory order), so that a draw of one 32-bit
  // number gives it.
  void QueueRandom(uint32_t value);
  // The random requests answered so far, queued or real.
  int random_draws() const { return random_draws_; }

  // Makes the next `count` calls of `op` whose path contains `pathPart` ("" for any) fail with
  // `error`, after letting `skip` matching calls through.
  void FailNext(Op op, Error error, const std::string& pathPart = "", int count = 1, int skip = 0);
  void ClearFailures() { rules_.clear(); }

  // Kills this process with SIGKILL when the call-th consulted call (1-based) is about to run, as
  // a crash or a kill from outside would stop it there; 0 never. Meant for a child process.
  void KillAt(long call) { kill_at_ = call; }
  // Makes the call-th consulted call (1-based) fail with `error`, once, as a disk would fail it
  // there; 0 never. Counted as KillAt counts, before the FailNext rules.
  void FailAt(long call, Error error) {
    fail_at_ = call;
    fail_at_error_ = error;
  }
  // The calls consulted so far.
  long calls() const { return calls_; }
  // The call FailAt failed, "<op> <path>" (OpText), once it has been made; "" until then.
  const std::string& failed_call() const { return failed_call_; }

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
  LocalTime local_time_;
  bool local_time_set_ = false;
  std::deque<unsigned char> random_;
  int random_draws_ = 0;
  long kill_at_ = 0;
  long fail_at_ = 0;
  Error fail_at_error_ = Error::kNone;
  std::string failed_call_;
  long calls_ = 0;
};

// A test Env of kind E that is the current Env for exactly its own lifetime: installed once E is
// whole, the previous Env put back before E's own part goes. Tests hold one of these instead of an
// Env and a ScopedEnv side by side, so that the two cannot be declared in the wrong order.
template <class E>
class Installed : public E {
 public:
  template <class... Args>
  explicit Installed(Args&&... args) : E(std::forward<Args>(args)...), scoped_(this) {}
  Installed(const Installed&) = delete;
  Installed& operator=(const Installed&) = delete;

 private:
  ScopedEnv scoped_;
};

using ScopedTestEnv = Installed<TestEnv>;

}  // namespace platform
