// q8probe repeat and repeatcode: the occurrence test and the repeat code from the command line,
// so that scripts can check a rule against another calendar.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "nippo/cq8repeatrule.h"
#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

// A comma list of dates, or "-" for none. False for an empty item.
bool ParseDates(const std::string& text, std::vector<int>* dates) {
  // The list stays as the caller gave it, which for RunRepeat is empty. Testing "-" first keeps
  // "no dates" apart from an empty argument, which is refused below.
  if (text == "-") return true;
  size_t from = 0;
  for (;;) {
    const size_t comma = text.find(',', from);
    // On the last item comma is npos, and npos as the length takes the rest of the text.
    // "20240101,20240108" gives the item at 0 with length 8, then moves from to 9 and takes what
    // is left.
    const std::string item = text.substr(from, comma == std::string::npos ? comma : comma - from);
    // Empty text and a leading, doubled or trailing comma all end here; dates read before that
    // stay in the list.
    if (item.empty()) return false;
    dates->push_back(std::atoi(item.c_str()));
    if (comma == std::string::npos) return true;
    from = comma + 1;
  }
}

int RunRepeat(const std::vector<std::string>& args) {
  CQ8RepeatRule rule;
  // The count is tested first, so that args[5] to args[7] exist when they are read. The flags must
  // be exactly seven characters of 0 or 1, because the loop below turns each into a number by
  // subtracting '0'.
  bool ok = args.size() == 8 && ParseDates(args[5], &rule.listed) &&
            ParseDates(args[6], &rule.excluded) && args[7].size() == 7 &&
            args[7].find_first_not_of("01") == std::string::npos;
  if (!ok) {
    std::fprintf(stderr,
                 "usage: q8probe repeat START CODE LIMIT END N LISTED EXCLUDED FLAGS\n"
                 "  LISTED, EXCLUDED: YYYYMMDD,... or -   FLAGS: seven of 0/1, Monday first\n");
    return 2;
  }
  rule.start_date = std::atoi(args[0].c_str());
  rule.code = std::atoi(args[1].c_str());
  rule.limit = std::atoi(args[2].c_str());
  rule.end_date = std::atoi(args[3].c_str());
  rule.interval = std::atoi(args[4].c_str());
  for (int k = 0; k < 7; ++k) rule.weekdays[k] = args[7][k] - '0';
  // The start date goes in twice, as the second argument and again before the interval. The result
  // is printed and not returned, so scripts read -1 and -2 from the output while the exit code
  // stays 0.
  const int result =
      HasOccurrence(rule.listed_dates(), rule.start_date, rule.code, rule.limit, rule.end_date,
                    rule.listed_count(), rule.excluded_dates(), rule.excluded_count(),
                    rule.start_date, rule.interval, rule.weekdays);
  std::printf("%d\n", result);
  return 0;
}

int RunRepeatCode(const std::vector<std::string>& args) {
  if (args.size() != 5) {
    std::fprintf(stderr, "usage: q8probe repeatcode TYPE WEEK WEEKDAY DAY KIND\n");
    return 2;
  }
  // TYPE comes first on the command line but last in the call, and DAY is handed over as text.
  std::printf("%d\n", MakeRepeatCode(std::atoi(args[1].c_str()), std::atoi(args[2].c_str()),
                                     std::atoi(args[3].c_str()), args[4].c_str(),
                                     std::atoi(args[0].c_str())));
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(repeat,
                "repeat START CODE LIMIT END N LISTED EXCLUDED FLAGS  (prints 1, 0, -1, -2)",
                RunRepeat);
Q8PROBE_COMMAND(repeatcode, "repeatcode TYPE WEEK WEEKDAY DAY KIND  (prints the code or -1)",
                RunRepeatCode);

}  // namespace q8probe
