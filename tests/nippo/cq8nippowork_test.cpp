// The report files after a failed commit and after a kill anywhere in an add, modify or delete,
// once the next operation has run: the operations run in other processes (q8probe nippo) on a
// real data root, and the root is checked against its database (tests/nippo/nippo_invariants.h).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/core/object/appdb_fixture.h"
#include "tests/nippo/e2e_fixture.h"
#include "tests/nippo/nippo_invariants.h"
#include "tests/report_root.h"
#include "tests/sweep_sample.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
namespace fs = std::filesystem;

// Report 6, the one changed below: after report 5 of case 3, to users 12 and 13, copy to 14,
// input parts 4 and 5, attachment a.txt.
string Report6(const string& uploads) {
  return "tanto=11\r\ncenduser=203\r\nshohin=501\r\nsdate=20240301\r\nstime=0900\r\n"
         "otherto=12,13\r\ncopyto=14\r\nparts=4,5\r\nattachdir=" +
         uploads + "\r\nattach=a.txt\r\n";
}
// Report 6 with its values as they were and another form, parts 4 and 8; its attachment stays.
// No row changes, so only the database's record of the commit tells whether it committed.
string FormOnly(const string&) {
  return "tanto=11\r\ncenduser=203\r\nshohin=501\r\nsdate=20240301\r\nstime=0900\r\n"
         "otherto=12,13\r\ncopyto=14\r\nparts=4,8\r\n";
}
// Added after report 6: to 13 and 15, copy to 12, part 7, attachment b.txt.
string Added(const string& uploads) {
  return "tanto=11\r\ncenduser=203\r\nshohin=501\r\nsdate=20240302\r\nstime=0900\r\n"
         "otherto=13,15\r\ncopyto=12\r\nparts=7\r\nattachdir=" +
         uploads + "\r\nattach=b.txt\r\n";
}
// Report 6 changed: another time, to 15, copy to 13, part 8, attachment c.txt.
string Modified(const string& uploads) {
  return "tanto=11\r\ncenduser=203\r\nshohin=501\r\nsdate=20240301\r\nstime=1000\r\n"
         "otherto=15\r\ncopyto=13\r\nparts=8\r\nattachdir=" +
         uploads + "\r\nattach=c.txt\r\n";
}
// The next operation: an unrelated report in a case of its own, to user 11 alone, part 9.
constexpr const char* kNext =
    "tanto=12\r\ncdealer=9\r\nsdate=20240401\r\notherto=11\r\nparts=9\r\n";

// The form report 6 has before any operation, while its row reads as Report6 wrote it.
const std::set<int> kParts6 = {4, 5};

struct Operation {
  const char* name;
  std::vector<string> args;
  string (*values)(const string& uploads);
  // Report 6's form once this operation committed, where its row still reads as before.
  std::set<int> committedParts6;
  // Whether its commit gives report 6 a new visible form, whose part folders replace the old.
  bool replacesVisible;
};

string NoValues(const string&) { return ""; }

const Operation kOperations[] = {
    {"add", {"add", "6"}, Added, kParts6, false},
    {"modify", {"modify", "6"}, Modified, kParts6, true},
    {"delete", {"delete", "6"}, NoValues, kParts6, false},
    {"formonly", {"modify", "6"}, FormOnly, {4, 8}, true},
};

// Entries of report 6's form division that are no part folders, a folder and files among them
// whose names a number could be read from: no operation touches them, and a delete leaves the
// division, as it leaves the attachment folders of the parts. Beside them a hidden part folder,
// which no operation here gives a source: a modify stages it as it is, so that the division is
// swapped around the entries, and the folder comes back whatever the outcome. And a visible part
// folder of part 5, which a committed modify's new visible form, without part 5, retires.
struct DivEntry {
  const char* path;
  const char* bytes;
  bool part;
  bool visible = false;
};
constexpr DivEntry kDivEntries[] = {
    {"file/q8nippo/formdiv/1/6/notes/keep.txt", "not a part's", false},
    {"file/q8nippo/formdiv/1/6/05/keep.txt", "no part writes 05", false},
    {"file/q8nippo/formdiv/1/6/-7", "a file", false},
    {"file/q8nippo/formdiv/1/6/-4/hidden.txt", "a hidden part's", true},
    {"file/q8nippo/formdiv/1/6/5/x.txt", "a visible part's", true, true},
};

// The user whose paper lock another request takes between an operation's return and its commit:
// a user of every operation above and of none of the next one.
constexpr const char* kHeldUser = "13";

