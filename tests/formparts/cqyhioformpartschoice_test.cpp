/*
 * Checks how radio buttons, selects and check boxes turn their settings into HTML and come back
 * from a stored record. The render tests give a part its id, flags and values, in that order, then
 * compare the bare tag and the full fragment with literal text. The record tests store a
 * definition tag under "htmlparts" or let a part write itself, and a fresh part reads the result.
 * That tag decides whether the part is named or read-only after the read, so a change to the
 * rendered tags can also change how stored parts read back.
 */
#include "formparts/cqyhioformpartschoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/result_codes.h"
#include "tests/formparts/kinds_fixture.h"

namespace q8test {
namespace {

using std::string;
using Values = std::vector<std::pair<string, string>>;

string Img(const char* file) {
  return string("<IMG src=\"/q8images/") + file + "\" width=\"12\" height=\"12\" border=\"0\">";
}

// Copies the options out in index order, so that one comparison covers their number, order and
// bytes.
std::vector<string> Options(CQYHioFormPartsRadio* part) {
  std::vector<string> texts;
  for (int k = 0; k < part->options().count(); ++k) texts.push_back(part->options().StringAt(k));
  return texts;
}

// Expected output for one part: bare is what Html gives with false, full with true. The values are
// pairs rather than a map because a repeated "selval" adds a further option instead of replacing
// the last one.
struct RenderCase {
  const char* name;
  unsigned flags;
  Values values;
  string bare;
  string full;
};

TEST(ChoicePartTest, RadioButtonsPerOption) {
  // The id 4 supplies the digit in both name forms. An unnamed radio still needs a shared name,
  // "smp4", because a browser groups radio buttons by name. Read-only wins over kNamed: the bare
  // tag is empty and the choice shows as an on or off image.
  const RenderCase kCases[] = {
      {"named, chosen option with '&'",
       kNamed,
       {{"selval", "A&B"},
        {"selval", "C"},
        {"preval", "A&B"},
        {"Name", "L"},
        {"namehide", "0"},
        {"hissuchk", "1"}},
       "<INPUT type=\"radio\" name=\"fp4\">",
       "<FONT size=\"2\">L</FONT><FONT size=\"2\" color=\"#FF0000\">*</FONT>"
       "<INPUT type=\"radio\" name=\"fp4\" value=\"A&#38;B\" checked><FONT "
       "size=\"2\">A&#38;B</FONT>"
       "\n<INPUT type=\"radio\" name=\"fp4\" value=\"C\" ><FONT size=\"2\">C</FONT>\n"},
      // The escaped text is shown, the plain text compared: "A&#38;B" is not chosen by "A&B".
      {"unnamed keeps its buttons exclusive",
       kNone,
       {{"selval", "A&#38;B"}, {"preval", "A&B"}},
       "<INPUT type=\"radio\" name=\"smp4\">",
       "<INPUT type=\"radio\" name=\"smp4\" value=\"A&#38;#38;B\" >"
       "<FONT size=\"2\">A&#38;#38;B</FONT>\n"},
      {"read-only shows images",
       kNamed | kReadOnly,
       {{"selval", "A"}, {"selval", "B"}, {"preval", "B"}},
       "",
       Img("form_radio_off.gif") + "<FONT size=\"2\">A</FONT>\n" + Img("form_radio_on.gif") +
           "<FONT size=\"2\">B</FONT>\n"},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsRadio part;
    part.SetObjID(4);
    SetFlags(&part, c.flags);
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), c.bare);
    EXPECT_EQ(Html(&part, true), c.full);
  }
}

TEST(ChoicePartTest, OptionsTravelAsTabSeparatedText) {
  CQYHioFormPartsRadio part;
  part.SetObjID(4);
  // The second "A" adds nothing, so three calls leave two options.
  SetValues(&part, {{"selval", "A"}, {"selval", "B"}, {"selval", "A"}});
  EXPECT_EQ(Options(&part), (std::vector<string>{"A", "B"}));
  MemoryRecord record("4");
  ASSERT_EQ(part.WriteData(record.data()), 0);
  EXPECT_EQ(record.Item("selval"), "A\tB");

  MemoryRecord stored("4");
  // The last option is two bytes, the second of which equals ASCII 'A'. It has to come back whole
  // and must not be taken for a duplicate of the first option.
  stored.Put("selval", "A\tB\t\x83\x41");
  stored.Put("preval", "B");
  stored.Put("htmlparts", "<INPUT type=\"radio\" name=\"fp4\">");
  CQYHioFormPartsRadio back;
  back.SetObjID(4);
  ASSERT_EQ(back.ReadData(stored.data()), 0);
  EXPECT_EQ(Options(&back), (std::vector<string>{"A", "B", "\x83\x41"}));
  // The stored preval "B" has to pick its button again after the read, which needs both the
  // options and the value restored.
  EXPECT_NE(string(back.GetHtml()).find("value=\"B\" checked>"), string::npos);

  // A TAB inside an option would split it in two on the way back: it is left out.
  CQYHioFormPartsSelect tabbed;
  tabbed.SetObjID(5);
  // TABs go before the duplicate test: "C\tD\t" becomes "CD", so the next "CD" is dropped, and
  // "\tE" becomes "E". Two options remain.
  SetValues(&tabbed, {{"selval", "C\tD\t"}, {"selval", "CD"}, {"selval", "\tE"}});
  EXPECT_EQ(Options(&tabbed), (std::vector<string>{"CD", "E"}));
  MemoryRecord written("5");
  ASSERT_EQ(tabbed.WriteData(written.data()), 0);
  CQYHioFormPartsSelect reread;
  reread.SetObjID(5);
  ASSERT_EQ(reread.ReadData(written.data()), 0);
  EXPECT_EQ(Options(&reread), Options(&tabbed));
}

