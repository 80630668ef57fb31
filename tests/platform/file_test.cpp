// Handles: open errors, reads and writes, the file pointer, sizes, CopyHandle and CopyFile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/test_util.h"

namespace {

using platform::CloseHandle;
using platform::CreateFile;
using platform::Disposition;
using platform::Error;
using platform::GetLastError;
using platform::Handle;
using platform::kInvalidHandle;

// The content of "existing" is its own ruler: the byte at offset n is the digit n, so the expected
// strings below can be read off from file positions.
class File : public ::testing::Test {
 protected:
  File() {
    q8test::WriteFileBytes(dir_.Sub("existing"), "0123456789");
    q8test::WriteFileBytes(dir_.Sub("readonly"), "ro");
    // The mode is changed only after the bytes are written, as a read-only file might refuse the
    // write.
    chmod(dir_.Sub("readonly").c_str(), 0444);
    mkdir(dir_.Sub("sub").c_str(), 0777);
  }
  q8test::TempDir dir_;
};

// One open that must fail, with the error it must leave.
struct OpenErrorCase {
  const char* name;
  const char* path;  // under the test directory, '\' separated as the library writes them
  unsigned access;
  Disposition disposition;
  Error error;
};

// Lets a failing case be reported by its name instead of its raw bytes.
void PrintTo(const OpenErrorCase& x, std::ostream* os) { *os << x.name; }

// The rows separate a missing last name, kFileNotFound, from a missing or unusable directory
// before it, kPathNotFound. kOpenAlways may create a file but not the directory it belongs in. A
// directory is refused with kAccessDenied although a plain POSIX open for reading would accept it.
const OpenErrorCase kOpenErrors[] = {
    {"MissingFile", "missing", platform::kAccessRead, Disposition::kOpenExisting,
     Error::kFileNotFound},
    {"MissingDirectory", "nodir\\file", platform::kAccessReadWrite, Disposition::kOpenAlways,
     Error::kPathNotFound},
    {"MissingDirectoryOnRead", "nodir\\file", platform::kAccessRead, Disposition::kOpenExisting,
     Error::kPathNotFound},
    {"FileAsDirectory", "existing\\file", platform::kAccessRead, Disposition::kOpenExisting,
     Error::kPathNotFound},
    {"CreateNewOfExisting", "existing", platform::kAccessReadWrite, Disposition::kCreateNew,
     Error::kFileExists},
    {"Directory", "sub", platform::kAccessRead, Disposition::kOpenExisting, Error::kAccessDenied},
    {"WriteToReadOnly", "readonly", platform::kAccessReadWrite, Disposition::kOpenExisting,
     Error::kAccessDenied},
};

class OpenError : public File, public ::testing::WithParamInterface<OpenErrorCase> {};

TEST_P(OpenError, ReportsTheWindowsKind) {
  const OpenErrorCase& c = GetParam();
  // Joined with a backslash on purpose, so the path goes through the library's separator handling
  // even for names directly in the test directory.
  const std::string path = dir_.path() + "\\" + c.path;
  EXPECT_EQ(CreateFile(path, c.access, platform::kShareRead, c.disposition), kInvalidHandle);
  EXPECT_EQ(GetLastError(), c.error) << platform::ErrorText(GetLastError());
}

// The names become part of the test names, so they must be unique and consist of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, OpenError, ::testing::ValuesIn(kOpenErrors),
                         [](const ::testing::TestParamInfo<OpenErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// Counterpart of the WriteToReadOnly row: the same file is refused for the access asked, not for
// its mode alone.
TEST_F(File, ReadOnlyFileOpensForReading) {
  const Handle h = CreateFile(dir_.Sub("readonly"), platform::kAccessRead, platform::kShareRead,
                              Disposition::kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  CloseHandle(h);
}

// One handle goes through the steps in order, and each starts from the pointer the one before it
// left, so inserting or moving a step changes the numbers after it.
TEST_F(File, ReadWriteSeekTruncate) {
  const std::string path = dir_.Sub("existing");
  const Handle h =
      CreateFile(path, platform::kAccessReadWrite, platform::kShareNone, Disposition::kOpenAlways);
  ASSERT_NE(h, kInvalidHandle);
  // kOpenAlways keeps the content of a file that exists.
  EXPECT_EQ(platform::GetFileSize(h), 10);

  char buffer[16] = {};
  size_t done = 0;
  ASSERT_TRUE(platform::ReadFile(h, buffer, 4, &done));
  EXPECT_EQ(std::string(buffer, done), "0123");

  int64_t position = -1;
  // The read left the pointer at 4, and 2 more makes 6. The write then covers offsets 6 and 7 and
  // leaves it at 8, which is where SetEndOfFile cuts.
  ASSERT_TRUE(platform::SetFilePointer(h, 2, platform::Whence::kCurrent, &position));
  EXPECT_EQ(position, 6);
  ASSERT_TRUE(platform::WriteFile(h, "ab", 2, &done));
  EXPECT_EQ(done, 2u);
  ASSERT_TRUE(platform::SetEndOfFile(h));  // cut behind the write: "012345ab"
  EXPECT_EQ(platform::GetFileSize(h), 8);

  ASSERT_TRUE(platform::SetFilePointer(h, -3, platform::Whence::kEnd, &position));
  EXPECT_EQ(position, 5);
  // Sixteen bytes are asked for and three are left: a short read is a success, and only the count
  // tells how much of the buffer is valid.
  ASSERT_TRUE(platform::ReadFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "5ab");
  ASSERT_TRUE(platform::ReadFile(h, buffer, sizeof buffer, &done));  // the end: success, nothing
  EXPECT_EQ(done, 0u);

  // A position before the start of the file is refused.
  EXPECT_FALSE(platform::SetFilePointer(h, -1, platform::Whence::kBegin));
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(q8test::ReadFileBytes(path), "012345ab");
}

TEST_F(File, CreateAlwaysEmptiesAndCreateNewCreates) {
  // Ten bytes long beforehand, so a size of 0 below means that the open itself emptied it.
  const std::string path = dir_.Sub("existing");
  Handle h = CreateFile(path, platform::kAccessReadWrite, platform::kShareNone,
                        Disposition::kCreateAlways);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(platform::GetFileSize(h), 0);
  CloseHandle(h);
  h = CreateFile(dir_.Sub("new"), platform::kAccessReadWrite, platform::kShareNone,
                 Disposition::kCreateNew);
  ASSERT_NE(h, kInvalidHandle);
  CloseHandle(h);
  EXPECT_TRUE(q8test::FileExists(dir_.Sub("new")));
}

TEST_F(File, SizesBeyondFourGigabytes) {
  const std::string path = dir_.Sub("big");
  const Handle h =
      CreateFile(path, platform::kAccessReadWrite, platform::kShareNone, Disposition::kCreateNew);
  ASSERT_NE(h, kInvalidHandle);
  // 5368709127 bytes. The 64-bit literal is needed because 5 << 30 overflows an int. A size cut to
  // 32 bits anywhere on the way would come back as 1073741831.
  const int64_t size = (int64_t{5} << 30) + 7;
  // The pointer may go beyond the end; the file grows only when SetEndOfFile is called there.
  ASSERT_TRUE(platform::SetFilePointer(h, size, platform::Whence::kBegin));
  ASSERT_TRUE(platform::SetEndOfFile(h));  // sparse: no real space is used
  EXPECT_EQ(platform::GetFileSize(h), size);
  CloseHandle(h);
  // The size is asked for again by path, since Stat could lose the upper bits independently of
  // GetFileSize.
  platform::FileStat st;
  ASSERT_EQ(platform::Stat(path, &st), 0);
  EXPECT_EQ(st.size, size);
  EXPECT_FALSE(st.isDirectory);
}

TEST_F(File, AccessLimitsTheCalls) {
  const Handle h = CreateFile(dir_.Sub("existing"), platform::kAccessRead, platform::kShareRead,
                              Disposition::kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  // Starts at 1 so that the refused write must be seen to set it to 0.
  size_t done = 1;
  EXPECT_FALSE(platform::WriteFile(h, "x", 1, &done));
  EXPECT_EQ(GetLastError(), Error::kAccessDenied);
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(platform::SetEndOfFile(h));
  EXPECT_EQ(GetLastError(), Error::kAccessDenied);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("existing")), "0123456789");

  // The opposite restriction: write access alone does not include reading.
  const Handle w = CreateFile(dir_.Sub("existing"), platform::kAccessWrite, platform::kShareRead,
                              Disposition::kOpenExisting);
  ASSERT_NE(w, kInvalidHandle);
  char c;
  EXPECT_FALSE(platform::ReadFile(w, &c, 1, &done));
  EXPECT_EQ(GetLastError(), Error::kAccessDenied);
  CloseHandle(w);
}

TEST_F(File, ClosedHandleIsInvalid) {
  const Handle h = CreateFile(dir_.Sub("existing"), platform::kAccessRead, platform::kShareRead,
                              Disposition::kOpenExisting);
  ASSERT_TRUE(CloseHandle(h));
  // Handles are file descriptors, as the fcntl call on one further down shows. Nothing may be
  // opened between the close and these checks, or the number could be reused and h would be valid
  // again.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), Error::kBadHandle);
  char c;
  // The byte count may be left out; the bad handle is reported all the same.
  EXPECT_FALSE(platform::ReadFile(h, &c, 1, nullptr));
  EXPECT_EQ(GetLastError(), Error::kBadHandle);
  EXPECT_FALSE(CloseHandle(0));  // never opened here: standard input stays open
  EXPECT_EQ(GetLastError(), Error::kBadHandle);
}

TEST_F(File, LastErrorBelongsToItsThread) {
  EXPECT_EQ(CreateFile(dir_.Sub("missing"), platform::kAccessRead, platform::kShareRead,
                       Disposition::kOpenExisting),
            kInvalidHandle);
  // Starts at a value other than kNone, so that the result must come from the thread.
  Error seen = Error::kOther;
  // The join comes before seen is read, so the two threads never use it at once.
  std::thread([&seen] { seen = GetLastError(); }).join();
  EXPECT_EQ(seen, Error::kNone);
  // The other thread's query has not disturbed the error of this one.
  EXPECT_EQ(GetLastError(), Error::kFileNotFound);
}

// ---------------------------------------------------------------------------------------------
// CopyHandle

// Larger than a few copy steps and no multiple of any power of two.
std::string Pattern(size_t size) {
  std::string bytes(size, '\0');
  // 131 is odd, so the first term runs through all 256 byte values and then repeats. The second
  // adds one every 977 bytes: byte 1024 is 1 where byte 0 is 0. The sum repeats only every 977 *
  // 64 = 62528 bytes, so a block copied twice or to a place off by a power of two shows up in the
  // comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
  return bytes;
}
// 2621453 bytes; the odd 13 make the last step a short one.
const size_t kBigSize = 2560 * 1024 + 13;

// Reads the pointer by moving it zero bytes, which leaves it in place. It uses EXPECT because
// ASSERT cannot be used in a function that returns a value; after a failure the result is -1.
int64_t Position(Handle h) {
  int64_t at = -1;
  EXPECT_TRUE(platform::SetFilePointer(h, 0, platform::Whence::kCurrent, &at));
  return at;
}

// Where the source lies: beside the target, where the kernel copies, or on another file system
// (tmpfs), where copy_file_range refuses and the bytes go through memory.
struct Placement {
  const char* name;
  // When true, the source goes to /dev/shm while the target stays in the test directory.
  bool acrossFileSystems;
};

void PrintTo(const Placement& x, std::ostream* os) { *os << x.name; }

// Runs each test once per placement. Only the source moves, so the tests take its path from
// source_ and build the target's from dir_.
class CopyHandleTest : public File, public ::testing::WithParamInterface<Placement> {
 protected:
  void SetUp() override {
    if (!GetParam().acrossFileSystems) {
      // otherDir_ stays empty here, which tells TearDown that there is nothing extra to remove.
      source_ = dir_.Sub("source");
      return;
    }
    struct stat shm, tmp;
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X
    // characters.
    char templ[] = "/dev/shm/q8test.XXXXXX";
    // mkdtemp stands last, so the directory is made only once the two device numbers are known to
    // differ, and a skip leaves nothing behind.
    if (stat("/dev/shm", &shm) != 0 || stat(dir_.path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || !mkdtemp(templ)) {
      GTEST_SKIP() << "no second file system at /dev/shm";
    }
    otherDir_ = templ;
    source_ = otherDir_ + "/source";
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, and then finds otherDir_ empty.
    if (otherDir_.empty()) return;
    // The file goes first, since rmdir removes only empty directories.
    unlink(source_.c_str());
    rmdir(otherDir_.c_str());
  }

  std::string source_;
  std::string otherDir_;
};

// Both files with the pointer positions from which the copy starts.
struct CopyCase {
  const char* name;
  std::string source;
  int64_t sourceAt;
  std::string target;
  int64_t targetAt;
  std::string expected;  // the target afterwards
};

TEST_P(CopyHandleTest, CopiesFromThePointerToTheEnd) {
  const std::string big = Pattern(kBigSize);
  // In the second row "56789" is read from offset 5 and written at offset 1 of "abc", which gives
  // "a56789": bytes before the target pointer stay, and the file grows as needed. In the last two
  // rows there is nothing to read, and that counts as success.
  for (const CopyCase& c : std::vector<CopyCase>{
           {"whole file", big, 0, "", 0, big},
           {"from the middle, into the middle", "0123456789", 5, "abc", 1, "a56789"},
           {"empty file", "", 0, "abc", 3, "abc"},
           {"pointer past the end", "0123", 9, "abc", 0, "abc"}}) {
    SCOPED_TRACE(c.name);
    q8test::WriteFileBytes(source_, c.source);
    q8test::WriteFileBytes(dir_.Sub("target"), c.target);
    const Handle from = CreateFile(source_, platform::kAccessRead, platform::kShareRead,
                                   Disposition::kOpenExisting);
    const Handle to = CreateFile(dir_.Sub("target"), platform::kAccessReadWrite,
                                 platform::kShareNone, Disposition::kOpenExisting);
    ASSERT_NE(from, kInvalidHandle);
    ASSERT_NE(to, kInvalidHandle);
    ASSERT_TRUE(platform::SetFilePointer(from, c.sourceAt, platform::Whence::kBegin));
    ASSERT_TRUE(platform::SetFilePointer(to, c.targetAt, platform::Whence::kBegin));
    int64_t copied = -1;
    // Starts at a side, so that kNone must have been written by the call.
    platform::CopySide failed = platform::CopySide::kSource;
    errno = 0;
    EXPECT_TRUE(platform::CopyHandle(from, to, &copied, &failed));
    EXPECT_EQ(errno, 0);  // not the kernel's refusal across file systems
    EXPECT_EQ(failed, platform::CopySide::kNone);
    // 10 - 5 gives 5 for the second row; for the last, 4 - 9 is negative and becomes 0.
    const int64_t expectedCount =
        std::max<int64_t>(0, static_cast<int64_t>(c.source.size()) - c.sourceAt);
    EXPECT_EQ(copied, expectedCount);
    // Normally the source pointer ends at the end of the file. One that began past it stays:
    // max(9, 4) is 9.
    EXPECT_EQ(Position(from), std::max<int64_t>(c.sourceAt, c.source.size()));
    // The target pointer moves by the bytes copied, 1 + 5 = 6 in the second row, however the bytes
    // were moved, so a caller can go on writing from there.
    EXPECT_EQ(Position(to), c.targetAt + expectedCount);
    CloseHandle(from);
    CloseHandle(to);
    EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("target")), c.expected);
    EXPECT_EQ(q8test::ReadFileBytes(source_), c.source);
  }
}

TEST_P(CopyHandleTest, InjectedFailuresStopTheCopy) {
  struct Case {
    const char* name;
    platform::Op op;
    const char* pathPart;
    // How many matching calls go through before one fails.
    int skip;
    Error error;
    bool halfWay;  // some bytes arrived before the failure
    platform::CopySide side;
  };
  const std::string big = Pattern(kBigSize);
  q8test::WriteFileBytes(source_, big);
  const auto kSource = platform::CopySide::kSource;
  const auto kTarget = platform::CopySide::kTarget;
  // "source" and "target" tell the two files apart by path. Skip 1 lets one step through, so these
  // rows rely on the big file needing more than one read and one write. In the first-write row no
  // bytes have arrived, so copied is 0: it counts what was written, not what was read.
  for (const Case& c : std::vector<Case>{
           {"first read", platform::Op::kRead, "source", 0, Error::kIoError, false, kSource},
           {"a later read", platform::Op::kRead, "source", 1, Error::kIoError, true, kSource},
           {"first write", platform::Op::kWrite, "target", 0, Error::kDiskFull, false, kTarget},
           {"a later write", platform::Op::kWrite, "target", 1, Error::kDiskFull, true, kTarget}}) {
    SCOPED_TRACE(c.name);
    const Handle from = CreateFile(source_, platform::kAccessRead, platform::kShareRead,
                                   Disposition::kOpenExisting);
    // kCreateAlways empties what the row before left, so the file's size afterwards belongs to
    // this row alone.
    const Handle to = CreateFile(dir_.Sub("target"), platform::kAccessReadWrite,
                                 platform::kShareNone, Disposition::kCreateAlways);
    ASSERT_NE(from, kInvalidHandle);
    ASSERT_NE(to, kInvalidHandle);
    int64_t copied = -1;
    platform::CopySide failed = platform::CopySide::kNone;
    {
      // Installed for the copy only; opening, closing and reading back are outside its reach.
      platform::ScopedTestEnv env;
      env.FailNext(c.op, c.error, c.pathPart, 1, c.skip);
      EXPECT_FALSE(platform::CopyHandle(from, to, &copied, &failed));
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(failed, c.side);
    }
    CloseHandle(from);
    CloseHandle(to);
    const std::string written = q8test::ReadFileBytes(dir_.Sub("target"));
    // The count must be exact after a failure too, as a caller may use it to tell how much of the
    // target is good.
    EXPECT_EQ(static_cast<int64_t>(written.size()), copied);
    // What did arrive is an unbroken beginning of the source, with no gap and nothing out of
    // order.
    EXPECT_EQ(written, big.substr(0, written.size()));
    if (c.halfWay) {
      EXPECT_GT(copied, 0);
      EXPECT_LT(copied, static_cast<int64_t>(big.size()));
    } else {
      EXPECT_EQ(copied, 0);
    }
  }
}

// A kernel copy can fail where reads and writes would not (here: a target in append mode, which
// copy_file_range refuses with EBADF); the copy then goes through memory and succeeds, and the
// kernel's complaint shows neither in the result nor in errno.
TEST_P(CopyHandleTest, KernelFailureFallsBackToMemory) {
  const std::string big = Pattern(kBigSize);
  q8test::WriteFileBytes(source_, big);
  const Handle from =
      CreateFile(source_, platform::kAccessRead, platform::kShareRead, Disposition::kOpenExisting);
  const Handle to = CreateFile(dir_.Sub("target"), platform::kAccessReadWrite, platform::kShareNone,
                               Disposition::kCreateAlways);
  ASSERT_NE(from, kInvalidHandle);
  ASSERT_NE(to, kInvalidHandle);
  // The handle is used directly as a descriptor. The present flags are read first and O_APPEND is
  // added to them, so the rest stay as they were. The target is empty, so appending puts the bytes
  // where the pointer would have put them.
  ASSERT_EQ(fcntl(to, F_SETFL, fcntl(to, F_GETFL) | O_APPEND), 0);
  int64_t copied = -1;
  platform::CopySide failed = platform::CopySide::kSource;
  errno = 0;
  EXPECT_TRUE(platform::CopyHandle(from, to, &copied, &failed));
  EXPECT_EQ(errno, 0);
  EXPECT_EQ(failed, platform::CopySide::kNone);
  EXPECT_EQ(copied, static_cast<int64_t>(big.size()));
  CloseHandle(from);
  CloseHandle(to);
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("target")), big);
}

