// q8probe crash: one data-file transaction of a chosen kind that kills its own process with
// SIGKILL at its Nth platform call, as a crash or a kill from outside would stop it there, so
// that tests can see what every such death leaves for the next opener.
//
//   crash ROOT KIND N        N = 0 runs to the end
//
// Kinds, on the files "notes" and "other" of the data directory:
//   update    records 1 and 2 of notes rewritten in place, 1 longer, then 2 shorter
//   twice     record 2 of notes rewritten in place twice, longer, then shorter
//   delete    record 2 of notes deleted in place
//   append    record 9 appended to notes (created when missing)
//   rewrite   notes parsed and rewritten whole
//   remove    notes removed (RemoveFile)
//   status    the purge tool's run status written (status 5) by the tool's own WriteStatus,
//             whose transaction closes inside it ("closing 0": the close may come at any call)
//   single    the same record written through this transaction's UpdateSingle
//   two       record 1 of notes rewritten in place and record 2 of other deleted, in one
//             transaction
//   fail      as update, then a failure recorded: the close rolls back
//
// Prints "closing CALLS" just before the transaction's close and "done CALLS" after it, CALLS
// being the platform calls made so far; exits 0 when the transaction ran to its end, 1 when a
// step failed.
//
//   recover ROOT read|update STORE... [--fail N]
//
// The next process after such a death: opens each store in turn, to read or for update, and
// closes it, as a later process would, settling what a dead transaction left; with --fail its Nth
// platform call fails once with an I/O error and the run goes on (pauses take no time). Prints
// "STORE CODE" for each open, then the failed call, "failed call N: <op> <path>", once it was
// made, and "calls N" at the end. Exits 0.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "nippo/cq8nippodelstatus.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

class CrashRecord : public NamedStoreObject {
 public:
  using NamedStoreObject::NamedStoreObject;
  int WriteData(CQ8Data* data) override { return data->SetItem("text", text.c_str()); }

  std::string text;
};

// Rewrites record id of the object's slot in place with text.
int UpdateInPlace(CQ8DataIO* io, CrashRecord* record, int id, const std::string& text) {
  CQ8Data* data = io->GetRecordSet(record);
  if (data == nullptr || data->MoveToId(std::to_string(id).c_str(), 0) <= 0) return -1;
  record->text = text;
  return io->Update(record, id);
}

int Run(CQ8DataIO* io, const std::string& kind) {
  CrashRecord notes("notes");
  CrashRecord other("other");
  const std::string longer(40, 'L');
  int r = 0;
  if (kind == "update" || kind == "fail") {
    r = io->OpenUpdate(&notes);
    if (r == 0) r = UpdateInPlace(io, &notes, 1, longer);
    if (r == 0) r = UpdateInPlace(io, &notes, 2, "s");
    if (r == 0 && kind == "fail") io->set_failure(-1);
  } else if (kind == "twice") {
    r = io->OpenUpdate(&notes);
    if (r == 0) r = UpdateInPlace(io, &notes, 2, longer);
    if (r == 0) r = UpdateInPlace(io, &notes, 2, "s");
  } else if (kind == "delete") {
    r = io->OpenUpdate(&notes);
    if (r == 0) r = io->Delete(&notes, 2);
  } else if (kind == "append") {
    r = io->OpenCreate(&notes);
    notes.text = "appended";
    if (r == 0) r = io->AppendWithId(&notes, 9);
  } else if (kind == "rewrite") {
    r = io->OpenUpdate(&notes);
    if (r == 0) r = io->SaveAll(&notes);
  } else if (kind == "remove") {
    r = io->RemoveFile(&notes);
  } else if (kind == "status") {
    CQ8NippoDelStatus status;
    r = status.WriteStatus(5);
  } else if (kind == "single") {
    CQ8NippoDelStatus status;
    r = status.SetValue("status", "5");
    if (r == 0) r = io->UpdateSingle(&status);
  } else if (kind == "two") {
    r = io->OpenUpdate(&notes);
    if (r == 0) r = UpdateInPlace(io, &notes, 1, longer);
    if (r == 0) r = io->OpenUpdate(&other);
    if (r == 0) r = io->Delete(&other, 2);
  } else {
    return -2;
  }
  return r;
}

int RunCrash(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: q8probe crash ROOT KIND N\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  const KillSwitch kill(std::atol(args[2].c_str()));
  int r = 0;
  if (args[1] == "status") {
    std::printf("closing 0\n");
    std::fflush(stdout);
  }
  {
    CQ8DataIO io;
    r = Run(&io, args[1]);
    if (r == -2) {
      std::fprintf(stderr, "unknown kind %s\n", args[1].c_str());
      return kExitUsage;
    }
    if (args[1] != "status") std::printf("closing %ld\n", kill.calls());
    std::fflush(stdout);
    const int closed = io.CloseAll();
    if (r == 0) r = closed;
  }
  return Done(kill.calls(), r);
}

int RunRecover(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  long failAt = 0;
  if (args.size() >= 2 && args[args.size() - 2] == "--fail") {
    failAt = std::atol(args.back().c_str());
    args.resize(args.size() - 2);
  }
  if (args.size() < 3 || (args[1] != "read" && args[1] != "update")) {
    std::fprintf(stderr, "usage: q8probe recover ROOT read|update STORE... [--fail N]\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  KillSwitch env(0);
  if (failAt > 0) env.FailAt(failAt, platform::Error::kIoError);
  for (size_t k = 2; k < args.size(); ++k) {
    CQ8DataIO io;
    CrashRecord record(args[k]);
    int r = args[1] == "update" ? io.OpenUpdate(&record) : io.Read(&record);
    const int closed = io.CloseAll();
    if (r == 0) r = closed;
    std::printf("%s %d\n", args[k].c_str(), r);
  }
  if (!env.failed().empty()) std::printf("failed call %ld: %s\n", failAt, env.failed().c_str());
  std::printf("calls %ld\n", env.calls());
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(crash, "crash ROOT KIND N  (kills itself at platform call N; 0 never)", RunCrash);
Q8PROBE_COMMAND(recover,
                "recover ROOT read|update STORE... [--fail N]  (opens each store as the next "
                "process would; prints \"STORE CODE\" each; --fail N fails platform call N once)",
                RunRecover);

}  // namespace q8probe
