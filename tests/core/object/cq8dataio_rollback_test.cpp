// Rollback of the store: a recorded failure puts every changed file back from its backup, the
// files it must spare, a restore that cannot be made, which failures are recorded, and the names
// of the backups.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

// ---------------------------------------------------------------------------------------------
// Rollback.

// Records a real failure in io: a save of a record other than the current one, in a scratch file
// of a slot of its own (a new file, which the rollback deletes again).
void RecordFailure(CQ8DataIO* io) {
  Note scratch("scratch", "x");
  ASSERT_EQ(io->OpenCreate(&scratch), 0);
  ASSERT_EQ(io->Update(&scratch, 1), 0);
  ASSERT_EQ(io->Update(&scratch, 2), kQ8OtherRecord);
  ASSERT_EQ(io->failure(), kQ8OtherRecord);
}

TEST_F(StoreTest, RollbackAfterRecordedFailure) {
  const string original = NoteRecord("1", "old") + NoteRecord("2", "two");
  struct Case {
    const char* name;
    // What is there before the transaction: nullptr for no file.
    const char* before;
    // The file's content after the rollback: nullptr for no file.
    const char* after;
  };
  const string empty;
  const Case kCases[] = {
      {"new file", nullptr, nullptr},
      {"empty file", "", nullptr},
      {"changed file", original.c_str(), original.c_str()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::Remove(File("sub/notes"));
    if (c.before) Put("sub/notes", c.before);
    {
      CQ8DataIO io;
      Note note("sub/notes", "changed");
      ASSERT_EQ(io.OpenCreate(&note), 0);
      ASSERT_EQ(io.Update(&note, 1), 0);
      EXPECT_EQ(Get("sub/notes").substr(0, 10), "object 1\r\n");
      // A save of a record other than the current one is always recorded.
      EXPECT_EQ(io.Update(&note, 7), kQ8OtherRecord);
      EXPECT_EQ(io.failure(), kQ8OtherRecord);
    }
    if (c.after) {
      EXPECT_EQ(Get("sub/notes"), c.after);
    } else {
      EXPECT_FALSE(Exists("sub/notes"));
    }
    EXPECT_TRUE(Backups().empty());
  }
}

TEST_F(StoreTest, RollbackSparesSlotClosedEarlyAndReadOnlyFiles) {
  Put("a", NoteRecord("1", "a0"));
  Put("b", NoteRecord("1", "b0"));
  Put("c", NoteRecord("1", "c0"));
  {
    CQ8DataIO io;
    Note a("a", "a1"), b("b", "b1"), c("c");
    ASSERT_EQ(io.OpenUpdate(&a), 0);
    ASSERT_EQ(io.Update(&a, 1), 0);
    ASSERT_EQ(io.CloseSlot(&a), 0);  // keeps its change whatever happens later
    EXPECT_EQ(a.slot_index(), -1);
    ASSERT_EQ(io.Read(&c), 0);
    ASSERT_EQ(io.OpenUpdate(&b), 0);
    ASSERT_EQ(io.Update(&b, 1), 0);
    EXPECT_EQ(io.SaveFile(io.GetRecordSet(&b), "9", false, nullptr), kQ8OtherRecord);
  }
  EXPECT_EQ(Get("a"), NoteRecord("1", "a1"));
  EXPECT_EQ(Get("b"), NoteRecord("1", "b0"));
  EXPECT_EQ(Get("c"), NoteRecord("1", "c0"));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(StoreTest, RollbackPutsRemovedFileBack) {
  const string original = NoteRecord("1", "keep") + "junk\n";
  Put("idx/5", original);
  Put("idx/6", "");
  {
    CQ8DataIO io;
    Note gone("idx/5"), empty("idx/6"), missing("idx/7");
    ASSERT_EQ(io.RemoveFile(&gone), 0);
    ASSERT_EQ(io.RemoveFile(&empty), 0);
    ASSERT_EQ(io.RemoveFile(&missing), 0);  // nothing to back up, nothing to remove
    EXPECT_FALSE(Exists("idx/5"));
    EXPECT_FALSE(Exists("idx/6"));
    RecordFailure(&io);
  }
  EXPECT_FALSE(Exists("scratch"));
  EXPECT_EQ(Get("idx/5"), original);
  EXPECT_TRUE(Exists("idx/6"));
  EXPECT_EQ(Get("idx/6"), "");
  EXPECT_FALSE(Exists("idx/7"));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(StoreTest, FailedRemovalIsRecorded) {
  const string bytes = NoteRecord("1", "x");
  Put("idx/5", bytes);
  platform::ScopedTestEnv env;
  {
    CQ8DataIO io;
    Note gone("idx/5");
    env.FailNext(platform::Op::kRemove, platform::Error::kAccessDenied, "idx");
    EXPECT_EQ(io.RemoveFile(&gone), kQ8RemoveFailed);
    EXPECT_EQ(io.failure(), kQ8RemoveFailed);
  }
  EXPECT_EQ(Get("idx/5"), bytes);
  EXPECT_TRUE(Backups().empty());
}

// A removal takes its file first, then makes its note and backup: a file in use is waited for
// (a pause between tries), any other failure to look at it, take it or back it up fails at once.
// Either way nothing is removed, the failure is recorded, and nothing of the attempt stays behind.
TEST_F(StoreTest, BackupFailuresBeforeRemoval) {
  struct Case {
    platform::Op op;
    const char* path_part;
    platform::Error error;
    int result;
    size_t pauses;
    int failures = 3;
  };
  const Case kCases[] = {
      {platform::Op::kOpen, "idx", platform::Error::kAccessDenied, kQ8FileBusy, 2},
      {platform::Op::kOpen, "idx", platform::Error::kSharingViolation, kQ8FileBusy, 2},
      {platform::Op::kOpen, "idx", platform::Error::kDiskFull, kQ8BackupFailed, 0},
      {platform::Op::kWrite, "vyrtmp", platform::Error::kDiskFull, kQ8BackupFailed, 0},
      // A path that cannot be looked at may be a folder, which is removed without a backup.
      {platform::Op::kStat, "idx/5", platform::Error::kIoError, kQ8BackupFailed, 0, 1},
      // Every fresh name taken: the backup gives up instead of making names for ever.
      {platform::Op::kOpen, "vyrtmp", platform::Error::kFileExists, kQ8BackupFailed, 0, 1000},
  };
  const string bytes = NoteRecord("1", "x");
  Put("idx/5", bytes);
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.path_part) + " " + std::to_string(static_cast<int>(c.error)));
    platform::ScopedTestEnv env;
    CQ8DataIO io;
    io.set_tries(3);
    Note gone("idx/5");
    env.FailNext(c.op, c.error, c.path_part, c.failures);
    EXPECT_EQ(io.RemoveFile(&gone), c.result);
    EXPECT_EQ(io.failure(), c.result);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(c.pauses, 1000u));
    EXPECT_EQ(io.CloseAll(), 0);
    EXPECT_EQ(Get("idx/5"), bytes);
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(Notes().empty());
  }
}

