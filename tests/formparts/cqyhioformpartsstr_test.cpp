/*
 * Checks how a static text part turns its style values into HTML and recovers them from the stored
 * definition. Values go in through SetValue or a memory record, and come out as markup, as
 * members, or through a second part filled by a round trip. The bare markup links the two
 * directions: it holds only the opening tags, the same form the parser reads from "htmlparts".
 * Refused values matter throughout, since they change the part instead of leaving it as it was.
 */
#include "formparts/cqyhioformpartsstr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/result_codes.h"
#include "tests/formparts/kinds_fixture.h"

namespace q8test {
namespace {

using std::string;
using Values = std::vector<std::pair<string, string>>;

TEST(StaticTextTest, RendersOpeningTagsBareAndClosedTextFull) {
  struct Case {
    const char* name;
    Values values;
    string bare;
    string full;
  };
  // Tags nest in one order, DIV, FONT, B, I, U, and close in reverse. Left alignment writes no
  // DIV, and size 2 with colour #000000 appears when neither is set. Without a text even the bare
  // form is empty, although bold is on.
  const Case kCases[] = {
      {"bold centred",
       {{"Name", "Title"}, {"bold", "1"}, {"arrange", "center"}},
       "<DIV align=\"center\"><FONT size=\"2\" color=\"#000000\"><B>",
       "<DIV align=\"center\"><FONT size=\"2\" color=\"#000000\"><B>Title</B></FONT></DIV>"},
      {"every style, right",
       {{"Name", "a<b"},
        {"fsize", "5"},
        {"fcolor", "#F00"},
        {"bold", "checked"},
        {"italic", "1"},
        {"underline", "1"},
        {"arrange", "right"}},
       "<DIV align=\"right\"><FONT size=\"5\" color=\"#F00\"><B><I><U>",
       "<DIV align=\"right\"><FONT size=\"5\" color=\"#F00\"><B><I><U>a&#60;b</U></I></B></FONT>"
       "</DIV>"},
      {"plain left",
       {{"Name", "Note"}},
       "<FONT size=\"2\" color=\"#000000\">",
       "<FONT size=\"2\" color=\"#000000\">Note</FONT>"},
      // A link in the text becomes an anchor; line breaks stay as they are.
      {"text through TextToHtml",
       {{"Name", "see http://x.jp/a&b (c)"}},
       "<FONT size=\"2\" color=\"#000000\">",
       "<FONT size=\"2\" color=\"#000000\">see <a href=\"http://x.jp/a&#38;b\" target=\"new\">"
       "http://x.jp/a&#38;b</a> (c)</FONT>"},
      {"no text", {{"bold", "1"}}, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new part for each case, so no style carries over from the case before.
    CQYHioFormPartsStr part;
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), c.bare);
    EXPECT_EQ(Html(&part, true), c.full);
  }
}

// Reading accepts other spellings, but writing settles on one: strong and em come back as B and I,
// and attributes gain quotes. What was read before a refused attribute is kept: in "quoted colour"
// size 4 stays, the colour falls back and the U after it is not seen.
TEST(StaticTextTest, ReadsStyleBackFromItsDefinition) {
  struct Case {
    const char* name;
    string definition;
    const char* fsize;
    const char* fcolor;
    const char* flags;  // bold, italic, underline
    const char* arrange;
    string rewritten;
  };
  const Case kCases[] = {
      {"written by the part", "<DIV align=\"right\"><FONT size=\"5\" color=\"#F00\"><B><I><U>", "5",
       "#F00", "111", "right", "<DIV align=\"right\"><FONT size=\"5\" color=\"#F00\"><B><I><U>"},
      {"STRONG and EM, lower case", "<div align=center><font size=3 color=navy><strong><em>", "3",
       "navy", "110", "center", "<DIV align=\"center\"><FONT size=\"3\" color=\"navy\"><B><I>"},
      // A refused size ends the parse: its colour and the later tags are not read.
      {"size 9", "<FONT size=\"9\" color=\"red\"><B><I><U>", "2", "#000000", "000", "left",
       "<FONT size=\"2\" color=\"#000000\">"},
      {"empty", "", "2", "#000000", "000", "left", ""},
      // A colour that would leave its attribute is refused like a bad size.
      {"quoted colour", "<FONT size=\"4\" color='\"><b>'><U>", "4", "#000000", "000", "left",
       "<FONT size=\"4\" color=\"#000000\">"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    MemoryRecord record("4");
    record.Put("type", "1");
    record.Put("Name", "T");
    record.Put("htmlparts", c.definition);
    CQYHioFormPartsStr part;
    part.SetObjID(4);
    // A refused style does not fail the load; the result is 0 in every case.
    EXPECT_EQ(part.ReadData(record.data()), 0);
    EXPECT_STREQ(part.fsize().Get(), c.fsize);
    EXPECT_STREQ(part.fcolor().Get(), c.fcolor);
    // One digit per style, so "110" is bold and italic without underline.
    const string flags = string(part.bold().Get()) + part.italic().Get() + part.underline().Get();
    EXPECT_EQ(flags, c.flags);
    EXPECT_STREQ(part.arrange().Get(), c.arrange);
    // The empty definition has no expected markup, so only its members are compared.
    if (c.rewritten.empty()) continue;
    EXPECT_EQ(Html(&part, false), c.rewritten);
  }
}

// Right and center force br and inskind to 1, overriding the inskind 2 set here; left keeps the 2
// and has br 0.
TEST(StaticTextTest, AlignedTextEndsItsLine) {
  struct Case {
    const char* arrange;
    const char* br;
    const char* inskind;
  };
  const Case kCases[] = {{"right", "1", "1"}, {"center", "1", "1"}, {"left", "0", "2"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arrange);
    CQYHioFormPartsStr part;
    part.SetObjID(2);
    SetValues(&part, {{"Name", "H"}, {"arrange", c.arrange}, {"inskind", "2"}});
    CQYHioFormPartsStr back;
    RoundTrip(&part, &back);
    // Read from the second part, so the values must survive writing and reading.
    EXPECT_STREQ(back.br().Get(), c.br);
    EXPECT_STREQ(back.inskind().Get(), c.inskind);
    EXPECT_STREQ(back.arrange().Get(), c.arrange);
  }
}

TEST(StaticTextTest, TextIsShownEvenWithHiddenLabelAndKindsKeepTheirType) {
  CQYHioFormPartsStr str;
  SetValues(&str, {{"Name", "Heading"}, {"namehide", "1"}});
  EXPECT_STREQ(str.GetName(), "Heading");
  EXPECT_STREQ(str.type().Get(), "1");
  // A new static text shows its label (namehide "0").
  EXPECT_STREQ(CQYHioFormPartsStr().namehide().Get(), "0");

  CQYHioFormPartsStrs strs;
  SetValues(&strs, {{"Name", "x"}, {"italic", "1"}});
  // Clear resets text and styles but must keep the kind, here 2.
  strs.Clear();
  EXPECT_STREQ(strs.type().Get(), "2");
  EXPECT_STREQ(strs.italic().Get(), "0");
  EXPECT_STREQ(strs.name().Get(), "");
}

TEST(StaticTextTest, RefusedStyleFallsBackAndEmptiesTheCache) {
  CQYHioFormPartsStr part;
  SetValues(&part, {{"Name", "T"}, {"arrange", "center"}});
  // This first call renders the centred DIV, so a cache that outlived the refused value would
  // return the same string below.
  const string before = part.GetHtml();
  EXPECT_EQ(part.SetValue("ARRANGE", "Right"), kValueInvalid);  // case counts
  EXPECT_STREQ(part.arrange().Get(), "left");
  EXPECT_NE(part.GetHtml(), before);
  EXPECT_EQ(part.SetValue("fsize", "8"), kValueInvalid);
  EXPECT_STREQ(part.fsize().Get(), "2");
  // The fallback is not always the starting value: bold is off in a new part, yet "yes" turns it
  // on.
  EXPECT_EQ(part.SetValue("bold", "yes"), kValueInvalid);
  EXPECT_STREQ(part.bold().Get(), "1");  // a refused style flag is on
}

}  // namespace
}  // namespace q8test