// The second placement skips itself on machines without a separate file system at /dev/shm.
INSTANTIATE_TEST_SUITE_P(Placements, CopyHandleTest,
                         ::testing::Values(Placement{"SameFileSystem", false},
                                           Placement{"AcrossFileSystems", true}),
                         [](const ::testing::TestParamInfo<Placement>& info) {
                           return std::string(info.param.name);
                         });

// Every refusal must come before the first byte is moved: the count is 0 and both files keep their
// content.
TEST_F(File, CopyHandleRefusesUnfitHandles) {
  struct Case {
    const char* name;
    unsigned fromAccess;
    // Named "existing" in one row, which makes two different handles refer to the same file.
    const char* toFile;
    unsigned toAccess;
    bool closeSource;
    bool closeTarget;
    Error error;
    platform::CopySide side;
  };
  const auto kSource = platform::CopySide::kSource;
  const auto kTarget = platform::CopySide::kTarget;
  // The side names the handle at fault. For one file opened twice both handles are fit by
  // themselves, and the target is the one reported.
  for (const Case& c :
       std::vector<Case>{{"target opened for reading", platform::kAccessRead, "target",
                          platform::kAccessRead, false, false, Error::kAccessDenied, kTarget},
                         {"source opened for writing", platform::kAccessWrite, "target",
                          platform::kAccessReadWrite, false, false, Error::kAccessDenied, kSource},
                         // The copy would chase its own writes.
                         {"one file twice", platform::kAccessRead, "existing",
                          platform::kAccessReadWrite, false, false, Error::kOther, kTarget},
                         {"closed source", platform::kAccessRead, "target",
                          platform::kAccessReadWrite, true, false, Error::kBadHandle, kSource},
                         {"closed target", platform::kAccessRead, "target",
                          platform::kAccessReadWrite, false, true, Error::kBadHandle, kTarget},
                         // A closed handle is told before an unfit one, whichever side each is.
                         {"unfit source, closed target", platform::kAccessWrite, "target",
                          platform::kAccessReadWrite, false, true, Error::kBadHandle, kTarget}}) {
    SCOPED_TRACE(c.name);
    q8test::WriteFileBytes(dir_.Sub("target"), "old");
    // Shared for reading and writing on both sides, so that the share modes do not refuse an open
    // before CopyHandle gets to judge the handles.
    const Handle from = CreateFile(dir_.Sub("existing"), c.fromAccess, platform::kShareReadWrite,
                                   Disposition::kOpenExisting);
    const Handle to = CreateFile(dir_.Sub(c.toFile), c.toAccess, platform::kShareReadWrite,
                                 Disposition::kOpenExisting);
    ASSERT_NE(from, kInvalidHandle);
    ASSERT_NE(to, kInvalidHandle);
    // Closed only after both are open; otherwise the second open could be given the number just
    // freed and the handle would not be bad.
    if (c.closeSource) CloseHandle(from);
    if (c.closeTarget) CloseHandle(to);
    // Starts at -1 to show that a refusal sets the count as well.
    int64_t copied = -1;
    platform::CopySide failed = platform::CopySide::kNone;
    EXPECT_FALSE(platform::CopyHandle(from, to, &copied, &failed));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(failed, c.side);
    EXPECT_EQ(copied, 0);
    // Handles the case has already closed are not closed a second time.
    if (!c.closeSource) CloseHandle(from);
    if (!c.closeTarget) CloseHandle(to);
    EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("target")), "old");
    EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("existing")), "0123456789");
  }
}

