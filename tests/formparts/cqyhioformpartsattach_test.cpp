/*
 * Checks what an attachment part of a form renders, stores and does to its files. The plain tests
 * set values and a display mode, add attachments by path alone without creating the files, and
 * compare the HTML byte for byte. The AttachPartFiles tests put real files under the fixture's
 * directories and follow them through directory naming, the record round trip, removal and
 * copying. The object id ties these together, since the button name and the attachment directory
 * are both built from it.
 */
#include "formparts/cqyhioformpartsattach.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/object/basepaths.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "platform/platform.h"
#include "tests/core/object/store_fixture.h"
#include "tests/formparts/kinds_fixture.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;

// The 10 in the name is the object id behind the fixed prefix, so this constant fits only parts
// given id 10. With id 0 the name stays a bare "s_attpt".
const string kButton = "<INPUT type=\"button\" name=\"s_attpt10\" value=\"\x93\x59\x95\x74\">";

TEST(AttachPartTest, ShowsLabelMarkAndButtonByDisplayMode) {
  struct Case {
    const char* name;
    int id;
    int mode;
    int files;
    const char* namehide;
    string html;
  };
  // Modes 1 and 2 give a button, 0 and 3 do not. The mark needs something to stand beside: with
  // the label hidden in mode 0 and no file the result is empty, while one file, a shown label or a
  // button brings the mark in.
  const Case kCases[] = {
      {"mode 0, nothing, label hidden", 10, 0, 0, "1", ""},
      {"mode 0, one file, label hidden", 10, 0, 1, "1",
       "<FONT size=\"2\" color=\"#FF0000\">*</FONT>"},
      {"mode 0, label shown", 10, 0, 0, "0",
       "<FONT size=\"2\">File</FONT><FONT size=\"2\" color=\"#FF0000\">*</FONT>"},
      {"mode 1", 10, 1, 0, "0",
       "<FONT size=\"2\">File</FONT><FONT size=\"2\" color=\"#FF0000\">*</FONT>" + kButton},
      {"mode 2, label hidden", 10, 2, 0, "1",
       "<FONT size=\"2\" color=\"#FF0000\">*</FONT>" + kButton},
      {"mode 3", 10, 3, 1, "0",
       "<FONT size=\"2\">File</FONT><FONT size=\"2\" color=\"#FF0000\">*</FONT>"},
      {"id 0", 0, 1, 0, "1",
       "<FONT size=\"2\" color=\"#FF0000\">*</FONT><INPUT type=\"button\" name=\"s_attpt\" "
       "value=\"\x93\x59\x95\x74\">"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsAttach part;
    part.SetObjID(c.id);
    SetValues(&part, {{"Name", "File"}, {"namehide", c.namehide}, {"hissuchk", "1"}});
    for (int k = 0; k < c.files; ++k)
      ASSERT_EQ(part.AddAttachment("/x/a.txt", "text/plain", "a.txt"), 0);
    part.SetAttachContext("a", "b", "c", c.mode);
    EXPECT_EQ(part.GetHtml(), c.html);
    // With false the fixture's rendering comes out empty in each mode, and the value text is empty
    // even for the rows that hold a file.
    EXPECT_EQ(Html(&part, false), "");
    EXPECT_STREQ(part.GetValueText(), "");
  }
}

// The first GetHtml comes before the context is set, so the second shows that a change of mode
// reaches markup already rendered once. Of 300 characters the first text keeps 31 and the third
// 255, a null second text becomes empty, and the call still returns 0.
TEST(AttachPartTest, ContextRendersAgainAndIsCut) {
  CQYHioFormPartsAttach part;
  part.SetObjID(10);
  SetValues(&part, {{"Name", "File"}, {"namehide", "0"}});
  EXPECT_EQ(part.GetHtml(), string("<FONT size=\"2\">File</FONT>"));
  const string longText(300, 'x');
  EXPECT_EQ(part.SetAttachContext(longText.c_str(), nullptr, longText.c_str(), 1), 0);
  EXPECT_EQ(part.GetHtml(), "<FONT size=\"2\">File</FONT>" + kButton);
  EXPECT_EQ(part.context_text1().size(), 31u);
  EXPECT_EQ(part.context_text2(), "");
  EXPECT_EQ(part.context_text3().size(), 255u);
}

TEST(AttachPartTest, AFileAddedAfterARenderShowsInTheNext) {
  CQYHioFormPartsAttach part;
  part.SetObjID(10);
  SetValues(&part, {{"Name", "File"}, {"hissuchk", "1"}});
  EXPECT_EQ(part.GetHtml(), string());  // nothing to show: no file, no button, no label
  // Adding a file has to discard the empty result above; if that were reused, the mark would not
  // appear below.
  ASSERT_EQ(part.AddAttachment("/x/a.txt", "text/plain", "a.txt"), 0);
  EXPECT_EQ(part.GetHtml(), string("<FONT size=\"2\" color=\"#FF0000\">*</FONT>"));
}

TEST(AttachPartTest, CheckDefinitionLooksAtTheFilesNotTheValue) {
  CQYHioFormPartsAttach part;
  // The value is filled on purpose: once the part is read-only, "x" does not satisfy the required
  // check, and only an attachment does.
  SetValues(&part, {{"hissuchk", "1"}, {"preval", "x"}});
  EXPECT_EQ(part.CheckDefinition(), 0);  // editable
  part.set_read_only(true);
  EXPECT_EQ(part.CheckDefinition(), kValueRequired);
  ASSERT_EQ(part.AddAttachment("/x/a.txt", "text/plain", "a.txt"), 0);
  EXPECT_EQ(part.CheckDefinition(), 0);
}

class AttachPartFiles : public StoreTest {
 protected:
  // Attachment directories mix backslashes and slashes, as in "\tmp/attfm5", so paths go through
  // this before they reach std::filesystem.
  string Native(const string& path) { return platform::NativePath(path); }
  // Creates the parent directories first, so a test can name a file in a directory that does not
  // exist yet.
  void Touch(const string& path, const string& bytes = "x") {
    fs::create_directories(fs::path(Native(path)).parent_path());
    WriteFileBytes(Native(path), bytes);
  }
};

TEST_F(AttachPartFiles, DirectoryNamesThePartAndItsFile) {
  struct Case {
    int id;
    bool hidden;
    const char* suffix;
    string dir;  // after the data directory
    int result;
  };
  // The suffix goes in front of the id, so "s1" with id 12 ends in "attfms112". A hidden file gets
  // its own prefix, which keeps it apart from the visible one of the same id. Id 0 names no
  // directory and is refused.
  const Case kCases[] = {
      {5, false, "", "\\tmp/attfm5", 0},
      {5, true, "", "\\tmp/attfmhide5", 0},
      {12, false, "s1", "\\tmp/attfms112", 0},
      {0, false, "", "", kQ8Missing},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.dir);
    CQYHioFormPartsAttach part;
    part.SetObjID(c.id);
    part.set_hidden_file(c.hidden);
    ASSERT_EQ(part.SetSuffix(c.suffix), 0);
    string dir;
    EXPECT_EQ(part.GetAttachDir(&dir), c.result);
    if (c.result == 0) {
      EXPECT_EQ(dir, GetDataDir() + c.dir);
    }
  }
}

