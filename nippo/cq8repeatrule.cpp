/*
 * Turns a schedule's repeat fields into one repeat code and decides whether the coded rule yields
 * a date that is not excluded. HasOccurrence checks its arguments, settles rules without an end
 * date at once and otherwise picks a search by code. The searches generate candidate dates in
 * rising order and pass each through one Search object, which holds the end date and the excluded
 * dates. Dates are handled as plain numbers, so a sum may name a day that does not exist; it is
 * then carried over by NormalizeDate, rejected by IsValidDate or lowered to the month's length,
 * depending on the rule.
 */
#include "nippo/cq8repeatrule.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/cq8date.h"
#include "core/sjis.h"

namespace {

constexpr int kMinDate = 10000000;
constexpr int kMaxDate = 99999999;

int YearOf(int date) { return date / 10000; }
int MonthOf(int date) { return date / 100 % 100; }
int DayOf(int date) { return date % 100; }
int MakeDate(int year, int month, int day) { return year * 10000 + month * 100 + day; }

// Day 1 of the month after the month of date: 100 on, and month 13 becomes January.
int NextMonth(int date) {
  // The day digits pass through unchanged, which the day-of-month search needs when it walks with
  // day 0: 20241200 becomes 20241300, then 20250100.
  date += 100;
  if (MonthOf(date) == 13) date += 8800;
  return date;
}

bool IsValidDate(int date) { return CheckDate(std::to_string(date).c_str()) == kDateOk; }

// GetWeekday takes the month before the year; all three are plain ints, so a swapped order would
// still compile.
int WeekdayOf(int date) { return GetWeekday(MonthOf(date), YearOf(date), DayOf(date)); }

bool ValidCode(int code) {
  if (code == 0 || code == 1) return true;
  if (code >= 11 && code <= 17) return true;
  if (code >= 50 && code <= 81) return true;
  if (code >= 101 && code <= 157) return code % 10 <= 7;
  return code >= 1000 && code <= 1003;
}

// The searches below share their ending: the first candidate left after the passed-over ones
// answers 1 when it is on or before the end date. Every walk also stops as soon as a candidate
// passes the end date, so that no rule (one whose candidates never exist included) can walk on
// without end.
class Search {
 public:
  Search(int endDate, const int* excluded, int excludedCount)
      : end_(endDate), excluded_(excluded), count_(excludedCount) {}

  // 1 when the candidate is excluded, 0 when not, kOccurrenceDateFailed when the list fails.
  int Excluded(int candidate) const {
    const int rc = IsDateInList(count_, candidate, excluded_);
    return rc < 0 ? kOccurrenceDateFailed : rc;
  }
  bool PastEnd(int candidate) const { return candidate > end_; }
  int end() const { return end_; }

  // Steps the candidate by `days` (normalised) while it is excluded; the answer.
  int ByDays(int candidate, int days) const {
    for (;;) {
      // This test must come first: the -1 of NormalizeDate is not past the end date and would
      // otherwise pass for an occurrence.
      if (candidate < 0) return kOccurrenceDateFailed;
      if (PastEnd(candidate)) return kOccurrenceNone;
      const int ex = Excluded(candidate);
      if (ex < 0) return ex;
      if (ex == 0) return kOccurrenceFound;
      candidate = NormalizeDate(candidate + days);
    }
  }

 private:
  int end_;
  // Borrowed, not copied: the caller's array has to outlive the search.
  const int* excluded_;
  int count_;
};

// Codes 101..157: week k (or the last week) on weekday w, month by month from the start's month.
int MonthlyWeekday(const Search& s, int start, int code) {
  const int w = code % 10 - 1;  // a last digit of 0 gives -1, which works as Saturday
  for (int month = MakeDate(YearOf(start), MonthOf(start), 1);; month = NextMonth(month)) {
    if (s.PastEnd(month)) return kOccurrenceNone;
    const int weekday1 = WeekdayOf(month);
    if (weekday1 < 0 || weekday1 > 6) return kOccurrenceDateFailed;
    // Day of the first weekday w in the month. With the 1st on a Thursday (4) and w Monday (1) it
    // is 1 + (1 - 4 + 7) % 7 = 5.
    const int first = 1 + (w - weekday1 + 7) % 7;
    int candidate;
    if (code <= 150) {
      // month already carries day 1, hence the - 1. Code 123 in February 2024: w is 2, first is 6,
      // two weeks are added, giving 20240220.
      candidate = month + first + 7 * ((code - 100) / 10) - 1;
      if (!IsValidDate(candidate)) continue;
    } else {
      candidate = month + first + 28 - 1;
      // The fifth such weekday falls on day 29 to 35. When the month lacks it, one week less gives
      // day 22 to 28, which every month has.
      if (!IsValidDate(candidate)) candidate -= 7;
    }
    if (candidate < start) continue;
    if (s.PastEnd(candidate)) return kOccurrenceNone;
    const int ex = s.Excluded(candidate);
    if (ex < 0) return ex;
    if (ex == 0) return kOccurrenceFound;
  }
}

// Code 1002: month by month from the start's month, the months a multiple of n from the base's,
// on the base's day lowered to the month's length.
int EveryNMonths(const Search& s, int start, int base, int n) {
  const std::string baseText = std::to_string(base);
  const int baseDay = GetDayOf(baseText.c_str());
  for (int month = MakeDate(YearOf(start), MonthOf(start), 1);; month = NextMonth(month)) {
    if (s.PastEnd(month)) return kOccurrenceNone;
    const int length = MonthLength(YearOf(month), MonthOf(month));
    // A base day of 31 gives 20240201 - 1 + 29 = 20240229 in February 2024.
    const int candidate = month - 1 + (baseDay < length ? baseDay : length);
    if (candidate < start || !IsMonthlyMatch(candidate, baseText.c_str(), n)) continue;
    if (s.PastEnd(candidate)) return kOccurrenceNone;
    const int ex = s.Excluded(candidate);
    if (ex < 0) return ex;
    if (ex == 0) return kOccurrenceFound;
  }
}

}  // namespace

