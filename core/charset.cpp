#include "core/charset.h"

#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/charset_table.h"

// The conversions are defined by the pivot: Shift_JIS -> ISO-2022-JP -> UTF-8 and back, each
// character looked up by JIS code in the generated tables. SjisToUtf8 and Utf8ToSjis run a
// fused form of the same steps from tables composed of the step functions themselves, so that a
// character costs one lookup and nothing is built per character. Escape sequences and the shifts
// SO and SI in the text act on the pivot, and a carriage return between a lead byte and its trail
// vanishes before pairing; a text with any of these takes the step-by-step road.

namespace {

constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kSo = 0x0E;
constexpr unsigned char kSi = 0x0F;
constexpr unsigned char kEsc = 0x1B;

// The code the pivot gets for a user-defined or unassigned code of the leads F0-FC. No pair has
// it, so the character is lost in the next step.
constexpr uint16_t kNoPairJis = 0x151A;

enum class Mode { kAscii, kKanji, kKana };

// A run of codes mapped onto a run of the same length.
struct CodeRange {
  uint16_t first;
  uint16_t last;
  uint16_t to;
};

// The IBM extension as the pivot carries it: the NEC code where NEC has the character (row 13 or
// the NEC-selected rows), else nothing (FA54, the NOT SIGN, which row 0x7C lacks, lands on the
// excluded 0x7C7B).
constexpr CodeRange kIbmToJis[] = {
    {0xFA40, 0xFA49, 0x7C71}, {0xFA4A, 0xFA53, 0x2D35}, {0xFA54, 0xFA57, 0x7C7B},
    {0xFA58, 0xFA58, 0x2D6A}, {0xFA59, 0xFA59, 0x2D62}, {0xFA5A, 0xFA5A, 0x2D64},
    {0xFA5B, 0xFA5B, 0x2D7A}, {0xFA5C, 0xFA7E, 0x7921}, {0xFA80, 0xFABA, 0x7944},
    {0xFABB, 0xFAFC, 0x7A21}, {0xFB40, 0xFB5B, 0x7A63}, {0xFB5C, 0xFB7E, 0x7B21},
    {0xFB80, 0xFBBA, 0x7B44}, {0xFBBB, 0xFBFC, 0x7C21}, {0xFC40, 0xFC4B, 0x7C63},
};

// The NEC-selected rows are written back as the IBM codes, which every CP932 reader knows.
constexpr CodeRange kNecSelectedToIbm[] = {
    {0x7C71, 0x7C7A, 0xFA40}, {0x7C7C, 0x7C7E, 0xFA55}, {0x7921, 0x7943, 0xFA5C},
    {0x7944, 0x797E, 0xFA80}, {0x7A21, 0x7A62, 0xFABB}, {0x7A63, 0x7A7E, 0xFB40},
    {0x7B21, 0x7B43, 0xFB5C}, {0x7B44, 0x7B7E, 0xFB80}, {0x7C21, 0x7C62, 0xFBBB},
    {0x7C63, 0x7C6E, 0xFC40},
};

template <size_t N>
bool MapRange(const CodeRange (&ranges)[N], uint16_t code, uint16_t* mapped) {
  for (const CodeRange& r : ranges) {
    if (code >= r.first && code <= r.last) {
      *mapped = static_cast<uint16_t>(r.to + (code - r.first));
      return true;
    }
  }
  return false;
}

// The JIS code of a Shift_JIS pair, or false when the bytes are no pair. The leads 81-9F and
// E0-EF take any trail 40-FC by the standard arithmetic (a trail of 7F reads as 80); the leads
// F0-FC take 40-7E and 80-FC through the vendor map.
bool SjisPairToJis(unsigned char lead, unsigned char trail, uint16_t* jis) {
  if ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xEF)) {
    if (trail < 0x40 || trail > 0xFC) return false;
    int row = (lead - (lead < 0xA0 ? 0x70 : 0xB0)) * 2 - (trail < 0x9F ? 1 : 0);
    int cell = trail >= 0x9F ? trail - 0x7E : trail >= 0x80 ? trail - 0x20 : trail - 0x1F;
    *jis = static_cast<uint16_t>(row << 8 | cell);
    return true;
  }
  if (lead >= 0xF0 && lead <= 0xFC) {
    if (trail < 0x40 || trail == 0x7F || trail > 0xFC) return false;
    if (!MapRange(kIbmToJis, static_cast<uint16_t>(lead << 8 | trail), jis)) *jis = kNoPairJis;
    return true;
  }
  return false;
}