TEST_F(StoreTest, RemovalWithoutFailureIsKept) {
  Put("idx/5", NoteRecord("1", "x"));
  {
    CQ8DataIO io;
    Note gone("idx/5");
    ASSERT_EQ(io.RemoveFile(&gone), 0);
  }
  EXPECT_FALSE(Exists("idx/5"));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(StoreTest, RollbackRemovedThenCreatedAgain) {
  const string original = NoteRecord("1", "old");
  Put("notes", original);
  {
    CQ8DataIO io;
    Note gone, again("notes", "new");
    ASSERT_EQ(io.RemoveFile(&gone), 0);
    ASSERT_EQ(io.OpenCreate(&again), 0);
    ASSERT_EQ(io.Update(&again, 1), 0);
    RecordFailure(&io);
  }
  EXPECT_EQ(Get("notes"), original);
  EXPECT_TRUE(Backups().empty());
}

std::vector<string>* g_reported = nullptr;
void Collect(const string& line) { g_reported->push_back(line); }

// A rollback that cannot put a file back must never destroy it, must keep the backup for
// recovery and must say so.
class FailedRestoreTest : public StoreTest {
 protected:
  void SetUp() override {
    g_reported = &reported_;
    SetDataIOReporter(&Collect);
  }
  void TearDown() override {
    SetDataIOReporter(nullptr);
    g_reported = nullptr;
  }
  std::vector<string> reported_;
};

// The backup is read back through the handle held since it was made: removed from under the
// transaction by hand, it still puts the file back.
TEST_F(FailedRestoreTest, BackupRemovedByHandStillPutsTheFileBack) {
  const string original = NoteRecord("1", "old");
  Put("notes", original);
  CQ8DataIO io;
  Note note("notes", "changed");
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  ASSERT_EQ(io.Update(&note, 1), 0);
  ASSERT_TRUE(std::filesystem::remove(platform::NativePath(io.GetRecordSet(&note)->backup_path())));
  io.set_failure(kQ8WriteFailed);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Get("notes"), original);
  EXPECT_TRUE(reported_.empty());
  EXPECT_TRUE(Notes().empty());
}

