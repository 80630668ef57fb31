// A power loss at any platform call of a report add, modify or delete, its commit or the work
// after it, with the store's sync on; then the next operation on the root: the root agrees with
// its database (tests/nippo/nippo_invariants.h).
//
// The operations run in this process under the page-cache model of tests/core/object/power_cut.h
// on the data directory. The database is outside the model (SQLite syncs its own journal, the
// commit then the journal's folder): a cut before the commit leaves it as before the operation
// (the transaction rolls back with the process), a cut after it as committed; a cut at the
// folder's sync leaves the work to the next operation. The work after the commit writes no row, so
// the database the cut run leaves is the one the disk holds. The attachment and form-division
// folders under the file directory are outside the model too, and keep what was done before the
// cut. Each disk the cut may leave is laid out beside that database and that file directory, then
// the next operation settles the notes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/cq8dataio.h"
#include "formparts/cqyhioformpartss.h"
#include "nippo/cq8nippo.h"
#include "tests/core/object/appdb_fixture.h"
#include "tests/core/object/power_cut.h"
#include "tests/nippo/nippo_invariants.h"
#include "tests/report_root.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;
namespace fs = std::filesystem;

// A report's values: "key=value" with comma lists for the list keys, as a form sends them, and
// the input parts of its visible form and its attachments.
struct Values {
  vector<std::pair<string, string>> items;
  vector<int> parts;
  vector<string> attachs;
};

// Report 6, the one changed below: after report 5 of case 3, to users 12 and 13, copy to 14.
const Values kReport6 = {{{"tanto", "11"},
                          {"cenduser", "203"},
                          {"shohin", "501"},
                          {"sdate", "20240301"},
                          {"stime", "0900"},
                          {"otherto", "12,13"},
                          {"copyto", "14"}},
                         {4, 5},
                         {"a.txt"}};
// Added after report 6: to 13 and 15, copy to 12.
const Values kAdded = {{{"tanto", "11"},
                        {"cenduser", "203"},
                        {"shohin", "501"},
                        {"sdate", "20240302"},
                        {"stime", "0900"},
                        {"otherto", "13,15"},
                        {"copyto", "12"}},
                       {7},
                       {"b.txt"}};
// Report 6 changed: another time, to 15, copy to 13.
const Values kModified = {{{"tanto", "11"},
                           {"cenduser", "203"},
                           {"shohin", "501"},
                           {"sdate", "20240301"},
                           {"stime", "1000"},
                           {"otherto", "15"},
                           {"copyto", "13"}},
                          {8},
                          {"c.txt"}};
// The next operation: an unrelated report in a case of its own, to user 11 alone.
const Values kNext = {
    {{"tanto", "12"}, {"cdealer", "9"}, {"sdate", "20240401"}, {"otherto", "11"}}, {9}, {}};

// The form parts each report must show, by the date and time its row holds.
std::optional<std::set<int>> PartsByTime(const string& when) {
  if (when == "202403010900") return std::set<int>{4, 5};
  if (when == "202403011000") return std::set<int>{8};
  if (when == "202403020900") return std::set<int>{7};
  if (when.rfind("20240401", 0) == 0) return std::set<int>{9};
  return std::nullopt;
}

// A report with its values set and its form attached, for one operation.
class Report {
 public:
  explicit Report(const Values& values) : values_(values) {
    for (int id : values.parts) {
      if (parts_.AddPart("3") != 0 || parts_.part(parts_.count() - 1)->SetObjID(id) != 0) {
        rc_ = -1;
      }
    }
    for (const auto& [key, value] : values.items) {
      const bool list = key == "otherto" || key == "copyto" || key == "shohin";
      size_t start = 0;
      while (rc_ == 0 && start <= value.size()) {
        const size_t comma = list ? std::min(value.find(',', start), value.size()) : value.size();
        rc_ = report_.SetValue(key.c_str(), value.substr(start, comma - start).c_str());
        start = comma + 1;
      }
    }
    for (const string& name : values.attachs) {
      if (rc_ == 0) rc_ = report_.AddAttach(name.c_str(), name.c_str(), "text/plain");
    }
    report_.SetFormSources(&parts_, nullptr);
  }
  int Add(const string& uploads, int previous) {
    return rc_ != 0 ? rc_ : report_.AddNippo(uploads.c_str(), previous);
  }
  int Modify(const string& uploads, int id) {
    return rc_ != 0 ? rc_ : report_.ModifyNippo(id, uploads.c_str(), !values_.attachs.empty());
  }

