// The purge of a month through the real executable on sample data roots: everything a successful
// run removes and everything it must leave byte for byte, a second run, a root with a blank, and
// two runs started at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/nippo/e2e_fixture.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMonth = "202402";
constexpr const char* kLastDay = "20240229";

// Four months from January 2024; forty cases give two reports without a case.
const std::vector<std::string> kSample = SampleOptions(40, 5, 4);

// Puts the edges of the month into the data: the first report of one case that the purge would
// leave moves to the month's last day, that of another to the day after; the reports without a
// case (one with NULL, one with 0 as its case) move into the month.
void PinMonthEdges(const SampleRoot& sample) {
  const std::set<int> later = IdSet(sample.Sql(
      "SELECT nmid FROM Q8TT_NIPPO WHERE nmid > 0 GROUP BY nmid HAVING min(sdate) > '20240301' "
      "ORDER BY nmid LIMIT 2;"));
  ASSERT_EQ(later.size(), 2u);
  const std::string first = std::to_string(*later.begin()),
                    second = std::to_string(*later.rbegin());
  sample.Sql(
      "UPDATE Q8TT_NIPPO SET sdate = '20240229' WHERE ID = (SELECT min(ID) FROM Q8TT_NIPPO "
      "WHERE nmid = " +
      first +
      ");"
      "UPDATE Q8TT_NIPPO SET sdate = '20240301' WHERE ID = (SELECT min(ID) FROM Q8TT_NIPPO "
      "WHERE nmid = " +
      second +
      ");"
      "UPDATE Q8TT_NIPPO SET sdate = '20240115' WHERE nmid IS NULL OR nmid = 0;");
  ASSERT_EQ(sample.Sql("SELECT count(*) FROM Q8TT_NIPPO WHERE nmid IS NULL;"), "1\n");
  ASSERT_EQ(sample.Sql("SELECT count(*) FROM Q8TT_NIPPO WHERE nmid = 0;"), "1\n");
}

struct RootCase {
  const char* name;
  const char* dir;  // the data root under the temporary directory
  bool starred;     // passed with '*' for each blank
};

void PrintTo(const RootCase& c, std::ostream* os) { *os << c.dir; }

class E2EPurgeRun : public ::testing::TestWithParam<RootCase> {};

TEST_P(E2EPurgeRun, RemovesTheMonthsCasesAndLeavesEverythingElse) {
  const RootCase& c = GetParam();
  SampleRoot sample(kSample, c.dir);
  PinMonthEdges(sample);
  const Tree before = sample.Files();
  const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
  const std::string orphans = sample.Sql("SELECT ID FROM Q8TT_NIPPO WHERE ifnull(nmid, 0) = 0;");
  const std::string expectedDb = sample.ExpectDbAfter(purge);
  ASSERT_FALSE(purge.reports.empty());

  std::string arg = sample.root();
  if (c.starred) std::replace(arg.begin(), arg.end(), ' ', '*');
  ASSERT_EQ(sample.Run(kMonth, arg), 0);

  const Tree after = sample.Files();
  EXPECT_EQ(TreeDiff(WithoutDb(ExpectFilesAfter(before, purge)), WithoutDb(after)),
            std::vector<std::string>{});
  const std::string db = DbContent(sample.Db());
  EXPECT_EQ(db, expectedDb);
  for (int id : purge.reports) {
    const std::string dir = "/q8nippo/" + std::to_string(id / 1000 + 1) + "/" + std::to_string(id);
    EXPECT_FALSE(fs::exists(sample.Path("data" + dir))) << id;
    EXPECT_FALSE(fs::exists(sample.Path("file" + dir))) << id;
  }
  EXPECT_TRUE(IsEmptyDir(sample.Path("data/tmp")));
  EXPECT_EQ(sample.Sql("SELECT ID FROM Q8TT_NIPPO WHERE ifnull(nmid, 0) = 0;"), orphans);

  // A second run finds nothing: every byte stays.
  ASSERT_EQ(sample.Run(kMonth, arg), 0);
  EXPECT_EQ(TreeDiff(after, sample.Files()), std::vector<std::string>{});
  EXPECT_EQ(DbContent(sample.Db()), db);
}

