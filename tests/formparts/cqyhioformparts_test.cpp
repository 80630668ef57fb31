/*
 * Checks how a form part holds its values, renders itself as HTML and is stored as one record of a
 * text file. EchoPart supplies the smallest rendering and tag parse, so the behaviour of the base
 * class shows through it. The fixture's Save and Rewrite take a part through CQ8DataIO, and the
 * tests then compare the bytes of the store or read the record into a second part. User, hidden
 * flag and suffix choose the file, so they have to be set before a part is saved or read. Removal
 * is tested on whole files, including the line break handed to the next part, the rollback and a
 * busy file.
 */
#include "formparts/cqyhioformparts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "formparts/html.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"

namespace {

using q8test::Child;
using q8test::ProbePath;
using std::string;

// A kind of the smallest shape: one INPUT control, so that the frame, the caches and the parse
// of the stored definition can be seen. It records the tags it was handed.
class EchoPart : public CQYHioFormParts {
 public:
  // With full false only the bare control is built, without label, mark or value; this is the form
  // a save puts into "htmlparts". For id 7 holding "typed" the bare form is <INPUT name="fp7"
  // value=""> and the full one has value="typed". View-only is tested before read-only, so a part
  // with both flags shows plain text.
  int MakeHtml(CQ8String* out, bool full) override {
    if (out == nullptr) return 0;
    string html;
    bool label = full && AppendLabel(&html);
    if (full) AppendRequiredMark(&html);
    string value;
    // Escaped before it goes between the quotes of the value attribute or into text: "v<" becomes
    // "v&#60;".
    if (full) HtmlEscape(preval().Get(), &value);
    if (view_only()) {
      if (full) AppendViewOnlyValue(&html, label, value);
    } else if (read_only()) {
      html += "<INPUT value=\"" + value + "\" readonly>";
    } else {
      html += "<INPUT name=\"" + ControlName() + "\" value=\"" + value + "\">";
    }
    return out->Set(html.c_str());
  }
  // The tag arrives without its angle brackets, as in: INPUT name="fp3" value="". The parse begins
  // with read-only set, and this method only ever takes it away, so a definition without an INPUT
  // tag stays read-only.
  int ParseTag(const char* tag) override {
    tags.push_back(tag);
    if (std::strncmp(tag, "INPUT ", 6) != 0) return tag_failure;
    std::optional<string> name;
    GetAttrValue(tag + 6, "name", &name);
    // An empty name attribute counts as no name, just like a missing one.
    set_named(name.has_value() && !name->empty());
    // The search is case-sensitive: "readonly" keeps the flag, while "READONLY" is not seen and
    // clears it.
    if (std::strstr(tag, "readonly") == nullptr) set_read_only(false);
    return 0;
  }

  // Tags in the order they were handed over, so a test can see where a parse stopped.
  std::vector<string> tags;
  // kQ8UnknownKey lets the parse go on to the next tag; a test sets kValueInvalid here to end it.
  int tag_failure = kQ8UnknownKey;  // the answer for a tag of another kind
};

// The stored form of one record, with CR LF after each line: id "2" with the item "br=0" gives
// "object 2", "br=0" and "end". Tests compare whole files with it, so the order of the items
// counts.
string Record(const string& id, const std::vector<string>& items) {
  string r = "object " + id + "\r\n";
  for (const auto& item : items) r += item + "\r\n";
  return r + "end\r\n";
}

// The store tests need this fixture for its files; tests that use a part in memory only are plain
// TESTs.
class FormPartsTest : public q8test::StoreTest {
 protected:
  // This has to equal the name a part gives its store with no user, no hidden flag and no suffix,
  // because the tests read and write the bytes here while the part opens the file by its own name.
  static constexpr const char* kStore = "tmp/formparts";

  // The backup copies left beside the store (which lives in the same directory).
  bool NoBackupsLeft() const {
    for (const auto& name : Backups()) {
      // rfind with start 0 matches at the beginning of the name only, so the store itself is not
      // counted.
      if (name.rfind("vyrtmp", 0) == 0) return false;
    }
    return true;
  }