class NippoWorkTest : public AppDbTest {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    MakeDb();
    PutReportUsers(dir_.path(), {11, 12, 13, 14, 15});
    // The work after a commit that cannot run says so in the log.
    PutUnder(dir_.path(), "data/q8app",
             "object 1\r\nlogpath=" + log_.Sub("q8.log") + "\r\nend\r\n");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      PutUnder(uploads_.path(), name, string("bytes of ") + name);
    }
    string out;
    ASSERT_EQ(Nippo(dir_.path(), {"add", "5"}, Report6(uploads_.path()), &out), 0) << out;
    ASSERT_EQ(out, "6\n");
    for (const DivEntry& entry : kDivEntries) PutUnder(dir_.path(), entry.path, entry.bytes);
    ASSERT_EQ(Violations(dir_.path()), "");
    records_ = Records(dir_.path());
  }
  // The records of committed operations whose notes are not yet cleared.
  static std::set<string> Records(const string& root) {
    std::set<string> names;
    for (const string& line : invariants::Lines(Sqlite3Output(
             root + "/datadb/q8nippo.db", "select note from Q8TT_NIPPO_WORKDONE;"))) {
      names.insert(line);
    }
    return names;
  }
  // Whether the operation run on a copy of the fixture's root committed, before any later
  // settling: its transaction wrote a record the fixture's root does not hold.
  bool Committed(const string& root) const { return Committed(root, records_); }
  // The same for a run on a root that held the records before.
  static bool Committed(const string& root, const std::set<string>& before) {
    for (const string& name : Records(root)) {
      if (before.count(name) == 0) return true;
    }
    return false;
  }
  // Whether the entries that are no part folders are as they were and, with parts, the part
  // folders too: the visible one gone once replaced, as they were otherwise. A kill within the
  // swap may leave a part folder in the division's staging for the next operation to put back;
  // the other entries never move.
  static bool Kept(const string& root, bool parts = true, bool replaced = false) {
    for (const DivEntry& entry : kDivEntries) {
      if (!parts && entry.part) continue;
      const string path = root + "/" + entry.path;
      if (entry.visible && replaced) {
        if (fs::exists(fs::symlink_status(fs::path(path).parent_path()))) return false;
        continue;
      }
      if (!FileExists(path) || ReadFileBytes(path) != entry.bytes) return false;
    }
    return true;
  }
  // q8probe nippo on a root, standard error joined to standard output; the exit status.
  static int Nippo(const string& root, std::vector<string> args, const string& values,
                   string* out) {
    std::vector<string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", ProbePath(), "nippo", root};
    shell.insert(shell.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shell, out, values);
  }
  // The calls before the commit and in all of an operation run to its end on a copy of the root,
  // with kHeldUser locked elsewhere from its return to its end when held. A held run leaves its
  // note, logged, for the next operation, which settles it as committed.
  void Measure(const Operation& op, bool held, long* commit, long* calls) {
    TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
    std::vector<string> args = op.args;
    args.insert(args.end(), {"--kill", "0"});
    if (held) args.insert(args.end(), {"--hold", kHeldUser});
    string out;
    ASSERT_EQ(Nippo(copy.path(), args, op.values(uploads_.path()), &out), 0) << out;
    *commit = std::atol(out.substr(out.find("commit ") + 7).c_str());
    *calls = std::atol(out.substr(out.find("calls ") + 6).c_str());
    if (!held) return;
    std::vector<string> notes = invariants::Names(copy.Sub("data/q8nippo/work"));
    ASSERT_EQ(notes.size(), 1u) << op.name;
    const std::vector<string> log = LogFileLines(log_.Sub("q8.log"));
    const bool logged = std::any_of(log.begin(), log.end(), [&](const string& line) {
      return line.rfind("[cq8nippowork:410] ", 0) == 0 &&
             line.find("note=[" + notes[0] + "] committed=[1]") != string::npos;
    });
    EXPECT_TRUE(logged) << op.name << ": " << Joined(log);
    ASSERT_TRUE(Committed(copy.path())) << op.name;
    EXPECT_EQ(NextThenCheck(copy.path(), op.committedParts6), "") << op.name;
    EXPECT_TRUE(Kept(copy.path(), true, op.replacesVisible)) << op.name;
  }
  // The root's check, with what the form parts of each report must be, from the values its row
  // shows (parts6, report 6's while its row reads as before), and every addressee of a report
  // notified of it, in a box and in its count: no run here reads a notice.
  static string Violations(const string& root, const std::set<int>& parts6 = kParts6) {
    RootCheck check;
    check.root = root;
    check.db = root + "/datadb/q8nippo.db";
    check.firstId = 6;
    std::map<int, std::set<int>> parts;
    std::vector<string> bad;
    for (const string& line : invariants::Lines(
             Sqlite3Output(check.db,
                           "select 'p', ID, sdate || ifnull(stime, '') from Q8TT_NIPPO where ID>=6;"
                           "select 'u', nid, ID from Q8TT_NIPPO_USER where nid>=6 union all "
                           "select 'u', nid, ID from Q8TT_NIPPO_COPYUSER where nid>=6;"))) {
      const int id = std::atoi(line.c_str() + 2);
      const string rest = line.substr(line.find('|', 2) + 1);
      if (line[0] == 'u') {
        const string notices = root + "/data/q8user/" + rest + "/q8notice";
        bool boxed = false;
        for (const char* box : {"/1/notice", "/2/notice"}) {
          boxed = boxed || invariants::Ids(ReadFileBytes(notices + box), "object ").count(id) > 0;
        }
        if (!boxed || invariants::Ids(ReadFileBytes(notices + "/count"), "_item=").count(id) == 0) {
          bad.push_back("user " + rest + " not notified of report " + std::to_string(id) +
                        (boxed ? " in its count" : ""));
        }
        continue;
      }
      std::set<int>& expected = parts[id];
      if (rest == "202403010900") expected = parts6;
      if (rest == "202403011000") expected = {8};
      if (rest == "202403020900") expected = {7};
      if (rest.rfind("20240401", 0) == 0) expected = {9};
    }
    check.parts = [parts](int id) -> std::optional<std::set<int>> {
      const auto found = parts.find(id);
      if (found == parts.end()) return std::nullopt;
      return found->second;
    };
    for (const string& line : CheckRoot(check)) bad.push_back(line);
    return Joined(bad);
  }
  // The next operation on the root, then the check.
  string NextThenCheck(const string& root, const std::set<int>& parts6 = kParts6) {
    string out;
    const int status = Nippo(root, {"add"}, kNext, &out);
    if (status != 0) return "next add failed: " + out;
    return Violations(root, parts6);
  }

  TempDir uploads_;
  TempDir log_;
  std::set<string> records_;
};

// A reader of the database keeps the commit busy through its tries: the operation's rows roll
// back, and so must its files; the next add takes the rolled-back id for an unrelated report.
TEST_F(NippoWorkTest, AFailedCommitLeavesTheFilesAsTheRows) {
  for (const Operation& op : kOperations) {
    TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
    const string db = copy.Sub("datadb/q8nippo.db");
    {
      DbHolder reader(db, kReadLock);
      ASSERT_TRUE(reader.held()) << op.name;
      std::vector<string> args = op.args;
      args.insert(args.end(), {"--kill", "0"});
      string out;
      EXPECT_EQ(Nippo(copy.path(), args, op.values(uploads_.path()), &out), 1) << op.name;
      EXPECT_NE(out.find("code -1000004"), string::npos) << op.name << ": " << out;
      reader.Release();
    }
    EXPECT_EQ(Sqlite3Output(db, "select count(*), max(ID) from Q8TT_NIPPO;"), "6|6\n") << op.name;
    EXPECT_EQ(Violations(copy.path()), "") << op.name;
    // Report 6 as it was: its notices, parts and attachment.
    EXPECT_EQ(ReadFileBytes(copy.Sub("data/q8nippo/1/6/noticeto")),
              "object 1\r\n_item=12\r\n_item=13\r\n_item=14\r\nend\r\n")
        << op.name;
    EXPECT_EQ(ReadFileBytes(copy.Sub("file/q8nippo/1/6/attach00001.txt")), "bytes of a.txt")
        << op.name;

    EXPECT_TRUE(Kept(copy.path())) << op.name;
    EXPECT_EQ(NextThenCheck(copy.path()), "") << op.name;
    EXPECT_EQ(Sqlite3Output(db, "select max(ID) from Q8TT_NIPPO;"), "7\n") << op.name;
    // Report 7 is the unrelated one: its only addressee is notified, nobody else.
    EXPECT_EQ(ReadFileBytes(copy.Sub("data/q8nippo/1/7/noticeto")),
              "object 1\r\n_item=11\r\nend\r\n")
        << op.name;
    EXPECT_FALSE(FileExists(copy.Sub("file/q8nippo/1/7"))) << op.name;
  }
}

