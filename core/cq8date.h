// Dates as YYYYMMDD, date-times as YYYYMMDDhhmmss and times of day as hhmm: calendar arithmetic
// on such texts and the value strings that hold them. The calendar is the proleptic Gregorian one;
// fields are read by fixed positions, each as atoi reads its substring.
#pragma once

#include <string>

#include "core/cq8string.h"

// Results of the free validators and of DateThreeDaysEarlier.
constexpr int kDateOk = 0;
constexpr int kDateInvalid = -1;       // validators: not a valid date or time
constexpr int kDateShort = -1;         // DateThreeDaysEarlier: shorter than 8 bytes
constexpr int kDateNotInteger = -2;    // DateThreeDaysEarlier: not an integer text
constexpr int kDateNotCalendar = -3;   // DateThreeDaysEarlier: not a calendar date
constexpr int kDateMissingText = -99;  // DateThreeDaysEarlier: no text

int IsLeapYear(int year);                      // 1 or 0
int MonthLength(long long year, int month);    // days in the month (1-12) of the Gregorian year
int GetWeekday(int month, int year, int day);  // 0 = Sunday .. 6 = Saturday

// The validators give kDateOk or kDateInvalid and leave their input as it is. A null text is
// invalid.
// Month 1-12 and day 1 to the month's length; 29 February is accepted in every year.
int CheckDayOfMonth(const char* month, const char* day);
// As CheckDayOfMonth, with 29 February only in a leap year. The year has no range limit.
int CheckYMD(const char* day, const char* month, const char* year);
int CheckDate(const char* yyyymmdd);
// Hour 0-24 and minute 0-59.
int CheckHHMM(const char* hhmm);

int GetYearOf(const char* date);        // characters 0-3
int GetMonthOf(const char* date);       // characters 4-5
int GetDayOf(const char* date);         // characters 6-7
int GetTwoDigitsAt2(const char* text);  // characters 2-3

// date plus n months, the day clamped to the length of the result month.
std::string AddMonths(const char* date, int n);
// date plus n days. A day beyond its month's length carries into the following months
// (20240231 plus 0 is 20240302).
std::string AddDays(const char* date, int n);
// Three days before a YYYYMMDD text, written to *out (when given) as the number
// year * 10000 + month * 100 + day.
int DateThreeDaysEarlier(const char* text, std::string* out);
// (year of to - year of from) * 12 + (month of to - month of from).
int MonthsBetween(const char* from, const char* to);
// Whole days from from to to, negative when to is earlier; 0 when either lies before 1970.
int DaysBetween(const char* from, const char* to);

// YYYYMMDD or empty. Also takes year/month/day with slashes (shorter than 12 bytes).
class CQ8DateStr : public CQ8FixedInt {
 public:
  CQ8DateStr() : CQ8FixedInt(9) {}
  int Set(const char* text) override;
  // Stores the date of three parts; all three empty leaves the value as it is.
  virtual int SetYMD(const char* year, const char* month, const char* day);

  int SetPrevDay();
  // The fields of the value; -1 when it is empty.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;

 protected:
  explicit CQ8DateStr(uint32_t capacity) : CQ8FixedInt(capacity) {}
};

// A required date: empty is refused with kValueRequired, keeping the value.
class CQ8DateStrH : public CQ8DateStr {
 public:
  int Set(const char* text) override;
  int SetYMD(const char* year, const char* month, const char* day) override;
};

// YYYYMMDDhhmmss or empty; hour up to 24, seconds up to 59.
class CQ8DateTimeStr : public CQ8DateStr {
 public:
  CQ8DateTimeStr() : CQ8DateStr(15) {}
  int Set(const char* text) override;
  int GetMinute() const;  // characters 10-11; -1 when empty
};

// hhmm or empty; also takes h:m (shorter than 12 bytes) and hmm. The derived class sets the
// capacity (5 for four digits).
class CQ8TimeStr : public CQ8FixedInt {
 public:
  int Set(const char* text) override;
  int SetHM(const char* hour, const char* minute);
  int GetMinute() const;  // characters 2-3; -1 when empty

 protected:
  explicit CQ8TimeStr(uint32_t capacity) : CQ8FixedInt(capacity) {}
};
