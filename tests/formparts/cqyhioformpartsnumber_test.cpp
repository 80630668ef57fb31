/*
 * Checks the number box: its width, unit, bounds, definition rules and record. The bounds fix how
 * many characters the box takes, and the browser named in HTTP_USER_AGENT can change its size.
 * Tests that compare a whole box therefore set or unset that variable before rendering. Bounds and
 * unit are stored as entries of their own beside the tag, so a read part takes its limits from
 * those entries and not from the stored tag.
 */
#include "formparts/cqyhioformpartsnumber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/object/result_codes.h"
#include "formparts/formparts_codes.h"
#include "tests/formparts/kinds_fixture.h"

namespace q8test {
namespace {

using std::string;
using Values = std::vector<std::pair<string, string>>;

// Sets or unsets the user agent for one scope and puts the old one back.
class UserAgent {
 public:
  // Copies the old text before changing the variable, because setenv or unsetenv may invalidate
  // the pointer from getenv. A null agent stands for a request without a user agent.
  explicit UserAgent(const char* agent) {
    if (const char* old = std::getenv("HTTP_USER_AGENT")) old_ = old;
    if (agent) {
      setenv("HTTP_USER_AGENT", agent, 1);
    } else {
      unsetenv("HTTP_USER_AGENT");
    }
  }
  ~UserAgent() {
    if (old_) {
      setenv("HTTP_USER_AGENT", old_->c_str(), 1);
    } else {
      unsetenv("HTTP_USER_AGENT");
    }
  }

 private:
  // Stays empty when the variable was not set, so the destructor can tell that from a variable set
  // to an empty string.
  std::optional<string> old_;
};

TEST(NumberPartTest, BoxWidthFollowsTheBoundsAndTheBrowser) {
  struct Case {
    const char* name;
    Values values;
    const char* agent;
    string bare;
  };
  // The longer bound gives maxlength: -50 and 9 give 3, and the default lower bound of a sign and
  // twelve digits gives 13. If one bound is empty, the width is that of the defaults. For 13
  // characters the size is 18, or 14 when the agent contains "Opera" in exactly that case.
  const Case kCases[] = {
      {"default bounds",
       {},
       nullptr,
       "<INPUT type=\"text\" name=\"fp5\" value=\"\" maxlength=\"13\" size=\"18\">"},
      {"default bounds, other browser",
       {},
       "Mozilla/5.0",
       "<INPUT type=\"text\" name=\"fp5\" value=\"\" maxlength=\"13\" size=\"18\">"},
      {"default bounds, Opera",
       {},
       "Mozilla/5.0 Opera/9.80",
       "<INPUT type=\"text\" name=\"fp5\" value=\"\" maxlength=\"13\" size=\"14\">"},
      {"the word in other case",
       {},
       "opera",
       "<INPUT type=\"text\" name=\"fp5\" value=\"\" maxlength=\"13\" size=\"18\">"},
      {"bounds 0 and 100",
       {{"minval", "0"}, {"maxval", "100"}},
       nullptr,
       "<INPUT type=\"text\" name=\"fp5\" value=\"\" maxlength=\"3\" size=\"4\">"},
      // The sign counts toward the width.
      {"bounds -50 and 9",
       {{"minval", "-50"}, {"maxval", "9"}},
       nullptr,
       "<INPUT type=\"text\" name=\"fp5\" value=\"\" maxlength=\"3\" size=\"4\">"},
      {"one bound empty",
       {{"minval", "0"}, {"maxval", ""}},
       nullptr,
       "<INPUT type=\"text\" name=\"fp5\" value=\"\" maxlength=\"13\" size=\"18\">"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Lives until the end of this pass, so the agent of one case cannot leak into the next.
    UserAgent agent(c.agent);
    CQYHioFormPartsNumber part;
    part.SetObjID(5);
    SetFlags(&part, kNamed);
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), c.bare);
  }
}

TEST(NumberPartTest, FullFragmentPlacesTheUnit) {
  UserAgent agent(nullptr);
  const string box = "<INPUT type=\"text\" name=\"fp5\" value=\"70\" maxlength=\"13\" size=\"18\">";
  struct Case {
    const char* name;
    unsigned flags;
    Values values;
    string full;
  };
  // The unit stands on the left unless "unitarrange" says right. A blank separates it from the
  // label, but not from the box, and is left out when there is no label. The read-only box loses
  // its name and maxlength but keeps its size.
  const Case kCases[] = {
      {"unit left",
       kNamed,
       {{"unit", "kg"}},
       "<FONT size=\"2\">Weight</FONT> <FONT size=\"2\">kg</FONT>" + box},
      {"unit right",
       kNamed,
       {{"unit", "kg"}, {"unitarrange", "right"}},
       "<FONT size=\"2\">Weight</FONT>" + box + "<FONT size=\"2\">kg</FONT>"},
      {"no label: no blank",
       kNamed,
       {{"unit", "k<g"}, {"Name", ""}},
       "<FONT size=\"2\">k&#60;g</FONT>" + box},
      {"required",
       kNamed,
       {{"hissuchk", "1"}},
       "<FONT size=\"2\">Weight</FONT><FONT size=\"2\" color=\"#FF0000\">*</FONT>" + box},
      {"read-only",
       kNamed | kReadOnly,
       {{"unit", "kg"}, {"unitarrange", "right"}},
       "<FONT size=\"2\">Weight</FONT><INPUT type=\"text\" value=\"70\" size=\"18\" readonly>"
       "<FONT size=\"2\">kg</FONT>"},
      // Posted text before validation is escaped inside the attribute.
      {"escaped value",
       kNamed,
       {{"preval", "7\"><b>"}},
       "<FONT size=\"2\">Weight</FONT><INPUT type=\"text\" name=\"fp5\" "
       "value=\"7&#34;&#62;&#60;b&#62;\" maxlength=\"13\" size=\"18\">"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsNumber part;
    part.SetObjID(5);
    SetFlags(&part, c.flags);
    SetValues(&part, {{"Name", "Weight"}, {"namehide", "0"}, {"preval", "70"}});
    // Comes second so that a case can replace the shared values, as with the empty "Name".
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, true), c.full);
  }
}

