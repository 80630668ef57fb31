// The operating-system form of a path.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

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
// '\' appended after it is a separator whatever byte precedes it; the rest is Shift_JIS.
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
