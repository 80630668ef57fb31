// Conversion between Shift_JIS (the CP932 repertoire, in memory and in data files) and UTF-8
// (the database).
#pragma once

#include <string>

// Converts a Shift_JIS text to UTF-8. A null or empty text gives an empty *out. -99 when out is
// null, -10 when memory runs out, otherwise 0. A character without a mapping is dropped.
int SjisToUtf8(const char* text, std::string* out);
// Converts a UTF-8 text to Shift_JIS, with the same results.
int Utf8ToSjis(const char* text, std::string* out);