TEST(NumberPartTest, CheckDefinitionInItsOrder) {
  struct Case {
    const char* name;
    Values values;
    unsigned flags;
    int result;
  };
  // The order is label, bounds, then value. Reversed bounds fail even without a value.
  // 1234567890123 also lies above the default upper bound, yet the digit count is reported first.
  // The bounds themselves are allowed values: 100 passes between 100 and 100. An empty required
  // number fails when read-only but passes when editable, since the user can still fill it in.
  const Case kCases[] = {
      {"no label before bad bounds",
       {{"Name", ""}, {"minval", "10"}, {"maxval", "5"}},
       kNone,
       kValueRequired},
      {"bounds reversed, no value", {{"minval", "10"}, {"maxval", "5"}}, kNone, kFpBoundsReversed},
      {"not whole", {{"preval", "12.5"}}, kNone, kValueInvalid},
      {"thirteen digits", {{"preval", "1234567890123"}}, kNone, kValueTooManyDigits},
      {"below the lower bound", {{"preval", "-5"}, {"minval", "0"}}, kNone, kFpOutOfBounds},
      {"above the upper bound", {{"preval", "101"}, {"maxval", "100"}}, kNone, kFpOutOfBounds},
      {"on the bounds", {{"preval", "100"}, {"minval", "100"}, {"maxval", "100"}}, kNone, 0},
      {"no bounds at all", {{"preval", "-999999999999"}, {"minval", ""}, {"maxval", ""}}, kNone, 0},
      {"read-only, required, empty", {{"hissuchk", "1"}}, kReadOnly, kValueRequired},
      {"editable, required, empty", {{"hissuchk", "1"}}, kNone, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsNumber part;
    SetValues(&part, {{"Name", "N"}});
    part.SetValue("preval", "");
    SetValues(&part, c.values);
    SetFlags(&part, c.flags);
    EXPECT_EQ(part.CheckDefinition(), c.result);
  }
}

TEST(NumberPartTest, BoundsTravelThroughTheRecord) {
  CQYHioFormPartsNumber untouched;
  untouched.SetObjID(5);
  SetValues(&untouched, {{"Name", "N"}, {"unit", "kg"}, {"unitarrange", "right"}});
  CQYHioFormPartsNumber back;
  const string record = RoundTrip(&untouched, &back);
  // Default bounds are written out like chosen ones, in this order after the unit.
  EXPECT_NE(record.find("unit=kg\r\nunitarrange=right\r\nminval=-999999999999\r\n"
                        "maxval=999999999999\r\n"),
            string::npos)
      << record;
  EXPECT_STREQ(back.minval().Get(), "-999999999999");
  EXPECT_STREQ(back.unitarrange().Get(), "right");

  CQYHioFormPartsNumber unbounded;
  unbounded.SetObjID(5);
  SetValues(&unbounded, {{"Name", "N"}, {"minval", ""}, {"maxval", ""}});
  CQYHioFormPartsNumber back2;
  const string record2 = RoundTrip(&unbounded, &back2);
  // Empty bounds leave no entry, and a missing entry must read as empty. If it read as the
  // default, a part without bounds would gain some by being stored.
  EXPECT_EQ(record2.find("minval"), string::npos) << record2;
  EXPECT_STREQ(back2.minval().Get(), "");
  EXPECT_STREQ(back2.maxval().Get(), "");
}

TEST(NumberPartTest, ViewOnlyPartReadsBackAsReadOnlyBox) {
  UserAgent agent(nullptr);
  MemoryRecord record("5");
  record.Put("htmlparts",
             "<INPUT type=\"text\" name=\"fp5\" value=\"\" maxlength=\"3\" size=\"4\">");
  record.Put("preval", "7");
  CQYHioFormPartsNumber part;
  part.SetObjID(5);
  // Has to be set before the read, which is what turns a view-only part into a read-only one.
  part.set_view_only(true);
  EXPECT_EQ(part.ReadData(record.data()), 0);
  EXPECT_TRUE(part.named());
  EXPECT_TRUE(part.read_only());
  // The stored tag has size 4, but the record has no bounds, so the box gets the default width of
  // 18. The value shows in a box, not as plain text.
  EXPECT_STREQ(part.GetHtml(), "<INPUT type=\"text\" value=\"7\" size=\"18\" readonly>");
}

TEST(NumberPartTest, AppendTextGivesEachPieceAndABlank) {
  struct Case {
    Values values;
    string text;
  };
  // Each piece that is not empty is followed by one blank, the last one too. The unit changes
  // sides as in the HTML, and empty pieces leave no extra blank.
  const Case kCases[] = {
      {{{"unitarrange", "right"}}, "> Weight 70 kg "},
      {{{"unitarrange", "left"}}, "> Weight kg 70 "},
      {{{"unit", ""}, {"preval", ""}}, "> Weight "},
  };
  for (const Case& c : kCases) {
    CQYHioFormPartsNumber part;
    SetValues(&part, {{"Name", "Weight"}, {"namehide", "0"}, {"preval", "70"}, {"unit", "kg"}});
    SetValues(&part, c.values);
    string buffer = "> ";
    EXPECT_EQ(part.AppendText(&buffer), 0);
    EXPECT_EQ(buffer, c.text);
    // GetTextLength may be too high but never below what was appended; the 2 takes off the "> "
    // that was there before.
    EXPECT_GE(part.GetTextLength(), static_cast<int>(buffer.size() - 2));
  }
}

TEST(NumberPartTest, RefusedValuesKeepOrResetAsTheirClassSays) {
  CQYHioFormPartsNumber part;
  // The key matches in any case. A refused bound keeps the old number, here the default.
  EXPECT_EQ(part.SetValue("MinVal", "1.5"), kValueInvalid);
  EXPECT_STREQ(part.minval().Get(), "-999999999999");
  EXPECT_EQ(part.SetValue("unitarrange", "center"), kValueInvalid);
  EXPECT_STREQ(part.unitarrange().Get(), "left");
  // A unit of 64 bytes is already too long.
  EXPECT_EQ(part.SetValue("unit", string(64, 'u').c_str()), kValueTooLong);
}

}  // namespace
}  // namespace q8test
