// Where a report's files lie, and the removal of its directory under the data directory, on real
// files; another process holds a file where that matters.
#include "nippo/cq8nippodirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/object/basepaths.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

TEST(NippoDirsTest, ReportsLieInBucketsOfAThousand) {
  struct Case {
    int id;
    int bucket;
    const char* dir;
  };
  const Case kCases[] = {{1, 1, "q8nippo/1/1"},       {999, 1, "q8nippo/1/999"},
                         {1000, 2, "q8nippo/2/1000"}, {1999, 2, "q8nippo/2/1999"},
                         {2000, 3, "q8nippo/3/2000"}, {0, 1, "q8nippo/1/0"}};
  for (const Case& c : kCases) {
    EXPECT_EQ(NippoBucket(c.id), c.bucket) << c.id;
    EXPECT_EQ(NippoReportDir(c.id), c.dir);
  }
}

class NippoRemoveDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SetBasePaths(dir_.path().c_str()), 0); }
  void Put(const string& relative, const string& bytes = "x") {
    const string path = dir_.Sub(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileBytes(path, bytes);
  }
  bool Exists(const string& relative) const { return std::filesystem::exists(dir_.Sub(relative)); }

  TempDir dir_;
};

TEST_F(NippoRemoveDirTest, DeleteFormPartsTakesTheWholeReportDirectoryAndNothingElse) {
  for (const char* name : {"formparts", "formpartshide", "notice", "noticeto", "extra/x"}) {
    Put(string("data/q8nippo/2/1234/") + name);
  }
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

  CQ8Nippo none;
  EXPECT_EQ(none.DeleteFormParts(), kQ8Missing);
}

TEST_F(NippoRemoveDirTest, AFileHeldByAnotherProcessStaysAndFailsTheRemoval) {
  Put("data/q8nippo/1/7/formparts");
  Put("data/q8nippo/1/7/notice", "held");
  Child holder(ProbePath(), {"hold", dir_.Sub("data/q8nippo/1/7/notice"), "r", "r"});
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_EQ(RemoveNippoReportDir(7), kQ8RemoveFailed);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(ReadFileBytes(dir_.Sub("data/q8nippo/1/7/notice")), "held");
  // Released, it goes.
  EXPECT_EQ(RemoveNippoReportDir(7), 0);
  EXPECT_FALSE(Exists("data/q8nippo/1/7"));
}

}  // namespace
}  // namespace q8test