// Without a reader the same runs commit, and the report's files follow.
TEST_F(NippoWorkTest, ACommittedOperationLeavesTheFilesAsTheRows) {
  for (const Operation& op : kOperations) {
    TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
    string out;
    ASSERT_EQ(Nippo(copy.path(), op.args, op.values(uploads_.path()), &out), 0) << out;
    EXPECT_EQ(Violations(copy.path(), op.committedParts6), "") << op.name;
    EXPECT_TRUE(Kept(copy.path(), true, op.replacesVisible)) << op.name;
    const string index = ReadFileBytes(copy.Sub("data/q8nippo/1/6/noticeto"));
    if (string(op.name) == "modify") {
      EXPECT_EQ(index, "object 1\r\n_item=15\r\n_item=13\r\nend\r\n");
      EXPECT_EQ(ReadFileBytes(copy.Sub("file/q8nippo/1/6/attach00001.txt")), "bytes of c.txt");
    }
    if (string(op.name) == "delete") {
      EXPECT_FALSE(FileExists(copy.Sub("data/q8nippo/1/6")));
      EXPECT_FALSE(FileExists(copy.Sub("file/q8nippo/1/6")));
    }
    EXPECT_EQ(NextThenCheck(copy.path(), op.committedParts6), "") << op.name;
    EXPECT_TRUE(Kept(copy.path(), true, op.replacesVisible)) << op.name;
  }
}

// SIGKILL at a platform call of the operation, before or after its commit, then the next
// operation. The sweep is sampled for CI time (every point of the operations is about 2,000 runs
// of two processes, more than ten CPU minutes, more under the sanitizers): every 60th call before
// the commit and every 16th after it, from a start drawn anew each run (the seed is printed,
// Q8_SWEEP_SEED repeats it), so that runs over time cover every call; twice as thin in the
// sanitizer build. The calls before the commit change nothing the rollback leaves wrong, so they
// are sampled more thinly. The form-only modify runs the modify's calls and differs in what the
// settling must read, so a quarter of the density does. Held: kHeldUser is locked by another
// request from the operation's return until its end, so that the work after the commit waits,
// gives up and leaves its note to the next operation; only the calls after the commit differ from
// the plain run, and only those are tried, half as densely. Q8_FULL_SWEEP=1 tries every call
// after the commit and every fifth before it.
class NippoWorkSweep : public NippoWorkTest,
                       public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(NippoWorkSweep, AKillAnywhereIsSettledByTheNextOperation) {
  SweepSample sweep("kill sweep");
  const Operation& op = kOperations[std::get<0>(GetParam())];
  const bool held = std::get<1>(GetParam());
  const string name = string(op.name) + (held ? " held" : "");
  long commit = 0;
  long calls = 0;
  Measure(op, held, &commit, &calls);
  ASSERT_GT(commit, 0) << name;
  ASSERT_GT(calls, commit) << name;
  // Under the sanitizers every run costs about three times as much: half the points there.
  long thin = 1;
  if (held) thin *= 2;
  if (string(op.name) == "formonly") thin *= 4;
  std::vector<long> points = sweep.Points(1, held ? 0 : commit, {60 * thin, 180 * thin, 5});
  for (long n : sweep.Points(commit + 1, calls, {16 * thin, 48 * thin, 1})) points.push_back(n);
  int killed = 0;
  int committed = 0;
  for (long n : points) {
    TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
    std::vector<string> args = {op.args[0], op.args[1], "--kill", std::to_string(n)};
    if (held) args.insert(args.end(), {"--hold", kHeldUser});
    string out;
    const int status = Nippo(copy.path(), args, op.values(uploads_.path()), &out);
    ASSERT_EQ(status, 128 + SIGKILL) << name << " call " << n << ": " << out;
    ++killed;
    // What the next operation must settle the note as: the database says.
    const bool done = Committed(copy.path());
    committed += done ? 1 : 0;
    string bad;
    if (done && n <= commit) bad += "committed before its commit\n";
    if (!Kept(copy.path(), false)) bad += "form division's other entries changed by the kill\n";
    bad += NextThenCheck(copy.path(), done ? op.committedParts6 : kParts6);
    if (!Kept(copy.path(), true, done && op.replacesVisible)) {
      bad += "form division's entries changed by the next operation\n";
    }
    EXPECT_EQ(bad, "") << name << " killed at call " << n << " of " << calls << " (commit after "
                       << commit << ")";
    if (!bad.empty()) break;
  }
  RecordProperty(string(op.name) + (held ? "_held" : "") + "_calls", static_cast<int>(calls));
  RecordProperty(string(op.name) + (held ? "_held" : "") + "_killed", killed);
  std::printf("%s: %ld calls, commit after %ld, %d kills, %d committed\n", name.c_str(), calls,
              commit, killed, committed);
}

INSTANTIATE_TEST_SUITE_P(Operations, NippoWorkSweep,
                         ::testing::Combine(::testing::Values(0, 1, 2, 3), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& info) {
                           return string(kOperations[std::get<0>(info.param)].name) +
                                  (std::get<1>(info.param) ? "_held" : "");
                         });

// One platform call of the operation fails once with an I/O error and the run goes on, as on a
// failing disk; then the next operation. The outcome is what the database says, and the exit
// status must announce it: an exit of 0 only for a commit, and a committed operation whole once
// the next operation has settled it, one that did not commit without a trace: report 6 and the
// division's entries as they were. A failed run may leave a note for the settling. The held runs
// sweep that settling: the modify, held as in the kill sweep, leaves its committed work to the
// next add, whose calls fail in turn; locked, kHeldUser stays locked elsewhere through that add,
// which leaves the note and its record to the add after it. Sampled as the kill sweep is, to fit
// CI's time: every 20th call before the commit, where a failure mostly ends the run, and every 5th
// after it in the plain build (the held run's settling, before its add's commit, as densely), nine
// times as thin under the sanitizers, where a run costs several times as much, the form-only
// modify, which runs the modify's calls, at a quarter of that; every call with Q8_FULL_SWEEP=1.
struct FailingRun {
  const char* name;
  int operation;  // into kOperations
  bool held;
  bool locked = false;
};
constexpr FailingRun kFailingRuns[] = {
    {"modify", 1, false},   {"modify_held", 1, true}, {"modify_held_locked", 1, true, true},
    {"formonly", 3, false}, {"add", 0, false},        {"delete", 2, false},
};

