/*
 * Checks the conversions between Shift_JIS and UTF-8 against three references: hand-written
 * tables, the same conversion done in two steps through a JIS pivot text, and glibc's iconv.
 * ToUtf8 and ToSjis wrap the direct conversions, while StepwiseToUtf8 and StepwiseToSjis chain the
 * pivot steps, and both roads must give the same bytes. Where the tables differ from iconv on
 * purpose, two lists of code ranges name the exceptions and the exhaustive tests consult them.
 * Results are mostly compared as hexadecimal text, so a failure shows bytes that a terminal could
 * not display.
 */
#include "core/charset.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/charset_table.h"
#include "tests/test_util.h"

namespace {

std::string Hex(const std::string& bytes) {
  std::string text;
  // Two digits, a blank and the terminator fill the four bytes exactly.
  char digits[4];
  // Read as unsigned, or a byte from 0x80 up would be sign-extended where char is signed and print
  // as FFFFFF8A instead of 8A.
  for (unsigned char c : bytes) {
    std::snprintf(digits, sizeof(digits), "%02X ", c);
    text += digits;
  }
  return text.empty() ? "(empty)" : text;
}

std::string Code(unsigned code) {
  char digits[8];
  std::snprintf(digits, sizeof(digits), "%04X", code);
  return digits;
}

// The text in a heap block of exactly its size plus the terminator, so that AddressSanitizer
// sees any read past the terminator.
class ExactText {
 public:
  // Copies the bytes and the terminator, so the object can be built as a temporary inside a call:
  // it lives until the full expression ends, and its pointer is good until then.
  explicit ExactText(const std::string& text) : bytes_(new char[text.size() + 1]) {
    std::memcpy(bytes_.get(), text.c_str(), text.size() + 1);
  }
  const char* c_str() const { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
};

// Converts and checks the result code in one go. EXPECT is used because the ASSERT macros return
// without a value and so do not compile in a function that returns a string.
std::string ToUtf8(const std::string& sjis) {
  std::string out = "stale";
  EXPECT_EQ(SjisToUtf8(ExactText(sjis).c_str(), &out), kCharsetOk);
  return out;
}

std::string ToSjis(const std::string& utf8) {
  std::string out = "stale";
  EXPECT_EQ(Utf8ToSjis(ExactText(utf8).c_str(), &out), kCharsetOk);
  return out;
}

// The conversions taken one pivot step at a time, as the public steps define them.
std::string StepwiseToUtf8(const std::string& sjis) {
  std::string copy, pivot, out;
  // CRs go before pairs are formed, not after: 8A 0D BF must become 8A BF and then one kanji.
  // Removing them from the result would be too late.
  for (char c : sjis) {
    if (c != '\r') copy += c;
  }
  SjisToJis(ExactText(copy).c_str(), &pivot);
  JisToUtf8(ExactText(pivot).c_str(), &out);
  return out;
}

// No CR filter here, since a CR passes unchanged on the way to Shift_JIS.
std::string StepwiseToSjis(const std::string& utf8) {
  std::string pivot, out;
  Utf8ToJis(ExactText(utf8).c_str(), &pivot);
  JisToSjis(ExactText(pivot).c_str(), &out);
  return out;
}

// Encodes code points up to FFFF in one to three bytes; U+6F22 gives E6 BC A2. Surrogates are
// encoded like the rest, D800 as ED A0 80, which lets the exhaustive test feed them to the
// converter as malformed input.
std::string Utf8Of(unsigned code) {
  std::string s;
  if (code < 0x80) {
    s += static_cast<char>(code);
  } else if (code < 0x800) {
    s += static_cast<char>(0xC0 | code >> 6);
    s += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | code >> 12);
    s += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (code & 0x3F));
  }
  return s;
}

// A code above FF is written lead byte first, so 8ABF gives 8A BF, while B1 stays a single byte.
std::string SjisOf(unsigned code) {
  std::string s;
  if (code > 0xFF) s += static_cast<char>(code >> 8);
  s += static_cast<char>(code & 0xFF);
  return s;
}

// glibc's converter, in this process: the oracle for the tables.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // iconv_open reports failure with the value -1 cast to iconv_t, not with null. Convert and the
  // destructor's close both need a descriptor that passed this test.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole text converted; false when iconv refuses any part of it.
  bool Convert(const std::string& in, std::string* out) {
    // Puts the descriptor back in its initial state, so that a text refused earlier cannot
    // influence this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Enough for the single characters that the tests convert. A result over 64 bytes would make
    // iconv fail and look like a refusal.
    char buffer[64];
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char* outPtr = buffer;
    size_t outLeft = sizeof(buffer);
    // Any result but -1 counts as success, so characters that iconv maps one way only are accepted
    // too; out is left alone on a refusal.
    if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
    // A call without input writes out anything the converter still holds back, which belongs to
    // the result.
    if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) return false;
    // iconv moves outPtr forward as it writes, so the distance from the start is the length; no
    // terminator is written.
    out->assign(buffer, outPtr - buffer);
    return true;
  }

 private:
  iconv_t cd_;
};

// Where the conversions part from iconv's CP932, each once, with its reason.
struct Difference {
  // The range includes both ends; a single code is listed with first equal to last.
  unsigned first;
  unsigned last;
  // Documentation for the reader of the list; the tests look only at the range.
  const char* why;
};

// Shift_JIS codes that give nothing here but a character in iconv.
const Difference kSjisDropped[] = {
    {0xEEF9, 0xEEF9, "NOT SIGN of the NEC-selected rows: row 0x7C has no pair for it"},
    {0xFA54, 0xFA54, "NOT SIGN of the IBM extension: it travels as 0x7C7B, which has no pair"},
    {0xF040, 0xF9FC, "user-defined area: iconv gives private-use characters, the tables none"},
};

