// The form parts of a report: where the collection keeps its files, the removal of the report's
// directory, and the report's form-parts operations on real files; another process holds a file
// where that matters.
#include "nippo/cq8qyhionippoformpartss.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/object/basepaths.h"
#include "core/object/result_codes.h"
#include "formparts/cqyhioformpartss.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippos.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

// Put and Exists take paths relative to dir_, which SetUp also makes the program's base directory.
// Test and tested code therefore look at the same tree, with the parts files under "data/" and the
// attachment folders under "file/".
class NippoFormPartsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SetBasePaths(dir_.path().c_str()), 0); }
  // Creates the missing parent directories first, so that a test can name a deep path in one call.
  void Put(const string& relative, const string& bytes = "x") {
    const string path = dir_.Sub(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileBytes(path, bytes);
  }
  bool Exists(const string& relative) const { return std::filesystem::exists(dir_.Sub(relative)); }

  TempDir dir_;
};

TEST_F(NippoFormPartsTest, TheFilesLieInTheReportsBucket) {
  struct Case {
    int id;
    bool hidden;
    int rc;
    const char* store;
    const char* div;  // after the file directory
  };
  // The level above the id is id / 1000 + 1 in whole numbers: 999 gives 1, while 1000 and 1999
  // give 2. The hidden flag changes the store's file name but not the attachment folder.
  const Case kCases[] = {
      {999, false, 0, "q8nippo/1/999/formparts", "\\q8nippo/formdiv/1/999"},
      {1000, false, 0, "q8nippo/2/1000/formparts", "\\q8nippo/formdiv/2/1000"},
      {1999, true, 0, "q8nippo/2/1999/formpartshide", "\\q8nippo/formdiv/2/1999"},
      {0, false, kQ8Missing, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    CQ8QYHioNippoFormPartss parts;
    // Id 0 stands for an owner that was never set; both getters must then answer kQ8Missing.
    if (c.id != 0) {
      ASSERT_EQ(parts.owner_id().SetInt(c.id), 0);
    }
    parts.set_hidden(c.hidden);
    string store;
    EXPECT_EQ(parts.GetStoreName(&store), c.rc);
    EXPECT_EQ(store, c.store);
    string div;
    EXPECT_EQ(parts.GetDivDir(&div, nullptr), c.rc);
    // div starts empty in each round, so an empty result after a failure shows that nothing was
    // written to it.
    EXPECT_EQ(div, c.rc == 0 ? GetFileDir() + c.div : "");
  }
  CQ8QYHioNippoFormPartss parts;
  ASSERT_EQ(parts.owner_id().SetInt(1234), 0);
  string div;
  // The second argument becomes one more path level, sign included. An empty text works like the
  // null in the loop above and leaves no trailing slash. div is reused, so each call has to
  // replace the old content.
  EXPECT_EQ(parts.GetDivDir(&div, "-3"), 0);
  EXPECT_EQ(div, GetFileDir() + "\\q8nippo/formdiv/2/1234/-3");
  EXPECT_EQ(parts.GetDivDir(&div, ""), 0);
  EXPECT_EQ(div, GetFileDir() + "\\q8nippo/formdiv/2/1234");
}

TEST_F(NippoFormPartsTest, DeleteFormPartsTakesTheWholeReportDirectoryAndNothingElse) {
  // "extra/x" lies one level deeper, so the removal has to descend into subdirectories and not
  // just unlink the known files.
  for (const char* name : {"formparts", "formpartshide", "notice", "noticeto", "extra/x"}) {
    Put(string("data/q8nippo/2/1234/") + name);
  }
  // The neighbour 1235 shares bucket 2 with 1234, which shows that the removal stops at the
  // report's own directory.
  Put("data/q8nippo/2/1235/formparts");
  Put("file/q8nippo/formdiv/2/1234/3/a.txt");
  Put("file/q8nippo/2/1234/attach00001.txt");

  CQ8Nippo report;
  ASSERT_EQ(report.SetObjID(1234), 0);
  EXPECT_EQ(report.DeleteFormParts(), 0);
  EXPECT_FALSE(Exists("data/q8nippo/2/1234"));
  EXPECT_TRUE(Exists("data/q8nippo/2/1235/formparts"));
  // The parts' attachment folders and the report's attachments lie elsewhere and stay.
  EXPECT_TRUE(Exists("file/q8nippo/formdiv/2/1234/3/a.txt"));
  EXPECT_TRUE(Exists("file/q8nippo/2/1234/attach00001.txt"));

  // Gone already: done again. The bucket stays even when empty.
  EXPECT_EQ(report.DeleteFormParts(), 0);
  ASSERT_EQ(report.SetObjID(1235), 0);
  EXPECT_EQ(report.DeleteFormParts(), 0);
  EXPECT_TRUE(Exists("data/q8nippo/2"));

  // Without an id there is no directory to name, so the call fails instead of falling back to a
  // bucket.
  CQ8Nippo none;
  EXPECT_EQ(none.DeleteFormParts(), kQ8Missing);
}

TEST_F(NippoFormPartsTest, AFileHeldByAnotherProcessStaysAndFailsTheRemoval) {
  Put("data/q8nippo/1/7/formparts");
  Put("data/q8nippo/1/7/notice", "held");
  // The child reports "held" once it has the file. Waiting for that line keeps the removal from
  // running before the file is in use.
  Child holder(ProbePath(), {"hold", dir_.Sub("data/q8nippo/1/7/notice"), "r", "r"});
  ASSERT_EQ(holder.ReadLine(), "held");
  CQ8QYHioNippoFormPartss parts;
  ASSERT_EQ(parts.owner_id().SetInt(7), 0);
  // Only the held file is checked afterwards. Whether "formparts" was already removed when the
  // call failed is left open here.
  EXPECT_EQ(parts.RemoveDir(), kQ8RemoveFailed);
  holder.CloseInput();
  // Waiting for the child's end matters: until the process is gone the file may still be held, and
  // the second removal could fail.
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(ReadFileBytes(dir_.Sub("data/q8nippo/1/7/notice")), "held");
  // Released, it goes.
  EXPECT_EQ(parts.RemoveDir(), 0);
  EXPECT_FALSE(Exists("data/q8nippo/1/7"));
}

TEST_F(NippoFormPartsTest, SaveFormPartsWithoutSourcesRemovesBothFiles) {
  Put("data/q8nippo/1/7/formparts");
  Put("data/q8nippo/1/7/formpartshide");
  Put("data/q8nippo/1/7/notice");
  CQ8Nippo report;
  ASSERT_EQ(report.SetObjID(7), 0);
  EXPECT_EQ(report.SaveFormParts(), 0);
  EXPECT_FALSE(Exists("data/q8nippo/1/7/formparts"));
  EXPECT_FALSE(Exists("data/q8nippo/1/7/formpartshide"));
  // "notice" lies in the same directory but is no parts file, so a save without sources must not
  // remove the whole directory.
  EXPECT_TRUE(Exists("data/q8nippo/1/7/notice"));
  // Missing files are no failure.
  EXPECT_EQ(report.SaveFormParts(), 0);
  EXPECT_FALSE(report.form_parts().hidden());
}

// Sources of a form: Input parts with labels, the hidden ones with negated ids.
void AddInputs(CQYHioFormPartss* form, const vector<int>& ids) {
  for (int id : ids) {
    // AddPart appends, so the new part is the one at count() - 1. A failing ASSERT leaves only
    // this helper; the calling test goes on with fewer parts.
    ASSERT_EQ(form->AddPart("3"), 0);
    CQYHioFormParts* part = form->part(form->count() - 1);
    ASSERT_EQ(part->SetObjID(id), 0);
    ASSERT_EQ(part->SetValue("Name", ("label" + std::to_string(id)).c_str()), 0);
  }
}

using NippoFormPartsDbTest = NippoDbTest;

TEST_F(NippoFormPartsDbTest, TheSourcesPartsAreSavedAndReadWithTheReport) {
  CQYHioFormPartss visible;
  AddInputs(&visible, {1, 2});
  CQYHioFormPartss hidden;
  AddInputs(&hidden, {-3});
  CQ8Nippo report;
  ASSERT_EQ(report.SetObjID(1), 0);
  report.form_parts().set_hidden(true);  // the mode the caller left is put back
  report.SetFormSources(&visible, &hidden);
  EXPECT_EQ(report.SaveFormParts(), 0);
  EXPECT_TRUE(report.form_parts().hidden());
  const string parts = ReadFileBytes(dir_.Sub("data/q8nippo/1/1/formparts"));
  // rfind with start 0 matches at the beginning only, so this checks that part 1 is the first
  // object in the file.
  EXPECT_EQ(parts.rfind("object 1\r\n", 0), 0u) << parts;
  EXPECT_NE(parts.find("object 2\r\n"), string::npos);
  // The hidden part -3 is stored as "object 3". The sign is not in the file, and reading has to
  // restore it, as the ids below expect.
  EXPECT_EQ(ReadFileBytes(dir_.Sub("data/q8nippo/1/1/formpartshide")).rfind("object 3\r\n", 0), 0u);

  struct Case {
    bool detail;
    bool includeHidden;
    vector<int> ids;
  };
  // Without detail no parts are loaded, whatever include_hidden says. With it, the hidden parts
  // follow the visible ones.
  const Case kCases[] = {{true, true, {1, 2, -3}}, {true, false, {1, 2}}, {false, true, {}}};
  for (const Case& c : kCases) {
    CQ8Nippo read;
    read.set_detail(c.detail);
    read.set_include_hidden(c.includeHidden);
    ASSERT_EQ(read.Read(1), 0);
    EXPECT_EQ(IdsOf(read.form_parts()), c.ids);
  }

  // Clear forgets the parts and the sources.
  report.Clear();
  EXPECT_EQ(report.visible_source(), nullptr);
  EXPECT_EQ(report.hidden_source(), nullptr);
  // This still reaches the files of report 1 after Clear, so Clear must not lose what names the
  // report's directory.
  EXPECT_EQ(report.DeleteFormPartsFiles(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.Sub("data/q8nippo/1/1/formparts")));
  EXPECT_FALSE(std::filesystem::exists(dir_.Sub("data/q8nippo/1/1/formpartshide")));
  CQ8Nippo read;
  // With both files gone the read still succeeds and yields no parts.
  ASSERT_EQ(read.Read(1), 0);
  EXPECT_EQ(read.form_parts().count(), 0);
}

TEST_F(NippoFormPartsDbTest, TheReportListLoadsEachReportsPartsAndSubRowsWhenAsked) {
  CQYHioFormPartss visible;
  AddInputs(&visible, {1, 2});
  CQYHioFormPartss hidden;
  AddInputs(&hidden, {-3});
  CQ8Nippo report;
  ASSERT_EQ(report.SetObjID(1), 0);
  report.SetFormSources(&visible, &hidden);
  ASSERT_EQ(report.SaveFormParts(), 0);

  struct Case {
    bool formParts;
    bool includeHidden;
    bool selectSub;
    vector<int> parts;
    int addressees;
  };
  // Parts and addressees are switched on separately: the first row loads only parts, the second
  // both, and the third neither, because include_hidden alone loads nothing.
  const Case kCases[] = {{true, true, false, {1, 2, -3}, 0},
                         {true, false, true, {1, 2}, 2},
                         {false, true, false, {}, 0}};
  for (const Case& c : kCases) {
    CQ8Nippos list;
    list.set_form_parts(c.formParts);
    list.set_include_hidden(c.includeHidden);
    list.SetSelectSub(c.selectSub);
    ASSERT_EQ(list.SelectByManage(11, 101, 201), 0);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(IdsOf(list.report(0)->form_parts()), c.parts);
    EXPECT_EQ(list.report(0)->other_to().count(), c.addressees);
    // user(0) exists only when the sub rows were read, so the name is looked at in that case
    // alone.
    if (c.addressees > 0) {
      EXPECT_STREQ(list.report(0)->other_to().user(0)->name().Get(), "Takahashi");
      EXPECT_EQ(list.report(0)->attachs().count(), 0);  // the list did not ask for them
    }
  }
}

}  // namespace
}  // namespace q8test
