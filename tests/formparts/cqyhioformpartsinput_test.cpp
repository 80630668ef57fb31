/*
 * Checks the one-line text box and the text area, which derives from it and adds rows. Both write
 * a bare tag as their definition and later recover size, name and read-only state by parsing that
 * tag. The value takes another way: it is stored as "preval" and appears in the full fragment
 * alone. For that reason the tests compare both fragments and then read records whose tags are
 * complete, partial, empty or of another kind.
 */
#include "formparts/cqyhioformpartsinput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/result_codes.h"
#include "tests/formparts/kinds_fixture.h"

namespace q8test {
namespace {

using std::string;
using Values = std::vector<std::pair<string, string>>;

// The id is a column here because it changes the name: 3 gives "fp3", while 0 gives plain "fp".
struct RenderCase {
  const char* name;
  int id;
  unsigned flags;
  Values values;
  string bare;
  string full;
};

TEST(TextInputTest, RendersTheBoxInEveryMode) {
  // "maxlen" sets the size attribute, not maxlength, which stays 127; without it the size is left
  // out. The bare tag keeps an empty value even when preval is set. View-only has no box at all,
  // so its bare tag is empty and the required mark is dropped; the blank before the value appears
  // only after a label.
  const RenderCase kCases[] = {
      {"named, size 20",
       3,
       kNamed,
       {{"maxlen", "20"}},
       "<INPUT type=\"text\" name=\"fp3\" value=\"\" maxlength=\"127\" size=\"20\">",
       "<INPUT type=\"text\" name=\"fp3\" value=\"\" maxlength=\"127\" size=\"20\">"},
      {"label, required mark, escaped value",
       3,
       kNamed,
       {{"maxlen", "20"},
        {"Name", "Memo"},
        {"namehide", "0"},
        {"hissuchk", "1"},
        {"preval", "a\"b<"}},
       "<INPUT type=\"text\" name=\"fp3\" value=\"\" maxlength=\"127\" size=\"20\">",
       "<FONT size=\"2\">Memo</FONT><FONT size=\"2\" color=\"#FF0000\">*</FONT>"
       "<INPUT type=\"text\" name=\"fp3\" value=\"a&#34;b&#60;\" maxlength=\"127\" size=\"20\">"},
      // Read-only: no name, so the browser posts nothing for it.
      {"read-only",
       3,
       kNamed | kReadOnly,
       {{"Name", "Memo"}, {"namehide", "0"}, {"preval", "x"}},
       "<INPUT type=\"text\" value=\"\" maxlength=\"127\" readonly>",
       "<FONT size=\"2\">Memo</FONT><INPUT type=\"text\" value=\"x\" maxlength=\"127\" readonly>"},
      {"view-only",
       3,
       kNamed | kViewOnly,
       {{"Name", "Memo"}, {"namehide", "0"}, {"hissuchk", "1"}, {"preval", "a&b"}},
       "",
       "<FONT size=\"2\">Memo</FONT>&nbsp;<FONT size=\"2\">a&#38;b</FONT>"},
      {"view-only without label", 3, kViewOnly, {{"preval", "v"}}, "", "<FONT size=\"2\">v</FONT>"},
      {"id 0",
       0,
       kNamed,
       {},
       "<INPUT type=\"text\" name=\"fp\" value=\"\" maxlength=\"127\">",
       "<INPUT type=\"text\" name=\"fp\" value=\"\" maxlength=\"127\">"},
      {"unnamed",
       3,
       kNone,
       {{"preval", "v"}},
       "<INPUT type=\"text\" name=\"\" value=\"\" maxlength=\"127\">",
       "<INPUT type=\"text\" name=\"\" value=\"v\" maxlength=\"127\">"},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsInput part;
    part.SetObjID(c.id);
    SetFlags(&part, c.flags);
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), c.bare);
    EXPECT_EQ(Html(&part, true), c.full);
  }
}