// Failures of the devices themselves, not injected ones: memory that cannot be read at offset 0,
// a device that is always full. The side is the one that failed, and errno is its call's.
TEST_F(File, CopyHandleRealFailuresNameTheirSide) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    Error error;
    int errnoValue;
    platform::CopySide side;
  };
  // Each row pairs a failing device with an ordinary file on the other side, so only one side can
  // be to blame. Reading /proc/self/mem at offset 0 gives EIO because nothing is mapped there, and
  // writes to /dev/full give ENOSPC.
  for (const Case& c : std::vector<Case>{{"unreadable source", "/proc/self/mem", dir_.Sub("target"),
                                          Error::kIoError, EIO, platform::CopySide::kSource},
                                         {"full target", dir_.Sub("existing"), "/dev/full",
                                          Error::kDiskFull, ENOSPC, platform::CopySide::kTarget}}) {
    SCOPED_TRACE(c.name);
    q8test::WriteFileBytes(dir_.Sub("target"), "");
    const Handle from = CreateFile(c.from, platform::kAccessRead, platform::kShareReadWrite,
                                   Disposition::kOpenExisting);
    const Handle to = CreateFile(c.to, platform::kAccessReadWrite, platform::kShareReadWrite,
                                 Disposition::kOpenExisting);
    // Not every system lets these be opened. Whichever handle did open is closed before the skip,
    // which leaves the whole test and not just this row.
    if (from == kInvalidHandle || to == kInvalidHandle) {
      if (from != kInvalidHandle) CloseHandle(from);
      if (to != kInvalidHandle) CloseHandle(to);
      GTEST_SKIP() << "cannot open " << c.from << " or " << c.to;
    }
    int64_t copied = -1;
    platform::CopySide failed = platform::CopySide::kNone;
    // Cleared so that the value checked below must come from the copy.
    errno = 0;
    EXPECT_FALSE(platform::CopyHandle(from, to, &copied, &failed));
    EXPECT_EQ(errno, c.errnoValue);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(failed, c.side);
    EXPECT_EQ(copied, 0);
    CloseHandle(from);
    CloseHandle(to);
  }
}

