// Share modes between handles of one process and of two processes, and what they refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/platform/lock_refusal.h"
#include "tests/test_util.h"

namespace {

using platform::CloseHandle;
using platform::CreateFile;
using platform::Disposition;
using platform::Error;
using platform::GetLastError;
using platform::Handle;
using platform::kInvalidHandle;

struct Mode {
  const char* name;
  unsigned access;
  unsigned share;
  const char* accessArg;  // as q8probe takes them
  const char* shareArg;
};

// The opens the library makes.
const Mode kUpdate{"Update", platform::kAccessReadWrite, platform::kShareNone, "rw", "none"};
const Mode kPaperLock{"PaperLock", platform::kAccessReadWrite, platform::kShareRead, "rw", "r"};
const Mode kReadShareRead{"ReadShareRead", platform::kAccessRead, platform::kShareRead, "r", "r"};
const Mode kReadShareAll{"ReadShareAll", platform::kAccessRead, platform::kShareReadWrite, "r",
                         "rw"};

struct Cell {
  Mode held;
  Mode opened;
  bool allowed;
};

void PrintTo(const Cell& x, std::ostream* os) { *os << x.held.name << "/" << x.opened.name; }

// Rows: the handle already open; columns: the new open.
const Cell kTable[] = {
    {kUpdate, kUpdate, false},
    {kUpdate, kPaperLock, false},
    {kUpdate, kReadShareRead, false},
    {kUpdate, kReadShareAll, false},
    {kPaperLock, kUpdate, false},
    {kPaperLock, kPaperLock, false},
    {kPaperLock, kReadShareRead, false},
    {kPaperLock, kReadShareAll, true},
    {kReadShareRead, kUpdate, false},
    {kReadShareRead, kPaperLock, false},
    {kReadShareRead, kReadShareRead, true},
    {kReadShareRead, kReadShareAll, true},
    {kReadShareAll, kUpdate, false},
    {kReadShareAll, kPaperLock, true},
    {kReadShareAll, kReadShareRead, true},
    {kReadShareAll, kReadShareAll, true},
};

Handle Open(const std::string& path, const Mode& mode) {
  return CreateFile(path, mode.access, mode.share, Disposition::kOpenAlways);
}

// Opens with `mode` and checks the outcome against `allowed`; closes what it opened.
void ExpectOpen(const std::string& path, const Mode& mode, bool allowed) {
  const Handle h = Open(path, mode);
  if (allowed) {
    EXPECT_NE(h, kInvalidHandle) << platform::ErrorText(GetLastError());
  } else {
    EXPECT_EQ(h, kInvalidHandle);
    EXPECT_EQ(GetLastError(), Error::kSharingViolation);
  }
  if (h != kInvalidHandle) CloseHandle(h);
}

// A q8probe holding the file; released when the object goes.
class Holder {
 public:
  Holder(const std::string& path, const Mode& mode)
      : child_(q8test::ProbePath(), {"hold", path, mode.accessArg, mode.shareArg}) {
    line_ = child_.ReadLine();
  }
  ~Holder() { Release(); }
  const std::string& line() const { return line_; }
  int Release() {
    child_.CloseInput();
    return child_.Wait();
  }
  q8test::Child& child() { return child_; }