TEST(TextInputTest, TextAreaStartsItsValueOnTheLineAfterTheTag) {
  // A browser drops one line break right after the opening tag, so the part writes one of its own;
  // without it a value that starts with a break would lose it. "\r\n" in the value becomes "\n".
  // In view-only text the first of two blanks turns into a non-breaking one, which keeps both
  // visible. Empty "maxlen" and "rows" leave out their attributes in place of the defaults 40 and
  // 10.
  const RenderCase kCases[] = {
      {"cleared",
       4,
       kNamed,
       {},
       "<TEXTAREA name=\"fp4\" cols=\"40\" rows=\"10\">",
       "<TEXTAREA name=\"fp4\" cols=\"40\" rows=\"10\">\n</TEXTAREA>"},
      // The leading line break of the value survives the one a browser drops after the tag.
      {"label, value with leading break",
       4,
       kNamed,
       {{"Name", "Notes"}, {"namehide", "0"}, {"preval", "\nline1\r\nline2 <x>"}},
       "<TEXTAREA name=\"fp4\" cols=\"40\" rows=\"10\">",
       "<FONT size=\"2\">Notes</FONT><BR>\n<TEXTAREA name=\"fp4\" cols=\"40\" rows=\"10\">\n"
       "\nline1\nline2 &#60;x&#62;</TEXTAREA>"},
      {"required mark alone breaks the line too",
       4,
       kNamed,
       {{"hissuchk", "1"}},
       "<TEXTAREA name=\"fp4\" cols=\"40\" rows=\"10\">",
       "<FONT size=\"2\" color=\"#FF0000\">*</FONT><BR>\n"
       "<TEXTAREA name=\"fp4\" cols=\"40\" rows=\"10\">\n</TEXTAREA>"},
      {"read-only",
       4,
       kNamed | kReadOnly,
       {{"preval", "v"}, {"maxlen", "30"}, {"rows", "5"}},
       "<TEXTAREA cols=\"30\" rows=\"5\" readonly>",
       "<TEXTAREA cols=\"30\" rows=\"5\" readonly>\nv</TEXTAREA>"},
      {"view-only keeps blanks and links as text",
       4,
       kViewOnly,
       {{"Name", "Notes"}, {"namehide", "0"}, {"preval", "a  b\nc"}},
       "",
       "<FONT size=\"2\">Notes</FONT><BR>\n&nbsp;<FONT size=\"2\">a&nbsp; b\nc</FONT>"},
      {"no columns, no rows",
       4,
       kNamed,
       {{"maxlen", ""}, {"rows", ""}},
       "<TEXTAREA name=\"fp4\">",
       "<TEXTAREA name=\"fp4\">\n</TEXTAREA>"},
  };
  for (const RenderCase& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsTextarea part;
    part.SetObjID(c.id);
    SetFlags(&part, c.flags);
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), c.bare);
    EXPECT_EQ(Html(&part, true), c.full);
  }
}

