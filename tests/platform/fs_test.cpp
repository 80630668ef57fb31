// The runtime's file functions with the errno values of the Windows runtime, and text appends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "tests/test_util.h"

namespace {

// Runs the platform's file functions on a real temporary directory, filled anew for each test, and
// checks the return value, errno and what is left on disk. Paths under test are joined with '\',
// while the setup and the checks on disk address the same files through dir_.Sub. Two tables drive
// the parameterized tests, one for errno values and one for directory containment; the single
// tests cover side effects, links and text appends. errno is shared by the whole thread, so tests
// that check it clear it before the call and read it right after.
class Fs : public ::testing::Test {
 protected:
  Fs() {
    q8test::WriteFileBytes(dir_.Sub("file"), "f");
    q8test::WriteFileBytes(dir_.Sub("other"), "o");
    q8test::WriteFileBytes(dir_.Sub("readonly"), "r");
    // Removing such a file must fail with EACCES, although POSIX unlink goes by the permissions of
    // the folder and not of the file.
    chmod(dir_.Sub("readonly").c_str(), 0444);
    mkdir(dir_.Sub("empty").c_str(), 0777);
    mkdir(dir_.Sub("full").c_str(), 0777);
    q8test::WriteFileBytes(dir_.Sub("full/inner"), "i");
    // Relative to the link's own folder, so dirlink leads to the full beside it.
    symlink("full", dir_.Sub("dirlink").c_str());
  }
  std::string P(const char* relative) const { return dir_.path() + "\\" + relative; }
  q8test::TempDir dir_;
};

// The call is stored as a function so that operations with different arguments can share one table
// and one test body.
struct ErrnoCase {
  const char* name;
  // Gets the test directory followed by '\'.
  std::function<int(const std::string& base)> call;
  int err;  // 0: succeeds
};

void PrintTo(const ErrnoCase& x, std::ostream* os) { *os << x.name; }

class FsErrno : public Fs, public ::testing::WithParamInterface<ErrnoCase> {};

// Several rows differ from plain POSIX calls: rename would replace an existing file where EEXIST
// is expected here, and a path leading through a file would give ENOTDIR where ENOENT is expected.
// Rows may change the directory freely, as each runs on its own fixture.
const ErrnoCase kErrnoCases[] = {
    {"RemoveMissing", [](const std::string& b) { return platform::Remove(b + "missing"); }, ENOENT},
    {"RemoveInMissingDir", [](const std::string& b) { return platform::Remove(b + "nodir\\x"); },
     ENOENT},
    {"RemoveThroughFile", [](const std::string& b) { return platform::Remove(b + "file\\x"); },
     ENOENT},
    {"RemoveDirectory", [](const std::string& b) { return platform::Remove(b + "empty"); }, EACCES},
    {"RemoveReadOnly", [](const std::string& b) { return platform::Remove(b + "readonly"); },
     EACCES},
    {"RenameOntoExisting",
     [](const std::string& b) { return platform::Rename(b + "file", b + "other"); }, EEXIST},
    {"RenameMissing", [](const std::string& b) { return platform::Rename(b + "missing", b + "x"); },
     ENOENT},
    {"RenameIntoMissingDir",
     [](const std::string& b) { return platform::Rename(b + "file", b + "nodir\\x"); }, ENOENT},
    {"RenameDirectory",
     [](const std::string& b) { return platform::Rename(b + "full", b + "moved"); }, 0},
    {"MakeDirExisting", [](const std::string& b) { return platform::MakeDir(b + "empty"); },
     EEXIST},
    {"MakeDirOverFile", [](const std::string& b) { return platform::MakeDir(b + "file"); }, EEXIST},
    {"MakeDirMissingParent", [](const std::string& b) { return platform::MakeDir(b + "nodir\\x"); },
     ENOENT},
    {"RemoveDirNotEmpty", [](const std::string& b) { return platform::RemoveDir(b + "full"); },
     ENOTEMPTY},
    {"RemoveDirMissing", [](const std::string& b) { return platform::RemoveDir(b + "missing"); },
     ENOENT},
    {"RemoveDirOfFile", [](const std::string& b) { return platform::RemoveDir(b + "file"); },
     ENOTDIR},
    {"RemoveDirEmpty", [](const std::string& b) { return platform::RemoveDir(b + "empty"); }, 0},
    {"StatMissing",
     [](const std::string& b) {
       platform::FileStat st;
       return platform::Stat(b + "missing", &st);
     },
     ENOENT},
    {"StatThroughFile",
     [](const std::string& b) {
       platform::FileStat st;
       return platform::Stat(b + "file\\x", &st);
     },
     ENOENT},
    {"AppendInMissingDir",
     [](const std::string& b) { return platform::AppendText(b + "nodir\\log", "x"); }, ENOENT},
    {"AppendToReadOnly",
     [](const std::string& b) { return platform::AppendText(b + "readonly", "x"); }, EACCES},
};

TEST_P(FsErrno, SetsTheRuntimeErrno) {
  const ErrnoCase& c = GetParam();
  // A successful call need not reset errno, so an old value could otherwise pass for the one
  // expected.
  errno = 0;
  const int result = c.call(dir_.path() + "\\");
  // On success only the result counts; errno is merely printed to help when the check fails.
  if (c.err == 0) {
    EXPECT_EQ(result, 0) << "errno " << errno;
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errno, c.err);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FsErrno, ::testing::ValuesIn(kErrnoCases),
                         [](const ::testing::TestParamInfo<ErrnoCase>& info) {
                           return std::string(info.param.name);
                         });

// A return of -1 is not enough: both files of the refused rename must keep their own contents, and
// the read-only file and the folder must still be there.
TEST_F(Fs, RefusedCallsChangeNothing) {
  EXPECT_EQ(platform::Rename(P("file"), P("other")), -1);
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("file")), "f");
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("other")), "o");
  EXPECT_EQ(platform::Remove(P("readonly")), -1);
  EXPECT_TRUE(q8test::FileExists(dir_.Sub("readonly")));
  EXPECT_EQ(platform::Remove(P("empty")), -1);
  EXPECT_TRUE(q8test::FileExists(dir_.Sub("empty")));
}

