// q8probe nippo: a report added, modified or deleted by another process, as the web application
// does it, on a data root set up as the purge tool sets it up (its settings, so the message log
// goes to "logpath", and the report database).
//
//   nippo ROOT add [PREVID]   a new report after report PREVID (0 or none: a new case); prints
//                             the new report's id
//   nippo ROOT modify ID      the report's values replaced
//   nippo ROOT delete ID
//
// The report's values come from standard input as "key=value" lines of Shift_JIS text; the
// values of "otherto", "copyto" and "shohin" are comma lists of ids. A refused value ends the
// run before anything is locked or written. After the operation the transaction is committed,
// or rolled back with the message log written, as the tool ends its run. A failure prints
// "code N" on standard error and exits 1.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "nippo/cq8nippo.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

bool IsListKey(const std::string& key) {
  return key == "otherto" || key == "copyto" || key == "shohin";
}

// Sets the values of standard input: 0 or the first refusal's code.
int ReadValues(CQ8Nippo* report) {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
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
        const int rc = report->SetValue(key.c_str(), id.c_str());
        if (rc != 0) return rc;
      }
      start = comma + 1;
    }
  }
  return 0;
}

// The operation on a report with the values read; the new id into *newId after an add.
int RunOperation(const std::vector<std::string>& args, CQ8Nippo* report, int* newId) {
  const std::string& operation = args[1];
  const int number = args.size() > 2 ? std::atoi(args[2].c_str()) : 0;
  if (operation == "delete") return report->DeleteNippo(number);
  const int rc = ReadValues(report);
  if (rc != 0) return rc;
  if (operation == "modify") return report->ModifyNippo(number, nullptr, false);
  const int added = report->AddNippo(nullptr, number);
  if (added == 0) *newId = report->GetObjID();
  return added;
}

int Fail(int code) {
  std::fprintf(stderr, "code %d\n", code);
  return kExitFailed;
}

int RunNippo(const std::vector<std::string>& args) {
  const bool known =
      args.size() >= 2 && ((args[1] == "add" && args.size() <= 3) ||
                           ((args[1] == "modify" || args[1] == "delete") && args.size() == 3));
  if (!known) {
    std::fprintf(stderr, "usage: q8probe nippo ROOT add [PREVID] | modify ID | delete ID\n");
    return kExitUsage;
  }
  if (SetBasePaths(args[0].c_str()) != 0) {
    std::fprintf(stderr, "root too long\n");
    return kExitUsage;
  }
  int rc = InitApp();
  if (rc != 0) return Fail(rc);
  rc = OpenAppDB();
  if (rc != 0) return Fail(rc);

  int newId = 0;
  {
    CQ8Nippo report;
    rc = RunOperation(args, &report, &newId);
  }
  if (rc == 0) {
    rc = CommitAppDB();
    if (rc != 0) RollbackAppDB();
  } else {
    RollbackAppDB();
    WriteLog();
  }
  if (IsAppDBOpen()) {
    ClearAppDBOpen();
    GetApp()->connection().Close();
  }
  DestroyApp();
  if (rc != 0) return Fail(rc);
  if (args[1] == "add") std::printf("%d\n", newId);
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(nippo,
                "nippo ROOT add [PREVID] | modify ID | delete ID  (key=value lines on stdin; "
                "prints the new id after add; code N on stderr, exit 1)",
                RunNippo);

}  // namespace q8probe
