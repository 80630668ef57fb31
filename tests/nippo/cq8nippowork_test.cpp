// The report files after a failed commit and after a kill anywhere in an add, modify or delete,
// once the next operation has run: the operations run in other processes (q8probe nippo) on a
// real data root, and the root is checked against its database (tests/nippo/nippo_invariants.h).
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/core/object/appdb_fixture.h"
#include "tests/nippo/nippo_invariants.h"
#include "tests/report_root.h"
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
constexpr const char* kNext = "tanto=12\r\ncdealer=9\r\nsdate=20240401\r\notherto=11\r\nparts=9\r\n";

struct Operation {
  const char* name;
  std::vector<string> args;
  string (*values)(const string& uploads);
};

string NoValues(const string&) { return ""; }

const Operation kOperations[] = {
    {"add", {"add", "6"}, Added},
    {"modify", {"modify", "6"}, Modified},
    {"delete", {"delete", "6"}, NoValues},
};

class NippoWorkTest : public AppDbTest {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    MakeDb();
    PutReportUsers(dir_.path(), {11, 12, 13, 14, 15});
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      PutUnder(uploads_.path(), name, string("bytes of ") + name);
    }
    string out;
    ASSERT_EQ(Nippo(dir_.path(), {"add", "5"}, Report6(uploads_.path()), &out), 0) << out;
    ASSERT_EQ(out, "6\n");
    ASSERT_EQ(Violations(dir_.path()), "");
  }
  // q8probe nippo on a root, standard error joined to standard output; the exit status.
  static int Nippo(const string& root, std::vector<string> args, const string& values,
                   string* out) {
    std::vector<string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", ProbePath(), "nippo", root};
    shell.insert(shell.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shell, out, values);
  }
  // The calls before the commit and in all of an operation run to its end on a copy of the root.
  void Measure(const Operation& op, long* commit, long* calls) {
    TempDir copy;
    fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
    std::vector<string> args = op.args;
    args.insert(args.end(), {"--kill", "0"});
    string out;
    ASSERT_EQ(Nippo(copy.path(), args, op.values(uploads_.path()), &out), 0) << out;
    *commit = std::atol(out.substr(out.find("commit ") + 7).c_str());
    *calls = std::atol(out.substr(out.find("calls ") + 6).c_str());
  }
  // What the form parts of each report must be, from the values its row shows.
  static string Violations(const string& root) {
    RootCheck check;
    check.root = root;
    check.db = root + "/datadb/q8nippo.db";
    check.firstId = 6;
    std::map<int, std::set<int>> parts;
    for (const string& line : invariants::Lines(
             Sqlite3Output(check.db, "select ID, sdate || ifnull(stime, '') from Q8TT_NIPPO where ID>=6;"))) {
      const string when = line.substr(line.find('|') + 1);
      std::set<int>& expected = parts[std::atoi(line.c_str())];
      if (when == "202403010900") expected = {4, 5};
      if (when == "202403011000") expected = {8};
      if (when == "202403020900") expected = {7};
      if (when.rfind("20240401", 0) == 0) expected = {9};
    }
    check.parts = [parts](int id) -> std::optional<std::set<int>> {
      const auto found = parts.find(id);
      if (found == parts.end()) return std::nullopt;
      return found->second;
    };
    return Joined(CheckRoot(check));
  }
  // The next operation on the root, then the check.
  string NextThenCheck(const string& root) {
    string out;
    const int status = Nippo(root, {"add"}, kNext, &out);
    if (status != 0) return "next add failed: " + out;
    return Violations(root);
  }

  TempDir uploads_;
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
    EXPECT_EQ(Violations(copy.path()), "") << op.name;
    const string index = ReadFileBytes(copy.Sub("data/q8nippo/1/6/noticeto"));
    if (string(op.name) == "modify") {
      EXPECT_EQ(index, "object 1\r\n_item=15\r\n_item=13\r\nend\r\n");
      EXPECT_EQ(ReadFileBytes(copy.Sub("file/q8nippo/1/6/attach00001.txt")), "bytes of c.txt");
    }
    if (string(op.name) == "delete") {
      EXPECT_FALSE(FileExists(copy.Sub("data/q8nippo/1/6")));
      EXPECT_FALSE(FileExists(copy.Sub("file/q8nippo/1/6")));
    }
    EXPECT_EQ(NextThenCheck(copy.path()), "") << op.name;
  }
}

// SIGKILL at a platform call of the operation, before or after its commit, then the next
// operation. The sweep is sampled for CI time (every point of all three operations is about
// 1,600 runs of two processes, ten CPU minutes, more under the sanitizers): every 60th call
// before the commit and every 16th after it, from a start drawn anew each run (the seed is
// printed, Q8_SWEEP_SEED repeats it), so that runs over time cover every call; twice as thin in
// the sanitizer build. The calls before
// the commit change nothing the rollback leaves wrong, so they are sampled more thinly.
// Q8_FULL_SWEEP=1 tries every call after the commit and every fifth before it.
class NippoWorkSweep : public NippoWorkTest, public ::testing::WithParamInterface<int> {};

