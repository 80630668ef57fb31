// q8probe status: writes the purge tool's run-status record from another process.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nippo/cq8nippodelstatus.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

int RunStatus(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: q8probe status ROOT CODE\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  CQ8NippoDelStatus status;
  const int rc = status.WriteStatus(std::atoi(args[1].c_str()));
  return rc != 0 ? Fail(rc) : 0;
}

}  // namespace

Q8PROBE_COMMAND(status, "status ROOT CODE  (code N on stderr, exit 1)", RunStatus);

}  // namespace q8probe
