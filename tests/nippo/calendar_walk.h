// An independent calendar for the repeat-rule tests: it knows nothing of repeat codes' search
// steps, only what each code means, and answers by walking every day from the start. Day numbers
// here are Julian day numbers (Fliegel and Van Flandern), weekdays derived from them.
#pragma once

#include <set>
#include <vector>

namespace calwalk {

struct Ymd {
  int y, m, d;
};

inline long Jdn(int y, int m, int d) {
  long a = (14 - m) / 12;
  long yy = y + 4800 - a;
  long mm = m + 12 * a - 3;
  return d + (153 * mm + 2) / 5 + 365 * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
}

inline Ymd FromJdn(long j) {
  long a = j + 32044;
  long b = (4 * a + 3) / 146097;
  long c = a - 146097 * b / 4;
  long d = (4 * c + 3) / 1461;
  long e = c - 1461 * d / 4;
  long m = (5 * e + 2) / 153;
  return {static_cast<int>(100 * b + d - 4800 + m / 10), static_cast<int>(m + 3 - 12 * (m / 10)),
          static_cast<int>(e - (153 * m + 2) / 5 + 1)};
}

inline long JdnOf(int yyyymmdd) {
  return Jdn(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}
inline int ToInt(const Ymd& v) { return v.y * 10000 + v.m * 100 + v.d; }
// 0 Sunday .. 6 Saturday: JDN 0 was a Monday.
inline int WeekdayOfJdn(long j) { return static_cast<int>((j + 1) % 7); }

inline int DaysInMonth(int y, int m) {
  // Counted, not looked up: the first of the next month minus the first of this one.
  int ny = m == 12 ? y + 1 : y, nm = m == 12 ? 1 : m + 1;
  return static_cast<int>(Jdn(ny, nm, 1) - Jdn(y, m, 1));
}

// Whether day j is an occurrence of the rule that starts on start (a JDN).
inline bool Occurs(int code, long start, long j, int n, const int* weekdays) {
  const Ymd s = FromJdn(start), v = FromJdn(j);
  const int wd = WeekdayOfJdn(j);
  const int len = DaysInMonth(v.y, v.m);
  if (code == 1) return true;
  if (code >= 11 && code <= 17) return wd == code - 11;
  if (code == 50) return v.d == len;
  if (code >= 51 && code <= 81) return v.d == code - 50;
  if (code >= 101 && code <= 150) {
    const int want = (code % 10 + 6) % 7;  // last digit 1 = Sunday .. 7 = Saturday, 0 = Saturday
    const int nth = (code - 100) / 10 + 1;
    return wd == want && (v.d - 1) / 7 + 1 == nth;
  }
  if (code >= 151 && code <= 157) return wd == code - 151 && v.d + 7 > len;
  if (code == 1000 || code == 1001) {
    const long step = code == 1000 ? n : 7L * n;
    return step != 0 && (j - start) % step == 0;
  }
  if (code == 1002) {
    const int months = (v.y - s.y) * 12 + (v.m - s.m);
    return months % n == 0 && v.d == (s.d < len ? s.d : len);
  }
  if (code == 1003) {
    const int flag = (wd + 6) % 7;  // Monday first
    return weekdays[flag] == 1;
  }
  return false;
}

// The first occurrence on or after the start that is not excluded, and whether it lies on or
// before the end: 1 or 0. Walks every day up to the end.
inline int FirstOccurrenceByWalk(int startDate, int code, int endDate, int n,
                                 const std::set<int>& excluded, const int* weekdays) {
  const long start = JdnOf(startDate), end = JdnOf(endDate);
  for (long j = start; j <= end; ++j) {
    if (Occurs(code, start, j, n, weekdays) && excluded.count(ToInt(FromJdn(j))) == 0) return 1;
  }
  return 0;
}

// The first few occurrences from the start, excluded or not, for building exclusions that
// matter.
inline std::vector<int> Occurrences(int startDate, int code, int n, const int* weekdays, int wanted,
                                    int horizonDays) {
  std::vector<int> found;
  const long start = JdnOf(startDate);
  for (long j = start; j < start + horizonDays && static_cast<int>(found.size()) < wanted; ++j) {
    if (Occurs(code, start, j, n, weekdays)) found.push_back(ToInt(FromJdn(j)));
  }
  return found;
}

}  // namespace calwalk
