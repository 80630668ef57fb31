// A purge killed with SIGKILL at any moment, then run again: the second run must end the purge
// as one undisturbed run would have, with no backup file left behind. Kills come at random
// moments of the real tool's run, and at platform calls spread over every step of the purge's
// file work (reading the indexes, taking the files, their transactions, the directories). The
// database rolls back what the killed run had not committed; the data-file store puts back, at the
// next open, a file whose rewrite the kill interrupted; what the killed run had removed stays
// removed and the second run removes the rest.
//
// Each kill costs a copy of a root, the killed run, the run that completes it and the sqlite3
// shell, several times dearer under the sanitizers: there a third of the rounds and of the calls
// are taken. The moments and the calls come from a printed seed (see tests/sweep_sample.h);
// Q8_FULL_SWEEP=1 kills at every call.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/nippo/e2e_fixture.h"
#include "tests/sweep_sample.h"

namespace q8test {
namespace {

constexpr const char* kMonth = "202402";
constexpr const char* kLastDay = "20240229";
const std::vector<std::string> kSample = SampleOptions(24, 11, 4);
constexpr int kRounds = 30;
constexpr int kKilled = 128 + SIGKILL;

namespace fs = std::filesystem;

// Every round purges a fresh copy of one sample root, so the expected end state is worked out
// once. A failed run would log into the sample's own log directory, named in its settings; no run
// here fails.
class E2EKill : public ::testing::Test {
 protected:
  E2EKill()
      : sample_(kSample),
        expected_(
            WithoutDb(ExpectFilesAfter(sample_.Files(), ExpectPurge(sample_.Db(), kLastDay)))),
        expectedDb_(sample_.ExpectDbAfter(ExpectPurge(sample_.Db(), kLastDay))) {}

  std::string Fresh() {
    const std::string root = sample_.temp().path() + "/run" + std::to_string(round_++);
    fs::copy(sample_.root(), root, fs::copy_options::recursive);
    return root;
  }

  // The root is as one undisturbed purge leaves it, and the store's backups are gone.
  void CheckEnd(const std::string& root) const {
    EXPECT_EQ(TreeDiff(expected_, WithoutDb(ReadTree(root))), std::vector<std::string>{});
    EXPECT_EQ(DbContent(root + "/datadb/q8nippo.db"), expectedDb_);
    EXPECT_TRUE(IsEmptyDir(root + "/data/tmp"));
  }

 private:
  const SampleRoot sample_;
  const Tree expected_;
  const std::string expectedDb_;
  int round_ = 0;
};

TEST_F(E2EKill, ARunKilledAtAnyMomentIsCompletedByTheNextRun) {
  // An undisturbed run gives the span in which the kills fall.
  const std::string undisturbed = Fresh();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunProgram(ToolPath(), {undisturbed, kMonth}), 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  CheckEnd(undisturbed);
  fs::remove_all(undisturbed);

  SweepSample sweep("kill sweep");
  const long rounds = kRounds / SweepSample::Every({1, 4});
  std::uniform_int_distribution<long> moment(0, span.count());
  int killed = 0;
  for (long k = 0; k < rounds && !HasFailure(); ++k) {
    const long delay = moment(sweep.random());
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us of " +
                 std::to_string(span.count()));
    const std::string root = Fresh();
    Child run(ToolPath(), {root, kMonth});
    usleep(static_cast<useconds_t>(delay));
    run.Kill(SIGKILL);
    const int exit = run.Wait();
    ASSERT_TRUE(exit == kKilled || exit == 0) << exit;
    if (exit == kKilled) ++killed;

    ASSERT_EQ(RunProgram(ToolPath(), {root, kMonth}), 0);
    CheckEnd(root);
    fs::remove_all(root);
  }
  // The kills must mostly land inside a run, or the test proves little; a loaded machine makes
  // some runs faster than the one measured.
  EXPECT_GE(killed, rounds / 3);
}

// The purge run by q8probe, which kills itself just before its Nth platform call: the calls of an
// undisturbed purge are counted once and the kills spread over them, one every kStretches-th part
// of them from a start drawn anew each run, so that no step of the file work longer than that
// goes untested without a run per call.
TEST_F(E2EKill, APurgeKilledAtAnyStepOfItsFileWorkIsCompletedByTheNextRun) {
  const std::string counted = Fresh();
  Child whole(ProbePath(), {"purge", counted, kLastDay, "0"});
  const std::string done = whole.ReadLine();
  ASSERT_EQ(whole.Wait(), 0);
  ASSERT_EQ(done.rfind("done ", 0), 0u) << done;
  const long calls = std::stol(done.substr(5));
  constexpr int kStretches = 20;
  ASSERT_GT(calls, kStretches);
  fs::remove_all(counted);

  SweepSample sweep("kill sweep");
  const long stretch = calls / kStretches;
  for (const long at : sweep.Points(1, calls, {stretch, 3 * stretch})) {
    if (HasFailure()) break;
    SCOPED_TRACE("killed at call " + std::to_string(at) + " of " + std::to_string(calls));
    const std::string root = Fresh();
    Child run(ProbePath(), {"purge", root, kLastDay, std::to_string(at)});
    ASSERT_EQ(run.Wait(), kKilled);

    ASSERT_EQ(RunProgram(ToolPath(), {root, kMonth}), 0);
    CheckEnd(root);
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace q8test