 private:
  const Values& values_;
  CQYHioFormPartss parts_;
  CQ8Nippo report_;
  int rc_ = 0;
};

struct Operation {
  const char* name;
  std::function<int(const string& uploads)> run;
};

const Operation kOperations[] = {
    {"add", [](const string& uploads) { return Report(kAdded).Add(uploads, 6); }},
    {"modify", [](const string& uploads) { return Report(kModified).Modify(uploads, 6); }},
    {"delete", [](const string&) { return CQ8Nippo().DeleteNippo(6); }},
};

class NippoWorkPowerLoss : public AppDbTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    MakeDb();
    PutReportUsers(dir_.path(), {11, 12, 13, 14, 15});
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
      PutUnder(uploads_.path(), name, string("bytes of ") + name);
    }
    ASSERT_EQ(OpenAppDB(), 0);
    SetDataIOSync(true);
    Report report6(kReport6);
    ASSERT_EQ(report6.Add(uploads_.path(), 5), 0);
    ASSERT_EQ(CommitAppDB(), 0);
    ASSERT_EQ(Violations(), "");
    Save(saved_.Sub("start"));
  }
  void TearDown() override { SetDataIOSync(false); }

  string DataDir() const { return dir_.Sub("data"); }
  string FileDir() const { return dir_.Sub("file"); }

  // The root's data and file directories and its database into to, the application closed.
  void Save(const string& to) {
    ScopedAppState::Reset();
    fs::remove_all(to);
    fs::create_directories(to);
    for (const char* part : {"data", "file", "datadb"}) {
      if (fs::exists(dir_.Sub(part))) {
        fs::copy(dir_.Sub(part), to + "/" + part, fs::copy_options::recursive);
      }
    }
  }
  // The parts of the root (those that exist there) from a saved copy, the application closed.
  void Load(const string& from, const vector<string>& parts) {
    ScopedAppState::Reset();
    for (const string& part : parts) {
      fs::remove_all(dir_.Sub(part));
      if (fs::exists(from + "/" + part)) {
        fs::copy(from + "/" + part, dir_.Sub(part), fs::copy_options::recursive);
      }
    }
  }
  static void Open() {
    ASSERT_EQ(InitApp(), 0);
    ASSERT_EQ(OpenAppDB(), 0);
  }

  // Runs the operation and its commit with the power going at consulted call cut (0: never). The
  // calls before the commit into *commitAt, all of them into *calls; whether the commit succeeded,
  // in the database, before the power went.
  bool Run(const Operation& op, long cut, Cut* out, long* commitAt, long* calls) {
    platform::Installed<PowerCutEnv> env(DataDir(), cut);
    env.PassOver(DbDir());
    const int rc = op.run(uploads_.path());
    *commitAt = env.calls();
    env.set_closing(*commitAt);
    bool committed = false;
    if (rc == 0 && !env.reached()) {
      committed = CommitAppDB() == 0;
      if (!committed) RollbackAppDB();
    } else {
      // The process would be gone: its transaction rolls back with the lost power.
      RollbackAppDB();
    }
    EXPECT_TRUE(env.reached() || committed) << op.name << " rc " << rc << " cut " << cut;
    *calls = env.calls();
    *out = env.cut();
    return committed;
  }

  // The next operation on the root, then the check. Nothing cuts its power: its own fsyncs, the
  // most of a run's time, are left out.
  string NextThenCheck() {
    SetDataIOSync(false);
    const string bad = NextThenCheckSynced();
    SetDataIOSync(true);
    return bad;
  }
  string NextThenCheckSynced() {
    const int added = Report(kNext).Add(uploads_.path(), 0);
    if (added != 0) {
      RollbackAppDB();
      return "next add failed: " + std::to_string(added);
    }
    if (int rc = CommitAppDB()) return "next commit failed: " + std::to_string(rc);
    return Violations();
  }
  // What the form parts of each report must be, from the values its row shows.
  string Violations() const {
    RootCheck check;
    check.root = dir_.path();
    check.db = Db();
    check.firstId = 6;
    std::map<int, std::optional<std::set<int>>> parts;
    for (const string& line : invariants::Lines(
             Shell("select ID, sdate || ifnull(stime, '') from Q8TT_NIPPO where ID >= 6;"))) {
      parts[std::atoi(line.c_str())] = PartsByTime(line.substr(line.find('|') + 1));
    }
    check.parts = [parts](int id) -> std::optional<std::set<int>> {
      const auto found = parts.find(id);
      return found == parts.end() ? std::nullopt : found->second;
    };
    // A backup of the store may outlive its note: the cache can have written back the note's
    // removal and not the backup's. It names no file and is never read again.
    vector<string> bad = CheckRoot(check);
    bad.erase(std::remove_if(bad.begin(), bad.end(),
                             [](const string& line) {
                               return line.rfind("in data/tmp: vyrtmp", 0) == 0 &&
                                      line.find(" for ") == string::npos;
                             }),
              bad.end());
    return Joined(bad);
  }

  TempDir uploads_;
  TempDir saved_;
};