// Adds nothing to File; it gives the CopyFile tests a suite name of their own.
class Copy : public File {};

TEST_F(Copy, CopiesAllBytes) {
  std::string big;
  // The cast keeps the low byte. As 7 is odd, all 256 values occur, zero included, so a copy that
  // stopped at a zero byte would come out short.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>(i * 7);
  q8test::WriteFileBytes(dir_.Sub("big"), big);
  // The last argument asks to fail if the target exists; it does not yet, so the copy goes ahead.
  ASSERT_TRUE(platform::CopyFile(dir_.Sub("big"), dir_.Sub("copy"), true));
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("copy")), big);
  // Replacing a longer target leaves no tail of it.
  ASSERT_TRUE(platform::CopyFile(dir_.Sub("existing"), dir_.Sub("copy"), false));
  // Ten bytes are left of the 200000 that stood there.
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("copy")), "0123456789");
}

TEST_F(Copy, FailIfExistsKeepsTheTarget) {
  q8test::WriteFileBytes(dir_.Sub("target"), "old");
  EXPECT_FALSE(platform::CopyFile(dir_.Sub("existing"), dir_.Sub("target"), true));
  EXPECT_EQ(GetLastError(), Error::kFileExists);
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("target")), "old");
}

TEST_F(Copy, MissingSourceOrTargetDirectory) {
  EXPECT_FALSE(platform::CopyFile(dir_.Sub("missing"), dir_.Sub("target"), false));
  EXPECT_EQ(GetLastError(), Error::kFileNotFound);
  // A missing source is noticed before a target is created, so no empty file is left behind.
  EXPECT_FALSE(q8test::FileExists(dir_.Sub("target")));
  // Here the source is fine and the target's directory is missing, which gives the other error.
  EXPECT_FALSE(platform::CopyFile(dir_.Sub("existing"), dir_.Sub("nodir/target"), false));
  EXPECT_EQ(GetLastError(), Error::kPathNotFound);
}