 private:
  q8test::Child child_;
  std::string line_;
};

class ShareTable : public ::testing::TestWithParam<Cell> {
 protected:
  q8test::TempDir dir_;
  std::string path_ = dir_.Sub("data");
};

TEST_P(ShareTable, SameProcess) {
  const Cell& cell = GetParam();
  const Handle held = Open(path_, cell.held);
  ASSERT_NE(held, kInvalidHandle);
  ExpectOpen(path_, cell.opened, cell.allowed);
  ASSERT_TRUE(CloseHandle(held));
  ExpectOpen(path_, cell.opened, true);  // the refusal ended with the holder's handle
}

TEST_P(ShareTable, HolderInAnotherProcess) {
  const Cell& cell = GetParam();
  Holder holder(path_, cell.held);
  ASSERT_EQ(holder.line(), "held");
  ExpectOpen(path_, cell.opened, cell.allowed);
  EXPECT_EQ(holder.Release(), 0);
  ExpectOpen(path_, cell.opened, true);
}

TEST_P(ShareTable, OpenerInAnotherProcess) {
  const Cell& cell = GetParam();
  const Handle held = Open(path_, cell.held);
  ASSERT_NE(held, kInvalidHandle);
  std::string out;
  const int status = q8test::RunProgram(
      q8test::ProbePath(), {"open", path_, cell.opened.accessArg, cell.opened.shareArg}, &out);
  EXPECT_EQ(status, cell.allowed ? 0 : 3);
  EXPECT_EQ(out, cell.allowed ? "ok\n" : "busy\n");
  CloseHandle(held);
}

INSTANTIATE_TEST_SUITE_P(Cells, ShareTable, ::testing::ValuesIn(kTable),
                         [](const ::testing::TestParamInfo<Cell>& info) {
                           return std::string(info.param.held.name) + "Then" +
                                  info.param.opened.name;
                         });

class Share : public ::testing::Test {
 protected:
  q8test::TempDir dir_;
  std::string path_ = dir_.Sub("data");
};

TEST_F(Share, EveryOpenHandleIsChecked) {
  // Each holder alone lets a paper lock in or not; together the stricter one decides, whichever
  // was opened first.
  const Handle all = Open(path_, kReadShareAll);
  const Handle read = Open(path_, kReadShareRead);
  ASSERT_NE(all, kInvalidHandle);
  ASSERT_NE(read, kInvalidHandle);
  ExpectOpen(path_, kPaperLock, false);
  CloseHandle(read);
  ExpectOpen(path_, kPaperLock, true);
  CloseHandle(all);
}

TEST_F(Share, WriteOnlyAccessIsCheckedAsWrite) {
  const Handle reader = Open(path_, kReadShareRead);
  ASSERT_NE(reader, kInvalidHandle);
  EXPECT_EQ(CreateFile(path_, platform::kAccessWrite, platform::kShareReadWrite,
                       Disposition::kOpenExisting),
            kInvalidHandle);
  EXPECT_EQ(GetLastError(), Error::kSharingViolation);
  CloseHandle(reader);
}

TEST_F(Share, RefusedCreateAlwaysLeavesTheContent) {
  q8test::WriteFileBytes(path_, "keep me");
  const Handle held = Open(path_, kUpdate);
  ASSERT_NE(held, kInvalidHandle);
  EXPECT_EQ(CreateFile(path_, platform::kAccessReadWrite, platform::kShareNone,
                       Disposition::kCreateAlways),
            kInvalidHandle);
  EXPECT_EQ(GetLastError(), Error::kSharingViolation);
  CloseHandle(held);
  EXPECT_EQ(q8test::ReadFileBytes(path_), "keep me");
}

TEST_F(Share, KilledHolderReleasesAtOnce) {
  Holder holder(path_, kUpdate);
  ASSERT_EQ(holder.line(), "held");
  ExpectOpen(path_, kReadShareAll, false);
  holder.child().Kill(SIGKILL);
  EXPECT_EQ(holder.child().Wait(), 128 + SIGKILL);
  ExpectOpen(path_, kUpdate, true);
}

TEST_F(Share, HoldReportsBusyAndReleasesOnEndOfInputOrTime) {
  const Handle held = Open(path_, kUpdate);
  ASSERT_NE(held, kInvalidHandle);
  {
    Holder refused(path_, kReadShareAll);
    EXPECT_EQ(refused.line(), "busy");
    EXPECT_EQ(refused.child().Wait(), 3);
  }
  CloseHandle(held);
  {
    Holder timed(path_, kUpdate);  // no time given: held until its input ends
    ASSERT_EQ(timed.line(), "held");
    ExpectOpen(path_, kReadShareAll, false);
    EXPECT_EQ(timed.Release(), 0);
    ExpectOpen(path_, kUpdate, true);
  }
  q8test::Child zero(q8test::ProbePath(), {"hold", path_, "rw", "none", "0"});
  EXPECT_EQ(zero.ReadLine(), "held");
  EXPECT_EQ(zero.Wait(), 0);  // zero seconds: released without its input closing
}

TEST_F(Share, OpenReportsErrorKinds) {
  std::string out;
  EXPECT_EQ(q8test::RunProgram(q8test::ProbePath(), {"open", dir_.Sub("missing"), "r", "rw"}, &out),
            1);
  EXPECT_EQ(out, "error " + std::to_string(static_cast<int>(Error::kFileNotFound)) + "\n");
  EXPECT_EQ(q8test::RunProgram(q8test::ProbePath(), {"open", path_, "x", "rw"}, &out), 2);
}

TEST_F(Share, HandlesAreNotInheritedByChildren) {
  // A child started while a handle is open must not keep the lock alive after the close.
  const Handle held = Open(path_, kUpdate);
  ASSERT_NE(held, kInvalidHandle);
  Holder other(dir_.Sub("other"), kUpdate);
  ASSERT_EQ(other.line(), "held");
  CloseHandle(held);
  ExpectOpen(path_, kUpdate, true);
}

TEST_F(Share, RacingOpenersNeverShareAnExclusiveFile) {
  // Without one step for the check and the locks, two openers can both find the file free.
  // A race that goes wrong shows as two threads inside at once; one that goes right never does.
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> entered{0};
  auto worker = [&] {
    for (int i = 0; i < 3000; ++i) {
      const Handle h = Open(path_, kUpdate);
      if (h == kInvalidHandle) continue;
      if (inside.fetch_add(1) != 0) overlaps.fetch_add(1);
      entered.fetch_add(1);
      inside.fetch_sub(1);
      CloseHandle(h);
    }
  };
  std::thread a(worker), b(worker), c(worker), d(worker);
  a.join();
  b.join();
  c.join();
  d.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(entered.load(), 0);
}

struct RemoveCase {
  const char* name;
  Mode held;
  bool rename;
};

void PrintTo(const RemoveCase& x, std::ostream* os) { *os << x.name; }

class RemoveHeld : public ::testing::TestWithParam<RemoveCase> {
 protected:
  q8test::TempDir dir_;
  std::string path_ = dir_.Sub("data");
  std::string target_ = dir_.Sub("moved");

