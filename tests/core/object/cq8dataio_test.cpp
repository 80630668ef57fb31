#include "core/object/cq8dataio.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

// The record ids of a file in file order, from its "object" lines (the notes have no groups).
std::vector<string> RecordIds(const string& bytes) {
  std::vector<string> ids;
  std::istringstream in(bytes);
  string line;
  while (std::getline(in, line)) {
    if (line.rfind("object ", 0) == 0) {
      string id = line.substr(7);
      if (!id.empty() && id.back() == '\r') id.pop_back();
      ids.push_back(id);
    }
  }
  return ids;
}

std::vector<string> Ids(std::initializer_list<const char*> ids) {
  return std::vector<string>(ids.begin(), ids.end());
}

// ---------------------------------------------------------------------------------------------
// In-place saves.

// Records of 40, 60 and 50 bytes at 0-39, 40-99 and 100-149.
class InPlaceTest : public StoreTest {
 protected:
  void SetUp() override {
    r1_ = NoteRecord("1", string(18, 'a'));
    r2_ = NoteRecord("2", string(38, 'b'));
    r3_ = NoteRecord("3", string(28, 'c'));
    ASSERT_EQ(r1_.size(), 40u);
    ASSERT_EQ(r2_.size(), 60u);
    ASSERT_EQ(r3_.size(), 50u);
    Put("notes", r1_ + r2_ + r3_);
  }
  string r1_, r2_, r3_;
};

TEST_F(InPlaceTest, WorkedExampleLongerThenShorter) {
  CQ8DataIO io;
  Note note;
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  // Record 1 grows to 50 bytes: written at 0, the backup from 40 on copied behind it.
  note.text = string(28, 'A');
  const string n1 = NoteRecord("1", note.text);
  ASSERT_EQ(n1.size(), 50u);
  ASSERT_EQ(io.Update(&note, 1), 0);
  EXPECT_EQ(Get("notes"), n1 + r2_ + r3_);
  EXPECT_EQ(io.GetRecordSet(&note)->byte_shift(), 10);

  // Record 3 shrinks to 30 bytes: written at 100 + 10, nothing to copy, cut at 140.
  ASSERT_EQ(io.Next(&note), 0);
  ASSERT_EQ(io.Next(&note), 0);
  note.text = string(8, 'C');
  const string n3 = NoteRecord("3", note.text);
  ASSERT_EQ(n3.size(), 30u);
  ASSERT_EQ(io.Update(&note, 3), 0);
  EXPECT_EQ(Get("notes"), n1 + r2_ + n3);
  EXPECT_EQ(Get("notes").size(), 140u);
  EXPECT_EQ(io.GetRecordSet(&note)->byte_shift(), -10);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Get("notes"), n1 + r2_ + n3);
  EXPECT_TRUE(Backups().empty());
}

TEST_F(InPlaceTest, WorkedExampleDeleteAfterGrowth) {
  CQ8DataIO io;
  Note note;
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  note.text = string(28, 'A');
  const string n1 = NoteRecord("1", note.text);
  ASSERT_EQ(io.Update(&note, 1), 0);
  // Deleting record 2 writes nothing at 40 + 10 and copies the backup from 100 behind it.
  ASSERT_EQ(io.Delete(&note, 2), 0);
  EXPECT_EQ(Get("notes"), n1 + r3_);
  EXPECT_EQ(Get("notes").size(), 100u);
}

TEST_F(InPlaceTest, OtherRecordIsRefusedAndWritesNothing) {
  CQ8DataIO io;
  Note note;
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  note.text = "x";
  // The cursor is on record 1.
  EXPECT_EQ(io.Update(&note, 2), kQ8OtherRecord);
  EXPECT_EQ(io.failure(), kQ8OtherRecord);
  EXPECT_EQ(Get("notes"), r1_ + r2_ + r3_);
}

