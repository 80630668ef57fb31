// The purge, as the tool runs it (set-up, the purge up to a day, its commit or rollback), on a
// disk that fails one call: the Nth platform call of the run fails with an I/O error. After each
// such run the database is committed when the run reports success and rolled back when it
// reports failure (read by the sqlite3 shell); once the next opener has been at the data files,
// every file of the root is byte for byte as before the run or as an undisturbed purge leaves it
// (all of it when the run reports success; after a failure, a notice file may also have lost the
// entries of some purged reports, see Allowed), and nothing is left in data/tmp; and the tool run
// again without a fault ends the purge as one undisturbed run would have.
//
// The run is about 1,100 calls and each point costs about half a second (the probe, the tool, the
// sqlite3 shell twice and two copies of the root): every point is ten minutes. So the points are
// sampled for CI time: every 20th call from a start drawn anew each run (the seed is printed,
// Q8_SWEEP_SEED repeats it), every 60th under the sanitizers, so that runs over time cover every
// call; Q8_FULL_SWEEP=1 runs every call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "tests/core/object/data_root.h"
#include "tests/core/object/store_fixture.h"
#include "tests/nippo/e2e_fixture.h"
#include "tests/sweep_sample.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;

constexpr const char* kMonth = "202402";
constexpr const char* kLastDay = "20240229";
const std::vector<string> kSample = {"--cases", "4",      "--seed",   "11",
                                     "--from",  "202401", "--months", "4"};
constexpr const char* kDb = "datadb/q8nippo.db";

Tree WithoutDb(Tree tree) {
  tree.erase(kDb);
  return tree;
}

// The probe's purge with call n failing (0: none): its exit status and the calls it made.
int Purge(const string& root, long n, long* calls) {
  string out;
  const int status =
      RunProgram(ProbePath(), {"purge", root, kLastDay, std::to_string(n), "ioerror"}, &out);
  const size_t at = out.find("done ");
  *calls = at == string::npos ? -1 : std::atol(out.c_str() + at + 5);
  return status;
}

// The next process's look at every data file that is there or was there before, which puts back
// what a failed rollback left noted.
void OpenEach(const string& root, const Tree& before) {
  ScopedDataRoot scoped(root);
  std::set<string> stores;
  for (const auto& [path, bytes] : before) {
    if (path.rfind("data/", 0) == 0) stores.insert(path.substr(5));
  }
  for (const auto& [path, bytes] : ReadTree(root)) {
    if (path.rfind("data/", 0) == 0 && path.rfind("data/tmp/", 0) != 0) {
      stores.insert(path.substr(5));
    }
  }
  for (const string& store : stores) {
    CQ8DataIO io;
    Note note(store);
    io.Read(&note);
  }
}

// What a failed run may leave of one file: its bytes before, its bytes after, or, for a notice
// box or count, its bytes before without the entries of some of the purged reports. A purge that
// fails part-way keeps the notices it had already removed (they belong to cases still selected,
// and the next run removes the rest), and the store holds an empty data file and a missing one for
// the same (both read as not found), rolling a file that was empty when opened back by removing
// it: so a failed run's lock set takes away the empty lock files it opened, which the next lock
// makes again.
class Allowed {
 public:
  Allowed(const Tree& before, const Tree& after, const PurgeSet& purge)
      : before_(before), after_(after), purge_(purge) {}

  // Every path whose bytes are none of those, one line each.
  std::vector<string> Check(const Tree& now, bool failed) const {
    std::set<string> paths;
    for (const Tree* tree : {&now, &before_, &after_}) {
      for (const auto& entry : *tree) paths.insert(entry.first);
    }
    std::vector<string> bad;
    for (const string& path : paths) {
      const std::optional<string> got = At(now, path), was = At(before_, path);
      if (got == was || got == At(after_, path)) continue;
      if (failed && was && got && Partly(path, *was, *got)) continue;
      if (failed && !got && was == std::optional<string>("") && path.rfind("data/", 0) == 0) {
        continue;
      }
      bad.push_back((got ? "changed " : "missing ") + path);
    }
    return bad;
  }