TEST(TextInputTest, ReadsSizeNameAndReadOnlyBackFromTheTag) {
  struct Case {
    const char* name;
    bool textarea;
    string definition;
    bool named;
    bool read_only;
    const char* size;
    const char* rows;
  };
  // An empty definition and a tag of another kind are no errors: the read returns 0 and the part
  // is read-only and unnamed. The tag name may be in lower case, unlike the word "readonly". The
  // text area's "fp4" counts as a name although the part has id 3.
  const Case kCases[] = {
      {"input as written", false,
       "<INPUT type=\"text\" name=\"fp3\" value=\"\" maxlength=\"127\" size=\"20\">", true, false,
       "20", ""},
      {"input read-only", false, "<INPUT type=\"text\" value=\"\" maxlength=\"127\" readonly>",
       false, true, "", ""},
      // Only the word in lower case counts.
      {"input READONLY", false, "<INPUT type=\"text\" name=\"fp3\" READONLY>", true, false, "", ""},
      {"input with empty name", false, "<INPUT type=\"text\" name=\"\" size=\"7\">", false, false,
       "7", ""},
      {"no definition", false, "", false, true, "", ""},
      {"a tag of another kind", false, "<SELECT name=\"fp3\">", false, true, "", ""},
      {"textarea", true, "<TEXTAREA name=\"fp4\" cols=\"30\" rows=\"5\">", true, false, "30", "5"},
      // Missing attributes empty their members rather than keep the defaults.
      {"textarea without cols", true, "<textarea rows=\"3\" readonly>", false, true, "", "3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryRecord record("3");
    record.Put("htmlparts", c.definition);
    // Both parts exist, and the reference picks the one to read into. The text area keeps its own
    // variable because rows is checked through it.
    CQYHioFormPartsTextarea area;
    CQYHioFormPartsInput input;
    CQYHioFormPartsInput& part = c.textarea ? area : input;
    part.SetObjID(3);
    // Called through the base type, yet for a text area it has to reach that class's own parsing:
    // rows must become "5", not stay at the default "10".
    EXPECT_EQ(part.ReadData(record.data()), 0);
    EXPECT_EQ(part.named(), c.named);
    EXPECT_EQ(part.read_only(), c.read_only);
    EXPECT_STREQ(part.size().Get(), c.size);
    if (c.textarea) {
      EXPECT_STREQ(area.rows().Get(), c.rows);
    }
  }
}

TEST(TextInputTest, WrittenDefinitionReadsBackAsItWasSet) {
  CQYHioFormPartsInput part;
  part.SetObjID(3);
  SetFlags(&part, kNamed);
  SetValues(&part, {{"maxlen", "20"}, {"Name", "Memo"}, {"preval", "v"}});
  CQYHioFormPartsInput back;
  // RoundTrip also returns the record's text, so one pass checks both the stored lines and the
  // part read from them.
  const string record = RoundTrip(&part, &back);
  // The tag has an empty value although preval is "v"; back gets its "v" from the separate preval
  // entry.
  EXPECT_NE(record.find("htmlparts=<INPUT type=\"text\" name=\"fp3\" value=\"\" maxlength=\"127\" "
                        "size=\"20\">\r\n"),
            string::npos)
      << record;
  EXPECT_TRUE(back.named());
  EXPECT_FALSE(back.read_only());
  EXPECT_STREQ(back.size().Get(), "20");
  EXPECT_STREQ(back.preval().Get(), "v");
}

TEST(TextInputTest, ReadCutsTheInputValueButNotTheTextArea) {
  const string ascii(300, 'a');
  // A two-byte character over bytes 255 and 256: the cut leaves it out whole.
  const string split = string(254, 'a') + "\x93\xFA" + string(44, 'b');
  // Here kept is the number of leading bytes of value that must survive the read.
  struct Case {
    const char* name;
    bool textarea;
    string value;
    size_t kept;
  };
  // The limit is 255 bytes. The mixed value has 254 + 2 + 44 = 300 bytes, and a cut at 255 would
  // keep half of the two-byte character, so 254 remain. A value of just 255 bytes is untouched,
  // and the text area takes all 300.
  const Case kCases[] = {
      {"input", false, ascii, 255},
      {"input, character on the edge", false, split, 254},
      {"input of 255 bytes", false, string(255, 'a'), 255},
      {"text area", true, ascii, 300},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryRecord record("3");
    record.Put("preval", c.value);
    CQYHioFormPartsTextarea area;
    CQYHioFormPartsInput input;
    CQYHioFormPartsInput& part = c.textarea ? area : input;
    part.SetObjID(3);
    EXPECT_EQ(part.ReadData(record.data()), 0);
    EXPECT_EQ(string(part.preval().Get()), c.value.substr(0, c.kept));
  }
}

TEST(TextInputTest, SizeMustBeAWholeNumber) {
  CQYHioFormPartsTextarea part;
  // Keys are matched without regard to case, so "MAXLEN" reaches the size and the refusal is about
  // the value.
  EXPECT_EQ(part.SetValue("MAXLEN", "12x"), kValueInvalid);
  // Ten digits are too many, even though they are all valid digits.
  EXPECT_EQ(part.SetValue("rows", "1234567890"), kValueTooManyDigits);
  EXPECT_STREQ(part.size().Get(), "40");  // a refused number keeps the old one
  EXPECT_STREQ(part.rows().Get(), "10");
  EXPECT_STREQ(part.type().Get(), "4");
  // A key that the part does not know has its own code, apart from those for a refused value.
  EXPECT_EQ(part.SetValue("nokey", "1"), kQ8UnknownKey);
}

}  // namespace
}  // namespace q8test
