/*
 * Turns typed text into the stored form of a report's values and refuses what does not fit. The
 * base class stores the text first, then the checks here run on what it holds, so a refusal after
 * that point has to clear the value again. A date given in parts is joined into one text and goes
 * through the same Set as a date typed whole.
 */
#include "nippo/cq8nippovalues.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cq8date.h"
#include "nippo/nippo_codes.h"

int CQ8NokiInt::Set(const char* text) {
  if (CQ8Int::Set(text) != kValueOk) return kNippoPartialDate;
  if (IsEmpty()) return CQ8Int::Set(kNoDate) == kValueOk ? kValueOk : kNippoPartialDate;
  // Every refusal below clears what the integer store has just taken.
  const std::string value = Get();
  // Checked before the length, since "-123" has four characters and would otherwise pass as a
  // year.
  if (value[0] == '-') {
    Clear();
    return kValueInvalid;
  }
  if (value == kNoDate) return kValueOk;

  std::string result = value;
  std::string probe;  // the calendar date the partial date must name
  switch (value.size()) {
    case 4:
      result = value + "9999";
      break;
    case 6:
      // "202402" is checked as 20240201 and stored as "20240299"; "202413" fails on 20241301.
      probe = value + "01";
      result = value + "99";
      break;
    case 8: {
      const bool monthOpen = value.compare(4, 2, "99") == 0;
      const bool dayOpen = value.compare(6, 2, "99") == 0;
      if (monthOpen && dayOpen) {
        probe = value.substr(0, 4) + "0101";
      } else if (dayOpen) {
        probe = value.substr(0, 6) + "01";
      } else {
        probe = value;  // a month of 99 with a real day fails here
      }
      break;
    }
    default:
      Clear();
      return kValueTooLong;
  }
  if (!probe.empty() && CheckDate(probe.c_str()) != kDateOk) {
    Clear();
    return kValueInvalidDate;
  }
  return CQ8Int::Set(result.c_str()) == kValueOk ? kValueOk : kNippoPartialDate;
}

int CQ8NokiInt::SetYMD(const char* year, const char* month, const char* day) {
  if (year == nullptr) year = "";
  if (month == nullptr) month = "";
  if (day == nullptr) day = "";
  if (std::strlen(year) > 4 || std::strlen(month) > 2 || std::strlen(day) > 2) {
    return kValueTooLong;
  }
  CQ8Int y;
  CQ8Int m;
  CQ8Int d;
  // The parts are parsed into locals, so one that is refused leaves the stored date as it was.
  int rc = y.Set(year);
  if (rc == kValueOk) rc = m.Set(month);
  if (rc == kValueOk) rc = d.Set(day);
  if (rc != kValueOk) return rc;

  char text[32] = "";
  if (!y.IsEmpty()) {
    if (!m.IsEmpty() && !d.IsEmpty()) {
      // The zero padding keeps the length meaningful to Set: 2024, 3, 5 unpadded would be
      // "202435", read as month 35.
      std::snprintf(text, sizeof text, "%04d%02d%02d", y.GetInt(), m.GetInt(), d.GetInt());
    } else if (!m.IsEmpty()) {
      std::snprintf(text, sizeof text, "%04d%02d", y.GetInt(), m.GetInt());
    } else if (!d.IsEmpty()) {
      return kNippoPartialDate;
    } else {
      std::snprintf(text, sizeof text, "%04d", y.GetInt());
    }
  } else if (!m.IsEmpty() || !d.IsEmpty()) {
    return kNippoPartialDate;
  }
  return Set(text);
}

int CQ8RetireFlg::Set(const char* text) {
  const int rc = CQ8FlgStr::Set(text);
  if (rc != kValueOk) return rc;
  if (!IsEmpty() && std::strcmp(Get(), "1") != 0) {
    Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

bool CQ8SResultFlg::IsIn9To11() const {
  const int result = GetInt();
  return result >= 9 && result <= 11;
}
