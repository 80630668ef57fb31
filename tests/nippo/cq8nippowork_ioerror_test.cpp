// The work after a report operation's commit, and the settling that redoes it, on a disk that
// fails one call: the Nth platform call fails once with an I/O error and the run goes on. The work
// either says it is done, and then the notices and the recipient index are exactly the committed
// outcome, or it says it failed, and then its note stays and a settling without faults reaches
// that outcome. An I/O error is never taken for a file that is not there.
//
// A point costs an operation, its commit and a settling, about 15 ms; the sweeps have about 3,000
// points, so they are sampled (tests/sweep_sample.h): every 20th call, every 60th under the
// sanitizers, every call with Q8_FULL_SWEEP=1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8datanote.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippodirs.h"
#include "nippo/cq8nippowork.h"
#include "nippo/cq8notice.h"
#include "platform/test_env.h"
#include "tests/nippo/e2e_fixture.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/sweep_sample.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

// A test Env that notes the op and path of every call it is consulted on, so that a sweep can pick
// its points by what the calls are.
class NotingEnv : public platform::TestEnv {
 public:
  platform::Error Inject(platform::Op op, const string& path) override {
    seen_.push_back(string(platform::OpText(op)) + " " + path);
    return TestEnv::Inject(op, path);
  }
  // Call n (1-based) as "<op> <path>".
  string Call(long n) const {
    return n >= 1 && n <= static_cast<long>(seen_.size()) ? seen_[n - 1] : "?";
  }

 private:
  vector<string> seen_;
};

// A test Env that fails one look at a path (a stat of exactly that path) with an I/O error: the
// one after `earlier` others.
class LookFailingEnv : public platform::TestEnv {
 public:
  LookFailingEnv(string path, int earlier) : path_(std::move(path)), earlier_(earlier) {}
  platform::Error Inject(platform::Op op, const string& path) override {
    if (op == platform::Op::kStat && path == path_ && earlier_-- == 0) {
      return platform::Error::kIoError;
    }
    return TestEnv::Inject(op, path);
  }

 private:
  string path_;
  int earlier_;
};

// A report of person in charge 5 in a case of its own, to users `to` with copy users `copy`.
void Address(CQ8Nippo* report, const vector<const char*>& to, const vector<const char*>& copy) {
  SetAll(report, {{"tanto", "5"},
                  {"cdealer", "9"},
                  {"sdate", "20240401"},
                  {"stime", "0900"},
                  {"hmokuteki", "12"}});
  report->other_to().Clear();
  report->copyto().Clear();
  for (const char* uid : to) SetAll(report, {{"otherto", uid}});
  for (const char* uid : copy) SetAll(report, {{"copyto", uid}});
}

enum class Kind { kAdd, kModify, kDelete };

// An operation swept: its report addressed to `to` and `copy` (added and committed first for a
// modify or a delete, its person in charge 5 and user 4 also holding it in their second box, as a
// reply leaves it), then re-addressed to `newTo` and `newCopy` by a modify. The committed work
// leaves the report with the users `notified` (in the order of its recipient index) and takes it
// from the users `withdrawn`.
struct Sweep {
  const char* name;
  Kind kind;
  vector<const char*> to, copy, newTo, newCopy;
  vector<int> notified, withdrawn;
};

const Sweep kSweeps[] = {
    {"a re-addressing modify",
     Kind::kModify,
     {"4", "6"},
     {"7"},
     {"6", "8"},
     {"9"},
     {6, 8, 9},
     {4, 5, 7}},
    {"a modify re-addressing its person in charge",
     Kind::kModify,
     {"4", "5"},
     {"7"},
     {"6", "8"},
     {"9"},
     {6, 8, 9},
     {4, 5, 7}},
    {"a delete", Kind::kDelete, {"4", "6"}, {"7"}, {}, {}, {}, {4, 5, 6, 7}},
    {"an add", Kind::kAdd, {"4", "6"}, {"7"}, {}, {}, {4, 6, 7}, {}},
};

// Users 4 to 9; user 5 is the reports' person in charge.
class WorkIoErrorTest : public NippoDbTest {
 protected:
  void SetUp() override {
    NippoDbTest::SetUp();
    for (int uid = 4; uid <= 9; ++uid) {
      const string id = std::to_string(uid);
      fs::create_directories(dir_.Sub("data/q8user/" + id));
      WriteFileBytes(dir_.Sub("data/q8user/" + id + "/info"),
                     "object " + id + "\r\nName=u" + id + "\r\nend\r\n");
    }
    fs::create_directories(dir_.Sub("data/q8master"));
    WriteFileBytes(dir_.Sub("data/q8master/hmokuteki"), "object 12\r\nName=Visit\r\nend\r\n");
    SetLogFile(dir_.Sub("q8.log").c_str());
  }
  void TearDown() override {
    SetDataIOSync(false);
    SetLogFile(nullptr);
  }

