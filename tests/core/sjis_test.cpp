#include "core/sjis.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/platform.h"
#include "tests/test_util.h"

namespace {

// Shift_JIS samples: a kanji whose second byte is '\' (0x955C), one whose second byte is 'a'
// (0x8361), a half-width katakana, and a lead byte standing alone.
const char kKanjiBackslash[] = "\x95\x5C";
const char kKanjiA[] = "\x83\x61";
const char kKana[] = "\xB1";

TEST(SjisHelpers, FindTextFindsOnlyAtCharacterStarts) {
  struct Case {
    std::string text;
    std::string pattern;
    int expected;  // offset, -1 for not found
  } cases[] = {
      {"abcabc", "ca", 2},
      {"abc", "", 0},
      {"abc", "abcd", -1},
      {"abc", "x", -1},
      {std::string(kKana) + "a", "a", 1},      // katakana is one byte wide
      {std::string(kKanjiA) + "b", "ab", -1},  // 'a' is the second byte of a pair
      {std::string(kKanjiA) + "b", "b", 2},
      {std::string(kKanjiA) + "a", "a", 2},  // only the free-standing 'a'
      {std::string("x") + kKanjiBackslash + "\\", "\\", 3},
      {std::string(kKanjiA) + kKanjiA, kKanjiA, 0},
      {std::string("a\x83"), "\x83", 1},  // trailing lead byte
      {std::string("\x83"), "\x83", 0},
  };
  for (const auto& c : cases) {
    const char* found = FindText(c.text.c_str(), c.pattern.c_str());
    int offset = found == nullptr ? -1 : static_cast<int>(found - c.text.c_str());
    EXPECT_EQ(offset, c.expected) << "text=" << c.text << " pattern=" << c.pattern;
  }
}

TEST(SjisHelpers, FindTextNullOrEmptyTextFindsNothing) {
  EXPECT_EQ(FindText(nullptr, "a"), nullptr);
  EXPECT_EQ(FindText("a", nullptr), nullptr);
  EXPECT_EQ(FindText("", ""), nullptr);
  EXPECT_EQ(FindText("", "a"), nullptr);
}

TEST(SjisHelpers, TruncateMBNeverSplitsAPair) {
  const std::string a2k = std::string("a") + kKanjiA + kKanjiBackslash;  // 5 bytes
  struct Case {
    std::string text;
    size_t n;
    std::string expected;
  } cases[] = {
      {a2k, 10, a2k},
      {a2k, 5, a2k},
      {a2k, 4, std::string("a") + kKanjiA},
      {a2k, 3, std::string("a") + kKanjiA},
      {a2k, 2, "a"},
      {a2k, 1, "a"},
      {a2k, 0, ""},
      {"abcdef", 3, "abc"},
      {std::string(kKana) + kKana + kKana, 2, std::string(kKana) + kKana},
      {std::string("ab\x83"), 2, "ab"},
      {std::string("a\x83"), 2, "a\x83"},  // a trailing lead byte counts as one byte
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    TruncateMB(c.n, &s);
    EXPECT_EQ(s, c.expected) << "n=" << c.n;
    std::string buf = c.text;
    TruncateMB(c.n, &buf[0]);
    EXPECT_EQ(std::string(buf.c_str()), c.expected) << "char* form, n=" << c.n;
  }
}

TEST(SjisHelpers, GetDirNameSplitsAtTheLastSeparator) {
  struct Case {
    std::string path;
    size_t size;
    std::string expected;
  } cases[] = {
      {"a\\b\\c", 100, "a\\b"},
      {"a/b/c", 100, "a/b"},
      {"a/b\\c", 100, "a/b"},
      {"c:file", 100, "c:"},
      {"c:\\file", 100, "c:"},
      {"/file", 100, ""},
      {"file", 100, ""},
      {"", 100, ""},
      {"dir/", 100, "dir"},
      {"a:b/c:d", 100, "a:b/c:"},
      // 0x955C: the '\' inside the pair is no separator.
      {std::string("d\\") + kKanjiBackslash + "x", 100, "d"},
      {std::string("d\\") + kKanjiBackslash + "\\x", 100, std::string("d\\") + kKanjiBackslash},
      // The size cut: 10-byte directory into 5 bytes keeps 4.
      {"0123456789\\f", 5, "0123"},
      {"0123456789\\f", 11, "0123456789"},
      {"0123456789\\f", 10, "012345678"},
      // The size cut ignores pairs.
      {std::string("a") + kKanjiA + "\\f", 3, std::string("a\x83")},
      // A trailing lead byte is not paired with the end of the text.
      {std::string("a\\\x95"), 100, "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetDirName(c.path.c_str(), c.size), c.expected) << c.path << " size " << c.size;
    std::string out(c.size, '\xEE');
    GetDirName(c.path.c_str(), &out[0], c.size);
    EXPECT_EQ(std::string(out.c_str()), c.expected) << "char* form " << c.path;
  }
}

TEST(SjisHelpers, GetFileNameTakesTheLastComponent) {
  const std::string long_name(500, 'n');
  struct Case {
    std::string path;
    std::string expected;
  } cases[] = {
      {"a\\b\\c.txt", "c.txt"},
      {"a/b/c.txt", "c.txt"},
      {"c:file", "file"},
      {"file", "file"},
      {"dir/", ""},
      {"", ""},
      {std::string("d\\") + kKanjiBackslash, kKanjiBackslash},
      {"d/" + long_name, long_name.substr(0, 383)},
      {std::string(383, 'x'), std::string(383, 'x')},
      {std::string(384, 'x'), std::string(383, 'x')},
      {std::string("d/\x95"), "\x95"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFileName(c.path.c_str()), c.expected) << c.path;
    std::string out(kFileNameSize, '\xEE');
    GetFileName(c.path.c_str(), &out[0]);
    EXPECT_EQ(std::string(out.c_str()), c.expected) << "char* form " << c.path;
  }
}

TEST(SjisHelpers, CheckAmountAcceptsDigitsWithOptionalGroupCommas) {
  struct Case {
    const char* text;
    int max_digits;
    int expected;
  } cases[] = {
      {"1234567", 9, kAmountOk},
      {"1,234,567", 9, kAmountOk},
      {"1,000", 9, kAmountOk},
      {"+123", 9, kAmountOk},
      {"-123", 9, kAmountOk},
      {"-", 9, kAmountOk},
      {"+", 9, kAmountOk},
      {"", 9, kAmountOk},
      {"123,456", 9, kAmountOk},
      {"-123,456", 9, kAmountOk},
      {"-1,234", 9, kAmountOk},
      {"-234,567", 9, kAmountOk},  // the sign stands where the next comma would
      {"123456789", 9, kAmountOk},
      {"123,456,789", 9, kAmountOk},
      {"1234567890", 9, kAmountTooManyDigits},
      {"1,234,567,890", 9, kAmountTooManyDigits},
      {"-12345678", 8, kAmountOk},
      {"-123456789", 8, kAmountTooManyDigits},
      {"12a", 9, kAmountMalformed},
      {"12.5", 9, kAmountMalformed},
      {"12,34", 9, kAmountMalformed},
      {"1,2345,678", 9, kAmountMalformed},
      {",123", 9, kAmountMalformed},
      {"1 234", 9, kAmountMalformed},
      {"12-3", 9, kAmountMalformed},
      {"--1", 9, kAmountMalformed},
      {"1,23", 9, kAmountMalformed},
      {"\x82\x50", 9, kAmountMalformed},  // a full-width digit
      // Open forms, decided: commas are all or nothing and need a digit to their left.
      {"1234,567", 9, kAmountMalformed},   // the thousands group is not set off
      {"1,2345678", 9, kAmountMalformed},  // a comma without the one to its right
      {"-,123", 9, kAmountMalformed},      // a comma right after the sign
      {"+,123", 9, kAmountMalformed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckAmount(c.text, c.max_digits), c.expected)
        << "\"" << c.text << "\" max " << c.max_digits;
  }
  EXPECT_EQ(CheckAmount(nullptr, 9), kAmountMalformed);
}

TEST(SjisHelpers, TrimRightRemovesBlanksCrAndLfAtTheEndOnly) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"abc \r\n \n", "abc"},
      {" a b ", " a b"},
      {"   ", ""},
      {"", ""},
      {"a\t", "a\t"},
      {std::string(kKanjiA) + "\r\n", kKanjiA},
  };
  for (const auto& c : cases) {
    std::string s = c.text;
    TrimRight(&s);
    EXPECT_EQ(s, c.expected);
    std::string buf = c.text;
    TrimRight(&buf[0]);
    EXPECT_EQ(std::string(buf.c_str()), c.expected);
  }
  TrimRight(static_cast<char*>(nullptr));
}

