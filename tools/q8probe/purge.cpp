// q8probe purge: the tool's purge of a data root up to a day, committed as the tool commits it,
// killing its own process with SIGKILL at its Nth platform call, so that tests can stop a purge
// at any step of its file work and see what the next run makes of it.
//
//   purge ROOT DAY N        N = 0 runs to the end
//
// Prints "done CALLS" after the commit, CALLS being the platform calls made; exits 0 when the
// purge and the commit succeeded, 1 when they failed (the database then rolled back). The
// run-status record is left to the tool.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "nippo/cq8nippo.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

int RunPurge(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: q8probe purge ROOT DAY N\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  const KillSwitch kill(std::atol(args[2].c_str()));
  int r = InitApp();
  if (r == 0) r = OpenAppDB();
  if (r == 0) {
    CQ8Nippo owner;
    r = owner.DeleteBefore(args[1].c_str());
    if (r == 0) r = CommitAppDB();
    if (r != 0) RollbackAppDB();
  }
  CloseApp();
  return Done(kill.calls(), r);
}

}  // namespace

Q8PROBE_COMMAND(purge, "purge ROOT DAY N  (the purge up to DAY; kills itself at platform call N)",
                RunPurge);

}  // namespace q8probe