// The backup is made at the first change, through one handle that the in-place saves read back.
// A backup that cannot be made stops the change before the file's first byte; one that cannot be
// read back fails the save rather than cut off the records behind the saved one.
TEST_F(InPlaceTest, BackupFailures) {
  const string same_length = NoteRecord("1", string(18, 'A'));  // the rest stays readable
  struct Case {
    const char* name;
    platform::Op op;
    int result;
    string at_failure;
  };
  const Case kCases[] = {
      {"made", platform::Op::kOpen, kQ8BackupFailed, r1_ + r2_ + r3_},
      {"filled", platform::Op::kWrite, kQ8BackupFailed, r1_ + r2_ + r3_},
      {"read back", platform::Op::kRead, kQ8BackupUnavailable, same_length + r2_ + r3_},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::ScopedTestEnv env;
    {
      CQ8DataIO io;
      Note note("notes", string(18, 'A'));
      ASSERT_EQ(io.OpenUpdate(&note), 0);
      env.FailNext(c.op, platform::Error::kIoError, "vyrtmp");
      EXPECT_EQ(io.Update(&note, 1), c.result);
      EXPECT_EQ(io.failure(), c.result);
      EXPECT_EQ(Get("notes"), c.at_failure);
    }
    EXPECT_EQ(Get("notes"), r1_ + r2_ + r3_);
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(Notes().empty());
  }
}

// The tail behind a record deleted in place, long enough to be copied from the backup in several
// steps. A failure at any step fails the save with the code of the file that failed (the backup's
// read, the data file's write), leaves the file uncut and is rolled back byte for byte.
TEST_F(StoreTest, LongTailCopy) {
  string bytes;
  for (int id = 1; id <= 2600; ++id) {
    bytes += NoteRecord(std::to_string(id), string(1000, static_cast<char>('a' + id % 26)));
  }
  const string first = NoteRecord("1", string(1000, 'b'));
  ASSERT_EQ(bytes.compare(0, first.size(), first), 0);
  struct Case {
    const char* name;
    bool inject;
    platform::Op op;
    const char* pathPart;
    int skip;  // calls let through first: each is one step of the copy
    int result;
  };
  const Case kCases[] = {
      {"no failure", false, platform::Op::kRead, "", 0, 0},
      {"seek in the backup", true, platform::Op::kSeek, "vyrtmp", 0, kQ8SeekFailed},
      {"first read of the backup", true, platform::Op::kRead, "vyrtmp", 0, kQ8BackupUnavailable},
      {"a later read of the backup", true, platform::Op::kRead, "vyrtmp", 1, kQ8BackupUnavailable},
      {"first write of the tail", true, platform::Op::kWrite, "notes", 0, kQ8WriteFailed},
      {"a later write of the tail", true, platform::Op::kWrite, "notes", 1, kQ8WriteFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("notes", bytes);
    platform::ScopedTestEnv env;
    {
      CQ8DataIO io;
      Note note;
      ASSERT_EQ(io.OpenUpdate(&note), 0);
      // A deleted record writes nothing: the tail's copy is the save's first write.
      if (c.inject) env.FailNext(c.op, platform::Error::kIoError, c.pathPart, 1, c.skip);
      EXPECT_EQ(io.Delete(&note, 1), c.result);
      EXPECT_EQ(io.failure(), c.result);
      if (c.result == 0) {
        EXPECT_EQ(Get("notes"), bytes.substr(first.size()));
      } else {
        EXPECT_EQ(Get("notes").size(), bytes.size());
      }
      env.ClearFailures();
    }
    EXPECT_EQ(Get("notes"), c.result == 0 ? bytes.substr(first.size()) : bytes);
    EXPECT_TRUE(Backups().empty());
  }
}

TEST_F(StoreTest, InPlaceSaveKeepsEveryByteOutsideTheRecord) {
  // LF-only lines, blank lines, junk between records, blanks in front of an "object" line (they
  // are not part of the record), a continuation line and a tail without a final LF.
  const string head = "junk before\n\nobject 1\nk=a\nend\n \n  stray=1\n   ";
  const string record2 = "object 2\nk=b\n\tmore\nend\n";
  const string tail = "between\nobject 3\r\nk=c\r\nend\r\ntrailing junk";
  Put("notes", head + record2 + tail);

  struct Case {
    const char* name;
    bool remove;
    string expected;
  };
  const Case kCases[] = {
      {"rewrite", false, head + "object 2\r\nk=b\r\n\tmore\r\ntext=new\r\nend\r\n" + tail},
      {"delete", true, head + tail},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("notes", head + record2 + tail);
    CQ8DataIO io;
    Note note;
    ASSERT_EQ(io.OpenUpdate(&note), 0);
    if (c.remove) {
      ASSERT_EQ(io.Delete(&note, 2), 0);
    } else {
      ASSERT_EQ(io.Next(&note), 0);
      note.text = "new";
      ASSERT_EQ(io.Update(&note, 2), 0);
    }
    EXPECT_EQ(io.CloseAll(), 0);
    EXPECT_EQ(Get("notes"), c.expected);
  }
}

// ---------------------------------------------------------------------------------------------
// Another process holding a data file.

class BusyTest : public StoreTest {
 protected:
  void SetUp() override {
    Put("q8nippo/status", NoteRecord("1", "1"));
    holder_ = std::make_unique<Child>(
        ProbePath(), std::vector<string>{"hold", File("q8nippo/status"), "rw", "none"});
    ASSERT_EQ(holder_->ReadLine(), "held");
  }
  void TearDown() override {
    holder_->CloseInput();
    holder_->Wait();
  }
  std::unique_ptr<Child> holder_;
};

TEST_F(BusyTest, OpensRetryOrFailAtOnce) {
  struct Case {
    const char* name;
    bool shared;
    int (*run)(CQ8DataIO* io, Note* note);
    size_t pauses;
  };
  const Case kCases[] = {
      // An update open pauses one second after every busy try, the tenth included.
      {"update", false, [](CQ8DataIO* io, Note* n) { return io->OpenUpdate(n); }, 10},
      {"create", false, [](CQ8DataIO* io, Note* n) { return io->OpenCreate(n); }, 10},
      {"single", false, [](CQ8DataIO* io, Note* n) { return io->UpdateSingle(n); }, 10},
      // Shared mode (paper locks) never waits.
      {"shared update", true, [](CQ8DataIO* io, Note* n) { return io->OpenUpdate(n); }, 0},
      // Reads pause between their tries only.
      {"read", false, [](CQ8DataIO* io, Note* n) { return io->Read(n); }, 9},
      {"read by id", false, [](CQ8DataIO* io, Note* n) { return io->ReadById(n, 1); }, 9},
      // A removal waits for its file like a read.
      {"remove", false, [](CQ8DataIO* io, Note* n) { return io->RemoveFile(n); }, 9},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::ScopedTestEnv env;
    CQ8DataIO io;
    io.set_shared(c.shared);
    Note note("q8nippo/status", "0");
    EXPECT_EQ(c.run(&io, &note), kQ8FileBusy);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(c.pauses, 1000u));
    EXPECT_EQ(io.slot_count(), 0);
    EXPECT_EQ(note.slot_index(), -1);
    EXPECT_EQ(Get("q8nippo/status"), NoteRecord("1", "1"));
  }
  EXPECT_TRUE(Backups().empty());
}

