// How the bytes of a path group into characters, so that no byte inside a character is ever taken
// for a separator. Every helper that splits a path or searches it for a separator walks it through
// PathReading, and so does NativePath: all of them name the same file.
//
// The rule: a text that is well-formed UTF-8 is read as UTF-8, where every byte below 0x80 is a
// character of its own; any other text is read as Shift_JIS, where a lead byte (0x80 or above
// outside 0xA1-0xDF) takes the byte after it as its second byte only when that is a valid second
// byte (0x40-0x7E or 0x80-0xFC). A lead byte before anything else stands alone, so the '\', '/',
// NUL or control byte after it is seen.
//
// The data root arrives from the command line in whatever encoding the system's file names use,
// while what the library appends to it is its own. So a path that begins with the data root (as
// SetNativeRoot was given it) is read in three pieces: the root by the rule, the '\' appended
// after it as a separator whatever precedes it, and the rest by the rule on its own. Inside the
// root, the places given as '/' on the command line are separators too, whatever precedes them:
// the rule reads only the names between them (a Latin-1 "caf\xE9/x" would otherwise lose its
// '/' to 0xE9 once it became '\').
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace platform {

// Whether text is well-formed UTF-8: no stray or missing continuation byte, no overlong form, no
// surrogate, nothing above U+10FFFF. ASCII alone is.
bool IsUtf8(std::string_view text);

inline bool IsSjisLead(unsigned char c) { return c >= 0x80 && (c < 0xA1 || c > 0xDF); }
inline bool IsSjisTrail(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// Width of the Shift_JIS character at text[i]: 2 for a lead byte followed by a valid second
// byte, else 1.
size_t SjisCharWidth(std::string_view text, size_t i);

// A path split into characters by the rule above. The view must outlive the reading.
class PathReading {
 public:
  explicit PathReading(std::string_view path);

  // Width of the character that starts at i (i at a character start, below the path's size).
  size_t Width(size_t i) const;

 private:
  std::string_view path_;
  size_t rest_ = 0;  // where the rest begins: after the root and its '\', or 0 without the root
  bool root_utf8_ = false;
  bool rest_utf8_ = false;
  const std::vector<size_t>* root_separators_ = nullptr;  // the root's, sorted; set with rest_
};

}  // namespace platform
