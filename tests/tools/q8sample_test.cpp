// q8sample as its users run it: a root named relative to the directory they are in, then the tool
// and the web side's report operations (q8probe nippo) run on it from elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;

// Runs a program from the directory dir; its exit status, standard error joined to *out.
int RunIn(const string& dir, const string& program, std::vector<string> args, string* out,
          const string& input = "") {
  args.insert(args.begin(), {"-c", "cd \"$0\" && exec \"$@\" 2>&1", dir, program});
  return RunProgram("/bin/sh", args, out, input);
}

class SampleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.Sub("work"));
    fs::create_directories(dir_.Sub("elsewhere"));
    string out;
    ASSERT_EQ(RunIn(dir_.Sub("work"), SamplePath(), {"root", "--cases", "6", "--seed", "5"}, &out),
              0)
        << out;
  }
  string Root() const { return dir_.Sub("work/root"); }

  TempDir dir_;
};

// The log path in the settings names the root's log wherever the sample was made from, so that a
// failing run started in another directory logs there.
TEST_F(SampleTest, RelativeRootGivesAnAbsoluteLogPath) {
  const string log = Root() + "/log/q8nippodel.log";
  EXPECT_NE(ReadFileBytes(Root() + "/data/q8app").find("\r\nlogpath=" + log + "\r\n"), string::npos)
      << ReadFileBytes(Root() + "/data/q8app");

  // A purge that fails on a missing stored query writes its message log.
  Sqlite3Output(Root() + "/datadb/q8nippo.db",
                "DELETE FROM Q8TT_NIPPO_SYNTAX WHERE syid = '0000203001';");
  string out;
  EXPECT_EQ(RunIn(dir_.Sub("elsewhere"), ToolPath(), {Root(), "202406"}, &out), 1) << out;
  EXPECT_FALSE(ReadFileBytes(log).empty());
  EXPECT_FALSE(fs::exists(dir_.Sub("elsewhere/root")));
}

// The web side's add reads the visit purpose's name from the master: the sample's purposes and
// the one a report takes when it names none.
TEST_F(SampleTest, ReportsCanBeAddedOnASampleRoot) {
  struct Case {
    const char* name;
    string values;
    string purpose;  // "hmokuteki|hmokutekistr" of the new row, in the database's UTF-8
  };
  const Case kCases[] = {
      {"no purpose given", "tanto=1\ncdealer=5\nsdate=20240105\n", "12|\u305d\u306e\u4ed6"},
      {"purpose 2", "tanto=1\ncdealer=5\nsdate=20240105\nhmokuteki=2\n", "2|\u5546\u8ac7"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    string out;
    ASSERT_EQ(RunIn(dir_.Sub("elsewhere"), ProbePath(), {"nippo", Root(), "add"}, &out, c.values),
              0)
        << out;
    const string id = out.substr(0, out.find('\n'));
    EXPECT_EQ(Sqlite3Output(
                  Root() + "/datadb/q8nippo.db",
                  "SELECT hmokuteki || '|' || hmokutekistr FROM Q8TT_NIPPO WHERE ID = " + id + ";"),
              c.purpose + "\n");
  }
}

// A refused argument is named with what it takes, and nothing is made.
TEST(SampleArguments, ARefusedArgumentIsNamedWithItsRange) {
  struct Case {
    std::vector<string> args;
    string message;
  };
  const Case kCases[] = {
      {{"--cases", "-1"}, "q8sample: --cases takes a number from 0 to 1000000, not '-1'\n"},
      {{"--users", "1"}, "q8sample: --users takes a number from 2 to 100000, not '1'\n"},
      {{"--months", "12x"}, "q8sample: --months takes a number from 1 to 1200, not '12x'\n"},
      {{"--from", "202413"},
       "q8sample: --from takes a month YYYYMM from 190001 to 999912, not '202413'\n"},
      {{"--count", "3"}, "q8sample: unknown option --count\n"},
      {{"--seed"}, "q8sample: --seed needs a value\n"},
      {{"other"}, "q8sample: one root only, not also 'other'\n"},
  };
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.message);
    std::vector<string> args = {dir.Sub("root")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    string out;
    EXPECT_EQ(RunIn(dir.path(), SamplePath(), args, &out), 2);
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.message);
    EXPECT_FALSE(fs::exists(dir.Sub("root")));
  }
}

// The usage tells what a root made without options holds: the cases and the users it counts
// (those with a record and the one who has left) are those the maker then reports.
TEST(SampleArguments, TheUsageCountsWhatTheDefaultsMake) {
  TempDir dir;
  string usage;
  EXPECT_EQ(RunIn(dir.path(), SamplePath(), {"--help"}, &usage), 2);
  std::smatch cases, users;
  ASSERT_TRUE(std::regex_search(usage, cases, std::regex(R"(N cases \((\d+)\))"))) << usage;
  ASSERT_TRUE(std::regex_search(usage, users, std::regex(R"((\d+) in all)"))) << usage;
  string out;
  ASSERT_EQ(RunIn(dir.path(), SamplePath(), {"root"}, &out), 0) << out;
  EXPECT_TRUE(std::regex_search(
      out, std::regex("^root: " + cases[1].str() + " cases, \\d+ reports, " + users[1].str() +
                      " users\n$")))
      << out;
}

}  // namespace
}  // namespace q8test