  int Act() {
    return GetParam().rename ? platform::Rename(path_, target_) : platform::Remove(path_);
  }
};

TEST_P(RemoveHeld, RefusedWhileHeldInThisProcess) {
  q8test::WriteFileBytes(path_, "content");
  const Handle held = Open(path_, GetParam().held);
  ASSERT_NE(held, kInvalidHandle);
  errno = 0;
  EXPECT_EQ(Act(), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(q8test::ReadFileBytes(path_), "content");
  EXPECT_FALSE(q8test::FileExists(target_));
  CloseHandle(held);
  EXPECT_EQ(Act(), 0);
  EXPECT_FALSE(q8test::FileExists(path_));
}

TEST_P(RemoveHeld, RefusedWhileHeldByAnotherProcess) {
  q8test::WriteFileBytes(path_, "content");
  Holder holder(path_, GetParam().held);
  ASSERT_EQ(holder.line(), "held");
  errno = 0;
  EXPECT_EQ(Act(), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(q8test::ReadFileBytes(path_), "content");
  EXPECT_FALSE(q8test::FileExists(target_));
  EXPECT_EQ(holder.Release(), 0);
  EXPECT_EQ(Act(), 0);
}

const RemoveCase kRemoveCases[] = {
    {"RemoveUpdate", kUpdate, false},       {"RemovePaperLock", kPaperLock, false},
    {"RemoveReader", kReadShareAll, false}, {"RenameUpdate", kUpdate, true},
    {"RenameReader", kReadShareRead, true},
};

INSTANTIATE_TEST_SUITE_P(Modes, RemoveHeld, ::testing::ValuesIn(kRemoveCases),
                         [](const ::testing::TestParamInfo<RemoveCase>& info) {
                           return std::string(info.param.name);
                         });

// The guard of a file is an exclusive flock(): holding it from the test stops an opener or a
// remover after it opened the file and before it checks, which is where a path replaced in
// between must be noticed. /proc/locks shows when the other thread waits there.
class ReplacedPath : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream locks("/proc/locks");
    if (!locks) GTEST_SKIP() << "no /proc/locks to see a waiting thread";
  }

  // Holds the guard of the file at path until Release.
  void HoldGuard(const std::string& path) {
    guardFd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(guardFd_, 0);
    struct stat st;
    ASSERT_EQ(fstat(guardFd_, &st), 0);
    inode_ = st.st_ino;
    ASSERT_EQ(flock(guardFd_, LOCK_EX), 0);
  }
  void ReleaseGuard() {
    flock(guardFd_, LOCK_UN);
    close(guardFd_);
  }
  // Waits until some thread is blocked on the guard of the held file.
  bool WaitForWaiter() {
    const std::string needle = ":" + std::to_string(inode_) + " ";
    for (int i = 0; i < 10000; ++i) {
      std::ifstream locks("/proc/locks");
      std::string line;
      while (std::getline(locks, line)) {
        if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
            line.find(needle) != std::string::npos) {
          return true;
        }
      }
      std::this_thread::yield();
    }
    return false;
  }