// The Shift_JIS code of a JIS pair. The pseudo-rows 0x93-0x97 come out as FA40-FC4B by the
// arithmetic alone.
uint16_t JisPairToSjis(unsigned char j1, unsigned char j2) {
  uint16_t sjis;
  if (MapRange(kNecSelectedToIbm, static_cast<uint16_t>(j1 << 8 | j2), &sjis)) return sjis;
  int lead = (j1 + 1) / 2 + (j1 < 0x5F ? 0x70 : 0xB0);
  int trail = (j1 % 2 == 0) ? j2 + 0x7E : j2 + 0x1F + (j2 > 0x5F ? 1 : 0);
  return static_cast<uint16_t>((lead & 0xFF) << 8 | (trail & 0xFF));
}

// A well-formed two- or three-byte UTF-8 sequence at p: its length and value. Anything else (a
// stray continuation byte, a sequence cut short, an overlong form, the lead of a four-byte or
// longer form, 0xF8-0xFF) gives 0 and is dropped one byte at a time. Overlong forms are refused
// so that no ASCII byte (a quote, a backslash) can arrive disguised.
int DecodeUtf8(const unsigned char* p, uint16_t* ucs2) {
  const unsigned char c = p[0];
  if (c >= 0xC2 && c <= 0xDF) {
    if ((p[1] & 0xC0) != 0x80) return 0;
    *ucs2 = static_cast<uint16_t>((c & 0x1F) << 6 | (p[1] & 0x3F));
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    const unsigned value = (c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    if (value < 0x800) return 0;
    *ucs2 = static_cast<uint16_t>(value);
    return 3;
  }
  return 0;
}

// One step of the fused Shift_JIS-to-UTF-8 table: up to 3 output bytes, their count, and whether
// the input step is two bytes; kStepPivot where only the pivot decides.
constexpr uint32_t kStepLenShift = 24;
constexpr uint32_t kStepTwoBytes = 1u << 26;
constexpr uint32_t kStepPivot = 1u << 27;

// The lookups by direct index, and the fused tables composed from the step functions, built
// once on first use.
struct Tables {
  uint16_t jis_to_ucs2[0x10000] = {};
  uint16_t ucs2_to_jis[0x10000] = {};
  uint8_t ucs2_to_kana[0x10000] = {};
  uint16_t kana_to_ucs2[0x100] = {};
  uint32_t sjis_step[0x80 * 0x100] = {};  // by (byte - 0x80) << 8 | next byte
  uint16_t ucs2_to_sjis[0x10000] = {};    // 0 dropped, below 0x100 one byte, else two

  Tables();
};

Tables::Tables() {
  // Filled from the end so that the first entry of the table is the one that stays.
  for (int i = charset_table::kJisPairCount - 1; i >= 0; --i) {
    const charset_table::JisPair& pair = charset_table::kJisPairs[i];
    jis_to_ucs2[pair.jis] = pair.ucs2;
    ucs2_to_jis[pair.ucs2] = pair.jis;
  }
  for (int i = charset_table::kKanaEntryCount - 1; i >= 0; --i) {
    const charset_table::KanaEntry& entry = charset_table::kKanaEntries[i];
    ucs2_to_kana[entry.ucs2] = entry.byte;
    if (entry.ucs2 > 0xFF) kana_to_ucs2[entry.byte] = entry.ucs2;
  }

  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0; trail <= 0xFF; ++trail) {
      uint32_t& step = sjis_step[(lead - 0x80) << 8 | trail];
      uint16_t jis;
      char utf8[3];
      int len;
      if (SjisPairToJis(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail),
                        &jis)) {
        uint16_t ucs2 = jis_to_ucs2[jis];
        len = ucs2 != 0 ? Ucs2ToUtf8(utf8, ucs2) : 0;
        step = kStepTwoBytes;
      } else if (lead >= 0xA1 && lead <= 0xDF) {
        len = Ucs2ToUtf8(utf8, kana_to_ucs2[lead - 0x80]);
        step = 0;
      } else {
        utf8[0] = static_cast<char>(lead);
        len = 1;
        // The carriage return goes before pairing: lead, CR, trail is a pair after all.
        step = trail == kCr ? kStepPivot : 0;
      }
      for (int k = 0; k < len; ++k) {
        step |= static_cast<uint32_t>(static_cast<uint8_t>(utf8[k])) << (8 * k);
      }
      step |= static_cast<uint32_t>(len) << kStepLenShift;
    }
  }

  for (uint32_t ucs2 = 0x80; ucs2 <= 0xFFFF; ++ucs2) {
    uint16_t jis = ucs2_to_jis[ucs2];
    uint8_t byte = ucs2_to_kana[ucs2];
    if (jis != 0) {
      ucs2_to_sjis[ucs2] = JisPairToSjis(static_cast<unsigned char>(jis >> 8),
                                         static_cast<unsigned char>(jis & 0xFF));
    } else if (byte != 0) {
      ucs2_to_sjis[ucs2] = (ucs2 >= 0xFF61 && ucs2 <= 0xFF9F) ? byte + 0x80 : byte;
    }
  }
}