TEST_F(BusyTest, FreeAfterRelease) {
  holder_->CloseInput();
  holder_->Wait();
  CQ8DataIO io;
  Note note("q8nippo/status", "0");
  EXPECT_EQ(io.UpdateSingle(&note), 0);
  EXPECT_EQ(Get("q8nippo/status"), NoteRecord("1", "0"));
}

size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// An open for update holds its file alone until the first change: then come the note and the
// backup, a descriptor each, and the close lets all three go with the files of the two.
TEST_F(StoreTest, UpdateOpenHoldsOneDescriptorUntilItsFirstChange) {
  Put("notes", NoteRecord("1", "x") + NoteRecord("2", "y"));
  const size_t before = OpenDescriptors();
  CQ8DataIO io;
  Note note("notes", "z");
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  EXPECT_EQ(OpenDescriptors(), before + 1);
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(Notes().empty());
  ASSERT_EQ(io.Update(&note, 1), 0);
  EXPECT_EQ(OpenDescriptors(), before + 3);
  EXPECT_EQ(Backups().size(), 1u);
  EXPECT_EQ(Notes().size(), 1u);
  ASSERT_EQ(io.Update(&note, 1), 0);  // a second save reuses both
  EXPECT_EQ(OpenDescriptors(), before + 3);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(Get("notes"), NoteRecord("1", "z") + NoteRecord("2", "y"));
}

