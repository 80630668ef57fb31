// q8probe log: a log file as the tool leaves it after two failed runs, read back.
#include <gtest/gtest.h>

#include <string>

#include "core/object/cq8app.h"
#include "platform/test_env.h"
#include "tests/app_state.h"
#include "tests/report_root.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using namespace std::string_literals;

TEST(ProbeLog, DecodesEachMessageAndKeepsTheRest) {
  TempDir dir;
  // Text mode makes every CR LF of the message log CR CR LF, and the entry's own "\n" a last
  // CR LF. Between the entries, a line of the SQL trace, which is no hex.
  const string log = "2024/02/29 13:05:09 " +
                     LogHex("[cq8nippo:3031] ret[-101] date=[20240229] errno=[13]") + "\r\r\n" +
                     LogHex("ret[-100]") + "\r\r\n\r\n" + "BEGIN IMMEDIATE 0ms\r\n" +
                     "2024/03/01 00:00:00 " + LogHex("\x82\xa0 caf\xc3\xa9") + "\r\r\n\r\n";
  WriteFileBytes(dir.Sub("q8nippodel.log"), log);
  const string expected =
      "2024/02/29 13:05:09 [cq8nippo:3031] ret[-101] date=[20240229] errno=[13]\n"
      "ret[-100]\n"
      "BEGIN IMMEDIATE 0ms\n"
      "2024/03/01 00:00:00 \x82\xa0 caf\xc3\xa9\n";
  string out;
  EXPECT_EQ(RunProgram(ProbePath(), {"log", dir.Sub("q8nippodel.log")}, &out), 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(RunProgram(ProbePath(), {"log"}, &out, log), 0);
  EXPECT_EQ(out, expected);
  EXPECT_EQ(RunProgram(ProbePath(), {"log", dir.Sub("missing")}, &out), 1);
}

// Only the message log's own lines are decoded: a line of the SQL trace or of an error block
// that happens to be an even run of hex digits ends in one CR, not the message's two, and is
// no message.
TEST(ProbeLog, DecodesOnlyLinesOfTheMessageLogsForm) {
  struct Case {
    const char* name;
    string log;
    string out;
  };
  const Case kCases[] = {
      {"a trace entry of hex digits", "2024/02/29 13:05:09 deadbeef\r\n",
       "2024/02/29 13:05:09 deadbeef\n"},
      {"a day on a trace entry's second line",
       "2024/02/29 13:05:09 param\r\n20240229\r\n", "2024/02/29 13:05:09 param\n20240229\n"},
      {"a day after a message entry",
       "2024/02/29 13:05:09 " + LogHex("ret[-101]") + "\r\r\n\r\n20240229\r\n",
       "2024/02/29 13:05:09 ret[-101]\n20240229\n"},
      {"hex without the prefix, outside an entry", "deadbeef\r\r\n", "deadbeef\n"},
      {"control bytes of a message",
       "2024/02/29 13:05:09 " + LogHex("a\x1b[2Jb\tc\x7f") + "\r\r\n\r\n",
       "2024/02/29 13:05:09 a\\x1b[2Jb\\x09c\\x7f\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    string out;
    EXPECT_EQ(RunProgram(ProbePath(), {"log"}, &out, c.log), 0);
    EXPECT_EQ(out, c.out);
  }
}

// A message that begins with a line feed leaves its entry's first line a date prefix and nothing;
// the entry is still the message log's, written here by the library's own writers.
TEST(ProbeLog, DecodesAnEntryWhoseFirstMessageIsEmpty) {
  TempDir dir;
  const string path = dir.Sub("q8nippodel.log");
  {
    ScopedAppState app;
    platform::ScopedTestEnv env;
    env.set_local_time({2024, 2, 29, 13, 5, 9});
    SetLogFile(path.c_str());
    WriteLogEntry("\n[cq8nippo:%d] ret[%d]", 3031, -101);
    LogPrintf("BEGIN IMMEDIATE\n");  // as the SQL trace writes a line
    WriteLogEntry("\n");             // two empty messages
    LogPrintf("%d msec\n", 0);
  }
  string out;
  EXPECT_EQ(RunProgram(ProbePath(), {"log", path}, &out), 0);
  EXPECT_EQ(out,
            "2024/02/29 13:05:09 \n"
            "[cq8nippo:3031] ret[-101]\n"
            "2024/02/29 13:05:09 BEGIN IMMEDIATE\n"
            "2024/02/29 13:05:09 \n"
            "\n"
            "2024/02/29 13:05:09 0 msec\n");
}

// A line that is no message passes whole: a NUL in it (as a lost write can leave in the file) is
// shown as \x00, and its other bytes stay as they are.
TEST(ProbeLog, PassesAPlainLineWholeWithItsNuls) {
  struct Case {
    const char* name;
    string log;
    string out;
  };
  const Case kCases[] = {
      {"a NUL inside a trace line", "2024/02/29 13:05:09 param=[a\0b]\tx\r\n"s,
       "2024/02/29 13:05:09 param=[a\\x00b]\tx\n"},
      {"NULs without a line end", "ret\0\0"s, "ret\\x00\\x00\n"},
      {"a NUL among hex digits",
       "2024/02/29 13:05:09 61\0"
       "62\r\r\n"s,
       "2024/02/29 13:05:09 61\\x0062\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    string out;
    EXPECT_EQ(RunProgram(ProbePath(), {"log"}, &out, c.log), 0);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace q8test
