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

namespace {

const char* OpName(platform::Op op) {
  switch (op) {
    case platform::Op::kOpen:
      return "open";
    case platform::Op::kRead:
      return "read";
    case platform::Op::kWrite:
      return "write";
    case platform::Op::kSeek:
      return "seek";
    case platform::Op::kTruncate:
      return "truncate";
    case platform::Op::kClose:
      return "close";
    case platform::Op::kCopy:
      return "copy";
    case platform::Op::kFind:
      return "find";
    case platform::Op::kRemove:
      return "remove";
    case platform::Op::kRename:
      return "rename";
    case platform::Op::kMakeDir:
      return "makedir";
    case platform::Op::kRemoveDir:
      return "removedir";
    case platform::Op::kStat:
      return "stat";
    case platform::Op::kAppend:
      return "append";
    case platform::Op::kRandom:
      return "random";
    case platform::Op::kFlush:
      return "flush";
  }
  return "?";
}

}  // namespace

platform::Error KillSwitch::Env::Inject(platform::Op op, const std::string& path) {
  const platform::Error error = TestEnv::Inject(op, path);
  if (failAt != 0 && calls() == failAt) failed = std::string(OpName(op)) + " " + path;
  return error;
}

void WaitForStdinClose() {
  while (std::getchar() != EOF) {
  }
}

}  // namespace q8probe
