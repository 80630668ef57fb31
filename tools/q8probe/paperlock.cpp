// q8probe paperlock: a report lock set in another process, as another run of the tool or the web
// application takes it, so that tests can see two lock sets meet.
//
//   paperlock ROOT UID...   locks the users in order; prints "locked" and holds the locks until
//                           standard input closes, then releases them; or prints "failed CODE"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nippo/cq8nippolock.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

int RunPaperLock(const std::vector<std::string>& args) {
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: q8probe paperlock ROOT UID...\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  CQ8NippoLock lock;
  for (size_t k = 1; k < args.size(); ++k) {
    const int rc = lock.LockUser(std::atoi(args[k].c_str()));
    if (rc != 0) {
      std::printf("failed %d\n", rc);
      std::fflush(stdout);
      return kExitFailed;
    }
  }
  std::printf("locked\n");
  std::fflush(stdout);
  WaitForStdinClose();
  lock.UnlockAll();
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(paperlock,
                "paperlock ROOT UID...  (locked, held until stdin closes; failed N, exit 1)",
                RunPaperLock);

}  // namespace q8probe