  // The sweep's operation up to its commit: its report's id, 0 when it failed.
  int Operate(const Sweep& sweep) {
    CQ8Nippo report;
    Address(&report, sweep.to, sweep.copy);
    if (report.AddNippo(nullptr, 0) != 0) return 0;
    const int id = report.GetObjID();
    if (sweep.kind == Kind::kAdd) return id;
    if (CommitAppDB() != 0) return 0;
    for (const char* uid : {"5", "4"}) {
      CQ8NoticePrivate reply;
      CQ8NoticeCount count;
      if (reply.SaveToBox(uid, 2, id, false) != 0 || count.Add(uid, id) != 0) return 0;
    }
    CQ8Nippo changed;
    if (sweep.kind == Kind::kDelete) return changed.DeleteNippo(id) == 0 ? id : 0;
    Address(&changed, sweep.newTo, sweep.newCopy);
    return changed.ModifyNippo(id, nullptr, false) == 0 ? id : 0;
  }

  // What the committed work left wrong, one line each; none when it is the committed outcome.
  vector<string> Wrong(const Sweep& sweep, int id) const {
    vector<string> bad;
    const string report = "data/" + NippoReportDir(id);
    string index;
    for (int uid : sweep.notified) index += "_item=" + std::to_string(uid) + "\r\n";
    if (!index.empty()) index = "object 1\r\n" + index + "end\r\n";
    if (Bytes(report + "/noticeto") != index) {
      bad.push_back("noticeto [" + Bytes(report + "/noticeto") + "]");
    }
    if (fs::exists(dir_.Sub(report)) != (sweep.kind != Kind::kDelete)) {
      bad.push_back("report directory");
    }
    for (int uid : sweep.notified) {
      if (!InBox(uid, 1, id)) bad.push_back("not in box 1 of user " + std::to_string(uid));
      if (!InCount(uid, id)) bad.push_back("not in the count of user " + std::to_string(uid));
    }
    for (int uid : sweep.withdrawn) {
      for (int box : {1, 2}) {
        if (InBox(uid, box, id)) {
          bad.push_back("in box " + std::to_string(box) + " of user " + std::to_string(uid));
        }
      }
      if (InCount(uid, id)) bad.push_back("in the count of user " + std::to_string(uid));
    }
    return bad;
  }

  string Bytes(const string& relative) const {
    const string path = dir_.Sub(relative);
    return fs::exists(path) ? ReadFileBytes(path) : string();
  }
  // Whether user uid's box holds a record of the report, or its count names the report.
  bool InBox(int uid, int box, int id) const {
    const string text = "\n" + Bytes("data/q8user/" + std::to_string(uid) + "/q8notice/" +
                                     std::to_string(box) + "/notice");
    return text.find("\nobject " + std::to_string(id) + "\r\n") != string::npos;
  }
  bool InCount(int uid, int id) const {
    const string text = Bytes("data/q8user/" + std::to_string(uid) + "/q8notice/count");
    return text.find("\r\n_item=" + std::to_string(id) + "\r\n") != string::npos;
  }
  bool NoteLeft() const {
    const string dir = dir_.Sub("data/q8nippo/work");
    return fs::exists(dir) && !fs::is_empty(dir);
  }
  // Whether the log says that the work after a commit stopped and left its note.
  bool Unfinished() const {
    const vector<string> log = LogFileLines(dir_.Sub("q8.log"));
    return std::any_of(log.begin(), log.end(), [](const string& line) {
      return line.rfind("[cq8nippowork:410] ", 0) == 0;
    });
  }
  // A settling of what is left, as an operation opens with it: 0 and committed, or its failure.
  static int Settle() {
    if (int rc = BeginTable("Q8TT_NIPPO")) return rc;
    CQ8NippoWorkLeft left;
    const int rc = CQ8NippoWork::SettleAll(&left);
    if (rc != 0) {
      RollbackAppDB();
      return rc;
    }
    return CommitAppDB();
  }

