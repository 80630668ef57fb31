// q8probe: a thin command-line driver over the library, so that tests and scripts can act on real
// files from another process. Each subcommand lives in its own source file and registers itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/object/cq8object.h"
#include "platform/test_env.h"

namespace q8probe {

// Exit statuses every subcommand shares; a subcommand may add its own above them.
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Runs one subcommand; args are the words after the subcommand's name. The result is the exit
// status of the process.
using Command = int (*)(const std::vector<std::string>& args);

struct Registration {
  Registration(const char* name, const char* usage, Command command);
};

// Points the library at the data root: false, saying "root refused" on standard error, for a
// root it refuses (the subcommand then exits with kExitUsage).
bool SetRoot(const std::string& root);

// A failed run's end: "code N" on standard error, kExitFailed.
int Fail(int code);
// A killable run's end: "done CALLS" on standard output, then 0 or Fail(code).
int Done(long calls, int code);

// Blocks until standard input closes: how a subcommand holds what it holds for as long as the
// test that started it wants.
void WaitForStdinClose();

// The test clock, with the process killed by SIGKILL at its Nth platform call (0: never), in
// force for as long as this lives, as a crash or a kill from outside would stop a run there.
class KillSwitch {
 public:
  explicit KillSwitch(long call) { env_.KillAt(call); }
  KillSwitch(const KillSwitch&) = delete;
  KillSwitch& operator=(const KillSwitch&) = delete;
  // The call-th call fails with error instead, once; the run goes on.
  void FailAt(long call, platform::Error error) { env_.FailAt(call, error); }
  long calls() const { return env_.calls(); }
  // The call FailAt failed, "<op> <path>", once it has been made; "" until then.
  const std::string& failed() const { return env_.failed_call(); }

 private:
  platform::ScopedTestEnv env_;
};

// A record of a data file named at run time.
using NamedStoreObject = CQ8NamedObject;

}  // namespace q8probe

// Registers a subcommand: Q8PROBE_COMMAND(hold, "hold PATH ACCESS SHARE [SECONDS]", RunHold);
#define Q8PROBE_COMMAND(name, usage, fn) \
  static ::q8probe::Registration q8probe_registration_##name(#name, usage, fn)
