// Repeat rules. A schedule's repeat fields become a flat record of integers around one repeat
// code, and HasOccurrence tells whether that rule yields at least one occurrence between its
// start and end dates that is not among its excluded dates. Dates are YYYYMMDD numbers
// (year * 10000 + month * 100 + day); weekdays are numbered as GetWeekday numbers them, 0 Sunday
// to 6 Saturday.
//
// Repeat codes:
//   0            the listed dates
//   1            every day
//   11..17       every week on weekday code - 11
//   50           the last day of every month
//   51..81       day code - 50 of every month (months without that day are passed over)
//   101..147     week k (1..5) on weekday w of every month: 91 + 10k + w
//   151..157     the last weekday code - 151 of every month
//   1000         every n days
//   1001         every n weeks
//   1002         every n months (a day the month lacks becomes its last day)
//   1003         every week on each chosen weekday
#pragma once

#include <cstdint>
#include <vector>

// The rule record. Dates and times that are absent are -1 (end date, times); the two date lists
// are empty when there are none.
struct CQ8RepeatRule {
  int start_date = 0;
  int code = 0;
  int limit = 0;  // 2: the repeat ends on the end date; 1 or 0: no end date
  int end_date = 0;
  int start_time = 0;  // hhmm as a number; carried, not read by HasOccurrence
  int end_time = 0;
  std::vector<int> listed;
  std::vector<int> excluded;
  int interval = 0;                         // n; months for a yearly interval (years * 12)
  int weekdays[7] = {0, 0, 0, 0, 0, 0, 0};  // Monday first, Sunday last; 1 = chosen

  // The lists as HasOccurrence takes them: null when empty.
  const int* listed_dates() const { return listed.empty() ? nullptr : listed.data(); }
  int listed_count() const { return static_cast<int>(listed.size()); }
  const int* excluded_dates() const { return excluded.empty() ? nullptr : excluded.data(); }
  int excluded_count() const { return static_cast<int>(excluded.size()); }
};

// Results of HasOccurrence.
constexpr int kOccurrenceNone = 0;
constexpr int kOccurrenceFound = 1;
constexpr int kOccurrenceBadArguments = -1;
constexpr int kOccurrenceDateFailed = -2;

// The repeat code of a repeat type (1..6) and its inputs; -1 for a type outside 1..6, a type 2
// with a negative week or a weekday outside 0..6, or a type 3 with a negative day. The interval
// kind ("w" weeks, "m" months, "y" years, anything else days) is compared without regard to
// case.
int MakeRepeatCode(int week, int weekday, int day, const char* intervalKind, int repeatType);

// Frees the two date lists of a rule.
void FreeRepeatRule(CQ8RepeatRule* rule);

// 1 when the rule yields an occurrence that is not excluded, 0 when it yields none, -1 for
// invalid arguments (a start outside eight digits, an end before the start or beyond eight
// digits for a repeat until a date, a list repeat without dates, an excluded count that does not
// fit its list, a code no repeat type produces), -2 when a date step fails. A repeat without an
// end date (limit other than 2) always has one; a list repeat (code 0) ignores start, limit and
// end. No search goes past the end date. weekdays (seven flags, Monday first) may be null: no
// weekday chosen.
int HasOccurrence(const int* listed, int startDate, int code, int limit, int endDate,
                  int listedCount, const int* excluded, int excludedCount, int baseDate,
                  int interval, const int* weekdays);

// The date with a day beyond its month's end carried into the following months (never borrowed
// backwards); -1 for a number that is not of eight digits.
int NormalizeDate(int date);
// 1 when date is among the first count entries of list, 0 when not; -1 for a negative count or
// a positive count with a null list.
int IsDateInList(int count, int date, const int* list);
// True when the months from base to date are a multiple of n and the date's day is the base's
// day, lowered to the length of the date's month. n must not be 0.
bool IsMonthlyMatch(int date, const char* base, int n);
// True when the days from base to date are a multiple of n; false for n = 0.
bool IsDayIntervalMatch(const char* base, int64_t n, int date);
