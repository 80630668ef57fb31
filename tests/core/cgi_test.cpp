/*
 * Runs the CGI text and environment helpers against tables of inputs and expected results.
 * TrimTrailingBlanks, SplitToken and UrlDecode change the string they are given, so a loop copies
 * the row's text first and keeps the original for the failure message. The cookie and script-name
 * functions read the process environment instead, which ScopedEnvVar alters and later restores.
 * That environment is shared by the whole process, so these tests must not run at the same time in
 * several threads.
 */
#include "core/cgi.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using std::string;

// Sets or unsets an environment variable for one test and puts the old value back afterwards.
class ScopedEnvVar {
 public:
  explicit ScopedEnvVar(const char* name) : name_(name) {
    const char* old = std::getenv(name);
    // Tells an unset variable from one that is set to an empty string; the destructor must restore
    // the two differently.
    had_ = old != nullptr;
    // The value is copied because a later setenv or unsetenv may invalidate the pointer that
    // getenv returned.
    if (had_) old_ = old;
  }
  ~ScopedEnvVar() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  void Set(const string& value) { setenv(name_, value.c_str(), 1); }
  void Unset() { unsetenv(name_); }

 private:
  // Borrowed, not copied: the name must outlive this object, as a string literal does.
  const char* name_;
  bool had_ = false;
  string old_;
};

// ASCII blanks, CR and LF go from the end first. Only if nothing but 0x81 0x40 pairs is left does
// the text become empty; "\x88\x9f\x81\x40 " therefore loses its last blank and keeps the
// full-width one.
TEST(TrimTrailingBlanks, Table) {
  struct Case {
    string text;
    string want;
  };
  const Case kCases[] = {
      {"word\r\n  ", "word"},
      {"word \r\n \n", "word"},
      {"a b", "a b"},
      {"", ""},
      {" \r\n", ""},
      // Nothing but full-width blanks, also behind ASCII blanks that go first.
      {"\x81\x40", ""},
      {"\x81\x40\x81\x40", ""},
      {"\x81\x40\x81\x40 \r\n", ""},
      // A full-width blank next to other text stays.
      {"a\x81\x40", "a\x81\x40"},
      {"\x81\x40\x61", "\x81\x40\x61"},  // 0x61 is 'a'
      {"\x81\x40 \x81\x40", "\x81\x40 \x81\x40"},
      {"\x88\x9f\x81\x40 ", "\x88\x9f\x81\x40"},
      // 0x81 0x81 is one character; the 0x40 after it is a single '@', not half a blank.
      {"\x81\x81\x40", "\x81\x81\x40"},
      {"\x81\x81\x40\x81\x40", "\x81\x81\x40\x81\x40"},
      // A lone lead byte or a lone 0x40 is no full-width blank.
      {"\x81\x40\x81", "\x81\x40\x81"},
      {"\x40\x81\x40", "\x40\x81\x40"},
  };
  for (const Case& c : kCases) {
    string text = c.text;
    TrimTrailingBlanks(&text);
    EXPECT_EQ(text, c.want) << "text [" << c.text << "]";
  }
  // Nothing to compare here: the call only has to return without crashing.
  TrimTrailingBlanks(nullptr);
}

// The text before the first delimiter goes to out and the remainder stays in text. Without a
// delimiter the whole text still moves to out and the result is false, so a caller that loops must
// use the last token although it came with false.
TEST(SplitToken, Table) {
  struct Case {
    string text;
    char delimiter;
    bool found;
    string out;
    string rest;
  };
  const Case kCases[] = {
      {"a=b=c", '=', true, "a", "b=c"},
      {"abc", '=', false, "abc", ""},
      {"=x", '=', true, "", "x"},
      {"x=", '=', true, "x", ""},
      {"=", '=', true, "", ""},
      {"", '=', false, "", ""},
      {" x=1; cid=5;", ';', true, " x=1", " cid=5;"},
  };
  for (const Case& c : kCases) {
    // A value that no row expects, so a call that leaves out alone fails even where an empty token
    // is wanted.
    string out = "old";
    string text = c.text;
    EXPECT_EQ(SplitToken(&out, &text, c.delimiter), c.found) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(text, c.rest) << c.text;
  }
}

