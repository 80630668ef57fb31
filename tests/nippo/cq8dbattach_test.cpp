// The attachment rows of a report and the copies of their files, against the sample report
// database and real files; another process holds a source file where that matters.
#include "nippo/cq8dbattach.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/object/cq8attachs.h"
#include "core/object/result_codes.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

// The entries of a directory, sorted, each with its bytes: "name=bytes".
vector<string> Listing(const string& dir) {
  vector<string> entries;
  if (!std::filesystem::exists(dir)) return entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    entries.push_back(entry.path().filename().string() + "=" +
                      ReadFileBytes(entry.path().string()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The names in a directory, sorted.
vector<string> Names(const string& dir) {
  vector<string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Entry {
  string file;
  string display;
  string mime;
};

vector<Entry> EntriesOf(const CQ8Attachs& list) {
  vector<Entry> entries;
  for (int i = 0; i < list.count(); ++i) {
    const CQ8AttachItem* item = list.item(i);
    entries.push_back(
        {item->file_name().Get(), item->display_name().Get(), item->mime_type().Get()});
  }
  return entries;
}

bool operator==(const Entry& a, const Entry& b) {
  return a.file == b.file && a.display == b.display && a.mime == b.mime;
}

std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.file << ", " << e.display << ", " << e.mime << "}";
}

constexpr const char* kRowsOf7 =
    "SELECT SID_ATTACH, filename, dispname, mimetype FROM Q8TT_NIPPO_ATTACH WHERE id=7"
    " ORDER BY SID_ATTACH";

class NippoAttachTest : public NippoDbTest {
 protected:
  void SetUp() override {
    NippoDbTest::SetUp();
    source_ = dir_.Sub("upload");
    target_ = dir_.Sub("file/q8nippo/1/7");
    std::filesystem::create_directories(source_);
    WriteFileBytes(source_ + "/x.pdf", "pdf bytes");
    WriteFileBytes(source_ + "/y.txt", "text bytes");
    WriteFileBytes(source_ + "/z", "plain bytes");
    // What the report held before.
    std::filesystem::create_directories(target_);
    WriteFileBytes(target_ + "/attach00001.doc", "old");
  }
  // The three uploads as the list of a report.
  void AddUploads(CQ8Attachs* list) {
    list->set_source_dir(source_);
    ASSERT_EQ(list->Add("x.pdf", "application/pdf", "C:\\work\\x.pdf"), 0);
    ASSERT_EQ(list->Add("y.txt", "text/plain", "y.txt"), 0);
    ASSERT_EQ(list->Add("z", "", "z"), 0);
  }
  string source_;
  string target_;
};

TEST_F(NippoAttachTest, SaveCopiesTheFilesUnderNewNamesAndReplacesTheRows) {
  CQ8Attachs list(3);
  AddUploads(&list);
  CQ8DBNippoAttach rows;
  EXPECT_EQ(rows.SaveByID("7", &list, target_.c_str()), 0);
  EXPECT_EQ(Listing(target_),
            (vector<string>{"attach00001.pdf=pdf bytes", "attach00002.txt=text bytes",
                            "attach00003=plain bytes"}));
  // Nothing is left beside the directory.
  EXPECT_EQ(Names(dir_.Sub("file/q8nippo/1")), vector<string>{"7"});
  EXPECT_EQ(Committed(string(kRowsOf7) + ";"),
            "1|attach00001.pdf|x.pdf|application/pdf\n"
            "2|attach00002.txt|y.txt|text/plain\n"
            "3|attach00003|z|\n");
  EXPECT_EQ(EntriesOf(list), (vector<Entry>{{"attach00001.pdf", "x.pdf", "application/pdf"},
                                            {"attach00002.txt", "y.txt", "text/plain"},
                                            {"attach00003", "z", ""}}));

  // Read back: the same entries.
  CQ8Attachs read(3);
  EXPECT_EQ(rows.GetByID("7", &read), 0);
  EXPECT_EQ(EntriesOf(read), EntriesOf(list));
}

TEST_F(NippoAttachTest, ResavingTheReportsOwnFilesLosesNothing) {
  CQ8Attachs list(3);
  AddUploads(&list);
  CQ8DBNippoAttach rows;
  ASSERT_EQ(rows.SaveByID("7", &list, target_.c_str()), 0);
  const vector<string> saved = Listing(target_);

  // The report's own list, its source the directory it is saved into.
  CQ8Attachs again(3);
  ASSERT_EQ(rows.GetByID("7", &again), 0);
  again.set_source_dir(target_);
  EXPECT_EQ(rows.SaveByID("7", &again, target_.c_str()), 0);
  EXPECT_EQ(Listing(target_), saved);
  EXPECT_EQ(Rows(kRowsOf7),
            "1|attach00001.pdf|x.pdf|application/pdf\n"
            "2|attach00002.txt|y.txt|text/plain\n"
            "3|attach00003|z|\n");
}

TEST_F(NippoAttachTest, AFailedCopyLeavesTheDirectoryAsItWas) {
  CQ8Attachs list(3);
  AddUploads(&list);
  const vector<string> before = Listing(target_);
  // Another process holds the second source without sharing it.
  Child holder(ProbePath(), {"hold", source_ + "/y.txt", "rw", "none"});
  ASSERT_EQ(holder.ReadLine(), "held");
  CQ8DBNippoAttach rows;
  EXPECT_EQ(rows.SaveByID("7", &list, target_.c_str()), kQ8AttachCopyFailed);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(Listing(target_), before);
  EXPECT_EQ(Names(dir_.Sub("file/q8nippo/1")), vector<string>{"7"});
}

TEST_F(NippoAttachTest, SaveWithoutADirectoryDeletesNothing) {
  CQ8Attachs list(3);
  AddUploads(&list);
  CQ8DBNippoAttach rows;
  EXPECT_EQ(rows.SaveByID("1", &list, ""), kQ8NoStore);
  EXPECT_EQ(rows.SaveByID("1", &list, nullptr), kQ8NoStore);
  EXPECT_EQ(Rows("SELECT count(*) FROM Q8TT_NIPPO_ATTACH WHERE id=1"), "2\n");

  // Without copying, the rows take the entries' names as they are and no directory is needed.
  rows.set_copy_files(false);
  EXPECT_EQ(rows.SaveByID("1", &list, ""), 0);
  EXPECT_EQ(Rows("SELECT group_concat(filename) FROM Q8TT_NIPPO_ATTACH WHERE id=1"),
            "x.pdf,y.txt,z\n");
}

TEST_F(NippoAttachTest, TheReportIdMustBeANumberOtherThanZero) {
  CQ8Attachs list(3);
  CQ8DBNippoAttach rows;
  EXPECT_EQ(rows.GetByID("0", &list), kQ8Missing);
  EXPECT_EQ(rows.SaveByID("0", &list, target_.c_str()), kQ8Missing);
  EXPECT_EQ(rows.GetByID("abc", &list), kValueInvalid);
  EXPECT_EQ(Listing(target_), vector<string>{"attach00001.doc=old"});
}

TEST_F(NippoAttachTest, SetValueHoldsTheNamesToALongString) {
  CQ8DBNippoAttach row;
  const string longest(255, 'a');
  EXPECT_EQ(row.SetValue("filename", longest.c_str()), 0);
  EXPECT_EQ(row.SetValue("dispname", (longest + "b").c_str()), kValueTooLong);
  EXPECT_EQ(row.SetValue("FILENAME", (longest + "b").c_str()), kValueTooLong);
  EXPECT_EQ(string(row.filename().Get()), longest);
  EXPECT_EQ(row.SetValue("mimetype", string(127, 'm').c_str()), kValueTooLong);
  EXPECT_EQ(row.SetValue("id", "1"), kQ8UnknownKey);
  // Read from the database, a name is taken as it is.
  EXPECT_EQ(row.SetDBValue("filename", (longest + "b").c_str()), 0);
  EXPECT_EQ(row.SetDBValue("SID_ATTACH", "1"), kQ8UnknownKey);
}

class NippoAttachRowsTest : public NippoDbTest {
 protected:
  // Report 8: four rows, the second with a MIME type too long to read; report 9: a row without
  // a file name between two others.
  std::string ExtraSql() const override {
    return "INSERT INTO Q8TT_NIPPO_ATTACH (SID_ATTACH, id, filename, dispname, mimetype) VALUES"
           " (1, 8, 'attach00001.txt', 'C:\\docs\\memo.txt', 'text/plain'),"
           " (2, 8, 'attach00002.pdf', 'quote.pdf', '" +
           string(130, 'm') +
           "'),"
           " (3, 8, 'attach00003', 'notes', NULL),"
           " (4, 8, 'attach00004.png', 'map.png', 'image/png'),"
           " (1, 9, 'attach00001.txt', 'a.txt', 'text/plain'),"
           " (2, 9, NULL, 'b.txt', 'text/plain'),"
           " (3, 9, 'attach00003.txt', 'c.txt', 'text/plain');";
  }
};

TEST_F(NippoAttachRowsTest, GetPassesOverTheRowsTheListRefuses) {
  struct Case {
    const char* report;
    vector<Entry> entries;
    vector<string> logged;
  };
  const Case kCases[] = {
      // A display name keeps its last path component; a refused MIME type reads empty, not as
      // the row before's; the fourth row does not fit a report's list.
      {"8",
       {{"attach00001.txt", "memo.txt", "text/plain"},
        {"attach00002.pdf", "quote.pdf", ""},
        {"attach00003", "notes", ""}},
       {"Get Add ret[-401]"}},
      {"9",
       {{"attach00001.txt", "a.txt", "text/plain"}, {"attach00003.txt", "c.txt", "text/plain"}},
       {"Get Add ret[-405]"}},
      {"99", {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.report);
    ClearLog();
    CQ8Attachs list(3);
    CQ8DBNippoAttach rows;
    EXPECT_EQ(rows.GetByID(c.report, &list), 0);
    EXPECT_EQ(EntriesOf(list), c.entries);
    EXPECT_EQ(Logged(), c.logged);
  }
}

TEST_F(NippoAttachRowsTest, GetAppendsToTheListItIsGiven) {
  CQ8Attachs list(3);
  ASSERT_EQ(list.Add("mine.txt", "text/plain", "mine.txt"), 0);
  CQ8DBNippoAttach rows;
  EXPECT_EQ(rows.GetByID("1", &list), 0);
  EXPECT_EQ(EntriesOf(list), (vector<Entry>{{"mine.txt", "mine.txt", "text/plain"},
                                            {"attach00001.txt", "memo.txt", "text/plain"},
                                            {"attach00002.pdf", "quote.pdf", "application/pdf"}}));
}

}  // namespace
}  // namespace q8test
