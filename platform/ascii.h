// Case folding of ASCII letters. File names compare this way on the system the tool was written
// for, and keys, columns and SQL words compare this way everywhere: letters A-Z and a-z alike,
// every other byte (the bytes of Shift_JIS characters included) as it is, never by a locale.
#pragma once

#include <string_view>

namespace platform {

// The letter in upper case; any other byte unchanged.
inline char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The letter in lower case; any other byte unchanged.
inline char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether two texts are equal with ASCII letters folded.
inline bool EqualsAsciiNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
    if (*a == '\0') return true;
  }
}

// Whether text begins with prefix, ASCII letters folded: a tag or attribute name at the start
// of a text, an HTML name matched by its first letters.
inline bool StartsWithAsciiNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

// EqualsAsciiNoCase for texts of known length (embedded NULs compare as bytes). A name of its own,
// so that EqualsAsciiNoCase stays one function that can be passed as a comparison.
inline bool SameAsciiNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithAsciiNoCase(a, b);
}

}  // namespace platform
