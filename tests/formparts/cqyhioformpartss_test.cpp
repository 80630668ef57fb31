#include "formparts/cqyhioformpartss.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "core/object/cq8index.h"
#include "core/object/result_codes.h"
#include "formparts/cqyhioformpartsattach.h"
#include "formparts/cqyhioformpartsautocal.h"
#include "formparts/cqyhioformpartschoice.h"
#include "formparts/cqyhioformpartsdate.h"
#include "formparts/cqyhioformpartsinput.h"
#include "formparts/cqyhioformpartsnumber.h"
#include "formparts/cqyhioformpartsstr.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/formparts/kinds_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

string Part(int id, const string& kind, const string& more = "") {
  string record = "object " + std::to_string(id) + "\r\n";
  if (!kind.empty()) record += "type=" + kind + "\r\n";
  return record + more + "end\r\n";
}

void Fill(CQ8Index* list, const vector<int>& ids) {
  for (int id : ids) list->AddID(id, true);
}

class FormPartssTest : public StoreTest {
 protected:
  // The form "forms/<name>": its parts files under the data directory, its attachment folders
  // under the file directory.
  string AttachBase(const string& name) { return dir_.Sub("file/forms/" + name); }
  CQYHioFormPartssInDir Form(const string& name) {
    return CQYHioFormPartssInDir("forms/" + name, AttachBase(name));
  }
  void Touch(const string& path, const string& bytes = "x") {
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, bytes);
  }
  vector<string> Folders(const string& dir) {
    vector<string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FormPartssTest, MakesEveryKindItsRecordNames) {
  string file;
  for (int kind = 1; kind <= 11; ++kind) file += Part(kind, std::to_string(kind), "Name=p\r\n");
  file += Part(12, "", "Name=plain\r\n");
  Put("forms/a/formparts", file);
  auto form = Form("a");
  ASSERT_EQ(form.LoadParts(), 0);
  const std::type_info* kTypes[] = {
      &typeid(CQYHioFormPartsStr),      &typeid(CQYHioFormPartsStrs),
      &typeid(CQYHioFormPartsInput),    &typeid(CQYHioFormPartsTextarea),
      &typeid(CQYHioFormPartsNumber),   &typeid(CQYHioFormPartsDate),
      &typeid(CQYHioFormPartsCheckbox), &typeid(CQYHioFormPartsRadio),
      &typeid(CQYHioFormPartsSelect),   &typeid(CQYHioFormPartsAttach),
      &typeid(CQYHioFormPartsAutoCal),  &typeid(CQYHioFormParts)};
  ASSERT_EQ(form.count(), 12);
  for (int k = 0; k < 12; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(typeid(*form.part(k)), *kTypes[k]);
    EXPECT_EQ(form.part(k)->GetObjID(), k + 1);
    EXPECT_EQ(form.part(k)->type().Get(), k < 11 ? std::to_string(k + 1) : "");
    EXPECT_STREQ(form.part(k)->name().Get(), k < 11 ? "p" : "plain");
  }

  // A kind the factory does not know fails the load; the parts before it stay.
  Put("forms/b/formparts", Part(1, "3") + Part(2, "12") + Part(3, "3"));
  auto bad = Form("b");
  EXPECT_EQ(bad.LoadParts(), kValueInvalid);
  EXPECT_EQ(IdsOf(bad), vector<int>{1});

  // No parts file: no parts.
  auto none = Form("none");
  EXPECT_EQ(none.LoadParts(), 0);
  EXPECT_EQ(none.count(), 0);
}

