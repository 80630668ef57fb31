/*
 * Tests the date functions and the date, date-time and time value classes by feeding them texts
 * and comparing return codes and resulting texts. The zone-parameterised tests walk long calendar
 * ranges and take their expected answers from timegm and gmtime_r, through helpers that turn a
 * date into UTC seconds and back into eight-digit text. Their fixture changes the process-wide TZ
 * before a test and puts it back afterwards. The later tests use hand-worked tables instead. For
 * the value classes the text left behind matters as much as the code, since some refusals keep the
 * held value and others empty it.
 */
#include "core/cq8date.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "tests/test_util.h"
#include "tests/value_cases.h"

namespace {

// The oracle: the C library's UTC calendar (timegm/gmtime), which knows nothing of our code and
// nothing of daylight saving.
struct Ymd {
  // Holds the full year and a month counted from 1, unlike std::tm, whose year starts at 1900 and
  // whose month starts at 0.
  int y, m, d;
};

// timegm accepts fields outside their range and carries them over, which the other helpers rely
// on: month 13 becomes January of the next year, day 0 the last day of the previous month, and
// zero or negative months run back into earlier years.
time_t UtcSeconds(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return timegm(&t);
}

Ymd FromUtc(time_t s) {
  std::tm t{};
  gmtime_r(&s, &t);
  return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday};
}

// Normalises (y, m, d) with d possibly outside its month.
Ymd Normalise(int y, int m, int d) { return FromUtc(UtcSeconds(y, m, d)); }

// Day 0 of the following month is the last day of this one. For (2024, 2) it asks for 2024-03-00,
// which normalises to 29 February and gives 29; for month 12 the month passed is 13, which carries
// into the next year.
int OracleMonthLength(int y, int m) { return Normalise(y, m + 1, 0).d; }

std::string Text(const Ymd& v) {
  char buf[32];
  // The fields are printed as they stand, without normalising, so that a test can build an
  // impossible date: (2023, 2, 29) gives "20230229". The widths are minimums, so a year above 9999
  // makes the text longer than eight characters.
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", v.y, v.m, v.d);
  return buf;
}

std::string Text(int y, int m, int d) { return Text(Ymd{y, m, d}); }