 private:
  static std::optional<string> At(const Tree& tree, const string& path) {
    auto it = tree.find(path);
    return it == tree.end() ? std::optional<string>() : std::optional<string>(it->second);
  }
  // A box or count without the entries of the purged reports that it no longer names.
  bool Partly(const string& path, const string& was, const string& got) const {
    static const std::regex kBox(R"(^data/q8user/\d+/q8notice/[12]/notice$)");
    static const std::regex kCount(R"(^data/q8user/\d+/q8notice/count$)");
    const bool box = std::regex_match(path, kBox);
    if (!box && !std::regex_match(path, kCount)) return false;
    auto drop = [box](const string& bytes, const std::set<int>& ids) {
      return box ? DropRecords(bytes, ids) : DropListItems(bytes, ids);
    };
    std::set<int> gone;
    for (int id : purge_.reports) {
      if (drop(got, {id}) == got) gone.insert(id);
    }
    return drop(was, gone) == got;
  }

  const Tree& before_;
  const Tree& after_;
  const PurgeSet& purge_;
};

TEST(IoErrorSweepPurge, APurgeOnAFailingDiskIsRolledBackOrCommittedAndFinishedByTheNextRun) {
  const SampleRoot sample(kSample);
  const Tree before = WithoutDb(sample.Files());
  const string dbBefore = DbContent(sample.Db());
  const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
  ASSERT_FALSE(purge.reports.empty());
  const Tree expected = WithoutDb(ExpectFilesAfter(sample.Files(), purge));
  const string dbAfter = sample.ExpectDbAfter(purge);
  // The probe leaves the run-status record to the tool.
  Tree afterPurge = expected;
  afterPurge.erase("data/q8nippo/status");
  if (before.count("data/q8nippo/status") != 0) {
    afterPurge["data/q8nippo/status"] = before.at("data/q8nippo/status");
  }

  const Allowed allowed(before, afterPurge, purge);

  int round = 0;
  const auto fresh = [&] {
    const string root = sample.temp().path() + "/run" + std::to_string(round++);
    fs::copy(sample.root(), root, fs::copy_options::recursive);
    return root;
  };

  const string counted = fresh();
  long calls = 0;
  ASSERT_EQ(Purge(counted, 0, &calls), 0);
  ASSERT_GT(calls, 100);
  EXPECT_EQ(TreeDiff(afterPurge, WithoutDb(ReadTree(counted))), std::vector<string>{});
  EXPECT_EQ(DbContent(counted + "/" + kDb), dbAfter);
  fs::remove_all(counted);

  SweepSample sweep("I/O-error sweep");
  const SweepStep step{20, 90};
  const auto start = std::chrono::steady_clock::now();
  int points = 0, failed = 0;
  for (const long n : sweep.Points(1, calls, step)) {
    SCOPED_TRACE("call " + std::to_string(n) + " of " + std::to_string(calls) + " failed");
    const string root = fresh();
    long made = 0;
    const int status = Purge(root, n, &made);
    ASSERT_TRUE(status == 0 || status == 1) << status;
    ASSERT_GE(made, n);  // the run reached the call
    ++points;
    if (status != 0) ++failed;
    EXPECT_EQ(DbContent(root + "/" + kDb), status == 0 ? dbAfter : dbBefore)
        << (status == 0 ? "reported committed" : "reported rolled back");

    OpenEach(root, before);
    const Tree now = WithoutDb(ReadTree(root));
    EXPECT_EQ(allowed.Check(now, status != 0), std::vector<string>{});
    if (status == 0) {
      EXPECT_EQ(TreeDiff(afterPurge, now), std::vector<string>{});
    }
    EXPECT_FALSE(fs::exists(root + "/data/tmp") && !IsEmptyDir(root + "/data/tmp"));

    ASSERT_EQ(RunProgram(ToolPath(), {root, kMonth}), 0);
    EXPECT_EQ(TreeDiff(expected, WithoutDb(ReadTree(root))), std::vector<string>{});
    EXPECT_EQ(DbContent(root + "/" + kDb), dbAfter);
    EXPECT_TRUE(IsEmptyDir(root + "/data/tmp"));
    fs::remove_all(root);
    if (HasFailure()) break;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("calls", static_cast<int>(calls));
  RecordProperty("points", points);
  std::printf("%ld calls, %d points every %ld (%d failed runs), %.1f s\n", calls, points,
              SweepSample::Every(step), failed, seconds);
  EXPECT_GT(failed, 0);
}

}  // namespace
}  // namespace q8test
