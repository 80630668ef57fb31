// The states a transaction's slots go through on each path of the store (the table at
// CQ8DataIOFile::Slot), what each leaves on the disk, and the debug build's check of the moves at
// the close.
#include <gtest/gtest.h>

#include <string>

#include "core/object/cq8dataio.h"
#include "core/object/cq8datanote.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using State = CQ8DataIOFile::SlotState;

enum class Open { kRead, kUpdate, kCreate, kRemove };
enum class Change { kNone, kUpdate };

struct Case {
  const char* name;
  const char* before;  // the file's bytes before the transaction; null: missing
  Open open;
  Change change;
  bool fail;          // a failure is recorded before the close, so the close rolls back
  State opened;       // the slot's state after the open
  State changed;      // and after the change
  bool kept;          // a note and a backup are held while the slot is open
  const char* after;  // the file's bytes after the close; null: missing
};

class SlotStateTest : public StoreTest {
 protected:
  // Changes "notes" to kNew and has the rollback fail to put it back, which leaves the note hot and
  // the backup kept, as an owner that died would; the file's path.
  string LeaveHotNote() {
    platform::ScopedTestEnv env;
    CQ8DataIO io;
    Note note("notes", "new");
    EXPECT_EQ(io.OpenUpdate(&note), 0);
    EXPECT_EQ(io.Update(&note, 1), 0);
    const string path = io.GetRecordSet(&note)->data_path();
    EXPECT_TRUE(CQ8DataNote::HeldHere(path));
    EXPECT_FALSE(CQ8DataNote::IsHot(path));
    io.set_failure(kQ8WriteFailed);
    env.FailNext(platform::Op::kWrite, platform::Error::kDiskFull, "notes");
    EXPECT_EQ(io.CloseAll(), kQ8RestoreFailed);
    return path;
  }
};

const string kOld = NoteRecord("1", "old");
const string kNew = NoteRecord("1", "new");

const Case kCases[] = {
    {"read-only open", kOld.c_str(), Open::kRead, Change::kNone, false, State::kRead, State::kRead,
     false, kOld.c_str()},
    {"read-only open rolled back", kOld.c_str(), Open::kRead, Change::kNone, true, State::kRead,
     State::kRead, false, kOld.c_str()},
    // The save fails at its first write; the slot makes no note or backup for it.
    {"save through a read-only slot", kOld.c_str(), Open::kRead, Change::kUpdate, false,
     State::kRead, State::kRead, false, kOld.c_str()},
    {"update open, no change", kOld.c_str(), Open::kUpdate, Change::kNone, false, State::kHeld,
     State::kHeld, false, kOld.c_str()},
    {"update open, no change, rolled back", kOld.c_str(), Open::kUpdate, Change::kNone, true,
     State::kHeld, State::kHeld, false, kOld.c_str()},
    {"change then commit", kOld.c_str(), Open::kUpdate, Change::kUpdate, false, State::kHeld,
     State::kBackedUp, true, kNew.c_str()},
    {"change then rollback", kOld.c_str(), Open::kUpdate, Change::kUpdate, true, State::kHeld,
     State::kBackedUp, true, kOld.c_str()},
    {"remove then commit", kOld.c_str(), Open::kRemove, Change::kNone, false, State::kRemoved,
     State::kRemoved, true, nullptr},
    {"remove then rollback", kOld.c_str(), Open::kRemove, Change::kNone, true, State::kRemoved,
     State::kRemoved, true, kOld.c_str()},
    {"remove a missing file", nullptr, Open::kRemove, Change::kNone, true, State::kRemovedBare,
     State::kRemovedBare, false, nullptr},
    {"create missing, commit", nullptr, Open::kCreate, Change::kNone, false, State::kBackedUp,
     State::kBackedUp, true, ""},
    {"create missing, rollback", nullptr, Open::kCreate, Change::kNone, true, State::kBackedUp,
     State::kBackedUp, true, nullptr},
    {"create missing, change, commit", nullptr, Open::kCreate, Change::kUpdate, false,
     State::kBackedUp, State::kBackedUp, true, kNew.c_str()},
    // An empty file is held as it is; a rollback drops it as it would a new one.
    {"create over an empty file, rollback", "", Open::kCreate, Change::kNone, true, State::kHeld,
     State::kHeld, false, nullptr},
    {"create over an empty file, change, rollback", "", Open::kCreate, Change::kUpdate, true,
     State::kHeld, State::kBackedUp, true, nullptr},
};

