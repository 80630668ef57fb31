// q8probe datafile: one data-file transaction from another process, so that tests can see the
// locks, the backups and the rollback of the store between processes, and kill a holder at a
// chosen moment.
//
//   datafile ROOT STORE get ID                 prints record ID as the writer writes it
//   datafile ROOT STORE set ID KEY VALUE       sets one item in place (appends a missing record)
//   datafile ROOT STORE delete ID              deletes record ID in place
//   datafile ROOT STORE rewrite                parses the file and rewrites it whole
//
// Trailing options: --fail records a failure before the close, so that the rollback runs;
// --hold-open prints "held" once the file is open, --hold once it is saved, and each then waits
// for standard input to close before going on.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8object.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

// The failure --fail records: any non-zero code makes the close roll back.
constexpr int kForcedFailure = -1;

// An object of the named store that writes one item.
class ProbeRecord : public NamedStoreObject {
 public:
  using NamedStoreObject::NamedStoreObject;
  int WriteData(CQ8Data* data) override { return data->SetItem(key_.c_str(), value_.c_str()); }
  void SetPair(std::string key, std::string value) {
    key_ = std::move(key);
    value_ = std::move(value);
  }

 private:
  std::string key_;
  std::string value_;
};

struct Options {
  bool fail = false;
  bool hold_open = false;
  bool hold_saved = false;
};

void Hold() {
  std::printf("held\n");
  std::fflush(stdout);
  WaitForStdinClose();
}

int Usage() {
  std::fprintf(stderr,
               "usage: q8probe datafile ROOT STORE get ID | set ID KEY VALUE | delete ID | "
               "rewrite [--fail] [--hold-open] [--hold]\n");
  return kExitUsage;
}

// The current record of the object's slot, written as the writer writes it.
std::string FormatCurrent(const CQ8DataIOFile& io, const CQ8Object& object) {
  std::string out;
  const CQ8Data* data = io.GetRecordSet(&object);
  const CQ8Record* record = data ? data->current_record() : nullptr;
  if (record == nullptr) return out;
  CQ8Data::FormatRecord(*record, record->id.c_str(), &out);
  return out;
}

int RunDatafile(const std::vector<std::string>& all) {
  std::vector<std::string> args;
  Options options;
  for (const std::string& arg : all) {
    if (arg == "--fail")
      options.fail = true;
    else if (arg == "--hold-open")
      options.hold_open = true;
    else if (arg == "--hold")
      options.hold_saved = true;
    else
      args.push_back(arg);
  }
  if (args.size() < 3) return Usage();
  const std::string& verb = args[2];
  const size_t want = verb == "set" ? 6 : (verb == "get" || verb == "delete") ? 4 : 3;
  if ((verb != "get" && verb != "set" && verb != "delete" && verb != "rewrite") ||
      args.size() != want) {
    return Usage();
  }
  if (!SetRoot(args[0])) return kExitUsage;
  const int id = want > 3 ? std::atoi(args[3].c_str()) : 0;
  ProbeRecord record(args[1]);
  std::string printed;
  int rc = 0;
  {
    CQ8DataIO io;
    if (verb == "get") {
      rc = io.ReadById(&record, id);
    } else if (verb == "set") {
      rc = io.OpenCreate(&record);
    } else {
      rc = io.OpenUpdate(&record);
    }
    if (rc == 0 && options.hold_open) Hold();
    if (rc == 0) {
      if (verb == "get") {
        printed = FormatCurrent(io, record);
      } else if (verb == "set") {
        record.SetPair(args[4], args[5]);
        CQ8Data* data = io.GetRecordSet(&record);
        if (data->MoveToId(std::to_string(id).c_str(), 0) > 0) {
          rc = io.Update(&record, id);
        } else {
          rc = io.AppendWithId(&record, id);
        }
      } else if (verb == "delete") {
        rc = io.Delete(&record, id);
      } else {
        rc = io.SaveAll(&record);
      }
    }
    if (options.fail) io.set_failure(kForcedFailure);
    if (rc == 0 && options.hold_saved) Hold();
    const int closed = io.CloseAll();
    if (rc == 0) rc = closed;
  }
  std::fwrite(printed.data(), 1, printed.size(), stdout);
  return rc != 0 ? Fail(rc) : 0;
}

}  // namespace

Q8PROBE_COMMAND(datafile,
                "datafile ROOT STORE get ID | set ID KEY VALUE | delete ID | rewrite "
                "[--fail] [--hold-open] [--hold]  (code N on stderr, exit 1)",
                RunDatafile);

}  // namespace q8probe