class NippoWorkFailSweep : public NippoWorkTest, public ::testing::WithParamInterface<int> {
 protected:
  // Report 6's recipient index and attachment: the modify's once it changed them, none once the
  // delete did, else as they were.
  static string Report6Files(const string& root, const Operation& op, bool changed) {
    const string index = ReadFileBytes(root + "/data/q8nippo/1/6/noticeto");
    const string attachment = ReadFileBytes(root + "/file/q8nippo/1/6/attach00001.txt");
    string bad;
    if (changed && string(op.name) == "delete") {
      if (FileExists(root + "/data/q8nippo/1/6") || FileExists(root + "/file/q8nippo/1/6")) {
        bad += "report 6 deleted, its directories left\n";
      }
      return bad;
    }
    const bool modified = changed && string(op.name) == "modify";
    if (index != (modified ? "object 1\r\n_item=15\r\n_item=13\r\nend\r\n"
                           : "object 1\r\n_item=12\r\n_item=13\r\n_item=14\r\nend\r\n")) {
      bad += "report 6's recipient index: " + index + "\n";
    }
    if (attachment != (modified ? "bytes of c.txt" : "bytes of a.txt")) {
      bad += "report 6's attachment: " + attachment + "\n";
    }
    return bad;
  }
  using NippoWorkTest::Nippo;
  // q8probe nippo on a root, with kHeldUser locked by another request throughout when locked.
  static int Nippo(const string& root, const std::vector<string>& args, const string& values,
                   bool locked, string* out) {
    std::optional<Child> holder;
    if (locked) {
      holder.emplace(ProbePath(), std::vector<string>{"paperlock", root, kHeldUser});
      if (holder->ReadLine() != "locked") return -1;
    }
    const int status = NippoWorkTest::Nippo(root, args, values, out);
    if (holder) {
      holder->CloseInput();
      holder->Wait();
    }
    return status;
  }
  // The calls of a run of args to its end on a copy of root, and those before its commit.
  void Measure(const string& root, const std::vector<string>& args, const string& values,
               bool locked, long* commit, long* calls) {
    TempDir copy;
    fs::copy(root, copy.path(), fs::copy_options::recursive);
    Count(copy.path(), args, values, locked, commit, calls);
  }
  // The same on root itself.
  static void Count(const string& root, std::vector<string> args, const string& values,
                    bool locked, long* commit, long* calls) {
    args.insert(args.end(), {"--fail", "0"});
    string out;
    ASSERT_EQ(Nippo(root, args, values, locked, &out), 0) << out;
    *commit = std::atol(out.substr(out.find("commit ") + 7).c_str());
    *calls = std::atol(out.substr(out.find("calls ") + 6).c_str());
  }
};

TEST_P(NippoWorkFailSweep, AFailedCallLeavesWhatTheExitSays) {
  SweepSample sweep("fail sweep");
  const FailingRun& run = kFailingRuns[GetParam()];
  const Operation& op = kOperations[run.operation];
  // The root the swept run starts from, and the run.
  TempDir start;
  fs::copy(dir_.path(), start.path(), fs::copy_options::recursive);
  std::vector<string> args = op.args;
  string values = op.values(uploads_.path());
  if (run.held) {
    string out;
    ASSERT_EQ(Nippo(start.path(), {op.args[0], op.args[1], "--kill", "0", "--hold", kHeldUser},
                    values, &out),
              0)
        << out;
    ASSERT_EQ(invariants::Names(start.Sub("data/q8nippo/work")).size(), 1u) << out;
    args = {"add"};
    values = kNext;
  }
  const std::set<string> before = Records(start.path());
  long commit = 0;
  long calls = 0;
  Measure(start.path(), args, values, run.locked, &commit, &calls);
  ASSERT_GT(commit, 0) << run.name;
  ASSERT_GT(calls, commit) << run.name;
  const long thin = string(op.name) == "formonly" ? 4 : 1;
  const SweepStep after = {5 * thin, 60 * thin, 1};
  std::vector<long> points =
      sweep.Points(1, commit, run.held ? after : SweepStep{20 * thin, 240 * thin, 1});
  for (long n : sweep.Points(commit + 1, calls, after)) points.push_back(n);
  int succeeded = 0;
  int committed = 0;
  int wrong = 0;
  for (long n : points) {
    TempDir copy;
    fs::copy(start.path(), copy.path(), fs::copy_options::recursive);
    std::vector<string> failing = args;
    failing.insert(failing.end(), {"--fail", std::to_string(n)});
    string out;
    const int status = Nippo(copy.path(), failing, values, run.locked, &out);
    const bool done = Committed(copy.path(), before);
    // Whether report 6 must show the operation: held, it committed before this run.
    const bool changed = done || run.held;
    succeeded += status == 0 ? 1 : 0;
    committed += done ? 1 : 0;
    string bad;
    if (status == 0 && !done) bad += "exited 0 without a commit\n";
    if (!Kept(copy.path(), false)) bad += "form division's other entries changed by the run\n";
    bad += NextThenCheck(copy.path(), changed ? op.committedParts6 : kParts6);
    bad += Report6Files(copy.path(), op, changed);
    if (!Kept(copy.path(), true, changed && op.replacesVisible)) {
      bad += "form division's entries not as the outcome leaves them\n";
    }
    wrong += bad.empty() ? 0 : 1;
    EXPECT_EQ(bad, "") << run.name << " failed at call " << n << " of " << calls
                       << " (commit after " << commit << "), exit " << status
                       << (done ? ", committed" : ", not committed") << ":\n"
                       << out;
  }
  const string property = run.name;
  RecordProperty(property + "_calls", static_cast<int>(calls));
  RecordProperty(property + "_failed", static_cast<int>(points.size()));
  RecordProperty(property + "_exited_0", succeeded);
  std::printf(
      "%s: %ld calls, commit after %ld, %zu calls failed, %d exited 0, %d committed, "
      "%d wrong\n",
      run.name, calls, commit, points.size(), succeeded, committed, wrong);
}

