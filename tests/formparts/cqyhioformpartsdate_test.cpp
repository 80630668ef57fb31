/*
 * Checks a date part that holds its date twice: as one digit string, month first, and as separate
 * year, month and day members. The tests follow a date from the string or the posted fields into
 * the members, and from there to the display text, the HTML and the stored record. The year type
 * decides whether the year has two or four digits, so it has to be known before a stored value is
 * split. A month or day that is not set travels as "00".
 */
#include "formparts/cqyhioformpartsdate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/result_codes.h"
#include "formparts/formparts_codes.h"
#include "formparts/html.h"
#include "tests/formparts/kinds_fixture.h"

namespace q8test {
namespace {

using std::string;
using Values = std::vector<std::pair<string, string>>;

// Units that follow the digits of the year, month and day. They are spelled as byte escapes, so
// the expected text does not depend on how this source is encoded.
const string kYear = "\x94\x4E";
const string kMonth = "\x8C\x8E";
const string kDay = "\x93\xFA";

TEST(DatePartTest, ValueSplitsIntoMembersAndShowsAsJapaneseDate) {
  struct Case {
    const char* yeartype;
    const char* preval;
    const char* month;
    const char* day;
    const char* year;
    string text;
  };
  // The string is month, day, year: "03152024" gives "03", "15" and "2024". "00" leaves its member
  // empty, and a string of four digits has no year. A piece that is not set drops out of the text
  // together with its unit, except a month between a year and a day: "00152024" keeps the month's
  // unit after a blank, while "0015" shows the day alone.
  const Case kCases[] = {
      {"4", "03152024", "03", "15", "2024", "2024" + kYear + "03" + kMonth + "15" + kDay},
      {"2", "031524", "03", "15", "24", "24" + kYear + "03" + kMonth + "15" + kDay},
      {"4", "00002024", "", "", "2024", "2024" + kYear},
      {"4", "0315", "03", "15", "", "03" + kMonth + "15" + kDay},
      // The blank in the month's place is a plain 0x20.
      {"4", "00152024", "", "15", "2024", "2024" + kYear + " " + kMonth + "15" + kDay},
      {"4", "03002024", "03", "", "2024", "2024" + kYear + "03" + kMonth},
      {"2", "0300", "03", "", "", "03" + kMonth},
      {"2", "0015", "", "15", "", "15" + kDay},
      // A two-digit year is always of this century.
      {"2", "121505", "12", "15", "05", "05" + kYear + "12" + kMonth + "15" + kDay},
      {"4", "", "", "", "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.yeartype) + " " + c.preval);
    CQYHioFormPartsDate part;
    // Set before the value because a fresh part has year type "4", which does not fit the
    // six-digit strings.
    SetValues(&part, {{"yeartype", c.yeartype}});
    EXPECT_EQ(part.SetPreval(c.preval), 0);
    EXPECT_STREQ(part.selmonth().Get(), c.month);
    EXPECT_STREQ(part.selday().Get(), c.day);
    EXPECT_STREQ(part.year_text().Get(), c.year);
    EXPECT_EQ(part.GetValueText(), c.text);
  }
}

TEST(DatePartTest, CheckDefinitionInItsOrder) {
  struct Case {
    const char* name;
    Values values;
    int result;
  };
  // The sign, non-digits and too many digits are reported before a wrong length: "20a4" is also
  // too long for a two-digit year, yet gives kValueInvalid. Month and day are judged without the
  // year, so 29 February passes with 2023. Either of them is range-checked even when the other is
  // empty.
  const Case kCases[] = {
      {"four-digit year of 3", {{"year4", "202"}}, kFpYear4Length},
      {"two-digit year of 4", {{"yeartype", "2"}, {"year2", "2024"}}, kFpYear2Length},
      {"negative year", {{"yeartype", "2"}, {"year2", "-1"}}, kQ8NegativeDateNumber},
      // The number rules come before the length codes.
      {"20a4, two digits", {{"yeartype", "2"}, {"year2", "20a4"}}, kValueInvalid},
      {"ten digits", {{"year4", "2024000000"}}, kValueTooManyDigits},
      {"negative, short", {{"year4", "-20"}}, kQ8NegativeDateNumber},
      {"30 February", {{"selmonth", "2"}, {"selday", "30"}}, kValueInvalidDate},
      {"29 February, any year", {{"year4", "2023"}, {"selmonth", "2"}, {"selday", "29"}}, 0},
      {"31 April", {{"selmonth", "4"}, {"selday", "31"}}, kValueInvalidDate},
      {"month 13 alone", {{"selmonth", "13"}}, kValueInvalidDate},
      {"day 32 alone", {{"selday", "32"}}, kValueInvalidDate},
      {"negative month alone", {{"selmonth", "-1"}}, kValueInvalidDate},
      {"month alone", {{"selmonth", "12"}}, 0},
      {"nothing set", {}, 0},
      {"read-only, required, empty", {{"hissuchk", "1"}}, kValueRequired},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsDate part;
    // Bad text has to stay in the members here, since the expected code comes from CheckDefinition
    // and a part with nothing set gives 0.
    SetValues(&part, c.values);
    // Needed for the last case: the user cannot fill in a read-only field, so a required one must
    // already have its date.
    part.set_read_only(true);
    EXPECT_EQ(part.CheckDefinition(), c.result);
  }
}

TEST(DatePartTest, PostedFieldsCarryThePartId) {
  struct Case {
    int id;
    const char* field;
    int result;
    const char* member;  // which member took "7"
  };
  // A posted name is the member's prefix, "fp" and the part's id, in upper or lower case. Another
  // id, a missing prefix or a missing id gives kQ8UnknownKey.
  const Case kCases[] = {
      {7, "yearfp7", 0, "year4"},
      {7, "MONTHFP7", 0, "selmonth"},
      {7, "dayfp7", 0, "selday"},
      {7, "monthfp8", kQ8UnknownKey, ""},
      {7, "fp7", kQ8UnknownKey, ""},
      {7, "yearfp", kQ8UnknownKey, ""},
      // Id 0 renders names without the id but takes fields only with it.
      {0, "yearfp0", 0, "year4"},
      {0, "dayfp", kQ8UnknownKey, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.field);
    CQYHioFormPartsDate part;
    part.SetObjID(c.id);
    EXPECT_EQ(part.SetFormValue(c.field, "7"), c.result);
    // Finds the member that took the "7". An empty result for a refused field shows that none of
    // the three was changed.
    const string taken = string(part.year4().Get()) == "7"      ? "year4"
                         : string(part.selmonth().Get()) == "7" ? "selmonth"
                         : string(part.selday().Get()) == "7"   ? "selday"
                                                                : "";
    EXPECT_EQ(taken, c.member);
  }
  CQYHioFormPartsDate twoDigit;
  twoDigit.SetObjID(7);
  SetValues(&twoDigit, {{"yeartype", "2"}});
  // The field name is the same for both year types; the type sends the year to year2 instead of
  // year4.
  EXPECT_EQ(twoDigit.SetFormValue("yearfp7", "24"), 0);
  EXPECT_STREQ(twoDigit.year2().Get(), "24");
  EXPECT_STREQ(twoDigit.year4().Get(), "");
}

// Builds the expected drop-down with MakeNumberSelect itself. The render test thus pins the name,
// the chosen number and the count, and leaves the option markup to that function.
string Select(const char* name, int selected, int count) {
  string out;
  MakeNumberSelect(name, &out, selected, count);
  return out;
}

TEST(DatePartTest, RendersYearBoxAndTwoDropDowns) {
  struct Case {
    const char* name;
    int id;
    unsigned flags;
    Values values;
    string bare;
    string full;
  };
  // The year box is one wider than its maxlength: 4 gives size 5, 2 gives size 3. An empty month
  // or day passes 0 as the chosen number. Read-only replaces both drop-downs with text boxes
  // without names, so a browser posts none of them. The year "2\"" is no number but still has to
  // be escaped, because unchecked input can be rendered.
  const Case kCases[] = {
      {"named, four digits",
       5,
       kNamed,
       {{"Name", "D"}, {"namehide", "0"}, {"year4", "2024"}, {"selmonth", "3"}, {"selday", "15"}},
       "<INPUT type=\"text\" name=\"yearfp5\">",
       "<FONT size=\"2\">D</FONT><FONT size=\"2\">\n<INPUT type=\"text\" name=\"yearfp5\" "
       "value=\"2024\" maxlength=\"4\" size=\"5\">" +
           kYear + Select("monthfp5", 3, 12) + kMonth + Select("dayfp5", 15, 31) + kDay +
           "</FONT>\n"},
      {"id 0, two digits, required, quote in the year",
       0,
       kNamed,
       {{"yeartype", "2"}, {"year2", "2\""}, {"hissuchk", "1"}},
       "<INPUT type=\"text\" name=\"yearfp\">",
       "<FONT size=\"2\" color=\"#FF0000\">*</FONT><FONT size=\"2\">\n<INPUT type=\"text\" "
       "name=\"yearfp\" value=\"2&#34;\" maxlength=\"2\" size=\"3\">" +
           kYear + Select("monthfp", 0, 12) + kMonth + Select("dayfp", 0, 31) + kDay + "</FONT>\n"},
      {"read-only",
       5,
       kNamed | kReadOnly,
       {{"yeartype", "2"}, {"year2", "24"}, {"selmonth", "03"}, {"selday", "15"}},
       "<INPUT type=\"text\" readonly>",
       "<FONT size=\"2\">\n<INPUT type=\"text\" value=\"24\" maxlength=\"2\" size=\"3\" readonly>" +
           kYear + "<INPUT type=\"text\" value=\"03\" maxlength=\"2\" size=\"3\" readonly>" +
           kMonth + "<INPUT type=\"text\" value=\"15\" maxlength=\"2\" size=\"3\" readonly>" +
           kDay + "</FONT>\n"},
      {"unnamed",
       5,
       kNone,
       {},
       "<INPUT type=\"text\" name=\"\">",
       "<FONT size=\"2\">\n<INPUT type=\"text\" name=\"\" value=\"\" maxlength=\"4\" size=\"5\">" +
           kYear + Select("", 0, 12) + kMonth + Select("", 0, 31) + kDay + "</FONT>\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsDate part;
    part.SetObjID(c.id);
    SetFlags(&part, c.flags);
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), c.bare);
    EXPECT_EQ(Html(&part, true), c.full);
  }
}

TEST(DatePartTest, DefinitionPacksTheMembersAndReadsBack) {
  struct Case {
    const char* name;
    Values values;
    const char* preval;  // in the record; "<absent>" when empty
  };
  // The record's preval is packed from the members, with month and day padded: 3, 5 and 2024 give
  // "03052024". A year alone gets "0000" in front, and a day alone gives "0009" with nothing for
  // the year.
  const Case kCases[] = {
      {"full date", {{"year4", "2024"}, {"selmonth", "3"}, {"selday", "5"}}, "03052024"},
      {"two-digit year only", {{"yeartype", "2"}, {"year2", "24"}}, "000024"},
      {"day only", {{"selday", "9"}}, "0009"},
      {"nothing set", {{"preval", "03152024"}}, "<absent>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsDate part;
    part.SetObjID(6);
    SetFlags(&part, kNamed);
    SetValues(&part, c.values);
    // Setting preval filled the members, so they are emptied one by one. The entry must then be
    // absent, which shows that the old preval is not what gets written.
    if (string(c.name) == "nothing set") {
      for (const char* key : {"year4", "selmonth", "selday"}) {
        EXPECT_EQ(part.SetValue(key, ""), 0) << key;
      }
    }
    MemoryRecord record("6");
    ASSERT_EQ(part.WriteData(record.data()), 0);
    EXPECT_EQ(record.Item("preval"), c.preval);
    EXPECT_EQ(record.Item("htmlparts"), "<INPUT type=\"text\" name=\"yearfp6\">");
    CQYHioFormPartsDate back;
    back.SetObjID(6);
    ASSERT_EQ(back.ReadData(record.data()), 0);
    EXPECT_STREQ(back.yeartype().Get(), part.yeartype().Get());
    EXPECT_STREQ(back.year_text().Get(), part.year_text().Get());
    // Compared as numbers, because a month set as "3" is packed as "03" and keeps the zero when
    // read back.
    EXPECT_EQ(back.selmonth().GetInt(), part.selmonth().GetInt());
    EXPECT_EQ(back.selday().GetInt(), part.selday().GetInt());
    EXPECT_TRUE(back.named());
    EXPECT_FALSE(back.read_only());
  }
}

TEST(DatePartTest, RefusedYearTypeFailsTheReadFirst) {
  MemoryRecord record("6");
  record.Put("yeartype", "3");
  record.Put("preval", "03152024");
  CQYHioFormPartsDate part;
  part.SetObjID(6);
  // The year type is read before the date, and its refusal ends the read: preval stays empty
  // although the record holds a valid one, and the type keeps its default "4".
  EXPECT_EQ(part.ReadData(record.data()), kValueInvalid);
  EXPECT_STREQ(part.preval().Get(), "");
  EXPECT_STREQ(part.yeartype().Get(), "4");
}

TEST(DatePartTest, ClearValueEmptiesTheDate) {
  CQYHioFormPartsDate part;
  EXPECT_EQ(part.SetPreval("03152024"), 0);
  // Makes sure there is a text to clear, so that the empty result below proves something.
  EXPECT_STRNE(part.GetValueText(), "");
  part.ClearValue();
  EXPECT_STREQ(part.preval().Get(), "");
  EXPECT_STREQ(part.year4().Get(), "");
  EXPECT_STREQ(part.selmonth().Get(), "");
  EXPECT_STREQ(part.selday().Get(), "");
  EXPECT_STREQ(part.GetValueText(), "");
}

}  // namespace
}  // namespace q8test