  // Writes the part as record id of its own store (created when missing).
  int Save(CQYHioFormParts* part, int id) {
    // A step runs only if the one before it returned 0, and the first failure is the result. A
    // save refused by the part's own check therefore reaches the caller as that code.
    CQ8DataIO io;
    int rc = io.OpenCreate(part);
    if (rc == 0) rc = io.NewRecord(nullptr, part, std::to_string(id).c_str());
    if (rc == 0) rc = io.SaveAll(part);
    return rc;
  }
  // Reads record id into the part, lets change act on it, and writes it back in place.
  int Rewrite(CQYHioFormParts* part, int id, const std::function<void()>& change) {
    // The change has to come after GetCurrent, which loads the record over the part's members, and
    // before Update, which writes them. When the open or the read fails, change is not called and
    // nothing is written.
    CQ8DataIO io;
    int rc = io.OpenUpdateById(part, id);
    if (rc == 0) rc = io.GetCurrent(part);
    if (rc != 0) return rc;
    change();
    return io.Update(part, id);
  }
};

TEST(FormParts, FreshAndClearedPartHoldTheDefaults) {
  CQYHioFormParts part;
  // Shared by the fresh and the cleared part, so both are held to one list of defaults; note that
  // namehide and br start as "1".
  auto expectDefaults = [&](const char* when) {
    EXPECT_STREQ(part.type().Get(), "") << when;
    EXPECT_STREQ(part.htmlparts().Get(), "") << when;
    EXPECT_STREQ(part.name().Get(), "") << when;
    EXPECT_STREQ(part.namehide().Get(), "1") << when;
    EXPECT_STREQ(part.preval().Get(), "") << when;
    EXPECT_STREQ(part.hissuchk().Get(), "0") << when;
    EXPECT_STREQ(part.br().Get(), "1") << when;
    EXPECT_STREQ(part.partshide().Get(), "0") << when;
    EXPECT_STREQ(part.selval().Get(), "") << when;
    EXPECT_STREQ(part.inskind().Get(), "0") << when;
  };
  expectDefaults("fresh");
  EXPECT_FALSE(part.hidden_file() || part.named() || part.read_only() || part.show_hidden_names() ||
               part.only_br() || part.view_only());
  EXPECT_TRUE(part.check());

  // Gives the members values other than their defaults first; otherwise a Clear that forgot one
  // would go unnoticed.
  for (const char* key : {"htmlparts", "type", "Name", "preval", "selval"}) {
    part.SetValue(key, "5");
  }
  part.SetValue("namehide", "0");
  part.SetValue("hissuchk", "1");
  part.SetValue("br", "0");
  part.SetValue("partshide", "1");
  part.SetValue("inskind", "2");
  // Flags, user and suffix are not data of the record. Clear has to leave them, or a part cleared
  // between two reads would turn to another store.
  part.set_named(true);
  part.set_view_only(true);
  part.user_id().Set("12");
  ASSERT_EQ(part.SetSuffix("x"), 0);
  part.Clear();
  expectDefaults("cleared");
  EXPECT_TRUE(part.named() && part.view_only());
  EXPECT_STREQ(part.user_id().Get(), "12");
  EXPECT_EQ(part.suffix(), "x");
}

// The keys match in any letter case, but only as whole names: "pre" is not taken for "preval". A
// case with a null member checks the return code alone.
TEST(FormParts, SetValueByKeyWithoutLetterCase) {
  using Member = const CQ8String& (CQYHioFormParts::*)() const;
  const struct {
    const char* key;
    const char* value;
    int rc;
    Member member;
    const char* held;
  } kCases[] = {
      {"HTMLPARTS", "<B>", 0, &CQYHioFormParts::htmlparts, "<B>"},
      {"Type", "10", 0, nullptr, nullptr},
      {"type", "12", kValueInvalid, nullptr, nullptr},
      {"name", "Label", 0, &CQYHioFormParts::name, "Label"},
      {"NameHide", "2", kValueInvalid, nullptr, nullptr},
      {"preval", "v", 0, &CQYHioFormParts::preval, "v"},
      {"hissuchk", "1", 0, nullptr, nullptr},
      {"BR", "checked", 0, nullptr, nullptr},
      {"partshide", "1", 0, nullptr, nullptr},
      {"selval", "1,2", 0, &CQYHioFormParts::selval, "1,2"},
      {"inskind", "4", kValueInvalid, nullptr, nullptr},
      {"fsize", "3", kQ8UnknownKey, nullptr, nullptr},
      {"pre", "v", kQ8UnknownKey, nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    CQYHioFormParts part;
    EXPECT_EQ(part.SetValue(c.key, c.value), c.rc) << c.key;
    if (c.member != nullptr) {
      EXPECT_STREQ((part.*c.member)().Get(), c.held) << c.key;
    }
  }
  CQYHioFormParts part;
  part.SetValue("Type", "10");
  EXPECT_TRUE(part.type().IsAttach());
  // A refused value does not leave the old one standing: type goes from "10" to empty.
  part.SetValue("type", "12");
  EXPECT_STREQ(part.type().Get(), "");
  // The refused value leaves "0" here, which is not the "1" of a fresh part, so a bad namehide
  // shows the name.
  part.SetValue("NameHide", "2");
  EXPECT_STREQ(part.namehide().Get(), "0");
  // Set to "0" first, so that the "1" expected next comes from "checked" and not from the default.
  part.SetValue("BR", "0");
  part.SetValue("BR", "checked");
  EXPECT_STREQ(part.br().Get(), "1");
  part.SetValue("inskind", "2");
  part.SetValue("inskind", "4");
  EXPECT_STREQ(part.inskind().Get(), "0");
  EXPECT_EQ(part.SetValue(nullptr, "x"), kQ8UnknownKey);
}

// Only namehide "1" hides the name, and the show flag overrides that; an empty namehide counts as
// shown.
TEST(FormParts, NameIsHiddenUnlessHiddenNamesAreShown) {
  const struct {
    const char* namehide;
    bool show;
    const char* expected;
  } kCases[] = {
      {"1", false, ""},
      {"1", true, "Label"},
      {"0", false, "Label"},
      {"", false, "Label"},
  };
  for (const auto& c : kCases) {
    CQYHioFormParts part;
    part.SetValue("Name", "Label");
    part.SetValue("namehide", c.namehide);
    part.set_show_hidden_names(c.show);
    EXPECT_STREQ(part.GetName(), c.expected) << c.namehide << " " << c.show;
  }
}

// The length is an upper bound for the text, not its exact size: the bytes of name and value plus
// 4. "ab" and "xyz" give 2 + 3 + 4 = 9, while the text "ab xyz " has 7 bytes. An empty piece adds
// neither itself nor its blank to the text.
TEST(FormParts, TextLengthAndAppendText) {
  const struct {
    const char* name;
    const char* preval;
    int length;
    const char* text;
  } kCases[] = {
      {"ab", "xyz", 9, "ab xyz "},
      {"", "xyz", 7, "xyz "},
      {"ab", "", 6, "ab "},
      {"", "", 4, ""},
  };
  for (const auto& c : kCases) {
    CQYHioFormParts part;
    // Without this the default "1" would hide the name and leave it out of length and text.
    part.SetValue("namehide", "0");
    part.SetValue("Name", c.name);
    part.SetPreval(c.preval);
    EXPECT_EQ(part.GetTextLength(), c.length) << c.name << "/" << c.preval;
    // Starts non-empty to show that the text is added behind what is already there.
    string text = ">";
    EXPECT_EQ(part.AppendText(&text), 0);
    EXPECT_EQ(text, string(">") + c.text);
  }
}

// The name is built in a fixed order: user directory, "tmp/formparts", "hide", then a dot and the
// suffix. An empty user and "0" both mean no user directory, and the id is read as a number, so
// "007" leads to q8user/7.
TEST(FormParts, StoreNameFollowsUserHiddenFlagAndSuffix) {
  const struct {
    const char* user;
    bool hidden;
    const char* suffix;
    const char* store;
  } kCases[] = {
      {"", false, "", "tmp/formparts"},
      {"0", true, "", "tmp/formpartshide"},
      {"12", true, "x", "q8user/12/tmp/formpartshide.x"},
      {"007", false, "", "q8user/7/tmp/formparts"},
      {"", false, "bak", "tmp/formparts.bak"},
  };
  for (const auto& c : kCases) {
    CQYHioFormParts part;
    part.user_id().Set(c.user);
    part.set_hidden_file(c.hidden);
    ASSERT_EQ(part.SetSuffix(c.suffix), 0);
    string store;
    EXPECT_EQ(part.GetStoreName(&store), 0);
    EXPECT_EQ(store, c.store);
  }
}

// The suffix becomes part of a file name, so separators, dot names and control bytes are refused,
// and 127 bytes is the longest accepted. The pair 0x95 0x5C passes because its 0x5C is the second
// byte of a character.
TEST(FormParts, SuffixMustBeAPlainName) {
  const struct {
    string suffix;
    int rc;
  } kCases[] = {
      {"../x", kValueInvalid},
      {"a/b", kValueInvalid},
      {"..", kValueInvalid},
      {".", kValueInvalid},
      {"a\\b", kValueInvalid},
      {"a\x01", kValueInvalid},
      {"a\x7F", kValueInvalid},
      {"\x95/", kValueInvalid},
      {string(128, 'a'), kValueTooLong},
      {string(127, 'a'), 0},
      {"\x95\x5C", 0},
      {"", 0},
      {"v.1", 0},
  };
  for (const auto& c : kCases) {
    CQYHioFormParts part;
    // A refused suffix has to leave this one in force, while an accepted empty one removes it.
    ASSERT_EQ(part.SetSuffix("old"), 0);
    EXPECT_EQ(part.SetSuffix(c.suffix.c_str()), c.rc) << c.suffix;
    EXPECT_EQ(part.suffix(), c.rc == 0 ? c.suffix : "old") << c.suffix;
  }
}

TEST_F(FormPartsTest, PerUserHiddenStoreIsWrittenWhereItsNameSays) {
  CQYHioFormParts part;
  part.user_id().Set("12");
  part.set_hidden_file(true);
  ASSERT_EQ(part.SetSuffix("x"), 0);
  part.SetValue("Name", "L");
  ASSERT_EQ(Save(&part, 1), 0);
  EXPECT_TRUE(Exists("q8user/12/tmp/formpartshide.x"));
  EXPECT_FALSE(Exists(kStore));

  // The record does not hold user, hidden flag or suffix, so the reading part needs the same three
  // before Read can find the file.
  CQYHioFormParts back;
  back.user_id().Set("12");
  back.set_hidden_file(true);
  ASSERT_EQ(back.SetSuffix("x"), 0);
  ASSERT_EQ(back.Read(1), 0);
  EXPECT_STREQ(back.name().Get(), "L");
}

// The record has no inskind item, only br: kind "2" is written as br=0 and the others as br=1.
// Reading turns br=0 into "2" and br=1 into "1", so kinds "0" and "3" do not survive the round
// trip.
TEST_F(FormPartsTest, LineBreakIsWrittenFromTheInsertKindAndReadBackIntoIt) {
  const struct {
    const char* inskind;
    const char* br;
    const char* readBack;
  } kCases[] = {{"0", "1", "1"}, {"1", "1", "1"}, {"2", "0", "2"}, {"3", "1", "1"}};
  for (const auto& c : kCases) {
    CQYHioFormParts part;
    part.SetValue("type", "3");
    part.SetValue("Name", "L");
    part.SetValue("preval", "v");
    part.SetValue("inskind", c.inskind);
    // A store left from the previous case would make the comparison of the whole file fail.
    std::remove(File(kStore).c_str());
    ASSERT_EQ(Save(&part, 1), 0);
    EXPECT_EQ(Get(kStore), Record("1", {"type=3", "Name=L", "namehide=1", "preval=v", "hissuchk=0",
                                        string("br=") + c.br, "partshide=0"}))
        << c.inskind;
    CQYHioFormParts back;
    ASSERT_EQ(back.Read(1), 0);
    EXPECT_STREQ(back.br().Get(), c.br);
    EXPECT_STREQ(back.inskind().Get(), c.readBack) << c.inskind;
    EXPECT_EQ(back.GetObjID(), 1);
  }
}

TEST_F(FormPartsTest, EmptyMembersLeaveNoItem) {
  // The record starts with the items that are emptied below, so their absence afterwards means
  // they were removed and not merely never written.
  Put(kStore, Record("1", {"htmlparts=<B>", "type=3", "Name=old", "namehide=0", "preval=p",
                           "hissuchk=0", "br=1", "selval=1,2", "partshide=0"}));
  CQYHioFormParts part;
  ASSERT_EQ(Rewrite(&part, 1,
                    [&] {
                      part.SetValue("Name", "");
                      part.SetPreval("");
                      part.SetValue("selval", "");
                    }),
            0);
  // The base part's definition is empty too, so "htmlparts" goes as well.
  EXPECT_EQ(Get(kStore),
            Record("1", {"type=3", "namehide=0", "hissuchk=0", "br=1", "partshide=0"}));
}

TEST_F(FormPartsTest, SetBrChangesOnlyTheLineBreakOnce) {
  // "unit" is an item the part does not know, and "htmlparts" is one that a whole write by the
  // base part would drop; both have to survive a write of the line break alone.
  const string first = Record(
      "1", {"unit=kg", "htmlparts=<INPUT name=\"fp1\" value=\"\">", "Name=A", "br=1", "type=3"});
  const string second = Record("2", {"Name=B", "br=0"});
  Put(kStore, first + second);
  CQYHioFormParts part;
  // SetBr marks the next write as one of br only. The members missing from the record, such as
  // namehide, are therefore not added here.
  ASSERT_EQ(Rewrite(&part, 1, [&] { EXPECT_EQ(part.SetBr(false), 0); }), 0);
  string expected = first;
  expected.replace(expected.find("br=1"), 4, "br=0");
  EXPECT_EQ(Get(kStore), expected + second);
  // The mark lasts for one write; left set, it would keep later changes of other members out of
  // the file.
  EXPECT_FALSE(part.only_br());

  // The next write is a whole one again: the base part's definition is empty, and the members
  // that were absent are added.
  ASSERT_EQ(Rewrite(&part, 1, [] {}), 0);
  // Known items keep their places and the new ones go to the end. br stays "0" because reading it
  // set the insert kind to "2", which is written as "0" again.
  EXPECT_EQ(Get(kStore), Record("1", {"unit=kg", "Name=A", "br=0", "type=3", "namehide=1",
                                      "hissuchk=0", "partshide=0"}) +
                             second);
}

// One bad item does not fail the read: type=12 leaves the type empty and the remaining items are
// still taken. The insert kind follows br even when br is absent, so record 3 ends with "1" where
// a fresh part has "0".
TEST_F(FormPartsTest, ReadLeavesAbsentItemsAndRefusedValuesAtTheirDefaults) {
  Put(kStore, Record("1", {"type=12", "Name=L", "br=0", "hissuchk=7"}) +
                  Record("2", {"br=x", "namehide=0"}) + Record("3", {}));
  const struct {
    int id;
    const char* type;
    const char* name;
    const char* namehide;
    const char* hissuchk;
    const char* br;
    const char* inskind;
  } kCases[] = {
      {1, "", "L", "1", "0", "0", "2"},
      {2, "", "", "0", "0", "1", "1"},
      {3, "", "", "1", "0", "1", "1"},
  };
  for (const auto& c : kCases) {
    CQYHioFormParts part;
    ASSERT_EQ(part.Read(c.id), 0);
    EXPECT_STREQ(part.type().Get(), c.type) << c.id;
    EXPECT_STREQ(part.name().Get(), c.name) << c.id;
    EXPECT_STREQ(part.namehide().Get(), c.namehide) << c.id;
    EXPECT_STREQ(part.hissuchk().Get(), c.hissuchk) << c.id;
    EXPECT_STREQ(part.br().Get(), c.br) << c.id;
    EXPECT_STREQ(part.inskind().Get(), c.inskind) << c.id;
  }
  CQYHioFormParts part;
  EXPECT_EQ(part.Read(9), kQ8NotFound);
}

// A '>' inside quotes does not end a tag, closing tags and text are not handed on, and a tag that
// is never closed is dropped without an error.
TEST_F(FormPartsTest, DefinitionParseDecidesNamedAndReadOnly) {
  const struct {
    const char* htmlparts;
    bool viewOnly;
    bool namedBefore;  // the opposite where an INPUT tag must decide it
    bool named;
    bool readOnly;
    std::vector<string> tags;
  } kCases[] = {
      {"", false, false, false, true, {}},
      {"<INPUT name=\"fp3\" value=\"\">",
       false,
       false,
       true,
       false,
       {"INPUT name=\"fp3\" value=\"\""}},
      {"<INPUT value=\"\" readonly>", false, true, false, true, {"INPUT value=\"\" readonly"}},
      {"<INPUT value=\"\" READONLY>", false, true, false, false, {"INPUT value=\"\" READONLY"}},
      {"<INPUT name=\"fp3\">", true, false, true, true, {"INPUT name=\"fp3\""}},
      {"<FONT size=2><INPUT name=\"\" value=\"a>b\"></FONT>x",
       false,
       true,
       false,
       false,
       {"FONT size=2", "INPUT name=\"\" value=\"a>b\""}},
      {"<B>text</B>", false, false, false, true, {"B"}},
      {"<INPUT name=x", false, false, false, true, {}},
  };
  for (const auto& c : kCases) {
    EchoPart part;
    part.SetValue("htmlparts", c.htmlparts);
    part.set_view_only(c.viewOnly);
    // Set after the definition and to the opposite of the expected result for the INPUT cases, so
    // that the parse has to change it.
    part.set_named(c.namedBefore);
    EXPECT_EQ(part.AnalyzeHtmlParts(), 0) << c.htmlparts;
    EXPECT_EQ(part.named(), c.named) << c.htmlparts;
    // A view-only part comes out read-only even though its INPUT tag has no readonly attribute.
    EXPECT_EQ(part.read_only(), c.readOnly) << c.htmlparts;
    EXPECT_EQ(part.tags, c.tags) << c.htmlparts;
  }
}

TEST_F(FormPartsTest, FailingTagEndsTheParseButNotTheRead) {
  Put(kStore, Record("1", {"htmlparts=<X><INPUT name=\"fp1\"><Y>", "Name=L", "br=1"}));
  EchoPart parsed;
  // Any code that is not kQ8UnknownKey should end the parse, so <X> is the only tag seen and the
  // INPUT behind it is never reached.
  parsed.tag_failure = kValueInvalid;
  parsed.SetValue("htmlparts", "<X><INPUT name=\"fp1\"><Y>");
  EXPECT_EQ(parsed.ParseHtmlParts(), kValueInvalid);
  EXPECT_EQ(parsed.tags, std::vector<string>{"X"});

  EchoPart read;
  read.tag_failure = kValueInvalid;
  // The parse failure is not passed on: the record counts as read, and the part keeps the
  // read-only state the parse began with.
  EXPECT_EQ(read.Read(1), 0);
  EXPECT_STREQ(read.name().Get(), "L");
  EXPECT_TRUE(read.read_only());
}

// Label and value are both escaped. The red mark of a required part stands before the control and
// is left out when the part is view-only. Id 0 gives the control name "fp" without a number, and
// an unnamed part gives an empty name.
TEST(FormParts, RenderingFrame) {
  const struct {
    int id;
    bool named, readOnly, viewOnly;
    const char* hissuchk;
    const char* html;
  } kCases[] = {
      {3, true, false, false, "1",
       "<FONT size=\"2\">A&#38;B</FONT><FONT size=\"2\" color=\"#FF0000\">*</FONT>"
       "<INPUT name=\"fp3\" value=\"v&#60;\">"},
      {0, true, false, false, "0",
       "<FONT size=\"2\">A&#38;B</FONT><INPUT name=\"fp\" value=\"v&#60;\">"},
      {3, false, false, false, "0",
       "<FONT size=\"2\">A&#38;B</FONT><INPUT name=\"\" value=\"v&#60;\">"},
      {3, true, true, false, "1",
       "<FONT size=\"2\">A&#38;B</FONT><FONT size=\"2\" color=\"#FF0000\">*</FONT>"
       "<INPUT value=\"v&#60;\" readonly>"},
      {3, true, false, true, "1",
       "<FONT size=\"2\">A&#38;B</FONT>&nbsp;<FONT size=\"2\">v&#60;</FONT>"},
  };
  for (const auto& c : kCases) {
    EchoPart part;
    part.SetObjID(c.id);
    part.SetValue("Name", "A&B");
    part.SetValue("namehide", "0");
    part.SetValue("hissuchk", c.hissuchk);
    part.SetPreval("v<");
    part.set_named(c.named);
    part.set_read_only(c.readOnly);
    part.set_view_only(c.viewOnly);
    EXPECT_STREQ(part.GetHtml(), c.html) << c.id << c.named << c.readOnly << c.viewOnly;
  }
  // Without a label the view-only value stands alone.
  EchoPart part;
  part.SetPreval("v");
  part.set_view_only(true);
  EXPECT_STREQ(part.GetHtml(), "<FONT size=\"2\">v</FONT>");
}

// The posted name is compared as text with "fp" and the id, so "fp03" does not reach part 3. A
// part with id 0 answers to "fp0", although its control is rendered as "fp".
TEST(FormParts, FormValueIsTakenByTheOwnControlNameOnly) {
  const struct {
    int id;
    const char* name;
    int rc;
    const char* preval;
  } kCases[] = {
      {3, "fp3", 0, "new"},
      {3, "fp4", kQ8UnknownKey, "old"},
      {3, "FP3", kQ8UnknownKey, "old"},
      {3, "fp03", kQ8UnknownKey, "old"},
      {0, "fp0", 0, "new"},
      {0, "fp", kQ8UnknownKey, "old"},
      {3, nullptr, kQ8UnknownKey, "old"},
  };
  for (const auto& c : kCases) {
    EchoPart part;
    part.SetObjID(c.id);
    part.set_named(true);
    part.SetPreval("old");
    EXPECT_STRNE(part.GetHtml(), "");  // cached before the change
    EXPECT_EQ(part.SetFormValue(c.name, "new"), c.rc) << (c.name ? c.name : "null");
    EXPECT_STREQ(part.preval().Get(), c.preval);
    // Looks at the rendering as well as the member, because the HTML was cached while the value
    // was still "old".
    EXPECT_NE(string(part.GetHtml()).find(string("value=\"") + c.preval + "\""), string::npos)
        << part.GetHtml();
  }
}

// GetHtml and GetValueText serve cached strings, so a setter that forgets to empty them would show
// stale output.
TEST(FormParts, EveryChangeEmptiesBothCaches) {
  using Change = std::function<void(EchoPart*)>;
  const struct {
    const char* what;
    Change change;
  } kChanges[] = {
      {"SetValue", [](EchoPart* p) { p->SetValue("preval", "changed"); }},
      {"SetValue namehide", [](EchoPart* p) { p->SetValue("namehide", "0"); }},
      {"SetFormValue", [](EchoPart* p) { p->SetFormValue("fp3", "changed"); }},
      {"SetPreval", [](EchoPart* p) { p->SetPreval("changed"); }},
      {"ClearValue", [](EchoPart* p) { p->ClearValue(); }},
      {"SetBr", [](EchoPart* p) { p->SetBr(false); }},
      {"named", [](EchoPart* p) { p->set_named(false); }},
      {"read-only", [](EchoPart* p) { p->set_read_only(true); }},
      {"view-only", [](EchoPart* p) { p->set_view_only(true); }},
      {"hidden names", [](EchoPart* p) { p->set_show_hidden_names(true); }},
      {"Clear", [](EchoPart* p) { p->Clear(); }},
  };
  for (const auto& c : kChanges) {
    EchoPart part;
    part.SetObjID(3);
    part.set_named(true);
    // The label starts hidden by the default namehide, which is what makes the two changes that
    // reveal names visible in the HTML.
    part.SetValue("Name", "label");
    part.SetPreval("value");
    // A part whose rendering ignores the br flag still renders anew after SetBr; the point is
    // that nothing stale is served, so the caches are compared with a fresh rendering.
    string before = part.GetHtml();
    // Both results are copied before the change, since the comparison at the end needs the old
    // text.
    string text = part.GetValueText();
    c.change(&part);
    CQ8String fresh;
    // Calls the rendering directly, past the cache, to get the output that GetHtml has to match
    // now.
    part.MakeHtml(&fresh, true);
    EXPECT_STREQ(part.GetHtml(), fresh.Get()) << c.what;
    EXPECT_STREQ(part.GetValueText(), part.preval().Get()) << c.what;
    // EchoPart's output does not depend on br, so for SetBr there is no visible difference to ask
    // for.
    if (string(c.what) != "SetBr") {
      EXPECT_TRUE(before != part.GetHtml() || text != part.GetValueText()) << c.what;
    }
  }
}

// A user could never fill in a required part that is read-only and empty. CheckDefinition reports
// this whatever the check flag says; only the save consults the flag, so the second case is
// reported and still stored.
TEST_F(FormPartsTest, RequiredReadOnlyPartWithoutValueIsRefusedWhenChecked) {
  const struct {
    bool readOnly;
    const char* hissuchk;
    const char* preval;
    bool check;
    int definition;
    int rc;
  } kCases[] = {
      {true, "1", "", true, kValueRequired, kValueRequired},
      {true, "1", "", false, kValueRequired, 0},
      {true, "1", "v", true, 0, 0},
      {false, "1", "", true, 0, 0},
      {true, "0", "", true, 0, 0},
  };
  for (const auto& c : kCases) {
    CQYHioFormParts part;
    part.set_read_only(c.readOnly);
    part.SetValue("hissuchk", c.hissuchk);
    part.SetPreval(c.preval);
    part.set_check(c.check);
    EXPECT_EQ(part.CheckDefinition(), c.definition);
    std::remove(File(kStore).c_str());
    EXPECT_EQ(Save(&part, 1), c.rc);
    // A refused save must leave no record behind.
    EXPECT_EQ(Get(kStore).empty(), c.rc != 0);
  }
}

// The typed value goes into "preval" only and the stored control keeps value="", so the value is
// not held twice. The control is called fp7 although the test never sets an id: the save gives the
// part its id before the definition is built.
TEST_F(FormPartsTest, BareDefinitionIsStoredAsHtmlparts) {
  EchoPart part;
  part.set_named(true);
  part.SetPreval("typed");
  ASSERT_EQ(Save(&part, 7), 0);
  EXPECT_EQ(Get(kStore), Record("7", {"htmlparts=<INPUT name=\"fp7\" value=\"\">", "namehide=1",
                                      "preval=typed", "hissuchk=0", "br=1", "partshide=0"}));
  EchoPart back;
  ASSERT_EQ(back.Read(7), 0);
  EXPECT_TRUE(back.named());
  EXPECT_FALSE(back.read_only());
  // Reading recovers the named flag from the stored control, and rendering puts the value back
  // into it.
  EXPECT_STREQ(back.GetHtml(), "<INPUT name=\"fp7\" value=\"typed\">");
}

// Parts of one form, each record with an item no base part writes, so that a rewrite of a
// record can be told from the record kept as it was.
string Part(int id, const char* br) {
  return Record(std::to_string(id), {"Name=P" + std::to_string(id), string("br=") + br, "unit=u"});
}

TEST_F(FormPartsTest, RemovalHandsTheLineBreakOn) {
  // br=1 begins a line and br=0 continues it, so the four parts form two lines: P1 P2 and P3 P4.
  const string p1 = Part(1, "1"), p2 = Part(2, "0"), p3 = Part(3, "1"), p4 = Part(4, "0");
  string p2Begins = p2, p4Begins = p4;
  // The expected record differs in this one digit; "unit" stays and no defaults are added, which a
  // whole rewrite would do.
  p2Begins.replace(p2Begins.find("br=0"), 4, "br=1");
  p4Begins.replace(p4Begins.find("br=0"), 4, "br=1");
  const struct {
    string file;
    int remove;
    string after;
  } kCases[] = {
      {p1 + p2 + p3 + p4, 1, p2Begins + p3 + p4},  // the next part continued the line
      {p1 + p2 + p3 + p4, 3, p1 + p2 + p4Begins},
      {p1 + p2 + p3 + p4, 2, p1 + p3 + p4},  // a continuing part hands nothing on
      {p1 + p3 + p4, 1, p3 + p4},            // the next part begins a line already
      {p1 + p2, 2, p1},
      {p1, 1, ""},
  };
  for (const auto& c : kCases) {
    Put(kStore, c.file);
    CQYHioFormParts part;
    // Removal loads the record into the part, so a value left from earlier use must not remain in
    // it.
    part.SetPreval("stale");
    EXPECT_EQ(part.RemoveFromFile(c.remove), 0) << c.remove;
    EXPECT_EQ(Get(kStore), c.after) << c.remove;
    // The part holds the removed one.
    EXPECT_EQ(part.GetObjID(), c.remove);
    EXPECT_EQ(string(part.name().Get()), "P" + std::to_string(c.remove));
    EXPECT_STREQ(part.preval().Get(), "");
  }
  EXPECT_TRUE(NoBackupsLeft());
}

// A missing store and a missing record give the same answer, and the attempt must not create the
// file.
TEST_F(FormPartsTest, RemovalOfAnAbsentPartChangesNothing) {
  CQYHioFormParts part;
  EXPECT_EQ(part.RemoveFromFile(1), kQ8NotFound);
  EXPECT_FALSE(Exists(kStore));
  const string file = Part(1, "1") + Part(2, "0");
  Put(kStore, file);
  EXPECT_EQ(part.RemoveFromFile(3), kQ8NotFound);
  EXPECT_EQ(Get(kStore), file);
  EXPECT_TRUE(NoBackupsLeft());
}

TEST_F(FormPartsTest, FailedSaveOfARemovalRollsTheFileBack) {
  const string file = Part(1, "1") + Part(2, "0");
  Put(kStore, file);
  platform::ScopedTestEnv env;
  env.FailNext(platform::Op::kWrite, platform::Error::kDiskFull, "tmp/formparts");
  CQYHioFormParts part;
  // Removing part 1 would also turn br=0 of part 2 into br=1, so the old bytes afterwards show
  // that neither change was kept.
  EXPECT_EQ(part.RemoveFromFile(1), kQ8WriteFailed);
  EXPECT_EQ(Get(kStore), file);
  EXPECT_TRUE(NoBackupsLeft());
}

TEST_F(FormPartsTest, RemovalFromAFileHeldByAnotherProcessIsTriedTenTimes) {
  const string file = Part(1, "1") + Part(2, "0");
  Put(kStore, file);
  Child holder(ProbePath(), {"hold", File(kStore), "rw", "none"});
  // Waits until the other process really has the file; without this the removal could open it
  // first and succeed.
  ASSERT_EQ(holder.ReadLine(), "held");
  {
    platform::ScopedTestEnv env;
    CQYHioFormParts part;
    EXPECT_EQ(part.RemoveFromFile(1), kQ8FileBusy);
    // Ten attempts at the open for update, a second after each busy one.
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(10, 1000u));
  }
  // The holder has to let go and end before the test reads the file itself.
  holder.CloseInput();
  holder.Wait();
  EXPECT_EQ(Get(kStore), file);
}

// Even when asked of a derived kind, NewPart makes a plain base part with its defaults; the caller
// gives it back through DeletePart, which also accepts null.
TEST(FormParts, NewPartIsABasePartThatDeletePartFrees) {
  EchoPart maker;
  CQYHioFormParts* part = maker.NewPart();
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(dynamic_cast<EchoPart*>(part), nullptr);
  EXPECT_STREQ(part->namehide().Get(), "1");
  maker.DeletePart(part);
  maker.DeletePart(nullptr);
  // A kind deleted through a base pointer runs its own destructor.
  CQ8Object* object = new EchoPart;
  delete object;
}

}  // namespace