// Characters that give nothing here but a Shift_JIS code in iconv.
const Difference kUtf8Dropped[] = {
    {0x000E, 0x000E, "SO: the pivot reads it as the shift to katakana"},
    {0x00A2, 0x00A2, "CENT SIGN: iconv's one-way fallback to 8191; no pair"},
    {0x00A3, 0x00A3, "POUND SIGN: iconv's one-way fallback to 8192; no pair"},
    {0x2014, 0x2014, "EM DASH: iconv's one-way fallback to 815C; no pair"},
    {0x2016, 0x2016, "DOUBLE VERTICAL LINE: iconv's one-way fallback to 8161; no pair"},
    {0x2212, 0x2212, "MINUS SIGN: iconv's one-way fallback to 817C; no pair"},
    {0x301C, 0x301C, "WAVE DASH: iconv's one-way fallback to 8160; no pair"},
    {0xE000, 0xF8FF, "private use: the user-defined area has no pairs"},
};

// The array comes by reference so that its length is deduced and a new entry needs no other
// change. Null means that the code is not listed and iconv's answer applies.
template <size_t N>
const Difference* Find(const Difference (&list)[N], unsigned code) {
  for (const Difference& d : list) {
    if (code >= d.first && code <= d.last) return &d;
  }
  return nullptr;
}

// The gap from A0 to DF matters: A1 to DF are half-width katakana, complete in one byte.
bool IsPairLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// --- Results -------------------------------------------------------------------------------

TEST(CharsetResults, MissingOutIsRefused) {
  EXPECT_EQ(SjisToUtf8("abc", nullptr), kCharsetNoOut);
  EXPECT_EQ(Utf8ToSjis("abc", nullptr), kCharsetNoOut);
  // With both pointers null the missing out decides the result, not the null text, which alone
  // would be accepted.
  EXPECT_EQ(SjisToUtf8(nullptr, nullptr), kCharsetNoOut);
}

TEST(CharsetResults, NullOrEmptyTextGivesEmptyOut) {
  // The cast gives both elements of the list one type; a bare nullptr beside a string literal
  // would not compile in this loop.
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    std::string out = "stale";
    EXPECT_EQ(SjisToUtf8(text, &out), kCharsetOk);
    EXPECT_EQ(out, "");
    out = "stale";
    EXPECT_EQ(Utf8ToSjis(text, &out), kCharsetOk);
    EXPECT_EQ(out, "");
  }
}

// The input pointer leads into the very string that receives the result. A converter that cleared
// or resized out before it finished reading would destroy its own source.
TEST(CharsetResults, OutMayHoldTheText) {
  std::string text = "a\x8a\xbf\r\n";
  ASSERT_EQ(SjisToUtf8(text.c_str(), &text), kCharsetOk);
  EXPECT_EQ(text, "a\xe6\xbc\xa2\n");
  ASSERT_EQ(Utf8ToSjis(text.c_str(), &text), kCharsetOk);
  EXPECT_EQ(text, "a\x8a\xbf\n");
  // The step-by-step road (an escape in the text) as well.
  text = "\x1b$B0!";
  ASSERT_EQ(SjisToUtf8(text.c_str(), &text), kCharsetOk);
  EXPECT_EQ(text, "\xe4\xba\x9c");
  // Filled again because the previous call replaced the escape text with its result.
  text = "\x1b$B0!";
  ASSERT_EQ(Utf8ToSjis(text.c_str(), &text), kCharsetOk);
  EXPECT_EQ(text, "\x88\x9f");
}

