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
//   ... --fail N              the same, but the Nth platform call fails once with an I/O error
//                             and the run goes on, as after a failing disk; names that call on
//                             standard error, "failed call N: <op> <path>"
//   ... --hold UID            after the operation has let its own locks go and before the commit,
//                             user UID's paper lock taken by a child "q8probe paperlock", as
//                             another request would take it; the child holds it until this
//                             process ends or dies. The child shares this process's standard
//                             error, so a reader of that sees its end only once the lock is free
//
// The report's values come from standard input as "key=value" lines of Shift_JIS text; the
// values of "otherto", "copyto" and "shohin" are comma lists of ids. Three keys are no report
// values: "parts" (a comma list of ids) gives the report a visible form of input parts with those
// ids, "none" for an empty one; "attachdir" names the folder the attachments are copied from and
// "attach" (a comma list of file names there) the attachments, saved by a modify too. A refused
// value ends the run before anything is locked or written. After the operation the transaction
// is committed, or rolled back with the message log written, as the tool ends its run. A failure
// prints "code N" on standard error and exits 1.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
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

// Starts "q8probe paperlock root uid" and waits for its lock: true once held. Its standard input
// is a pipe whose only writer is this process, so that the child lets the lock go when this
// process ends, however it ends. Started without the platform layer: a --kill count stays the
// operation's own.
bool HoldUser(const std::string& root, const std::string& uid) {
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return false;
  if (::pipe2(out, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::string self = "/proc/self/exe";
  std::string command = "paperlock";
  std::vector<char*> argv = {self.data(), command.data(), const_cast<char*>(root.c_str()),
                             const_cast<char*>(uid.c_str()), nullptr};
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) return false;
  // in[1] stays open, unused, for the rest of this process.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  return line == "locked";
}

int RunNippo(const std::vector<std::string>& given) {
  std::vector<std::string> args = given;
  long killAt = -1;
  long failAt = -1;
  std::string holdUid;
  while (args.size() >= 2 &&
         (args[args.size() - 2] == "--kill" || args[args.size() - 2] == "--fail" ||
          args[args.size() - 2] == "--hold")) {
    if (args[args.size() - 2] == "--kill") {
      killAt = std::atol(args.back().c_str());
    } else if (args[args.size() - 2] == "--fail") {
      failAt = std::atol(args.back().c_str());
    } else {
      holdUid = args.back();
    }
    args.resize(args.size() - 2);
  }
  std::optional<KillSwitch> kill;
  if (killAt >= 0 || failAt >= 0) kill.emplace(std::max(killAt, 0L));
  if (failAt > 0) kill->FailAt(failAt, platform::Error::kIoError);
  const bool known =
      args.size() >= 2 && ((args[1] == "add" && args.size() <= 3) ||
                           ((args[1] == "modify" || args[1] == "delete") && args.size() == 3));
  if (!known) {
    std::fprintf(stderr,
                 "usage: q8probe nippo ROOT add [PREVID] | modify ID | delete ID [--kill N] "
                 "[--fail N] [--hold UID]\n");
    return kExitUsage;
  }
  if (!SetRoot(args[0])) return kExitUsage;
  // The failed call's line comes before "code N", so that a reader of a sweep's failure sees
  // where it began.
  const auto nameFailed = [&] {
    if (kill && !kill->failed().empty()) {
      std::fprintf(stderr, "failed call %ld: %s\n", failAt, kill->failed().c_str());
    }
  };
  int rc = InitApp();
  if (rc == 0) rc = OpenAppDB();
  if (rc != 0) {
    nameFailed();
    return Fail(rc);
  }

  int newId = 0;
  {
    Extras extras;
    CQ8Nippo report;
    rc = RunOperation(args, &report, &extras, &newId);
  }
  if (rc == 0 && !holdUid.empty() && !HoldUser(args[0], holdUid)) {
    std::fprintf(stderr, "hold of user %s failed\n", holdUid.c_str());
    RollbackAppDB();
    CloseApp();
    return kExitFailed;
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
  nameFailed();
  if (kill) std::printf("calls %ld\n", kill->calls());
  if (rc != 0) return Fail(rc);
  if (args[1] == "add") std::printf("%d\n", newId);
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(nippo,
                "nippo ROOT add [PREVID] | modify ID | delete ID [--kill N] [--fail N] "
                "[--hold UID]  (key=value lines on stdin; prints the new id after add; code N on "
                "stderr, exit 1; --fail N fails platform call N once with an I/O error)",
                RunNippo);

}  // namespace q8probe