  q8test::TempDir dir_;
  std::string path_ = dir_.Sub("data");
  std::string other_ = dir_.Sub("other");
  int guardFd_ = -1;
  ino_t inode_ = 0;
};

TEST_F(ReplacedPath, OpenTakesTheFileNowAtThePath) {
  q8test::WriteFileBytes(path_, "old");
  q8test::WriteFileBytes(other_, "new");
  HoldGuard(path_);
  Handle h = kInvalidHandle;
  std::thread opener([&] { h = Open(path_, kUpdate); });
  const bool waiting = WaitForWaiter();
  ASSERT_EQ(rename(other_.c_str(), path_.c_str()), 0);
  ReleaseGuard();
  opener.join();
  ASSERT_TRUE(waiting);
  ASSERT_NE(h, kInvalidHandle);
  char buffer[8] = {};
  size_t done = 0;
  EXPECT_TRUE(platform::ReadFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(std::string(buffer, done), "new");
  // The handle locks the file now at the path, not the replaced one.
  ExpectOpen(path_, kReadShareAll, false);
  CloseHandle(h);
}

TEST_F(ReplacedPath, OpenExistingOfARemovedPathFindsNothing) {
  q8test::WriteFileBytes(path_, "old");
  HoldGuard(path_);
  Handle h = kInvalidHandle;
  Error error = Error::kNone;
  std::thread opener([&] {
    h = CreateFile(path_, platform::kAccessRead, platform::kShareRead, Disposition::kOpenExisting);
    error = GetLastError();
  });
  const bool waiting = WaitForWaiter();
  ASSERT_EQ(unlink(path_.c_str()), 0);
  ReleaseGuard();
  opener.join();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(h, kInvalidHandle);
  EXPECT_EQ(error, Error::kFileNotFound);
}

TEST_F(ReplacedPath, RemoveChecksTheFileNowAtThePath) {
  q8test::WriteFileBytes(path_, "free");
  q8test::WriteFileBytes(other_, "held");
  const Handle held = Open(other_, kUpdate);
  ASSERT_NE(held, kInvalidHandle);
  HoldGuard(path_);
  int result = 0;
  int err = 0;
  std::thread remover([&] {
    result = platform::Remove(path_);
    err = errno;
  });
  const bool waiting = WaitForWaiter();
  ASSERT_EQ(rename(other_.c_str(), path_.c_str()), 0);  // the held file takes the path
  ReleaseGuard();
  remover.join();
  ASSERT_TRUE(waiting);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(q8test::ReadFileBytes(path_), "held");
  CloseHandle(held);
}

// On a file system without these locks the lock query or the guard fails for every file. That is
// no answer about other handles: every call reports the failure at once (an I/O error), never a
// busy file that nobody holds, which would have openers wait through all their tries.
TEST(ShareLockFailures, AreReportedAsTheyAre) {
  q8test::TempDir dir;
  const std::string path = dir.path() + "/f";
  q8test::WriteFileBytes(path, "x");
  struct Case {
    const char* name;
    bool query;
    bool flock;
  };
  const Case kCases[] = {{"lock query", true, false}, {"guard", false, true}, {"both", true, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          if (!q8test::RefuseLockCalls(c.query, c.flock)) _exit(3);
          const platform::Handle h = platform::CreateFile(
              path, platform::kAccessReadWrite, platform::kShareNone,
              platform::Disposition::kOpenExisting);
          if (h != platform::kInvalidHandle || platform::GetLastError() != platform::Error::kOther) {
            std::fprintf(stderr, "open\n");
            _exit(1);
          }
          if (platform::Remove(path) == 0 || errno != EIO) {
            std::fprintf(stderr, "remove\n");
            _exit(1);
          }
          if (platform::AppendText(path, "y") == 0 || errno != EIO) {
            std::fprintf(stderr, "append\n");
            _exit(1);
          }
          _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(q8test::ReadFileBytes(path), "x");
  }
}

}  // namespace
