// A process killed at any platform call of a transaction: the next process that opens a file of
// it sees the file byte for byte as before the transaction, or, once the close had begun, as
// before or as after it, and nothing of the transaction is left in the temporary directory.
//
// Every call of every kind is a run of the probe, about 400 runs, which the sanitizers make
// costly: there the calls are sampled, one in three from a start drawn from a printed seed (see
// tests/sweep_sample.h); Q8_FULL_SWEEP=1 kills at every call.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/object/cq8datanote.h"
#include "core/object/cq8dataio.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/sweep_sample.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

const char* const kStores[] = {"notes", "other", "q8nippo/status"};

class CrashSweep : public StoreSetTest {
 protected:
  CrashSweep() : StoreSetTest({std::begin(kStores), std::end(kStores)}) {}
  // Runs the transaction in a child killed at platform call n (0: never). The exit status; the
  // calls made before the close began go to *closing and all the calls of a run that ended to
  // *calls (-1 when the close, or the end, was never reached).
  int Crash(const string& kind, long n, long* closing, long* calls = nullptr) {
    string out;
    const int rc = RunProgram(ProbePath(), {"crash", dir_.path(), kind, std::to_string(n)}, &out);
    const auto after = [&out](const char* label) {
      const size_t at = out.find(label);
      return at == string::npos ? -1 : std::atol(out.c_str() + at + std::strlen(label));
    };
    *closing = after("closing ");
    if (calls != nullptr) *calls = after("done ");
    return rc;
  }

  // What the next process, a child that opens every store (for update or to read), told.
  struct Recovery {
    std::map<string, int> codes;  // by store
    long calls = -1;
    string failed;  // the call its --fail failed, "" for none
  };
  // Runs that process with its platform call `fail` failing once (0: none).
  Recovery Recover(bool update, long fail) {
    std::vector<string> args = {"recover", dir_.path(), update ? "update" : "read"};
    args.insert(args.end(), std::begin(kStores), std::end(kStores));
    if (fail > 0) args.insert(args.end(), {"--fail", std::to_string(fail)});
    string out;
    Recovery told;
    EXPECT_EQ(RunProgram(ProbePath(), args, &out), 0) << out;
    std::istringstream lines(out);
    for (string line; std::getline(lines, line);) {
      const size_t blank = line.rfind(' ');
      if (line.rfind("failed call ", 0) == 0) {
        told.failed = line;
      } else if (line.rfind("calls ", 0) == 0) {
        told.calls = std::atol(line.c_str() + 6);
      } else if (blank != string::npos) {
        told.codes[line.substr(0, blank)] = std::atoi(line.c_str() + blank + 1);
      }
    }
    return told;
  }
  // Whether the note of a store is left.
  bool NoteLeft(const string& store) const {
    const string note = CQ8DataNote::PathFor(GetDataDir() + "\\" + store);
    return FileExists(platform::NativePath(note));
  }
};

string Show(const std::optional<string>& bytes) { return bytes ? "[" + *bytes + "]" : "missing"; }

// The transactions of the sweeps, each with the files it starts from.
struct Transaction {
  const char* name;
  const char* kind;
  Files before;
  // Every store as the transaction finds it, those it does not name missing.
  Files Before() const {
    Files all = before;
    for (const char* store : kStores) all.emplace(store, std::nullopt);
    return all;
  }
};

std::vector<Transaction> Transactions() {
  const string r1 = NoteRecord("1", "aaaa"), r2 = NoteRecord("2", "bbbb"),
               r3 = NoteRecord("3", "cccc");
  const string notes = r1 + r2 + r3;
  const string lf = "object 1\ntext=aaaa\nend\nobject 2\ntext=bbbb\nend\n";
  return {
      {"in-place update, longer then shorter", "update", {{"notes", notes}}},
      {"one record in place twice", "twice", {{"notes", notes}}},
      {"in-place delete", "delete", {{"notes", notes}}},
      {"append", "append", {{"notes", notes}}},
      {"append to a new file", "append", {}},
      {"full rewrite", "rewrite", {{"notes", lf}}},
      {"RemoveFile", "remove", {{"notes", notes}}},
      {"status write", "status", {{"q8nippo/status", "object 1\r\nstatus=12\r\nend\r\n"}}},
      {"status write, new file", "status", {}},
      {"single-record write", "single", {{"q8nippo/status", "object 1\r\nstatus=12\r\nend\r\n"}}},
      {"single-record write, new file", "single", {}},
      {"two files", "two", {{"notes", notes}, {"other", r1 + r2 + r3}}},
      {"rollback", "fail", {{"notes", notes}}},
  };
}