INSTANTIATE_TEST_SUITE_P(Operations, NippoWorkFailSweep,
                         ::testing::Range(0, static_cast<int>(std::size(kFailingRuns))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return string(kFailingRuns[info.param].name);
                         });

// A kill, then a settling that meets a failing call. The operation is killed at a call that leaves
// its note's work pending, and the next operation, an add, settles the note while one of its calls
// fails once with an I/O error, and goes on; then the next operation again, without faults. Each
// sweep above brings one fault, so only here does a settling meet an error. The outcome is what
// the exits announced: the killed operation announced nothing, so it is what its record says
// (committed: whole once settled; not: report 6 as it was); the failing add's own report is there
// exactly when it exited 0; nothing else changed, nothing lost. The work is pending from the kill
// after the note's head came whole (staging to undo, before the commit) to the note's removal a
// few calls before the end (work to finish); the failed call is drawn up to the failing add's
// commit, the part of its run that holds the settling (after it comes the add's own work, which
// the failing-call sweep tries). The pairs number some 700,000, at about a third of a CPU second
// each: in the plain build every 20th kill before the commit and every 80th after it, each with
// three failed calls; under the sanitizers, where a run costs several times as much, the kills
// four times as thin with two failed calls each; the form-only modify, which runs the modify's
// calls, at a quarter of the kills; every pair with Q8_FULL_SWEEP=1, some days of CPU. The fixture
// is the failing-call sweep's, its parameter an operation.
class NippoWorkKillFailSweep : public NippoWorkFailSweep {
 protected:
  // Kills op at call n on root, a copy of the fixture's: the note left with its work pending, ""
  // for none or for one whose head never came whole, which the settling merely drops.
  string KillAt(const Operation& op, long n, const string& root) {
    fs::copy(dir_.path(), root, fs::copy_options::recursive);
    string out;
    const int status = Nippo(root, {op.args[0], op.args[1], "--kill", std::to_string(n)},
                             op.values(uploads_.path()), &out);
    EXPECT_EQ(status, 128 + SIGKILL) << op.name << " call " << n << ": " << out;
    const std::vector<string> notes = invariants::Names(root + "/data/q8nippo/work");
    if (notes.size() != 1) return "";
    const string text = ReadFileBytes(root + "/data/q8nippo/work/" + notes[0]);
    return text.find("\r\nhead=end\r\n") != string::npos ? notes[0] : "";
  }
  // The reports the next operation added.
  static int NextReports(const string& root) {
    return std::atoi(Sqlite3Output(root + "/datadb/q8nippo.db",
                                   "select count(*) from Q8TT_NIPPO where sdate = '20240401';")
                         .c_str());
  }
};

TEST_P(NippoWorkKillFailSweep, ASettlingThatMeetsAFailedCallLeavesWhatTheExitsSay) {
  SweepSample sweep("kill-fail sweep");
  const Operation& op = kOperations[GetParam()];
  long commit = 0;
  long calls = 0;
  NippoWorkTest::Measure(op, false, &commit, &calls);
  ASSERT_GT(commit, 0) << op.name;
  ASSERT_GT(calls, commit) << op.name;
  // Before the commit the work is pending from the kill after the one that made the note on: those
  // kills are counted back from the commit, down to the first that leaves no work.
  const long thin = string(op.name) == "formonly" ? 4 : 1;
  std::vector<long> kills;
  for (long back : sweep.Points(0, commit - 1, {30 * thin, 120 * thin, 1})) {
    kills.push_back(commit - back);
  }
  for (long n : sweep.Points(commit + 1, calls, {120 * thin, 480 * thin, 1})) kills.push_back(n);
  long noWork = 0;
  int pendingKills = 0;
  int pendingBefore = 0;
  int points = 0;
  int exited1 = 0;
  int unsettled = 0;
  int committed = 0;
  int wrong = 0;
  for (long k : kills) {
    if (k <= noWork) continue;
    // The killed root, kept aside and put back at its own path for each run on it: a store note
    // the kill left names its file by that path.
    TempDir root;
    const string note = KillAt(op, k, root.path());
    // Before the commit no earlier kill leaves work either; after it the note's removal came, a few
    // calls before the end.
    if (note.empty()) {
      if (k <= commit) noWork = k;
      continue;
    }
    ++pendingKills;
    pendingBefore += k <= commit ? 1 : 0;
    const bool done = Committed(root.path());
    committed += done ? 1 : 0;
    TempDir killed;
    fs::copy(root.path(), killed.path(), fs::copy_options::recursive);
    const auto restore = [&] {
      fs::remove_all(root.path());
      fs::copy(killed.path(), root.path(), fs::copy_options::recursive);
    };
    long settleCommit = 0;
    long settleCalls = 0;
    Count(root.path(), {"add"}, kNext, false, &settleCommit, &settleCalls);
    for (long j :
         sweep.Points(1, settleCommit, {(settleCommit + 2) / 3, (settleCommit + 1) / 2, 1})) {
      ++points;
      restore();
      string out;
      const int status = Nippo(root.path(), {"add", "--fail", std::to_string(j)}, kNext, &out);
      const bool left = FileExists(root.Sub("data/q8nippo/work/" + note));
      exited1 += status == 1 ? 1 : 0;
      unsettled += left ? 1 : 0;
      string bad;
      if (status != 0 && status != 1) bad += "exit " + std::to_string(status) + "\n";
      if (NextReports(root.path()) != (status == 0 ? 1 : 0)) {
        bad += "the failing add's report against its exit\n";
      }
      if (!Kept(root.path(), false)) bad += "form division's other entries changed\n";
      bad += NextThenCheck(root.path(), done ? op.committedParts6 : kParts6);
      if (NextReports(root.path()) != (status == 0 ? 2 : 1)) {
        bad += "the clean add's report missing\n";
      }
      bad += Report6Files(root.path(), op, done);
      if (!Kept(root.path(), true, done && op.replacesVisible)) {
        bad += "form division's entries not as the outcome leaves them\n";
      }
      wrong += bad.empty() ? 0 : 1;
      EXPECT_EQ(bad, "") << op.name << " killed at call " << k << " of " << calls
                         << " (commit after " << commit << ")"
                         << (done ? ", committed" : ", not committed")
                         << "; the settling add failed at call " << j << " of " << settleCalls
                         << " (commit after " << settleCommit << "), exit " << status
                         << (left ? ", note left" : ", note settled") << ":\n"
                         << out;
    }
  }
  RecordProperty(string(op.name) + "_kills", pendingKills);
  RecordProperty(string(op.name) + "_points", points);
  std::printf(
      "%s: %ld calls, commit after %ld; %d kills left work (%d before the commit, %d committed), "
      "%d settling runs failed a call: %d exited 1, %d left the note; %d wrong\n",
      op.name, calls, commit, pendingKills, pendingBefore, committed, points, exited1, unsettled,
      wrong);
}