TEST_F(AttachPartFiles, RecordKeepsTheNamesAndReadsThemAgainstThePartsDirectory) {
  CQYHioFormPartsAttach part;
  part.SetObjID(5);
  SetValues(&part, {{"Name", "F"}});
  // The stored name and the display name go into separate groups of the record, and the display
  // name loses its folders: "C:\w\report.txt" is written as "report.txt".
  ASSERT_EQ(part.AddAttachment("attach00001.txt", "text/plain", "C:\\w\\report.txt"), 0);
  MemoryRecord record("5");
  ASSERT_EQ(part.WriteData(record.data()), 0);
  EXPECT_EQ(record.Item("htmlparts"), "<absent>");  // nothing stored to read back
  const string text = record.Text();
  EXPECT_NE(text.find("object attach\r\n_item=attach00001.txt\r\nend\r\n"), string::npos) << text;
  EXPECT_NE(text.find("object attachdisp\r\n_item=report.txt\r\nend\r\n"), string::npos) << text;

  CQYHioFormPartsAttach back;
  back.SetObjID(5);
  ASSERT_EQ(back.ReadData(record.data()), 0);
  ASSERT_EQ(back.attachments().count(), 1);
  // The directory is not taken from the record; it follows from the id, which is why it is set
  // before ReadData.
  EXPECT_EQ(back.attachments().source_dir(), GetDataDir() + "\\tmp/attfm5");
  EXPECT_FALSE(back.read_only());  // editable unless shown view-only

  MemoryRecord bare("5");
  CQYHioFormPartsAttach none;
  none.SetObjID(5);
  // View-only is set before the read, because it is the read that then leaves the part read-only.
  none.set_view_only(true);
  EXPECT_EQ(none.ReadData(bare.data()), 0);  // no groups: an empty list
  EXPECT_EQ(none.attachments().count(), 0);
  EXPECT_TRUE(none.read_only());
}

