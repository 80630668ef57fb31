// What the scripts take from their callers: the parallel jobs from the environment, the demo's
// month from its argument.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace {

using std::string;

// The jobs the scripts give the build and ctest, under env's arguments (assignments and -u NAME).
string Jobs(std::vector<string> env) {
  env.insert(env.begin(), {"-u", "CMAKE_BUILD_PARALLEL_LEVEL", "-u", "CTEST_PARALLEL_LEVEL"});
  env.insert(env.end(), {"/bin/bash", "-c", ". \"$0\" && echo \"$(q8_jobs) $(q8_ctest_jobs)\"",
                         Q8_SOURCE_DIR "/scripts/deps.sh"});
  string out;
  EXPECT_EQ(q8test::RunProgram("/usr/bin/env", env, &out), 0) << out;
  return out;
}

TEST(ScriptJobs, TheEnvironmentSetsTheBuildAndCtestJobs) {
  string cores;
  ASSERT_EQ(q8test::RunProgram("/usr/bin/nproc", {}, &cores), 0);
  cores.pop_back();
  EXPECT_EQ(Jobs({}), cores + " " + cores + "\n");
  EXPECT_EQ(Jobs({"CMAKE_BUILD_PARALLEL_LEVEL=3"}), "3 " + cores + "\n");
  EXPECT_EQ(Jobs({"CTEST_PARALLEL_LEVEL=5"}), cores + " 5\n");
  EXPECT_EQ(Jobs({"CMAKE_BUILD_PARALLEL_LEVEL=3", "CTEST_PARALLEL_LEVEL=5"}), "3 5\n");
}

// A month the demo cannot count by is refused before anything is built or made.
TEST(ScriptDemo, ARefusedMonthIsNamedAndFailsTheRun) {
  for (const char* month : {"202413", "202400", "2024", "2024022", "2024/2/", "20240x"}) {
    SCOPED_TRACE(month);
    string out;
    EXPECT_EQ(q8test::RunProgram("/bin/bash",
                                 {"-c", "exec bash \"$0\" \"$1\" 2>&1",
                                  Q8_SOURCE_DIR "/scripts/demo.sh", month},
                                 &out),
              2);
    EXPECT_EQ(out, "demo.sh: MONTH is a month YYYYMM (202402 by default), not '" + string(month) +
                       "'\n");
  }
}

}  // namespace