TEST_P(NippoWorkSweep, AKillAnywhereIsSettledByTheNextOperation) {
  const bool full = std::getenv("Q8_FULL_SWEEP") != nullptr;
  const char* seedText = std::getenv("Q8_SWEEP_SEED");
  const unsigned seed =
      seedText != nullptr ? static_cast<unsigned>(std::atol(seedText)) : static_cast<unsigned>(::getpid());
  std::printf("kill sweep seed %u\n", seed);
  std::mt19937 random(seed);
  {
    const Operation& op = kOperations[GetParam()];
    long commit = 0;
    long calls = 0;
    Measure(op, &commit, &calls);
    ASSERT_GT(commit, 0) << op.name;
    ASSERT_GT(calls, commit) << op.name;
    // Under the sanitizers every run costs about three times as much: half the points there.
#if defined(__SANITIZE_ADDRESS__)
    const long thin = 2;
#else
    const long thin = 1;
#endif
    const long before = full ? 5 : 60 * thin;
    const long after = full ? 1 : 16 * thin;
    std::vector<long> points;
    for (long n = 1 + static_cast<long>(random() % before); n <= commit; n += before) {
      points.push_back(n);
    }
    for (long n = commit + 1 + static_cast<long>(random() % after); n <= calls; n += after) {
      points.push_back(n);
    }
    int killed = 0;
    for (long n : points) {
      TempDir copy;
      fs::copy(dir_.path(), copy.path(), fs::copy_options::recursive);
      string out;
      const int status = Nippo(copy.path(), {op.args[0], op.args[1], "--kill", std::to_string(n)},
                               op.values(uploads_.path()), &out);
      ASSERT_EQ(status, 128 + SIGKILL) << op.name << " call " << n << ": " << out;
      ++killed;
      const string bad = NextThenCheck(copy.path());
      EXPECT_EQ(bad, "") << op.name << " killed at call " << n << " of " << calls << " (commit after "
                         << commit << ")";
      if (!bad.empty()) break;
    }
    RecordProperty(string(op.name) + "_calls", static_cast<int>(calls));
    RecordProperty(string(op.name) + "_killed", killed);
    std::printf("%s: %ld calls, commit after %ld, %d kills\n", op.name, calls, commit, killed);
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, NippoWorkSweep, ::testing::Values(0, 1, 2),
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
  Measure(kOperations[0], &commit, &calls);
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

// Operations and purges at once, some killed at a random call or from outside, then the next
// operation: the root agrees with its database. The form parts are not checked here: which
// change of a report won is not known. The seed is printed; Q8_SWEEP_SEED repeats the draws,
// though not the timing that met them.
TEST_F(NippoWorkTest, ConcurrentOperationsAndPurgesWithKills) {
  const char* seedText = std::getenv("Q8_SWEEP_SEED");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atol(seedText))
                                            : static_cast<unsigned>(::getpid());
  std::printf("concurrent run seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const string root = dir_.path();
  PutUnder(root, "data/q8app", "object 1\r\nlogpath=" + dir_.Sub("q8.log") + "\r\nend\r\n");
  auto values = [&](int tanto, int day) {
    const char* users[] = {"12", "13", "14", "15", "11"};
    return "tanto=" + std::to_string(tanto) + "\r\ncdealer=9\r\nsdate=202402" +
           (day < 10 ? "0" : "") + std::to_string(day) + "\r\notherto=" + users[random() % 5] +
           "\r\ncopyto=" + users[random() % 5] + "\r\nparts=" + std::to_string(random() % 9 + 1) +
           "\r\nattachdir=" + uploads_.path() + "\r\nattach=a.txt\r\n";
  };
  std::set<string> unfinished;
  for (int round = 0; round < 8; ++round) {
    std::vector<std::unique_ptr<Child>> children;
    // Ids given out so far, deleted ones among them.
    const int maxId = std::max(
        1, std::atoi(Sqlite3Output(Db(), "select lastid from Q8TT_NIPPO_INDEX where "
                                         "tblid='00002';")
                         .c_str()));
    for (int k = 0; k < 3; ++k) {
      const string kill = std::to_string(random() % 3 == 0 ? 0 : random() % 400 + 1);
      const int tanto = 12 + k;
      std::vector<string> args = {"nippo", root};
      string input;
      switch (random() % 3) {
        case 0:
          args.insert(args.end(), {"add"});
          input = values(tanto, static_cast<int>(random() % 28 + 1));
          break;
        case 1:
          // The person in charge must stay: a refused modify is fine too.
          args.insert(args.end(), {"modify", std::to_string(random() % maxId + 1)});
          input = values(tanto, static_cast<int>(random() % 28 + 1));
          break;
        default:
          args.insert(args.end(), {"delete", std::to_string(random() % maxId + 1)});
          break;
      }
      args.insert(args.end(), {"--kill", kill});
      children.push_back(std::make_unique<Child>(ProbePath(), args));
      children.back()->WriteAll(input);
      children.back()->CloseInput();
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
    for (auto& child : children) child->Wait();
  }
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
