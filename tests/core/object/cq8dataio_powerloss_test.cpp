// A power loss at any platform call of a transaction, with the fsyncs on: whatever the disk kept
// of what no fsync covered, the next opener finds each data file byte for byte as before the
// transaction, or, once its close had begun, as before or as after it.
//
// The transaction runs under the page-cache model of tests/core/object/power_cut.h on the data
// directory. Every disk a cut may leave is tried up to 1024 mixes a cut, more are sampled (the
// all-synced and the all-cached one, then 200 random mixes); then each data file is opened, as a
// later process would, and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/object/cq8datanote.h"
#include "core/object/cq8dataio.h"
#include "platform/test_env.h"
#include "tests/core/object/power_cut.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

// Moves record id of the object's slot to current and rewrites it in place with text.
int SetInPlace(CQ8DataIO* io, Note* note, int id, const string& text) {
  CQ8Data* data = io->GetRecordSet(note);
  if (data == nullptr || data->MoveToId(std::to_string(id).c_str(), 0) <= 0) return -1;
  note->text = text;
  return io->Update(note, id);
}

const char* const kStores[] = {"notes", "other", "new", "sub/new"};

struct PowerLossCase {
  const char* name;
  Files before;
  bool tmp;  // the temporary directory exists (every transaction but the first one)
  std::function<int(CQ8DataIO*)> run;
  bool rollsBack = false;  // its close puts everything back
};

string Show(const std::optional<string>& bytes) { return bytes ? "[" + *bytes + "]" : "missing"; }

class PowerLoss : public StoreSetTest {
 protected:
  PowerLoss() : StoreSetTest({std::begin(kStores), std::end(kStores)}) {}
  void SetUp() override { SetDataIOSync(true); }
  void TearDown() override { SetDataIOSync(false); }

  string DataDir() const { return dir_.Sub("data"); }

  void Reset(const Files& files, bool tmp) {
    StoreSetTest::Reset(files);
    std::filesystem::create_directories(DataDir());
    if (tmp) std::filesystem::create_directories(TmpDir());
  }
  void Lay(const Disk& disk) { LayDisk(DataDir(), disk); }


  // Runs the transaction with the power going at consulted call `cut` (0: never); the disk and
  // the cache then go to *out. False when the transaction ran to its end.
  bool Run(const std::function<int(CQ8DataIO*)>& transaction, long cut, Cut* out) {
    platform::Installed<PowerCutEnv> env(DataDir(), cut);
    int r = 0;
    {
      CQ8DataIO io;
      r = transaction(&io);
      env.set_closing(env.calls());
      const int closed = io.CloseAll();
      if (r == 0) r = closed;
    }
    *out = env.cut();
    EXPECT_EQ(out->error, "") << "cut " << cut;
    if (!out->reached) {
      EXPECT_EQ(r, 0) << "cut " << cut;
    }
    return out->reached;
  }

  // Every cut of the transaction, from its first call to just after its close, and every disk
  // each cut may leave.
  void Sweep(const PowerLossCase& c) {
    const int failures = Failures();
    Files before = c.before;
    for (const char* store : kStores) before.emplace(store, std::nullopt);

    Reset(before, c.tmp);
    Cut whole;
    ASSERT_FALSE(Run(c.run, 0, &whole));
    ASSERT_GE(whole.closing, 0);
    const Files after = Snapshot();
    if (c.rollsBack) {
      ASSERT_EQ(after, before);
    } else {
      ASSERT_NE(after, before);
    }

    long cuts = 0, sampled = 0;
    size_t disks = 0;
    for (long n = 1;; ++n) {
      Reset(before, c.tmp);
      Cut cut;
      const bool stopped = Run(c.run, n, &cut);
      if (Failures() > failures) return;
      ++cuts;
      // Call whole.closing + 1 is the close's first; a child that ran to its end lost its power
      // just after the close.
      const bool closing = !stopped || n > whole.closing + 1;
      bool some = false;
      const std::set<Disk> each = DisksOf(cut, static_cast<unsigned>(n), &some);
      sampled += some;
      for (const Disk& disk : each) {
        ++disks;
        Lay(disk);
        OpenEach(disks % 2 == 0);
        const Files now = Snapshot();
        for (const char* store : kStores) {
          const bool ok = now.at(store) == before.at(store) ||
                          (closing && now.at(store) == after.at(store));
          EXPECT_TRUE(ok) << "power lost at call " << n << (closing ? " (in the close)" : "")
                          << ", " << store << ": " << Show(now.at(store)) << "\n  before "
                          << Show(before.at(store)) << "\n  after " << Show(after.at(store));
        }
        // A hot note is settled by the first opener. A backup may outlive its note: the cache
        // can have written back the note's removal and not the backup's.
        EXPECT_TRUE(Notes().empty()) << "power lost at call " << n;
        if (Failures() > failures) return;
      }
      if (!stopped) break;
    }
    std::printf("[ %s ] %ld cuts (%ld sampled), %zu disks\n", c.name, cuts, sampled, disks);
    EXPECT_GT(cuts, 10);
  }

};

