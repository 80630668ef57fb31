#include "core/scramble.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using std::string;

string UnscrambleText(const string& scrambled) {
  ScrambleBuffer buffer;
  buffer.plain = "stale";
  buffer.scrambled = scrambled;
  Unscramble(&buffer);
  return buffer.plain;
}

// A text of the given length with bytes 1 to 255 (a plain text holds no NUL).
string RandomText(std::mt19937* rng, size_t length) {
  std::uniform_int_distribution<int> byte(1, 255);
  string text(length, '\0');
  for (char& c : text) c = static_cast<char>(byte(*rng));
  return text;
}

// Passwords already stored and session keys already handed out were made with the scrambler's
// constants; these texts must go on reading the same.
TEST(Unscramble, ReadsTextsMadeEarlier) {
  struct Case {
    string scrambled;
    string plain;
  };
  const Case kCases[] = {
      {"A4pR8e0z", "AAA"},  // 'A' rotated by 0, 1 and 2 bits, fillers after odd groups
      {"B8o?q", "\x82\xff"},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(UnscrambleText(c.scrambled), c.plain) << c.scrambled;
}

TEST(Scramble, RoundTripsRandomTextsOfEveryLength) {
  std::mt19937 rng(1107);
  for (size_t length = 0; length <= kScramblePlainMax; ++length) {
    const string text = RandomText(&rng, length);
    ScrambleBuffer buffer;
    ASSERT_EQ(ScrambleString(&buffer, text.c_str()), &buffer);
    EXPECT_EQ(buffer.plain, text);
    const string& s = buffer.scrambled;

    // Two or three printable characters per byte, and the odd first character of a group is
    // what tells a reader that a third one follows.
    ASSERT_GE(s.size(), 2 * length);
    ASSERT_LE(s.size(), 3 * length);
    for (char c : s) ASSERT_TRUE(c > ' ' && c < 0x7F) << static_cast<int>(c);
    size_t groups = 0;
    size_t i = 0;
    while (i < s.size()) {
      i += (s[i] & 1) ? 3 : 2;
      ++groups;
    }
    EXPECT_EQ(i, s.size());
    EXPECT_EQ(groups, length);

    EXPECT_EQ(UnscrambleText(s), text) << "length " << length;
  }
}

TEST(Scramble, SameTextScramblesDifferently) {
  std::mt19937 rng(7);
  // Random bytes, and bytes that stay even under every rotation, so that no filler is written
  // and only the rotations can differ.
  const string kTexts[] = {RandomText(&rng, 32), string(32, '\x02')};
  for (const string& text : kTexts) {
    ScrambleBuffer a;
    ScrambleBuffer b;
    ScrambleString(&a, text.c_str());
    ScrambleString(&b, text.c_str());
    EXPECT_NE(a.scrambled, b.scrambled);
    EXPECT_EQ(UnscrambleText(a.scrambled), text);
    EXPECT_EQ(UnscrambleText(b.scrambled), text);
  }
}

TEST(Scramble, PlainTextIsCutToThePlainArea) {
  ScrambleBuffer buffer;
  buffer.scrambled = "stale";
  ScrambleString(&buffer, "");
  EXPECT_EQ(buffer.plain, "");
  EXPECT_EQ(buffer.scrambled, "");

  buffer.plain = "stale";
  buffer.scrambled = "stale";
  ScrambleString(&buffer, nullptr);
  EXPECT_EQ(buffer.plain, "");
  EXPECT_EQ(buffer.scrambled, "");

  const string long_text(300, 'x');
  ScrambleString(&buffer, long_text.c_str());
  EXPECT_EQ(buffer.plain, string(kScramblePlainMax, 'x'));
  EXPECT_EQ(UnscrambleText(buffer.scrambled), string(kScramblePlainMax, 'x'));

  // Scramble on a plain area filled by hand: a text ends at its NUL and at the area's size.
  buffer.plain = string("ab\0cd", 5);
  Scramble(&buffer);
  EXPECT_EQ(buffer.plain, "ab");
  EXPECT_EQ(UnscrambleText(buffer.scrambled), "ab");
  buffer.plain = string(400, 'y');
  Scramble(&buffer);
  EXPECT_EQ(buffer.plain, string(kScramblePlainMax, 'y'));
  EXPECT_EQ(UnscrambleText(buffer.scrambled), string(kScramblePlainMax, 'y'));

  EXPECT_EQ(ScrambleString(nullptr, "x"), nullptr);
  Scramble(nullptr);
  Unscramble(nullptr);
}

TEST(Unscramble, HostileInputTable) {
  struct Case {
    string scrambled;
    string plain;
  };
  const Case kCases[] = {
      {"A", ""},        // half a group
      {"A4", "A"},      // the filler of the last group missing
      {"B8B", "\x82"},  // a trailing half group
      {"A4pB", "A"},
      {string("B8\0B8", 5), "\x82"},  // the text ends at its NUL
      {"00B8", ""},                   // a group that decodes to NUL ends the text
      {string(2000, 'B'), string(kScramblePlainMax, '\x22')},
      {string(2000, '\xff'), string(kScramblePlainMax, '\xff')},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(UnscrambleText(c.scrambled), c.plain) << c.scrambled.size() << " bytes";
  }

  string many;
  for (int i = 0; i < 800; ++i) many += "B8";
  EXPECT_EQ(UnscrambleText(many), string(kScramblePlainMax, '\x82'));
}

TEST(Unscramble, RandomBytesStayWithinThePlainArea) {
  std::mt19937 rng(255);
  std::uniform_int_distribution<int> length(0, 2000);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 500; ++n) {
    string input(static_cast<size_t>(length(rng)), '\0');
    for (char& c : input) c = static_cast<char>(byte(rng));
    const string plain = UnscrambleText(input);
    ASSERT_LE(plain.size(), kScramblePlainMax);
    ASSERT_EQ(plain.find('\0'), string::npos);
  }
}

}  // namespace