TEST_F(StoreTest, UpdateOpenLocksOutOtherProcesses) {
  Put("notes", NoteRecord("1", "x"));
  CQ8DataIO io;
  Note note;
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  string out;
  EXPECT_EQ(RunProgram(ProbePath(), {"open", File("notes"), "r", "rw"}, &out), 3) << out;
  ASSERT_EQ(io.CloseSlot(&note), 0);
  EXPECT_EQ(RunProgram(ProbePath(), {"open", File("notes"), "r", "rw"}, &out), 0) << out;
}

// ---------------------------------------------------------------------------------------------
// Binding.

TEST_F(StoreTest, Binding) {
  Put("a", NoteRecord("1", "a"));
  Put("b", NoteRecord("1", "b"));
  Put("c", NoteRecord("1", "c"));
  CQ8DataIO io, other;
  EXPECT_NE(io.tag(), other.tag());
  Note a("a"), b("b");
  EXPECT_EQ(io.Update(&a, 1), kQ8NotBound);
  ASSERT_EQ(io.Read(&a), 0);
  EXPECT_EQ(a.slot_index(), 0);
  EXPECT_EQ(a.transaction_tag(), io.tag());
  // A second open for an object bound to an open slot of the same transaction.
  EXPECT_EQ(io.Read(&a), kQ8AlreadyBound);
  EXPECT_EQ(io.failure(), 0);
  EXPECT_EQ(io.slot_count(), 1);

  // Bound in io: another transaction binds it afresh ...
  ASSERT_EQ(other.OpenUpdate(&b), 0);
  ASSERT_EQ(other.Read(&a), 0);
  EXPECT_EQ(a.slot_index(), 1);
  EXPECT_EQ(a.transaction_tag(), other.tag());
  // ... and then io refuses it rather than act on its own slot 1.
  Note c("c");
  ASSERT_EQ(io.OpenUpdate(&c), 0);  // io's slot 1 now holds file c
  a.text = "wrong file";
  EXPECT_EQ(io.Update(&a, 1), kQ8BadSlot);
  EXPECT_EQ(io.GetCurrent(&a), kQ8BadSlot);
  EXPECT_EQ(io.CloseSlot(&a), kQ8BadSlot);
  EXPECT_EQ(io.failure(), 0);

  // After CloseSlot the object can be opened again.
  ASSERT_EQ(other.CloseSlot(&a), 0);
  EXPECT_EQ(a.slot_index(), -1);
  EXPECT_EQ(a.transaction_tag(), 0);
  EXPECT_EQ(io.Read(&a), 0);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Get("c"), NoteRecord("1", "c"));
  // Slots past the count, or closed ones, are bad slots.
  EXPECT_EQ(io.GetCurrent(&a), kQ8BadSlot);
}

// ---------------------------------------------------------------------------------------------
// Record operations.

TEST_F(StoreTest, OpenModes) {
  CQ8DataIO io;
  Note note("deep/er/notes");
  EXPECT_EQ(io.OpenUpdate(&note), kQ8NotFound);
  EXPECT_FALSE(Exists("deep/er/notes"));
  ASSERT_EQ(io.OpenCreate(&note), 0);  // folders made, empty record set
  EXPECT_TRUE(Exists("deep/er/notes"));
  EXPECT_EQ(io.GetRecordSet(&note)->GetRecordCount(), 0);
  ASSERT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(io.Read(&note), kQ8NotFound);  // empty
  Note nostore("");
  EXPECT_EQ(io.OpenCreate(&nostore), kQ8NoStore);
  EXPECT_EQ(io.slot_count(), 0);
}

TEST_F(StoreTest, NoDataDirectoryOpensNothing) {
  SetBasePaths(string(300, 'x').c_str());
  CQ8DataIO io;
  Note note;
  EXPECT_EQ(io.OpenCreate(&note), kQ8OpenFailed);
  EXPECT_EQ(io.RemoveFile(&note), kQ8BackupFailed);
}

