// The operating-system form of a path.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/platform.h"
#include "tests/test_util.h"

namespace {

struct PathCase {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const PathCase& x, std::ostream* os) { *os << x.name; }

const PathCase kPaths[] = {
    {"Separators", "a\\b/c\\", "a/b/c/"},
    {"DoubledSeparatorKept", "root\\\\data", "root//data"},
    // 0x95 0x5C is one character whose second byte is '\'.
    {"SecondByteIsNoSeparator", "a\\\x95\x5C\\b", "a/\x95\x5C/b"},
    {"SecondByteBeforeSeparator", "\x95\x5C\\", "\x95\x5C/"},
    // Half-width katakana are single bytes: the '\' after one is a separator.
    {"HalfWidthKatakana", "\xB1\\\xDF\\x", "\xB1/\xDF/x"},
    {"LeadByteAtTheEnd", "a\\\x95", "a/\x95"},
    // Well-formed UTF-8 is read as UTF-8: no byte of a character is below 0x80.
    {"Utf8EndingInE38182", "\\srv\\日報 あ\\data", "/srv/日報 あ/data"},
    {"Utf8AfterKatakana", "データ\\あ\\x", "データ/あ/x"},
    {"Empty", "", ""},
};

class NativePathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(NativePathTest, ConvertsSeparators) {
  EXPECT_EQ(platform::NativePath(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, NativePathTest, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                           return std::string(info.param.name);
                         });

// The data root is converted on its own: a UTF-8 root as UTF-8, any other as Shift_JIS, and the
// '\' appended after it is a separator whatever byte precedes it; the rest by the same rule.
TEST(NativePathRoot, RootIsReadInItsOwnEncoding) {
  struct Case {
    const char* name;
    std::string root;  // as the system built it, '\' appended
    std::string rest;
    std::string out;
  };
  const Case kCases[] = {
      {"UTF-8 root ending in E3 81 82", "\\r\\\xE3\x81\x82\\", "data\\x",
       "/r/\xE3\x81\x82/data/x"},
      {"UTF-8 root with a separator inside", "\\\xE5\x96\xB6\\\xE6\xA5\xAD\\", "data",
       "/\xE5\x96\xB6/\xE6\xA5\xAD/data"},
      {"Shift_JIS root whose second byte is 0x5C", "\\r\\\x95\x5C\\", "data",
       "/r/\x95\x5C/data"},
      {"Shift_JIS root ending in a lead byte", "\\r\\\x95\\", "data", "/r/\x95/data"},
      {"Shift_JIS after the root", "\\\xE3\x81\x82\\", "data\\\x95\x5C\\x",
       "/\xE3\x81\x82/data/\x95\x5C/x"},
      {"UTF-8 after a Shift_JIS root", "\\r\\\x95\x5C\\", "\xE3\x81\x82\\x",
       "/r/\x95\x5C/\xE3\x81\x82/x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::SetNativeRoot(c.root);
    EXPECT_EQ(platform::NativePath(c.root + c.rest), c.out);
    // A path outside the root keeps the Shift_JIS reading throughout.
    EXPECT_EQ(platform::NativePath("x\\\x95\x5C\\y"), "x/\x95\x5C/y");
  }
  platform::SetNativeRoot("");
}

// A root that is not well-formed UTF-8 is read as Shift_JIS, but only between its separators: a
// place given as '/' stays a separator after a lead byte, while a '\' that was in the name
// itself is still the second byte of the character before it.
TEST(NativePathRoot, SeparatorsGivenInTheRootStayAfterALeadByte) {
  struct Case {
    const char* name;
    std::string root;  // as the system built it, '\' appended
    std::vector<size_t> separators;
    std::string out;
  };
  const Case kCases[] = {
      {"UTF-8 folder above a Shift_JIS one", "\\\xE3\x81\x82\\\x95\x5C\\", {0, 4},
       "/\xE3\x81\x82/\x95\x5C/data/x"},
      {"Latin-1 name", "caf\xE9\\x\\", {4}, "caf\xE9/x/data/x"},
      {"lone lead byte", "x\x81\\y\\", {2}, "x\x81/y/data/x"},
      {"a '\\' of the name", "\\r\\\x81\\y\\", {0, 2}, "/r/\x81\\y/data/x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::SetNativeRoot(c.root, c.separators);
    EXPECT_EQ(platform::NativePath(c.root + "data\\x"), c.out);
  }
  platform::SetNativeRoot("");
}

TEST(NativePathFile, NameWithBackslashSecondByteReachesTheDisk) {
  q8test::TempDir dir;
  const std::string name = "\x95\x5C";  // one character
  const platform::Handle h =
      platform::CreateFile(dir.path() + "\\" + name, platform::kAccessReadWrite,
                           platform::kShareNone, platform::Disposition::kCreateNew);
  ASSERT_NE(h, platform::kInvalidHandle);
  platform::CloseHandle(h);
  // The byte 0x5C stays in the name: on Linux it is the file name's own byte.
  EXPECT_TRUE(q8test::FileExists(dir.path() + "/" + name));
}

}  // namespace

namespace {

TEST(PathText, IsUtf8TakesOnlyWellFormedText) {
  struct Case {
    const char* name;
    std::string text;
    bool utf8;
  } cases[] = {
      {"empty", "", true},
      {"ASCII", "a\\b", true},
      {"two, three and four bytes", "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", true},
      {"last code point", "\xF4\x8F\xBF\xBF", true},
      {"Shift_JIS 0x95 0x5C", "\x95\x5C", false},
      {"cut short", "\xE3\x81", false},
      {"missing continuation", "\xE3\x81\\", false},
      {"overlong '/'", "\xC0\xAF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
      {"stray continuation", "a\x80", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsUtf8(c.text), c.utf8) << c.name;
}

// The Shift_JIS width: a lead byte and a valid second byte make one character, anything else
// stands alone. Every lead byte before every byte, against the ranges written out here.
TEST(PathText, SjisCharWidthPairsOnlyValidSecondBytes) {
  for (int lead = 0; lead < 0x100; ++lead) {
    const bool isLead = (lead >= 0x81 && lead <= 0x9F) || lead >= 0xE0 || lead == 0x80 ||
                        lead == 0xA0;
    for (int second = 1; second < 0x100; ++second) {
      const bool isSecond = (second >= 0x40 && second <= 0x7E) || (second >= 0x80 && second <= 0xFC);
      const std::string text{static_cast<char>(lead), static_cast<char>(second)};
      ASSERT_EQ(platform::SjisCharWidth(text, 0), isLead && isSecond ? 2u : 1u)
          << std::hex << lead << " " << second;
    }
    EXPECT_EQ(platform::SjisCharWidth(std::string(1, static_cast<char>(lead)), 0), 1u);
  }
}

}  // namespace
