// A stored date formatted by a time-format string, as the C library does in the "C" locale.
#include <cstdio>
#include <string_view>

#include "core/cq8date.h"
#include "core/sjis.h"
#include "formparts/html.h"

namespace {

// Turns an eight-digit date into text by walking the format once. FormatDate cuts year, month and
// day out at fixed offsets with DateField, gets the weekday from GetWeekday, and gathers the
// output in a local string through AppendNumber and NameOf. Only a result within the size limit is
// handed to out, so the caller gets the whole text or an empty string, not a cut one.
const char* const kWeekdayAbbr[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kWeekdayFull[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
const char* const kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthFull[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};

const char* NameOf(const char* const* table, int count, int index) {
  return index >= 0 && index < count ? table[index] : "?";
}

void AppendNumber(const char* format, int n, std::string* out) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, n);
  out->append(buf);
}

// A field of the date text, read as atoi reads it; 0 where the text has ended.
int DateField(std::string_view date, size_t at, size_t length) {
  // The test keeps substr from throwing when at lies beyond the end; "202403" has no byte at 6, so
  // its day reads 0.
  return at < date.size() ? ReadInt(date.substr(at, length)) : 0;
}

}  // namespace

void FormatDate(const char* date, std::string* out, const char* format, size_t size) {
  if (out == nullptr) return;
  out->clear();
  if (date == nullptr || format == nullptr) return;
  std::string_view d(date);
  int year = DateField(d, 0, 4);
  int month = DateField(d, 4, 2);
  int day = DateField(d, 6, 2);
  int weekday = GetWeekday(month, year, day);
  std::string result;
  for (const char* f = format; *f != '\0'; ++f) {
    // A '%' that ends the format is copied as it is, so the step to the conversion letter below
    // cannot land on the NUL and run past it.
    if (*f != '%' || f[1] == '\0') {
      result.push_back(*f);
      continue;
    }
    ++f;
    switch (*f) {
      case 'Y':
        AppendNumber("%d", year, &result);
        break;
      case 'y':
        // Adding 100 keeps a negative year within 0 to 99: -123 leaves -23, which becomes 77.
        AppendNumber("%02d", (year % 100 + 100) % 100, &result);
        break;
      case 'm':
        AppendNumber("%02d", month, &result);
        break;
      case 'd':
        AppendNumber("%02d", day, &result);
        break;
      case 'e':
        AppendNumber("%2d", day, &result);
        break;
      case 'a':
        result.append(NameOf(kWeekdayAbbr, 7, weekday));
        break;
      case 'A':
        result.append(NameOf(kWeekdayFull, 7, weekday));
        break;
      case 'b':
        // Month 3 takes index 2, "Mar"; month 0 gives index -1, which NameOf turns into "?".
        result.append(NameOf(kMonthAbbr, 12, month - 1));
        break;
      case 'B':
        result.append(NameOf(kMonthFull, 12, month - 1));
        break;
      case 'H':
      case 'M':
      case 'S':
        result.append("00");
        break;
      case '%':
        result.push_back('%');
        break;
      default:
        result.push_back('%');
        result.push_back(*f);
        break;
    }
  }
  // Testing size first keeps size - 2 from wrapping round to a huge number. A size of 12 admits 10
  // bytes, such as "2024-03-05".
  if (size >= 2 && result.size() <= size - 2) out->swap(result);
}
