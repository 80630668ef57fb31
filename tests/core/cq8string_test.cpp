/*
 * Tests the family of string value classes: what each rule accepts, what it stores and what a
 * refusal leaves behind. Most tests hand a maker and a table of cases to a shared runner, whose
 * rows give the earlier text, the input, the return code and the text afterwards. Values hold
 * Shift_JIS, with a capacity in stored bytes and, for some classes, a second limit on the size the
 * text would have in UTF-8. SetDBValue takes UTF-8 and converts it on the way in. The remaining
 * tests cover reading as numbers, appending, truncated copies, comparison and clearing.
 */
#include "core/cq8string.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/value_cases.h"

namespace {

using q8test::kFresh;
using q8test::Maker;
using q8test::RunSetCases;
using q8test::SetCase;

// Shift_JIS building blocks: ASCII is 1 byte of UTF-8, a half-width katakana and a kanji 3.
const std::string kKana = "\xB1";       // U+FF71
// One character in two bytes, so a cut between them would leave half a character; the truncation
// test depends on that.
const std::string kKanji = "\x88\x9F";  // U+4E9C
// The UTF-8 forms are the input for SetDBValue, which must turn them into the Shift_JIS forms
// above.
const std::string kKanjiUtf8 = "\xE4\xBA\x9C";
const std::string kKanaUtf8 = "\xEF\xBD\xB1";

// The count is in copies, not bytes: 31 copies of kKanji make 62 bytes.
std::string Repeat(const std::string& s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r += s;
  return r;
}

// A fixed-width integer of four digits, as the date and time classes derive it.
class Fixed4 : public CQ8FixedInt {
 public:
  // The 5 includes the terminator, which leaves four characters.
  Fixed4() : CQ8FixedInt(5) {}
};

TEST(ValueString, FreshValueOfEveryClassReadsEmpty) {
  // Makers rather than objects, so that one loop can build each class and use it through a
  // CQ8String pointer.
  std::vector<std::function<std::unique_ptr<CQ8String>()>> makers = {
      Maker<CQ8String>(),   Maker<CQ8ShortStr>(),    Maker<CQ8MiddleStr>(), Maker<CQ8LongStr>(),
      Maker<CQ8LongStrH>(), Maker<CQ8DBMiddleStr>(), Maker<CQ8UidStr>(),    Maker<CQ8FlgStr>(),
      Maker<CQ8LevelFlg>(), Maker<CQ8InspectFlg>(),  Maker<CQ8CKindFlg>(),  Maker<CQ8Int>(),
      Maker<CQ8Id>(),       Maker<CQ8Double>(),      Maker<CQ8IntH>(),      Maker<CQ8IdH>(),
      Maker<Fixed4>(),      Maker<CQ8MoneyInt>(),
  };
  for (const auto& make : makers) {
    std::unique_ptr<CQ8String> v = make();
    // Get() must give a readable empty string even when nothing was ever stored, so callers need
    // no null check.
    ASSERT_NE(v->Get(), nullptr);
    // This holds for the 0/1 flags too: they start out empty and read "0" only after Clear() or a
    // refused text.
    EXPECT_STREQ(v->Get(), "");
    EXPECT_TRUE(v->IsEmpty());
    EXPECT_EQ(v->GetInt(), 0);
    EXPECT_EQ(v->GetDouble(), 0.0);
  }
}

// Capacity and converted limit of the plain texts, at their exact boundaries.
TEST(ValueString, PlainTextsStopAtCapacityAndConvertedLimit) {
  // Both numbers are exclusive bounds. The capacity includes the terminator, so 64 holds 63 bytes,
  // and the UTF-8 size must stay below the limit, so 129 allows 128 bytes.
  struct Family {
    const char* name;
    std::function<std::unique_ptr<CQ8String>()> make;
    size_t capacity;
    size_t limit;
  } families[] = {
      {"CQ8ShortStr", Maker<CQ8ShortStr>(), 64, 129},
      {"CQ8MiddleStr", Maker<CQ8MiddleStr>(), 127, 257},
      {"CQ8LongStr", Maker<CQ8LongStr>(), 256, 513},
      {"CQ8LongStrH", Maker<CQ8LongStrH>(), 256, 513},
      {"CQ8DBMiddleStr", Maker<CQ8DBMiddleStr>(), 2001, 3001},
  };
  for (const auto& f : families) {
    ASSERT_EQ(f.make()->capacity(), f.capacity);
    const std::string prev = "prev";
    const std::string full(f.capacity - 1, 'x');
    // Katakana and letters adding up to exactly limit - 1 bytes of UTF-8.
    const std::string at_limit_less_one =
        Repeat(kKana, (f.limit - 1) / 3) + std::string((f.limit - 1) % 3, 'a');
    // For CQ8ShortStr the text is 128 / 3 = 42 katakana and 128 % 3 = 2 letters: 44 bytes stored,
    // 128 in UTF-8. Staying well under the capacity proves that the extra letter in the next cases
    // is refused by the limit and not for lack of room.
    ASSERT_LT(at_limit_less_one.size(), f.capacity);
    // Kanji up to the capacity: each is 2 bytes here and 3 in UTF-8.
    const size_t kanji_fit = (f.capacity - 1) / 2;
    std::vector<SetCase> cases = {
        {prev, full, kValueOk, full},
        {prev, full + "x", kValueTooLong, prev},
        {prev, full + "xyz", kValueTooLong, prev},
        {prev, at_limit_less_one, kValueOk, at_limit_less_one},
        {prev, at_limit_less_one + "a", kValueTooLong, prev},
        // CRs are not counted against the limit but are stored.
        {prev, at_limit_less_one + "\r\r", kValueOk, at_limit_less_one + "\r\r"},
    };
    if (f.name == std::string("CQ8LongStrH")) {
      cases.push_back({prev, "", kValueRequired, prev});
    } else {
      cases.push_back({prev, "", kValueOk, ""});
    }
    // Keeps the case out for a class whose limit would refuse it. The tightest one listed is
    // CQ8DBMiddleStr, where 1000 kanji make 3000 bytes of UTF-8, one below its limit of 3001.
    if (3 * kanji_fit < f.limit) {
      cases.push_back({prev, Repeat(kKanji, kanji_fit), kValueOk, Repeat(kKanji, kanji_fit)});
    }
    RunSetCases(f.make, cases, f.name);
  }
}

// A value stored again from its own text, whole or from a point inside it, as a caller holding
// Get() may do: the store reuses the value's buffer and must read the text before overwriting it.
TEST(ValueString, StoringItsOwnTextKeepsIt) {
  const std::string longText(100, 'x');
  // One class without a capacity, one with a capacity and one with the integer rule, so that the
  // different ways of storing are all tried.
  for (const auto& make : {Maker<CQ8String>(), Maker<CQ8LongStr>(), Maker<CQ8Int>()}) {
    auto value = make();
    // A capacity of 11 picks out CQ8Int, which needs digits. The others get a text ending in a
    // two-byte character, which must come through the overlapping store whole.
    const std::string text = value->capacity() == 11 ? "123456789" : longText + "\x93\xFA";
    ASSERT_EQ(value->Set(text.c_str()), kValueOk);
    EXPECT_EQ(value->Set(value->Get()), kValueOk);
    EXPECT_EQ(std::string(value->Get()), text);
    // Source and destination overlap at an offset of three bytes, so the text has to move down
    // within the buffer: "123456789" becomes "456789".
    EXPECT_EQ(value->Set(value->Get() + 3), kValueOk);
    EXPECT_EQ(std::string(value->Get()), text.substr(3));
  }
}

// The limit counts characters as UTF-8 bytes: 42 katakana fit a short text, 43 do not though
// they are only 43 bytes here.
TEST(ValueString, ShortStrConvertedLimitCountsUtf8Bytes) {
  const std::string prev = "prev";
  // 32 kanji fail for a different reason than 43 katakana: their 96 bytes of UTF-8 are within the
  // limit, but 64 stored bytes leave no room for the terminator. In the last rows CR counts as
  // nothing and LF as one, so 126 + 2 = 128 passes and 126 + 3 = 129 is refused.
  RunSetCases(Maker<CQ8ShortStr>(),
              {
                  {prev, Repeat(kKana, 42), kValueOk, Repeat(kKana, 42)},
                  {prev, Repeat(kKana, 43), kValueTooLong, prev},
                  {prev, Repeat(kKanji, 31), kValueOk, Repeat(kKanji, 31)},
                  {prev, Repeat(kKanji, 32), kValueTooLong, prev},
                  {prev, Repeat(kKana, 42) + "\r\n", kValueOk, Repeat(kKana, 42) + "\r\n"},
                  {prev, Repeat(kKana, 42) + "\r\n\n", kValueOk, Repeat(kKana, 42) + "\r\n\n"},
                  {prev, Repeat(kKana, 42) + "\n\n\n", kValueTooLong, prev},
              },
              "CQ8ShortStr");
}

TEST(ValueString, SetDBValueConvertsAndLiftsTheLimitForOneStore) {
  // The 150 bytes of UTF-8 are over the limit of 129, which Set would enforce; SetDBValue sets it
  // aside, so text already in a database can be loaded.
  CQ8ShortStr s;
  // 50 katakana: 150 bytes of UTF-8, 50 bytes here.
  EXPECT_EQ(s.SetDBValue(Repeat(kKanaUtf8, 50).c_str()), kValueOk);
  EXPECT_EQ(std::string(s.Get()), Repeat(kKana, 50));
  EXPECT_EQ(s.converted_limit(), 129);
  // The limit is back: the same text through Set is refused and the value stays.
  EXPECT_EQ(s.Set(Repeat(kKana, 50).c_str()), kValueTooLong);
  EXPECT_EQ(std::string(s.Get()), Repeat(kKana, 50));
  // The capacity still applies.
  EXPECT_EQ(s.SetDBValue(Repeat(kKanaUtf8, 64).c_str()), kValueTooLong);
  EXPECT_EQ(std::string(s.Get()), Repeat(kKana, 50));
  // The limit must come back after a refused store as well, otherwise the next Set would run
  // without it.
  EXPECT_EQ(s.converted_limit(), 129);
  EXPECT_EQ(s.SetDBValue(("a" + kKanjiUtf8 + "b").c_str()), kValueOk);
  EXPECT_EQ(std::string(s.Get()), "a" + kKanji + "b");
  // A null from the database is stored as an empty text, not refused.
  EXPECT_EQ(s.SetDBValue(nullptr), kValueOk);
  EXPECT_STREQ(s.Get(), "");

  // The class rule applies to the converted text.
  CQ8UidStr uid;
  EXPECT_EQ(uid.SetDBValue("ABC"), kValueOk);
  EXPECT_STREQ(uid.Get(), "abc");
  // The conversion succeeds, but the two bytes are no valid user id, and the refusal empties the
  // value just as it does in Set.
  EXPECT_EQ(uid.SetDBValue(kKanjiUtf8.c_str()), kValueInvalid);
  EXPECT_STREQ(uid.Get(), "");
  CQ8LongStrH required;
  ASSERT_EQ(required.Set("kept"), kValueOk);
  // An empty database field is no exception for a required text: it is refused and the held text
  // stays.
  EXPECT_EQ(required.SetDBValue(""), kValueRequired);
  EXPECT_STREQ(required.Get(), "kept");

  // The integer branch and the amounts store their ASCII unconverted.
  CQ8Int n;
  // The trailing blank is dropped on this route as well, so the integer rule is applied and not
  // skipped.
  EXPECT_EQ(n.SetDBValue("123 "), kValueOk);
  EXPECT_STREQ(n.Get(), "123");
  CQ8MoneyInt m;
  EXPECT_EQ(m.SetDBValue("1,234"), kValueOk);
  EXPECT_STREQ(m.Get(), "1234");
}

TEST(ValueString, UnboundedTextGrowsShrinksAndAppends) {
  CQ8String s;
  // Far beyond any fixed capacity in the tests, so the buffer has to grow; the short text that
  // follows must not show remains of it.
  const std::string big(100000, 'b');
  EXPECT_EQ(s.Set(big.c_str()), kValueOk);
  EXPECT_EQ(std::string(s.Get()), big);
  EXPECT_EQ(s.Set("short"), kValueOk);
  EXPECT_STREQ(s.Get(), "short");
  EXPECT_EQ(s.Set(Repeat(kKana, 1000).c_str()), kValueOk);  // no converted limit
  EXPECT_EQ(s.Set(nullptr), kValueOk);
  EXPECT_STREQ(s.Get(), "");
  EXPECT_EQ(s.Append("ab"), kValueOk);
  // Null and empty text append nothing and still report success.
  EXPECT_EQ(s.Append(nullptr), kValueOk);
  EXPECT_EQ(s.Append(""), kValueOk);
  EXPECT_EQ(s.Append("cd"), kValueOk);
  EXPECT_STREQ(s.Get(), "abcd");
  // Set from the value's own text.
  EXPECT_EQ(s.Set(s.Get() + 1), kValueOk);
  EXPECT_STREQ(s.Get(), "bcd");
  s.Clear();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(s.Get(), "");

  // Append ignores the capacity.
  CQ8FlgStr f;
  ASSERT_EQ(f.Set("1234567"), kValueOk);
  // After Append, Get() may be longer than Set would have accepted, so capacity() must not be used
  // as an upper bound for its length.
  EXPECT_EQ(f.Append("89"), kValueOk);
  EXPECT_STREQ(f.Get(), "123456789");
}

TEST(ValueString, RequiredLongText) {
  const std::string prev = "prev";
  // Refusing an empty text doesn't put anything in its place: a value that never held text stays
  // empty, so callers have to check the return code.
  RunSetCases(Maker<CQ8LongStrH>(),
              {
                  {prev, "", kValueRequired, prev},
                  {kFresh, "", kValueRequired, ""},
                  {prev, "x", kValueOk, "x"},
                  {prev, std::string(255, 'x'), kValueOk, std::string(255, 'x')},
                  {prev, std::string(256, 'x'), kValueTooLong, prev},
              },
              "CQ8LongStrH");
  CQ8LongStrH s;
  ASSERT_EQ(s.Set("prev"), kValueOk);
  // Null is treated as an empty text and refused in the same way.
  EXPECT_EQ(s.Set(nullptr), kValueRequired);
  EXPECT_STREQ(s.Get(), "prev");
}

TEST(ValueString, UidLowerCasesOrClears) {
  const std::string prev = "prev";
  // Allowed are the ASCII characters from '-' to 'z' apart from / : ; < > ? and the backslash, and
  // capitals are stored in lower case. A forbidden character empties the value, whereas an
  // overlong text is refused earlier and keeps it.
  RunSetCases(Maker<CQ8UidStr>(),
              {
                  {prev, "User-01", kValueOk, "user-01"},
                  {prev, "A.B=C@D[E]F^G_H`Z", kValueOk, "a.b=c@d[e]f^g_h`z"},
                  {prev, "", kValueOk, ""},
                  {prev, "a b", kValueInvalid, ""},
                  {prev, "a/b", kValueInvalid, ""},
                  {prev, "a:b", kValueInvalid, ""},
                  {prev, "a;b", kValueInvalid, ""},
                  {prev, "a<b", kValueInvalid, ""},
                  {prev, "a>b", kValueInvalid, ""},
                  {prev, "a?b", kValueInvalid, ""},
                  {prev, "a\\b", kValueInvalid, ""},
                  {prev, "a,b", kValueInvalid, ""},  // 0x2C, just below the range
                  {prev, "a{b", kValueInvalid, ""},  // 0x7B, just above it
                  {prev, "a" + kKanji, kValueInvalid, ""},
                  {prev, "a" + kKana, kValueInvalid, ""},
                  {prev, std::string(63, 'U'), kValueOk, std::string(63, 'u')},
                  {prev, std::string(64, 'u'), kValueTooLong, prev},
              },
              "CQ8UidStr");
}

TEST(ValueString, ZeroOneFlags) {
  for (auto make : {Maker<CQ8LevelFlg>(), Maker<CQ8InspectFlg>()}) {
    // The text is judged by its leading number but stored as given: "01" and "1x" count as 1 and
    // stay in that form, so compare GetInt() rather than the text. A number other than 0 or 1
    // resets the flag to "0" instead of emptying it. An empty text is accepted and stored as
    // empty.
    RunSetCases(make,
                {
                    {"1", "", kValueOk, ""},
                    {"1", "0", kValueOk, "0"},
                    {"0", "1", kValueOk, "1"},
                    {"0", "01", kValueOk, "01"},
                    {"0", "1x", kValueOk, "1x"},
                    {"0", "x", kValueOk, "x"},  // atoi reads 0
                    {"1", "2", kValueInvalid, "0"},
                    {"1", "-1", kValueInvalid, "0"},
                    {"1", "1234567", kValueInvalid, "0"},
                    {"1", "12345678", kValueTooLong, "1"},
                },
                "0/1 flag");
    std::unique_ptr<CQ8String> f = make();
    ASSERT_EQ(f->Set("1"), kValueOk);
    // Clear() gives "0", not the empty text of a new flag.
    f->Clear();
    EXPECT_STREQ(f->Get(), "0");
  }
}

TEST(ValueString, KindFlag) {
  // Only the first letter decides. In lower case it is replaced by its capital and the rest is
  // dropped, so "dx" becomes "D"; in upper case the whole text is kept, so "Dxyz" stays. An empty
  // text reports success but leaves the held kind, which means that Set can't be used to empty
  // this flag.
  RunSetCases(Maker<CQ8CKindFlg>(),
              {
                  {"B", "d", kValueOk, "D"},
                  {"B", "dx", kValueOk, "D"},
                  {"B", "e", kValueOk, "E"},
                  {"D", "b", kValueOk, "B"},
                  {"B", "Dxyz", kValueOk, "Dxyz"},
                  {"B", "E", kValueOk, "E"},
                  {"B", "", kValueOk, "B"},
                  {"B", "X", kValueInvalid, ""},
                  {"B", "a", kValueInvalid, ""},
                  {"B", "Dxyzxyzx", kValueTooLong, "B"},
              },
              "CQ8CKindFlg");
  CQ8CKindFlg f;
  ASSERT_EQ(f.Set("D"), kValueOk);
  EXPECT_EQ(f.Set(nullptr), kValueOk);
  EXPECT_STREQ(f.Get(), "D");
}

// The integer rule keeps the held value on every refusal.
TEST(ValueString, IntegerRule) {
  const std::string prev = "5";
  // At most nine digits are allowed, the sign not counted, so an accepted number is within
  // 999999999 either way and fits a 32-bit int. Trailing blanks, CR and LF go before the digits
  // are counted; leading blanks and a plus sign are refused. The text is kept as typed, so "007"
  // keeps its zeros.
  const std::vector<SetCase> int_cases = {
      {prev, "123456789", kValueOk, "123456789"},
      {prev, "-123456789", kValueOk, "-123456789"},
      {prev, "1234567890", kValueTooManyDigits, prev},
      {prev, "-1234567890", kValueTooManyDigits, prev},
      {prev, "42 ", kValueOk, "42"},
      {prev, "42\r\n", kValueOk, "42"},
      {prev, "123456789 \r\n", kValueOk, "123456789"},
      {prev, "007", kValueOk, "007"},
      {prev, "-0", kValueOk, "-0"},
      {prev, "", kValueOk, ""},
      {prev, "-", kValueInvalid, prev},
      {prev, "- 1", kValueInvalid, prev},
      {prev, "+1", kValueInvalid, prev},
      {prev, "1.5", kValueInvalid, prev},
      {prev, "1e3", kValueInvalid, prev},
      {prev, " 1", kValueInvalid, prev},
      {prev, "   ", kValueInvalid, prev},
      {prev, "x", kValueInvalid, prev},
  };
  RunSetCases(Maker<CQ8Int>(), int_cases, "CQ8Int");
  RunSetCases(Maker<CQ8Id>(), int_cases, "CQ8Id");
  // Despite the wider range the rule is still one for whole numbers: up to twelve digits and no
  // decimal point. A double holds integers of that size exactly.
  RunSetCases(Maker<CQ8Double>(),
              {
                  {prev, "123456789012", kValueOk, "123456789012"},
                  {prev, "-123456789012", kValueOk, "-123456789012"},
                  {prev, "1234567890123", kValueTooManyDigits, prev},
                  {prev, "-1234567890123", kValueTooManyDigits, prev},
                  {prev, "1.5", kValueInvalid, prev},
              },
              "CQ8Double");
  // The required variants differ from the plain ones in one point: an empty text is refused and
  // the held number stays.
  for (auto make : {Maker<CQ8IntH>(), Maker<CQ8IdH>()}) {
    RunSetCases(make,
                {
                    {prev, "", kValueRequired, prev},
                    {kFresh, "", kValueRequired, ""},
                    {prev, "0", kValueOk, "0"},
                    {prev, "123456789", kValueOk, "123456789"},
                    {prev, "1234567890", kValueTooManyDigits, prev},
                    {prev, "x", kValueInvalid, prev},
                },
                "required integer");
  }
}

TEST(ValueString, IntegerReadsAndSetInt) {
  CQ8Int n;
  EXPECT_EQ(n.SetInt(-123456789), kValueOk);
  EXPECT_EQ(n.GetInt(), -123456789);
  // Ten digits fit an int but not the class rule, so a caller of SetInt has to check the result;
  // the earlier number remains.
  EXPECT_EQ(n.SetInt(1234567890), kValueTooManyDigits);
  EXPECT_STREQ(n.Get(), "-123456789");
  // The smallest int has ten digits and is refused like any other number of that length.
  EXPECT_EQ(n.SetInt(INT_MIN), kValueTooManyDigits);

  CQ8Double d;
  ASSERT_EQ(d.Set("123456789012"), kValueOk);
  EXPECT_EQ(d.GetDouble(), 123456789012.0);
  EXPECT_EQ(d.GetInt(), INT_MAX);  // saturates where atoi would wrap

  CQ8String s;
  ASSERT_EQ(s.Set("-99999999999"), kValueOk);
  // The lower end saturates too. The plain CQ8String has no digit rule, so texts of this size can
  // be held and then read.
  EXPECT_EQ(s.GetInt(), INT_MIN);
  ASSERT_EQ(s.Set("12abc"), kValueOk);
  // Reading stops at the first character that doesn't belong to the number and reports no error;
  // GetDouble below also takes in the decimal point and the exponent.
  EXPECT_EQ(s.GetInt(), 12);
  ASSERT_EQ(s.Set("2.5e1x"), kValueOk);
  EXPECT_EQ(s.GetDouble(), 25.0);

  // SetInt goes through the class rule.
  CQ8LevelFlg f;
  // The refused 2 leaves "0", the flag's reset value, although the flag was empty before.
  EXPECT_EQ(f.SetInt(2), kValueInvalid);
  EXPECT_STREQ(f.Get(), "0");
}

TEST(ValueString, FixedWidthInteger) {
  const std::string prev = "1234";
  // Unlike CQ8Int, a refusal for wrong digits or width empties the value; only overlong input
  // keeps it. A minus sign takes up one of the four places, so "-123" is complete.
  RunSetCases(Maker<Fixed4>(),
              {
                  {prev, "0930", kValueOk, "0930"},
                  {prev, "-123", kValueOk, "-123"},
                  {prev, "", kValueOk, ""},
                  {prev, "930", kValueInvalid, ""},
                  {prev, "93a0", kValueInvalid, ""},
                  // The width counts with the trailing blanks, CR and LF, which are then
                  // dropped from the stored text.
                  {prev, "093 ", kValueOk, "093"},
                  {prev, "12\r\n", kValueOk, "12"},
                  {prev, "-12 ", kValueOk, "-12"},
                  {prev, "    ", kValueInvalid, ""},
                  {prev, "1 2 ", kValueInvalid, ""},
                  {prev, "093  ", kValueTooLong, prev},
                  {prev, "+930", kValueInvalid, ""},
                  {prev, "12345", kValueTooLong, prev},
              },
              "fixed integer");
}

TEST(ValueString, MoneyInt) {
  const std::string prev = "77";
  // The 13-byte bound applies with the commas, before they are removed, and failing it keeps the
  // held amount; later failures empty it. After that at most nine characters may remain, and here
  // the sign counts: "-12345678" passes and "-123456789" doesn't, though CQ8Int takes it. A plus
  // sign is accepted and stored.
  RunSetCases(Maker<CQ8MoneyInt>(),
              {
                  {prev, "1,234,567", kValueOk, "1234567"},
                  {prev, "123456789", kValueOk, "123456789"},
                  {prev, "123,456,789", kValueOk, "123456789"},
                  {prev, "1234567890", kValueTooManyDigits, ""},
                  {prev, "-12345678", kValueOk, "-12345678"},
                  {prev, "-123456789", kValueTooManyDigits, ""},
                  {prev, "+123", kValueOk, "+123"},
                  {prev, "12.5", kValueInvalid, ""},
                  {prev, "12a", kValueInvalid, ""},
                  {prev, "", kValueOk, ""},
                  {prev, "1,2345,678", kValueOk, "12345678"},        // commas go before the check
                  {prev, "1,234,567,890", kValueTooManyDigits, ""},  // 13 bytes, 10 digits
                  {prev, "1,2,3,4,5,6,7", kValueOk, "1234567"},      // 13 bytes
                  {prev, "1,2,3,4,5,6,78", kValueTooLong, prev},     // 14 bytes, 8 digits
                  {prev, "1,234,567,8", kValueOk, "12345678"},
              },
              "CQ8MoneyInt");
  CQ8MoneyInt m;
  // An empty amount reads as 0 and can't be told from a stored zero by GetMoney() alone.
  EXPECT_EQ(m.GetMoney(), 0);
  ASSERT_EQ(m.Set("-1,234"), kValueOk);
  EXPECT_EQ(m.GetMoney(), -1234);
  // A text stored without the rule still reads without its commas.
  ASSERT_EQ(m.SetN("9,876", 5), kValueOk);
  EXPECT_EQ(m.GetMoney(), 9876);
  // Get() shows the text without the comma too, not just the number from GetMoney().
  ASSERT_EQ(m.SetN("1,2", 3), kValueOk);
  EXPECT_STREQ(m.Get(), "12");
}

TEST(ValueString, CopyTruncatedKeepsPairsWhole) {
  CQ8String v;
  ASSERT_EQ(v.Set(("a" + kKanji + kKanji).c_str()), kValueOk);
  // n includes the terminator. With n = 5 there is room for four bytes, which would split the
  // second kanji, so the copy stops after three; n = 4 has room for exactly those three. With n =
  // 3 only "a" fits, as the first kanji would be cut.
  struct Case {
    size_t n;
    std::string expected;
  } cases[] = {
      {100, "a" + kKanji + kKanji},
      {6, "a" + kKanji + kKanji},
      {5, "a" + kKanji},
      {4, "a" + kKanji},
      {3, "a"},
      {2, "a"},
      {1, ""},
  };
  for (const auto& c : cases) {
    // Filled with a non-zero byte and exactly n long, so a missing terminator would show up as
    // extra characters in the comparison.
    std::string buf(c.n, '\xEE');
    // The result is 0 even when text was cut off, so it doesn't tell the caller about a
    // truncation.
    EXPECT_EQ(v.CopyTruncated(&buf[0], c.n), 0);
    EXPECT_EQ(std::string(buf.c_str()), c.expected) << "n=" << c.n;
    EXPECT_EQ(v.CopyTruncated(c.n), c.expected) << "n=" << c.n;
  }
  EXPECT_EQ(std::string(v.Get()), "a" + kKanji + kKanji);  // the value is not cut
  CQ8String empty;
  char buf[4] = "xyz";
  // An empty value still writes a terminator, otherwise the caller would go on reading the old
  // "xyz".
  EXPECT_EQ(empty.CopyTruncated(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST(ValueString, CompareIsUnsignedBytewise) {
  // Results are exactly -1, 0 or 1. The byte 0x81 must sort after "z", which fails if bytes are
  // compared as signed char, where it is negative. Null, empty text and a value with nothing
  // stored are all equal, and a text that is the start of a longer one sorts first.
  struct Case {
    const char* value;  // null: nothing stored
    const char* text;
    int expected;
  } cases[] = {
      {nullptr, "", 0},  {nullptr, nullptr, 0}, {"", nullptr, 0},    {"abc", "abd", -1},
      {"abd", "abc", 1}, {"abc", "abc", 0},     {"ab", "abc", -1},   {"abc", "ab", 1},
      {"\x81", "z", 1},  {"z", "\x81", -1},     {"abc", nullptr, 1}, {nullptr, "a", -1},
  };
  for (const auto& c : cases) {
    CQ8String v;
    // Skipping Set leaves the value as constructed, which is not the same test as storing an empty
    // text.
    if (c.value != nullptr) {
      ASSERT_EQ(v.Set(c.value), kValueOk);
    }
    EXPECT_EQ(v.Compare(c.text), c.expected)
        << (c.value ? c.value : "(null)") << " vs " << (c.text ? c.text : "(null)");
  }
}

TEST(ValueString, ClearGivesEachClassItsEmptyValue) {
  CQ8ShortStr s;
  ASSERT_EQ(s.Set("x"), kValueOk);
  s.Clear();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.Set("again"), kValueOk);  // the buffer is reused after Clear
  EXPECT_STREQ(s.Get(), "again");
  CQ8InspectFlg f;
  // Clear() writes "0" even on a flag that never held anything, so it is not a no-op on a new
  // value.
  f.Clear();
  EXPECT_STREQ(f.Get(), "0");
  CQ8CKindFlg k;
  ASSERT_EQ(k.Set("B"), kValueOk);
  // For the kind flag this is the way to an empty value, because Set("") keeps the held letter.
  k.Clear();
  EXPECT_STREQ(k.Get(), "");
}

}  // namespace