TEST_F(AttachPartFiles, RemovalTakesTheDirectoryEvenWhenTheRecordIsGone) {
  CQYHioFormPartsAttach part;
  part.SetObjID(5);
  string dir;
  ASSERT_EQ(part.GetAttachDir(&dir), 0);
  Touch(dir + "/attach00001.txt");
  // The store holds only object 4, so there is no record 5 to delete. Removal must still succeed,
  // delete the directory of part 5 and leave the other record byte for byte as it was.
  Put("tmp/formparts", "object 4\r\ntype=10\r\nend\r\n");
  EXPECT_EQ(part.RemoveFromFile(5), 0);
  EXPECT_FALSE(fs::exists(Native(dir)));
  EXPECT_EQ(Get("tmp/formparts"), "object 4\r\ntype=10\r\nend\r\n");
}

TEST_F(AttachPartFiles, CopyFilesMakesTargetACopyOfTheSource) {
  const string src = dir_.Sub("src");
  Touch(src + "/attach00001.txt", "one");
  CQYHioFormPartsAttach part;
  // The attachment is a bare file name, which CopyFiles looks up in the source directory set next.
  ASSERT_EQ(part.AddAttachment("attach00001.txt", "text/plain", "a.txt"), 0);
  part.SetAttachSourceDir(src);

  // The target's parents are made on the way.
  const string target = dir_.Sub("deep/er/9");
  EXPECT_EQ(part.CopyFiles(target), 0);
  EXPECT_EQ(ReadFileBytes(target + "/attach00001.txt"), "one");

  // Onto itself: nothing happens (another spelling of the same folder included).
  EXPECT_EQ(part.CopyFiles(dir_.Sub("src/")), 0);
  // The paths have to be compared after normalising: a plain text comparison would take this for a
  // different folder, and emptying it as the target would delete the source file.
  EXPECT_EQ(part.CopyFiles(dir_.path() + "\\x\\..\\src"), 0);
  EXPECT_EQ(ReadFileBytes(src + "/attach00001.txt"), "one");

  // A target holding the source would lose it when emptied.
  EXPECT_EQ(part.CopyFiles(dir_.path()), kQ8AttachCopyFailed);
  EXPECT_EQ(ReadFileBytes(src + "/attach00001.txt"), "one");

  // Without attachments the target only goes.
  CQYHioFormPartsAttach empty;
  empty.SetAttachSourceDir(src);
  // The target still holds the earlier copy as well as this stray file; both go along with the
  // directory itself.
  Touch(target + "/stale");
  EXPECT_EQ(empty.CopyFiles(target), 0);
  EXPECT_FALSE(fs::exists(target));
  // Without a source directory nothing is touched.
  Touch(target + "/stale");
  // An unset source directory differs from an empty attachment list: the call returns 0 but leaves
  // the target in place.
  EXPECT_EQ(CQYHioFormPartsAttach().CopyFiles(target), 0);
  EXPECT_TRUE(fs::exists(target + "/stale"));
}

}  // namespace
}  // namespace q8test
