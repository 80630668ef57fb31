// A purge killed with SIGKILL at any moment, then run again: the second run must end the purge
// as one undisturbed run would have, with no backup file left behind. The database rolls back
// what the killed run had not committed; the data-file store puts back, at the next open, a file
// whose rewrite the kill interrupted; what the killed run had removed stays removed and the second
// run removes the rest.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/nippo/e2e_fixture.h"

namespace q8test {
namespace {

constexpr const char* kMonth = "202402";
constexpr const char* kLastDay = "20240229";
const std::vector<std::string> kSample = {"--cases", "24",     "--seed",   "11",
                                          "--from",  "202401", "--months", "4"};
constexpr int kRounds = 30;
constexpr int kKilled = 128 + SIGKILL;

namespace fs = std::filesystem;

Tree WithoutDb(Tree tree) {
  tree.erase("datadb/q8nippo.db");
  return tree;
}

// Every round purges a fresh copy of one sample root, so the expected end state is worked out
// once. A failed run would log into the sample's own log directory, named in its settings; no run
// here fails.
TEST(E2EKill, ARunKilledAtAnyMomentIsCompletedByTheNextRun) {
  const SampleRoot sample(kSample);
  const Tree expected =
      WithoutDb(ExpectFilesAfter(sample.Files(), ExpectPurge(sample.Db(), kLastDay)));
  const std::string expectedDb = sample.ExpectDbAfter(ExpectPurge(sample.Db(), kLastDay));
  int round = 0;
  const auto fresh = [&] {
    const std::string root = sample.temp().path() + "/run" + std::to_string(round++);
    fs::copy(sample.root(), root, fs::copy_options::recursive);
    return root;
  };
  const auto checkEnd = [&](const std::string& root) {
    EXPECT_EQ(TreeDiff(expected, WithoutDb(ReadTree(root))), std::vector<std::string>{});
    EXPECT_EQ(DbContent(root + "/datadb/q8nippo.db"), expectedDb);
    EXPECT_TRUE(IsEmptyDir(root + "/data/tmp"));
  };

  // An undisturbed run gives the span in which the kills fall.
  const std::string undisturbed = fresh();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(ToolPath(), {undisturbed, kMonth}), 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  checkEnd(undisturbed);
  fs::remove_all(undisturbed);

  std::mt19937 random(20240229);
  std::uniform_int_distribution<long> moment(0, span.count());
  int killed = 0;
  for (int k = 0; k < kRounds && !HasFailure(); ++k) {
    const long delay = moment(random);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us of " +
                 std::to_string(span.count()));
    const std::string root = fresh();
    Child run(ToolPath(), {root, kMonth});
    usleep(static_cast<useconds_t>(delay));
    run.Kill(SIGKILL);
    const int exit = run.Wait();
    ASSERT_TRUE(exit == kKilled || exit == 0) << exit;
    if (exit == kKilled) ++killed;

    ASSERT_EQ(RunProgram(ToolPath(), {root, kMonth}), 0);
    checkEnd(root);
    fs::remove_all(root);
  }
  // The kills must mostly land inside a run, or the test proves little; a loaded machine makes
  // some runs faster than the one measured.
  EXPECT_GE(killed, kRounds / 3);
}

}  // namespace
}  // namespace q8test
