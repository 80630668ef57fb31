/*
 * Checks how a repeat setting becomes a code and whether a repeat still has an occurrence.
 * MakeRepeatCode packs type, week, weekday and day into one number, and that number picks the
 * search HasOccurrence runs: 1 means a date that is not excluded remains, 0 that none does, -1
 * that the arguments are refused. Fixed tables pin down the codes, the date helpers and the edges
 * of each search. Two random tests follow, one with numbers that are no dates and one against an
 * independent walk over the calendar. Their seeds are constants, so a failing round can be
 * repeated.
 */
#include "nippo/cq8repeatrule.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/nippo/calendar_walk.h"

namespace {

TEST(RepeatRule, MakeRepeatCodeCoversEveryType) {
  // kind is read for type 5 only, and week, weekday and day only by the types that need them. The
  // rows with out-of-range values for other types hold this in place.
  struct Case {
    int type, week, weekday, day;
    const char* kind;
    int code;
  };
  // Type 2 gives 11 + weekday for every week and 100 + 10 * (week - 1) + 1 + weekday for week k,
  // Sunday being 0: week 3 on weekday 2 is 100 + 20 + 1 + 2 = 123. Weeks from 6 up mean the last
  // one, 151 to 157. Type 3 gives 50 + day, so day 31 is 81, and day 0 or a day above 31 gives 50,
  // the last day of the month.
  const Case cases[] = {
      {1, 0, 0, 0, "", 1},
      // Every week, week k, the last week.
      {2, 0, 0, 0, "", 11},
      {2, 0, 6, 0, "", 17},
      {2, 1, 0, 0, "", 101},
      {2, 3, 2, 0, "", 123},
      {2, 5, 6, 0, "", 147},
      {2, 6, 6, 0, "", 157},
      {2, 9, 0, 0, "", 151},
      {2, -1, 0, 0, "", -1},
      {2, 0, 7, 0, "", -1},
      {2, 0, -1, 0, "", -1},
      {3, 0, 0, 1, "", 51},
      {3, 0, 0, 31, "", 81},
      {3, 0, 0, 0, "", 50},
      {3, 0, 0, 32, "", 50},
      {3, 0, 0, -1, "", -1},
      // The week and weekday of other types are not looked at.
      {3, -1, 9, 15, "", 65},
      {1, -1, -1, -1, "", 1},
      {4, 0, 0, 0, "", 0},
      {5, 0, 0, 0, "w", 1001},
      {5, 0, 0, 0, "W", 1001},
      {5, 0, 0, 0, "m", 1002},
      {5, 0, 0, 0, "Y", 1002},
      {5, 0, 0, 0, "d", 1000},
      {5, 0, 0, 0, "", 1000},
      {5, 0, 0, 0, nullptr, 1000},
      {5, 0, 0, 0, "x", 1000},
      {6, 0, 0, 0, "", 1003},
      {0, 0, 0, 0, "", -1},
      {7, 0, 0, 0, "", -1},
      {-1, 0, 0, 0, "", -1},
  };
  for (const Case& c : cases) {
    // The arguments come in another order than the struct's fields, with the type last. The
    // message replaces a null kind, since streaming a null char pointer is undefined.
    EXPECT_EQ(MakeRepeatCode(c.week, c.weekday, c.day, c.kind, c.type), c.code)
        << "type " << c.type << " week " << c.week << " weekday " << c.weekday << " day " << c.day
        << " kind " << (c.kind ? c.kind : "(null)");
  }
}

TEST(RepeatRule, NormalizeDateCarriesForwardOnly) {
  // Surplus days are carried through as many months as it takes: 99 January 2024 less 31 is 68
  // February, less 29 is 39 March, less 31 is 8 April. Input outside eight digits gives -1, but
  // the result may grow to nine digits, as 32 December 9999 shows.
  const std::pair<int, int> cases[] = {
      {20240315, 20240315},  {20210229, 20210301}, {21000229, 21000301}, {20000230, 20000301},
      {20240229, 20240229},  {20241232, 20250101}, {20240132, 20240201}, {20240431, 20240501},
      {20240199, 20240408},  {20240100, 20240100},  // day 0 is not borrowed from December
      {20241399, 20241399},                         // no month 13: left as it is
      {10000101, 10000101},  {9999999, -1},        {100000000, -1},      {-20240101, -1},
      {99991232, 100000101},
  };
  for (const auto& [date, expected] : cases) EXPECT_EQ(NormalizeDate(date), expected) << date;
}

TEST(RepeatRule, IsDateInListLooksAtTheFirstCountEntries) {
  const int list[] = {20240105, 20240103, 20240110};
  EXPECT_EQ(IsDateInList(3, 20240103, list), 1);
  // 20240110 is the third entry, so with a count of 2 it must not be found.
  EXPECT_EQ(IsDateInList(2, 20240110, list), 0);
  EXPECT_EQ(IsDateInList(0, 20240105, list), 0);
  // With a count of 0 the list is not read, so null is allowed. From a count of 1 on, null is an
  // error, as is a negative count.
  EXPECT_EQ(IsDateInList(0, 20240105, nullptr), 0);
  EXPECT_EQ(IsDateInList(1, 20240105, nullptr), -1);
  EXPECT_EQ(IsDateInList(-1, 20240105, list), -1);
}

TEST(RepeatRule, IntervalMatches) {
  struct MonthlyCase {
    int date;
    const char* base;
    int n;
    bool match;
  };
  // The base's day is lowered to the length of the month asked about. From 31 January, 29 February
  // 2024 matches and the 28th does not; from 29 February, 28 February 2025 matches at n = 12. The
  // month distance has to be a multiple of n in either direction.
  const MonthlyCase monthly[] = {
      {20240131, "20240131", 1, true},  {20240229, "20240131", 1, true},
      {20240228, "20240131", 1, false}, {20240331, "20240131", 1, true},
      {20240430, "20240131", 1, true},  {20240429, "20240131", 1, false},
      {20250228, "20240229", 12, true}, {20250128, "20240229", 12, false},
      {20240215, "20240115", 2, false}, {20240315, "20240115", 2, true},
      {20231115, "20240115", 2, true},  // months before the base count as well
  };
  for (const auto& c : monthly) {
    EXPECT_EQ(IsMonthlyMatch(c.date, c.base, c.n), c.match) << c.date << " " << c.base;
  }
  // An interval of 0 matches no day, not even the base itself. Note that the base comes first
  // here, while IsMonthlyMatch takes the date first.
  EXPECT_FALSE(IsDayIntervalMatch("20240101", 0, 20240101));
  EXPECT_TRUE(IsDayIntervalMatch("20240101", 3, 20240101));
  EXPECT_TRUE(IsDayIntervalMatch("20240101", 3, 20240104));
  EXPECT_FALSE(IsDayIntervalMatch("20240101", 3, 20240105));
  // 29 December is three days before the base, so days count backwards as well.
  EXPECT_TRUE(IsDayIntervalMatch("20240101", 3, 20231229));
  EXPECT_TRUE(IsDayIntervalMatch("20240101", 14, 20240115));
}

// One question to HasOccurrence. The end date counts only with limit 2, which is why rows with
// limit 0 or 1 can carry -1 or 0 there. n is the step of the interval codes 1000 to 1002, and
// flags are the weekdays of code 1003.
struct OccurrenceCase {
  const char* what;
  int start, code, limit, end;
  std::vector<int> listed;
  std::vector<int> excluded;
  int n;
  std::vector<int> flags;  // Monday first; empty = none chosen
  int expected;
  int base = 0;  // 0: the start
};

// Empty vectors are passed as null with a count of 0. A null list with a positive count therefore
// cannot be asked through this helper, and such cases call HasOccurrence directly.
int Ask(const OccurrenceCase& c) {
  const int* flags = c.flags.empty() ? nullptr : c.flags.data();
  return HasOccurrence(
      c.listed.empty() ? nullptr : c.listed.data(), c.start, c.code, c.limit, c.end,
      static_cast<int>(c.listed.size()), c.excluded.empty() ? nullptr : c.excluded.data(),
      static_cast<int>(c.excluded.size()), c.base == 0 ? c.start : c.base, c.n, flags);
}

// With limit 0 or 1 a valid code answers 1 without any search, even when no weekday is chosen. A
// step of 0 finds nothing for days and weeks but answers 1 for months, even with the start
// excluded.
TEST(RepeatRule, HasOccurrenceVectors) {
  // Many rows come in pairs, with end dates on each side of one occurrence. Code 13 from Monday 1
  // January 2024 means Tuesdays: with the 2nd and 9th excluded the next is the 16th, so end
  // 20240115 answers 0 and 20240116 answers 1. Every 3 days from base 1 January gives the 4th and
  // 7th, so a start on the 5th finds nothing by the 6th and an occurrence by the 7th.
  const std::vector<OccurrenceCase> cases = {
      // Without an end date every valid code has an occurrence; a list ignores the limit.
      {"daily, no end", 20240101, 1, 1, -1, {}, {20240101}, 0, {}, 1},
      {"last Saturday, limit 0", 20240101, 157, 0, 0, {}, {}, 0, {}, 1},
      {"chosen weekdays none, limit 1", 20240101, 1003, 1, -1, {}, {}, 0, {}, 1},
      {"code 150, no end", 20240101, 150, 1, -1, {}, {}, 0, {}, 1},
      {"list, all excluded",
       20240101,
       0,
       1,
       -1,
       {20240105, 20240103},
       {20240103, 20240105},
       0,
       {},
       0},
      {"list, one left after the end",
       20240101,
       0,
       2,
       20240102,
       {20240105, 20240103},
       {20240103},
       0,
       {},
       1},
      // Daily: the excluded 31 January moves on to day 32, which is 1 February.
      {"daily across a month", 20240131, 1, 2, 20240201, {}, {20240131}, 0, {}, 1},
      {"daily, all excluded to the end",
       20240131,
       1,
       2,
       20240201,
       {},
       {20240131, 20240201},
       0,
       {},
       0},
      // Weekly on Tuesday from a Monday; exclusions push the occurrence past the end.
      {"weekly, pushed past the end",
       20240101,
       13,
       2,
       20240115,
       {},
       {20240102, 20240109},
       0,
       {},
       0},
      {"weekly, pushed to the end", 20240101, 13, 2, 20240116, {}, {20240102, 20240109}, 0, {}, 1},
      // The last day of the month, by the Gregorian leap rule.
      {"last day, 2100 not leap", 21000201, 50, 2, 21000228, {}, {}, 0, {}, 1},
      {"last day, 2000 leap", 20000201, 50, 2, 20000228, {}, {}, 0, {}, 0},
      {"last day, next month", 20240415, 50, 2, 20240531, {}, {20240430}, 0, {}, 1},
      // Day d: months without it are passed over.
      {"day 31 from 15 April", 20240415, 81, 2, 20240530, {}, {}, 0, {}, 0},
      {"day 31 from 15 April, to 31 May", 20240415, 81, 2, 20240531, {}, {}, 0, {}, 1},
      {"day 30 skips February", 20240131, 80, 2, 20240329, {}, {}, 0, {}, 0},
      {"day 30 skips February, to 30 March", 20240131, 80, 2, 20240330, {}, {}, 0, {}, 1},
      {"day 29 in a leap February", 20240201, 79, 2, 20240229, {}, {}, 0, {}, 1},
      {"day 29 skips a common February", 20230201, 79, 2, 20230328, {}, {}, 0, {}, 0},
      {"day 15 already passed", 20240120, 65, 2, 20240214, {}, {}, 0, {}, 0},
      // Week k on a weekday; the fifth and the last.
      {"2nd Sunday", 20240101, 111, 2, 20240114, {}, {}, 0, {}, 1},
      {"2nd Sunday, before it", 20240101, 111, 2, 20240113, {}, {}, 0, {}, 0},
      {"1st Monday before the start", 20240102, 102, 2, 20240204, {}, {}, 0, {}, 0},
      {"1st Monday next month", 20240102, 102, 2, 20240205, {}, {}, 0, {}, 1},
      {"5th Sunday skips February", 20240201, 141, 2, 20240330, {}, {}, 0, {}, 0},
      {"5th Sunday in March", 20240201, 141, 2, 20240331, {}, {}, 0, {}, 1},
      {"5th Thursday of a leap February", 20240201, 145, 2, 20240229, {}, {}, 0, {}, 1},
      {"last Saturday is the 27th", 20240101, 157, 2, 20240126, {}, {}, 0, {}, 0},
      {"last Saturday on the 27th", 20240101, 157, 2, 20240127, {}, {}, 0, {}, 1},
      {"last Friday is the 29th", 20240301, 156, 2, 20240329, {}, {}, 0, {}, 1},
      {"last Friday excluded", 20240301, 156, 2, 20240425, {}, {20240329}, 0, {}, 0},
      // Codes no type produces: a last digit 0 works as Saturday; the sixth week never comes.
      {"code 110, 2nd Saturday", 20240101, 110, 2, 20240113, {}, {}, 0, {}, 1},
      {"code 110, before it", 20240101, 110, 2, 20240112, {}, {}, 0, {}, 0},
      {"code 150 ends at the end date", 20240101, 150, 2, 99991231, {}, {}, 0, {}, 0},
      // Every n days and weeks.
      {"every 3 days", 20240101, 1000, 2, 20240103, {}, {20240101}, 3, {}, 0},
      {"every 3 days, next", 20240101, 1000, 2, 20240104, {}, {20240101}, 3, {}, 1},
      {"every 3 days from another base", 20240105, 1000, 2, 20240106, {}, {}, 3, {}, 0, 20240101},
      {"every 3 days from another base, next",
       20240105,
       1000,
       2,
       20240107,
       {},
       {},
       3,
       {},
       1,
       20240101},
      {"every 2 weeks", 20240101, 1001, 2, 20240114, {}, {20240101}, 2, {}, 0},
      {"every 2 weeks, next", 20240101, 1001, 2, 20240115, {}, {20240101}, 2, {}, 1},
      {"every 0 days", 20240101, 1000, 2, 20241231, {}, {}, 0, {}, 0},
      {"every 0 weeks", 20240101, 1001, 2, 20241231, {}, {}, 0, {}, 0},
      // Every n months: the base's day, lowered to shorter months.
      {"monthly from 31 Jan", 20240131, 1002, 2, 20240228, {}, {20240131}, 1, {}, 0},
      {"monthly from 31 Jan, 29 Feb", 20240131, 1002, 2, 20240229, {}, {20240131}, 1, {}, 1},
      {"monthly, 31 Mar and 30 Apr",
       20240131,
       1002,
       2,
       20240430,
       {},
       {20240131, 20240229, 20240331},
       1,
       {},
       1},
      {"monthly, 30 Apr excluded too",
       20240131,
       1002,
       2,
       20240529,
       {},
       {20240131, 20240229, 20240331, 20240430},
       1,
       {},
       0},
      {"monthly, none before the end",
       19990301,
       1002,
       2,
       19990415,
       {},
       {19990301, 19990401},
       1,
       {},
       0},
      {"every 0 months", 20240101, 1002, 2, 20240101, {}, {20240101}, 0, {}, 1},
      {"yearly from 29 Feb", 20240229, 1002, 2, 20250227, {}, {20240229}, 12, {}, 0},
      {"yearly from 29 Feb, 28 Feb", 20240229, 1002, 2, 20250228, {}, {20240229}, 12, {}, 1},
      // Chosen weekdays, Monday first.
      {"Mondays from a Wednesday",
       20240103,
       1003,
       2,
       20240107,
       {},
       {},
       0,
       {1, 0, 0, 0, 0, 0, 0},
       0},
      {"Mondays, the next one", 20240103, 1003, 2, 20240108, {}, {}, 0, {1, 0, 0, 0, 0, 0, 0}, 1},
      {"Sundays", 20240101, 1003, 2, 20240107, {}, {}, 0, {0, 0, 0, 0, 0, 0, 1}, 1},
      {"Sundays excluded",
       20240101,
       1003,
       2,
       20240113,
       {},
       {20240107},
       0,
       {0, 0, 0, 0, 0, 0, 1},
       0},
      {"no weekday chosen", 20240101, 1003, 2, 20241231, {}, {}, 0, {0, 0, 0, 0, 0, 0, 0}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(Ask(c), c.expected) << c.what;
}

TEST(RepeatRule, HasOccurrenceRefusesInvalidArguments) {
  // Codes no repeat type produces, with a limit that would otherwise answer 1 at once.
  for (int code : {-1, -50, 2, 10, 18, 49, 82, 100, 108, 109, 118, 149, 158, 500, 999, 1004}) {
    OccurrenceCase c{"code", 20240101, code, 1, -1, {}, {}, 1, {}, -1};
    EXPECT_EQ(Ask(c), -1) << code;
  }
  const std::vector<OccurrenceCase> cases = {
      {"start of seven digits", 9999999, 1, 1, -1, {}, {}, 0, {}, -1},
      {"start of nine digits", 100000000, 1, 1, -1, {}, {}, 0, {}, -1},
      {"end before start", 20240102, 1, 2, 20240101, {}, {}, 0, {}, -1},
      {"end of nine digits", 20240102, 1, 2, 100000000, {}, {}, 0, {}, -1},
      {"list without dates", 20240101, 0, 1, -1, {}, {}, 0, {}, -1},
      // A list does not compare its end with its start.
      {"list, end before start", 20240102, 0, 2, 20240101, {20240103}, {}, 0, {}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Ask(c), c.expected) << c.what;

  const int listed[] = {20240101};
  // A positive count with a null pointer and a negative count are refused for the excluded dates;
  // the last call does the same for the listed ones.
  EXPECT_EQ(HasOccurrence(listed, 20240101, 0, 1, -1, 1, nullptr, 1, 20240101, 0, nullptr), -1);
  EXPECT_EQ(HasOccurrence(listed, 20240101, 0, 1, -1, 1, listed, -1, 20240101, 0, nullptr), -1);
  EXPECT_EQ(HasOccurrence(nullptr, 20240101, 0, 1, -1, 3, nullptr, 0, 20240101, 0, nullptr), -1);
}

TEST(RepeatRule, FreeRepeatRuleReleasesBothLists) {
  CQ8RepeatRule rule;
  rule.listed = {20240101, 20240102};
  rule.excluded = {20240101};
  FreeRepeatRule(&rule);
  EXPECT_EQ(rule.listed_dates(), nullptr);
  EXPECT_EQ(rule.excluded_dates(), nullptr);
  // Capacity 0 shows that the storage itself was given back; clear() alone would leave it in
  // place.
  EXPECT_EQ(rule.listed.capacity(), 0u);
  FreeRepeatRule(&rule);  // twice is harmless
  FreeRepeatRule(nullptr);
}

// Eight-digit numbers that are no dates (month 0 or 13 to 99, day 0 or 32 to 99) pass the
// argument checks; every search must still end at the end date with one of the four answers.
TEST(RepeatRule, HasOccurrenceEndsForNumbersThatAreNoDates) {
  std::mt19937 rng(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // pick(0, 16) below indexes these 17 codes, so a code added here needs the upper bound raised
  // too.
  const int codes[] = {0,   1,   11,  17,  50,   51,   81,   101, 110,
                       147, 150, 151, 157, 1000, 1001, 1002, 1003};
  const int flags[7] = {1, 0, 1, 0, 1, 0, 1};
  for (int k = 0; k < 400; ++k) {
    // Month and day run from 0 to 99, so many starts are no dates, yet the number keeps its eight
    // digits.
    const int start = pick(1000, 9998) * 10000 + pick(0, 99) * 100 + pick(0, 99);
    const int end = start + pick(0, 30000);
    const int code = codes[pick(0, 16)];
    std::vector<int> excluded;
    for (int i = pick(0, 3); i > 0; --i) excluded.push_back(start + pick(0, 400));
    const int listed[] = {start, end};
    const int got =
        HasOccurrence(listed, start, code, 2, end, 2, excluded.empty() ? nullptr : excluded.data(),
                      static_cast<int>(excluded.size()), start, pick(0, 5), flags);
    // Numbers that are no dates have no right answer to compare with, so only the range is
    // checked. A search that fails to end shows up as a test that hangs.
    EXPECT_TRUE(got >= -2 && got <= 1) << start << " " << code << " " << end;
  }
}

// Random rules against the independent day-by-day walk of calendar_walk.h.
TEST(RepeatRule, HasOccurrenceAgreesWithACalendarWalk) {
  std::mt19937 rng(20240229);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const long first = calwalk::Jdn(1990, 1, 1), last = calwalk::Jdn(2040, 12, 31);
  int answers[2] = {0, 0};
  const int kRules = 5000;
  for (int k = 0; k < kRules; ++k) {
    long startJ = first + pick(0, static_cast<int>(last - first));
    // A quarter of the starts is moved to one of the last three days of its month.
    if (pick(0, 3) == 0) {
      // Month ends, where the day rules and the month lengths meet.
      const calwalk::Ymd s = calwalk::FromJdn(startJ);
      startJ = calwalk::Jdn(s.y, s.m, calwalk::DaysInMonth(s.y, s.m) - pick(0, 2));
    }
    const int start = calwalk::ToInt(calwalk::FromJdn(startJ));
    // Most spans are short, so that exclusions can push the occurrence past the end. One in ten is
    // long enough for yearly steps, and the negative ones put the end before the start.
    const int span = pick(0, 9) == 0 ? pick(400, 1500) : pick(-3, 200);
    const int end = calwalk::ToInt(calwalk::FromJdn(startJ + span));

    // The interval types, whose walks differ most from the others, twice as often.
    const int type = pick(1, 8) > 6 ? 5 : pick(1, 6);
    const char* kinds[] = {"d", "w", "m", "y", "", "W", "m", "M"};
    const char* kind = kinds[pick(0, 7)];
    // The ranges stay within what MakeRepeatCode accepts, so code is never -1 here; refused
    // arguments are covered by the tables.
    int code = MakeRepeatCode(pick(0, 7), pick(0, 6), pick(0, 33), kind, type);
    if (pick(0, 24) == 0) code = 100 + 10 * pick(1, 5);  // the codes 110 .. 150
    const int ns[] = {0, 1, 1, 2, 3, 5, 7, 13, 100};
    int n = ns[pick(0, 8)];
    // Monthly and yearly share code 1002. The code does not carry the difference, so the caller
    // must give a yearly step in months: every 2 years is n = 24.
    if (code == 1002 && (kind[0] == 'y' || kind[0] == 'Y')) n *= 12;
    std::vector<int> flags(7);
    for (int& f : flags) f = pick(0, 2) == 0 ? 1 : 0;
    const int limit = pick(0, 7) == 0 ? pick(0, 1) : 2;

    std::vector<int> listed;
    std::set<int> excluded;
    if (code == 0) {
      for (int i = pick(1, 4); i > 0; --i) {
        listed.push_back(calwalk::ToInt(calwalk::FromJdn(startJ + pick(-30, 300))));
      }
      for (int d : listed) {
        // Each listed date is excluded two times in three, so lists with nothing left and lists
        // with something left both turn up.
        if (pick(0, 2) != 0) excluded.insert(d);
      }
    } else if (!(code == 1002 && n == 0)) {
      // Exclude the first few occurrences, and now and then one further on, so that the
      // searches have to step on.
      const int prefix = pick(0, 4);
      const std::vector<int> occurrences =
          calwalk::Occurrences(start, code, n, flags.data(), prefix + 3, span + 60);
      for (size_t i = 0; i < occurrences.size(); ++i) {
        if (static_cast<int>(i) < prefix || pick(0, 3) == 0) excluded.insert(occurrences[i]);
      }
    }
    for (int i = pick(0, 2); i > 0; --i) {
      excluded.insert(calwalk::ToInt(calwalk::FromJdn(startJ + pick(0, 60))));
    }
    std::vector<int> excludedList(excluded.begin(), excluded.end());
    // The set hands its dates out in ascending order. Shuffling them shows that the answer does
    // not depend on the order of the exclusions.
    std::shuffle(excludedList.begin(), excludedList.end(), rng);

    // The order of these branches is the order of precedence being tested. A list ignores limit
    // and end, and a limit other than 2 answers 1 even when the end lies before the start. Testing
    // end < start first would expect -1 for such a rule.
    int expected;
    if (code == 0) {
      expected = 0;
      for (int d : listed) expected |= excluded.count(d) == 0 ? 1 : 0;
    } else if (limit != 2) {
      expected = 1;
    } else if (end < start) {
      expected = -1;
    } else if (code == 1002 && n == 0) {
      expected = 1;
    } else {
      expected = calwalk::FirstOccurrenceByWalk(start, code, end, n, excluded, flags.data());
    }
    // The base is the start in each of these rules; a base of its own is covered only by the
    // vector table.
    const int got = HasOccurrence(listed.empty() ? nullptr : listed.data(), start, code, limit, end,
                                  static_cast<int>(listed.size()),
                                  excludedList.empty() ? nullptr : excludedList.data(),
                                  static_cast<int>(excludedList.size()), start, n, flags.data());
    // ASSERT stops at the first mismatch, since the message holds one rule and thousands could
    // follow.
    ASSERT_EQ(got, expected) << "start " << start << " code " << code << " limit " << limit
                             << " end " << end << " n " << n << " excluded " << excludedList.size();
    // The answer -1 is left out of the tally, because array index -1 would be outside it.
    if (got == 0 || got == 1) ++answers[got];
  }
  // The generator must exercise both answers, or the agreement proves little.
  EXPECT_GT(answers[0], kRules / 10);
  EXPECT_GT(answers[1], kRules / 10);
}

}  // namespace