TEST(SjisHelpers, IsIntegerOptionalMinusAndDigitsAfterTrimming) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"42", true},   {"42 ", true},  {"42\r\n", true}, {"-0", true},   {"007", true},
      {"-", false},   {"- 5", false}, {"", false},      {" ", false},   {"+1", false},
      {"1.5", false}, {"1e3", false}, {" 42", false},   {"4 2", false}, {"--1", false},
      {"1-", false},  {"-\r", false},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(IsInteger(text.c_str()), c.expected) << "\"" << c.text << "\"";
    EXPECT_EQ(text, c.text) << "the caller's text is left as it was";
  }
  EXPECT_FALSE(IsInteger(static_cast<const char*>(nullptr)));
}

TEST(SjisHelpers, ReadIntReadsLikeAtoiButSaturates) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"42", 42},
      {"  -17x", -17},
      {"+8", 8},
      {"007", 7},
      {"1x2", 1},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadInt(c.text), c.expected) << c.text;
  EXPECT_EQ(ReadInt(static_cast<const char*>(nullptr)), 0);
}

TEST(SjisHelpers, IsPlainFileNameNamesOneEntryOfADirectory) {
  const struct {
    std::string name;
    bool plain;
  } cases[] = {
      {"attach00001.txt", true},
      {".profile", true},
      {"...", true},
      {std::string(kKanjiBackslash) + ".txt", true},  // 0x5C as a second byte is no '\'
      {std::string(kKana) + "x", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"a\\b", false},
      {std::string(kKana) + "\\", false},  // a half-width kana pairs with nothing
      {"\x95/", false},  // the system takes '/' for a separator whatever precedes it
      {"a\tb", false},
      {std::string("a\0b", 3), false},
      {"a\x7F", false},
      {"\x95\x0D", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainFileName(c.name), c.plain) << testing::PrintToString(c.name);
  }
}

