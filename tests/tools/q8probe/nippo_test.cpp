// q8probe nippo, run as a program on the sample report database: a report added, modified and
// deleted by another process, committed or rolled back as the tool ends its run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/object/appdb_fixture.h"
#include "tests/report_root.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

class ProbeNippoTest : public AppDbTest {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    MakeDb();
    PutReportUsers(dir_.path(), {11, 12, 13, 14, 15});
    PutUnder(dir_.path(), "data/q8app",
             "object 1\r\nlogpath=" + dir_.Sub("q8.log") + "\r\nend\r\n");
  }
  // Runs q8probe nippo with the values on standard input and standard error joined to standard
  // output; the exit status.
  int Nippo(std::vector<string> args, const string& values, string* out) const {
    std::vector<string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", ProbePath(), "nippo", dir_.path()};
    shell.insert(shell.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shell, out, values);
  }
};

// After report 5 of case 3 (manager 11, end user 203, product 501, 20240228 1500-1600).
constexpr const char* kAfterReport5 =
    "tanto=11\r\ncenduser=203\r\nshohin=501\r\nsdate=20240301\r\nstime=0900\r\n"
    "otherto=12,13\r\ncopyto=14\r\n";

TEST_F(ProbeNippoTest, AddsModifiesAndDeletesAReport) {
  string out;
  ASSERT_EQ(Nippo({"add", "5"}, kAfterReport5, &out), 0) << out;
  EXPECT_EQ(out, "6\n");
  EXPECT_EQ(Shell("select nmid, tanto, stime from Q8TT_NIPPO where ID=6;"
                  "select group_concat(ID) from Q8TT_NIPPO_USER where nid=6;"
                  "select group_concat(ID) from Q8TT_NIPPO_COPYUSER where nid=6;"),
            "3|11|0900\n12,13\n14\n");

  ASSERT_EQ(Nippo({"modify", "6"}, string(kAfterReport5) + "stime=1000\r\notherto=15\r\n", &out), 0)
      << out;
  EXPECT_EQ(out, "");
  EXPECT_EQ(Shell("select stime from Q8TT_NIPPO where ID=6;"
                  "select group_concat(ID) from Q8TT_NIPPO_USER where nid=6;"),
            "1000\n12,13,15\n");

  ASSERT_EQ(Nippo({"delete", "6"}, "", &out), 0) << out;
  EXPECT_EQ(Shell("select count(*) from Q8TT_NIPPO where ID=6; select count(*) from "
                  "Q8TT_NIPPO_MANAGE where ID=3;"),
            "0\n1\n");
  EXPECT_FALSE(FileExists(dir_.Sub("q8.log")));
}

TEST_F(ProbeNippoTest, FailuresAreRolledBackAndLogged) {
  struct Case {
    const char* name;
    std::vector<string> args;
    string values;
    string out;
    bool locked;  // whether users were locked on the way
  };
  const Case kCases[] = {
      // Refused before anything is locked or written.
      {"a refused value",
       {"add"},
       "tanto=11\r\ncdealer=5\r\nsdate=20241340\r\n",
       "code -206\n",
       false},
      {"an unknown key", {"add"}, "tanto=11\r\nkind=3\r\n", "code -300\n", false},
      // The new case row is written before the report is refused for its missing date.
      {"no date", {"add"}, "tanto=11\r\ncdealer=5\r\notherto=12\r\n", "code -200\n", true},
      {"another end user",
       {"add", "5"},
       "tanto=11\r\ncenduser=9\r\nsdate=20240301\r\n",
       "code -1006\n",
       true},
  };
  for (const Case& c : kCases) {
    string out;
    EXPECT_EQ(Nippo(c.args, c.values, &out), 1) << c.name;
    EXPECT_EQ(out, c.out) << c.name;
    EXPECT_EQ(Shell("select count(*) from Q8TT_NIPPO_MANAGE; select count(*) from Q8TT_NIPPO;"),
              "3\n5\n")
        << c.name;
    EXPECT_EQ(FileExists(dir_.Sub("data/q8user/11/q8nippo/locksts")), c.locked) << c.name;
  }
  // The tool's log entry: the message log of the run that failed on a statement.
  const string log = ReadFileBytes(dir_.Sub("q8.log"));
  EXPECT_NE(log.find(LogHex("InsertDB Insert_Sql ret[-200]")), string::npos) << log;

  // Report 5's copy recipient 14 is locked by another run.
  std::filesystem::create_directories(dir_.Sub("data/q8user/14/q8nippo"));
  Child holder(ProbePath(), {"hold", dir_.Sub("data/q8user/14/q8nippo/locksts"), "rw", "r"});
  ASSERT_EQ(holder.ReadLine(), "held");
  string out;
  EXPECT_EQ(Nippo({"delete", "5"}, "", &out), 1);
  EXPECT_EQ(out, "code -1116\n");
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_NE(
      ReadFileBytes(dir_.Sub("q8.log")).find(LogHex("[cq8nippo:2862] ret[-101] id=[5] tanto=[13]")),
      string::npos);
  EXPECT_EQ(Shell("select count(*) from Q8TT_NIPPO where ID=5;"), "1\n");
}

// --fail N fails the Nth platform call once and names it; a call past the run's end fails none,
// and the run is the one --fail 0 makes.
TEST_F(ProbeNippoTest, FailsOneCall) {
  string plain;
  {
    TempDir copy;
    std::filesystem::copy(dir_.path(), copy.path(), std::filesystem::copy_options::recursive);
    std::vector<string> shell{
        "-c", "exec \"$0\" \"$@\" 2>&1", ProbePath(), "nippo", copy.path(), "add", "5", "--fail",
        "0"};
    ASSERT_EQ(RunProgram("/bin/sh", shell, &plain, kAfterReport5), 0) << plain;
  }
  ASSERT_EQ(plain.rfind("commit ", 0), 0u) << plain;
  const size_t at = plain.find("calls ");
  ASSERT_NE(at, string::npos) << plain;
  EXPECT_EQ(plain.substr(plain.find('\n', at)), "\n6\n");
  const long calls = std::atol(plain.c_str() + at + 6);

  string out;
  EXPECT_EQ(Nippo({"add", "5", "--fail", std::to_string(calls + 1)}, kAfterReport5, &out), 0);
  EXPECT_EQ(out, plain);
  EXPECT_EQ(Shell("select count(*) from Q8TT_NIPPO where ID=6;"), "1\n");

  Nippo({"delete", "6", "--fail", "1"}, "", &out);
  EXPECT_NE(out.find("failed call 1: "), string::npos) << out;
}

TEST_F(ProbeNippoTest, Usage) {
  for (const auto& args : std::vector<std::vector<string>>{
           {}, {"modify"}, {"delete"}, {"add", "1", "2"}, {"copy", "1"}}) {
    string out;
    EXPECT_EQ(Nippo(args, "", &out), 2) << (args.empty() ? "" : args[0]);
  }
}

}  // namespace
}  // namespace q8test