TEST_F(CrashSweep, EveryKillLeavesEachFileAsBeforeOrAfter) {
  SweepSample sample("crash sweep");
  for (const Transaction& c : Transactions()) {
    SCOPED_TRACE(c.name);
    const Files before = c.Before();

    long closing = 0, calls = 0;
    Reset(before);
    ASSERT_EQ(Crash(c.kind, 0, &closing, &calls), 0);
    ASSERT_GE(closing, 0);
    ASSERT_GT(calls, 10);
    const Files after = Snapshot();
    if (string(c.kind) != "fail") {
      ASSERT_NE(after, before);  // a rollback changes nothing
    }
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(Notes().empty());

    long kills = 0;
    for (const long n : sample.Points(1, calls, {1, 6})) {
      Reset(before);
      ASSERT_EQ(Crash(c.kind, n, &closing), 128 + SIGKILL) << "call " << n << " of " << calls;
      ++kills;
      OpenEach(kills % 2 == 0);
      const Files now = Snapshot();
      for (const char* store : kStores) {
        const bool closed = closing >= 0 && n > closing;
        const bool ok = now.at(store) == before.at(store) ||
                        (closed && now.at(store) == after.at(store));
        EXPECT_TRUE(ok) << "killed at call " << n << (closed ? " (in the close)" : "") << ", "
                        << store << ": " << Show(now.at(store)) << "\n  before "
                        << Show(before.at(store)) << "\n  after " << Show(after.at(store));
      }
      EXPECT_TRUE(Backups().empty()) << "killed at call " << n;
      EXPECT_TRUE(Notes().empty()) << "killed at call " << n;
      if (::testing::Test::HasFailure()) return;
    }
    // Past its last call the transaction runs to its end.
    Reset(before);
    EXPECT_EQ(Crash(c.kind, calls + 1, &closing), 0);
    std::printf("[ %s ] %ld calls, %ld kills\n", c.name, calls, kills);
  }
}

// A next opener that meets a failure while it settles a kill's hot note leaves what it has not
// finished for the one after it: a backup it cannot look at, or cannot remove, stays with the note
// (taken for missing, the backup went and the torn file stayed); a note it cannot remove stays.
// The opener after it puts the file back as before the transaction and leaves nothing.
TEST_F(CrashSweep, ARecoveryThatMeetsAFailureLeavesItsWorkToTheNextOpener) {
  const string notes = NoteRecord("1", "aaaa") + NoteRecord("2", "bbbb");
  Files before = {{"notes", notes}};
  for (const char* store : kStores) before.emplace(store, std::nullopt);
  long closing = 0, calls = 0;
  Reset(before);
  ASSERT_EQ(Crash("update", 0, &closing, &calls), 0);
  // The last kill before the close that leaves the file changed, with its note and its backup.
  long kill = 0;
  for (long n = closing; n >= 1 && kill == 0; --n) {
    Reset(before);
    ASSERT_EQ(Crash("update", n, &closing), 128 + SIGKILL);
    if (Snapshot() != before && !Notes().empty() && !Backups().empty()) kill = n;
  }
  ASSERT_GT(kill, 0);
  struct Case {
    const char* name;
    platform::Op op;
    const char* path;
    bool backupStays;
  };
  const Case kCases[] = {
      {"a look at the backup that fails", platform::Op::kStat, "vyrtmp", true},
      {"a removal of the backup that fails", platform::Op::kRemove, "vyrtmp", true},
      {"a removal of the note that fails", platform::Op::kRemove, "vyrnote", false},
  };
  for (const Case& c : kCases) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(string(c.name) + (update ? ", update" : ", read"));
      Reset(before);
      ASSERT_EQ(Crash("update", kill, &closing), 128 + SIGKILL);
      {
        platform::ScopedTestEnv env;
        env.FailNext(c.op, platform::Error::kIoError, c.path);
        CQ8DataIO io;
        Note note("notes");
        EXPECT_EQ(update ? io.OpenUpdate(&note) : io.Read(&note), kQ8OpenFailed);
      }
      EXPECT_EQ(Notes().size(), 1u);
      EXPECT_EQ(Backups().size(), c.backupStays ? 1u : 0u);
      OpenEach(update);
      EXPECT_EQ(Snapshot(), before);
      EXPECT_TRUE(Notes().empty());
      EXPECT_TRUE(Backups().empty());
    }
  }
}

