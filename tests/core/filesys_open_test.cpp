// The file-system helpers' opens: retries and pauses against a file held by another process, the
// share modes they hold, the directories a creating open makes, and the open with a work copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/filesys.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/core/filesys_fixture.h"
#include "tests/file_tree.h"
#include "tests/test_util.h"

using platform::Error;
using platform::Handle;
using platform::kInvalidHandle;
using platform::Op;
using q8test::BuildTree;
using q8test::Exists;
using q8test::FileSysTest;
using q8test::Holder;
using q8test::ProbePath;
using q8test::ReadFileBytes;
using q8test::ReadTree;
using q8test::Tree;
using q8test::TreeEntries;
using q8test::WriteFileBytes;

namespace {

// What another process gets when it opens path once with access and share: "ok" or "busy".
std::string OpenFromOtherProcess(const std::string& path, const std::string& access,
                                 const std::string& share) {
  std::string out;
  // Exit status 0 means the open worked and 3 means it was refused as busy. Any other status is
  // returned with the program's output, so a failed comparison shows the cause.
  const int status = q8test::RunProgram(ProbePath(), {"open", path, access, share}, &out);
  if (status == 0) return "ok";
  if (status == 3) return "busy";
  return "status " + std::to_string(status) + ": " + out;
}

// Reads from the handle's current position, which lets callers check that a handle stands at the
// start of its file. A read error ends the loop just as the end of the file does, so it shows up
// as missing bytes.
std::string ReadAllFromHandle(Handle handle) {
  std::string bytes;
  char buffer[4096];
  size_t got = 0;
  while (platform::ReadFile(handle, buffer, sizeof buffer, &got) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

// ---------------------------------------------------------------------------------------------
// Opens: retries and pauses against a file held by another process

enum class OpenKind { kRead, kReadShareWrite, kExclusive, kShared };

// Lets one table of cases drive all the opens. The pause is in seconds, as 2 is recorded as 2000
// milliseconds; kShared takes no pause, so the argument is dropped there.
Handle OpenAs(OpenKind kind, const std::string& path, int attempts, int pause) {
  switch (kind) {
    case OpenKind::kRead:
      return OpenReadRetry(path, attempts, pause, false);
    case OpenKind::kReadShareWrite:
      return OpenReadRetry(path, attempts, pause, true);
    case OpenKind::kExclusive:
      return OpenExclusiveRetry(path, attempts, pause);
    case OpenKind::kShared:
      return OpenSharedRead(path, attempts);
  }
  // Each enumerator returns above, so this is reached just for a value outside the enum.
  return kInvalidHandle;
}

struct BusyCase {
  const char* name;
  OpenKind kind;
  // Access and share mode with which the other process holds the file.
  const char* holdAccess;
  const char* holdShare;
  int attempts;
  int pause;
  // Expected pauses in milliseconds, in order, whereas pause above is in seconds.
  std::vector<uint32_t> pauses;
  bool opens;
};

// GoogleTest finds this by argument lookup and prints the case's name; otherwise it would print
// the struct's raw bytes.
void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyOpenCases : public FileSysTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyOpenCases, PausesAndResult) {
  const BusyCase& c = GetParam();
  WriteFileBytes(P("f"), "data");
  // The file must exist before this line. The constructor waits for the other process to report
  // "held", so the open below is sure to meet the lock.
  Holder holder(P("f"), c.holdAccess, c.holdShare);
  platform::ScopedTestEnv env;
  // Cleared so that the EACCES checked below comes from this open. That also covers the cases with
  // zero tries, which report EACCES although no try was allowed.
  errno = 0;
  const Handle handle = OpenAs(c.kind, P("f"), c.attempts, c.pause);
  EXPECT_EQ(env.pauses(), c.pauses);
  if (c.opens) {
    EXPECT_NE(handle, kInvalidHandle);
    platform::CloseHandle(handle);
  } else {
    EXPECT_EQ(handle, kInvalidHandle);
    EXPECT_EQ(errno, EACCES);
  }
  holder.Release();
}

// With three tries, a read pauses twice and an exclusive open three times. The lambda turns each
// name into part of the test's name, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    All, BusyOpenCases,
    ::testing::Values(
        // A read pauses between tries, never after the last.
        BusyCase{"ReadThreeTries", OpenKind::kRead, "rw", "none", 3, 2, {2000, 2000}, false},
        BusyCase{"ReadOneTry", OpenKind::kRead, "rw", "none", 1, 2, {}, false},
        BusyCase{"ReadNoTries", OpenKind::kRead, "r", "rw", 0, 1, {}, false},
        // A read that does not share writing is refused by a writer that shares reading ...
        BusyCase{"ReadAgainstPaperLock", OpenKind::kRead, "rw", "r", 2, 1, {1000}, false},
        // ... and let in when it shares writing.
        BusyCase{
            "ReadShareWriteAgainstPaperLock", OpenKind::kReadShareWrite, "rw", "r", 2, 1, {}, true},
        // An exclusive open pauses after every busy try, the last one included.
        BusyCase{"ExclusiveThreeTries",
                 OpenKind::kExclusive,
                 "r",
                 "rw",
                 3,
                 1,
                 {1000, 1000, 1000},
                 false},
        BusyCase{"ExclusiveNoTries", OpenKind::kExclusive, "r", "rw", 0, 1, {}, false},
        // A shared open never waits.
        BusyCase{"SharedAgainstReader", OpenKind::kShared, "r", "r", 5, 0, {}, false},
        BusyCase{"SharedAgainstExclusive", OpenKind::kShared, "rw", "none", 5, 0, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Lets the holder go at the n-th pause, as a process that finishes its update would.
class ReleasingEnv : public platform::TestEnv {
 public:
  // Counts pauses from 1: with atPause 2 the file is let go during the second pause.
  ReleasingEnv(Holder* holder, size_t atPause) : holder_(holder), atPause_(atPause) {}
  void Sleep(uint32_t milliseconds) override {
    // Must run first, so that pauses() already includes this pause when the count is compared. The
    // equality test then releases the holder once, not again at later pauses.
    TestEnv::Sleep(milliseconds);
    if (pauses().size() == atPause_) holder_->Release();
  }

 private:
  // Not owned; the holder must outlive this environment.
  Holder* holder_;
  size_t atPause_;
};

// The first two tries find the file busy, the holder lets go during the second pause, and the
// third try succeeds. That leaves two pauses of 1000 although five tries are allowed.
TEST_F(FileSysTest, RetriesSucceedOnceTheHolderLetsGo) {
  for (OpenKind kind : {OpenKind::kRead, OpenKind::kExclusive}) {
    WriteFileBytes(P("f"), "data");
    Holder holder(P("f"), "rw", "none");
    platform::Installed<ReleasingEnv> env(&holder, 2);
    const Handle handle = OpenAs(kind, P("f"), 5, 1);
    ASSERT_NE(handle, kInvalidHandle);
    EXPECT_EQ(env.pauses(), (std::vector<uint32_t>{1000, 1000}));
    EXPECT_EQ(ReadAllFromHandle(handle), "data");
    // The next round's holder asks for sole use of the same file, which a handle left open would
    // deny.
    platform::CloseHandle(handle);
  }
}

// Waiting cannot help when nothing is there, so five allowed tries still produce no pause. A
// missing directory gives the same ENOENT as a missing file.
TEST_F(FileSysTest, OpenReadRetryOfAMissingFileFailsAtOnce) {
  platform::ScopedTestEnv env;
  for (const char* path : {"missing", "nodir/missing"}) {
    errno = 0;
    EXPECT_EQ(OpenReadRetry(P(path), 5, 1, false), kInvalidHandle);
    EXPECT_EQ(errno, ENOENT);
  }
  EXPECT_TRUE(env.pauses().empty());

  // errno is preset to the value a missing file would give, so EIO shows that the failed open set
  // it anew for a different error.
  env.FailNext(Op::kOpen, Error::kDiskFull);
  errno = ENOENT;
  EXPECT_EQ(OpenReadRetry(P("missing"), 5, 1, false), kInvalidHandle);
  EXPECT_EQ(errno, EIO);
}

// Each case opens the file here first and then lets another process try. The two read opens differ
// in whether they admit a writer. The shared open admits a reader that shares writing but refuses
// one that shares just reading, which under these share rules means its own handle has write
// access.
TEST_F(FileSysTest, OpensHoldTheirShareModes) {
  WriteFileBytes(P("f"), "data");
  struct Case {
    OpenKind kind;
    const char* otherAccess;
    const char* otherShare;
    const char* other;
  };
  for (const Case& c : std::vector<Case>{{OpenKind::kExclusive, "r", "rw", "busy"},
                                         {OpenKind::kShared, "r", "rw", "ok"},
                                         {OpenKind::kShared, "r", "r", "busy"},
                                         {OpenKind::kShared, "rw", "rw", "busy"},
                                         {OpenKind::kRead, "r", "r", "ok"},
                                         {OpenKind::kRead, "w", "rw", "busy"},
                                         {OpenKind::kReadShareWrite, "w", "rw", "ok"}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " vs " + c.otherAccess + "/" +
                 c.otherShare);
    const Handle handle = OpenAs(c.kind, P("f"), 1, 0);
    ASSERT_NE(handle, kInvalidHandle);
    EXPECT_EQ(OpenFromOtherProcess(P("f"), c.otherAccess, c.otherShare), c.other);
    platform::CloseHandle(handle);
  }
}

TEST_F(FileSysTest, CreatingOpensMakeDirectoriesWithOneMoreTry) {
  for (OpenKind kind : {OpenKind::kExclusive, OpenKind::kShared}) {
    // Separate trees, so the second kind cannot find directories the first one made. A single try
    // is allowed, yet the open succeeds, since making the directories brings another.
    const std::string path = P(kind == OpenKind::kShared ? "s1/s2/f" : "e1/e2/f");
    const Handle handle = OpenAs(kind, path, 1, 0);
    ASSERT_NE(handle, kInvalidHandle);
    platform::CloseHandle(handle);
    EXPECT_EQ(ReadFileBytes(path), "");
    EXPECT_TRUE(Exists(path));
  }
}

// The limit is attempts plus one. With 1 attempt, one "path not found" is survived but two are
// not; with 2 attempts, two are survived but three are not.
TEST_F(FileSysTest, DirectoriesMadeEarnOnlyOneFurtherTry) {
  // "Path not found" is injected for the first `missing` tries; the directory exists, as if
  // another process had just made it.
  BuildTree(dir_.path(), {{"d/", ""}});
  struct Case {
    int attempts;
    int missing;
    bool opens;
  };
  for (const Case& c :
       std::vector<Case>{{1, 1, true}, {1, 2, false}, {2, 2, true}, {2, 3, false}, {3, 1, true}}) {
    for (OpenKind kind : {OpenKind::kExclusive, OpenKind::kShared}) {
      SCOPED_TRACE(::testing::Message() << "attempts " << c.attempts << " missing " << c.missing
                                        << " kind " << static_cast<int>(kind));
      // A new environment for each run starts its record of pauses afresh.
      platform::ScopedTestEnv env;
      env.FailNext(Op::kOpen, Error::kPathNotFound, "d/f", c.missing);
      const Handle handle = OpenAs(kind, P("d/f"), c.attempts, 1);
      EXPECT_EQ(handle != kInvalidHandle, c.opens);
      if (handle != kInvalidHandle) platform::CloseHandle(handle);
      // The further tries follow at once, even though a pause of 1 second was passed.
      EXPECT_TRUE(env.pauses().empty());
    }
  }
}

// A regular file stands where a directory is needed, so file/sub cannot be made. The EEXIST left
// in errno tells this apart from a busy or missing file.
TEST_F(FileSysTest, CreatingOpenFailsWhenDirectoriesCannotBeMade) {
  WriteFileBytes(P("file"), "x");
  for (OpenKind kind : {OpenKind::kExclusive, OpenKind::kShared}) {
    errno = 0;
    EXPECT_EQ(OpenAs(kind, P("file/sub/f"), 3, 0), kInvalidHandle);
    EXPECT_EQ(errno, EEXIST);
  }
}

// ---------------------------------------------------------------------------------------------
// OpenWithWorkCopy

std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // The factor 131 alone would repeat every 256 bytes, so i / 977 shifts the pattern as it goes
  // on. Bytes 4096 apart, for example, differ by 4 or 5 (modulo 256), so a block copied twice or
  // out of order changes the result.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}

TEST_F(FileSysTest, OpenWithWorkCopyCopiesAndHolds) {
  struct Case {
    bool shared;
    const char* otherReader;  // what a reader sharing everything gets while it is held
  };
  for (const Case& c : std::vector<Case>{{false, "busy"}, {true, "ok"}}) {
    SCOPED_TRACE(c.shared ? "shared" : "exclusive");
    // Larger than any copy block, and not a multiple of one.
    const std::string bytes = Pattern(2560 * 1024 + 13);
    WriteFileBytes(P("data"), bytes);
    // An older work copy must be replaced, not kept or added to.
    WriteFileBytes(P("work"), "stale work copy that is longer than nothing");
    const Handle handle = OpenWithWorkCopy(P("data"), P("work"), 1, 0, c.shared);
    ASSERT_NE(handle, kInvalidHandle);
    // The copy is complete when the call returns, while the data file is still held.
    EXPECT_EQ(ReadFileBytes(P("work")), bytes);
    EXPECT_EQ(OpenFromOtherProcess(P("data"), "r", "rw"), c.otherReader);
    EXPECT_EQ(OpenFromOtherProcess(P("work"), "r", "rw"), "ok");  // closed
    EXPECT_EQ(ReadAllFromHandle(handle), bytes);                  // from the start
    // Closed before the next round writes the data file again.
    platform::CloseHandle(handle);
  }
}

// Both paths lack their directories, so both sets are made. The missing data file is created
// empty, and its work copy is empty too. Comparing the whole tree also shows that nothing else was
// left behind.
TEST_F(FileSysTest, OpenWithWorkCopyOfAMissingFile) {
  const Handle handle = OpenWithWorkCopy(P("a/b/data"), P("w/work"), 1, 0, false);
  ASSERT_NE(handle, kInvalidHandle);
  platform::CloseHandle(handle);
  EXPECT_EQ(ReadTree(dir_.path(), TreeEntries::kAll),
            (Tree{{"a/", ""}, {"a/b/", ""}, {"a/b/data", ""}, {"w/", ""}, {"w/work", ""}}));
}

TEST_F(FileSysTest, OpenWithWorkCopyFailures) {
  struct Case {
    const char* name;
    Op op;
    Error error;
    const char* pathPart;
    // Number of matching calls let through before the failure. A skip of 1 makes the second block
    // fail, after part of the work copy has been written.
    int skip;
    int err;
  };
  // Large enough to need more than one block, otherwise a skip of 1 would leave no call to fail.
  const std::string bytes = Pattern(2560 * 1024 + 13);
  for (const Case& c : std::vector<Case>{
           // A read that fails half-way must not leave a short backup behind.
           {"read fails", Op::kRead, Error::kIoError, "the-data", 1, EIO},
           {"write fails", Op::kWrite, Error::kDiskFull, "the-work", 1, EIO},
           {"work copy busy", Op::kOpen, Error::kSharingViolation, "the-work", 0, EACCES},
           {"rewind fails", Op::kSeek, Error::kIoError, "the-data", 0, EIO}}) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(P("the-data"), bytes);
    platform::ScopedTestEnv env;
    // Set after the data file is written, so the failure hits the call under test. It strikes
    // once, and on one file, because neither path part occurs in the other file's name.
    env.FailNext(c.op, c.error, c.pathPart, 1, c.skip);
    errno = 0;
    EXPECT_EQ(OpenWithWorkCopy(P("the-data"), P("the-work"), 1, 0, false), kInvalidHandle);
    EXPECT_EQ(errno, c.err);
    // Holds for each failure, even the rewind, which comes when the copy is already complete.
    EXPECT_FALSE(Exists(P("the-work")));
    EXPECT_EQ(ReadFileBytes(P("the-data")), bytes);
    // The data file is let go.
    EXPECT_EQ(OpenFromOtherProcess(P("the-data"), "rw", "none"), "ok");
  }
}

TEST_F(FileSysTest, OpenWithWorkCopyWaitsAsItsOpenDoes) {
  WriteFileBytes(P("data"), "x");
  // Sharing just reading keeps out both kinds of open, since each needs more than that. One holder
  // serves both rounds.
  Holder holder(P("data"), "r", "r");
  for (bool shared : {false, true}) {
    platform::ScopedTestEnv env;
    errno = 0;
    EXPECT_EQ(OpenWithWorkCopy(P("data"), P("work"), 2, 3, shared), kInvalidHandle);
    EXPECT_EQ(errno, EACCES);
    // Pauses follow the open that is used: two tries of an exclusive open give two pauses of 3000,
    // the shared one gives none.
    const std::vector<uint32_t> expected =
        shared ? std::vector<uint32_t>() : std::vector<uint32_t>{3000, 3000};
    EXPECT_EQ(env.pauses(), expected);
    // The data file is opened before the work copy is touched, so a busy data file leaves no work
    // copy.
    EXPECT_FALSE(Exists(P("work")));
  }
  holder.Release();
}

}  // namespace