  // Sweeps the commit's work, or with `settling` the settling of a note whose work stopped at
  // its first call: each call of an undisturbed run fails once in turn. Prints the calls whose
  // failure was taken for success with the files left wrong.
  void Run(const Sweep& sweep, bool settling, SweepSample* sample) {
    // The part that meets the fault: the commit with its work, or the settling.
    const auto faulted = [&](long n, string* call) {
      platform::ScopedTestEnv env;
      env.FailAt(n, platform::Error::kIoError);
      if (settling) {
        Settle();
      } else {
        EXPECT_EQ(CommitAppDB(), 0);
      }
      if (call != nullptr) *call = env.failed_call();
      return env.calls();
    };
    const auto prepare = [&] {
      fs::remove(dir_.Sub("q8.log"));
      const int id = Operate(sweep);
      EXPECT_NE(id, 0);
      if (settling && id != 0) {
        // The users' paper locks held elsewhere all along: the work waits, then stays.
        platform::Installed<platform::TestEnv> env;
        env.FailNext(platform::Op::kOpen, platform::Error::kSharingViolation, "locksts", 1000);
        EXPECT_EQ(CommitAppDB(), 0);
        EXPECT_TRUE(Unfinished() && NoteLeft());
      }
      return id;
    };

    long calls = 0;
    {
      const int id = prepare();
      ASSERT_NE(id, 0);
      calls = faulted(0, nullptr);
      ASSERT_EQ(Wrong(sweep, id), vector<string>{}) << "undisturbed";
      ASSERT_FALSE(NoteLeft());
    }
    ASSERT_GT(calls, 10);
    vector<string> wrong;
    long points = 0, last = 0;
    // Each point adds a report to the users' boxes, and a later run reads more: the points go on
    // until a run ends before its failing call.
    for (const long n : sample->Points(1, 2 * calls, SweepStep{20, 90})) {
      SCOPED_TRACE("call " + std::to_string(n) + " failed");
      ++points;
      last = n;
      const int id = prepare();
      ASSERT_NE(id, 0);
      fs::remove(dir_.Sub("q8.log"));
      string call;
      if (faulted(n, &call) < n) {
        EXPECT_FALSE(NoteLeft());
        EXPECT_EQ(Wrong(sweep, id), vector<string>{}) << "undisturbed";
        break;
      }
      // The work's own word: a note that stays is work to redo, one that is gone work done.
      if (!NoteLeft()) {
        const vector<string> bad = Wrong(sweep, id);
        EXPECT_EQ(bad, vector<string>{}) << call << ": reported done";
        if (!bad.empty()) wrong.push_back(call);
      } else if (!settling) {
        EXPECT_TRUE(Unfinished()) << call << ": the note stays unlogged";
      }
      ASSERT_EQ(Settle(), 0) << call;
      EXPECT_FALSE(NoteLeft()) << call;
      EXPECT_EQ(Wrong(sweep, id), vector<string>{}) << call << ": settled";
    }
    std::printf("%s: %ld calls undisturbed, %ld points up to call %ld\n", sweep.name, calls, points,
                last);
    for (const string& call : wrong) std::printf("taken for done: %s\n", call.c_str());
  }
};

TEST_F(WorkIoErrorTest, TheWorkAfterTheCommitOnAFailingDiskIsDoneOrLeftForTheSettling) {
  SweepSample sample("work I/O-error sweep");
  for (const Sweep& sweep : kSweeps) {
    SCOPED_TRACE(sweep.name);
    Run(sweep, false, &sample);
  }
}

TEST_F(WorkIoErrorTest, TheSettlingOnAFailingDiskFinishesTheWorkOrLeavesItsNote) {
  SweepSample sample("settling I/O-error sweep");
  for (const Sweep& sweep : kSweeps) {
    SCOPED_TRACE(sweep.name);
    Run(sweep, true, &sample);
  }
}

// With the store's sync on, the work syncs the folders it changed before its note goes. A folder
// that cannot be looked at is no folder that is not there: its sync is not skipped, the work fails
// and stays for the settling. Each look is failed by its path, as the calls before it grow in
// number with the boxes.
TEST_F(WorkIoErrorTest, WithSyncOnAFolderThatCannotBeLookedAtFailsTheWork) {
  SetDataIOSync(true);
  const Sweep& sweep = kSweeps[0];
  // The folders an undisturbed run looks at to sync them before the note goes, from the temporary
  // folder, the first of them, on; each with the looks at its path before.
  struct Look {
    string path;
    int earlier;
  };
  vector<Look> looks;
  int first = 0;
  {
    first = Operate(sweep);
    ASSERT_NE(first, 0);
    platform::Installed<NotingEnv> env;
    ASSERT_EQ(CommitAppDB(), 0);
    ASSERT_EQ(Wrong(sweep, first), vector<string>{});
    for (long n = 1; n < env.calls(); ++n) {
      const string call = env.Call(n);
      if (call.rfind("stat ", 0) != 0 || env.Call(n + 1) != "flush " + call.substr(5)) continue;
      if (call == "stat " + GetTmpDir()) looks.clear();
      int earlier = 0;
      for (long k = 1; k < n; ++k) earlier += env.Call(k) == call ? 1 : 0;
      looks.push_back({call.substr(5), earlier});
    }
  }
  ASSERT_GT(looks.size(), 10u);
  SweepSample sample("synced folders sweep");
  for (const long k : sample.Points(0, static_cast<long>(looks.size()) - 1, SweepStep{6, 27})) {
    const int id = Operate(sweep);
    ASSERT_NE(id, 0);
    // The report's own folder by its id.
    string path = looks[k].path;
    const string was = "q8nippo/1/" + std::to_string(first);
    if (path.size() > was.size() && path.compare(path.size() - was.size(), was.size(), was) == 0) {
      path = path.substr(0, path.size() - was.size()) + "q8nippo/1/" + std::to_string(id);
    }
    SCOPED_TRACE(path);
    fs::remove(dir_.Sub("q8.log"));
    {
      platform::Installed<LookFailingEnv> env(path, looks[k].earlier);
      ASSERT_EQ(CommitAppDB(), 0);
    }
    EXPECT_TRUE(Unfinished() && NoteLeft());
    ASSERT_EQ(Settle(), 0);
    EXPECT_FALSE(NoteLeft());
    EXPECT_EQ(Wrong(sweep, id), vector<string>{});
  }
}

}  // namespace
}  // namespace q8test
