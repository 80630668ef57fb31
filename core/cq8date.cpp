/*
 * Does calendar arithmetic on digit texts with fixed positions and applies the rules by which the
 * date and time value classes accept a text. Field cuts out the numbers; day shifts go through a
 * count of days since 1970-01-01 and back, while month shifts work on the fields themselves. The
 * date and time-of-day classes rewrite looser input to the fixed width, hand it to
 * CQ8FixedInt::Set, and then test the stored value with the free validators. A value that fails
 * this last test is cleared, so the previous value is lost by then.
 */
#include "core/cq8date.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/sjis.h"

namespace {

bool IsNullOrEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// atoi of characters [pos, pos + len) of text; a field past the end of the text reads 0.
int Field(const char* text, size_t pos, size_t len) {
  if (text == nullptr) return 0;
  std::string_view t(text);
  if (pos >= t.size()) return 0;
  return ReadInt(t.substr(pos, len));
}


// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12; the day may be out of its
// month and is carried linearly).
long long DaysFromCivil(long long y, int m, long long d) {
  // Years are counted from March, which puts the leap day at the end of the year. 1970-01-01
  // becomes month 10 of 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
  // 719468 gives day 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // belongs to era -1, which keeps yoe within 0-399.
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + (d - 1);
}

struct Civil {
  long long year;
  int month;
  int day;
};

Civil CivilFromDays(long long z) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  // Takes out the leap days so that dividing by 365 gives the year. Day 1460, the 29 February
  // closing the first four years, gives 1459 / 365 = 3 and not 4.
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February were counted with the preceding March-based year, so they get one year
  // back.
  return {era * 400 + yoe + (m <= 2), m, d};
}

// Brings a month outside 1-12 into its year.
void NormaliseMonth(long long* year, long long* month) {
  long long m0 = *month - 1;
  // Rounds down for months below 1: month 0 gives m0 = -1, carry -1 and so December of the year
  // before; month 14 gives carry 1 and February.
  long long carry = (m0 >= 0 ? m0 : m0 - 11) / 12;
  *year += carry;
  *month = m0 - carry * 12 + 1;
}

// The day number of date's fields, the day carried through the following or earlier months.
long long DayNumber(long long year, long long month, long long day) {
  // DaysFromCivil holds only for months 1-12, so the month is brought into range first.
  NormaliseMonth(&year, &month);
  return DaysFromCivil(year, static_cast<int>(month), day);
}

std::string FormatYMD(long long year, long long month, long long day) {
  char buf[64];
  // The widths are minimums: a year above 9999 makes the text longer than eight characters, which
  // the capacity check of a CQ8DateStr then refuses.
  std::snprintf(buf, sizeof buf, "%04lld%02lld%02lld", year, month, day);
  return buf;
}

// Reads "%d<sep>%d[<sep>%d]" as scanf would (blanks before each number, an optional sign);
// false unless all count numbers are there.
bool ScanNumbers(const char* text, char sep, int count, int* out) {
  const char* p = text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      // The terminator differs from the separator too, so a text that ends early fails here and is
      // not read past its end.
      if (*p != sep) return false;
      ++p;
    }
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    out[i] = ReadInt(std::string_view(start, p - start));
  }
  // What follows the last number is not looked at, as with scanf.
  return true;
}

// The integer rule of CQ8Int, for one part of a date or time.
int CheckIntegerPart(const char* part) {
  CQ8Int n;
  return n.Set(part);
}

}  // namespace

// ---- Free operations

int IsLeapYear(int year) { return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 1 : 0; }