TEST_F(FormPartssTest, LoadsVisibleHiddenOrBothWithTheFilterBackInPlace) {
  Put("forms/a/formparts", Part(1, "5") + Part(2, "3") + Part(3, "11", "selval=1,2\r\n"));
  Put("forms/a/formpartshide", Part(1, "3") + Part(3, "5") + Part(4, "4"));
  struct Case {
    const char* name;
    bool hidden;
    bool both;
    bool numbers;
    vector<int> filter;  // empty: none
    vector<int> ids;
    bool hidden_after;
  };
  const Case kCases[] = {
      {"visible", false, false, false, {}, {1, 2, 3}, false},
      {"hidden", true, false, false, {}, {-1, -3, -4}, true},
      {"both", false, true, false, {}, {1, 2, 3, -1, -3, -4}, false},
      {"numbers only", false, true, true, {}, {1, 3, -3}, false},
      {"filter 3 and -3", false, true, false, {3, -3}, {3, -3}, false},
      {"filter -4 on the hidden file", true, false, false, {-4, 4}, {-4}, true},
      {"filter without hidden ids", false, true, false, {2}, {2}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto form = Form("a");
    form.set_hidden(c.hidden);
    form.set_load_both(c.both);
    form.set_numbers_only(c.numbers);
    CQ8Index filter;
    Fill(&filter, c.filter);
    if (!c.filter.empty()) form.set_id_filter(&filter);
    ASSERT_EQ(form.LoadParts(), 0);
    EXPECT_EQ(IdsOf(form), c.ids);
    EXPECT_EQ(form.hidden(), c.hidden_after);
    EXPECT_EQ(form.id_filter(), c.filter.empty() ? nullptr : &filter);
    for (int k = 0; k < form.count(); ++k) {
      EXPECT_EQ(form.part(k)->hidden_file(), form.part(k)->GetObjID() < 0);
    }
  }

  // A failed load puts the filter back too.
  Put("forms/c/formpartshide", Part(1, "12"));
  auto failing = Form("c");
  failing.set_load_both(true);
  CQ8Index filter;
  Fill(&filter, {1, -1});
  failing.set_id_filter(&filter);
  EXPECT_EQ(failing.LoadParts(), kValueInvalid);
  EXPECT_EQ(failing.id_filter(), &filter);
  EXPECT_FALSE(failing.hidden());
}

// Parts files loaded as the editor loads them (both files) and written back (each file in mode
// 1), three times: every load must hold the same parts, each once.
TEST_F(FormPartssTest, LoadAndSaveAgree) {
  struct Case {
    const char* name;
    string visible;
    string hidden;
    const char* parts;  // per part: id, the kind text, and "+" for a plain part
  };
  const Case kCases[] = {
      {"ids 1 and -1", Part(1, "3"), Part(1, "4"), "1:3 -1:4"},
      // Id 0 belongs to the visible file alone; a copy in the hidden file is none of its own.
      {"id 0", Part(0, "3"), "", "0:3"},
      {"no number for an id", "object x\r\ntype=3\r\nend\r\n", "", "0:3"},
      {"id 0 in both files", Part(0, "3"), Part(0, "4") + Part(2, "5"), "0:3 -2:5"},
      // The writer drops a CR inside a value, so the kind is read without it.
      {"kind with a stray CR", Part(1, "6\r"), Part(1, "10\r"), "1:6 -1:10"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("forms/r/formparts", c.visible);
    if (c.hidden.empty()) {
      fs::remove(File("forms/r/formpartshide"));
    } else {
      Put("forms/r/formpartshide", c.hidden);
    }
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      auto form = Form("r");
      form.set_load_both(true);
      ASSERT_EQ(form.LoadParts(), 0);
      string parts;
      for (int k = 0; k < form.count(); ++k) {
        const CQYHioFormParts* part = form.part(k);
        if (k > 0) parts += ' ';
        parts += std::to_string(part->GetObjID()) + ":" + part->type().Get();
        if (typeid(*part) == typeid(CQYHioFormParts)) parts += '+';
      }
      EXPECT_EQ(parts, c.parts);
      auto visible = Form("r");
      ASSERT_EQ(visible.SaveFrom(&form, 1, false), 0);
      auto hidden = Form("r");
      hidden.set_hidden(true);
      ASSERT_EQ(hidden.SaveFrom(&form, 1, false), 0);
    }
  }
}

TEST_F(FormPartssTest, BuildIdFilterKeepsTheIdsOfTheFile) {
  CQ8Index source;
  Fill(&source, {3, -3, 0, -7, 3, 5});
  for (bool hidden : {false, true}) {
    CQYHioFormPartss parts;
    parts.set_hidden(hidden);
    CQ8Index target;
    ASSERT_EQ(parts.BuildIdFilter(&source, &target), 0);
    vector<int> ids;
    for (int k = 0; k < target.count(); ++k) ids.push_back(target.item(k)->GetObjID());
    EXPECT_EQ(ids, hidden ? vector<int>({3, 7}) : vector<int>({3, 0, 5}));
    EXPECT_EQ(parts.BuildIdFilter(&source, nullptr), kQ8NullArgument);
  }
}

// A source form in memory: an Input 1 with a label, an Input 2, a hidden Input -3.
class SaveTest : public FormPartssTest {
 protected:
  SaveTest() {
    for (int id : {1, 2, -3}) {
      source_.AddPart("3");
      CQYHioFormParts* part = source_.part(source_.count() - 1);
      part->SetObjID(id);
      part->SetValue("Name", ("label" + std::to_string(id)).c_str());
    }
  }
  CQYHioFormPartss source_;
};

TEST_F(SaveTest, ModesSetTheFlagsOfEveryWrittenPart) {
  const string kEditable = "htmlparts=<INPUT type=\"text\" name=\"\" value=\"\" maxlength=\"127\">";
  const string kNamed = "htmlparts=<INPUT type=\"text\" name=\"fp1\" value=\"\" maxlength=\"127\">";
  const string kReadOnly = "htmlparts=<INPUT type=\"text\" value=\"\" maxlength=\"127\" readonly>";
  struct Case {
    int mode;
    string htmlparts;
    int unlabelled_number;  // the result with a Number part without label among the parts
  };
  const Case kCases[] = {
      {1, kEditable, 0},           {2, kNamed, 0},    {3, kEditable, kValueRequired},
      {4, kNamed, kValueRequired}, {5, kReadOnly, 0}, {6, kReadOnly, kValueRequired}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    auto target = Form("t");
    ASSERT_EQ(target.SaveFrom(&source_, c.mode, false), 0);
    const string file = Get("forms/t/formparts");
    EXPECT_NE(file.find("object 1\r\n" + c.htmlparts + "\r\ntype=3\r\nName=label1\r\n"),
              string::npos)
        << file;
    EXPECT_NE(file.find("object 2\r\n"), string::npos);
    EXPECT_EQ(file.find("object 3\r\n"), string::npos);  // hidden parts go to the other file
    EXPECT_EQ(IdsOf(source_), (vector<int>{1, 2, -3}));  // the source keeps its ids

    // The check flag validates before anything is written; the old file stays as it was.
    CQYHioFormPartss withNumber;
    withNumber.AddPart("3");
    withNumber.AddPart("5");
    EXPECT_EQ(target.SaveFrom(&withNumber, c.mode, false), c.unlabelled_number);
    if (c.unlabelled_number != 0) {
      EXPECT_EQ(Get("forms/t/formparts"), file);
    }
    Put("forms/t/formparts", "");
  }
  auto hidden = Form("t");
  hidden.set_hidden(true);
  ASSERT_EQ(hidden.SaveFrom(&source_, 5, false), 0);
  EXPECT_EQ(Get("forms/t/formpartshide").rfind("object 3\r\nhtmlparts=", 0), 0u);
  EXPECT_EQ(Get("forms/t/formpartshide").find("object 1"), string::npos);
}

TEST_F(SaveTest, FailureWhileWritingLeavesTheOldFileByteForByte) {
  const string old = Part(7, "1", "Name=old\r\n") + Part(8, "3");
  Put("forms/t/formparts", old);
  auto target = Form("t");
  for (platform::Op op : {platform::Op::kWrite, platform::Op::kTruncate}) {
    platform::ScopedTestEnv env;
    env.FailNext(op, platform::Error::kDiskFull, "forms");
    EXPECT_NE(target.SaveFrom(&source_, 4, false), 0);
    EXPECT_EQ(Get("forms/t/formparts"), old);
  }
  EXPECT_EQ(target.SaveFrom(&source_, 4, false), 0);
  EXPECT_NE(Get("forms/t/formparts"), old);
}

TEST_F(SaveTest, OtherModesCopyTheFileAndAnEmptySourceRemovesIt) {
  auto source = Form("s");
  Put("forms/s/formparts", Part(4, "5", "Name=n\r\n"));
  ASSERT_EQ(source.LoadParts(), 0);
  for (int mode : {0, 7, -1}) {
    SCOPED_TRACE(mode);
    auto target = Form("t");
    Put("forms/t/formparts", Part(1, "1"));
    EXPECT_EQ(target.SaveFrom(&source, mode, false), 0);
    EXPECT_EQ(Get("forms/t/formparts"), Get("forms/s/formparts"));
  }
  // A form without a directory yet gets one.
  auto fresh = Form("new/deeper");
  EXPECT_EQ(fresh.SaveFrom(&source, 0, false), 0);
  EXPECT_EQ(Get("forms/new/deeper/formparts"), Get("forms/s/formparts"));
  // Nothing left beside the target from the copy.
  EXPECT_EQ(Folders(File("forms/t")), vector<string>{"formparts"});

  auto target = Form("t");
  Touch(AttachBase("t") + "/1/attach00001.txt");
  Touch(AttachBase("t") + "/-1/attach00001.txt");
  CQYHioFormPartss empty;
  EXPECT_EQ(target.SaveFrom(&empty, 4, false), 0);
  EXPECT_FALSE(Exists("forms/t/formparts"));
  EXPECT_EQ(Folders(AttachBase("t")), vector<string>{"-1"});  // the folders of its mode go

  // Copying a form that has no parts file removes the target's.
  Put("forms/t/formparts", Part(1, "1"));
  auto missing = Form("missing");
  EXPECT_EQ(missing.CopyFileTo(&target), 0);
  EXPECT_FALSE(Exists("forms/t/formparts"));
  EXPECT_EQ(target.CopyFileTo(&target), 0);
}

// Only a source not found is a form without parts: one that cannot be looked at, before the copy
// or after a copy that found nothing, fails the copy and leaves the target's parts as they were.
TEST_F(SaveTest, ACopyFailsWhenItsSourceCannotBeLookedAt) {
  using platform::Error;
  using platform::Op;
  Put("forms/s/formparts", Part(4, "5", "Name=n\r\n"));
  const string old = Part(1, "1");
  struct Case {
    const char* name;
    bool copyFinds;  // whether the first copy finds the source
    int skipLooks;   // looks at the source let through before the failing one
    int code;
  };
  const Case kCases[] = {
      {"the first look", true, 0, kQ8PartFilesCopyFailed},
      {"the look after a copy that found nothing", false, 1, kQ8PartFilesCopyFailed},
      {"no failed look: the copy is tried again", false, 99, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("forms/t/formparts", old);
    auto source = Form("s");
    auto target = Form("t");
    platform::ScopedTestEnv env;
    if (!c.copyFinds) env.FailNext(Op::kCopy, Error::kFileNotFound, "forms/s/formparts");
    env.FailNext(Op::kStat, Error::kIoError, "forms/s/formparts", 1, c.skipLooks);
    EXPECT_EQ(source.CopyFileTo(&target), c.code);
    EXPECT_EQ(Get("forms/t/formparts"), c.code == 0 ? Get("forms/s/formparts") : old);
    EXPECT_EQ(Folders(File("forms/t")), vector<string>{"formparts"});
  }
}

TEST_F(FormPartssTest, AttachmentFoldersFollowTheirParts) {
  // Form "a": visible attachment part 1 and hidden attachment part 2, files in place.
  Touch(AttachBase("a") + "/1/attach00001.txt", "visible");
  Touch(AttachBase("a") + "/-2/attach00001.txt", "hidden");
  const string groups =
      "Name=F\r\nobject attach\r\n_item=attach00001.txt\r\nend\r\nobject attachdisp\r\n"
      "_item=a.txt\r\nend\r\nobject mimetype\r\n_item=text/plain\r\nend\r\n";
  Put("forms/a/formparts", Part(1, "10", groups));
  Put("forms/a/formpartshide", Part(2, "10", groups));
  auto a = Form("a");
  a.set_load_both(true);
  ASSERT_EQ(a.LoadParts(), 0);
  ASSERT_EQ(IdsOf(a), (vector<int>{1, -2}));
  auto* visible = dynamic_cast<CQYHioFormPartsAttach*>(a.part(0));
  auto* hidden = dynamic_cast<CQYHioFormPartsAttach*>(a.part(1));
  ASSERT_TRUE(visible && hidden);
  EXPECT_EQ(visible->attachments().source_dir(), AttachBase("a") + "/1");
  EXPECT_EQ(hidden->attachments().source_dir(), AttachBase("a") + "/-2");

  // Saving into another form rebuilds its folders of each file's mode.
  auto b = Form("b");
  ASSERT_EQ(b.SaveFrom(&a, 4, true), 0);
  auto bHidden = Form("b");
  bHidden.set_hidden(true);
  ASSERT_EQ(bHidden.SaveFrom(&a, 6, true), 0);
  EXPECT_EQ(ReadFileBytes(AttachBase("b") + "/1/attach00001.txt"), "visible");
  EXPECT_EQ(ReadFileBytes(AttachBase("b") + "/-2/attach00001.txt"), "hidden");
  EXPECT_EQ(Get("forms/b/formpartshide").rfind("object 2\r\n", 0), 0u);

  // Saving a form onto itself keeps the folders it draws from.
  auto again = Form("a");
  ASSERT_EQ(again.SaveFrom(&a, 4, true), 0);
  EXPECT_EQ(ReadFileBytes(AttachBase("a") + "/1/attach00001.txt"), "visible");
  auto againHidden = Form("a");
  againHidden.set_hidden(true);
  ASSERT_EQ(againHidden.SaveFrom(&a, 6, true), 0);
  EXPECT_EQ(ReadFileBytes(AttachBase("a") + "/-2/attach00001.txt"), "hidden");

  // Without attachments the mode's folders go after the save.
  ASSERT_EQ(b.SaveFrom(&a, 4, false), 0);
  EXPECT_EQ(Folders(AttachBase("b")), vector<string>{"-2"});
}

// A part's folder is a directory named as the part writes its id, or the file an attachment copy
// writes there from a file source; other entries, and links of any name, are not its.
TEST_F(FormPartssTest, DeleteAttachDirsRemovesTheFoldersOfItsMode) {
  for (const char* name : {"-1", "-12", "3", "abc", "-x", "0", "-0", "7 ", "05", "2147483648"}) {
    fs::create_directories(AttachBase("a") + "/" + name);
  }
  Touch(AttachBase("a") + "/-5");
  Touch(AttachBase("a") + "/6");
  TempDir outside;
  Touch(outside.Sub("kept"));
  fs::create_directory_symlink(outside.path(), AttachBase("a") + "/8");
  fs::create_directory_symlink(outside.path(), AttachBase("a") + "/-8");
  auto hidden = Form("a");
  hidden.set_hidden(true);
  EXPECT_EQ(hidden.DeleteAttachDirs(), 0);
  EXPECT_EQ(Folders(AttachBase("a")), (vector<string>{"-0", "-8", "-x", "0", "05", "2147483648",
                                                      "3", "6", "7 ", "8", "abc"}));
  auto visible = Form("a");
  EXPECT_EQ(visible.DeleteAttachDirs(), 0);
  EXPECT_EQ(Folders(AttachBase("a")),
            (vector<string>{"-0", "-8", "-x", "0", "05", "2147483648", "7 ", "8", "abc"}));
  EXPECT_TRUE(fs::exists(outside.Sub("kept")));
  // The collection alone names no folder and removes nothing.
  EXPECT_EQ(CQYHioFormPartss().DeleteAttachDirs(), 0);
}

TEST(FormPartssListTest, AddPartTakesTheNextPositiveId) {
  struct Case {
    vector<int> ids;
    const char* kind;
    int new_id;
    const char* type;
  };
  const Case kCases[] = {
      {{1, 4, 2}, "3", 5, "3"}, {{-1, -2}, "5", 1, "5"},
      {{}, "11", 1, "11"},      {{2}, "12", 3, ""},  // refused: a plain part
      {{2}, "123", 3, ""},  // too long: a plain part too, not another of the last kind
  };
  for (const Case& c : kCases) {
    CQYHioFormPartss parts;
    for (int id : c.ids) {
      parts.AddPart("1");
      parts.part(parts.count() - 1)->SetObjID(id);
    }
    ASSERT_EQ(parts.AddPart(c.kind), 0);
    const CQYHioFormParts* added = parts.part(parts.count() - 1);
    EXPECT_EQ(added->GetObjID(), c.new_id);
    EXPECT_STREQ(added->type().Get(), c.type);
    if (!*c.type) {
      EXPECT_EQ(typeid(*added), typeid(CQYHioFormParts)) << c.kind;
    }
  }
}

// The members a part renders from are handed out read-only: a change goes through SetValue or
// a setter of the part, which empties its caches, so GetHtml never shows an older state.
template <class T>
constexpr bool kReadOnly = std::is_const_v<std::remove_reference_t<T>>;
#define EXPECT_READ_ONLY(Kind, member) \
  EXPECT_TRUE(kReadOnly<decltype(std::declval<Kind&>().member())>) << #Kind "::" #member

TEST(FormPartssListTest, RenderedMembersAreReadOnlyOutsideTheirPart) {
  EXPECT_READ_ONLY(CQYHioFormPartsStr, fsize);
  EXPECT_READ_ONLY(CQYHioFormPartsStr, fcolor);
  EXPECT_READ_ONLY(CQYHioFormPartsStr, bold);
  EXPECT_READ_ONLY(CQYHioFormPartsStr, italic);
  EXPECT_READ_ONLY(CQYHioFormPartsStr, underline);
  EXPECT_READ_ONLY(CQYHioFormPartsStr, arrange);
  EXPECT_READ_ONLY(CQYHioFormPartsInput, size);
  EXPECT_READ_ONLY(CQYHioFormPartsTextarea, rows);
  EXPECT_READ_ONLY(CQYHioFormPartsNumber, unit);
  EXPECT_READ_ONLY(CQYHioFormPartsNumber, unitarrange);
  EXPECT_READ_ONLY(CQYHioFormPartsNumber, minval);
  EXPECT_READ_ONLY(CQYHioFormPartsNumber, maxval);
  EXPECT_READ_ONLY(CQYHioFormPartsDate, yeartype);
  EXPECT_READ_ONLY(CQYHioFormPartsDate, year2);
  EXPECT_READ_ONLY(CQYHioFormPartsDate, year4);
  EXPECT_READ_ONLY(CQYHioFormPartsDate, selmonth);
  EXPECT_READ_ONLY(CQYHioFormPartsDate, selday);
  EXPECT_READ_ONLY(CQYHioFormPartsDate, year_text);
  EXPECT_READ_ONLY(CQYHioFormPartsRadio, options);
  EXPECT_READ_ONLY(CQYHioFormPartsSelect, rows);
  EXPECT_READ_ONLY(CQYHioFormPartsSelect, seltype);
  EXPECT_READ_ONLY(CQYHioFormPartsAttach, attachments);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, decimalpoint);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, caltype);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, valtype1);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, valtype2);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, calopt);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, selval1);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, constval1);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, selval2);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, constval2);
  EXPECT_READ_ONLY(CQYHioFormPartsAutoCal, sum_list);
}
#undef EXPECT_READ_ONLY