TEST_F(StoreTest, ReadsAndSeeks) {
  Put("notes", NoteRecord("3", "three") + NoteRecord("5", "five") + NoteRecord("9", "nine"));
  CQ8DataIO io;
  Note owner, target;
  ASSERT_EQ(io.ReadById(&owner, 5), 0);
  EXPECT_EQ(io.GetRecordSet(&owner)->GetRecordCount(), 1);
  ASSERT_EQ(io.GetCurrent(&owner), 0);
  EXPECT_EQ(owner.text, "five");
  EXPECT_STREQ(owner.id().Get(), "5");
  ASSERT_EQ(io.CloseSlot(&owner), 0);
  EXPECT_EQ(io.ReadById(&owner, 4), kQ8NotFound);
  EXPECT_STREQ(owner.id().Get(), "4");

  ASSERT_EQ(io.Read(&owner), 0);
  owner.reads = 0;
  ASSERT_EQ(io.SeekById(&owner, &target, 9), 0);
  EXPECT_EQ(target.text, "nine");
  EXPECT_EQ(target.reads, 1);  // only the record sought was read with its body
  EXPECT_TRUE(target.read_body());
  EXPECT_EQ(io.SeekById(&owner, &target, 4), kQ8NotFound);
  EXPECT_STREQ(target.id().Get(), "0");
  EXPECT_TRUE(target.read_body());

  // With the read-body flag off only the id is set.
  io.GetRecordSet(&owner)->MoveFirst();
  target.set_read_body(false);
  target.text = "untouched";
  ASSERT_EQ(io.GetCurrent(&owner, &target), 0);
  EXPECT_STREQ(target.id().Get(), "3");
  EXPECT_EQ(target.text, "untouched");
}

TEST_F(StoreTest, NewIdsFollowTheHighestNumber) {
  Put("notes", NoteRecord("01", "a") + NoteRecord("7", "b") + NoteRecord("x", "c"));
  CQ8DataIO io;
  Note note("notes", "new");
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  ASSERT_EQ(io.Insert(&note), 0);
  EXPECT_STREQ(note.id().Get(), "8");
  EXPECT_EQ(Get("notes"), NoteRecord("01", "a") + NoteRecord("7", "b") + NoteRecord("x", "c") +
                              NoteRecord("8", "new"));
  Note writer("notes", "by writer");
  ASSERT_EQ(io.NewRecord(&writer, &note, "20"), 0);
  EXPECT_STREQ(note.id().Get(), "20");
  EXPECT_STREQ(writer.id().Get(), "20");
  EXPECT_EQ(io.GetRecordSet(&note)->current_record()->id, "20");
  ASSERT_EQ(io.AppendWithId(&note, 12), 0);
  EXPECT_EQ(RecordIds(Get("notes")), Ids({"01", "7", "x", "8", "12"}));  // 20 was never saved
}

