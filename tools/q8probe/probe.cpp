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

platform::Error KillSwitch::Env::Inject(platform::Op op, const std::string& path) {
  const platform::Error error = TestEnv::Inject(op, path);
  if (failAt != 0 && calls() == failAt) failed = std::string(platform::OpText(op)) + " " + path;
  return error;
}

void WaitForStdinClose() {
  while (std::getchar() != EOF) {
  }
}

}  // namespace q8probe