struct CopyShareCase {
  const char* name;
  unsigned access;
  unsigned share;
  // Whether the handle held during the copy is on the source or on the target.
  bool onSource;
  bool allowed;
};

void PrintTo(const CopyShareCase& x, std::ostream* os) { *os << x.name; }

// The outcome depends on both sides' modes. A source held with write access blocks the copy even
// when its holder shares reading, while a holder that only reads does not. The last row is refused
// although the holder shares both ways: the copy does not accept another handle on its target.
const CopyShareCase kCopyShares[] = {
    {"SourceHeldForUpdate", platform::kAccessReadWrite, platform::kShareNone, true, false},
    {"SourcePaperLocked", platform::kAccessReadWrite, platform::kShareRead, true, false},
    {"SourceRead", platform::kAccessRead, platform::kShareRead, true, true},
    {"TargetRead", platform::kAccessRead, platform::kShareReadWrite, false, false},
};

class CopyShare : public File, public ::testing::WithParamInterface<CopyShareCase> {};

TEST_P(CopyShare, FollowsTheShareModes) {
  const CopyShareCase& c = GetParam();
  q8test::WriteFileBytes(dir_.Sub("target"), "old");
  const std::string held = c.onSource ? dir_.Sub("existing") : dir_.Sub("target");
  // Held open across the copy; closing it earlier would leave nothing to conflict with.
  const Handle h = CreateFile(held, c.access, c.share, Disposition::kOpenExisting);
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(platform::CopyFile(dir_.Sub("existing"), dir_.Sub("target"), false), c.allowed);
  if (!c.allowed) {
    EXPECT_EQ(GetLastError(), Error::kSharingViolation);
    // The conflict is found before the target is emptied, so a refused copy costs no data.
    EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("target")), "old");
  }
  CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Cases, CopyShare, ::testing::ValuesIn(kCopyShares),
                         [](const ::testing::TestParamInfo<CopyShareCase>& info) {
                           return std::string(info.param.name);
                         });

