// The value strings of a report: partial dates (the delivery date and the expected order date),
// the sales result and the retire flag.
#pragma once

#include "core/cq8string.h"

// A partial date YYYYMMDD in which 99 stands for a month or day not fixed yet, and "99999999"
// for no date; empty is stored as "99999999". Four digits are a year alone (YYYY9999), six a year
// and month (YYYYMM99). A text its integer store refuses gives kNippoPartialDate and keeps the
// value; a negative number (kValueInvalid), a wrong length (kValueTooLong) or no calendar date
// (kValueInvalidDate) clear it, so that a refused text is never what a save writes.
class CQ8NokiInt : public CQ8Int {
 public:
  CQ8NokiInt() : CQ8Int(10) {}
  int Set(const char* text) override;
  // The date of three parts: year, year and month, or all three ("%04d%02d%02d"); a part longer
  // than 4 (year) or 2 characters gives kValueTooLong, a day or month without the larger parts
  // kNippoPartialDate, all three empty "99999999".
  int SetYMD(const char* year, const char* month, const char* day);

  static constexpr const char* kNoDate = "99999999";
};

// The expected order date: the same rules.
class CQ8JutyuYoteiInt : public CQ8NokiInt {};

// Empty or "1"; any other text clears it (kValueInvalid).
class CQ8RetireFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
  int SetOn() { return Set("1"); }
};

// The sales result code: a plain flag text.
class CQ8SResultFlg : public CQ8FlgStr {
 public:
  // Results 9, 10 and 11 close a contact; the report lists leave such reports out.
  bool IsIn9To11() const;
};