// Exhausted memory: a child process under an address-space limit just above what it uses.
TEST(CharsetResults, NoMemoryGivesMinus10) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  const std::string sjis(16 << 20, '\xb1');  // katakana: 48 MB of UTF-8
  // One byte of output per letter, so this direction needs 16 MB, still far above the 4 MB that
  // the limit leaves.
  const std::string utf8(16 << 20, 'a');
  std::string warm;
  // Done in the parent so that the children inherit finished tables and the limit strikes the
  // conversion, not the building of the tables.
  SjisToUtf8("a", &warm);  // the tables live in static storage, built here
  for (int direction = 0; direction < 2; ++direction) {
    // The limit cannot be raised again by an ordinary process, so each direction gets its own
    // child and the test process stays unlimited.
    pid_t pid = fork();
    ASSERT_NE(pid, -1);
    if (pid == 0) {
      long pages = 0;
      // The first number in statm is the total virtual size in pages, the same quantity that
      // RLIMIT_AS bounds.
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      // Exit status 3 means that the setup failed, 1 that the conversion gave a wrong result, 0
      // that it passed. _exit leaves without running the exit handlers and stream flushes
      // inherited from the parent.
      if (pages == 0) _exit(3);
      // Current size plus 4 MB: 10000 pages of 4096 bytes would give 40960000 + 4194304 = 45154304
      // bytes.
      rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (4 << 20);
      rlimit rl{limit, limit};
      if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
      std::string out = "stale";
      int result = direction == 0 ? SjisToUtf8(sjis.c_str(), &out) : Utf8ToSjis(utf8.c_str(), &out);
      // The result code alone is not enough: out must be empty too, neither the stale text nor
      // half a conversion.
      _exit(result == kCharsetNoMemory && out.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Fails when a signal ended the child, as an uncaught std::bad_alloc would do through abort.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << (direction == 0 ? "SjisToUtf8" : "Utf8ToSjis");
  }
#endif
}

// --- Characters, both directions -----------------------------------------------------------

struct RoundTrip {
  // Printed when a row fails, as the bytes alone do not say which rule broke.
  const char* name;
  std::string sjis;
  std::string utf8;
  std::string back;  // Utf8ToSjis of utf8
};

// The way back need not restore the input: FA4A becomes U+2160, which returns as 8754. Literals
// are split before letters such as "b" because a hexadecimal escape takes in all digits that
// follow, so "\xbfb" would be read as one escape.
TEST(CharsetText, RoundTrips) {
  const RoundTrip kCases[] = {
      {"CR LF loses the CR", "abc\r\nxyz", "abc\nxyz", "abc\nxyz"},
      {"lone CRs go too", "\ra\r", "a", "a"},
      {"kanji between letters",
       "a\x8a\xbf"
       "b",
       "a\xe6\xbc\xa2"
       "b",
       "a\x8a\xbf"
       "b"},
      {"half-width katakana", "\xb1", "\xef\xbd\xb1", "\xb1"},
      {"backslash and tilde stay ASCII", "\\~", "\\~", "\\~"},
      {"NEC Roman numeral one", "\x87\x54", "\xe2\x85\xa0", "\x87\x54"},
      {"IBM Roman numeral one goes to NEC", "\xfa\x4a", "\xe2\x85\xa0", "\x87\x54"},
      {"NEC-selected small numeral goes to IBM", "\xee\xef", "\xe2\x85\xb0", "\xfa\x40"},
      {"IBM small numeral", "\xfa\x40", "\xe2\x85\xb0", "\xfa\x40"},
      {"NEC-selected kanji goes to IBM", "\xed\x40", "\xe7\xba\x8a", "\xfa\x5c"},
      {"NEC because goes to JIS X 0208", "\x87\x9a", "\xe2\x88\xb5", "\x81\xe6"},
      {"IBM because goes to JIS X 0208", "\xfa\x5b", "\xe2\x88\xb5", "\x81\xe6"},
      {"IBM last code", "\xfc\x4b", "\xe9\xbb\x91", "\xfc\x4b"},
      {"NOT SIGN", "\x81\xca", "\xef\xbf\xa2", "\x81\xca"},
      {"full-width tilde", "\x81\x60", "\xef\xbd\x9e", "\x81\x60"},
      {"user-defined and NEC-selected NOT SIGN dropped",
       "a\xf0\x40\xee\xf9"
       "b",
       "ab", "ab"},
      {"unassigned rows dropped",
       "a\x85\x40\xeb\x40"
       "b",
       "ab", "ab"},
  };
  for (const RoundTrip& c : kCases) {
    EXPECT_EQ(Hex(ToUtf8(c.sjis)), Hex(c.utf8)) << c.name;
    EXPECT_EQ(Hex(ToSjis(c.utf8)), Hex(c.back)) << c.name;
  }
}

// One input and its expected output; the encodings depend on the test, since the pivot steps use
// this type as well.
struct OneWay {
  const char* name;
  std::string in;
  std::string out;
};

// Broken input loses only its own bytes: in "E6 BC b" the letter ends the sequence and survives.
// Overlong forms are not decoded to the character they spell: C1 81 would be 1 << 6 | 1 = 41, the
// letter 'A', and must give nothing.
TEST(CharsetText, Utf8ToSjisCases) {
  const OneWay kCases[] = {
      {"WAVE DASH has no pair",
       "a\xe3\x80\x9c"
       "b",
       "ab"},
      {"YEN SIGN is the single byte 5C", "\xc2\xa5", "\x5c"},
      {"OVERLINE is the single byte 7E", "\xe2\x80\xbe", "\x7e"},
      {"NOT SIGN U+00AC finds 81CA", "\xc2\xac", "\x81\xca"},
      {"CR passes this way", "a\r\nb", "a\r\nb"},
      {"four-byte character dropped",
       "a\xf0\x9f\x98\x80"
       "b",
       "ab"},
      {"stray continuation bytes dropped",
       "a\x80\xbf"
       "b",
       "ab"},
      {"sequence cut short by a letter",
       "a\xe6\xbc"
       "b",
       "ab"},
      {"sequence cut short by the end", "a\xe6\xbc", "a"},
      {"two-byte lead at the end", "a\xc2", "a"},
      {"overlong letter refused", "\xc1\x81\xe0\x81\x81", ""},
      {"overlong quote refused", "\xc0\xa7", ""},
      {"five-byte form and FE FF dropped",
       "\xf8\x88\x80\x80\x80\xfe\xff"
       "a",
       "a"},
      {"surrogate dropped",
       "\xed\xa0\x80"
       "a",
       "a"},
  };
  for (const OneWay& c : kCases) EXPECT_EQ(Hex(ToSjis(c.in)), Hex(c.out)) << c.name;
}

// This direction keeps stray bytes where the other one drops them, so the result need not be valid
// UTF-8. A trail of 7F is read as 80, so 81 7F gives the same division sign as 81 80.
TEST(CharsetText, SjisToUtf8StrayBytes) {
  const OneWay kCases[] = {
      {"final lead byte passes alone", "ab\x81", "ab\x81"},
      {"final IBM lead byte", "\xfa", "\xfa"},
      {"lead without a trail", "\x81\x31", "\x81\x31"},
      {"trail 7F reads as 80", "\x81\x7f", "\xc3\xb7"},
      {"leads F0-FC take no trail 7F", "\xfa\x7f", "\xfa\x7f"},
      {"bytes that lead nothing", "\x80\xa0\xfd\xfe\xff", "\x80\xa0\xfd\xfe\xff"},
      {"CR between lead and trail vanishes first", "\x8a\r\xbf", "\xe6\xbc\xa2"},
  };
  for (const OneWay& c : kCases) EXPECT_EQ(Hex(ToUtf8(c.in)), Hex(c.out)) << c.name;
}

// Escape sequences and shifts already in a text act on the pivot.
TEST(CharsetText, EscapesInTheTextActOnThePivot) {
  // The letters '0' and '!' are the bytes 30 21, which in pair mode form one JIS code and give
  // U+4E9C. In katakana mode a byte stands for the half-width character 80 higher: '1' is 31 and
  // gives what B1 gives. A mode still open at the end of the text is no error.
  const OneWay kToUtf8[] = {
      {"ESC $ B makes pairs of letters",
       "\x1b$B0!\x1b(B"
       "a",
       "\xe4\xba\x9c"
       "a"},
      {"ESC $ @", "\x1b$@0!", "\xe4\xba\x9c"},
      {"ESC & @", "\x1b&@0!", "\xe4\xba\x9c"},
      {"ESC $ ( D reads the same table", "\x1b$(D0!", "\xe4\xba\x9c"},
      {"ESC ( J and ESC ( H end pairs", "\x1b$B0!\x1b(Ja\x1b$B0!\x1b(Hb",
       "\xe4\xba\x9c"
       "a\xe4\xba\x9c"
       "b"},
      {"a lone byte left in pair mode", "\x1b$B0!0", "\xe4\xba\x9c"},
      {"pseudo-row pair", "\x1b$B\x93\x35", "\xef\xbf\xa2"},
      {"excluded pair", "\x1b$B\x7c\x7b", ""},
      {"ESC ( I makes katakana",
       "\x1b(I1\x1b(B"
       "1",
       "\xef\xbd\xb1"
       "1"},
      {"SO and SI",
       "\x0e"
       "1\x0f"
       "1",
       "\xef\xbd\xb1"
       "1"},
      {"SO over pair mode",
       "\x1b$B\x0e"
       "1",
       "\xef\xbd\xb1"},
      {"katakana mode drops what is no katakana",
       "\x0e"
       "a\n\x0f",
       ""},
      {"katakana mode reads 7E as OVERLINE", "\x0e~", "\xe2\x80\xbe"},
      {"unknown escape is data", "\x1b[0m\x1b", "\x1b[0m\x1b"},
      {"cut-short escape is data", "a\x1b$", "a\x1b$"},
  };
  for (const OneWay& c : kToUtf8) EXPECT_EQ(Hex(ToUtf8(c.in)), Hex(c.out)) << c.name;

  // The modes differ slightly from the other direction. SO inside pair mode is ordinary data here,
  // so 0E 31 is taken as a pair and turned by arithmetic into 77 AF, whereas on the way to UTF-8
  // it switches to katakana. A lone SI also passes here but vanishes there.
  const OneWay kToSjis[] = {
      {"ESC $ B makes pairs of letters",
       "\x1b$B0!\x1b(B"
       "a",
       "\x88\x9f"
       "a"},
      {"a lone byte left in pair mode",
       "\x1b$B"
       "a",
       ""},
      {"ESC ( I makes katakana", "\x1b(I1", "\xb1"},
      {"SO and SI",
       "\x0e"
       "1\x0f"
       "1",
       "\xb1"
       "1"},
      {"SI alone is data", "\x0f", "\x0f"},
      {"SO is data in pair mode",
       "\x1b$B\x0e"
       "1",
       "\x77\xaf"},
      {"unknown escape is data", "\x1b[0m", "\x1b[0m"},
  };
  for (const OneWay& c : kToSjis) EXPECT_EQ(Hex(ToSjis(c.in)), Hex(c.out)) << c.name;
}

// --- The pivot steps -----------------------------------------------------------------------

TEST(CharsetPivot, SjisToJis) {
  // An escape is written only when the mode changes, so two kanji share one ESC $ B, and the text
  // returns to ASCII at its end. In the vendor map the trail 7F is skipped and a row ends at 7E:
  // FA7E gives 7943, FA80 gives 7944, FABA gives 797E and FABB starts the next row with 7A21.
  // Codes without a mapping become 15 1A, a pair that the table does not hold, which is how they
  // vanish in the next step.
  const OneWay kCases[] = {
      {"kanji between letters",
       "a\x8a\xbf"
       "b",
       "a\x1b$B4A\x1b(B"
       "b"},
      {"trailing kanji ends in ASCII", "\x8a\xbf\x8a\xbf", "\x1b$B4A4A\x1b(B"},
      {"katakana",
       "\xb1\xb2"
       "a",
       "\x1b(I12\x1b(B"
       "a"},
      {"kanji to katakana", "\x8a\xbf\xb1", "\x1b$B4A\x1b(I1\x1b(B"},
      {"trail 7F and 80 give one cell", "\x81\x7f\x81\x80", "\x1b$B!`!`\x1b(B"},
      {"stray bytes after kanji", "\x8a\xbf\x80\x81", "\x1b$B4A\x1b(B\x80\x81"},
      {"CR and LF copied", "\r\n", "\r\n"},
      // The vendor map, first and last of each run.
      {"FA40", "\xfa\x40", "\x1b$B\x7c\x71\x1b(B"},
      {"FA49", "\xfa\x49", "\x1b$B\x7c\x7a\x1b(B"},
      {"FA4A", "\xfa\x4a", "\x1b$B\x2d\x35\x1b(B"},
      {"FA53", "\xfa\x53", "\x1b$B\x2d\x3e\x1b(B"},
      {"FA54", "\xfa\x54", "\x1b$B\x7c\x7b\x1b(B"},
      {"FA57", "\xfa\x57", "\x1b$B\x7c\x7e\x1b(B"},
      {"FA58-FA5B", "\xfa\x58\xfa\x59\xfa\x5a\xfa\x5b",
       "\x1b$B\x2d\x6a\x2d\x62\x2d\x64\x2d\x7a\x1b(B"},
      {"FA5C", "\xfa\x5c", "\x1b$B\x79\x21\x1b(B"},
      {"FA7E", "\xfa\x7e", "\x1b$B\x79\x43\x1b(B"},
      {"FA80", "\xfa\x80", "\x1b$B\x79\x44\x1b(B"},
      {"FABA", "\xfa\xba", "\x1b$B\x79\x7e\x1b(B"},
      {"FABB", "\xfa\xbb", "\x1b$B\x7a\x21\x1b(B"},
      {"FAFC", "\xfa\xfc", "\x1b$B\x7a\x62\x1b(B"},
      {"FB40", "\xfb\x40", "\x1b$B\x7a\x63\x1b(B"},
      {"FB5B", "\xfb\x5b", "\x1b$B\x7a\x7e\x1b(B"},
      {"FB5C", "\xfb\x5c", "\x1b$B\x7b\x21\x1b(B"},
      {"FB7E", "\xfb\x7e", "\x1b$B\x7b\x43\x1b(B"},
      {"FB80", "\xfb\x80", "\x1b$B\x7b\x44\x1b(B"},
      {"FBBA", "\xfb\xba", "\x1b$B\x7b\x7e\x1b(B"},
      {"FBBB", "\xfb\xbb", "\x1b$B\x7c\x21\x1b(B"},
      {"FBFC", "\xfb\xfc", "\x1b$B\x7c\x62\x1b(B"},
      {"FC40", "\xfc\x40", "\x1b$B\x7c\x63\x1b(B"},
      {"FC4B", "\xfc\x4b", "\x1b$B\x7c\x6e\x1b(B"},
      {"unassigned FC4C", "\xfc\x4c", "\x1b$B\x15\x1a\x1b(B"},
      {"user-defined F040 and F9FC", "\xf0\x40\xf9\xfc", "\x1b$B\x15\x1a\x15\x1a\x1b(B"},
  };
  for (const OneWay& c : kCases) {
    // Set anew for each row, so that a step which only appends would show up at once.
    std::string out = "stale";
    SjisToJis(ExactText(c.in).c_str(), &out);
    EXPECT_EQ(Hex(out), Hex(c.out)) << c.name;
  }
}

// YEN SIGN and OVERLINE count as single ASCII-mode bytes: after a kanji they first need ESC ( B,
// and then no closing escape is left to write. E0 9F BF is refused because it spells 7FF, which
// fits in two bytes.
TEST(CharsetPivot, Utf8ToJis) {
  const OneWay kCases[] = {
      {"kanji between letters",
       "a\xe6\xbc\xa2"
       "b",
       "a\x1b$B4A\x1b(B"
       "b"},
      {"katakana", "\xef\xbd\xb1", "\x1b(I1\x1b(B"},
      {"YEN SIGN in ASCII mode needs no escape", "\xc2\xa5", "\x5c"},
      {"YEN SIGN after kanji", "\xe6\xbc\xa2\xc2\xa5", "\x1b$B4A\x1b(B\x5c"},
      {"OVERLINE after katakana", "\xef\xbd\xb1\xe2\x80\xbe", "\x1b(I1\x1b(B\x7e"},
      {"NOT SIGN U+00AC", "\xc2\xac", "\x1b$B\x22\x4c\x1b(B"},
      {"NEC-selected before IBM", "\xe2\x85\xb0", "\x1b$B\x7c\x71\x1b(B"},
      {"dropped characters write no escape", "\xe3\x80\x9c\xf0\x9f\x98\x80", ""},
      {"overlong forms refused", "\xc1\x81\xe0\x81\x81\xe0\x9f\xbf", ""},
  };
  for (const OneWay& c : kCases) {
    std::string out = "stale";
    Utf8ToJis(ExactText(c.in).c_str(), &out);
    EXPECT_EQ(Hex(out), Hex(c.out)) << c.name;
  }
}

// The vendor runs here undo those of SjisToJis, but codes outside the runs fall back to the row
// and cell arithmetic. So 7C7B becomes EEF9 and not FA54, although SjisToJis turns FA54 into 7C7B.
// The pseudo-row 93 lands on lead FA: 93 21 gives the trail 21 + 1F = 40.
TEST(CharsetPivot, JisToSjis) {
  const OneWay kCases[] = {
      {"JIS X 0208", "\x1b$B\x30\x21", "\x88\x9f"},
      {"row 13", "\x1b$B\x2d\x35", "\x87\x54"},
      {"NEC-selected small numerals to FA40-FA49", "\x1b$B\x7c\x71\x7c\x7a", "\xfa\x40\xfa\x49"},
      {"7C7C-7C7E to FA55-FA57", "\x1b$B\x7c\x7c\x7c\x7e", "\xfa\x55\xfa\x57"},
      {"NEC-selected kanji to FA5C-FC4B", "\x1b$B\x79\x21\x7c\x6e", "\xfa\x5c\xfc\x4b"},
      {"run edges", "\x1b$B\x79\x43\x79\x44\x7a\x62\x7a\x63\x7b\x43\x7b\x44\x7c\x62\x7c\x63",
       "\xfa\x7e\xfa\x80\xfa\xfc\xfb\x40\xfb\x7e\xfb\x80\xfb\xfc\xfc\x40"},
      {"excluded codes by arithmetic", "\x1b$B\x7c\x6f\x7c\x70\x7c\x7b",
       "\xee\xed\xee\xee\xee\xf9"},
      {"pseudo-rows by arithmetic", "\x1b$B\x93\x21\x93\x35\x97\x2c", "\xfa\x40\xfa\x54\xfc\x4b"},
      {"katakana", "\x1b(I\x21\x5f", "\xa1\xdf"},
      {"a lone byte left in pair mode", "\x1b$B\x30", ""},
  };
  for (const OneWay& c : kCases) {
    std::string out = "stale";
    JisToSjis(ExactText(c.in).c_str(), &out);
    EXPECT_EQ(Hex(out), Hex(c.out)) << c.name;
  }
}

// The marker is restored before each step, because the empty result of the one before would hide a
// step that never wrote to out.
TEST(CharsetPivot, NullInputReadsAsEmpty) {
  std::string out = "stale";
  SjisToJis(nullptr, &out);
  EXPECT_EQ(out, "");
  out = "stale";
  JisToUtf8(nullptr, &out);
  EXPECT_EQ(out, "");
  out = "stale";
  Utf8ToJis(nullptr, &out);
  EXPECT_EQ(out, "");
  out = "stale";
  JisToSjis(nullptr, &out);
  EXPECT_EQ(out, "");
}

// --- Lookups and tables ----------------------------------------------------------------------

TEST(CharsetLookup, FirstPairWins) {
  // ASCII is absent from the pair table, so 0041 is not found here; the single-byte lookup answers
  // for it.
  struct Case {
    uint16_t ucs2;
    int result;
    uint16_t jis;
  } const kCases[] = {
      {0x2235, kCharsetFound, 0x2268},  // JIS X 0208 before row 13 and the IBM codes
      {0x2160, kCharsetFound, 0x2D35},  // row 13 before the IBM codes
      {0x2170, kCharsetFound, 0x7C71},  // NEC-selected before the pseudo-rows
      {0x7E8A, kCharsetFound, 0x7921}, {0xFFE2, kCharsetFound, 0x224C},
      {0x00AC, kCharsetFound, 0x224C}, {0xFF5E, kCharsetFound, 0x2141},
      {0x301C, kCharsetNotFound, 0},   {0x0041, kCharsetNotFound, 0},
      {0x0000, kCharsetNotFound, 0},
  };
  for (const Case& c : kCases) {
    // Starts at a value no row expects, so the zeros in the failing rows show that the function
    // itself wrote 0.
    uint16_t jis = 0xFFFF;
    EXPECT_EQ(Ucs2ToJis(c.ucs2, &jis), c.result) << Code(c.ucs2);
    EXPECT_EQ(jis, c.jis) << Code(c.ucs2);
  }

  // The same table read the other way, where the order decides as well: 224C stands for both FFE2
  // and 00AC, and the earlier entry gives FFE2.
  struct Back {
    uint16_t jis;
    int result;
    uint16_t ucs2;
  } const kBack[] = {
      {0x224C, kCharsetFound, 0xFFE2},  // not the later U+00AC
      {0x2D7A, kCharsetFound, 0x2235},
      {0x9335, kCharsetFound, 0xFFE2},  // FA54's own pseudo-row pair
      {0x7C7B, kCharsetNotFound, 0},
      {0x7C6F, kCharsetNotFound, 0},
      {0x151A, kCharsetNotFound, 0},
      {0x0000, kCharsetNotFound, 0},
  };
  for (const Back& c : kBack) {
    uint16_t ucs2 = 0xFFFF;
    EXPECT_EQ(JisToUcs2(c.jis, &ucs2), c.result) << Code(c.jis);
    EXPECT_EQ(ucs2, c.ucs2) << Code(c.jis);
  }
}

// The result also tells the caller which mode the byte belongs to: kCharsetFoundKana goes with
// bytes for katakana mode, kCharsetFound with bytes such as 5C for YEN SIGN.
TEST(CharsetLookup, SingleByteTable) {
  struct Case {
    uint16_t ucs2;
    int result;
    unsigned char byte;
  } const kToKana[] = {
      {0xFF61, kCharsetFoundKana, 0x21}, {0xFF71, kCharsetFoundKana, 0x31},
      {0xFF9F, kCharsetFoundKana, 0x5F}, {0x00A5, kCharsetFound, 0x5C},
      {0x203E, kCharsetFound, 0x7E},     {0x0041, kCharsetFound, 0x41},
      {0x005C, kCharsetNotFound, 0},     {0x007E, kCharsetNotFound, 0},
      {0xFFA0, kCharsetNotFound, 0},     {0x0000, kCharsetNotFound, 0},
  };
  for (const Case& c : kToKana) {
    unsigned char byte = 0xFF;
    EXPECT_EQ(Ucs2ToKana(c.ucs2, &byte), c.result) << Code(c.ucs2);
    EXPECT_EQ(byte, c.byte) << Code(c.ucs2);
  }

  // Not a strict inverse of the lookup above. The byte 5C is read as katakana here, FF61 + (5C -
  // 21) = FF9C, although YEN SIGN was given 5C. Codes are seven bits wide, so B1 is not found
  // while 31 would be.
  struct Back {
    unsigned char byte;
    int result;
    uint16_t ucs2;
  } const kFromKana[] = {
      {0x21, kCharsetFound, 0xFF61}, {0x5C, kCharsetFound, 0xFF9C}, {0x5F, kCharsetFound, 0xFF9F},
      {0x7E, kCharsetFound, 0x203E}, {0x20, kCharsetNotFound, 0},   {0x60, kCharsetNotFound, 0},
      {0x7D, kCharsetNotFound, 0},   {0xB1, kCharsetNotFound, 0},   {0x00, kCharsetNotFound, 0},
  };
  for (const Back& c : kFromKana) {
    uint16_t ucs2 = 0xFFFF;
    EXPECT_EQ(KanaToUcs2(c.byte, &ucs2), c.result) << Code(c.byte);
    EXPECT_EQ(ucs2, c.ucs2) << Code(c.byte);
  }
}

// The rows sit on both sides of each change in length: 7F and 80, then 7FF and 800.
TEST(CharsetLookup, Ucs2ToUtf8Lengths) {
  const struct {
    uint16_t code;
    std::string utf8;
  } kCases[] = {
      {0x0041, "A"},        {0x007F, "\x7f"},         {0x0080, "\xc2\x80"},
      {0x07FF, "\xdf\xbf"}, {0x0800, "\xe0\xa0\x80"}, {0xFFFF, "\xef\xbf\xbf"},
  };
  for (const auto& c : kCases) {
    char out[3];
    // No terminator is expected in the three bytes; the returned length alone says how many of
    // them count.
    int n = Ucs2ToUtf8(out, c.code);
    EXPECT_EQ(Hex(std::string(out, n)), Hex(c.utf8)) << Code(c.code);
  }
}

// The repeats that the first-pair rule has to choose between, and the excluded codes.
TEST(CharsetLookup, TableRepeatsAndExclusions) {
  // Collects the codes of each character in table order, so the front of a list is the code that a
  // first-match search returns.
  std::map<uint16_t, std::vector<uint16_t>> codesOf;
  for (int i = 0; i < charset_table::kJisPairCount; ++i) {
    codesOf[charset_table::kJisPairs[i].ucs2].push_back(charset_table::kJisPairs[i].jis);
    const uint16_t jis = charset_table::kJisPairs[i].jis;
    EXPECT_TRUE(jis != 0x7C6F && jis != 0x7C70 && jis != 0x7C7B) << Code(jis);
  }
  // Reads the entry one past the count on purpose: the array carries an end mark there whose jis
  // is 0.
  const charset_table::JisPair& end = charset_table::kJisPairs[charset_table::kJisPairCount];
  EXPECT_EQ(end.jis, 0);
  EXPECT_EQ(codesOf[0x2235], (std::vector<uint16_t>{0x2268, 0x2D7A, 0x2D7A, 0x933C}));
  for (uint16_t numeral = 0x2160; numeral <= 0x2169; ++numeral) {
    // Both runs rise in step with the numerals: for 2163 the offset is 3, so the codes are 2D38
    // and 932E.
    const uint16_t row13 = 0x2D35 + (numeral - 0x2160);
    const uint16_t ibm = 0x932B + (numeral - 0x2160);
    EXPECT_EQ(codesOf[numeral], (std::vector<uint16_t>{row13, row13, ibm})) << Code(numeral);
  }
  EXPECT_EQ(codesOf[0x00AC], (std::vector<uint16_t>{0x224C}));
  // This second entry is what lets the pivot code 9335 be read, while the first one decides the
  // way back to 224C.
  EXPECT_EQ(codesOf[0xFFE2], (std::vector<uint16_t>{0x224C, 0x9335}));
}

// --- Exhaustive, against iconv ---------------------------------------------------------------

// Every double-byte code, alone, against iconv, and the same through the pivot step by step.
TEST(CharsetExhaustive, EveryDoubleByteCodeToUtf8) {
  Iconv decode("UTF-8", "CP932");
  // Without a working converter the loops would compare against nothing but refusals, so the test
  // stops here.
  ASSERT_TRUE(decode.ok());
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    // Skips A0 to DF, which stand alone as single bytes, and leaves 60 lead bytes with 189 trails
    // each.
    if (!IsPairLead(lead)) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const unsigned code = lead << 8 | trail;
      const std::string sjis = SjisOf(code);
      std::string want;
      if (trail == 0x7F) {
        // The pair arithmetic reads a trail of 7F as 80, where iconv refuses the code; the leads
        // F0-FC take no 7F trail, so both bytes pass as stray single bytes.
        if (lead >= 0xF0) {
          want = sjis;
        } else if (!decode.Convert(SjisOf(code + 1), &want)) {
          want.clear();
        }
      } else if (Find(kSjisDropped, code) != nullptr || !decode.Convert(sjis, &want)) {
        want.clear();
      }
      // Kept for two comparisons, against iconv and against the pivot road, so a failure shows
      // which of them disagrees.
      const std::string got = ToUtf8(sjis);
      EXPECT_EQ(Hex(got), Hex(want)) << Code(code);
      EXPECT_EQ(Hex(StepwiseToUtf8(sjis)), Hex(got)) << Code(code);
    }
  }
}

