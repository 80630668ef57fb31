// q8probe repeat and q8probe repeatcode, run as programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_util.h"

namespace q8test {
namespace {

// A result of -1 is an answer and not a failed run: repeat with 999 and repeatcode with -1 as its
// fourth value print it and still exit 0.
TEST(ProbeRepeat, PrintsTheOccurrenceTestAndTheCode) {
  // The two rows with 1003 differ only in their last seven digits: for 20240108, a Monday, 1000000
  // gives 1 and 0100000 gives 0.
  const struct {
    std::vector<std::string> args;
    std::string out;
  } kCases[] = {
      {{"repeat", "19990301", "1002", "2", "19990415", "1", "-", "19990301,19990401", "0000000"},
       "0\n"},
      {{"repeat", "20240131", "1", "2", "20240201", "0", "-", "20240131", "0000000"}, "1\n"},
      {{"repeat", "20240101", "0", "1", "-1", "0", "20240105,20240103", "20240103,20240105",
        "0000000"},
       "0\n"},
      {{"repeat", "20240103", "1003", "2", "20240108", "0", "-", "-", "1000000"}, "1\n"},
      {{"repeat", "20240103", "1003", "2", "20240108", "0", "-", "-", "0100000"}, "0\n"},
      {{"repeat", "20240101", "999", "1", "-1", "0", "-", "-", "0000000"}, "-1\n"},
      {{"repeatcode", "2", "6", "6", "0", "x"}, "157\n"},
      {{"repeatcode", "5", "0", "0", "0", "Y"}, "1002\n"},
      {{"repeatcode", "3", "0", "0", "-1", ""}, "-1\n"},
  };
  for (const auto& c : kCases) {
    std::string out;
    EXPECT_EQ(RunProgram(ProbePath(), c.args, &out), 0) << c.args[1];
    EXPECT_EQ(out, c.out) << c.args[1];
  }
}

TEST(ProbeRepeat, MalformedArgumentsAreAUsageError) {
  // Row one lacks repeat's eighth value, rows two and three end in six and eight digits where
  // seven are needed, row four's date list ends in a comma, and the last lacks repeatcode's fifth
  // value, which may be empty but not left out.
  const std::vector<std::vector<std::string>> kCases = {
      {"repeat", "20240101", "1", "2", "20240102", "0", "-", "-"},
      {"repeat", "20240101", "1", "2", "20240102", "0", "-", "-", "000000"},
      {"repeat", "20240101", "1", "2", "20240102", "0", "-", "-", "00000002"},
      {"repeat", "20240101", "1", "2", "20240102", "0", "20240101,", "-", "0000000"},
      {"repeatcode", "1", "0", "0", "0"},
  };
  for (const auto& args : kCases) {
    std::string out;
    EXPECT_EQ(RunProgram(ProbePath(), args, &out), 2) << args.size();
    // Standard output stays empty, so a caller reading the result cannot take a usage text for
    // one.
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace q8test