TEST_F(Fs, RemoveAndRenameMoveTheFile) {
  // Must succeed for the rest to mean anything, since the removal below works on the new name.
  ASSERT_EQ(platform::Rename(P("file"), P("moved")), 0);
  EXPECT_FALSE(q8test::FileExists(dir_.Sub("file")));
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("moved")), "f");
  ASSERT_EQ(platform::Remove(P("moved")), 0);
  EXPECT_FALSE(q8test::FileExists(dir_.Sub("moved")));
}

TEST_F(Fs, RemoveOfALinkRemovesTheLinkOnly) {
  ASSERT_EQ(platform::Remove(P("dirlink")), 0);
  struct stat st;
  // lstat looks at the link itself, so its failure shows that the link is gone. stat would also
  // fail on a link that merely leads nowhere.
  EXPECT_NE(lstat(dir_.Sub("dirlink").c_str(), &st), 0);
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("full/inner")), "i");
}

// LinkStat describes the last component itself; Stat what it leads to.
TEST_F(Fs, LinkStatTellsALinkStatFollowsIt) {
  // The target does not exist, so LinkStat must succeed on this name while Stat reports ENOENT.
  symlink("nowhere", dir_.Sub("dead").c_str());
  symlink("file", dir_.Sub("\x95\x5C").c_str());  // Shift_JIS: the second byte is '\'
  struct Case {
    const char* name;
    bool linkExists, link, directory;  // LinkStat's view
    int statErr;                       // Stat's errno, 0 for success
    bool statDirectory;
  };
  // In the dirlink row LinkStat sees a link that is not a directory, while Stat sees the directory
  // behind it. The two-byte name leads to a plain file and is found only if its 0x5C is not taken
  // for a separator.
  const Case cases[] = {
      {"file", true, false, false, 0, false},
      {"full", true, false, true, 0, true},
      {"dirlink", true, true, false, 0, true},
      {"dead", true, true, false, ENOENT, false},
      {"\x95\x5C", true, true, false, 0, false},
      {"missing", false, false, false, ENOENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileStat st;
    errno = 0;
    // Ends the test on a wrong result, because the fields of st are read next.
    ASSERT_EQ(platform::LinkStat(P(c.name), &st), c.linkExists ? 0 : -1);
    if (c.linkExists) {
      EXPECT_EQ(st.isSymlink, c.link);
      EXPECT_EQ(st.isDirectory, c.directory);
    } else {
      EXPECT_EQ(errno, ENOENT);
    }
    platform::FileStat followed;
    // Cleared again because LinkStat has just run: for "missing" it leaves ENOENT behind, which
    // would hide a Stat that fails without setting errno.
    errno = 0;
    EXPECT_EQ(platform::Stat(P(c.name), &followed), c.statErr == 0 ? 0 : -1);
    if (c.statErr == 0) {
      EXPECT_FALSE(followed.isSymlink);
      EXPECT_EQ(followed.isDirectory, c.statDirectory);
    } else {
      EXPECT_EQ(errno, c.statErr);
    }
  }
  // A link on the way is followed; only the last component is looked at as itself.
  platform::FileStat st;
  // dirlink leads to full, so this is the one-byte file inner, which is no link itself.
  ASSERT_EQ(platform::LinkStat(P("dirlink\\inner"), &st), 0);
  EXPECT_FALSE(st.isSymlink);
  EXPECT_EQ(st.size, 1);
}

TEST_F(Fs, StatOfDirectory) {
  platform::FileStat st;
  ASSERT_EQ(platform::Stat(P("full"), &st), 0);
  EXPECT_TRUE(st.isDirectory);
  ASSERT_EQ(platform::Stat(P("full\\inner"), &st), 0);
  EXPECT_FALSE(st.isDirectory);
  EXPECT_EQ(st.size, 1);
  EXPECT_GT(st.modified, 0);
}

// Each line feed gains a carriage return, even one that already has one before it: "a\nb\r\n"
// becomes "a\r\nb\r\r\n". The second call adds "\r\n\r\nc" after it, so earlier text is kept.
TEST_F(Fs, AppendTextWritesLineFeedsAsCrLf) {
  const std::string log = P("log");
  ASSERT_EQ(platform::AppendText(log, "a\nb\r\n"), 0);  // created when missing
  ASSERT_EQ(platform::AppendText(log, "\n\nc"), 0);
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("log")), "a\r\nb\r\r\n\r\n\r\nc");
}