TEST(SplitToken, NullArgumentsGiveFalseAndChangeNothing) {
  string out = "out";
  string text = "a=b";
  EXPECT_FALSE(SplitToken(nullptr, &text, '='));
  EXPECT_EQ(text, "a=b");
  EXPECT_FALSE(SplitToken(&out, nullptr, '='));
  EXPECT_EQ(out, "out");
}

TEST(UrlDecode, Table) {
  struct Case {
    string text;
    // A std::string rather than a C string, because the "%00" row expects one NUL byte and needs
    // an explicit length.
    string want;
  };
  const Case kCases[] = {
      {"a%41+b", "aA b"},
      {"%e3%81", "\xE3\x81"},
      {"%E3%81", "\xE3\x81"},
      {"%2B", "+"},      // a decoded '+' is not taken for a blank
      {"%2541", "%41"},  // decoded once, not again
      {"%%41", "%A"},
      {"%00", string("\0", 1)},
      // A '%' without two hexadecimal digits stays as it is.
      {"%", "%"},
      {"a%", "a%"},
      {"%4", "%4"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%4g1", "%4g1"},
      {"%g%41", "%gA"},
      {"% 1", "% 1"},
      {"", ""},
      {"\x82\xa0+", "\x82\xa0 "},
  };
  // Decoding runs once from left to right. In "%%41" the first '%' is followed by "%4", which is
  // no pair of digits, so it stays; the next three bytes then give 'A'.
  for (const Case& c : kCases) {
    string text = c.text;
    UrlDecode(&text);
    EXPECT_EQ(text, c.want) << "text [" << c.text << "]";
  }
  UrlDecode(nullptr);
}

// Letters and digits pass, a blank becomes '+', and other bytes become '%' with two upper-case
// digits. That includes '-', '.', '_' and '~', which many URL encoders leave alone.
TEST(UrlEncode, Table) {
  struct Case {
    string text;
    string want;
  };
  const Case kCases[] = {
      {"a b", "a+b"},
      {"x-y.z", "x%2Dy%2Ez"},
      {"\x82", "%82"},
      {"AZaz09", "AZaz09"},
      {"", ""},
      {"_~*", "%5F%7E%2A"},
      {"+%", "%2B%25"},
      {string("\xff\x00\x0a", 3), "%FF%00%0A"},
      {"\x82\xa0 \x81\x40", "%82%A0+%81%40"},
  };
  for (const Case& c : kCases) {
    string out = "old";
    ASSERT_TRUE(UrlEncode(c.text, &out));
    EXPECT_EQ(out, c.want) << "text [" << c.text << "]";
  }
  EXPECT_FALSE(UrlEncode("a", nullptr));
}

TEST(UrlEncode, RoundTripOverRandomBytes) {
  // A fixed seed gives the same texts on each run with a given library, so a failure can be
  // repeated.
  std::mt19937 rng(20240107);
  std::uniform_int_distribution<int> length(0, 64);
  // Drawn as int and cast later, since the standard distribution is not defined for char types.
  std::uniform_int_distribution<int> byte(0, 255);
  for (int n = 0; n < 2000; ++n) {
    string text(static_cast<size_t>(length(rng)), '\0');
    for (char& c : text) c = static_cast<char>(byte(rng));
    string encoded;
    ASSERT_TRUE(UrlEncode(text, &encoded));
    for (size_t i = 0; i < encoded.size(); ++i) {
      char c = encoded[i];
      bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                c == '+' || c == '%';
      ASSERT_TRUE(ok) << "byte " << static_cast<int>(static_cast<unsigned char>(c));
      if (c == '%') {
        // Both digits must lie inside the text before substr takes them: for "%82" the size is 3
        // and i is 0, so 2 <= 2 holds.
        ASSERT_LE(i + 2, encoded.size() - 1);
        for (char h : encoded.substr(i + 1, 2)) {
          ASSERT_TRUE((h >= '0' && h <= '9') || (h >= 'A' && h <= 'F')) << encoded;
        }
      }
    }
    string decoded = encoded;
    UrlDecode(&decoded);
    ASSERT_EQ(decoded, text);
  }
}

class CookieTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the old header comes back after each one.
  ScopedEnvVar cookie_{"HTTP_COOKIE"};
};