TEST(ChoicePartTest, NamedAndReadOnlyStatesReadBack) {
  struct Case {
    const char* name;
    const char* kind;
    string definition;
    bool named;
    bool read_only;
  };
  // An "fp" name reads back as named, an "smp" or empty name as unnamed, and an empty definition
  // as read-only. The number in the name is not compared with the part's id: the id is 4 here, yet
  // "fp9" and "fp7" count as named. A select tag in lower case is recognised too.
  const Case kCases[] = {
      {"radio named", "8", "<INPUT type=\"radio\" name=\"fp4\">", true, false},
      {"radio unnamed", "8", "<INPUT type=\"radio\" name=\"smp4\">", false, false},
      {"radio named smpX", "8", "<INPUT type=\"radio\" name=\"smpX\">", false, false},
      {"radio read-only", "8", "", false, true},
      {"select named", "9", "<SELECT name=\"fp9\" size=\"1\">", true, false},
      {"select unnamed", "9", "<select name=\"\" size=\"3\">", false, false},
      {"select read-only", "9", "", false, true},
      {"check box named", "7", "<INPUT type=\"checkbox\" name=\"fp7\" value=\"#\" >", true, false},
      {"check box read-only", "7", "", false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryRecord record("4");
    record.Put("htmlparts", c.definition);
    CQYHioFormPartsRadio radio;
    CQYHioFormPartsSelect select;
    CQYHioFormPartsCheckbox box;
    // The casts give the branches one common pointer type. The three parts live in the loop body,
    // so the pointer stays valid through the checks.
    CQYHioFormParts* part = string(c.kind) == "8"   ? static_cast<CQYHioFormParts*>(&radio)
                            : string(c.kind) == "9" ? static_cast<CQYHioFormParts*>(&select)
                                                    : &box;
    part->SetObjID(4);
    ASSERT_EQ(part->ReadData(record.data()), 0);
    EXPECT_EQ(part->named(), c.named);
    EXPECT_EQ(part->read_only(), c.read_only);
    EXPECT_STREQ(part->type().Get(), c.kind);
  }
}

TEST(ChoicePartTest, SelectAsDropDownAndListBox) {
  const Values options = {
      {"selval", "X"}, {"selval", "Y"}, {"preval", "Y"}, {"Name", "S"}, {"namehide", "0"}};
  const string optionTags = "<OPTION value=\"X\" >X\n<OPTION value=\"Y\" selected>Y\n";
  // Without a seltype the select is a drop-down of size 1 and its label stays on the same line; a
  // list box takes its size from rows and puts a line break after the label, but none when there
  // is no label. The read-only case shows "a<b" although it is not among the options, escaped like
  // other text.
  const RenderCase kCases[] = {
      {"drop-down",
       kNamed,
       {},
       "<SELECT name=\"fp9\" size=\"1\">",
       "<FONT size=\"2\">S</FONT><FONT size=\"2\"><SELECT name=\"fp9\" size=\"1\">\n" + optionTags +
           "</SELECT></FONT>"},
      {"list box of 5 rows",
       kNamed,
       {{"seltype", "1"}, {"rows", "5"}},
       "<SELECT name=\"fp9\" size=\"5\">",
       "<FONT size=\"2\">S</FONT><BR>\n<FONT size=\"2\"><SELECT name=\"fp9\" size=\"5\">\n" +
           optionTags + "</SELECT></FONT>"},
      {"list box without label",
       kNone,
       {{"seltype", "1"}, {"rows", "5"}, {"Name", ""}},
       "<SELECT name=\"\" size=\"5\">",
       "<FONT size=\"2\"><SELECT name=\"\" size=\"5\">\n" + optionTags + "</SELECT></FONT>"},
      {"read-only",
       kNamed | kReadOnly,
       {{"preval", "a<b"}},
       "",
       "<FONT size=\"2\">S</FONT>&nbsp;<FONT size=\"2\">a&#60;b</FONT>"},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsSelect part;
    part.SetObjID(9);
    SetFlags(&part, c.flags);
    SetValues(&part, options);
    // Applied after the shared options so that a case can override them, as the one that empties
    // "Name" does.
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), c.bare);
    EXPECT_EQ(Html(&part, true), c.full);
  }
}