// A kill, then a next process that meets a failing call while it settles: each transaction killed
// at a call that leaves a hot note and a backup, then opened by a child whose call J fails once
// (an I/O error; the child goes on), then by a process that meets no failure. The first opener's
// opens that succeed have found their file final, its note gone; after the second, every file is
// as before the transaction, or as after it once the close had begun, and nothing of the
// transaction is left. Sampled as the crash sweep is, over both kills and failing calls:
// Q8_FULL_SWEEP=1 tries every pair.
TEST_F(CrashSweep, AKillThenAFailingCallInTheRecoveryLosesNothing) {
  SweepSample sample("kill then failing recovery sweep");
  long kills = 0, points = 0, failedOpens = 0;
  for (const Transaction& c : Transactions()) {
    SCOPED_TRACE(c.name);
    const Files before = c.Before();
    long closing = 0, calls = 0;
    Reset(before);
    ASSERT_EQ(Crash(c.kind, 0, &closing, &calls), 0);
    const Files after = Snapshot();
    // Each file as before, or as after once the close had begun; with `stores` only those.
    const auto final = [&](long k, bool closed, const std::set<string>& stores) {
      const Files now = Snapshot();
      for (const char* store : kStores) {
        if (stores.count(store) == 0) continue;
        const bool ok = now.at(store) == before.at(store) ||
                        (closed && now.at(store) == after.at(store));
        EXPECT_TRUE(ok) << "killed at call " << k << (closed ? " (in the close)" : "") << ", "
                        << store << ": " << Show(now.at(store)) << "\n  before "
                        << Show(before.at(store)) << "\n  after " << Show(after.at(store));
      }
    };
    const std::set<string> all(std::begin(kStores), std::end(kStores));
    for (const long k : sample.Points(1, calls, {8, 48})) {
      Reset(before);
      ASSERT_EQ(Crash(c.kind, k, &closing), 128 + SIGKILL) << "call " << k << " of " << calls;
      if (Notes().empty() || Backups().empty()) continue;
      ++kills;
      const bool closed = closing >= 0 && k > closing;
      const bool update = kills % 2 == 0;
      // Undisturbed, the recovery's calls: the range of J.
      const Recovery clean = Recover(update, 0);
      ASSERT_GT(clean.calls, 0);
      final(k, closed, all);
      for (const long j : sample.Points(1, clean.calls, {12, 48})) {
        Reset(before);
        ASSERT_EQ(Crash(c.kind, k, &closing), 128 + SIGKILL);
        const Recovery told = Recover(update, j);
        ++points;
        SCOPED_TRACE("killed at call " + std::to_string(k) + ", then " + told.failed);
        std::set<string> opened;
        for (const auto& [store, code] : told.codes) {
          if (code == 0 || code == kQ8NotFound) {
            opened.insert(store);
            EXPECT_FALSE(NoteLeft(store)) << store;
          }
        }
        if (opened.size() < all.size()) ++failedOpens;
        final(k, closed, opened);
        OpenEach(!update);
        final(k, closed, all);
        EXPECT_TRUE(Backups().empty());
        EXPECT_TRUE(Notes().empty());
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
  std::printf("[ kill then failing recovery ] %ld kills with a note and a backup, %ld points, "
              "%ld recoveries met a failure that failed an open\n",
              kills, points, failedOpens);
  // Most failing calls fail an open; a sample of some size where none did has missed the
  // recoveries.
  if (points >= 20) {
    EXPECT_GT(failedOpens, 0);
  }
}

// A note that another process holds belongs to a live transaction: an update waits for it as for
// a held file (ten tries, a pause after each, or none in shared mode); a reader, which the file's
// own lock governs, goes on; and nothing of the note is touched.
TEST_F(StoreTest, LiveNoteOfAnotherProcess) {
  const string bytes = NoteRecord("1", "x");
  Put("notes", bytes);
  const string note = CQ8DataNote::PathFor(GetDataDir() + "\\" + "notes");
  std::filesystem::create_directories(TmpDir());
  WriteFileBytes(platform::NativePath(note), "in the making");
  Child owner(ProbePath(), {"hold", platform::NativePath(note), "rw", "none"});
  ASSERT_EQ(owner.ReadLine(), "held");
  struct Case {
    const char* name;
    int (*run)(CQ8DataIO*, Note*);
    int code;
    size_t pauses;
  };
  const Case kCases[] = {
      {"update", [](CQ8DataIO* io, Note* n) { return io->OpenUpdate(n); }, kQ8FileBusy, 10},
      {"shared update",
       [](CQ8DataIO* io, Note* n) {
         io->set_shared(true);
         return io->OpenCreate(n);
       },
       kQ8FileBusy, 0},
      {"removal", [](CQ8DataIO* io, Note* n) { return io->RemoveFile(n); }, kQ8FileBusy, 10},
      {"read", [](CQ8DataIO* io, Note* n) { return io->Read(n); }, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::ScopedTestEnv env;
    CQ8DataIO io;
    Note n;
    EXPECT_EQ(c.run(&io, &n), c.code);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(c.pauses, 1000u));
  }
  EXPECT_EQ(Get("notes"), bytes);
  EXPECT_EQ(Notes().size(), 1u);
  owner.CloseInput();
  EXPECT_EQ(owner.Wait(), 0);
  // Left by its owner unfinished, the note restores nothing and goes with the next open.
  CQ8DataIO io;
  Note n;
  EXPECT_EQ(io.OpenUpdate(&n), 0);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(Get("notes"), bytes);
}

// With the fsyncs on, a flush that fails stops the change it was to protect: at the note, before
// the backup is made; at the backup, before the file's first byte changes. Both come with the
// first change, not with the open.
TEST_F(StoreTest, FailedFlushStopsTheChange) {
  struct Synced {
    Synced() { SetDataIOSync(true); }
    ~Synced() { SetDataIOSync(false); }
  } synced_scope;
  const string bytes = NoteRecord("1", "x") + NoteRecord("2", "y");
  Put("notes", bytes);
  {
    CQ8DataIO io;
    Note note("notes", "synced");
    ASSERT_EQ(io.OpenUpdate(&note), 0);
    ASSERT_EQ(io.Update(&note, 1), 0);
    ASSERT_EQ(io.CloseAll(), 0);
  }
  const string synced = NoteRecord("1", "synced") + NoteRecord("2", "y");
  EXPECT_EQ(Get("notes"), synced);
  struct Case {
    const char* name;
    const char* path_part;
    int code;
  };
  const Case kCases[] = {
      {"the note's", "vyrnote", kQ8BackupFailed},
      {"the backup's", "vyrtmp", kQ8WriteFailed},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::ScopedTestEnv env;
    env.FailNext(platform::Op::kFlush, platform::Error::kIoError, c.path_part);
    CQ8DataIO io;
    Note note("notes", "lost");
    ASSERT_EQ(io.OpenUpdate(&note), 0);
    EXPECT_EQ(io.Update(&note, 1), c.code);
    EXPECT_EQ(io.CloseAll(), 0);
    EXPECT_EQ(Get("notes"), synced);
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(Notes().empty());
  }
}

}  // namespace
}  // namespace q8test
