#include "core/object/basepaths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/core/object/data_root.h"

namespace {

using std::string;

TEST(BasePaths, DerivedDirectories) {
  q8test::ScopedDataRoot guard("");
  struct Case {
    const char* root;
    string file, data, page, tmp, db;
  };
  const Case kCases[] = {
      {"D:/grp", "D:\\grp\\file", "D:\\grp\\data", "D:\\grp\\page", "D:\\grp\\data/tmp",
       "D:\\grp\\datadb"},
      // A root that already ends in '\' keeps the doubled separator.
      {"D:\\grp\\", "D:\\grp\\\\file", "D:\\grp\\\\data", "D:\\grp\\\\page", "D:\\grp\\\\data/tmp",
       "D:\\grp\\\\datadb"},
      {"/srv/q8", "\\srv\\q8\\file", "\\srv\\q8\\data", "\\srv\\q8\\page", "\\srv\\q8\\data/tmp",
       "\\srv\\q8\\datadb"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(SetBasePaths(c.root), 0);
    EXPECT_EQ(GetFileDir(), c.file);
    EXPECT_EQ(GetDataDir(), c.data);
    EXPECT_EQ(GetPageDir(), c.page);
    EXPECT_EQ(GetTmpDir(), c.tmp);
    EXPECT_EQ(GetDefaultDBDir(), c.db);
  }
}

// The root's '/' stay separators on the disk after a byte that could lead a Shift_JIS character,
// for the directories and for the database directory cut from the data directory's path.
TEST(BasePaths, SlashesOfTheRootStaySeparatorsAfterALeadByte) {
  q8test::ScopedDataRoot guard("");
  const string kRoots[] = {"/srv/caf\xE9/x", "/srv/x\x81/y", "/srv/\xE3\x81\x82/\x95\x5C"};
  for (const string& root : kRoots) {
    SCOPED_TRACE(root);
    ASSERT_EQ(SetBasePaths(root.c_str()), 0);
    EXPECT_EQ(platform::NativePath(GetDataDir()), root + "/data");
    EXPECT_EQ(platform::NativePath(GetTmpDir()), root + "/data/tmp");
    EXPECT_EQ(platform::NativePath(GetDefaultDBDir()), root + "/datadb");
  }
}

TEST(BasePaths, RefusesAnEmptyRoot) {
  // Its directories would name the file-system root; like an over-long root it leaves them empty,
  // and the store then refuses to work.
  for (const char* root : {"", static_cast<const char*>(nullptr)}) {
    ASSERT_EQ(SetBasePaths("D:/grp"), 0);
    EXPECT_EQ(SetBasePaths(root), -1);
    EXPECT_EQ(GetDataDir(), "");
    EXPECT_EQ(GetFileDir(), "");
    EXPECT_EQ(GetPageDir(), "");
    EXPECT_EQ(GetTmpDir(), "");
    // Nor does any path under them start at the file-system root or the working directory.
    EXPECT_EQ(UnderDataDir("q8nippo/1/5/formparts"), "");
    EXPECT_EQ(UnderFileDir("q8nippo/1/5"), "");
  }
  ASSERT_EQ(SetBasePaths("D:/grp"), 0);
  EXPECT_EQ(UnderDataDir("q8nippo/work"), "D:\\grp\\data\\q8nippo/work");
  EXPECT_EQ(UnderFileDir("q8nippo/1/5"), "D:\\grp\\file\\q8nippo/1/5");
}

TEST(BasePaths, RootLengthLimit) {
  q8test::ScopedDataRoot guard("");
  // 246 bytes after the conversion, plus '\' and "data/tmp", fill the 256-byte buffers exactly.
  const string fits = "D:" + string(244, 'a');
  ASSERT_EQ(fits.size(), 246u);
  EXPECT_EQ(SetBasePaths(fits.c_str()), 0);
  EXPECT_EQ(GetTmpDir().size(), 255u);
  EXPECT_EQ(GetDataDir(), fits + "\\data");

  // One byte more is refused and leaves no directory behind, not even the old ones.
  const string too_long = fits + "b";
  EXPECT_EQ(SetBasePaths(too_long.c_str()), -1);
  EXPECT_EQ(GetDataDir(), "");
  EXPECT_EQ(GetFileDir(), "");
  EXPECT_EQ(GetPageDir(), "");
  EXPECT_EQ(GetTmpDir(), "");
}

// The tests' guard puts back the root it found, also the state of no root at all, whatever was
// set while it stood.
TEST(BasePaths, ScopedDataRootPutsBackTheRootItFound) {
  const char* kRoots[] = {"D:/grp", "D:\\grp\\", "", "/srv/q8"};
  for (const char* outer : kRoots) {
    SCOPED_TRACE(outer);
    q8test::ScopedDataRoot guard(outer);
    const string file = GetFileDir(), data = GetDataDir(), page = GetPageDir(), tmp = GetTmpDir();
    for (const char* inner : kRoots) {
      q8test::ScopedDataRoot nested(inner);
      SetBasePaths(string(300, 'x').c_str());
    }
    EXPECT_EQ(GetFileDir(), file);
    EXPECT_EQ(GetDataDir(), data);
    EXPECT_EQ(GetPageDir(), page);
    EXPECT_EQ(GetTmpDir(), tmp);
  }
  {
    q8test::ScopedDataRoot none("");
    SetBasePaths(string(300, 'x').c_str());
    ASSERT_EQ(GetDataDir(), "");
    { q8test::ScopedDataRoot set("D:/grp"); }
    EXPECT_EQ(GetDataDir(), "");
  }
}

}  // namespace
