// q8probe churn: many short transactions on one data file from one process, so that tests can run
// several such processes against each other and see that none of them ever fails where it should
// have waited, and that no change is lost.
//
//   churn ROOT STORE count N       N times: open record 1 for update, add one to its "count", save
//   churn ROOT STORE read N        N times: read the file and check that record 1 holds a number
//
// A busy file is tried again after a yield, as often as it takes: only another failure counts.
// Prints "done BUSY" (the busy tries) and exits 0, or prints "code C at I" and exits 1 at the first
// failure.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "platform/platform.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

class Counter : public NamedStoreObject {
 public:
  using NamedStoreObject::NamedStoreObject;
  int WriteData(CQ8Data* data) override {
    return data->SetItem("count", std::to_string(count).c_str());
  }
  int ReadData(CQ8Data* data) override {
    std::string text;
    const int r = data->GetItem("count", &text);
    if (r != 0) return r;
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    count = std::atol(text.c_str());
    return 0;
  }

  long count = 0;
};

// One transaction: 0, kQ8FileBusy, or the failure.
int Once(const std::string& store, bool write) {
  CQ8DataIO io;
  io.set_tries(1);
  io.set_wait(0);
  Counter counter(store);
  int r = write ? io.OpenUpdateById(&counter, 1) : io.ReadById(&counter, 1);
  if (r == 0) r = io.GetCurrent(&counter);
  if (r == 0 && write) {
    ++counter.count;
    r = io.Update(&counter, 1);
  }
  const int closed = io.CloseAll();
  return r != 0 ? r : closed;
}

int RunChurn(const std::vector<std::string>& args) {
  if (args.size() != 4 || (args[2] != "count" && args[2] != "read")) {
    std::fprintf(stderr, "usage: q8probe churn ROOT STORE count|read N\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  const bool write = args[2] == "count";
  const long rounds = std::atol(args[3].c_str());
  long busy = 0;
  for (long i = 0; i < rounds;) {
    const int r = Once(args[1], write);
    if (r == kQ8FileBusy) {
      ++busy;
      platform::Sleep(0);  // lets the holder run rather than spin against it
      continue;
    }
    if (r != 0) {
      std::printf("code %d at %ld\n", r, i);
      return kExitFailed;
    }
    ++i;
  }
  std::printf("done %ld\n", busy);
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(churn, "churn ROOT STORE count|read N  (done BUSY; code C at I, exit 1)", RunChurn);

}  // namespace q8probe