// Every code point of the BMP, alone, against iconv, and the same through the pivot step by step.
TEST(CharsetExhaustive, EveryBmpCharacterToSjis) {
  Iconv encode("CP932", "UTF-8");
  ASSERT_TRUE(encode.ok());
  // Starts at 1 because the converters read C strings, where a zero byte would only be an empty
  // text.
  for (unsigned code = 1; code <= 0xFFFF; ++code) {
    const std::string utf8 = Utf8Of(code);
    std::string want;
    // iconv refuses the surrogates, which are malformed UTF-8; here they are dropped.
    if (Find(kUtf8Dropped, code) != nullptr || !encode.Convert(utf8, &want)) want.clear();
    // A character without a Shift_JIS code must give an empty result, not a substitute such as
    // '?'.
    const std::string got = ToSjis(utf8);
    EXPECT_EQ(Hex(got), Hex(want)) << "U+" << Code(code);
    EXPECT_EQ(Hex(StepwiseToSjis(utf8)), Hex(got)) << "U+" << Code(code);
  }
}

// Among the codes that iconv reads as one character, the way back takes the first in the vendor
// order: JIS X 0208, then row 13, then the IBM extension, never the NEC-selected rows.
TEST(CharsetExhaustive, DuplicatesComeBackInVendorOrder) {
  Iconv decode("UTF-8", "CP932");
  ASSERT_TRUE(decode.ok());
  // A lower rank wins. The lead byte alone decides it: 87 is row 13, FA to FC the IBM extension,
  // ED and EE the NEC-selected rows, and the rest counts as JIS X 0208.
  auto rank = [](unsigned code) {
    const unsigned lead = code >> 8;
    if (lead == 0x87) return 1;
    if (lead >= 0xFA) return 2;
    if (lead == 0xED || lead == 0xEE) return 3;
    return 0;
  };
  std::map<std::string, unsigned> first;  // character -> its first code in that order
  for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
    // The user-defined leads F0 to F9 are left out, since iconv gives them private-use characters
    // for which the tables have no way back.
    if (!IsPairLead(lead) || (lead >= 0xF0 && lead <= 0xF9)) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      const unsigned code = lead << 8 | trail;
      std::string utf8;
      if (trail == 0x7F || !decode.Convert(SjisOf(code), &utf8)) continue;
      auto it = first.find(utf8);
      // Codes arrive in rising order, so the strict comparison keeps the lowest code within a
      // rank. For U+2170 the code EEEF comes first with rank 3 and FA40 then replaces it with rank
      // 2; for U+2235 the code 81E6 has rank 0 and stays.
      if (it == first.end() || rank(code) < rank(it->second)) first[utf8] = code;
    }
  }
  for (const auto& [utf8, code] : first) {
    EXPECT_EQ(Hex(ToSjis(utf8)), Hex(SjisOf(code))) << Hex(utf8);
  }
}