int MakeRepeatCode(int week, int weekday, int day, const char* intervalKind, int repeatType) {
  switch (repeatType) {
    case 1:
      return 1;
    case 2:
      if (week < 0 || weekday < 0 || weekday > 6) return -1;
      if (week == 0) return 11 + weekday;
      // Week 3 on weekday 2 gives 123. MonthlyWeekday undoes this: the last digit less 1 is the
      // weekday, and (code - 100) / 10 is the week less 1.
      if (week <= 5) return 91 + 10 * week + weekday;
      return 151 + weekday;
    case 3:
      if (day < 0) return -1;
      if (day >= 1 && day <= 31) return 50 + day;
      return 50;
    case 4:
      return 0;
    case 5:
      if (intervalKind == nullptr) return 1000;
      if (EqualsAsciiNoCase(intervalKind, "w")) return 1001;
      // Years share the month code because MakeRepeatRule multiplies their interval by 12, so 2
      // years arrive as 24 months.
      if (EqualsAsciiNoCase(intervalKind, "m") || EqualsAsciiNoCase(intervalKind, "y")) {
        return 1002;
      }
      return 1000;
    case 6:
      return 1003;
    default:
      return -1;
  }
}

void FreeRepeatRule(CQ8RepeatRule* rule) {
  if (rule == nullptr) return;
  // Swapping with an empty temporary releases the storage, whereas clear() would keep the
  // capacity.
  std::vector<int>().swap(rule->listed);
  std::vector<int>().swap(rule->excluded);
}