TEST_F(CookieTest, ValuesTable) {
  struct Case {
    const char* header;  // null: no cookie header at all
    std::vector<string> want;
  };
  const Case kCases[] = {
      {nullptr, {}},
      {"", {}},
      {"x=1; cid=5; cid=7", {"5", "7"}},
      {"cid=5", {"5"}},
      {"cid=5; x=1", {"5"}},
      // Only a "; " separates cookies; the name must match exactly.
      {"x=1;cid=5", {}},
      {"x=1;  cid=5", {}},
      {" cid=5", {}},
      {"xcid=5", {}},
      {"cidx=5; cid=6", {"6"}},
      {"cid =5", {}},
      {"CID=5", {}},
      {"x=cid", {}},
      {"x= cid=3", {}},
      // The value is everything after the first '=', as it stands.
      {"cid=a=b", {"a=b"}},
      {"cid=%41+", {"%41+"}},
      {"cid=", {""}},
      {"cid=; cid=7", {"", "7"}},
      {"cid=5; cid=", {"5", ""}},
  };
  for (const Case& c : kCases) {
    // A null header must take the Unset branch, because building a std::string from a null pointer
    // is undefined.
    if (c.header != nullptr) {
      cookie_.Set(c.header);
    } else {
      cookie_.Unset();
    }
    // The old entry must disappear: the call replaces the list and does not append to it.
    std::vector<string> values = {"stale"};
    EXPECT_EQ(GetCookieValues(&values), static_cast<int>(c.want.size()))
        << (c.header ? c.header : "(unset)");
    EXPECT_EQ(values, c.want) << (c.header ? c.header : "(unset)");
  }
}

// Result 0 covers two situations that only out tells apart: without a cid cookie out keeps "old",
// while an empty first value clears it. In "cid=; cid=7" the later 7 is not used as a substitute.
TEST_F(CookieTest, CidTakesTheFirstValue) {
  struct Case {
    const char* header;
    int result;
    string want;  // out after the call; starts as "old"
  };
  const Case kCases[] = {
      {nullptr, 0, "old"},    {"x=1", 0, "old"}, {"x=1; cid=5; cid=7", 1, "5"},
      {"cid=; cid=7", 0, ""}, {"cid=9", 1, "9"},
  };
  for (const Case& c : kCases) {
    if (c.header != nullptr) {
      cookie_.Set(c.header);
    } else {
      cookie_.Unset();
    }
    string out = "old";
    EXPECT_EQ(GetCookieCid(&out), c.result) << (c.header ? c.header : "(unset)");
    EXPECT_EQ(out, c.want) << (c.header ? c.header : "(unset)");
  }
  // The last row left "cid=9" in the environment, so this 0 comes from the null out and not from a
  // missing cookie.
  EXPECT_EQ(GetCookieCid(nullptr), 0);
}

TEST_F(CookieTest, LongValueIsCopiedWhole) {
  // Longer than any buffer a caller used to pass (516 bytes).
  const string value(10000, 'v');
  // The cookie sits between two others, so the long value must also end at the right "; ".
  cookie_.Set("a=b; cid=" + value + "; c=d");
  string out;
  EXPECT_EQ(GetCookieCid(&out), 1);
  EXPECT_EQ(out, value);
}

TEST(GetScriptName, FromEnvironment) {
  ScopedEnvVar script("SCRIPT_NAME");
  string out = "old";
  script.Unset();
  GetScriptName(&out);
  // An unset variable clears out, unlike GetCookieCid, which leaves it as it was.
  EXPECT_EQ(out, "");

  script.Set("/cgi-bin/q8.cgi");
  GetScriptName(&out);
  EXPECT_EQ(out, "/cgi-bin/q8.cgi");

  const string long_name = "/" + string(5000, 's');
  script.Set(long_name);
  GetScriptName(&out);
  EXPECT_EQ(out, long_name);

  GetScriptName(nullptr);
}

}  // namespace