// Every single byte, alone, against iconv.
TEST(CharsetExhaustive, EverySingleByteToUtf8) {
  Iconv decode("UTF-8", "CP932");
  ASSERT_TRUE(decode.ok());
  // Zero is left out as the terminator. A lead byte meets the end of the text here, so it can find
  // no trail and counts as stray.
  for (unsigned byte = 1; byte <= 0xFF; ++byte) {
    const std::string sjis = SjisOf(byte);
    std::string want;
    if (byte == '\r' || byte == 0x0E || byte == 0x0F) {
      // The CR is dropped on the way to UTF-8; SO and SI are the pivot's shifts.
      want.clear();
    } else if (!decode.Convert(sjis, &want)) {
      // iconv refuses a lone lead byte and 80, A0, FD-FF; here a stray byte passes unchanged.
      want = sjis;
    }
    EXPECT_EQ(Hex(ToUtf8(sjis)), Hex(want)) << Code(byte);
  }
}

// --- The fused road against the pivot ------------------------------------------------------

// Mixed texts, with and without the bytes that make the pivot visible, converted whole and step by
// step.
TEST(CharsetFused, RandomTextsMatchTheStepwiseRoad) {
  // The seed is fixed so that a failing text comes up again on the next run.
  std::mt19937 rng(20240601);
  // Both bounds are included, so the index ranges used with the lists of specials must follow
  // their lengths: 0 to 8 for nine entries, 0 to 5 for six.
  auto pick = [&rng](unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(rng);
  };
  const char* const kSjisSpecials[] = {"\x1b$B", "\x1b(B", "\x1b(I",  "\x1b$", "\x1b",
                                       "\x0e",   "\x0f",   "\x1b$(D", "\x1b&@"};
  const char* const kUtf8Specials[] = {"\x1b$B", "\x1b(B", "\x1b(I", "\x1b", "\x0e", "\x0f"};
  for (int round = 0; round < 4000; ++round) {
    // Odd rounds may contain escapes and shifts; even rounds are cleaned of them below, so
    // ordinary text is tested without any mode change from its own bytes.
    const bool specials = round % 2 == 1;
    std::string sjis, utf8;
    for (int piece = pick(1, 16); piece > 0; --piece) {
      // Seven of the ten values each select a special kind of piece; the other three fall to the
      // default, so well-formed lead and trail pairs are the most frequent.
      switch (pick(0, 9)) {
        case 0:
          sjis += static_cast<char>(pick(0x20, 0x7E));
          break;
        case 1:
          sjis += pick(0, 1) ? "\r\n" : "\r";
          break;
        case 2:
          sjis += static_cast<char>(pick(0xA1, 0xDF));
          break;
        case 3:
          sjis += static_cast<char>(pick(0x80, 0xFF));
          break;
        case 4:
          sjis += static_cast<char>(pick(0x81, 0xFC));
          // Begins at 01, not 00, because a zero byte would end the C string and leave the rest of
          // the text untested.
          sjis += static_cast<char>(pick(0x01, 0xFF));
          break;
        case 5:
          // A CR between lead and trail, which has to go before the two bytes can meet as a pair.
          sjis += "\x8a\r\xbf";
          break;
        case 6:
          if (specials) sjis += kSjisSpecials[pick(0, 8)];
          break;
        default:
          sjis += static_cast<char>(pick(0x81, 0x9F));
          sjis += static_cast<char>(pick(0x40, 0xFC));
          break;
      }
      switch (pick(0, 7)) {
        case 0:
          utf8 += static_cast<char>(pick(0x01, 0x7F));
          break;
        case 1:
          utf8 += Utf8Of(pick(0x80, 0xFFFF));
          break;
        case 2:
          // Keeps one or two bytes of a sequence of two or three, so many of these are cut short
          // and run into whatever piece follows.
          utf8 += Utf8Of(pick(0x80, 0xFFFF)).substr(0, pick(1, 2));
          break;
        case 3:
          utf8 += static_cast<char>(pick(0x80, 0xFF));
          break;
        case 4:
          utf8 += pick(0, 1) ? "\xf0\x9f\x98\x80" : "\xe0\x81\x81";
          break;
        case 5:
          if (specials) utf8 += kUtf8Specials[pick(0, 5)];
          break;
        default:
          utf8 += Utf8Of(pick(0x3000, 0x9FFF));
          break;
      }
    }
    // Leaving out the special pieces is not enough: the random bytes can themselves be 1B, 0E or
    // 0F, for instance from the range 01 to 7F. Each is replaced by 'x', which keeps the length of
    // the text.
    if (!specials) {
      for (std::string* text : {&sjis, &utf8}) {
        for (char& c : *text) {
          if (c == 0x1b || c == 0x0e || c == 0x0f) c = 'x';
        }
      }
    }
    // The input is printed with the failure, so the text can be copied into one of the tables as a
    // case of its own.
    EXPECT_EQ(Hex(ToUtf8(sjis)), Hex(StepwiseToUtf8(sjis))) << Hex(sjis);
    EXPECT_EQ(Hex(ToSjis(utf8)), Hex(StepwiseToSjis(utf8))) << Hex(utf8);
  }
}