// A file made whole gets its name only once it holds its bytes and its share locks: another
// process never opens it short of either. An existing name is never replaced.
TEST_F(File, CreateFileWithBytesAppearsWholeAndHeld) {
  const std::string path = dir_.Sub("whole");
  const Handle h =
      platform::CreateFileWithBytes(path, platform::kAccessReadWrite, platform::kShareNone, "text");
  ASSERT_NE(h, kInvalidHandle);
  EXPECT_EQ(q8test::ReadFileBytes(path), "text");
  std::string out;
  // The probe is a separate process, so this checks locks that others can see. It exits with 3
  // while h is held, and the same call exits with 0 once h is closed.
  EXPECT_EQ(q8test::RunProgram(q8test::ProbePath(), {"open", path, "r", "rw"}, &out), 3) << out;
  // The pointer is set to the start explicitly, so the read does not depend on where creation left
  // it.
  ASSERT_TRUE(platform::SetFilePointer(h, 0, platform::Whence::kBegin));
  char bytes[8] = {};
  size_t got = 0;
  ASSERT_TRUE(platform::ReadFile(h, bytes, sizeof bytes, &got));
  EXPECT_EQ(std::string(bytes, got), "text");
  CloseHandle(h);
  EXPECT_EQ(q8test::RunProgram(q8test::ProbePath(), {"open", path, "r", "rw"}, &out), 0) << out;

  struct Case {
    const char* path;
    Error error;
  };
  // One name that is taken and one whose directory is missing, with the same errors that
  // CreateFile gives for them.
  const Case kCases[] = {{"existing", Error::kFileExists}, {"nodir\\file", Error::kPathNotFound}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::CreateFileWithBytes(dir_.Sub(c.path), platform::kAccessReadWrite,
                                            platform::kShareNone, "x"),
              kInvalidHandle);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The refused call has not put its "x" into the file.
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("existing")), "0123456789");
}