const Tables& GetTables() {
  static const Tables tables;  // static storage: no allocation to fail
  return tables;
}

size_t Shift(Mode to, size_t taken, Mode* mode) {
  *mode = to;
  return taken;
}

// Reads an escape sequence or a shift at p; the bytes it takes, or 0 when p holds data.
// Comparisons stop at the first byte that differs, so nothing past a terminator is read.
size_t ReadShift(const unsigned char* p, bool forSjis, Mode* mode) {
  if (p[0] == kEsc) {
    if (p[1] == '$') {
      if (p[2] == 'B' || p[2] == '@') return Shift(Mode::kKanji, 3, mode);
      if (p[2] == '(' && p[3] == 'D') return Shift(Mode::kKanji, 4, mode);
    } else if (p[1] == '&') {
      if (p[2] == '@') return Shift(Mode::kKanji, 3, mode);
    } else if (p[1] == '(') {
      if (p[2] == 'I') return Shift(Mode::kKana, 3, mode);
      if (p[2] == 'B' || p[2] == 'J' || p[2] == 'H') return Shift(Mode::kAscii, 3, mode);
    }
    return 0;
  }
  // Towards Shift_JIS, SO and SI shift only out of byte mode and back out of katakana.
  if (p[0] == kSo && (!forSjis || *mode == Mode::kAscii)) return Shift(Mode::kKana, 1, mode);
  if (p[0] == kSi && (!forSjis || *mode == Mode::kKana)) return Shift(Mode::kAscii, 1, mode);
  return 0;
}

void EnterMode(Mode mode, Mode* current, std::string* out) {
  if (*current == mode) return;
  switch (mode) {
    case Mode::kKanji:
      out->append("\x1B$B", 3);
      break;
    case Mode::kKana:
      out->append("\x1B(I", 3);
      break;
    case Mode::kAscii:
      out->append("\x1B(B", 3);
      break;
  }
  *current = mode;
}

const unsigned char* Bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
}

// Output buffers: small texts, the common case for field values, stay on the stack.
class Buffer {
 public:
  explicit Buffer(size_t size) : heap_(size > sizeof(stack_) ? new char[size] : nullptr) {}
  char* data() { return heap_ ? heap_.get() : stack_; }

 private:
  char stack_[1024];
  std::unique_ptr<char[]> heap_;
};

// The fused road; false, with *out untouched, when the text needs the pivot itself.
bool FusedSjisToUtf8(const unsigned char* p, size_t n, std::string* out) {
  const Tables& t = GetTables();
  Buffer buffer(3 * n + 3);  // 3 output bytes per input byte at most, 3 for the last step
  char* const begin = buffer.data();
  char* o = begin;
  while (const unsigned char c = *p) {
    if (c < 0x80) {
      if (c <= kEsc && (c == kCr || c == kSo || c == kSi || c == kEsc)) {
        if (c != kCr) return false;
      } else {
        *o++ = static_cast<char>(c);
      }
      ++p;
      continue;
    }
    const uint32_t step = t.sjis_step[(c - 0x80) << 8 | p[1]];
    if (step & kStepPivot) return false;
    o[0] = static_cast<char>(step);
    o[1] = static_cast<char>(step >> 8);
    o[2] = static_cast<char>(step >> 16);
    o += (step >> kStepLenShift) & 3;
    p += (step & kStepTwoBytes) ? 2 : 1;
  }
  out->assign(begin, o - begin);
  return true;
}

