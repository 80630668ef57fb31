/*
 * Checks LogPrintf and SetLogFile by reading back the bytes left on disk: a local-time stamp, then
 * the formatted text with each LF turned into CR LF. The fixture points the log at a file in a
 * temporary directory and moves the process to a fixed time zone; tear-down turns the log off and
 * restores the zone. Where the stamp matters, a test either takes clock readings before and after
 * its writes and hands them to ExpectStamped, or fixes the clock through the platform environment.
 * Log path and zone are process-wide, so a test that changes them relies on tear-down.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/test_util.h"

namespace {

using q8test::ReadFileBytes;
using q8test::TempDir;

constexpr size_t kPrefixLength = 20;  // "2024/02/29 13:05:09 "

// Uses the zone in force at the call, so it has to run between the fixture's two tzset() calls to
// match the log.
std::string LocalStamp(std::time_t at) {
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &local);
  return text;
}

// Runs the test in a time zone far from UTC, so that an entry stamped in UTC shows.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    if (hadTz_) oldTz_ = tz;
    // POSIX counts offsets westward, so "JST-9" is nine hours ahead of UTC.
    setenv("TZ", "JST-9", 1);
    tzset();
    path_ = dir_.Sub("q8.log");
    SetLogFile(path_.c_str());
  }
  void TearDown() override {
    SetLogFile(nullptr);
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      // An unset TZ means the system's zone while an empty one means UTC, hence the separate flag.
      unsetenv("TZ");
    }
    tzset();
  }

  // Splits the file into entries by the prefix shape and checks every stamp against the time
  // around the writes.
  void ExpectStamped(const std::string& bytes, std::time_t before, std::time_t after) {
    static const std::regex stamp(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_GE(bytes.size(), kPrefixLength);
    const std::string prefix = bytes.substr(0, kPrefixLength);
    EXPECT_TRUE(std::regex_match(prefix, stamp)) << prefix;
    // Fixed-width fields, largest unit first, make string order the same as time order. Both
    // bounds are whole seconds and inclusive, so a write within one second passes.
    EXPECT_GE(prefix, LocalStamp(before));
    EXPECT_LE(prefix, LocalStamp(after));
  }

  TempDir dir_;
  std::string path_;
  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(LogTest, EntryBytesOnDisk) {
  struct Case {
    const char* name;
    const char* text;
    const char* onDisk;
  };
  const Case cases[] = {
      {"line feed becomes CR LF", "abc\n", "abc\r\n"},
      {"CR LF becomes CR CR LF", "abc\r\n", "abc\r\r\n"},
      {"no line end is added", "abc", "abc"},
      {"every line feed", "a\nb\n\n", "a\r\nb\r\n\r\n"},
      {"Shift_JIS bytes pass as they are", "\x94\x4E\x95\x5C\n", "\x94\x4E\x95\x5C\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries are appended, so the previous case's file has to go first.
    std::filesystem::remove(path_);
    const std::time_t before = std::time(nullptr);
    LogPrintf("%s", c.text);
    const std::time_t after = std::time(nullptr);
    const std::string bytes = ReadFileBytes(path_);
    ExpectStamped(bytes, before, after);
    // The min keeps substr from throwing when the entry is shorter than a stamp.
    EXPECT_EQ(bytes.substr(std::min(bytes.size(), kPrefixLength)), c.onDisk);
  }
}

TEST_F(LogTest, AppendsEntriesAndFormatsArguments) {
  q8test::WriteFileBytes(path_, "earlier\r\n");
  const std::time_t before = std::time(nullptr);
  LogPrintf("ret[%d] %s\n", -1116, "cq8nippo");
  LogPrintf("%05.1f|%x", 2.5, 255u);
  const std::time_t after = std::time(nullptr);
  const std::string bytes = ReadFileBytes(path_);
  ASSERT_EQ(bytes.substr(0, 9), "earlier\r\n");
  const std::string first = bytes.substr(9);
  ExpectStamped(first, before, after);
  // 20 + 21 = 41: the second stamp starts at byte 41 and its text at 61.
  const size_t second = kPrefixLength + std::string("ret[-1116] cq8nippo\r\n").size();
  EXPECT_EQ(first.substr(kPrefixLength, second - kPrefixLength), "ret[-1116] cq8nippo\r\n");
  ExpectStamped(first.substr(second), before, after);
  EXPECT_EQ(first.substr(second + kPrefixLength), "002.5|ff");
}

// A test's fixed clock fixes the stamp, year written in full.
TEST_F(LogTest, StampFollowsThePlatformClock) {
  platform::ScopedTestEnv env;
  // Already local time: the hour is expected back as 23, with no shift for the zone.
  env.set_local_time({2024, 2, 29, 23, 5, 9});
  LogPrintf("ret[%d]\n", -2);
  EXPECT_EQ(ReadFileBytes(path_), "2024/02/29 23:05:09 ret[-2]\r\n");
}

TEST_F(LogTest, LongTextIsWrittenWhole) {
  const std::string text = std::string(20000, 'x') + "\n";
  LogPrintf("%s", text.c_str());
  const std::string bytes = ReadFileBytes(path_);
  ASSERT_EQ(bytes.size(), kPrefixLength + 20002);
  EXPECT_EQ(bytes.substr(kPrefixLength), std::string(20000, 'x') + "\r\n");
}

TEST_F(LogTest, DisabledLogWritesNothing) {
  for (const char* off : {"", static_cast<const char*>(nullptr)}) {
    // Turned on again each round, so that each "off" value has a live log to disable.
    SetLogFile(path_.c_str());
    SetLogFile(off);
    LogPrintf("%s\n", "abc");
    EXPECT_FALSE(q8test::FileExists(path_));
  }
}

TEST_F(LogTest, LastSetPathWins) {
  const std::string other = dir_.Sub("other.log");
  SetLogFile(other.c_str());
  LogPrintf("x");
  EXPECT_FALSE(q8test::FileExists(path_));
  EXPECT_EQ(ReadFileBytes(other).substr(kPrefixLength), "x");
}

TEST_F(LogTest, PathsPastTheBufferDisableTheLog) {
  // 519 bytes fit the 520-byte buffer with the NUL; 520 would have to be cut.
  std::string dir = dir_.path();
  while (dir.size() < 400) dir += "/" + std::string(100, 'd');
  std::filesystem::create_directories(dir);
  for (size_t length : {519u, 520u}) {
    SCOPED_TRACE(length);
    // With a 450-byte directory the name gets 68 or 69 bytes, the slash taking the remaining one.
    const std::string path = dir + "/" + std::string(length - dir.size() - 1, 'f');
    ASSERT_EQ(path.size(), length);
    SetLogFile(path.c_str());
    LogPrintf("x");
    EXPECT_EQ(q8test::FileExists(path), length == 519);
    // The 520-byte path cut to 519 is this same file name, so a leftover would fail the check
    // below.
    std::filesystem::remove(path);
    if (length == 520) {
      EXPECT_FALSE(q8test::FileExists(path.substr(0, 519)));  // nor is the path cut short
    }
  }
}

TEST_F(LogTest, FailedWriteIsSilentAndKeepsErrno) {
  const std::string missing = dir_.Sub("no/such/dir/q8.log");
  SetLogFile(missing.c_str());
  // A missing directory would give ENOENT, so a clobbered errno shows as a different value.
  errno = EEXIST;
  LogPrintf("%s\n", "lost");
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(q8test::FileExists(missing));
}

// Counts the appends to the log file.
class CountingEnv : public platform::Env {
 public:
  // Returning kNone lets the operation go ahead, so the entry still reaches the disk and can be
  // compared.
  platform::Error Inject(platform::Op op, const std::string& path) override {
    if (op == platform::Op::kAppend) ++appends;
    return platform::Error::kNone;
  }
  int appends = 0;
};

TEST_F(LogTest, EntryIsOneAppend) {
  // Prefix and text in one write: entries of two processes appending to one log cannot
  // interleave between a prefix and its text.
  platform::Installed<CountingEnv> env;
  LogPrintf("%s\n", "abc");
  EXPECT_EQ(env.appends, 1);
  EXPECT_EQ(ReadFileBytes(path_).substr(kPrefixLength), "abc\r\n");
}

}  // namespace