TEST_F(SlotStateTest, SlotStatesOnEachPath) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(File("notes"));
    if (c.before != nullptr) Put("notes", c.before);
    {
      CQ8DataIO io;
      Note note("notes", "new");
      int r = 0;
      switch (c.open) {
        case Open::kRead:
          r = io.Read(&note);
          break;
        case Open::kUpdate:
          r = io.OpenUpdate(&note);
          break;
        case Open::kCreate:
          r = io.OpenCreate(&note);
          break;
        case Open::kRemove:
          r = io.RemoveFile(&note);
          break;
      }
      ASSERT_EQ(r, 0);
      // A removal's slot binds no object: it is the last one.
      const int index = c.open == Open::kRemove ? io.slot_count() - 1 : note.slot_index();
      EXPECT_STREQ(CQ8DataIOFile::StateName(io.slot_state(index)),
                   CQ8DataIOFile::StateName(c.opened));
      if (c.change == Change::kUpdate) {
        const int saved = io.Update(&note, 1);
        EXPECT_EQ(saved == 0, c.open != Open::kRead) << saved;
      }
      EXPECT_STREQ(CQ8DataIOFile::StateName(io.slot_state(index)),
                   CQ8DataIOFile::StateName(c.changed));
      EXPECT_EQ(Notes().size(), c.kept ? 1u : 0u);
      EXPECT_EQ(Backups().size(), c.kept ? 1u : 0u);
      io.set_failure(c.fail ? kQ8WriteFailed : 0);
      EXPECT_EQ(io.CloseAll(), 0);
      EXPECT_EQ(io.slot_count(), 0);
      EXPECT_EQ(io.slot_state(index), State::kClosed);
    }
    EXPECT_EQ(Exists("notes"), c.after != nullptr);
    if (c.after != nullptr) {
      EXPECT_EQ(Get("notes"), c.after);
    }
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(Backups().empty());
  }
}

// A first save whose backup cannot be made leaves the slot held: its note is gone again and the
// file did not change.
TEST_F(SlotStateTest, FailedBackupLeavesTheSlotHeld) {
  Put("notes", kOld);
  {
    platform::ScopedTestEnv env;
    CQ8DataIO io;
    Note note("notes", "new");
    ASSERT_EQ(io.OpenUpdate(&note), 0);
    env.FailNext(platform::Op::kOpen, platform::Error::kDiskFull, "vyrtmp");
    EXPECT_EQ(io.Update(&note, 1), kQ8BackupFailed);
    EXPECT_EQ(io.slot_state(note.slot_index()), State::kHeld);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(io.CloseAll(), 0);
  }
  EXPECT_EQ(Get("notes"), kOld);
  EXPECT_TRUE(Backups().empty());
}

// A rollback that cannot put the file back leaves its note hot, with the backup kept; the next
// opener settles it.
TEST_F(SlotStateTest, FailedRollbackLeavesTheNoteHot) {
  Put("notes", kOld);
  const string path = LeaveHotNote();
  EXPECT_FALSE(CQ8DataNote::HeldHere(path));
  EXPECT_TRUE(CQ8DataNote::IsHot(path));
  EXPECT_EQ(Backups().size(), 1u);
  EXPECT_EQ(Get("notes"), kNew);
  CQ8DataIO next;
  Note reader;
  ASSERT_EQ(next.Read(&reader), 0);
  EXPECT_EQ(next.slot_state(reader.slot_index()), State::kRead);
  EXPECT_FALSE(CQ8DataNote::IsHot(path));
  EXPECT_EQ(Get("notes"), kOld);
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(Notes().empty());
}

// An owner that dies between a reader's settling and its open leaves its note hot under the reader.
// A look at the note that fails for another reason than a missing note is no sign that it is
// gone: the reader settles again before it reads, and never reads the torn file.
TEST_F(SlotStateTest, AReaderWhoseLookAtTheNoteFailsSettlesBeforeItReads) {
  Put("notes", kOld);
  LeaveHotNote();
  ASSERT_EQ(Get("notes"), kNew);
  platform::ScopedTestEnv env;
  // The settling's look finds no note (the owner had not died yet); the look after the open fails.
  env.FailNext(platform::Op::kStat, platform::Error::kFileNotFound, "vyrnote");
  env.FailNext(platform::Op::kStat, platform::Error::kIoError, "vyrnote");
  Note reader;
  ASSERT_EQ(reader.Read(1), 0);
  EXPECT_EQ(reader.text, "old");
  EXPECT_EQ(Get("notes"), kOld);
  EXPECT_TRUE(Notes().empty());
}

// Reaches into a slot's flags as no path of the store does, to make the moves the table forbids.
class SlotHook : public CQ8DataIO {
 public:
  void SetForUpdate(int index) { slots_[index].for_update = true; }
  void SetPrepared(int index) { slots_[index].prepared = true; }
};

TEST_F(SlotStateTest, ForbiddenMoveAbortsAtTheClose) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is built only without NDEBUG";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Put("notes", kOld);
  struct DeathCase {
    const char* name;
    void (*force)(SlotHook*, int);
    int failure;
    const char* message;
  };
  const DeathCase kDeaths[] = {
      // Each state alone is in the table; the move from read to held is not.
      {"read slot taken for update", [](SlotHook* io, int k) { io->SetForUpdate(k); }, 0,
       "CQ8DataIOFile Commit: slot 0 of \\[.*notes\\] is held, opened as read"},
      // Prepared without a backup is no state at all.
      {"held slot prepared without a backup",
       [](SlotHook* io, int k) {
         io->SetForUpdate(k);
         io->SetPrepared(k);
       },
       kQ8WriteFailed, "CQ8DataIOFile RollBack: slot 0 of .* is no state of the table"},
  };
  for (const DeathCase& d : kDeaths) {
    SCOPED_TRACE(d.name);
    EXPECT_DEATH(
        {
          SlotHook io;
          Note note;
          io.Read(&note);
          d.force(&io, note.slot_index());
          io.set_failure(d.failure);
          io.CloseAll();
        },
        d.message);
  }
  EXPECT_EQ(Get("notes"), kOld);
#endif
}

}  // namespace
}  // namespace q8test