int GetWeekday(int month, int year, int day) {
  long long m = month, y = year;
  // January and February count as months 13 and 14 of the previous year. For 29 February 2024, m =
  // 14 and y = 2023 give 38 + 5 + 2023 + 505 + 29 - 20 = 2580, and 2580 % 7 = 4, a Thursday.
  if (m == 1 || m == 2) {
    m += 12;
    y -= 1;
  }
  long long w = ((13 * m + 8) / 5 + y / 400 + y + y / 4 + day - y / 100) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

int CheckDayOfMonth(const char* month, const char* day) {
  if (month == nullptr || day == nullptr) return kDateInvalid;
  int m = ReadInt(month);
  int d = ReadInt(day);
  if (m < 1 || m > 12 || d < 1) return kDateInvalid;
  // 29 February passes here whatever the year; CheckYMD adds the leap-year test.
  int length = m == 2 ? 29 : MonthLength(2001, m);
  return d <= length ? kDateOk : kDateInvalid;
}

// The order is day, month, year, while CheckDayOfMonth takes the month first. All are plain texts,
// so the compiler does not notice a swap.
int CheckYMD(const char* day, const char* month, const char* year) {
  if (year == nullptr || CheckDayOfMonth(month, day) != kDateOk) return kDateInvalid;
  if (ReadInt(month) == 2 && ReadInt(day) == 29 && !IsLeapYear(ReadInt(year))) {
    return kDateInvalid;
  }
  return kDateOk;
}

int CheckDate(const char* yyyymmdd) {
  if (yyyymmdd == nullptr) return kDateInvalid;
  std::string_view t(yyyymmdd);
  std::string year(t.substr(0, 4));
  // The size tests keep substr from throwing on a short text. A missing month or day reads as 0
  // and is refused as out of range.
  std::string month(t.size() > 4 ? t.substr(4, 2) : std::string_view());
  std::string day(t.size() > 6 ? t.substr(6, 2) : std::string_view());
  return CheckYMD(day.c_str(), month.c_str(), year.c_str());
}

int CheckHHMM(const char* hhmm) {
  // Field reads null as 0, which would otherwise pass as midnight.
  if (hhmm == nullptr) return kDateInvalid;
  // Compared as unsigned so that a negative field fails too.
  unsigned hour = static_cast<unsigned>(Field(hhmm, 0, 2));
  unsigned minute = static_cast<unsigned>(Field(hhmm, 2, 2));
  return (hour <= 24 && minute <= 59) ? kDateOk : kDateInvalid;
}

int GetYearOf(const char* date) { return Field(date, 0, 4); }
int GetMonthOf(const char* date) { return Field(date, 4, 2); }
int GetDayOf(const char* date) { return Field(date, 6, 2); }
int GetTwoDigitsAt2(const char* text) { return Field(text, 2, 2); }

std::string AddMonths(const char* date, int n) {
  long long year = GetYearOf(date);
  // Widened before adding, so that a large n cannot overflow int.
  long long month = static_cast<long long>(GetMonthOf(date)) + n;
  NormaliseMonth(&year, &month);
  long long day = GetDayOf(date);
  int length = MonthLength(year, static_cast<int>(month));
  // 20240131 plus 1 month has day 31 against a length of 29 and becomes 20240229.
  if (day > length) day = length;
  return FormatYMD(year, month, day);
}

std::string AddDays(const char* date, int n) {
  long long number =
      DayNumber(GetYearOf(date), GetMonthOf(date), static_cast<long long>(GetDayOf(date)) + n);
  Civil c = CivilFromDays(number);
  return FormatYMD(c.year, c.month, c.day);
}

int DateThreeDaysEarlier(const char* text, std::string* out) {
  if (text == nullptr) return kDateMissingText;
  if (std::strlen(text) < 8) return kDateShort;
  if (!IsInteger(text)) return kDateNotInteger;
  if (CheckDate(text) != kDateOk) return kDateNotCalendar;
  // Calendar arithmetic rather than a local-time conversion: a daylight-saving change at
  // midnight must not move the date.
  Civil c = CivilFromDays(DayNumber(GetYearOf(text), GetMonthOf(text), GetDayOf(text) - 3));
  if (out != nullptr) {
    char buf[64];
    // Printed as a number without padding, so a year below 1000 loses its leading zeros: 09990105
    // gives 9990102.
    std::snprintf(buf, sizeof buf, "%lld", c.year * 10000 + c.month * 100 + c.day);
    *out = buf;
  }
  return kDateOk;
}

// The days play no part: from 20240131 to 20240201 is one month.
int MonthsBetween(const char* from, const char* to) {
  long long months = (static_cast<long long>(GetYearOf(to)) - GetYearOf(from)) * 12 +
                     (GetMonthOf(to) - GetMonthOf(from));
  return static_cast<int>(months);
}

int DaysBetween(const char* from, const char* to) {
  // Day numbers, not local midnights: a daylight-saving change would cost an hour and, with the
  // truncating division, a whole day.
  long long a = DayNumber(GetYearOf(from), GetMonthOf(from), GetDayOf(from));
  long long b = DayNumber(GetYearOf(to), GetMonthOf(to), GetDayOf(to));
  // A null or empty date has all fields 0 and also lands here, so a result of 0 does not prove
  // that the dates are equal.
  if (a < 0 || b < 0) return 0;  // before 1970
  return static_cast<int>(b - a);
}

// ---- CQ8DateStr

int CQ8DateStr::Set(const char* text) {
  // Declared outside the branch because text may point into it until the base class has stored the
  // value.
  std::string rewritten;
  if (text != nullptr && std::strchr(text, '/') != nullptr && std::strlen(text) < 12) {
    int ymd[3];
    if (!ScanNumbers(text, '/', 3, ymd)) {
      Clear();
      return kValueInvalid;
    }
    rewritten = FormatYMD(ymd[0], ymd[1], ymd[2]);
    text = rewritten.c_str();
  }
  int rc = CQ8FixedInt::Set(text);
  if (rc != kValueOk) return rc;
  // The base class counts trailing blanks toward the width and then trims them, so 202402 with two
  // blanks arrives here as six characters and fails for its missing day.
  if (!IsEmpty() && CheckDate(Get()) != kDateOk) {
    Clear();
    return kValueInvalidDate;
  }
  return kValueOk;
}

int CQ8DateStr::SetYMD(const char* year, const char* month, const char* day) {
  if (IsNullOrEmpty(year) && IsNullOrEmpty(month) && IsNullOrEmpty(day)) return kValueOk;
  if (IsNullOrEmpty(year) || IsNullOrEmpty(month) || IsNullOrEmpty(day)) return kValueInvalid;
  if (std::strlen(year) > 4 || std::strlen(month) > 2 || std::strlen(day) > 2) {
    return kValueTooLong;
  }
  // ReadInt alone would take a part such as 1x as 1, so each part must first pass as an integer.
  // Refusals up to here keep the held value; one by the content rules of Set clears it.
  for (const char* part : {year, month, day}) {
    int rc = CheckIntegerPart(part);
    if (rc != kValueOk) return rc;
  }
  return Set(FormatYMD(ReadInt(year), ReadInt(month), ReadInt(day)).c_str());
}

int CQ8DateStr::SetPrevDay() {
  if (IsEmpty()) return kValueInvalid;
  return Set(AddDays(Get(), -1).c_str());
}

int CQ8DateStr::GetYear() const { return IsEmpty() ? -1 : GetYearOf(Get()); }
int CQ8DateStr::GetMonth() const { return IsEmpty() ? -1 : GetMonthOf(Get()); }
int CQ8DateStr::GetDay() const { return IsEmpty() ? -1 : GetDayOf(Get()); }

int CQ8DateStrH::Set(const char* text) {
  // Tested before the base class, which would accept an empty text and store it.
  if (IsNullOrEmpty(text)) return kValueRequired;
  return CQ8DateStr::Set(text);
}

int CQ8DateStrH::SetYMD(const char* year, const char* month, const char* day) {
  if (IsNullOrEmpty(year) && IsNullOrEmpty(month) && IsNullOrEmpty(day)) return kValueRequired;
  return CQ8DateStr::SetYMD(year, month, day);
}

// ---- CQ8DateTimeStr

int CQ8DateTimeStr::Set(const char* text) {
  // Bypasses CQ8DateStr::Set, whose slash form produces eight characters where this class needs
  // fourteen.
  int rc = CQ8FixedInt::Set(text);
  if (rc != kValueOk || IsEmpty()) return rc;
  std::string v = Get();
  bool digits =
      v.size() == capacity() - 1 && v.find_first_not_of("0123456789") == std::string::npos;
  // The digits test must come first: it guarantees fourteen characters, without which substr could
  // throw, and rules out a sign, so the seconds need only an upper limit.
  if (!digits || CheckDate(v.substr(0, 8).c_str()) != kDateOk ||
      CheckHHMM(v.substr(8, 4).c_str()) != kDateOk || ReadInt(v.substr(12, 2)) > 59) {
    Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

int CQ8DateTimeStr::GetMinute() const { return IsEmpty() ? -1 : Field(Get(), 10, 2); }

// ---- CQ8TimeStr

int CQ8TimeStr::Set(const char* text) {
  std::string rewritten;
  // Numbers are padded to two digits, so 9:5 becomes 0905. This branch precedes the
  // three-character one because 9:5 is also three characters long.
  if (text != nullptr && std::strchr(text, ':') != nullptr && std::strlen(text) < 12) {
    int hm[2];
    if (!ScanNumbers(text, ':', 2, hm)) {
      Clear();
      return kValueInvalid;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d", hm[0], hm[1]);
    rewritten = buf;
    text = rewritten.c_str();
  } else if (text != nullptr && std::strlen(text) == 3) {
    // A lone hour digit gets its zero: 930 becomes 0930.
    rewritten = std::string("0") + text;
    text = rewritten.c_str();
  }
  int rc = CQ8FixedInt::Set(text);
  if (rc != kValueOk) return rc;
  if (!IsEmpty() && CheckHHMM(Get()) != kDateOk) {
    Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

int CQ8TimeStr::SetHM(const char* hour, const char* minute) {
  // Two empty parts leave the value as it is, and a minute without an hour is refused. An hour
  // alone means the full hour: 9 is stored as 0900.
  if (IsNullOrEmpty(hour)) return IsNullOrEmpty(minute) ? kValueOk : kValueInvalid;
  if (minute == nullptr) minute = "";
  if (std::strlen(hour) > 2 || std::strlen(minute) > 2) return kValueTooLong;
  int rc = CheckIntegerPart(hour);
  if (rc != kValueOk) return rc;
  if (*minute == '\0') minute = "00";
  rc = CheckIntegerPart(minute);
  if (rc != kValueOk) return rc;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d%02d", ReadInt(hour), ReadInt(minute));
  return Set(buf);
}

int CQ8TimeStr::GetMinute() const { return IsEmpty() ? -1 : Field(Get(), 2, 2); }

int MonthLength(long long year, int month) {
  switch (month) {
    case 2:
      return (year % 400 == 0 || (year % 4 == 0 && year % 100 != 0)) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
      return 30;
    // Also reached by numbers outside 1-12, so callers check or normalise the month beforehand, as
    // CheckDayOfMonth and AddMonths do.
    default:
      return 31;
  }
}