INSTANTIATE_TEST_SUITE_P(Operations, NippoWorkKillFailSweep,
                         ::testing::Range(0, static_cast<int>(std::size(kOperations))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return string(kOperations[info.param].name);
                         });

// An add that did not commit gives its id back, and its note waits for a settling that needs the
// paper locks of its users. While one of them is held elsewhere the note cannot be settled, and the
// next add, whose users are others, takes the same id: it must not go on while the note of the
// id's earlier owner is left, or that note is later settled against the new report's row: as
// committed, delivering the report to the other add's users; as undone, removing the new report's
// files. A failed commit whose undo meets a user locked elsewhere leaves the same note as a kill
// after the seal; the kills are tried here, after the seal and before it.
TEST_F(NippoWorkTest, AnAddDoesNotTakeAnIdWhoseEarlierAddIsUnsettled) {
  long commit = 0;
  long calls = 0;
  Measure(kOperations[0], false, &commit, &calls);
  ASSERT_GT(commit, 0);
  const auto notes = [](const string& root) {
    std::vector<string> texts;
    for (const auto& entry : fs::directory_iterator(root + "/data/q8nippo/work")) {
      texts.push_back(ReadFileBytes(entry.path().string()));
    }
    return texts;
  };
  const auto sealed = [](const string& text) {
    return text.size() >= 7 && text.compare(text.size() - 7, 7, "\r\nend\r\n") == 0;
  };
  for (const bool afterSeal : {true, false}) {
    SCOPED_TRACE(afterSeal ? "killed after the seal" : "killed before the seal");
    TempDir copy;
    // The last call before the commit comes after the seal; earlier ones, back to the note's
    // creation, leave it unsealed.
    bool found = false;
    for (long n = commit; n > 0 && !found; --n) {
      fs::remove_all(copy.path());
      fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
      string out;
      ASSERT_EQ(Nippo(copy.path(), {"add", "6", "--kill", std::to_string(n)},
                      Added(uploads_.path()), &out),
                128 + SIGKILL)
          << out;
      const std::vector<string> texts = notes(copy.path());
      found = texts.size() == 1 && texts[0].find("\r\nhead=end\r\n") != string::npos &&
              sealed(texts[0]) == afterSeal;
    }
    ASSERT_TRUE(found);
    // User 15, an addressee of the killed add and of none of the next one.
    Child holder(ProbePath(), {"paperlock", copy.path(), "15"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    ASSERT_EQ(Sqlite3Output(copy.Sub("datadb/q8nippo.db"), "select max(ID) from Q8TT_NIPPO;"),
              "6\n");
    string out;
    EXPECT_EQ(Nippo(copy.path(), {"add"}, kNext, &out), 1) << out;
    EXPECT_NE(out.find("code -1114"), string::npos) << out;
    EXPECT_EQ(notes(copy.path()).size(), 1u);
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);

    // With the lock free the next add settles the note and takes the id for its own report, and
    // the one after it leaves that so.
    for (int run = 0; run < 2; ++run) {
      EXPECT_EQ(NextThenCheck(copy.path()), "") << run;
      EXPECT_EQ(ReadFileBytes(copy.Sub("data/q8nippo/1/7/noticeto")),
                "object 1\r\n_item=11\r\nend\r\n")
          << run;
    }
  }
}

// Where a held modify's or delete's work is settled while the file system of its form division,
// or of the whole file directory, is away.
struct Away {
  const char* name;
  const char* folder;  // under the root
  enum Kind { kLink, kFile, kMount } kind;
  const Operation* op = &kOperations[1];
};

class NippoWorkAwayTest : public NippoWorkTest {
 protected:
  // A folder bound over another while mounted; unmounted at the end.
  struct Bind {
    string at;
    bool Mount(const string& from, const string& to) {
      if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
      at = to;
      return true;
    }
    void Unmount() {
      if (!at.empty()) {
        EXPECT_EQ(::umount2(at.c_str(), 0), 0) << at;
      }
      at.clear();
    }
    ~Bind() { Unmount(); }
  };

  // The operation on report 6, held, leaves its committed work to the next operation. The
  // folder's file system goes away before that operation, which must not take the swap, or the
  // removal, for done: the note stays, named with the folder in the log, and the folder as it was
  // (a link, an empty mount point). Once the file system is back the next operation finishes the
  // work. False when a mount is refused.
  bool SettleWhileAway(const Away& away) {
    SCOPED_TRACE(away.name);
    TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
    const string folder = copy.Sub(away.folder);
    // A link's folder on the root's file system, a mount's on another.
    const std::unique_ptr<TempDir> elsewhere = away.kind == Away::kMount
                                                   ? std::make_unique<TempDir>("/dev/shm")
                                                   : std::make_unique<TempDir>();
    const string target = elsewhere->Sub("fs");
    Bind bind;
    if (away.kind == Away::kLink) {
      fs::rename(folder, target);
      fs::create_directory_symlink(target, folder);
    } else if (away.kind == Away::kMount) {
      fs::copy(folder, target, fs::copy_options::recursive);
      fs::remove_all(folder);
      fs::create_directory(folder);
      if (!bind.Mount(target, folder)) return false;
    }
    const Operation& op = *away.op;
    std::vector<string> args = op.args;
    args.insert(args.end(), {"--kill", "0", "--hold", kHeldUser});
    string out;
    EXPECT_EQ(Nippo(copy.path(), args, op.values(uploads_.path()), &out), 0) << out;
    const string work = copy.Sub("data/q8nippo/work");
    const std::vector<string> notes = invariants::Names(work);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_TRUE(Committed(copy.path()));
    if (notes.size() != 1) return true;

    const string aside = elsewhere->Sub("aside");
    switch (away.kind) {
      case Away::kLink:
        fs::rename(target, aside);
        break;
      case Away::kFile:
        fs::rename(folder, aside);
        WriteFileBytes(folder, "a file in the folder's place");
        break;
      case Away::kMount:
        bind.Unmount();
        break;
    }
    // Its own files may not be written with the file directory away: its outcome does not count.
    Nippo(copy.path(), {"add"}, kNext, &out);
    EXPECT_EQ(invariants::Names(work), notes) << out;
    const std::vector<string> log = LogFileLines(log_.Sub("q8.log"));
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const string& line) {
      return line.rfind("[cq8nippostage:580] ret[-100] id=[6] note=[" + notes[0] + "] folder=[" +
                            folder + "]",
                        0) == 0;
    })) << Joined(log);
    // The folder as the file system's absence left it: a link, an empty mount point, a file.
    const fs::file_status left = fs::symlink_status(folder);
    if (away.kind == Away::kLink) {
      EXPECT_TRUE(fs::is_symlink(left));
    }
    if (away.kind == Away::kMount) {
      EXPECT_TRUE(fs::is_directory(left) && fs::is_empty(folder));
    }
    if (away.kind == Away::kFile) {
      EXPECT_TRUE(fs::is_regular_file(left));
    }

    switch (away.kind) {
      case Away::kLink:
        fs::rename(aside, target);
        break;
      case Away::kFile:
        fs::remove(folder);
        fs::rename(aside, folder);
        break;
      case Away::kMount:
        EXPECT_TRUE(bind.Mount(target, folder));
        break;
    }
    EXPECT_EQ(NextThenCheck(copy.path(), op.committedParts6), "");
    EXPECT_TRUE(invariants::Names(work).empty());
    EXPECT_TRUE(Kept(copy.path(), true, op.replacesVisible));
    if (op.replacesVisible) {
      EXPECT_EQ(ReadFileBytes(copy.Sub("file/q8nippo/1/6/attach00001.txt")), "bytes of c.txt");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(copy.Sub("file/q8nippo/1/6"))));
    }
    return true;
  }
};

