/*
 * Checks how the schedule value classes accept, normalise or refuse text, and what each one holds
 * afterwards. Most tests are tables run by RunSetCases: a starting value or kFresh, the text given
 * to Set, the expected return code and the text then held. The last column matters most, because a
 * refusal may either keep the old value or clear it, depending on the class and on the kind of
 * refusal. Separate tests cover the time class's SetHM and marker queries, and SetDBValue, which
 * must reach the same results as Set.
 */
#include "nippo/cq8schvalues.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/value_cases.h"

namespace {

using q8test::kFresh;
using q8test::Maker;
using q8test::RunSetCases;
using q8test::SetCase;

// Both words are spelled as bytes in the encoding Set takes; the SetDBValue test passes its word
// in UTF-8 instead.
const std::string kImportant = "\x8F\x64\x97\x76";
const std::string kTentative = "\x89\xBC";

TEST(SchValues, CapacitiesAndNullTexts) {
  // Built by a lambda with emplace_back because an initializer list would have to copy its
  // elements, and unique_ptr cannot be copied.
  const std::vector<std::pair<std::unique_ptr<CQ8String>, uint32_t>> values = [] {
    std::vector<std::pair<std::unique_ptr<CQ8String>, uint32_t>> v;
    v.emplace_back(new CQ8SchRankFlg, 8);
    v.emplace_back(new CQ8ReserveFlg, 8);
    v.emplace_back(new CQ8RepeatFlg, 8);
    v.emplace_back(new CQ8RepeatLimitFlg, 8);
    // The capacity counts the terminator: "0930" fits in 5, while the five characters of "09300"
    // are too long.
    v.emplace_back(new CQ8SchTime, 5);
    v.emplace_back(new CQ8IntervalKindFlg, 8);
    v.emplace_back(new CQ8IntervalInt, 11);
    return v;
  }();
  for (const auto& [value, capacity] : values) {
    EXPECT_EQ(value->capacity(), capacity);
    EXPECT_EQ(value->converted_limit(), 0);
    EXPECT_STREQ(value->Get(), "");
    // A null text counts as "", which every class accepts.
    EXPECT_EQ(value->Set(nullptr), kValueOk);
    EXPECT_STREQ(value->Get(), "");
  }
}

TEST(SchValues, RankAndReserveShareOneRuleWithTheirOwnWord) {
  // The rank's word and the reservation's word each store "2"; the other class's word is not an
  // integer and is refused keeping the held value.
  const std::vector<SetCase> rank = {
      {kFresh, kImportant, kValueOk, "2"},
      {kFresh, "2", kValueOk, "2"},
      {"1", "", kValueOk, ""},
      {kFresh, "0", kValueOk, "0"},
      {"1", "5", kValueInvalid, ""},
      {"1", "-1", kValueInvalid, ""},
      {"1", "abc", kValueInvalid, "1"},
      {"1", kTentative, kValueInvalid, "1"},
      {kFresh, "1 \r\n", kValueOk, "1"},
      {"2", "0123456789", kValueTooLong, "2"},
  };
  RunSetCases(Maker<CQ8SchRankFlg>(), rank, "rank");

  const std::vector<SetCase> reserve = {
      {kFresh, kTentative, kValueOk, "2"}, {"1", kImportant, kValueInvalid, "1"},
      {kFresh, "1", kValueOk, "1"},        {"0", "3", kValueInvalid, ""},
      {kFresh, "2 ", kValueOk, "2"},
  };
  RunSetCases(Maker<CQ8ReserveFlg>(), reserve, "reserve");
}

TEST(SchValues, RepeatFlagsAndIntervalKind) {
  // The accepted range is 1 to 6. Unlike the rank, text without a leading number clears the value;
  // only the too long text keeps it.
  const std::vector<SetCase> repeat = {
      {kFresh, "6", kValueOk, "6"},
      {kFresh, "1", kValueOk, "1"},
      {"3", "7", kValueInvalid, ""},
      {"3", "0", kValueInvalid, ""},
      {"3", "", kValueOk, ""},
      // Only the leading number is judged, and the text is kept as it was given.
      {kFresh, "1x", kValueOk, "1x"},
      {"3", "x", kValueInvalid, ""},
      {"3", "123456789", kValueTooLong, "3"},
  };
  RunSetCases(Maker<CQ8RepeatFlg>(), repeat, "repeat");

  // The whole text is compared, not its number: "01" and "2 " are refused although they read as 1
  // and 2.
  const std::vector<SetCase> limit = {
      {kFresh, "1", kValueOk, "1"},   {kFresh, "2", kValueOk, "2"},  {"2", "", kValueOk, ""},
      {"2", "01", kValueInvalid, ""}, {"2", "3", kValueInvalid, ""}, {"1", "2 ", kValueInvalid, ""},
  };
  RunSetCases(Maker<CQ8RepeatLimitFlg>(), limit, "repeatlimit");

  const std::vector<SetCase> kind = {
      {kFresh, "w", kValueOk, "w"},   {kFresh, "m", kValueOk, "m"},  {kFresh, "d", kValueOk, "d"},
      {kFresh, "y", kValueOk, "y"},   {"w", "", kValueOk, ""},       {"w", "W", kValueInvalid, ""},
      {"d", "ww", kValueInvalid, ""}, {"d", "x", kValueInvalid, ""},
  };
  RunSetCases(Maker<CQ8IntervalKindFlg>(), kind, "interval kind");
}

TEST(SchValues, UntilDateIsExactlyTwo) {
  CQ8RepeatLimitFlg limit;
  EXPECT_FALSE(limit.IsUntilDate());
  ASSERT_EQ(limit.Set("1"), kValueOk);
  EXPECT_FALSE(limit.IsUntilDate());
  ASSERT_EQ(limit.Set("2"), kValueOk);
  EXPECT_TRUE(limit.IsUntilDate());
}

TEST(SchValues, IntervalKeepsOrClearsByTheKindOfRefusal) {
  // The range is 0 to 100 inclusive. "1234567890" would fit the capacity of 11, so it is refused
  // for its digit count, with its own code, and the old value stays.
  const std::vector<SetCase> cases = {
      {kFresh, "100", kValueOk, "100"},
      {kFresh, "0", kValueOk, "0"},
      {"5", "", kValueOk, ""},
      {"5", "101", kValueInvalid, ""},
      {"5", "-1", kValueInvalid, ""},
      {"5", "abc", kValueInvalid, "5"},
      {"5", "1234567890", kValueTooManyDigits, "5"},
      {kFresh, "12 ", kValueOk, "12"},
  };
  RunSetCases(Maker<CQ8IntervalInt>(), cases, "interval");
}

TEST(SchTime, SetTakesTimesAndMarkersAndClearsOnEveryFailure) {
  // Accepted times are stored as four digits: "9:5" is padded to "0905" and "930" to "0930".
  // "2400" is valid, but "2460" fails on its minute. A marker must stand alone, so "++" is
  // refused.
  const std::vector<SetCase> cases = {
      {kFresh, "0930", kValueOk, "0930"},
      {kFresh, "9:5", kValueOk, "0905"},
      {kFresh, "930", kValueOk, "0930"},
      {kFresh, "2400", kValueOk, "2400"},
      {"0930", "2460", kValueInvalid, ""},
      {"0930", "2500", kValueInvalid, ""},
      {kFresh, "+", kValueOk, "+"},
      {kFresh, "-", kValueOk, "-"},
      {kFresh, "*", kValueOk, "*"},
      {"0930", "", kValueOk, ""},
      {"0930", "ab", kValueInvalid, ""},
      {"0930", "++", kValueInvalid, ""},
      // Too long for the capacity: cleared as well, unlike the other classes.
      {"0930", "09300", kValueTooLong, ""},
  };
  RunSetCases(Maker<CQ8SchTime>(), cases, "time");
}

TEST(SchTime, SetHMTakesAMarkerAsTheHour) {
  struct Case {
    const char* prev;
    const char* hour;
    const char* minute;
    int rc;
    const char* expected;
  };
  // With a marker as the hour the minute is ignored, even "99". An empty minute counts as 00, but
  // an empty hour with a minute is an error that clears the value. Two empty parts return kValueOk
  // and leave "0800", so this call cannot be used to erase a time.
  const Case cases[] = {
      {"", "9", "5", kValueOk, "0905"},        {"", "10", "", kValueOk, "1000"},
      {"0800", "", "", kValueOk, "0800"},  // both empty: nothing stored
      {"", "-", "30", kValueOk, "-"},          {"", "+", "", kValueOk, "+"},
      {"", "*", "99", kValueOk, "*"},          {"0800", "", "30", kValueInvalid, ""},
      {"0800", "100", "0", kValueTooLong, ""}, {"0800", "25", "00", kValueInvalid, ""},
      {"0800", "x", "00", kValueInvalid, ""},
  };
  for (const Case& c : cases) {
    CQ8SchTime t;
    ASSERT_EQ(t.Set(c.prev), kValueOk);
    EXPECT_EQ(t.SetHM(c.hour, c.minute), c.rc) << c.hour << ":" << c.minute;
    EXPECT_STREQ(t.Get(), c.expected) << c.hour << ":" << c.minute;
  }
}

TEST(SchTime, MinuteAndMarkers) {
  struct Case {
    const char* value;
    int minute;
    bool plus, minus, star;
  };
  // Negative results mean there is no minute: -1 for an empty value, -2 for plus, -3 for both
  // minus and star. Only the marker queries can tell those last two apart.
  const Case cases[] = {
      {"", -1, false, false, false}, {"0945", 45, false, false, false},
      {"+", -2, true, false, false}, {"-", -3, false, true, false},
      {"*", -3, false, false, true}, {"2400", 0, false, false, false},
  };
  for (const Case& c : cases) {
    CQ8SchTime t;
    ASSERT_EQ(t.Set(c.value), kValueOk);
    EXPECT_EQ(t.GetMinute(), c.minute) << c.value;
    EXPECT_EQ(t.IsPlusMarker(), c.plus) << c.value;
    EXPECT_EQ(t.IsMinusMarker(), c.minus) << c.value;
    EXPECT_EQ(t.IsStarMarker(), c.star) << c.value;
  }
}

TEST(SchValues, DatabaseValuesGoThroughTheSameRules) {
  CQ8SchRankFlg rank;
  EXPECT_EQ(rank.SetDBValue("\xE9\x87\x8D\xE8\xA6\x81"), kValueOk);  // the word, in UTF-8
  EXPECT_STREQ(rank.Get(), "2");
  CQ8SchTime time;
  EXPECT_EQ(time.SetDBValue("*"), kValueOk);
  EXPECT_STREQ(time.Get(), "*");
  CQ8IntervalInt interval;
  // 101 is one past the interval's upper limit, so the range check applies to database values too.
  EXPECT_EQ(interval.SetDBValue("101"), kValueInvalid);
}

}  // namespace
