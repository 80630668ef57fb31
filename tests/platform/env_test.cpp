// The Env seam: pauses and clock of a TestEnv, and injected failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <string>

#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/test_util.h"

namespace {

using platform::Error;
using platform::Op;

// The sleeps are kept one by one in call order, not summed, and the tick clock moves on by their
// total without any real waiting being checked for.
TEST(TestEnv, PausesAreCountedAndAdvanceTheClock) {
  platform::ScopedTestEnv env;
  env.set_ticks(0xFFFFFC00u);  // 1024 ms before the wrap
  const uint32_t before = platform::GetTickCount();
  for (int i = 0; i < 10; ++i) platform::Sleep(1000);
  EXPECT_EQ(env.pauses(), std::vector<uint32_t>(10, 1000));
  // Unsigned subtraction gives the elapsed time even across the wrap: the second reading is 8976,
  // and 8976 - 0xFFFFFC00 is 10000 modulo 2^32. Comparing the two readings directly would make
  // time seem to run backwards.
  EXPECT_EQ(static_cast<uint32_t>(platform::GetTickCount() - before), 10000u);
  EXPECT_EQ(platform::GetTickCount(), 10000u - 1024u);  // wrapped
}

TEST(TestEnv, ScopedEnvPutsThePreviousBack) {
  // Both envs are declared outside the scopes, since ScopedEnv is given only their addresses and
  // the pauses are read after the scopes have ended.
  platform::TestEnv outer, inner;
  {
    platform::ScopedEnv a(&outer);
    {
      platform::ScopedEnv b(&inner);
      // Goes to the env installed last. The outer one must not see this pause, which its own list
      // of just 7 confirms below.
      platform::Sleep(5);
    }
    platform::Sleep(7);
  }
  EXPECT_EQ(platform::CurrentEnv(), platform::DefaultEnv());
  EXPECT_EQ(inner.pauses(), std::vector<uint32_t>{5});
  EXPECT_EQ(outer.pauses(), std::vector<uint32_t>{7});
}

// The self-installing form is current from construction to destruction, with its own overrides
// in force, and nests as ScopedEnv does.
TEST(TestEnv, InstalledIsCurrentForItsLifetime) {
  // Overrides one call and hands the changed value to the base class, so pauses() shows what the
  // override decided and not what the caller asked for.
  struct Halving : platform::TestEnv {
    explicit Halving(uint32_t floor) : floor_(floor) {}
    void Sleep(uint32_t milliseconds) override {
      TestEnv::Sleep(std::max(floor_, milliseconds / 2));
    }
    // The shortest pause let through, in milliseconds.
    uint32_t floor_;
  };
  {
    platform::ScopedTestEnv outer;
    EXPECT_EQ(platform::CurrentEnv(), &outer);
    {
      // The argument is passed on to Halving's constructor, so 3 becomes the floor.
      platform::Installed<Halving> inner(3);
      EXPECT_EQ(platform::CurrentEnv(), &inner);
      // 10 / 2 is 5, above the floor, and stays 5. The next pause, 4 / 2 = 2, lies below the floor
      // and is raised to 3.
      platform::Sleep(10);
      platform::Sleep(4);
      // The parentheses around the vector keep the comma in its braces from splitting the macro's
      // arguments.
      EXPECT_EQ(inner.pauses(), (std::vector<uint32_t>{5, 3}));
    }
    EXPECT_EQ(platform::CurrentEnv(), &outer);
    // The outer env is a plain TestEnv, so 7 is recorded as it is, neither halved nor mixed with
    // the inner pauses.
    platform::Sleep(7);
    EXPECT_EQ(outer.pauses(), std::vector<uint32_t>{7});
  }
  EXPECT_EQ(platform::CurrentEnv(), platform::DefaultEnv());
}

TEST(TestEnv, FailNextSkipsCountsAndMatchesPaths) {
  // This env is not installed. Inject is called on it directly, so the rule is tested without
  // touching a file.
  platform::TestEnv env;
  // Only calls that match both the op and the path use up the skip and then the count. Of the six
  // calls below the third is skipped, the fourth and fifth fail, and the sixth finds the rule
  // spent.
  env.FailNext(Op::kOpen, Error::kDiskFull, "target", /*count=*/2, /*skip=*/1);
  EXPECT_EQ(env.Inject(Op::kOpen, "/d/other"), Error::kNone);   // path does not match
  EXPECT_EQ(env.Inject(Op::kRead, "/d/target"), Error::kNone);  // op does not match
  EXPECT_EQ(env.Inject(Op::kOpen, "/d/target"), Error::kNone);  // skipped
  EXPECT_EQ(env.Inject(Op::kOpen, "/d/target"), Error::kDiskFull);
  // "target2" matches as well: the path argument is a part to look for, not a whole file name.
  EXPECT_EQ(env.Inject(Op::kOpen, "/d/target2"), Error::kDiskFull);
  EXPECT_EQ(env.Inject(Op::kOpen, "/d/target"), Error::kNone);  // used up
}

TEST(TestEnv, LocalTimeIsFixedOnceSet) {
  platform::ScopedTestEnv env;
  const platform::LocalTime real = platform::GetLocalTime();
  // Until a time is set the env passes on the machine's own clock, so only plausible ranges can be
  // checked.
  EXPECT_GE(real.year, 2024);
  EXPECT_TRUE(real.month >= 1 && real.month <= 12 && real.day >= 1 && real.day <= 31);
  // A leap day, with six different values so that swapped fields would show.
  env.set_local_time({2024, 2, 29, 23, 59, 58});
  const platform::LocalTime fixed = platform::GetLocalTime();
  EXPECT_EQ(fixed.year, 2024);
  EXPECT_EQ(fixed.month, 2);
  EXPECT_EQ(fixed.day, 29);
  EXPECT_EQ(fixed.hour, 23);
  EXPECT_EQ(fixed.minute, 59);
  EXPECT_EQ(fixed.second, 58);
}

TEST(TestEnv, RandomDrawsTakeTheQueueThenTheRealSource) {
  platform::ScopedTestEnv env;
  // One queued value answers one four-byte request, in the order queued.
  env.QueueRandom(123);
  env.QueueRandom(0xFFFFFFFFu);
  uint32_t value = 0;
  ASSERT_TRUE(platform::GetRandomBytes(&value, sizeof value));
  EXPECT_EQ(value, 123u);
  ASSERT_TRUE(platform::GetRandomBytes(&value, sizeof value));
  EXPECT_EQ(value, 0xFFFFFFFFu);
  // Past the queue: 64 real bytes are not all zero but with a chance of 2^-512.
  unsigned char bytes[64] = {};
  ASSERT_TRUE(platform::GetRandomBytes(bytes, sizeof bytes));
  bool nonZero = false;
  for (unsigned char b : bytes) nonZero = nonZero || b != 0;
  EXPECT_TRUE(nonZero);
  // Draws are counted by request and not by size: two from the queue and one for the 64 real
  // bytes.
  EXPECT_EQ(env.random_draws(), 3);

  // No path is given here, as random draws have none to match.
  env.FailNext(Op::kRandom, Error::kIoError);
  EXPECT_FALSE(platform::GetRandomBytes(&value, sizeof value));
  EXPECT_EQ(platform::GetLastError(), Error::kIoError);
}

// Gives each test a real file and a real directory, so that an operation on them fails because of
// the injection and not because its object is missing. Members are destroyed in reverse order, so
// env_ is uninstalled while dir_ still exists.
class Injected : public ::testing::Test {
 protected:
  Injected() {
    q8test::WriteFileBytes(dir_.Sub("file"), "content");
    mkdir(dir_.Sub("dir").c_str(), 0777);
  }
  q8test::TempDir dir_;
  platform::ScopedTestEnv env_;
};

struct RuntimeCase {
  const char* name;
  Op op;
  Error error;
  // The errno value the call must leave behind for the injected error.
  int err;
};

// Found by the test library through its argument type; without it a failing case would be printed
// as raw bytes.
void PrintTo(const RuntimeCase& x, std::ostream* os) { *os << x.name; }

const RuntimeCase kRuntimeCases[] = {
    {"RemoveBusy", Op::kRemove, Error::kSharingViolation, EACCES},
    {"RenameExists", Op::kRename, Error::kFileExists, EEXIST},
    {"MakeDirMissing", Op::kMakeDir, Error::kPathNotFound, ENOENT},
    {"RemoveDirNotEmpty", Op::kRemoveDir, Error::kDirNotEmpty, ENOTEMPTY},
    {"StatIo", Op::kStat, Error::kIoError, EIO},
    {"AppendDiskFull", Op::kAppend, Error::kDiskFull, ENOSPC},
    {"FlushDirectoryIo", Op::kFlush, Error::kIoError, EIO},
};

class InjectedRuntime : public Injected, public ::testing::WithParamInterface<RuntimeCase> {};

TEST_P(InjectedRuntime, FailsWithErrnoAndTouchesNothing) {
  const RuntimeCase& c = GetParam();
  // Without a path the rule hits the next call of this op, whatever it names.
  env_.FailNext(c.op, c.error);
  const std::string file = dir_.Sub("file");
  platform::FileStat st;
  // Cleared so that a leftover value cannot pass for the one expected.
  errno = 0;
  int result = 0;
  switch (c.op) {
    case Op::kRemove:
      result = platform::Remove(file);
      break;
    case Op::kRename:
      result = platform::Rename(file, dir_.Sub("new"));
      break;
    case Op::kMakeDir:
      result = platform::MakeDir(dir_.Sub("made"));
      break;
    case Op::kRemoveDir:
      result = platform::RemoveDir(dir_.Sub("dir"));
      break;
    case Op::kStat:
      result = platform::Stat(file, &st);
      break;
    case Op::kAppend:
      result = platform::AppendText(file, "more");
      break;
    case Op::kFlush:
      result = platform::FlushDirectory(dir_.path());
      break;
    default:
      // A new row whose op has no case here fails instead of passing without having called
      // anything.
      FAIL();
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, c.err);
  // The same checks serve all rows: together they show that nothing was removed, renamed, created
  // or appended to.
  EXPECT_EQ(q8test::ReadFileBytes(file), "content");
  EXPECT_FALSE(q8test::FileExists(dir_.Sub("new")));
  EXPECT_FALSE(q8test::FileExists(dir_.Sub("made")));
  EXPECT_TRUE(q8test::FileExists(dir_.Sub("dir")));
}

INSTANTIATE_TEST_SUITE_P(Cases, InjectedRuntime, ::testing::ValuesIn(kRuntimeCases),
                         [](const ::testing::TestParamInfo<RuntimeCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(Injected, HandleCallsFailWithTheKind) {
  const std::string file = dir_.Sub("file");
  env_.FailNext(Op::kOpen, Error::kSharingViolation, "file");
  EXPECT_EQ(platform::CreateFile(file, platform::kAccessRead, platform::kShareRead,
                                 platform::Disposition::kOpenExisting),
            platform::kInvalidHandle);
  EXPECT_EQ(platform::GetLastError(), Error::kSharingViolation);

  // The injected open failure was good for one call, so this open goes through on the same path.
  const platform::Handle h = platform::CreateFile(
      file, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kOpenExisting);
  ASSERT_NE(h, platform::kInvalidHandle);
  char buffer[4];
  size_t done = 0;
  env_.FailNext(Op::kRead, Error::kIoError, "file");
  EXPECT_FALSE(platform::ReadFile(h, buffer, sizeof buffer, &done));
  EXPECT_EQ(platform::GetLastError(), Error::kIoError);
  env_.FailNext(Op::kWrite, Error::kDiskFull);
  EXPECT_FALSE(platform::WriteFile(h, "xx", 2, &done));
  EXPECT_EQ(platform::GetLastError(), Error::kDiskFull);
  env_.FailNext(Op::kTruncate, Error::kIoError);
  EXPECT_FALSE(platform::SetEndOfFile(h));
  env_.FailNext(Op::kSeek, Error::kIoError);
  EXPECT_FALSE(platform::SetFilePointer(h, 0, platform::Whence::kEnd));
  // A failed close still ends the handle and its lock.
  env_.FailNext(Op::kClose, Error::kIoError);
  EXPECT_FALSE(platform::CloseHandle(h));
  EXPECT_EQ(platform::GetLastError(), Error::kIoError);
  // Had the refused truncate been carried out at pointer 0, the file would now be empty.
  EXPECT_EQ(q8test::ReadFileBytes(file), "content");
  EXPECT_EQ(platform::Remove(file), 0);
}

TEST_F(Injected, CopyAndFindMatchEitherPath) {
  // "backup" occurs in the target path alone, so this shows that the second path is matched too.
  env_.FailNext(Op::kCopy, Error::kDiskFull, "backup");
  EXPECT_FALSE(platform::CopyFile(dir_.Sub("file"), dir_.Sub("backup"), false));
  EXPECT_EQ(platform::GetLastError(), Error::kDiskFull);
  // The failure strikes before the target is created, and the same copy then succeeds.
  EXPECT_FALSE(q8test::FileExists(dir_.Sub("backup")));
  EXPECT_TRUE(platform::CopyFile(dir_.Sub("file"), dir_.Sub("backup"), false));

  env_.FailNext(Op::kFind, Error::kIoError);
  std::vector<platform::FindData> entries;
  EXPECT_FALSE(platform::FindFiles(dir_.path() + "\\*.*", &entries));
  EXPECT_EQ(platform::GetLastError(), Error::kIoError);
}

// A kill sweep counts every consulted call, and a test that fails a path's stats fails both.
TEST_F(Injected, LinkStatIsConsultedAsAStat) {
  platform::FileStat st;
  // Only the difference is compared, so calls consulted earlier do not matter.
  const long before = env_.calls();
  EXPECT_EQ(platform::LinkStat(dir_.Sub("file"), &st), 0);
  EXPECT_EQ(env_.calls(), before + 1);
  env_.FailNext(Op::kStat, Error::kIoError, "file");
  errno = 0;
  EXPECT_EQ(platform::LinkStat(dir_.Sub("file"), &st), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(platform::GetLastError(), Error::kIoError);
}

// An I/O-error sweep fails exactly the counted call it names, once, and the calls after it go
// through; the env says what that call was.
TEST_F(Injected, FailAtFailsTheNamedCallOnce) {
  platform::FileStat st;
  // Calls are numbered from one: the next is calls() + 1 and passes, the one after it is the named
  // call.
  env_.FailAt(env_.calls() + 2, Error::kIoError);
  EXPECT_EQ(platform::LinkStat(dir_.Sub("file"), &st), 0);
  EXPECT_EQ(env_.failed_call(), "");
  // This file does not exist, but the I/O error below shows that the injection answered and not
  // the file system.
  EXPECT_EQ(platform::LinkStat(dir_.Sub("other"), &st), -1);
  EXPECT_EQ(platform::GetLastError(), Error::kIoError);
  EXPECT_EQ(env_.failed_call(), "stat " + dir_.Sub("other"));
  EXPECT_EQ(platform::LinkStat(dir_.Sub("file"), &st), 0);
}

TEST(DefaultEnv, ProcessIdIsThisProcess) {
  EXPECT_EQ(platform::GetCurrentProcessId(), static_cast<int>(getpid()));
}

}  // namespace