TEST_F(FailedRestoreTest, FailedWriteBackKeepsBackup) {
  const string original = NoteRecord("1", "old") + NoteRecord("2", "two");
  struct Case {
    const char* name;
    platform::Op op;
    const char* pathPart;
  };
  const Case kCases[] = {
      {"write of the data file", platform::Op::kWrite, "notes"},
      {"read of the backup", platform::Op::kRead, "vyrtmp"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    reported_.clear();
    Put("notes", original);
    platform::ScopedTestEnv env;
    CQ8DataIO io;
    Note note("notes", "changed");
    ASSERT_EQ(io.OpenUpdate(&note), 0);
    ASSERT_EQ(io.Update(&note, 1), 0);
    const string backup = io.GetRecordSet(&note)->backup_path();
    io.set_failure(kQ8WriteFailed);
    env.FailNext(c.op, platform::Error::kDiskFull, c.pathPart);
    EXPECT_EQ(io.CloseAll(), kQ8RestoreFailed);
    EXPECT_EQ(reported_.size(), 1u);
    ASSERT_EQ(Backups().size(), 1u);
    EXPECT_EQ(ReadFileBytes(platform::NativePath(backup)), original);
    EXPECT_TRUE(Exists("notes"));
    // The transaction's note stays with the backup: the next opener of the file puts it back.
    EXPECT_EQ(Notes().size(), 1u);
    CQ8DataIO next;
    Note reader;
    ASSERT_EQ(next.Read(&reader), 0);
    EXPECT_EQ(next.GetCurrent(&reader), 0);
    EXPECT_EQ(reader.text, "old");
    EXPECT_EQ(Get("notes"), original);
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(Notes().empty());
  }
}

// The report names the step and the call that failed, the path it was given and the error it gave
// there, not whatever the closes and removals after it left behind.
TEST_F(FailedRestoreTest, ReportNamesTheFailingCall) {
  enum class Change { kUpdate, kCreate, kRemove };
  struct Case {
    const char* name;
    Change change;
    platform::Op op;
    platform::Error error;
    const char* pathPart;
    const char* step;
    const char* expected;  // a pattern of the report's cause, where "@" is any path text
  };
  const Case kCases[] = {
      {"write of the data file", Change::kUpdate, platform::Op::kWrite, platform::Error::kDiskFull,
       "notes", "Restore", "call=[CopyHandle] path=[@notes] errno=[0] error=[disk full]"},
      {"read of the backup", Change::kUpdate, platform::Op::kRead, platform::Error::kIoError,
       "vyrtmp", "Restore", "call=[CopyHandle] path=[@vyrtmp@] errno=[0] error=[i/o error]"},
      {"seek of the backup", Change::kUpdate, platform::Op::kSeek, platform::Error::kIoError,
       "vyrtmp", "Restore", "call=[SetFilePointer] path=[@vyrtmp@] errno=[0] error=[i/o error]"},
      {"cut of the data file", Change::kUpdate, platform::Op::kTruncate, platform::Error::kIoError,
       "notes", "Restore", "call=[SetEndOfFile] path=[@notes] errno=[0] error=[i/o error]"},
      {"removal of a new file", Change::kCreate, platform::Op::kRemove,
       platform::Error::kAccessDenied, "notes", "Remove",
       "call=[Remove] path=[@notes] errno=[13] error=[]"},
      {"write of a removed file put back", Change::kRemove, platform::Op::kWrite,
       platform::Error::kDiskFull, "notes", "PutBack",
       "call=[CopyHandle] path=[@notes] errno=[0] error=[disk full]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    reported_.clear();
    if (c.change == Change::kCreate) {
      std::filesystem::remove(File("notes"));
    } else {
      Put("notes", NoteRecord("1", "old"));
    }
    {
      platform::ScopedTestEnv env;
      CQ8DataIO io;
      Note note("notes", "changed");
      if (c.change == Change::kRemove) {
        ASSERT_EQ(io.RemoveFile(&note), 0);
      } else {
        ASSERT_EQ(io.OpenCreate(&note), 0);
        ASSERT_EQ(io.Update(&note, 1), 0);
      }
      io.set_failure(kQ8WriteFailed);
      env.FailNext(c.op, c.error, c.pathPart);
      EXPECT_EQ(io.CloseAll(), kQ8RestoreFailed);
    }
    ASSERT_EQ(reported_.size(), 1u);
    const string& line = reported_[0];
    string pattern = "CloseAll " + string(c.step) + " ret[-199] " + string(c.expected) +
                     " data=[@notes] backup=[@vyrtmp@]\n";
    pattern = std::regex_replace(pattern, std::regex(R"([\[\]\\/.()])"), "\\$&");
    pattern = std::regex_replace(pattern, std::regex("@"), "[^\\]]*");
    EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line << "\n" << pattern;
    CQ8DataIO next;  // the next opener settles what the rollback left
    Note reader;
    next.Read(&reader);
  }
}

TEST_F(FailedRestoreTest, RestoreHappensUnderTheLock) {
  // While the rollback writes the old bytes back, no other process may open the file: the
  // restore goes through the handle that still holds it, not through a rename after the close.
  const string original = NoteRecord("1", "old");
  Put("notes", original);
  platform::ScopedTestEnv env;
  CQ8DataIO io;
  Note note("notes", "changed");
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  ASSERT_EQ(io.Update(&note, 1), 0);
  io.set_failure(kQ8WriteFailed);
  // A rename over the data file would be the unlocked road; make it fail to prove it is not
  // taken.
  env.FailNext(platform::Op::kRename, platform::Error::kIoError, "notes", 100);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Get("notes"), original);
  EXPECT_TRUE(reported_.empty());
}

// ---------------------------------------------------------------------------------------------
// Failure recording.

TEST_F(StoreTest, FailuresOfTheFirstSlotDoNotRollBack) {
  struct Case {
    const char* name;
    bool in_second_slot;
    int expected_failure;
  };
  const Case kCases[] = {
      {"first slot", false, 0},
      {"second slot", true, kQ8WriteFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("a", NoteRecord("1", "a0"));
    Put("b", NoteRecord("1", "b0"));
    CQ8DataIO io;
    Note a("a", "a1"), b("b", "b1");
    Note* failing = c.in_second_slot ? &b : &a;
    ASSERT_EQ(io.OpenUpdate(&a), 0);
    ASSERT_EQ(io.OpenUpdate(&b), 0);
    failing->write_failure = kQ8WriteFailed;
    EXPECT_EQ(io.PutFields(failing), kQ8WriteFailed);
    failing->read_failure = kQ8WriteFailed;
    EXPECT_EQ(io.GetCurrent(failing), kQ8WriteFailed);
    EXPECT_EQ(io.failure(), c.expected_failure);
    // Parse failures of a later open follow the same rule.
    io.set_failure(0);
    Note missing("none");
    EXPECT_EQ(io.OpenUpdate(&missing), kQ8NotFound);
    EXPECT_EQ(missing.slot_index(), -1);
    EXPECT_EQ(io.failure(), kQ8NotFound);  // its slot would have been the third
    io.set_failure(0);
  }
}

TEST_F(StoreTest, FailedFirstOpenLeavesNoSlotAndRecordsNothing) {
  CQ8DataIO io;
  Note note;
  EXPECT_EQ(io.OpenUpdate(&note), kQ8NotFound);
  EXPECT_EQ(io.slot_count(), 0);
  EXPECT_EQ(io.failure(), 0);
  EXPECT_EQ(note.slot_index(), -1);
  EXPECT_TRUE(Backups().empty());
}

// ---------------------------------------------------------------------------------------------
// Backup names.

TEST_F(StoreTest, BackupNamesAreFreshAndExclusive) {
  platform::ScopedTestEnv env;
  env.set_ticks(4242);
  Put("a", NoteRecord("1", "a"));
  Put("b", NoteRecord("1", "b"));
  Put("c", NoteRecord("1", "c"));
  CQ8DataIO io;
  Note a("a"), b("b"), c("c");
  // A backup is made (and named) at the first change of its file.
  auto change = [&io](Note* note) {
    const int r = io.OpenUpdate(note);
    return r != 0 ? r : io.SaveAll(note);
  };
  ASSERT_EQ(change(&a), 0);
  const string first = io.GetRecordSet(&a)->backup_path();
  const string prefix =
      GetTmpDir() + "\\vyrtmp" + std::to_string(platform::GetCurrentProcessId()) + "4242.";
  ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
  const int counter = std::stoi(first.substr(prefix.size()));
  EXPECT_EQ(ReadFileBytes(platform::NativePath(first)), NoteRecord("1", "a"));

  // Same millisecond: the counter tells them apart.
  ASSERT_EQ(change(&b), 0);
  EXPECT_EQ(io.GetRecordSet(&b)->backup_path(), prefix + std::to_string(counter + 1));

  // Names already taken (by a process that died with the same id, say) are passed over and
  // their files left as they are.
  const string taken1 = prefix + std::to_string(counter + 2);
  const string taken2 = prefix + std::to_string(counter + 3);
  WriteFileBytes(platform::NativePath(taken1), "someone else's");
  WriteFileBytes(platform::NativePath(taken2), "someone else's too");
  ASSERT_EQ(change(&c), 0);
  EXPECT_EQ(io.GetRecordSet(&c)->backup_path(), prefix + std::to_string(counter + 4));
  EXPECT_EQ(ReadFileBytes(platform::NativePath(taken1)), "someone else's");
  EXPECT_EQ(ReadFileBytes(platform::NativePath(taken2)), "someone else's too");
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Backups().size(), 2u);  // only the two foreign files
}

TEST_F(StoreTest, BackupCopyMakesMissingTmpDirectory) {
  Put("notes", NoteRecord("1", "x"));
  ASSERT_FALSE(FileExists(TmpDir()));
  CQ8DataIO io;
  Note note;
  ASSERT_EQ(io.RemoveFile(&note), 0);
  EXPECT_EQ(Backups().size(), 1u);
  RecordFailure(&io);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Get("notes"), NoteRecord("1", "x"));
}

}  // namespace
}  // namespace q8test