TEST_F(PowerLoss, EachFileAsBeforeOrAfterWhateverTheCacheKept) {
  const string notes = NoteRecord("1", "aaaa") + NoteRecord("2", "bbbb") + NoteRecord("3", "cccc");
  const string longer(40, 'L');
  const PowerLossCase kCases[] = {
      {"in-place set, longer then shorter", {{"notes", notes}}, true,
       [&](CQ8DataIO* io) {
         Note note("notes");
         int r = io->OpenUpdate(&note);
         if (r == 0) r = SetInPlace(io, &note, 1, longer);
         if (r == 0) r = SetInPlace(io, &note, 3, "c");
         return r;
       }},
      {"in-place set, rolled back", {{"notes", notes}}, true,
       [&](CQ8DataIO* io) {
         Note note("notes");
         int r = io->OpenUpdate(&note);
         if (r == 0) r = SetInPlace(io, &note, 1, longer);
         if (r == 0) io->set_failure(-1);
         return r;
       },
       true},
      {"in-place set, first transaction (no temporary directory yet)", {{"notes", notes}}, false,
       [&](CQ8DataIO* io) {
         Note note("notes");
         int r = io->OpenUpdate(&note);
         if (r == 0) r = SetInPlace(io, &note, 2, longer);
         return r;
       }},
      {"full rewrite dropping a record", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("notes");
         note.skip = {2};
         const int r = io->OpenUpdate(&note);
         return r == 0 ? io->SaveAll(&note) : r;
       }},
      {"add", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("notes", "added");
         const int r = io->OpenUpdate(&note);
         return r == 0 ? io->Insert(&note) : r;
       }},
      {"entry removal", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("notes");
         const int r = io->OpenUpdate(&note);
         return r == 0 ? io->Delete(&note, 2) : r;
       }},
      {"file removal", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("notes");
         return io->RemoveFile(&note);
       }},
      {"create of a missing file", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("new", "first");
         const int r = io->OpenCreate(&note);
         return r == 0 ? io->Insert(&note) : r;
       }},
      {"create of a missing file in a missing folder", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("sub/new", "first");
         const int r = io->OpenCreate(&note);
         return r == 0 ? io->Insert(&note) : r;
       }},
      {"two files", {{"notes", notes}, {"other", notes}}, true,
       [&](CQ8DataIO* io) {
         Note note("notes"), other("other");
         int r = io->OpenUpdate(&note);
         if (r == 0) r = SetInPlace(io, &note, 2, longer);
         if (r == 0) r = io->OpenUpdate(&other);
         if (r == 0) r = io->Delete(&other, 1);
         return r;
       }},
  };
  for (const PowerLossCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Sweep(c);
  }
}

// The empty backup of a file about to be created is flushed before the file exists; when that
// flush fails the file is not created, and nothing of the attempt stays.
TEST_F(PowerLoss, FailedBackupFlushStopsACreate) {
  Reset({}, true);
  {
    platform::ScopedTestEnv env;
    env.FailNext(platform::Op::kFlush, platform::Error::kIoError, "vyrtmp");
    CQ8DataIO io;
    Note note("new", "first");
    EXPECT_EQ(io.OpenCreate(&note), kQ8OpenFailed);
    EXPECT_EQ(io.CloseAll(), 0);
  }
  EXPECT_FALSE(Exists("new"));
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(Notes().empty());
  CQ8DataIO io;
  Note note("new", "first");
  ASSERT_EQ(io.OpenCreate(&note), 0);
  ASSERT_EQ(io.Insert(&note), 0);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Get("new"), NoteRecord("1", "first"));
}

}  // namespace
}  // namespace q8test