// A link that names nothing, or a file in the folder's place.
TEST_F(NippoWorkAwayTest, WorkSettledWhileItsFileSystemIsAwayFinishesOnceItIsBack) {
  const Away kAway[] = {
      {"division a link", "file/q8nippo/formdiv/1/6", Away::kLink},
      {"file directory a link", "file", Away::kLink},
      {"a file in the division's place", "file/q8nippo/formdiv/1/6", Away::kFile},
      {"a file in the file directory's place", "file", Away::kFile},
      {"delete, division a link", "file/q8nippo/formdiv/1/6", Away::kLink, &kOperations[2]},
      {"delete, file directory a link", "file", Away::kLink, &kOperations[2]},
  };
  // Each case is a held operation settled three times: under the sanitizers every other one.
  SweepSample sample("away cases");
  const long cases = static_cast<long>(std::size(kAway));
  for (long k : sample.Points(0, cases - 1, {1, 2})) EXPECT_TRUE(SettleWhileAway(kAway[k]));
}

// A mount point left empty: it is never removed, so that the file system can be mounted there
// again. Another file system is bound at the folder, which needs the privilege to mount.
TEST_F(NippoWorkAwayTest, WorkSettledWhileItsMountIsAwayFinishesOnceItIsBack) {
  struct stat here;
  struct stat shm;
  if (::stat(dir_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system: /dev/shm is missing or on the test directory's";
  }
  const Away kAway[] = {
      {"division a mount", "file/q8nippo/formdiv/1/6", Away::kMount},
      {"file directory a mount", "file", Away::kMount},
      {"delete, file directory a mount", "file", Away::kMount, &kOperations[2]},
  };
  SweepSample sample("mount cases");
  const long cases = static_cast<long>(std::size(kAway));
  for (long k : sample.Points(0, cases - 1, {1, 2})) {
    if (!SettleWhileAway(kAway[k])) GTEST_SKIP() << "no privilege to mount: " << kAway[k].name;
  }
}

// A note of this build written before its ways were surveyed settles as before.
TEST_F(NippoWorkTest, AHeldNoteWithoutItsSurveySettles) {
  for (const Operation* op : {&kOperations[1], &kOperations[2]}) {
    SCOPED_TRACE(op->name);
    TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
    std::vector<string> args = op->args;
    args.insert(args.end(), {"--kill", "0", "--hold", kHeldUser});
    string out;
    ASSERT_EQ(Nippo(copy.path(), args, op->values(uploads_.path()), &out), 0) << out;
    const std::vector<string> notes = invariants::Names(copy.Sub("data/q8nippo/work"));
    ASSERT_EQ(notes.size(), 1u);
    const string note = copy.Sub("data/q8nippo/work/" + notes[0]);
    string text = ReadFileBytes(note);
    for (const char* key : {"divroots=", "attachroots="}) {
      const size_t at = text.find(string("\r\n") + key);
      ASSERT_NE(at, string::npos) << key;
      text.erase(at, text.find("\r\n", at + 2) - at);
    }
    WriteFileBytes(note, text);
    EXPECT_EQ(NextThenCheck(copy.path(), op->committedParts6), "");
    EXPECT_TRUE(invariants::Names(copy.Sub("data/q8nippo/work")).empty());
    EXPECT_TRUE(Kept(copy.path(), true, op->replacesVisible));
  }
}

// Operations and purges at once, some killed at a random call or from outside, then the next
// operation: the root agrees with its database. Some adds join a case, and some modifies are by
// the case's manager and change its dealer or end user, so that the notes left of other reports of
// the case are settled after their case changed. The form parts are not checked here: which
// change of a report won is not known. The seed is printed; Q8_SWEEP_SEED repeats the draws,
// though not the timing that met them.
TEST_F(NippoWorkTest, ConcurrentOperationsAndPurgesWithKills) {
  SweepSample sweep("concurrent run");
  SCOPED_TRACE("seed " + std::to_string(sweep.seed()));
  std::mt19937& random = sweep.random();
  const string root = dir_.path();
  PutUnder(root, "data/q8app", "object 1\r\nlogpath=" + dir_.Sub("q8.log") + "\r\nend\r\n");
  // A report's values as a case takes them: the case's end user and products, any dealer.
  struct Case {
    string dealer;
    string endUser;
    string products;
  };
  auto values = [&](const string& tanto, const string& sdate, const Case& in) {
    const char* users[] = {"12", "13", "14", "15", "11"};
    const char* to = users[random() % 5];
    const char* copy = users[random() % 5];
    const int part = static_cast<int>(random() % 9 + 1);
    string text = "tanto=" + tanto + "\r\nsdate=" + sdate + "\r\ncdealer=" + in.dealer + "\r\n";
    if (!in.endUser.empty()) text += "cenduser=" + in.endUser + "\r\n";
    if (!in.products.empty()) text += "shohin=" + in.products + "\r\n";
    return text + "otherto=" + to + "\r\ncopyto=" + copy + "\r\nparts=" + std::to_string(part) +
           "\r\nattachdir=" + uploads_.path() + "\r\nattach=a.txt\r\n";
  };
  auto day = [&] {
    const int d = static_cast<int>(random() % 28 + 1);
    return string("202402") + (d < 10 ? "0" : "") + std::to_string(d);
  };
  // The reports from 6 on with their cases: a modify keeps the person in charge and the date (its
  // place in the case), an add to a case is the manager's on the case's last day.
  struct Stored {
    int id;
    string tanto;
    string sdate;
    string manager;
    string lastDate;
    Case in;
  };
  auto stored = [&] {
    std::vector<Stored> reports;
    for (const string& line : invariants::Lines(Sqlite3Output(
             Db(),
             "select n.ID, n.tanto, n.sdate, ifnull(m.manageid, 0), "
             "(select max(sdate) from Q8TT_NIPPO l where l.nmid = n.nmid), "
             "ifnull(m.cdealer, ''), ifnull(m.cenduser, ''), "
             "ifnull((select group_concat(ID) from Q8TT_NIPPO_SHOHIN p where p.nmid = n.nmid), '') "
             "from Q8TT_NIPPO n join Q8TT_NIPPO_MANAGE m on m.ID = n.nmid where n.ID >= 6;"))) {
      std::vector<string> field;
      std::istringstream in(line);
      for (string item; std::getline(in, item, '|');) field.push_back(item);
      field.resize(8);
      reports.push_back({std::atoi(field[0].c_str()), field[1], field[2], field[3], field[4],
                         {field[5], field[6], field[7]}});
    }
    return reports;
  };
  std::set<string> unfinished;
  int caseChanges = 0;
  int caseChangesDone = 0;
  for (int round = 0; round < 8; ++round) {
    std::vector<std::unique_ptr<Child>> children;
    std::vector<bool> changesCase;
    // Ids given out so far, deleted ones among them.
    const int maxId = std::max(
        1, std::atoi(Sqlite3Output(Db(), "select lastid from Q8TT_NIPPO_INDEX where "
                                         "tblid='00002';")
                         .c_str()));
    const std::vector<Stored> reports = stored();
    for (int k = 0; k < 3; ++k) {
      const string kill = std::to_string(random() % 3 == 0 ? 0 : random() % 400 + 1);
      const string tanto = std::to_string(12 + k);
      std::vector<string> args = {"nippo", root};
      string input;
      bool change = false;
      const Stored* picked =
          reports.empty() ? nullptr : &reports[random() % reports.size()];
      // Half the time a report of its case's manager, who may change the case.
      if (picked != nullptr && random() % 2 == 0) {
        std::vector<const Stored*> managers;
        for (const Stored& report : reports) {
          if (report.tanto == report.manager) managers.push_back(&report);
        }
        if (!managers.empty()) picked = managers[random() % managers.size()];
      }
      switch (random() % 3) {
        case 0:
          if (picked != nullptr && random() % 2 == 0) {
            const string by = picked->manager == "0" ? tanto : picked->manager;
            args.insert(args.end(), {"add", std::to_string(picked->id)});
            input = values(by, picked->lastDate, picked->in);
          } else {
            args.insert(args.end(), {"add"});
            input = values(tanto, day(), {"9", "", ""});
          }
          break;
        case 1:
          if (picked != nullptr) {
            Case in = picked->in;
            if (picked->tanto == picked->manager && random() % 4 != 0) {
              change = true;
              if (random() % 2 == 0) {
                in.dealer = in.dealer == "9" ? "10" : "9";
              } else {
                in.endUser = in.endUser == "204" ? "205" : "204";
              }
            }
            args.insert(args.end(), {"modify", std::to_string(picked->id)});
            input = values(picked->tanto, picked->sdate, in);
          } else {
            // The person in charge must stay: a refused modify is fine too.
            args.insert(args.end(), {"modify", std::to_string(random() % maxId + 1)});
            input = values(tanto, day(), {"9", "", ""});
          }
          break;
        default:
          args.insert(args.end(), {"delete", std::to_string(random() % maxId + 1)});
          break;
      }
      // A change of the case runs on the real clock, unkilled: its tries for the locks the others
      // hold take real time, so that it mostly commits among them.
      if (!change) args.insert(args.end(), {"--kill", kill});
      children.push_back(std::make_unique<Child>(ProbePath(), args));
      children.back()->WriteAll(input);
      children.back()->CloseInput();
      changesCase.push_back(change);
    }
    // A purge of January or February, killed from outside now and then.
    const string month = random() % 2 ? "202401" : "202402";
    Child purge(ToolPath(), {root, month});
    if (random() % 2 == 0) {
      ::usleep(static_cast<useconds_t>(random() % 20000));
      purge.Kill(SIGKILL);
    }
    // A purge that did not end well is completed by its rerun, which the next round or the
    // end gives it.
    if (purge.Wait() != 0) unfinished.insert(month);
    for (size_t k = 0; k < children.size(); ++k) {
      const int status = children[k]->Wait();
      caseChanges += changesCase[k] ? 1 : 0;
      caseChangesDone += changesCase[k] && status == 0 ? 1 : 0;
    }
  }
  std::printf("case changes: %d tried, %d committed and finished\n", caseChanges,
              caseChangesDone);
  for (const string& month : unfinished) {
    ASSERT_EQ(RunProgram(ToolPath(), {root, month}), 0) << month;
  }
  string out;
  ASSERT_EQ(Nippo(root, {"add"}, kNext, &out), 0) << out;
  RootCheck check;
  check.root = root;
  check.db = Db();
  check.firstId = 6;
  EXPECT_EQ(Joined(CheckRoot(check)), "");
}

}  // namespace
}  // namespace q8test
