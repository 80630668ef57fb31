// Small operations on Shift_JIS byte strings: search, length cut, path parts, trimming and the
// integer and amount tests.
//
// Every operation that walks a text character by character uses one rule: a byte of 0x80 or
// above outside 0xA1-0xDF is the first byte of a two-byte character when the byte after it is a
// valid second byte (0x40-0x7E, 0x80-0xFC), which is then never looked at on its own; 0xA1-0xDF
// (half-width katakana), bytes below 0x80 and a lead byte before anything else stand alone. So a
// lead byte that ends the text is never paired with the NUL, nor one before a '/' or a CR with it.
//
// The operations on paths (GetDirName, GetFileName, EndsInSeparator, IsPlainFileName) read a path
// as the file system layer does (platform/path_text.h): as UTF-8 when it is well-formed UTF-8, by
// the rule above otherwise, and the data root on its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ascii.h"

// Results of CheckAmount.
constexpr int kAmountOk = 0;
constexpr int kAmountMalformed = -1;      // a byte out of place
constexpr int kAmountTooManyDigits = -2;  // more digits than allowed

// Size of the buffer GetFileName fills, NUL included.
constexpr size_t kFileNameSize = 384;

// True for the first byte of a two-byte character.
inline bool IsSjisLeadByte(unsigned char c) { return c >= 0x80 && (c < 0xA1 || c > 0xDF); }

// True for a byte that can be the second byte of a two-byte character. Any other byte after a
// lead byte (the NUL, a blank, a line end, '<', '"', '&') is a character of its own, and so is the
// lead byte before it: a walk that escapes or searches text must look at that byte as itself.
inline bool IsSjisTrailByte(unsigned char c) {
  return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

// The first position at a character start where pattern occurs in text; null when either is
// null or text is empty. An empty pattern matches at the start.
const char* FindText(const char* text, const char* pattern);

// Cuts text to at most n bytes without splitting a two-byte character.
void TruncateMB(size_t n, char* text);
void TruncateMB(size_t n, std::string* text);

// The directory part of path: up to the last '\' or '/' (excluded) or ':' (kept), "" without
// any; the separators are found as the comment at the top says. The result is cut to size - 1 bytes, as a buffer of size bytes would hold it (this cut
// does not respect two-byte characters).
std::string GetDirName(const char* path, size_t size);
void GetDirName(const char* path, char* out, size_t size);

// The last component of path, after the last '/', '\' or ':'; cut to kFileNameSize - 1 bytes.
std::string GetFileName(const char* path);
void GetFileName(const char* path, char* out);  // out holds kFileNameSize bytes

// Tests an amount: an optional leading '+' or '-', digits, and optionally a ',' before every
// group of three digits from the right. Commas are all or nothing: once the last group is set
// off, every group is, and a comma always has a digit to its left. kAmountOk, kAmountMalformed,
// or kAmountTooManyDigits when there are more than max_digits digits. A lone sign is valid.
int CheckAmount(const char* text, int max_digits);

// Removes trailing blanks, CR and LF in place; a null text is ignored.
void TrimRight(char* text);
void TrimRight(std::string* text);
// The text without its trailing blanks, CR and LF.
std::string_view TrimmedRight(std::string_view text);

// True when text, without trailing blanks, CR and LF, is an optional '-' followed by one or more
// digits. The text itself is left as it is.
bool IsInteger(const char* text);
bool IsInteger(std::string_view text);

// Reads a decimal number as the C runtime's atoi does (leading white space, an optional sign,
// digits up to the first other byte; "" or null gives 0), but saturates at the int range
// instead of overflowing.
int ReadInt(const char* text);
int ReadInt(std::string_view text);

// Compares two texts with ASCII letters folded and every other byte as it is, so that the result
// never depends on a locale and a Shift_JIS byte is never folded.
using platform::EqualsAsciiNoCase;

// Whether the last character of a path is '/' or '\'. The second byte of a two-byte character
// (0x95 0x5C) is none: a directory ending in such a character still needs its separator. Every place that completes a directory asks this, so that all name the same file.
bool EndsInSeparator(const char* text);

// True for a name that, joined to a directory, names an entry of that directory and nothing
// else: not empty, "." or "..", no '/', no '\' character (0x5C as the second byte of a two-byte
// character is none) and no byte below 0x20 or 0x7F.
bool IsPlainFileName(std::string_view name);

// text without its bytes below 0x20 and 0x7F; null gives "". No such byte can be the second byte
// of a two-byte character, so no character is split.
std::string StripControlBytes(const char* text);