int HasOccurrence(const int* listed, int startDate, int code, int limit, int endDate,
                  int listedCount, const int* excluded, int excludedCount, int baseDate,
                  int interval, const int* weekdays) {
  if (startDate < kMinDate || startDate > kMaxDate) return kOccurrenceBadArguments;
  if (code != 0 && limit == 2 && (endDate < startDate || endDate > kMaxDate)) {
    return kOccurrenceBadArguments;
  }
  if (code == 0 && (listed == nullptr || listedCount < 1)) return kOccurrenceBadArguments;
  if (excludedCount < 0 || (excludedCount > 0 && excluded == nullptr)) {
    return kOccurrenceBadArguments;
  }
  if (!ValidCode(code)) return kOccurrenceBadArguments;
  // Past this line each search that compares with endDate has a checked one. Rules without an end
  // date leave here, so the -1 that MakeRepeatRule stores for an absent date does no harm.
  if (code != 0 && limit != 2) return kOccurrenceFound;

  const Search s(endDate, excluded, excludedCount);
  switch (code) {
    case 0:
      // Listed dates are tested as they stand, neither normalised nor compared with the start.
      for (int k = 0; k < listedCount; ++k) {
        const int ex = s.Excluded(listed[k]);
        if (ex < 0) return ex;
        if (ex == 0) return kOccurrenceFound;
      }
      return kOccurrenceNone;
    case 1:
      return s.ByDays(NormalizeDate(startDate), 1);
    case 1000:
    case 1001: {
      if (interval == 0) return kOccurrenceNone;
      // Widened before multiplying, as seven times a large interval would overflow an int.
      const int64_t step = code == 1000 ? interval : 7 * static_cast<int64_t>(interval);
      const std::string baseText = std::to_string(baseDate);
      std::string day = std::to_string(startDate);
      // Tests day by day because the start need not lie on the base's grid: base 20240101, n = 3
      // and start 20240102 first match on 20240104.
      for (int date = startDate; date <= endDate;) {
        if (IsDayIntervalMatch(baseText.c_str(), step, date)) {
          const int ex = s.Excluded(date);
          if (ex < 0) return ex;
          if (ex == 0) return kOccurrenceFound;
        }
        day = AddDays(day.c_str(), 1);
        date = std::atoi(day.c_str());
        if (date < kMinDate || date > kMaxDate) return kOccurrenceNone;
      }
      return kOccurrenceNone;
    }
    case 1002:
      if (interval == 0) return kOccurrenceFound;
      return EveryNMonths(s, startDate, baseDate, interval);
    case 1003: {
      if (weekdays == nullptr) return kOccurrenceNone;
      const int weekday = WeekdayOf(startDate);
      if (weekday < 0 || weekday > 6) return kOccurrenceDateFailed;
      for (int flag = 0; flag < 7; ++flag) {
        if (weekdays[flag] != 1) continue;
        const int w = (flag + 1) % 7;  // Monday .. Saturday, then Sunday as 0
        const int rc = s.ByDays(NormalizeDate(startDate + (w - weekday + 7) % 7), 7);
        // Only existence is asked, so the first weekday with an occurrence settles it; a failure
        // also ends the loop.
        if (rc != kOccurrenceNone) return rc;
      }
      return kOccurrenceNone;
    }
    default:
      break;
  }
  if (code >= 11 && code <= 17) {
    const int weekday = WeekdayOf(startDate);
    if (weekday < 0 || weekday > 6) return kOccurrenceDateFailed;
    // Code 12 (Monday) from Wednesday 20240131 adds 5, and NormalizeDate turns 20240136 into
    // 20240205.
    return s.ByDays(NormalizeDate(startDate + (code - 11 - weekday + 7) % 7), 7);
  }
  if (code == 50) {
    for (int month = MakeDate(YearOf(startDate), MonthOf(startDate), 1);;
         month = NextMonth(month)) {
      const int candidate = month - 1 + MonthLength(YearOf(month), MonthOf(month));
      if (s.PastEnd(candidate)) return kOccurrenceNone;
      const int ex = s.Excluded(candidate);
      if (ex < 0) return ex;
      if (ex == 0) return kOccurrenceFound;
    }
  }
  if (code >= 51 && code <= 81) {
    const int d = code - 50;
    int month = MakeDate(YearOf(startDate), MonthOf(startDate), 0);
    // When the day has already passed in the start's month, the walk begins a month later: day 10
    // from 20240115 starts at 20240210.
    if (d < DayOf(startDate)) month = NextMonth(month);
    for (;; month = NextMonth(month)) {
      const int candidate = month + d;
      // A day the month lacks still counts as a number here: 20240231 ends the walk for an end
      // date of 20240229.
      if (s.PastEnd(candidate)) return kOccurrenceNone;
      if (!IsValidDate(candidate)) continue;
      const int ex = s.Excluded(candidate);
      if (ex < 0) return ex;
      if (ex == 0) return kOccurrenceFound;
    }
  }
  // ValidCode and the branches above leave only 101..157.
  return MonthlyWeekday(s, startDate, code);
}

int NormalizeDate(int date) {
  if (date < kMinDate || date > kMaxDate) return -1;
  int year = YearOf(date);
  int month = MonthOf(date);
  int day = DayOf(date);
  for (;;) {
    // A month outside 1..12 has no length to carry by, so such a date is returned as given.
    if (month < 1 || month > 12) break;
    const int length = MonthLength(year, month);
    if (day <= length) break;
    day -= length;
    if (++month == 13) {
      month = 1;
      ++year;
    }
  }
  return MakeDate(year, month, day);
}

int IsDateInList(int count, int date, const int* list) {
  // A null list with count 0 is valid; the rule record passes its empty lists that way.
  if (count < 0 || (count > 0 && list == nullptr)) return -1;
  for (int k = 0; k < count; ++k) {
    if (list[k] == date) return 1;
  }
  return 0;
}

bool IsMonthlyMatch(int date, const char* base, int n) {
  const std::string dateText = std::to_string(date);
  const int months = MonthsBetween(base, dateText.c_str());
  // Zero is tested first, since the remainder by 0 is undefined.
  if (n == 0 || months % n != 0) return false;
  const int length = MonthLength(YearOf(date), MonthOf(date));
  int baseDay = GetDayOf(base);
  // A base day of 31 therefore matches 30 April.
  if (baseDay > length) baseDay = length;
  return DayOf(date) == baseDay;
}

bool IsDayIntervalMatch(const char* base, int64_t n, int date) {
  if (n == 0) return false;
  const std::string dateText = std::to_string(date);
  return DaysBetween(base, dateText.c_str()) % n == 0;
}