INSTANTIATE_TEST_SUITE_P(Roots, E2EPurgeRun,
                         ::testing::Values(RootCase{"Plain", "root", false},
                                           RootCase{"BlankAsStar", "with blank/root", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A process allowed too few descriptors to hold every box and count of the purge at once takes
// them in runs of a few files, and ends the same.
TEST(E2EPurge, FewDescriptorsEndTheSame) {
  SampleRoot sample(kSample);
  const Tree before = sample.Files();
  const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
  const std::string expectedDb = sample.ExpectDbAfter(purge);
  ASSERT_FALSE(purge.reports.empty());
  // Enough for the lock files of the sample's users and the tool's own, none to spare.
  ASSERT_EQ(RunProgram("/bin/sh", {"-c", "ulimit -n 48 && exec \"$0\" \"$@\"", ToolPath(),
                                   sample.root(), kMonth}),
            0);
  EXPECT_EQ(TreeDiff(WithoutDb(ExpectFilesAfter(before, purge)), WithoutDb(sample.Files())),
            std::vector<std::string>{});
  EXPECT_EQ(DbContent(sample.Db()), expectedDb);
  EXPECT_TRUE(IsEmptyDir(sample.Path("data/tmp")));
}

TEST(E2EPurge, NothingDatedUpToTheMonthChangesNothingButTheStatus) {
  SampleRoot sample(kSample);
  Tree expected = sample.Files();
  const std::string db = DbContent(sample.Db());
  ASSERT_EQ(ExpectPurge(sample.Db(), "20231231").cases.size(), 0u);

  ASSERT_EQ(sample.Run("202312"), 0);
  expected["data/q8nippo/status"] = StatusBytes(0);
  // Not even a lock file is made: no user was locked.
  EXPECT_EQ(TreeDiff(expected, sample.Files()), std::vector<std::string>{});
  EXPECT_EQ(DbContent(sample.Db()), db);
}

// Two runs on one root at the same moment: the database lets one of them purge; the other either
// comes second and finds nothing or fails with -1116 while the first holds the database. Either
// way the root ends as after one run. A few rounds, since which one wins varies.
TEST(E2EPurge, TwoRunsAtOnceEndAsOneRun) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    SampleRoot sample(kSample);
    const Tree before = sample.Files();
    const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
    const std::string expectedDb = sample.ExpectDbAfter(purge);

    Child first(ToolPath(), {sample.root(), kMonth});
    Child second(ToolPath(), {sample.root(), kMonth});
    std::vector<int> exits = {first.Wait(), second.Wait()};
    std::sort(exits.begin(), exits.end());
    ASSERT_EQ(exits[0], 0);
    ASSERT_TRUE(exits[1] == 0 || exits[1] == 1) << exits[1];

    Tree expected = ExpectFilesAfter(before, purge);
    const std::string status = sample.Status();
    if (exits[1] == 1) {
      // The loser wrote -1116 unless the winner's last write came after it.
      EXPECT_TRUE(status == StatusBytes(0) || status == StatusBytes(-1116)) << status;
      expected["data/q8nippo/status"] = status;
      expected.erase("log/q8nippodel.log");
    }
    Tree after = sample.Files();
    if (exits[1] == 1) after.erase("log/q8nippodel.log");
    EXPECT_EQ(TreeDiff(WithoutDb(expected), WithoutDb(after)), std::vector<std::string>{});
    EXPECT_EQ(DbContent(sample.Db()), expectedDb);
    EXPECT_TRUE(IsEmptyDir(sample.Path("data/tmp")));
  }
}

}  // namespace
}  // namespace q8test
