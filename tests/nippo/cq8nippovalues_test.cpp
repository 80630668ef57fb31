// The value strings of a report: partial dates checked against the calendar, the retire flag and
// the closing sales results.
#include "nippo/cq8nippovalues.h"

#include <gtest/gtest.h>

#include <string>

#include "core/cq8string.h"
#include "nippo/nippo_codes.h"

namespace {

// Every set starts from a value held before, so that kept and cleared values tell apart.
constexpr const char* kHeld = "20230599";

TEST(CQ8NokiIntTest, SetCompletesOrRefusesAPartialDate) {
  struct Case {
    const char* text;
    int rc;
    const char* value;
  };
  const Case kCases[] = {
      {"", kValueOk, "99999999"},
      {nullptr, kValueOk, "99999999"},
      {"2024", kValueOk, "20249999"},  // a year alone is not checked
      {"0000", kValueOk, "00009999"},
      {"202402", kValueOk, "20240299"},
      {"202413", kValueInvalidDate, ""},
      {"20240299", kValueOk, "20240299"},
      {"20249999", kValueOk, "20249999"},
      {"99999999", kValueOk, "99999999"},
      {"20240229", kValueOk, "20240229"},
      {"20230229", kValueInvalidDate, ""},  // no leap year
      {"20249915", kValueInvalidDate, ""},  // a month of 99 with a real day
      {"20241301", kValueInvalidDate, ""},
      {"20240200", kValueInvalidDate, ""},
      {"12345", kValueTooLong, ""},
      {"1234567", kValueTooLong, ""},
      {"-1", kValueInvalid, ""},
      {"-2024", kValueInvalid, ""},
      {"2024 ", kValueOk, "20249999"},  // trailing blanks go, as for any integer
      // What the integer store refuses leaves the held value.
      {"abc", kNippoPartialDate, kHeld},
      {"2024-02", kNippoPartialDate, kHeld},
      {"123456789", kNippoPartialDate, kHeld},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    for (int asJutyu = 0; asJutyu < 2; ++asJutyu) {
      CQ8JutyuYoteiInt jutyu;
      CQ8NokiInt noki;
      CQ8NokiInt& value = asJutyu ? jutyu : noki;
      ASSERT_EQ(value.Set(kHeld), kValueOk);
      EXPECT_EQ(value.Set(c.text), c.rc);
      EXPECT_STREQ(value.Get(), c.value);
    }
  }
}

TEST(CQ8NokiIntTest, ADatabaseValueGoesThroughTheSameRule) {
  CQ8NokiInt value;
  EXPECT_EQ(value.SetDBValue("202402"), kValueOk);
  EXPECT_STREQ(value.Get(), "20240299");
  EXPECT_EQ(value.SetDBValue(""), kValueOk);
  EXPECT_STREQ(value.Get(), "99999999");
  EXPECT_EQ(value.SetDBValue("20241301"), kValueInvalidDate);
  EXPECT_STREQ(value.Get(), "");
}

TEST(CQ8NokiIntTest, SetYMDJoinsThePartsThatAreGiven) {
  struct Case {
    const char* year;
    const char* month;
    const char* day;
    int rc;
    const char* value;
  };
  const Case kCases[] = {
      {"2024", "2", "3", kValueOk, "20240203"},
      {"2024", "02", "", kValueOk, "20240299"},
      {"2024", "", "", kValueOk, "20249999"},
      {"", "", "", kValueOk, "99999999"},
      {nullptr, nullptr, nullptr, kValueOk, "99999999"},
      {"2024", "2", "99", kValueOk, "20240299"},
      {"2024", "99", "99", kValueOk, "20249999"},
      {"2024", "2", "30", kValueInvalidDate, ""},
      {"2024", "13", "", kValueInvalidDate, ""},
      // A day or month needs the larger parts.
      {"2024", "", "5", kNippoPartialDate, kHeld},
      {"", "2", "", kNippoPartialDate, kHeld},
      {"", "", "5", kNippoPartialDate, kHeld},
      // Part lengths, then each part as an integer.
      {"20245", "", "", kValueTooLong, kHeld},
      {"2024", "123", "", kValueTooLong, kHeld},
      {"2024", "1", "123", kValueTooLong, kHeld},
      {"2024", "x", "", kValueInvalid, kHeld},
      {"-1", "", "", kValueInvalid, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.year ? c.year : "-") + "/" + (c.month ? c.month : "-") + "/" +
                 (c.day ? c.day : "-"));
    CQ8NokiInt value;
    ASSERT_EQ(value.Set(kHeld), kValueOk);
    EXPECT_EQ(value.SetYMD(c.year, c.month, c.day), c.rc);
    EXPECT_STREQ(value.Get(), c.value);
  }
}

TEST(CQ8RetireFlgTest, HoldsNothingOrOne) {
  CQ8RetireFlg flag;
  EXPECT_EQ(flag.SetOn(), kValueOk);
  EXPECT_STREQ(flag.Get(), "1");
  EXPECT_EQ(flag.Set("2"), kValueInvalid);
  EXPECT_STREQ(flag.Get(), "");
  EXPECT_EQ(flag.Set("1"), kValueOk);
  EXPECT_EQ(flag.Set(""), kValueOk);
  EXPECT_STREQ(flag.Get(), "");
  EXPECT_EQ(flag.Set("12345678"), kValueTooLong);  // beyond the flag's 7 bytes
}

TEST(CQ8SResultFlgTest, IsIn9To11) {
  struct Case {
    const char* text;
    bool closed;
  };
  const Case kCases[] = {{"9", true},   {"10", true},  {"11", true}, {"8", false},
                         {"12", false}, {"-1", false}, {"", false},  {"09", true}};
  for (const Case& c : kCases) {
    CQ8SResultFlg flag;
    ASSERT_EQ(flag.Set(c.text), kValueOk);
    EXPECT_EQ(flag.IsIn9To11(), c.closed) << c.text;
  }
}

}  // namespace