// Whether the append goes through depends on what the open handles share. The first handle shares
// writing and lets it pass; the second shares reading only, so the next append must fail with
// EACCES and write nothing.
TEST_F(Fs, AppendTextRefusedByAHandleDenyingWrite) {
  const std::string log = P("log");
  // kOpenAlways creates the log, which does not exist yet.
  const platform::Handle reader = platform::CreateFile(
      log, platform::kAccessRead, platform::kShareReadWrite, platform::Disposition::kOpenAlways);
  ASSERT_NE(reader, platform::kInvalidHandle);
  EXPECT_EQ(platform::AppendText(log, "shared\n"), 0);
  // Can be opened beside the first handle because each one only reads and shares reading with the
  // other.
  const platform::Handle locker = platform::CreateFile(
      log, platform::kAccessRead, platform::kShareRead, platform::Disposition::kOpenExisting);
  ASSERT_NE(locker, platform::kInvalidHandle);
  errno = 0;
  EXPECT_EQ(platform::AppendText(log, "denied\n"), -1);
  EXPECT_EQ(errno, EACCES);
  platform::CloseHandle(locker);
  platform::CloseHandle(reader);
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("log")), "shared\r\n");
}

// Fixture: file, other, readonly, empty/, full/inner, dirlink -> full.
struct WithinCase {
  const char* name;
  const char* path;  // relative to the test directory
  const char* dir;
  bool within;
};

void PrintTo(const WithinCase& x, std::ostream* os) { *os << x.name; }

class FsWithin : public Fs, public ::testing::WithParamInterface<WithinCase> {};

// Both paths are resolved before they are compared: "full\..\file" starts with full but ends up
// outside it, and a path through dirlink counts as inside full. "ful" is only the beginning of a
// name, not a parent. The last component of the path may be missing, but a missing parent folder
// or a missing dir gives false.
const WithinCase kWithinCases[] = {
    {"FileInDir", "full\\inner", "full", true},
    {"DirItself", "full", "full", true},
    {"MissingFileInDir", "full\\missing", "full", true},
    {"ThroughLinkedPath", "dirlink\\inner", "full", true},
    {"ThroughLinkedDir", "full\\inner", "dirlink", true},
    {"DotDotBackIn", "empty\\..\\full\\inner", "full", true},
    {"Subtree", "full\\inner", ".", true},
    {"Sibling", "file", "full", false},
    {"NamePrefixIsNoParent", "full\\inner", "ful", false},
    {"DotDotOut", "full\\..\\file", "full", false},
    {"MissingDir", "full\\inner", "nodir", false},
    {"MissingPathDir", "nodir\\x", "full", false},
};

TEST_P(FsWithin, ResolvesBothSides) {
  const WithinCase& c = GetParam();
  // Cleared first because errno must still be 0 afterwards, even in the rows where a folder does
  // not exist.
  errno = 0;
  EXPECT_EQ(platform::IsWithinDirectory(P(c.path), P(c.dir)), c.within);
  EXPECT_EQ(errno, 0);  // a question, not a failure
}

INSTANTIATE_TEST_SUITE_P(Cases, FsWithin, ::testing::ValuesIn(kWithinCases),
                         [](const ::testing::TestParamInfo<WithinCase>& info) {
                           return std::string(info.param.name);
                         });

// The root already ends in a separator, so a comparison that appended one would look for "//" and
// match nothing. An empty directory name contains no path. Both are passed as they are, without P,
// which would put the test directory in front.
TEST_F(Fs, EverythingLiesWithinTheRoot) {
  EXPECT_TRUE(platform::IsWithinDirectory(P("file"), "/"));
  EXPECT_FALSE(platform::IsWithinDirectory(P("file"), ""));
}

}  // namespace