TEST(SjisHelpers, StripControlBytesKeepsEveryCharacter) {
  EXPECT_EQ(StripControlBytes("a\r\nend\r\nobject 9\t\x7F"
                              "b"),
            "aendobject 9b");
  EXPECT_EQ(StripControlBytes("\x95\x5C\x83\x61 \xB1"), "\x95\x5C\x83\x61 \xB1");
  EXPECT_EQ(StripControlBytes(nullptr), "");
}

// A trailing 0x5C that is the second byte of a character (0x95 0x5C) is no separator; after a
// half-width katakana byte, which stands alone, it is one.
TEST(SjisHelpers, EndsInSeparatorWalksCharacters) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {
      {"", false},
      {"dir", false},
      {"dir/", true},
      {"dir\\", true},
      {"/dir", false},
      {"\x95\x5C", false},
      {"dir\\\x95\x5C", false},
      {"\x95\x5C\\", true},
      {"\xB1\\", true},
      {"\x95", false},  // a lead byte at the end stands alone
  };
  for (const auto& c : cases) EXPECT_EQ(EndsInSeparator(c.text), c.expected) << c.text;
}

// Directory names in both encodings, the Shift_JIS forms from iconv. In UTF-8, あ (E3 81 82) ends
// in a byte that Shift_JIS would take for a lead byte, so a separator after it was swallowed; the
// Shift_JIS form of 表 (95 5C) ends in a 0x5C that is no separator.
const char* const kDirNames[] = {"あ", "データ", "営業", "表", "日報 あ"};

TEST(SjisHelpers, PathHelpersReadUtf8AndShiftJisNames) {
  for (const char* utf8 : kDirNames) {
    for (const std::string& name : {std::string(utf8), q8test::SjisByIconv(utf8)}) {
      SCOPED_TRACE(testing::PrintToString(name));
      const std::string dir = "/srv/" + name;
      for (const char* sep : {"\\", "/"}) {
        EXPECT_EQ(GetDirName((dir + sep + "data").c_str(), 1024), dir) << sep;
        EXPECT_EQ(GetFileName((dir + sep + "x.txt").c_str()), "x.txt") << sep;
        EXPECT_TRUE(EndsInSeparator((dir + sep).c_str())) << sep;
        EXPECT_EQ(GetDirName(("c:" + name + sep).c_str(), 1024), "c:" + name) << sep;
      }
      EXPECT_EQ(GetDirName(dir.c_str(), 1024), "/srv");
      EXPECT_EQ(GetFileName(dir.c_str()), name);
      EXPECT_FALSE(EndsInSeparator(dir.c_str()));
      EXPECT_TRUE(IsPlainFileName(name));
      EXPECT_FALSE(IsPlainFileName(name + "\\x"));
    }
  }
}