bool FusedUtf8ToSjis(const unsigned char* p, size_t n, std::string* out) {
  const Tables& t = GetTables();
  Buffer buffer(n + 1);  // no character grows: 1 to 1, 2 or 3 to at most 2
  char* const begin = buffer.data();
  char* o = begin;
  while (const unsigned char c = *p) {
    if (c < 0x80) {
      if (c == kSo || c == kSi || c == kEsc) return false;
      *o++ = static_cast<char>(c);
      ++p;
      continue;
    }
    uint16_t ucs2;
    const int len = DecodeUtf8(p, &ucs2);
    if (len == 0) {
      ++p;
      continue;
    }
    p += len;
    const uint16_t sjis = t.ucs2_to_sjis[ucs2];
    if (sjis > 0xFF) {
      o[0] = static_cast<char>(sjis >> 8);
      o[1] = static_cast<char>(sjis);
      o += 2;
    } else if (sjis != 0) {
      *o++ = static_cast<char>(sjis);
    }
  }
  out->assign(begin, o - begin);
  return true;
}

// What both conversions promise around the work: no output is kCharsetNoOut, no text or an empty
// one converts to "", and a conversion that runs out of memory leaves *out empty. `convert` gets
// the text and its length and writes *out.
template <typename Convert>
int ConvertText(const char* text, std::string* out, Convert convert) {
  if (out == nullptr) return kCharsetNoOut;
  if (text == nullptr || *text == '\0') {
    out->clear();
    return kCharsetOk;
  }
  try {
    convert(text, std::strlen(text));
    return kCharsetOk;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  out->clear();
  return kCharsetNoMemory;
}

}  // namespace

// *out may hold the text itself in both directions: it is written only once the text has been
// read.
int SjisToUtf8(const char* text, std::string* out) {
  return ConvertText(text, out, [out](const char* in, size_t n) {
    if (FusedSjisToUtf8(Bytes(in), n, out)) return;
    std::string copy;
    copy.reserve(n);
    for (const char* p = in; *p != '\0'; ++p) {
      if (*p != '\r') copy.push_back(*p);
    }
    std::string pivot;
    SjisToJis(copy.c_str(), &pivot);
    JisToUtf8(pivot.c_str(), out);
  });
}

int Utf8ToSjis(const char* text, std::string* out) {
  return ConvertText(text, out, [out](const char* in, size_t n) {
    if (FusedUtf8ToSjis(Bytes(in), n, out)) return;
    std::string pivot;
    Utf8ToJis(in, &pivot);
    JisToSjis(pivot.c_str(), out);
  });
}

void SjisToJis(const char* in, std::string* out) {
  out->clear();
  Mode mode = Mode::kAscii;
  for (const unsigned char* p = Bytes(in); *p != 0;) {
    uint16_t jis;
    if (SjisPairToJis(p[0], p[1], &jis)) {
      EnterMode(Mode::kKanji, &mode, out);
      out->push_back(static_cast<char>(jis >> 8));
      out->push_back(static_cast<char>(jis & 0xFF));
      p += 2;
    } else if (p[0] >= 0xA1 && p[0] <= 0xDF) {
      EnterMode(Mode::kKana, &mode, out);
      out->push_back(static_cast<char>(p[0] - 0x80));
      p += 1;
    } else {
      EnterMode(Mode::kAscii, &mode, out);
      out->push_back(static_cast<char>(p[0]));
      p += 1;
    }
  }
  EnterMode(Mode::kAscii, &mode, out);
}