// Every failure of a save is recorded, in the first slot too, and rolls the file back. (The first
// save, which makes the backup, succeeds: the second one fails.)
TEST_F(StoreTest, SaveFailures) {
  const string bytes = NoteRecord("1", "a") + NoteRecord("2", "b");
  struct Case {
    const char* name;
    platform::Op op;  // injected into the data file's calls
    int result;
  };
  const Case kCases[] = {
      {"seek", platform::Op::kSeek, kQ8SeekFailed},
      {"write", platform::Op::kWrite, kQ8WriteFailed},
      {"truncate", platform::Op::kTruncate, kQ8TruncateFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("notes", bytes);
    platform::ScopedTestEnv env;
    {
      CQ8DataIO io;
      Note note("notes", string(100, 'z'));
      ASSERT_EQ(io.OpenUpdate(&note), 0);
      ASSERT_EQ(io.PutFields(&note), 0);
      ASSERT_EQ(io.SaveAll(&note), 0);
      env.FailNext(c.op, platform::Error::kIoError, "notes");
      EXPECT_EQ(io.SaveAll(&note), c.result);
      EXPECT_EQ(io.failure(), c.result);
      env.ClearFailures();
    }
    EXPECT_EQ(Get("notes"), bytes);
  }
  // Nothing to save.
  CQ8DataIO io;
  Note note("fresh");
  ASSERT_EQ(io.OpenCreate(&note), 0);
  EXPECT_EQ(io.SaveAll(&note), kQ8NotFound);
  EXPECT_EQ(io.failure(), kQ8NotFound);
  EXPECT_EQ(io.SaveFile(nullptr, nullptr, false, nullptr), kQ8NullArgument);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_FALSE(Exists("fresh"));
}

TEST_F(StoreTest, DeleteOfAbsentIdSavesNothing) {
  const string bytes = NoteRecord("1", "a") + "junk\n";
  Put("notes", bytes);
  CQ8DataIO io;
  Note note;
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  EXPECT_EQ(io.Delete(&note, 2), kQ8NotFound);
  EXPECT_EQ(Get("notes"), bytes);
}

TEST_F(StoreTest, SaveAllLetsTheObjectDropRecords) {
  Put("notes", "junk\n" + NoteRecord("1", "a") + NoteRecord("2", "b") + NoteRecord("3", "c"));
  CQ8DataIO io;
  Note note;
  note.skip = {2};
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  ASSERT_EQ(io.SaveAll(&note), 0);
  EXPECT_EQ(Get("notes"), NoteRecord("1", "a") + NoteRecord("3", "c"));
}

TEST_F(StoreTest, UpdateSingleWritesRecordOne) {
  struct Case {
    const char* name;
    const char* before;
    string after;
  };
  const Case kCases[] = {
      {"no file", nullptr, NoteRecord("1", "1")},
      {"other value", "object 1\r\ntext=0\r\nend\r\nobject 2\nx=y\nend\n",
       NoteRecord("1", "1") + "object 2\nx=y\nend\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::Remove(File("q8nippo/status"));
    if (c.before) Put("q8nippo/status", c.before);
    CQ8DataIO io;
    Note status("q8nippo/status", "1");
    EXPECT_EQ(io.UpdateSingle(&status), 0);
    EXPECT_EQ(io.CloseAll(), 0);
    EXPECT_EQ(Get("q8nippo/status"), c.after);
  }
}

TEST_F(StoreTest, ListIds) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no file
    bool add;
    int id;
    string after;
  };
  const Case kCases[] = {
      {"add to new file", nullptr, true, 5, "object 1\r\n_item=5\r\nend\r\n"},
      {"add present id", "object 1\n_item=5\n_item=6\nend\n", true, 5,
       "object 1\r\n_item=5\r\n_item=6\r\nend\r\n"},
      {"add", "object 1\n_item=5\nend\n", true, 7, "object 1\r\n_item=5\r\n_item=7\r\nend\r\n"},
      {"remove", "object 1\n_item=5\n_item=6\nend\n", false, 5, "object 1\r\n_item=6\r\nend\r\n"},
      {"remove absent id", "object 1\n_item=5\nend\n", false, 9, "object 1\r\n_item=5\r\nend\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::Remove(File("list"));
    if (c.before) Put("list", c.before);
    CQ8DataIO io;
    Note list("list");
    ASSERT_EQ(io.OpenCreate(&list), 0);
    EXPECT_EQ(c.add ? io.AddListId(&list, c.id) : io.RemoveListId(&list, c.id), 0);
    EXPECT_EQ(io.CloseAll(), 0);
    EXPECT_EQ(Get("list"), c.after);
  }
  // A removed id comes back when added again within the transaction.
  Put("list", "object 1\n_item=5\nend\n");
  CQ8DataIO io;
  Note list("list");
  ASSERT_EQ(io.OpenUpdate(&list), 0);
  ASSERT_EQ(io.RemoveListId(&list, 5), 0);
  EXPECT_EQ(Get("list"), "object 1\r\nend\r\n");
  ASSERT_EQ(io.AddListId(&list, 5), 0);
  EXPECT_EQ(Get("list"), "object 1\r\n_item=5\r\nend\r\n");
}

// ---------------------------------------------------------------------------------------------
// Placement.

TEST_F(StoreTest, InsertAtPlacement) {
  struct Case {
    const char* before_ids;  // records of the file, "" for no file
    const char* neighbour;
    bool before;
    std::vector<string> order;
    int new_id;
  };
  const Case kCases[] = {
      {"1 2 3", "1", true, Ids({"4", "1", "2", "3"}), 4},
      {"1 2 3", "1", false, Ids({"1", "4", "2", "3"}), 4},
      {"1 2 3", "3", true, Ids({"1", "2", "4", "3"}), 4},
      {"1 2 3", "3", false, Ids({"1", "2", "3", "4"}), 4},
      {"5 2", "5", false, Ids({"5", "6", "2"}), 6},
      // A neighbour that does not exist: last when inserting after it, before the last record
      // when inserting before it.
      {"1 2 3", "9", false, Ids({"1", "2", "3", "4"}), 4},
      {"1 2 3", "9", true, Ids({"1", "2", "4", "3"}), 4},
      {"1", "9", true, Ids({"2", "1"}), 2},
      {"", "9", true, Ids({"1"}), 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.before_ids) + (c.before ? " before " : " after ") + c.neighbour);
    platform::Remove(File("parts"));
    string bytes;
    std::istringstream ids(c.before_ids);
    for (string id; ids >> id;) bytes += NoteRecord(id, "r" + id);
    if (!bytes.empty()) Put("parts", bytes);
    CQ8DataIO io;
    Note note("parts", "new");
    ASSERT_EQ(io.InsertAt(&note, c.neighbour, c.before), 0);
    EXPECT_EQ(io.failure(), 0);
    EXPECT_EQ(io.CloseAll(), 0);
    EXPECT_EQ(RecordIds(Get("parts")), c.order);
    EXPECT_EQ(note.GetObjID(), c.new_id);
  }
}