// --- q8probe ---------------------------------------------------------------------------------

TEST(CharsetProbe, ConvertsStandardInput) {
  // Empty input and a text whose only character is dropped are both successes, with no output and
  // exit status 0. The first row also shows the CR removed and the final lone 81 passed through,
  // as in a direct call.
  const struct {
    const char* command;
    std::string in;
    std::string out;
  } kCases[] = {
      {"sjis2utf8", "a\x8a\xbf\xb1\r\n\x81", "a\xe6\xbc\xa2\xef\xbd\xb1\n\x81"},
      {"utf82sjis", "a\xe6\xbc\xa2\xef\xbd\xb1\r\n\xc2\xa5", "a\x8a\xbf\xb1\r\n\x5c"},
      {"sjis2utf8", "", ""},
      {"utf82sjis", "", ""},
      {"utf82sjis", "\xe3\x80\x9c", ""},
  };
  for (const auto& c : kCases) {
    std::string out = "stale";
    // The text goes in through standard input and the program's output comes back in out, so this
    // also covers whatever the program does with CR, LF and bytes above 7F on the way.
    EXPECT_EQ(q8test::RunProgram(q8test::ProbePath(), {c.command}, &out, c.in), 0) << c.command;
    EXPECT_EQ(Hex(out), Hex(c.out)) << c.command << " " << Hex(c.in);
  }
}

}  // namespace