// Runs each test under a given TZ: the results must not depend on the local zone or on its
// daylight-saving changes.
class DateInZone : public ::testing::TestWithParam<const char*> {
 protected:
  // The old TZ is recorded before the possible skip because GoogleTest runs TearDown even when
  // SetUp skips the test; without that order TearDown would unset a TZ that it should have
  // restored.
  void SetUp() override {
    const char* old = std::getenv("TZ");
    had_tz_ = old != nullptr;
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (had_tz_) old_tz_ = old;
    std::string zone = GetParam();
    // The C library quietly falls back to UTC for a zone it can't find, so without this check the
    // test would pass without having exercised the zone. UTC itself needs no zone file.
    if (zone != "UTC" && !q8test::FileExists("/usr/share/zoneinfo/" + zone)) {
      GTEST_SKIP() << "no zone data for " << zone;
    }
    setenv("TZ", zone.c_str(), 1);
    // Makes the C library read the new TZ now; localtime_r and its relatives are not required to
    // look at the variable again by themselves.
    tzset();
  }
  void TearDown() override {
    // An unset TZ and an empty one mean different things to the C library (the system's default
    // zone against UTC), hence the separate flag rather than a test for an empty old_tz_.
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

INSTANTIATE_TEST_SUITE_P(Zones, DateInZone,
                         ::testing::Values("UTC", "America/New_York", "Europe/Berlin"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // GoogleTest takes only letters, digits and underscores in a parameter
                           // name, so "America/New_York" becomes "America_New_York".
                           std::replace(name.begin(), name.end(), '/', '_');
                           return name;
                         });

// The range 1900 to 2100 covers both sides of the century rule: 1900 and 2100 are not leap years,
// 2000 is.
TEST_P(DateInZone, MonthEndsAndLeapYearsMatchTheCalendar) {
  for (int y = 1900; y <= 2100; ++y) {
    bool leap = OracleMonthLength(y, 2) == 29;
    ASSERT_EQ(IsLeapYear(y), leap ? 1 : 0) << y;
    for (int m = 1; m <= 12; ++m) {
      int last = OracleMonthLength(y, m);
      EXPECT_EQ(CheckDate(Text(y, m, last).c_str()), kDateOk) << Text(y, m, last);
      // One past the end is a different day for each month length, such as "20230229" or
      // "20240431", so a validator that allowed 31 days everywhere would fail here.
      EXPECT_EQ(CheckDate(Text(y, m, last + 1).c_str()), kDateInvalid) << Text(y, m, last + 1);
      EXPECT_EQ(CheckDate(Text(y, m, 1).c_str()), kDateOk);
      EXPECT_EQ(CheckDate(Text(y, m, 0).c_str()), kDateInvalid);
      // The month end the purge computes: first of the month, plus a month, minus a day.
      std::string next = AddMonths(Text(y, m, 1).c_str(), 1);
      // December is the case that crosses a year: "20241201" plus a month is "20250101", and one
      // day less is "20241231".
      EXPECT_EQ(AddDays(next.c_str(), -1), Text(y, m, last));
    }
  }
}

TEST_P(DateInZone, WeekdayOfEveryDay) {
  // A fixed step of 86400 seconds always lands on the next midnight, because UTC has no daylight
  // saving and time_t doesn't count leap seconds.
  for (time_t s = UtcSeconds(1900, 1, 1); s <= UtcSeconds(2100, 12, 31); s += 86400) {
    std::tm t{};
    gmtime_r(&s, &t);
    // GetWeekday takes month, year, day in that order, and numbers the days as tm_wday does, with
    // Sunday as 0. Three ints swapped by mistake would still compile.
    ASSERT_EQ(GetWeekday(t.tm_mon + 1, t.tm_year + 1900, t.tm_mday), t.tm_wday) << Text(FromUtc(s));
  }
}

TEST_P(DateInZone, AddMonthsClampsTheDay) {
  // The counts sit on and next to whole years, where a month calculation most easily slips by one,
  // and 1201 is a hundred years and one month in either direction.
  const int steps[] = {-1201, -25, -13, -12, -11, -1, 0, 1, 11, 12, 13, 25, 1201};
  for (int y = 1900; y <= 2100; y += 3) {
    for (int m = 1; m <= 12; ++m) {
      for (int d : {1, 15, 28, 29, 30, 31}) {
        // Leaves out start dates that don't exist, such as 30 February, so that the clamping seen
        // here comes from the target month alone.
        if (d > OracleMonthLength(y, m)) continue;
        for (int n : steps) {
          // The target month is found from its first day and the day is clamped afterwards.
          // Normalising the real day instead would spill over: 20240131 plus one month would
          // become 2 March, whereas this gives 20240201 first and then min(31, 29), that is
          // 20240229.
          Ymd target = Normalise(y, m + n, 1);
          target.d = std::min(d, OracleMonthLength(target.y, target.m));
          ASSERT_EQ(AddMonths(Text(y, m, d).c_str(), n), Text(target))
              << Text(y, m, d) << " + " << n << " months";
        }
      }
    }
  }
}

TEST_P(DateInZone, AddDaysAcrossMonthsAndYears) {
  const int steps[] = {-40000, -1000, -366, -365, -31, -1, 0, 1, 29, 31, 365, 366, 1000, 40000};
  for (time_t s = UtcSeconds(1900, 1, 1); s <= UtcSeconds(2100, 12, 31); s += 86400 * 5) {
    Ymd from = FromUtc(s);
    for (int n : steps) {
      // The LL suffix makes the product 64 bits wide; 86400 * 40000 is 3456000000, which doesn't
      // fit a 32-bit int.
      ASSERT_EQ(AddDays(Text(from).c_str(), n), Text(FromUtc(s + 86400LL * n)))
          << Text(from) << " + " << n << " days";
    }
  }
}

TEST_P(DateInZone, DaysBetweenCountsCalendarDays) {
  const int gaps[] = {-800, -60, -1, 0, 1, 7, 10, 60, 365, 366, 3000};
  for (time_t s = UtcSeconds(1970, 1, 1); s <= UtcSeconds(2090, 12, 31); s += 86400 * 3) {
    std::string from = Text(FromUtc(s));
    for (int gap : gaps) {
      time_t t = s + 86400LL * gap;
      std::string to = Text(FromUtc(t));
      // DaysBetween answers 0 when a date lies before 1970. The start is never earlier than
      // 19700101 here, so only the end can cross that line: from 19700101 a gap of -1 reaches
      // 19691231 and the expected result is 0, not -1.
      int expected = t < 0 ? 0 : gap;
      ASSERT_EQ(DaysBetween(from.c_str(), to.c_str()), expected) << from << " .. " << to;
    }
  }
}

TEST_P(DateInZone, DateThreeDaysEarlierOfEveryDay) {
  // Starts on 4 January so that the earliest result is 19700101, the first day of time_t.
  for (time_t s = UtcSeconds(1970, 1, 4); s <= UtcSeconds(2100, 12, 31); s += 86400) {
    std::string out;
    ASSERT_EQ(DateThreeDaysEarlier(Text(FromUtc(s)).c_str(), &out), kDateOk);
    ASSERT_EQ(out, Text(FromUtc(s - 3 * 86400))) << Text(FromUtc(s));
  }
}

// Local midnights around a daylight-saving change are 23 or 25 hours apart; counting them in
// seconds would lose a day.
TEST_P(DateInZone, DaylightSavingChangesLoseNoDay) {
  // From 1 to 11 March 2024 New York has 10 * 24 - 1 = 239 hours, and dividing that by 24 would
  // give 9. The table runs in each zone of the suite, so the rows for one zone must hold in the
  // others too.
  struct Case {
    const char* from;
    const char* to;
    int days;
  } cases[] = {
      {"20240301", "20240311", 10},  // New York springs forward on 10 March 2024
      {"20240330", "20240401", 2},   // Berlin on 31 March 2024
      {"20241101", "20241104", 3},   // New York falls back on 3 November 2024
      {"20241026", "20241028", 2},   // Berlin on 27 October 2024
      {"20240311", "20240301", -10},
  };
  for (const auto& c : cases) EXPECT_EQ(DaysBetween(c.from, c.to), c.days) << c.from;
  std::string out;
  // Taking 72 hours from New York's midnight of 12 March lands at 23:00 on 8 March, because 10
  // March had 23 hours. The expected 20240309 therefore needs calendar days, not seconds; Berlin's
  // change on 31 March does the same to the next call.
  ASSERT_EQ(DateThreeDaysEarlier("20240312", &out), kDateOk);
  EXPECT_EQ(out, "20240309");
  ASSERT_EQ(DateThreeDaysEarlier("20240401", &out), kDateOk);
  EXPECT_EQ(out, "20240329");
}

TEST(DateFunctions, ValidatorTables) {
  // The two validators differ on 29 February: CheckDayOfMonth has no year to go by and accepts it,
  // while CheckYMD refuses it in 2023 and 1900. Both refuse 30 February.
  struct YmdCase {
    const char* day;
    const char* month;
    const char* year;
    int ymd;        // CheckYMD
    int day_month;  // CheckDayOfMonth
  } ymd_cases[] = {
      {"29", "02", "2024", kDateOk, kDateOk},
      {"29", "02", "2023", kDateInvalid, kDateOk},
      {"29", "02", "1900", kDateInvalid, kDateOk},
      {"29", "02", "2000", kDateOk, kDateOk},
      {"30", "02", "2024", kDateInvalid, kDateInvalid},
      {"31", "04", "2024", kDateInvalid, kDateInvalid},
      {"30", "04", "2024", kDateOk, kDateOk},
      {"01", "00", "2024", kDateInvalid, kDateInvalid},
      {"01", "13", "2024", kDateInvalid, kDateInvalid},
      {"00", "01", "2024", kDateInvalid, kDateInvalid},
      {"-1", "01", "2024", kDateInvalid, kDateInvalid},
      {"31", "12", "99999", kDateOk, kDateOk},  // no range on the year
      {"31", "01", "-5", kDateOk, kDateOk},
  };
  for (const auto& c : ymd_cases) {
    // Mind the argument order: CheckYMD takes day, month, year, but CheckDayOfMonth takes month,
    // day.
    EXPECT_EQ(CheckYMD(c.day, c.month, c.year), c.ymd) << c.year << c.month << c.day;
    EXPECT_EQ(CheckDayOfMonth(c.month, c.day), c.day_month) << c.month << c.day;
  }
  EXPECT_EQ(CheckYMD(nullptr, "1", "2024"), kDateInvalid);
  EXPECT_EQ(CheckDayOfMonth("1", nullptr), kDateInvalid);

  struct TextCase {
    const char* text;
    int expected;
  } date_cases[] = {
      {"20240229", kDateOk},      {"20230229", kDateInvalid}, {"20240431", kDateInvalid},
      {"00040229", kDateOk},      {"202401", kDateInvalid},   {"", kDateInvalid},
      {"abcdefgh", kDateInvalid},
  };
  for (const auto& c : date_cases) EXPECT_EQ(CheckDate(c.text), c.expected) << c.text;
  EXPECT_EQ(CheckDate(nullptr), kDateInvalid);

  // Hour 24 is accepted with minutes up to 59, so "2459" passes and "2500" doesn't. A sign is
  // refused in either half, even where the text has the right width, as in "-100" and "12-1".
  TextCase hhmm_cases[] = {
      {"0000", kDateOk},      {"2359", kDateOk},      {"2400", kDateOk},
      {"2459", kDateOk},      {"2500", kDateInvalid}, {"1260", kDateInvalid},
      {"-100", kDateInvalid}, {"12-1", kDateInvalid}, {"0930", kDateOk},
  };
  for (const auto& c : hhmm_cases) EXPECT_EQ(CheckHHMM(c.text), c.expected) << c.text;
  EXPECT_EQ(CheckHHMM(nullptr), kDateInvalid);
}

TEST(DateFunctions, FieldsAndDistances) {
  EXPECT_EQ(GetYearOf("20241231"), 2024);
  EXPECT_EQ(GetMonthOf("20241231"), 12);
  EXPECT_EQ(GetDayOf("20241231"), 31);
  // Reads the two digits that start at offset 2, which is the minute of an HHMM text.
  EXPECT_EQ(GetTwoDigitsAt2("0930"), 30);
  EXPECT_EQ(GetDayOf("202412"), 0);  // a field past the end reads as empty
  EXPECT_EQ(GetWeekday(1, 2024, 1), 1);

  // The day plays no part: 19991231 to 20000101 is a single day but one month, and two dates in
  // the same month give 0. Texts of six digits, with no day, work as well.
  struct Case {
    const char* from;
    const char* to;
    int months;
  } cases[] = {
      {"20231115", "20240201", 3}, {"20240201", "20231115", -3}, {"202311", "202311", 0},
      {"19991231", "20000101", 1}, {"20240131", "20240101", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MonthsBetween(c.from, c.to), c.months) << c.from;

  EXPECT_EQ(DaysBetween("20240101", "20240301"), 60);
  // A date before 1970 at either end gives 0, the same answer as two equal dates, so a caller
  // can't tell the cases apart from the result.
  EXPECT_EQ(DaysBetween("19691231", "20240101"), 0);
  EXPECT_EQ(DaysBetween("20240101", "19690101"), 0);
  EXPECT_EQ(DaysBetween("19700101", "19700102"), 1);
  EXPECT_EQ(DaysBetween("19700102", "19700101"), -1);
}

TEST(DateFunctions, AddMonthsAndDaysExamples) {
  // The same n is used as months and as days. For 20240101 and -366, the months go back 30 years
  // and 6 months to 19930701, while the days use up the 365 of 2023 and one more, ending on
  // 20221231. For the impossible 20240231 AddMonths clamps to 29 February, but AddDays carries the
  // surplus into March.
  struct Case {
    const char* date;
    int n;
    const char* months;
    const char* days;
  } cases[] = {
      {"20240131", 1, "20240229", "20240201"},    {"20241215", 1, "20250115", "20241216"},
      {"20240315", -15, "20221215", "20240229"},  {"20240331", -1, "20240229", "20240330"},
      {"20240331", 11, "20250228", "20240411"},   {"20230131", 1, "20230228", "20230201"},
      {"20241231", 1, "20250131", "20250101"},    {"20240301", -1, "20240201", "20240229"},
      {"20240101", -366, "19930701", "20221231"}, {"20240229", 0, "20240229", "20240229"},
      {"20240231", 0, "20240229", "20240302"},  // an overlong day carries into March
      {"09991231", 1, "10000131", "10000101"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddMonths(c.date, c.n), c.months) << c.date << " " << c.n;
    EXPECT_EQ(AddDays(c.date, c.n), c.days) << c.date << " " << c.n;
  }
  // Extreme counts neither overflow nor hang.
  EXPECT_EQ(AddDays("20240101", 2147483647),
            Text(FromUtc(UtcSeconds(2024, 1, 1) + 86400LL * 2147483647)));
  // The expression is the smallest int, spelled so that no literal overflows. It has no positive
  // counterpart in an int, so code that negated the count would overflow; the test asks merely
  // that some text comes back.
  EXPECT_FALSE(AddMonths("20240101", -2147483647 - 1).empty());
}

TEST(DateFunctions, DateThreeDaysEarlierChecksItsText) {
  // The length is checked with trailing blanks included, the digits without them: "2024030 " is
  // long enough and numeric, and fails only as a date, while "2024030" is short. A blank in the
  // middle counts as a non-digit.
  struct Case {
    const char* text;
    int rc;
    const char* out;
  } cases[] = {
      {"20240302", kDateOk, "20240228"},       {"20240101", kDateOk, "20231229"},
      {"20240302 \r\n", kDateOk, "20240228"},  {"2024030", kDateShort, nullptr},
      {"2024030x", kDateNotInteger, nullptr},  {"2024 302", kDateNotInteger, nullptr},
      {"20240230", kDateNotCalendar, nullptr}, {"2024030 ", kDateNotCalendar, nullptr},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // A marker text, so that a failed call which cleared or wrote the output would be noticed.
    std::string out = "untouched";
    EXPECT_EQ(DateThreeDaysEarlier(text.c_str(), &out), c.rc) << c.text;
    EXPECT_EQ(out, c.out != nullptr ? c.out : "untouched") << c.text;
    EXPECT_EQ(text, c.text) << "the caller's text was changed";
    // The output pointer may be null; the text is still checked and the same code comes back.
    EXPECT_EQ(DateThreeDaysEarlier(text.c_str(), nullptr), c.rc);
  }
  EXPECT_EQ(DateThreeDaysEarlier(nullptr, nullptr), kDateMissingText);
}

// ---- Value classes

using q8test::kFresh;
using q8test::RunSetCases;
using q8test::SetCase;

// The 5 counts the terminator, leaving room for the four digits of HHMM. The class exists to give
// the tests a default constructor.
class Time5 : public CQ8TimeStr {
 public:
  Time5() : CQ8TimeStr(5) {}
};

TEST(DateValues, DateStr) {
  const std::string prev = "20000101";
  // The rows hold the earlier value, the input, the return code and the text afterwards. Too much
  // text is refused before anything is stored, so the earlier value stays; a text that fails the
  // digit or date check leaves the value empty. Slashed dates are padded to eight digits first,
  // with no century guessed: "24/1/5" becomes year 24.
  const std::vector<SetCase> cases = {
      {prev, "20240229", kValueOk, "20240229"},
      {prev, "2024/02/29", kValueOk, "20240229"},
      {prev, "2024/1/5", kValueOk, "20240105"},
      {prev, "24/1/5", kValueOk, "00240105"},
      {prev, "20230229", kValueInvalidDate, ""},
      {prev, "2023/2/29", kValueInvalidDate, ""},
      {prev, "20241301", kValueInvalidDate, ""},
      {prev, "2024022", kValueInvalid, ""},
      {prev, "2024022x", kValueInvalid, ""},
      // Eight bytes with a trailing blank: the blank is dropped and the rest read as a date.
      {prev, "2024022 ", kValueOk, "2024022"},
      {prev, "2024020 ", kValueInvalidDate, ""},
      {prev, "202402291", kValueTooLong, prev},
      {prev, "2024/02/290", kValueTooLong, prev},  // 11 bytes, gives 9 digits
      {prev, "2024/2", kValueInvalid, ""},         // the day is missing
      {prev, "2024//5", kValueInvalid, ""},
      {prev, "/1/5", kValueInvalid, ""},
      {prev, "2024/12/31/", kValueOk, "20241231"},
      {prev, "2024-02-29", kValueTooLong, prev},
      {prev, "2024-2-9", kValueInvalid, ""},
      {prev, "", kValueOk, ""},
      {prev, nullptr, kValueOk, ""},
  };
  RunSetCases<CQ8DateStr>(cases, "CQ8DateStr");

  // Being required protects the held value from an empty input only. An invalid date still empties
  // it, so a CQ8DateStrH can end up holding nothing.
  std::vector<SetCase> required = {
      {prev, "", kValueRequired, prev},
      {prev, nullptr, kValueRequired, prev},
      {prev, "20240229", kValueOk, "20240229"},
      {prev, "20230229", kValueInvalidDate, ""},
  };
  RunSetCases<CQ8DateStrH>(required, "CQ8DateStrH");

  CQ8DateStr d;
  // With no date held the getters give -1, unlike GetDayOf, which reads a missing field as 0.
  EXPECT_EQ(d.GetYear(), -1);
  EXPECT_EQ(d.GetMonth(), -1);
  EXPECT_EQ(d.GetDay(), -1);
  ASSERT_EQ(d.Set("20240305"), kValueOk);
  EXPECT_EQ(d.GetYear(), 2024);
  EXPECT_EQ(d.GetMonth(), 3);
  EXPECT_EQ(d.GetDay(), 5);
  EXPECT_EQ(d.SetDBValue("20240101"), kValueOk);
  EXPECT_STREQ(d.Get(), "20240101");
}

TEST(DateValues, SetYMDAndSetPrevDay) {
  // SetYMD refuses in two stages. A missing, overlong or non-numeric part is caught before
  // anything is stored and the held value stays; once the parts are joined, the class rule applies
  // and a refusal empties the value, as for 29 February 2023. Three empty parts change nothing and
  // count as success.
  struct Case {
    const char* y;
    const char* m;
    const char* d;
    int rc;
    std::string expected;  // "prev" stands for the held value
  } cases[] = {
      {"2024", "2", "29", kValueOk, "20240229"},     {"24", "1", "5", kValueOk, "00240105"},
      {"2023", "2", "29", kValueInvalidDate, ""},    {"", "", "", kValueOk, "prev"},
      {nullptr, nullptr, nullptr, kValueOk, "prev"}, {"2024", "", "29", kValueInvalid, "prev"},
      {"2024", "2", nullptr, kValueInvalid, "prev"}, {"20245", "2", "29", kValueTooLong, "prev"},
      {"2024", "123", "1", kValueTooLong, "prev"},   {"2024", "1", "123", kValueTooLong, "prev"},
      {"2024", "x", "1", kValueInvalid, "prev"},     {"2024", "+1", "1", kValueInvalid, "prev"},
      {"2024", "-1", "1", kValueInvalid, ""},  // "2024-101": the fixed-width rule refuses it
      {"2024", "1 ", "5", kValueOk, "20240105"},
  };
  for (const auto& c : cases) {
    CQ8DateStr d;
    ASSERT_EQ(d.Set("19991231"), kValueOk);
    EXPECT_EQ(d.SetYMD(c.y, c.m, c.d), c.rc)
        << (c.y ? c.y : "null") << "/" << (c.m ? c.m : "null") << "/" << (c.d ? c.d : "null");
    EXPECT_EQ(std::string(d.Get()), c.expected == "prev" ? "19991231" : c.expected);
  }

  CQ8DateStrH h;
  ASSERT_EQ(h.Set("19991231"), kValueOk);
  // For the required class three empty parts are an error, though the held date survives.
  EXPECT_EQ(h.SetYMD("", "", ""), kValueRequired);
  EXPECT_STREQ(h.Get(), "19991231");
  EXPECT_EQ(h.SetYMD("2024", "3", "1"), kValueOk);
  EXPECT_STREQ(h.Get(), "20240301");

  CQ8DateStr d;
  // With no date held there is nothing to step back from, so the call fails instead of inventing a
  // date.
  EXPECT_EQ(d.SetPrevDay(), kValueInvalid);
  ASSERT_EQ(d.Set("20240301"), kValueOk);
  EXPECT_EQ(d.SetPrevDay(), kValueOk);
  EXPECT_STREQ(d.Get(), "20240229");
  ASSERT_EQ(d.Set("20240101"), kValueOk);
  EXPECT_EQ(d.SetPrevDay(), kValueOk);
  EXPECT_STREQ(d.Get(), "20231231");

  // The date-time form refuses the eight digits SetYMD builds.
  CQ8DateTimeStr dt;
  ASSERT_EQ(dt.Set("20240229235959"), kValueOk);
  EXPECT_EQ(dt.SetYMD("2024", "2", "29"), kValueInvalid);
  // The joined text had already reached the class rule, so the refusal cost the value its earlier
  // date-time.
  EXPECT_STREQ(dt.Get(), "");
}

TEST(DateValues, DateTimeStr) {
  const std::string prev = "20000101000000";
  // Exactly fourteen digits must remain after trailing blanks are dropped, which is stricter than
  // CQ8DateStr with its "2024022 ". Slashes aren't rearranged here. Hour 24 passes with any minute
  // up to 59, while minute 60 and second 60 are refused.
  RunSetCases<CQ8DateTimeStr>(
      {
          {prev, "20240229235959", kValueOk, "20240229235959"},
          {prev, "20240229240000", kValueOk, "20240229240000"},
          {prev, "20240229245900", kValueOk, "20240229245900"},
          {prev, "20240229236000", kValueInvalid, ""},
          {prev, "20240229235960", kValueInvalid, ""},
          {prev, "20240229250000", kValueInvalid, ""},
          {prev, "20230229120000", kValueInvalid, ""},  // an invalid date is -201 here
          {prev, "2024/2/29", kValueInvalid, ""},
          {prev, "-2024022912000", kValueInvalid, ""},
          {prev, "2024022912000", kValueInvalid, ""},
          {prev, "2024022912000 ", kValueInvalid, ""},  // 13 digits once the blank goes
          {prev, "2024022912000\r", kValueInvalid, ""},
          {prev, "202402291200000", kValueTooLong, prev},
          {prev, "", kValueOk, ""},
      },
      "CQ8DateTimeStr");
  CQ8DateTimeStr dt;
  EXPECT_EQ(dt.GetMinute(), -1);
  ASSERT_EQ(dt.Set("20240229234559"), kValueOk);
  EXPECT_EQ(dt.GetMinute(), 45);
  EXPECT_EQ(dt.GetDay(), 29);
}

TEST(DateValues, TimeStr) {
  const std::string prev = "1200";
  // A missing leading zero is supplied for "9:05" and "905", but "930 " already has four bytes,
  // gets no zero and fails, as its first two digits make hour 93. As with dates, overlong input
  // keeps the earlier value and other refusals empty it.
  RunSetCases<Time5>(
      {
          {prev, "0905", kValueOk, "0905"},
          {prev, "9:05", kValueOk, "0905"},
          {prev, "9:5", kValueOk, "0905"},
          {prev, "905", kValueOk, "0905"},
          {prev, "2400", kValueOk, "2400"},
          {prev, "24:00", kValueOk, "2400"},
          {prev, "25:00", kValueInvalid, ""},
          {prev, "2460", kValueInvalid, ""},
          {prev, "2500", kValueInvalid, ""},
          {prev, "-1:30", kValueInvalid, ""},
          {prev, "9:", kValueInvalid, ""},  // the minute is missing
          {prev, ":30", kValueInvalid, ""},
          {prev, "95", kValueInvalid, ""},
          {prev, "09a5", kValueInvalid, ""},
          {prev, "123 ", kValueOk, "123"},  // the blank is dropped after the width check
          {prev, "930 ", kValueInvalid, ""},
          {prev, "09051", kValueTooLong, prev},
          {prev, "123:45", kValueTooLong, prev},
          {prev, "", kValueOk, ""},
      },
      "CQ8TimeStr");

  // An empty minute means 00 here, although Set refuses "9:". An empty hour with a minute is
  // refused. Parts that are too long or not numeric leave the held value alone, while a
  // well-formed but impossible time such as 25:00 fails in the class rule and empties it.
  struct Case {
    const char* hour;
    const char* minute;
    int rc;
    std::string expected;  // "prev" for the held value
  } cases[] = {
      {"9", "", kValueOk, "0900"},         {"9", nullptr, kValueOk, "0900"},
      {"9", "5", kValueOk, "0905"},        {"24", "0", kValueOk, "2400"},
      {"", "", kValueOk, "prev"},          {nullptr, nullptr, kValueOk, "prev"},
      {"", "30", kValueInvalid, "prev"},   {"123", "0", kValueTooLong, "prev"},
      {"9", "123", kValueTooLong, "prev"}, {"x", "0", kValueInvalid, "prev"},
      {"9", "x", kValueInvalid, "prev"},   {"25", "0", kValueInvalid, ""},
      {"9", "60", kValueInvalid, ""},
  };
  for (const auto& c : cases) {
    Time5 t;
    ASSERT_EQ(t.Set("1200"), kValueOk);
    EXPECT_EQ(t.SetHM(c.hour, c.minute), c.rc)
        << (c.hour ? c.hour : "null") << ":" << (c.minute ? c.minute : "null");
    EXPECT_EQ(std::string(t.Get()), c.expected == "prev" ? "1200" : c.expected);
  }
  Time5 t;
  EXPECT_EQ(t.GetMinute(), -1);
  ASSERT_EQ(t.Set("0945"), kValueOk);
  EXPECT_EQ(t.GetMinute(), 45);
}

}  // namespace