TEST(FormPartssListTest, LineBreakAloneChangesNoOtherItemOfAnyKind) {
  for (int kind = 1; kind <= 11; ++kind) {
    SCOPED_TRACE(kind);
    CQYHioFormPartss parts;
    ASSERT_EQ(parts.AddPart(std::to_string(kind).c_str()), 0);
    CQYHioFormParts* part = parts.part(0);
    part->set_check(false);
    part->SetValue("Name", "label");
    part->SetValue("selval1", "2");  // a formula for the calculated part; others refuse the keys
    part->SetValue("selval2", "3");
    MemoryRecord record("1");
    ASSERT_EQ(part->WriteData(record.data()), 0);
    const string before = record.Text();
    // The member changes after the first write must not reach the record.
    part->SetValue("Name", "changed");
    part->SetValue("unit", "kg");
    ASSERT_EQ(part->SetBr(false), 0);
    ASSERT_EQ(part->WriteData(record.data()), 0);
    string expected = before;
    const size_t br = expected.find("br=1\r\n");
    ASSERT_NE(br, string::npos) << before;
    expected.replace(br, 6, "br=0\r\n");
    EXPECT_EQ(record.Text(), expected);
  }
}

TEST(FormPartssListTest, MovesSwapWithinTheList) {
  struct Case {
    const char* name;
    bool up;
    int id;
    int places;
    int result;
    vector<int> order;
  };
  const Case kCases[] = {
      {"third up by 5", true, 3, 5, 2, {3, 1, 2, 4}},
      {"first up", true, 1, 1, kQ8NotFound, {1, 2, 3, 4}},
      {"unknown up", true, 9, 1, kQ8NotFound, {1, 2, 3, 4}},
      {"second down by 1", false, 2, 1, 1, {1, 3, 2, 4}},
      {"first down by 9", false, 1, 9, 3, {2, 3, 4, 1}},
      {"last down", false, 4, 1, kQ8NotFound, {1, 2, 3, 4}},
      {"by 0", false, 2, 0, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartss parts;
    for (int k = 0; k < 4; ++k) parts.AddPart("3");
    EXPECT_EQ(c.up ? parts.MoveUp(c.id, c.places) : parts.MoveDown(c.id, c.places), c.result);
    EXPECT_EQ(IdsOf(parts), c.order);
  }
  CQYHioFormPartss empty;
  EXPECT_EQ(empty.MoveUp(1, 1), 0);
  empty.AddPart("3");
  EXPECT_EQ(empty.MoveDown(1, 1), kQ8NotFound);
}

}  // namespace
}  // namespace q8test