TEST(ChoicePartTest, SelectRowsReadBackByItsType) {
  struct Case {
    const char* seltype;
    const char* rows;
    const char* seltype_back;
    const char* rows_back;
  };
  // A list box of one row has the same size 1 in its tag as a drop-down, so it reads back as
  // seltype "0". A drop-down does not keep its rows: "0" with "5" comes back with rows empty.
  const Case kCases[] = {
      {"1", "1", "0", ""}, {"1", "5", "1", "5"}, {"0", "5", "0", ""}, {"0", "", "0", ""}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.seltype) + "/" + c.rows);
    CQYHioFormPartsSelect part;
    part.SetObjID(9);
    SetValues(&part, {{"seltype", c.seltype}, {"rows", c.rows}});
    CQYHioFormPartsSelect back;
    RoundTrip(&part, &back);
    EXPECT_STREQ(back.seltype().Get(), c.seltype_back);
    EXPECT_STREQ(back.rows().Get(), c.rows_back);
  }
  CQYHioFormPartsSelect part;
  EXPECT_STREQ(part.rows().Get(), "2");
  // The code reports the negative number, but the value is stored all the same.
  EXPECT_EQ(part.SetValue("rows", "-3"), kQ8NegativeRows);
  EXPECT_STREQ(part.rows().Get(), "-3");  // kept; the list box then has size 1
  part.SetValue("seltype", "1");
  part.set_named(true);
  EXPECT_EQ(Html(&part, false), "<SELECT name=\"fp\" size=\"1\">");
  // A refused seltype does not keep the "1" set before; it falls back to "0".
  EXPECT_EQ(part.SetValue("seltype", "2"), kValueInvalid);
  EXPECT_STREQ(part.seltype().Get(), "0");
}

TEST(ChoicePartTest, CheckBoxPostsItsCaptionOrAHash) {
  // The bare tag has the value "#" even when a caption is set; the caption becomes the posted
  // value in the full fragment. In the read-only case preval "x" ticks the box although the
  // caption is "c", so the two need not match there.
  const RenderCase kCases[] = {
      {"no caption",
       kNamed,
       {},
       "<INPUT type=\"checkbox\" name=\"fp7\" value=\"#\" >",
       "<INPUT type=\"checkbox\" name=\"fp7\" value=\"#\" >"},
      {"ticked, no caption",
       kNamed,
       {{"preval", "#"}},
       "<INPUT type=\"checkbox\" name=\"fp7\" value=\"#\" >",
       "<INPUT type=\"checkbox\" name=\"fp7\" value=\"#\" checked>"},
      // The label is shown; a check box has no required mark.
      {"caption and label",
       kNamed,
       {{"selval", "Agree & sign"}, {"Name", "L"}, {"namehide", "0"}, {"hissuchk", "1"}},
       "<INPUT type=\"checkbox\" name=\"fp7\" value=\"#\" >",
       "<FONT size=\"2\">L</FONT><INPUT type=\"checkbox\" name=\"fp7\" value=\"Agree &#38; sign\" >"
       "<FONT size=\"2\">Agree &#38; sign</FONT>"},
      {"read-only ticked",
       kNamed | kReadOnly,
       {{"selval", "c"}, {"preval", "x"}},
       "",
       Img("form_checkbox_on.gif") + "<FONT size=\"2\">c</FONT>"},
      {"read-only not ticked", kReadOnly, {}, "", Img("form_checkbox_off.gif")},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsCheckbox part;
    part.SetObjID(7);
    SetFlags(&part, c.flags);
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), c.bare);
    EXPECT_EQ(Html(&part, true), c.full);
  }
  CQYHioFormPartsCheckbox part;
  part.SetObjID(7);
  EXPECT_EQ(part.SetFormValue("fp7", "#"), 0);
  EXPECT_STREQ(part.preval().Get(), "#");
  // Clear must leave the type code alone, since it tells which kind of part this is.
  part.Clear();
  EXPECT_STREQ(part.type().Get(), "7");
}

}  // namespace
}  // namespace q8test