// A file removed through the handle that holds it: refused while another handle holds it too,
// and never another file that has taken its name since.
TEST_F(File, RemoveByHandle) {
  const std::string path = dir_.Sub("existing");
  // Both handles share fully, so both opens succeed and the refusal below comes from the removal
  // itself.
  const Handle mine = CreateFile(path, platform::kAccessRead, platform::kShareReadWrite,
                                 Disposition::kOpenExisting);
  const Handle other = CreateFile(path, platform::kAccessRead, platform::kShareReadWrite,
                                  Disposition::kOpenExisting);
  ASSERT_NE(mine, kInvalidHandle);
  ASSERT_NE(other, kInvalidHandle);
  EXPECT_FALSE(platform::RemoveByHandle(mine));
  EXPECT_EQ(GetLastError(), Error::kSharingViolation);
  EXPECT_TRUE(q8test::FileExists(path));
  CloseHandle(other);
  EXPECT_TRUE(platform::RemoveByHandle(mine));
  EXPECT_FALSE(q8test::FileExists(path));
  char byte = 0;
  size_t got = 0;
  // Removal takes away only the name; the file's data lives on until its last descriptor is
  // closed. The pointer is still at 0, hence the '0' below.
  EXPECT_TRUE(platform::ReadFile(mine, &byte, 1, &got));  // still open, still readable
  EXPECT_EQ(byte, '0');
  CloseHandle(mine);

  const std::string moved = dir_.Sub("moved");
  // The name is free after the removal, so this makes a new file.
  q8test::WriteFileBytes(path, "first");
  const Handle first =
      CreateFile(path, platform::kAccessRead, platform::kShareNone, Disposition::kOpenExisting);
  ASSERT_NE(first, kInvalidHandle);
  // The plain system call is used, which pays no heed to share modes, so the file can be moved
  // while it is held.
  ASSERT_EQ(rename(path.c_str(), moved.c_str()), 0);
  q8test::WriteFileBytes(path, "second");
  // The path now leads to the second file. Removing by name alone would delete it; instead the
  // handle's own file is found to be gone from there.
  EXPECT_FALSE(platform::RemoveByHandle(first));
  EXPECT_EQ(GetLastError(), Error::kFileNotFound);
  EXPECT_EQ(q8test::ReadFileBytes(path), "second");
  CloseHandle(first);
}

}  // namespace