void JisToUtf8(const char* in, std::string* out) {
  out->clear();
  Mode mode = Mode::kAscii;
  char utf8[3];
  for (const unsigned char* p = Bytes(in); *p != 0;) {
    if (size_t taken = ReadShift(p, false, &mode)) {
      p += taken;
      continue;
    }
    uint16_t ucs2;
    switch (mode) {
      case Mode::kKanji:
        if (p[1] == 0) return;  // a lone byte at the end is no pair
        if (JisToUcs2(static_cast<uint16_t>(p[0] << 8 | p[1]), &ucs2) == kCharsetFound) {
          out->append(utf8, Ucs2ToUtf8(utf8, ucs2));
        }
        p += 2;
        break;
      case Mode::kKana:
        if (KanaToUcs2(p[0], &ucs2) == kCharsetFound) out->append(utf8, Ucs2ToUtf8(utf8, ucs2));
        p += 1;
        break;
      case Mode::kAscii:
        out->push_back(static_cast<char>(p[0]));
        p += 1;
        break;
    }
  }
}

void Utf8ToJis(const char* in, std::string* out) {
  out->clear();
  Mode mode = Mode::kAscii;
  for (const unsigned char* p = Bytes(in); *p != 0;) {
    if (p[0] < 0x80) {
      EnterMode(Mode::kAscii, &mode, out);
      out->push_back(static_cast<char>(p[0]));
      p += 1;
      continue;
    }
    uint16_t ucs2;
    const int len = DecodeUtf8(p, &ucs2);
    if (len == 0) {
      p += 1;
      continue;
    }
    p += len;
    uint16_t jis;
    unsigned char byte;
    if (Ucs2ToJis(ucs2, &jis) == kCharsetFound) {
      EnterMode(Mode::kKanji, &mode, out);
      out->push_back(static_cast<char>(jis >> 8));
      out->push_back(static_cast<char>(jis & 0xFF));
    } else {
      const int kind = Ucs2ToKana(ucs2, &byte);
      if (kind == kCharsetNotFound) continue;
      EnterMode(kind == kCharsetFoundKana ? Mode::kKana : Mode::kAscii, &mode, out);
      out->push_back(static_cast<char>(byte));
    }
  }
  EnterMode(Mode::kAscii, &mode, out);
}

void JisToSjis(const char* in, std::string* out) {
  out->clear();
  Mode mode = Mode::kAscii;
  for (const unsigned char* p = Bytes(in); *p != 0;) {
    if (size_t taken = ReadShift(p, true, &mode)) {
      p += taken;
      continue;
    }
    switch (mode) {
      case Mode::kKanji: {
        if (p[1] == 0) return;  // a lone byte at the end is no pair
        const uint16_t sjis = JisPairToSjis(p[0], p[1]);
        out->push_back(static_cast<char>(sjis >> 8));
        out->push_back(static_cast<char>(sjis & 0xFF));
        p += 2;
        break;
      }
      case Mode::kKana:
        out->push_back(static_cast<char>(p[0] + 0x80));
        p += 1;
        break;
      case Mode::kAscii:
        out->push_back(static_cast<char>(p[0]));
        p += 1;
        break;
    }
  }
}

int Ucs2ToJis(uint16_t ucs2, uint16_t* jis) {
  *jis = GetTables().ucs2_to_jis[ucs2];
  return *jis != 0 ? kCharsetFound : kCharsetNotFound;
}

int JisToUcs2(uint16_t jis, uint16_t* ucs2) {
  *ucs2 = GetTables().jis_to_ucs2[jis];
  return *ucs2 != 0 ? kCharsetFound : kCharsetNotFound;
}

int Ucs2ToKana(uint16_t ucs2, unsigned char* byte) {
  *byte = GetTables().ucs2_to_kana[ucs2];
  if (*byte == 0) return kCharsetNotFound;
  return (ucs2 >= 0xFF61 && ucs2 <= 0xFF9F) ? kCharsetFoundKana : kCharsetFound;
}

int KanaToUcs2(unsigned char byte, uint16_t* ucs2) {
  *ucs2 = GetTables().kana_to_ucs2[byte];
  return *ucs2 != 0 ? kCharsetFound : kCharsetNotFound;
}

int Ucs2ToUtf8(char* out, uint16_t code) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | code >> 6);
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | code >> 12);
  out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}