// Every call of the operation, its commit and the work after it is a place for the cut; a sample
// of them is tried for CI time (each cut run pays for its real fsyncs): every 40th call before the
// commit and every 24th after it, from a start drawn anew each run (the seed is printed,
// Q8_SWEEP_SEED repeats it), with the last call before the commit, the first after it and a loss
// just after everything always among them; four times as thin under the sanitizers. Each cut tries
// up to 4 disks, more are sampled (the all-synced, the all-cached and 2 random mixes).
// Q8_FULL_SWEEP=1 tries every call and up to 64 disks a cut.
TEST_P(NippoWorkPowerLoss, EachCutIsSettledByTheNextOperation) {
  const Operation& op = kOperations[GetParam()];
  const bool full = std::getenv("Q8_FULL_SWEEP") != nullptr;
  const char* seedText = std::getenv("Q8_SWEEP_SEED");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::atol(seedText))
                                            : static_cast<unsigned>(::getpid());
  std::printf("power cut sweep seed %u\n", seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const string start = saved_.Sub("start");
  const string atCut = saved_.Sub("cut");
  const vector<string> all = {"data", "file", "datadb"};

  // The whole run, uncut: where the commit falls among the calls.
  Load(start, all);
  ASSERT_NO_FATAL_FAILURE(Open());
  Cut whole;
  long commit = 0;
  long total = 0;
  ASSERT_TRUE(Run(op, 0, &whole, &commit, &total)) << op.name;
  ASSERT_FALSE(whole.reached);
  ASSERT_EQ(whole.error, "");
  ASSERT_EQ(Violations(), "") << op.name;
  ASSERT_GT(commit, 10);
  ASSERT_GT(total, commit);

#if defined(__SANITIZE_ADDRESS__)
  const long thin = 8;
#else
  const long thin = 1;
#endif
  const long strideBefore = full ? 1 : 40 * thin;
  const long strideAfter = full ? 1 : 24 * thin;
  const size_t allDisks = full ? 64 : 4;
  const size_t sampledDisks = full ? 30 : 2;
  std::set<long> points = {commit, commit + 1, total + 1};
  for (long n = 1 + static_cast<long>(random() % strideBefore); n <= commit; n += strideBefore) {
    points.insert(n);
  }
  for (long n = commit + 1 + static_cast<long>(random() % strideAfter); n <= total;
       n += strideAfter) {
    points.insert(n);
  }

  const int failures = Failures();
  long cuts = 0;
  size_t disks = 0;
  for (const long n : points) {
    Load(start, all);
    ASSERT_NO_FATAL_FAILURE(Open());
    Cut cut;
    long commitAt = 0;
    long calls = 0;
    const bool committed = Run(op, n <= total ? n : 0, &cut, &commitAt, &calls);
    // The database commits between two platform calls: the commit's success is known by the
    // call the power went at.
    ASSERT_EQ(committed, n > commit) << op.name << " cut " << n;
    ASSERT_EQ(cut.error, "") << op.name << " cut " << n;
    ++cuts;
    Save(atCut);
    bool some = false;
    for (const Disk& disk :
         DisksOf(cut, seed + static_cast<unsigned>(n), &some, allDisks, sampledDisks)) {
      ++disks;
      Load(atCut, {"file", "datadb"});
      LayDisk(DataDir(), disk);
      ASSERT_NO_FATAL_FAILURE(Open());
      const string bad = NextThenCheck();
      EXPECT_EQ(bad, "") << op.name << ": power lost at call " << n << " of " << total
                         << " (commit after " << commit << ")" << (committed ? ", committed" : "");
      if (Failures() > failures) return;
    }
  }
  std::printf("%s: %ld calls, commit after %ld, %ld cuts, %zu disks\n", op.name, total, commit,
              cuts, disks);
}

INSTANTIATE_TEST_SUITE_P(Operations, NippoWorkPowerLoss, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return string(kOperations[info.param].name);
                         });

}  // namespace
}  // namespace q8test
