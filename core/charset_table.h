// The constant character tables behind the Shift_JIS/UTF-8 conversions, generated from the CP932
// codec by tools/gen_charset_table.py. A lookup takes the first entry that matches, so the order
// of the entries is part of the data.
#pragma once

#include <cstdint>

namespace charset_table {

// A double-byte character: its JIS code (row << 8 | cell) and its UCS-2 value.
struct JisPair {
  uint16_t jis;
  uint16_t ucs2;
};

// A single-byte character: its JIS X 0201 byte and its UCS-2 value.
struct KanaEntry {
  uint8_t byte;
  uint16_t ucs2;
};

constexpr int kJisPairCount = 7738;
constexpr int kKanaEntryCount = 158;

// JIS X 0208, NEC row 13 with the characters it repeats, the NEC-selected IBM extension and the
// IBM extension, in that order; ended by {0, 0}.
extern const JisPair kJisPairs[kJisPairCount + 1];
// The Roman half of JIS X 0201, then its katakana half as 7-bit codes; ended by {0, 0}.
extern const KanaEntry kKanaEntries[kKanaEntryCount + 1];

}  // namespace charset_table
