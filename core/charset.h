// Conversion between Shift_JIS (the CP932 repertoire, in memory and in data files) and UTF-8
// (the database).
//
// Both directions pass through ISO-2022-JP (7-bit JIS with escape sequences) and look every
// character up by its JIS code, so a character the tables lack is dropped silently, and escape
// sequences and the shifts SO and SI already present in a text act on the pivot as they would on
// JIS text. The pivot steps and the lookups are public so that this can be shown step by step.
#pragma once

#include <cstdint>
#include <string>

// Results of the two conversions.
constexpr int kCharsetOk = 0;
constexpr int kCharsetNoMemory = -10;  // an allocation failed; *out is left empty
constexpr int kCharsetNoOut = -99;     // out is null

// Converts a Shift_JIS text to UTF-8. A null or empty text gives an empty *out. -99 when out is
// null, -10 when memory runs out, otherwise 0. A character without a mapping is dropped.
// Carriage returns are dropped; a stray single byte is copied unchanged.
int SjisToUtf8(const char* text, std::string* out);
// Converts a UTF-8 text to Shift_JIS, with the same results. Carriage returns stay. A character
// without a code, a character beyond U+FFFF and malformed UTF-8 are dropped.
int Utf8ToSjis(const char* text, std::string* out);

// The pivot steps. Each reads a zero-terminated text (null reads as empty), never past its
// terminator, and replaces *out with its result.
// Shift_JIS to ISO-2022-JP: ESC $ B before double-byte, ESC ( I before half-width katakana,
// ESC ( B before anything else after either, and at the end. User-defined and unassigned codes
// of the leads F0-FC become 0x15 0x1A, which no pair matches.
void SjisToJis(const char* in, std::string* out);
// ISO-2022-JP to UTF-8. ESC $ B, ESC $ @, ESC & @, ESC $ ( D: pairs; ESC ( I and SO: katakana;
// ESC ( B, ESC ( J, ESC ( H and SI: bytes copied unchanged. A code without a pair writes
// nothing, and so does a lone byte left in pair mode at the end.
void JisToUtf8(const char* in, std::string* out);
// UTF-8 to ISO-2022-JP: each character as the first pair with its value, else as a JIS X 0201
// byte, else dropped.
void Utf8ToJis(const char* in, std::string* out);
// ISO-2022-JP to Shift_JIS, reading the escapes as JisToUtf8 does; SO shifts to katakana only
// from byte mode, SI back only from katakana, otherwise both are data. The NEC-selected rows
// come out as the IBM codes FA40-FC4B.
void JisToSjis(const char* in, std::string* out);

// Results of the lookups.
constexpr int kCharsetFound = 1;
constexpr int kCharsetFoundKana = 2;  // Ucs2ToKana: a half-width katakana U+FF61-U+FF9F
constexpr int kCharsetNotFound = -1;  // the result is set to 0

// The first double-byte pair with this UCS-2 value; *jis is row << 8 | cell.
int Ucs2ToJis(uint16_t ucs2, uint16_t* jis);
// The first double-byte pair with this JIS code (row << 8 | cell).
int JisToUcs2(uint16_t jis, uint16_t* ucs2);
// The first single-byte entry with this UCS-2 value: its byte, 7-bit for katakana.
int Ucs2ToKana(uint16_t ucs2, unsigned char* byte);
// The first single-byte entry with this byte whose UCS-2 value is above U+00FF: only the
// katakana half and 0x7E (U+203E) can match.
int KanaToUcs2(unsigned char byte, uint16_t* ucs2);
// Writes the UTF-8 form of a UCS-2 code (1 byte below U+0080, 2 below U+0800, else 3) to out,
// which has room for 3 bytes; returns the count.
int Ucs2ToUtf8(char* out, uint16_t code);
