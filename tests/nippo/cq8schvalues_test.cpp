#include "nippo/cq8schvalues.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::string kImportant = "\x8F\x64\x97\x76";
const std::string kTentative = "\x89\xBC";

struct SetCase {
  std::string prev;  // stored first (must pass); "" starts from an empty value
  std::string text;
  int rc;
  std::string expected;
};

void RunSetCases(const std::function<std::unique_ptr<CQ8String>()>& make,
                 const std::vector<SetCase>& cases, const char* family) {
  for (const auto& c : cases) {
    std::unique_ptr<CQ8String> v = make();
    if (!c.prev.empty()) {
      ASSERT_EQ(v->Set(c.prev.c_str()), kValueOk) << family << c.prev;
    }
    EXPECT_EQ(v->Set(c.text.c_str()), c.rc) << family << " set \"" << c.text << "\"";
    EXPECT_EQ(std::string(v->Get()), c.expected) << family << " set \"" << c.text << "\"";
  }
}

template <class T>
std::function<std::unique_ptr<CQ8String>()> Maker() {
  return [] { return std::unique_ptr<CQ8String>(new T); };
}

TEST(SchValues, CapacitiesAndNullTexts) {
  const std::vector<std::pair<std::unique_ptr<CQ8String>, uint32_t>> values = [] {
    std::vector<std::pair<std::unique_ptr<CQ8String>, uint32_t>> v;
    v.emplace_back(new CQ8SchRankFlg, 8);
    v.emplace_back(new CQ8ReserveFlg, 8);
    v.emplace_back(new CQ8RepeatFlg, 8);
    v.emplace_back(new CQ8RepeatLimitFlg, 8);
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
      {"", kImportant, kValueOk, "2"},  {"", "2", kValueOk, "2"},
      {"1", "", kValueOk, ""},          {"", "0", kValueOk, "0"},
      {"1", "5", kValueInvalid, ""},    {"1", "-1", kValueInvalid, ""},
      {"1", "abc", kValueInvalid, "1"}, {"1", kTentative, kValueInvalid, "1"},
      {"", "1 \r\n", kValueOk, "1"},    {"2", "0123456789", kValueTooLong, "2"},
  };
  RunSetCases(Maker<CQ8SchRankFlg>(), rank, "rank");

  const std::vector<SetCase> reserve = {
      {"", kTentative, kValueOk, "2"}, {"1", kImportant, kValueInvalid, "1"},
      {"", "1", kValueOk, "1"},        {"0", "3", kValueInvalid, ""},
      {"", "2 ", kValueOk, "2"},
  };
  RunSetCases(Maker<CQ8ReserveFlg>(), reserve, "reserve");
}

TEST(SchValues, RepeatFlagsAndIntervalKind) {
  const std::vector<SetCase> repeat = {
      {"", "6", kValueOk, "6"},
      {"", "1", kValueOk, "1"},
      {"3", "7", kValueInvalid, ""},
      {"3", "0", kValueInvalid, ""},
      {"3", "", kValueOk, ""},
      // Only the leading number is judged, and the text is kept as it was given.
      {"", "1x", kValueOk, "1x"},
      {"3", "x", kValueInvalid, ""},
      {"3", "123456789", kValueTooLong, "3"},
  };
  RunSetCases(Maker<CQ8RepeatFlg>(), repeat, "repeat");

  const std::vector<SetCase> limit = {
      {"", "1", kValueOk, "1"},       {"", "2", kValueOk, "2"},      {"2", "", kValueOk, ""},
      {"2", "01", kValueInvalid, ""}, {"2", "3", kValueInvalid, ""}, {"1", "2 ", kValueInvalid, ""},
  };
  RunSetCases(Maker<CQ8RepeatLimitFlg>(), limit, "repeatlimit");

  const std::vector<SetCase> kind = {
      {"", "w", kValueOk, "w"},       {"", "m", kValueOk, "m"},      {"", "d", kValueOk, "d"},
      {"", "y", kValueOk, "y"},       {"w", "", kValueOk, ""},       {"w", "W", kValueInvalid, ""},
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
  const std::vector<SetCase> cases = {
      {"", "100", kValueOk, "100"},
      {"", "0", kValueOk, "0"},
      {"5", "", kValueOk, ""},
      {"5", "101", kValueInvalid, ""},
      {"5", "-1", kValueInvalid, ""},
      {"5", "abc", kValueInvalid, "5"},
      {"5", "1234567890", kValueTooManyDigits, "5"},
      {"", "12 ", kValueOk, "12"},
  };
  RunSetCases(Maker<CQ8IntervalInt>(), cases, "interval");
}

TEST(SchTime, SetTakesTimesAndMarkersAndClearsOnEveryFailure) {
  const std::vector<SetCase> cases = {
      {"", "0930", kValueOk, "0930"},
      {"", "9:5", kValueOk, "0905"},
      {"", "930", kValueOk, "0930"},
      {"", "2400", kValueOk, "2400"},
      {"0930", "2460", kValueInvalid, ""},
      {"0930", "2500", kValueInvalid, ""},
      {"", "+", kValueOk, "+"},
      {"", "-", kValueOk, "-"},
      {"", "*", kValueOk, "*"},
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
  EXPECT_EQ(interval.SetDBValue("101"), kValueInvalid);
}

}  // namespace