// In the Shift_JIS walk a lead byte pairs only with a valid second byte (0x40-0x7E, 0x80-0xFC):
// a '/', ':', digit, NUL or control byte after a bare lead byte is a character of its own.
TEST(SjisHelpers, BareLeadByteTakesNoInvalidSecondByte) {
  EXPECT_EQ(GetDirName("a\x81/b", 100), "a\x81");
  EXPECT_EQ(GetDirName("c\x81:x", 100), "c\x81:");
  EXPECT_EQ(GetDirName("a\xFC\\b", 100), "");  // 0x5C is a second byte
  EXPECT_EQ(GetFileName("a\x81/b"), "b");
  EXPECT_TRUE(EndsInSeparator("d\x9F/"));
  EXPECT_TRUE(IsPlainFileName("\x81\\"));  // 0x5C is a valid second byte: one character
  const std::string text = "\x81<a\xE0" "1";
  EXPECT_EQ(FindText(text.c_str(), "<"), text.c_str() + 1);
  EXPECT_EQ(FindText(text.c_str(), "1"), text.c_str() + 4);
  std::string cut = "a\x81" "1";
  TruncateMB(2, &cut);
  EXPECT_EQ(cut, "a\x81");
  // 0x40 and 0xFC are second bytes, 0x3F and 0xFD are not.
  for (const char* text : {"\x81\x40\x40", "\x81\xFC\xFC"}) {
    EXPECT_EQ(FindText(text, text + 2), text + 2) << testing::PrintToString(text);
  }
  for (const char* text : {"\x81\x3F", "\x81\xFD"}) {
    EXPECT_EQ(FindText(text, text + 1), text + 1) << testing::PrintToString(text);
  }
}

// A path below the data root: the root is read on its own, the rest by itself. A UTF-8 root
// followed by a Shift_JIS name is one path that is neither well-formed UTF-8 nor sound
// Shift_JIS; each piece is.
TEST(SjisHelpers, PathBelowTheDataRootIsReadInPieces) {
  const std::string hyo = q8test::SjisByIconv("表");
  const std::string a = q8test::SjisByIconv("あ");
  struct Case {
    const char* label;
    std::string root;  // as the system built it, '\' appended
    std::string rest;
    std::string dir;
  } cases[] = {
      {"UTF-8 root, Shift_JIS name", "\\srv\\日報 あ\\", hyo, "\\srv\\日報 あ"},
      {"UTF-8 root, Shift_JIS directory", "\\srv\\あ\\", hyo + "\\x", "\\srv\\あ\\" + hyo},
      {"Shift_JIS root, UTF-8 rest", "\\srv\\" + hyo + "\\", "あ\\x", "\\srv\\" + hyo + "\\あ"},
      {"Shift_JIS root ending in a lead byte", "\\srv\\" + a + "\x81\\", "x",
       "\\srv\\" + a + "\x81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::SetNativeRoot(c.root);
    const std::string path = c.root + c.rest;
    EXPECT_EQ(GetDirName(path.c_str(), 1024), c.dir);
    EXPECT_EQ(GetFileName(path.c_str()), path.substr(c.dir.size() + 1));
    EXPECT_FALSE(EndsInSeparator(path.c_str()));
  }
  platform::SetNativeRoot("");
}

// Only ASCII letters fold; their neighbours '@', '[', '`' and '{' and bytes above 0x7F compare as
// they are.
TEST(SjisHelpers, EqualsAsciiNoCaseFoldsLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool expected;
  } cases[] = {
      {"UserID", "userid", true},   {"USERID", "UserId", true}, {"", "", true},
      {"User", "UserID", false},    {"UserID", "User", false},  {"@", "`", false},
      {"[", "{", false},            {"\xC1", "\xE1", false},    {"\x82\xA0", "\x82\xA0", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualsAsciiNoCase(c.a, c.b), c.expected) << c.a << " / " << c.b;
  }
}

}  // namespace
