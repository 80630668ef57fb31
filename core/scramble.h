// The keyless scrambler: a reversible, randomised encoding of a text of at most 255 bytes into
// printable ASCII characters, so that it can be kept as a data-file value or, URL-encoded, in a
// cookie. It hides a text from a casual look (the user's stored password, a session key); it is
// no encryption, and anyone with this code can reverse it.
//
// Each plain byte becomes two or three characters, so a plain text of 255 bytes needs at most
// 765. The same text scrambles differently from one call to the next.
#pragma once

#include <cstddef>
#include <string>

// The longest plain text (the plain area held it and its NUL in 256 bytes).
constexpr size_t kScramblePlainMax = 255;
// The longest scrambled text the scrambled area holds (768 bytes with its NUL). Scrambling never
// makes more than 3 * kScramblePlainMax characters.
constexpr size_t kScrambledMax = 767;

// The two areas of a scramble. Both are texts: each ends at its first NUL, if any.
struct ScrambleBuffer {
  std::string plain;      // at most kScramblePlainMax bytes
  std::string scrambled;  // printable ASCII
};

// Clears both areas, copies at most kScramblePlainMax bytes of text (when not null) into the
// plain area and scrambles it. Returns buffer; a null buffer is ignored.
ScrambleBuffer* ScrambleString(ScrambleBuffer* buffer, const char* text);

// Plain area to scrambled area. The plain text is first cut to what the plain area holds.
void Scramble(ScrambleBuffer* buffer);

// Scrambled area to plain area. Any input is accepted: it is read up to its end or first NUL,
// an unfinished last group is dropped, and at most kScramblePlainMax bytes come out (up to the
// first NUL that a hostile text may decode to).
void Unscramble(ScrambleBuffer* buffer);
