// q8probe nippo: a report added, modified or deleted by another process, as the web application
// does it, on a data root set up as the purge tool sets it up (its settings, so the message log
// goes to "logpath", and the report database).
//
//   nippo ROOT add [PREVID]   a new report after report PREVID (0 or none: a new case); prints
//                             the new report's id
//   nippo ROOT modify ID      the report's values replaced
//   nippo ROOT delete ID
//   ... --kill N              with the test clock (pauses take no time), and the process killed
//                             at its Nth platform call (0 never); prints "commit C" before the
//                             commit, C the calls made so far, and "calls N" at the end
//
// The report's values come from standard input as "key=value" lines of Shift_JIS text; the
// values of "otherto", "copyto" and "shohin" are comma lists of ids. Three keys are no report
// values: "parts" (a comma list of ids) gives the report a visible form of input parts with those
// ids, "none" for an empty one; "attachdir" names the folder the attachments are copied from and
// "attach" (a comma list of file names there) the attachments, saved by a modify too. A refused
// value ends the run before anything is locked or written. After the operation the transaction
// is committed, or rolled back with the message log written, as the tool ends its run. A failure
// prints "code N" on standard error and exits 1.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "formparts/cqyhioformpartss.h"
#include "nippo/cq8nippo.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

bool IsListKey(const std::string& key) {
  return key == "otherto" || key == "copyto" || key == "shohin" || key == "parts" ||
         key == "attach";
}

// What the values give besides the report's own.
struct Extras {
  CQYHioFormPartss parts;
  bool hasParts = false;
  std::string attachDir;
  bool hasAttachs = false;
};

int SetListItem(CQ8Nippo* report, Extras* extras, const std::string& key, const std::string& item) {
  if (key == "parts") {
    extras->hasParts = true;
    if (item == "none") return 0;
    // An input part with that id.
    int rc = extras->parts.AddPart("3");
    if (rc == 0)
      rc = extras->parts.part(extras->parts.count() - 1)->SetObjID(std::atoi(item.c_str()));
    return rc;
  }
  if (key == "attach") {
    extras->hasAttachs = true;
    return report->AddAttach(item.c_str(), item.c_str(), "text/plain");
  }
  return report->SetValue(key.c_str(), item.c_str());
}

// Sets the values of standard input: 0 or the first refusal's code.
int ReadValues(CQ8Nippo* report, Extras* extras) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (key == "attachdir") {
      extras->attachDir = value;
      continue;
    }
    if (!IsListKey(key)) {
      const int rc = report->SetValue(key.c_str(), value.c_str());
      if (rc != 0) return rc;
      continue;
    }
    size_t start = 0;
    while (start <= value.size()) {
      size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      const std::string id = value.substr(start, comma - start);
      if (!id.empty()) {
        const int rc = SetListItem(report, extras, key, id);
        if (rc != 0) return rc;
      }
      start = comma + 1;
    }
  }
  if (extras->hasParts) report->SetFormSources(&extras->parts, nullptr);
  return 0;
}

// The operation on a report with the values read; the new id into *newId after an add.
int RunOperation(const std::vector<std::string>& args, CQ8Nippo* report, Extras* extras,
                 int* newId) {
  const std::string& operation = args[1];
  const int number = args.size() > 2 ? std::atoi(args[2].c_str()) : 0;
  if (operation == "delete") return report->DeleteNippo(number);
  const int rc = ReadValues(report, extras);
  if (rc != 0) return rc;
  const char* attachDir = extras->attachDir.empty() ? nullptr : extras->attachDir.c_str();
  if (operation == "modify") return report->ModifyNippo(number, attachDir, extras->hasAttachs);
  const int added = report->AddNippo(attachDir, number);
  if (added == 0) *newId = report->GetObjID();
  return added;
}

int RunNippo(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  long killAt = -1;
  if (args.size() >= 2 && args[args.size() - 2] == "--kill") {
    killAt = std::atol(args.back().c_str());
    args.resize(args.size() - 2);
  }
  std::optional<KillSwitch> kill;
  if (killAt >= 0) kill.emplace(killAt);
  const bool known =
      args.size() >= 2 && ((args[1] == "add" && args.size() <= 3) ||
                           ((args[1] == "modify" || args[1] == "delete") && args.size() == 3));
  if (!known) {
    std::fprintf(stderr,
                 "usage: q8probe nippo ROOT add [PREVID] | modify ID | delete ID [--kill N]\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  int rc = InitApp();
  if (rc != 0) return Fail(rc);
  rc = OpenAppDB();
  if (rc != 0) return Fail(rc);

  int newId = 0;
  {
    Extras extras;
    CQ8Nippo report;
    rc = RunOperation(args, &report, &extras, &newId);
  }
  if (rc == 0) {
    if (kill) {
      std::printf("commit %ld\n", kill->calls());
      std::fflush(stdout);
    }
    rc = CommitAppDB();
    if (rc != 0) RollbackAppDB();
  } else {
    RollbackAppDB();
    WriteLog();
  }
  CloseApp();
  if (kill) std::printf("calls %ld\n", kill->calls());
  if (rc != 0) return Fail(rc);
  if (args[1] == "add") std::printf("%d\n", newId);
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(nippo,
                "nippo ROOT add [PREVID] | modify ID | delete ID [--kill N]  (key=value lines on "
                "stdin; prints the new id after add; code N on stderr, exit 1)",
                RunNippo);

}  // namespace q8probe
