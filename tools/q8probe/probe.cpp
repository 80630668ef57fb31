/*
 * Helpers the subcommands share for setting the data root, reporting a result and waiting on
 * standard input; messages go to standard error, and the returned codes serve as exit statuses.
 */
#include "tools/q8probe/probe.h"

#include <cstdio>
#include <string>

#include "core/object/basepaths.h"

namespace q8probe {

bool SetRoot(const std::string& root) {
  if (SetBasePaths(root.c_str()) == 0) return true;
  std::fprintf(stderr, "root refused\n");
  return false;
}

int Fail(int code) {
  std::fprintf(stderr, "code %d\n", code);
  return kExitFailed;
}

int Done(long calls, int code) {
  std::printf("done %ld\n", calls);
  return code != 0 ? Fail(code) : 0;
}

void WaitForStdinClose() {
  while (std::getchar() != EOF) {
  }
}

}  // namespace q8probe