TEST_F(StoreTest, MoveToPlacement) {
  const string four =
      NoteRecord("1", "r1") + NoteRecord("2", "r2") + NoteRecord("3", "r3") + NoteRecord("4", "r4");
  struct Case {
    int id;
    const char* neighbour;
    bool before;
    std::vector<string> order;
  };
  const Case kCases[] = {
      {1, "3", false, Ids({"2", "3", "1", "4"})},
      {4, "2", true, Ids({"1", "4", "2", "3"})},
      {3, "1", true, Ids({"3", "1", "2", "4"})},
      {2, "4", false, Ids({"1", "3", "4", "2"})},
      {2, "2", false, Ids({"1", "2", "3", "4"})},
      // A neighbour that does not exist: the head when moving after it, before the last record
      // when moving before it (the last record itself stays).
      {2, "9", false, Ids({"2", "1", "3", "4"})},
      {2, "9", true, Ids({"1", "3", "2", "4"})},
      {4, "9", true, Ids({"1", "2", "3", "4"})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.id) + (c.before ? " before " : " after ") + c.neighbour);
    Put("parts", four);
    CQ8DataIO io;
    Note note("parts", "moved");
    ASSERT_EQ(io.MoveTo(&note, c.id, c.neighbour, c.before), 0);
    EXPECT_EQ(io.CloseAll(), 0);
    const string after = Get("parts");
    EXPECT_EQ(RecordIds(after), c.order);
    // The moved record carries the object's fields.
    EXPECT_NE(after.find(NoteRecord(std::to_string(c.id), "moved")), string::npos);
  }
}

TEST_F(StoreTest, PlacementFailuresRollBack) {
  const string three = NoteRecord("1", "r1") + NoteRecord("2", "r2") + NoteRecord("3", "r3");
  Put("parts", three);
  {
    CQ8DataIO io;
    Note note("parts", "moved");
    EXPECT_EQ(io.MoveTo(&note, 9, "1", true), kQ8NotFound);
    EXPECT_EQ(io.failure(), kQ8NotFound);  // recorded even in the first slot
  }
  EXPECT_EQ(Get("parts"), three);
  {
    CQ8DataIO io;
    Note note("parts", "new");
    note.write_failure = kValueTooLong;
    EXPECT_EQ(io.InsertAt(&note, "1", false), kValueTooLong);
    EXPECT_EQ(io.failure(), kValueTooLong);
  }
  EXPECT_EQ(Get("parts"), three);
  // A missing file's -100 is not left behind when InsertAt creates the file.
  {
    CQ8DataIO io;
    Note first("parts"), note("other/parts", "new");
    ASSERT_EQ(io.Read(&first), 0);
    ASSERT_EQ(io.InsertAt(&note, nullptr, false), 0);
    EXPECT_EQ(io.failure(), 0);
  }
  EXPECT_EQ(Get("other/parts"), NoteRecord("1", "new"));
}

}  // namespace
}  // namespace q8test
