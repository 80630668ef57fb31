// q8probe purge: the tool's purge of a data root up to a day, committed as the tool commits it,
// killing its own process with SIGKILL at its Nth platform call, so that tests can stop a purge
// at any step of its file work and see what the next run makes of it; with "ioerror", the Nth
// call fails with an I/O error instead and the purge goes on as it would after a failing disk.
//
//   purge ROOT DAY N [ioerror]        N = 0 runs to the end
//
// Prints "done CALLS" after the commit, CALLS being the platform calls made; exits 0 when the
// purge and the commit succeeded, 1 when they failed (the database then rolled back). The
// run-status record is left to the tool.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "nippo/cq8nippo.h"
#include "platform/test_env.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

int RunPurge(const std::vector<std::string>& args) {
  const bool ioerror = args.size() == 4 && args[3] == "ioerror";
  if (args.size() != 3 && !ioerror) {
    std::fprintf(stderr, "usage: q8probe purge ROOT DAY N [ioerror]\n");
    return 2;
  }
  if (SetBasePaths(args[0].c_str()) != 0) {
    std::fprintf(stderr, "root refused\n");
    return 2;
  }
  platform::ScopedTestEnv env;
  if (ioerror) {
    env.FailAt(std::atol(args[2].c_str()), platform::Error::kIoError);
  } else {
    env.KillAt(std::atol(args[2].c_str()));
  }
  int r = InitApp();
  if (r == 0) r = OpenAppDB();
  if (r == 0) {
    CQ8Nippo owner;
    r = owner.DeleteBefore(args[1].c_str());
    if (r == 0) r = CommitAppDB();
    if (r != 0) RollbackAppDB();
  }
  if (CQ8BaseApp* app = GetApp()) {
    if (IsAppDBOpen()) {
      ClearAppDBOpen();
      app->connection().Close();
    }
    DestroyApp();
  }
  std::printf("done %ld\n", env.calls());
  if (r != 0) {
    std::fprintf(stderr, "code %d\n", r);
    return 1;
  }
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(purge,
                "purge ROOT DAY N [ioerror]  (the purge up to DAY; kills itself at platform call N, "
                "or fails it)",
                RunPurge);

}  // namespace q8probe
