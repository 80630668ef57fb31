// Case folding of ASCII letters. File names compare this way on the system the tool was written
// for, and keys, columns and SQL words compare this way everywhere: letters A-Z and a-z alike,
// every other byte (the bytes of Shift_JIS characters included) as it is, never by a locale.
#pragma once

namespace platform {

// The letter in upper case; any other byte unchanged.
inline char FoldAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether two texts are equal with ASCII letters folded.
inline bool EqualsAsciiNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (FoldAscii(*a) != FoldAscii(*b)) return false;
    if (*a == '\0') return true;
  }
}

}  // namespace platform
