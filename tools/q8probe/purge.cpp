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
#include "core/object/cq8app.h"
#include "nippo/cq8nippo.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

int RunPurge(const std::vector<std::string>& args) {
  const bool ioerror = args.size() == 4 && args[3] == "ioerror";
  if (args.size() != 3 && !ioerror) {
    std::fprintf(stderr, "usage: q8probe purge ROOT DAY N [ioerror]\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  const long call = std::atol(args[2].c_str());
  KillSwitch kill(ioerror ? 0 : call);
  if (ioerror) kill.FailAt(call, platform::Error::kIoError);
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

Q8PROBE_COMMAND(purge,
                "purge ROOT DAY N [ioerror]  (the purge up to DAY; kills itself at platform call N, "
                "or with ioerror fails it)",
                RunPurge);

}  // namespace q8probe
