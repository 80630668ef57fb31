/*
 * Tests the one-value status record in q8nippo/status, both as bytes on disk and as the value an
 * object holds. Cases lay the file down with Put, call WriteStatus or Read and compare whole
 * contents through Get, so line ends and neighbouring records count too. Failures come from two
 * sides: ScopedTestEnv makes a write fail and records pauses, and a child process holds the real
 * file. The write tests also check that no backup stays behind, whether the write succeeded or
 * not.
 */
#include "nippo/cq8nippodelstatus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

constexpr char kStore[] = "q8nippo/status";

string StatusRecord(const string& value) { return "object 1\r\nstatus=" + value + "\r\nend\r\n"; }

using StatusTest = StoreTest;

TEST_F(StatusTest, FirstWriteMakesTheFolderAndTheRecord) {
  // The folder must be missing beforehand, or the test would not show that the write makes it.
  ASSERT_FALSE(FileExists(dir_.Sub("data/q8nippo")));
  CQ8NippoDelStatus status;
  EXPECT_EQ(status.WriteStatus(1), 0);
  EXPECT_EQ(Get(kStore), "object 1\r\nstatus=1\r\nend\r\n");
  EXPECT_TRUE(Backups().empty());
  // The second write finds record 1 and turns its 1 into 0; a second record must not be appended.
  EXPECT_EQ(status.WriteStatus(0), 0);
  EXPECT_EQ(Get(kStore), StatusRecord("0"));
}

// The value of record 1 is rewritten in place; every other byte of the file stays.
TEST_F(StatusTest, WriteReplacesTheValueInPlace) {
  struct Case {
    const char* name;
    string before;
    int code;
    string after;
  };
  // The line "\tmore" continues the status value, so it goes with the old value, while status=9 of
  // object 2 stays. A record without the item gets it just before its end line. In the LF case
  // record 1 comes back wholly in CRLF and object 2 keeps its LF bytes.
  const Case kCases[] = {
      {"run start", StatusRecord("0"), 1, StatusRecord("1")},
      {"failure code", StatusRecord("1"), -1116, StatusRecord("-1116")},
      {"empty file", "", 0, StatusRecord("0")},
      {"other items and records",
       "object 1\r\nnote=a\r\nstatus=1\r\n\tmore\r\nend\r\nobject 2\r\nstatus=9\r\nend\r\n", 0,
       "object 1\r\nnote=a\r\nstatus=0\r\nend\r\nobject 2\r\nstatus=9\r\nend\r\n"},
      {"no status item yet", "object 1\r\nnote=a\r\nend\r\nobject 3\r\nend\r\n", -101,
       "object 1\r\nnote=a\r\nstatus=-101\r\nend\r\nobject 3\r\nend\r\n"},
      {"LF line ends", "object 1\nstatus=1\nend\nobject 2\nend\n", 0,
       StatusRecord("0") + "object 2\nend\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put(kStore, c.before);
    CQ8NippoDelStatus status;
    EXPECT_EQ(status.WriteStatus(c.code), 0);
    EXPECT_EQ(Get(kStore), c.after);
  }
  EXPECT_TRUE(Backups().empty());
}

// A write that fails leaves the file as it was: put back from its backup, or removed when the
// write had made it.
TEST_F(StatusTest, FailedWriteLeavesTheFileAsItWas) {
  {
    SCOPED_TRACE("record 1 is not the first");
    // Record 1 exists but stands second; the write refuses the file instead of going on to it.
    const string before = "object 2\r\nstatus=5\r\nend\r\n" + StatusRecord("1");
    Put(kStore, before);
    CQ8NippoDelStatus status;
    EXPECT_EQ(status.WriteStatus(0), kQ8OtherRecord);
    EXPECT_EQ(Get(kStore), before);
  }
  {
    SCOPED_TRACE("write fails");
    // The second record is there so that a restore of record 1 alone would show.
    Put(kStore, StatusRecord("1") + "object 2\r\nend\r\n");
    platform::ScopedTestEnv env;
    env.FailNext(platform::Op::kWrite, platform::Error::kDiskFull, "q8nippo");
    CQ8NippoDelStatus status;
    EXPECT_EQ(status.WriteStatus(-1116), kQ8WriteFailed);
    EXPECT_EQ(Get(kStore), StatusRecord("1") + "object 2\r\nend\r\n");
  }
  {
    SCOPED_TRACE("new file, write fails");
    // The file from the block above has to go first: without an old file there is no backup to put
    // back, and the write must remove what it made.
    platform::Remove(File(kStore));
    platform::ScopedTestEnv env;
    env.FailNext(platform::Op::kWrite, platform::Error::kDiskFull, "q8nippo");
    CQ8NippoDelStatus status;
    EXPECT_EQ(status.WriteStatus(1), kQ8WriteFailed);
    EXPECT_FALSE(Exists(kStore));
  }
  EXPECT_TRUE(Backups().empty());
}

// Another process holds the file without sharing: ten tries, a one-second pause after each.
TEST_F(StatusTest, HeldFileGivesBusyAfterTenTries) {
  Put(kStore, StatusRecord("0"));
  Child holder(ProbePath(), {"hold", File(kStore), "rw", "none"});
  // Waiting for "held" keeps the write from getting in before the child has opened the file.
  ASSERT_EQ(holder.ReadLine(), "held");
  {
    platform::ScopedTestEnv env;
    CQ8NippoDelStatus status;
    EXPECT_EQ(status.WriteStatus(1), kQ8FileBusy);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(10, 1000u));
  }
  // Closing its input lets the child finish. The file can be read again only after it has exited,
  // since it shares with nobody.
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(Get(kStore), StatusRecord("0"));
  EXPECT_TRUE(Backups().empty());

  platform::ScopedTestEnv env;
  CQ8NippoDelStatus status;
  EXPECT_EQ(status.WriteStatus(1), 0);
  EXPECT_TRUE(env.pauses().empty());
  EXPECT_EQ(Get(kStore), StatusRecord("1"));
}

TEST_F(StatusTest, ValuesAndReads) {
  CQ8NippoDelStatus status;
  EXPECT_TRUE(status.status().IsEmpty());  // built empty
  // The rows run on one object, so held carries over: the refused "x" leaves the -1116 stored by
  // the row before. Keys match in any letter case but only as whole words.
  const struct {
    const char* key;
    const char* value;
    int result;
    const char* held;
  } kCases[] = {
      {"status", "7", 0, "7"},
      {"STATUS", "-1116", 0, "-1116"},
      {"Status", "x", kValueInvalid, "-1116"},
      {"state", "3", kQ8UnknownKey, "-1116"},
      {"statuses", "3", kQ8UnknownKey, "-1116"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(status.SetValue(c.key, c.value), c.result) << c.key;
    EXPECT_STREQ(status.status().Get(), c.held) << c.key;
  }
  // Clear gives "0", not the empty text of a newly built object.
  status.Clear();
  EXPECT_STREQ(status.status().Get(), "0");
  string name;
  EXPECT_EQ(status.GetStoreName(&name), 0);
  EXPECT_EQ(name, "q8nippo/status");

  Put(kStore, StatusRecord("-1116"));
  EXPECT_EQ(status.Read(), 0);
  EXPECT_STREQ(status.status().Get(), "-1116");
  // A record without the item reads as cleared.
  Put(kStore, "object 1\r\nnote=a\r\nend\r\n");
  // The object still holds -1116 from the first read, so a read that merely skipped the missing
  // item would leave it standing.
  EXPECT_EQ(status.Read(), 0);
  EXPECT_STREQ(status.status().Get(), "0");
}

}  // namespace
}  // namespace q8test
