#include "core/object/appdb.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/cq8datanote.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/core/object/appdb_fixture.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

// Written out as numbers, not through the named constants, so that a constant with a wrong value
// shows up here.
TEST(ToAppErrorTest, TranslatesTheWholeTable) {
  struct Case {
    int db;
    int app;
  };
  const Case kCases[] = {
      {-10010001, -1000001}, {-10010002, -1000002}, {-10010003, -1000003}, {-10010004, -1000004},
      {-10010005, -1000005}, {-10010006, -1000006}, {-10010007, -1000007}, {-10010008, -1000008},
      {-10010009, -1000009}, {-10010010, -1000010}, {-10010012, -108},     {-10010013, -109},
      {-10010014, -202},     {-10010015, -1000010}, {-10010099, -99},      {-10010100, -100},
      {-10010101, -1000025}, {-10010102, -10},      {-10010103, -1000028}, {-10010107, -100},
      {-10010110, -100},     {-10010500, -1000026}, {-10010501, -1000027},
  };
  for (const Case& c : kCases) EXPECT_EQ(ToAppError(c.db), c.app) << c.db;
}

TEST(ToAppErrorTest, UnlistedLayerCodesBecomeTheGenericFailure) {
  // Gaps between listed codes, codes the layer raises without an entry of their own, the family's
  // top and the far end of the int range.
  const int kCodes[] = {-10010000, -10010011, -10010016, -10010019, -10010023, -10010030, -10010033,
                        -10010104, -10010106, -10010111, -10010499, -10010502, -10020000, INT_MIN};
  for (int code : kCodes) EXPECT_EQ(ToAppError(code), -1000006) << code;
}

TEST(ToAppErrorTest, OtherCodesPassUnchanged) {
  const int kCodes[] = {0, 1, 7, INT_MAX, -1, -100, -301, -1000010, -2000001, -10009999};
  for (int code : kCodes) EXPECT_EQ(ToAppError(code), code) << code;
}

TEST_F(AppDbTest, WithoutTheSettingsObjectNothingRuns) {
  MakeDb();
  DestroyApp();
  EXPECT_EQ(GetAppConnection(), nullptr);
  EXPECT_EQ(OpenNippoDB(DbDir().c_str()), -2000001);
  EXPECT_EQ(OpenAppDB(), -2000001);
  EXPECT_EQ(CommitAppDB(), -2000001);
  EXPECT_EQ(BeginTable("Q8TT_NIPPO"), -2000001);
  EXPECT_EQ(BeginTable(""), -2000001);  // the settings object is asked for first
  RollbackAppDB();
  EXPECT_FALSE(IsAppDBOpen());
  EXPECT_TRUE(Begun().empty());
}

// Closes the connection and starts over with a new settings object.
void Reopen() {
  if (IsAppDBOpen()) GetApp()->connection().Close();
  ClearAppDBOpen();
  DestroyApp();
  ASSERT_EQ(InitApp(), 0);
}

TEST_F(AppDbTest, OpenNippoDBReachesTheFileWhateverTheDirectoryEndsIn) {
  MakeDb();
  string backslashed = DbDir();
  for (char& c : backslashed) {
    if (c == '/') c = '\\';
  }
  const string kDirs[] = {DbDir(), DbDir() + "/", DbDir() + "\\", backslashed, backslashed + "\\"};
  for (const string& dir : kDirs) {
    Reopen();
    EXPECT_EQ(OpenNippoDB(dir.c_str()), 0) << dir;
    EXPECT_TRUE(IsAppDBOpen()) << dir;
    EXPECT_EQ(First("SELECT count(*) FROM Q8TT_NIPPO_MANAGE"), "3") << dir;
  }
}

TEST_F(AppDbTest, OpenNippoDBTakesTheDirectoryAsShiftJis) {
  // 0x95 0x5C is one character whose second byte is '\'; the file still needs its separator.
  const string dir = dir_.Sub("\x95\x5C");
  MoveDbTo(dir);
  EXPECT_EQ(OpenNippoDB(dir.c_str()), 0);
  EXPECT_EQ(First("SELECT count(*) FROM Q8TT_NIPPO"), "5");
}

TEST_F(AppDbTest, OpenNippoDBRefusesWithoutAUsableFile) {
  struct Case {
    const char* name;
    int rc;
  };
  // Each case prepares the directory in its own way below.
  const Case kCases[] = {
      {"null directory", -1000001}, {"empty directory", -1000001}, {"no file", -1000029},
      {"empty file", -1000029},     {"file unreadable", -1000029},
  };
  for (const Case& c : kCases) {
    Reopen();
    std::filesystem::remove_all(DbDir());
    std::filesystem::create_directories(DbDir());
    const string name = c.name;
    const string held = DbDir();
    const char* dir = held.c_str();
    if (name == "null directory") dir = nullptr;
    if (name == "empty directory") dir = "";
    if (name == "empty file") WriteFileBytes(Db(), "");
    if (name == "file unreadable") {
      MakeDb();
      clock_.FailNext(platform::Op::kStat, platform::Error::kAccessDenied, "q8nippo.db");
    }
    EXPECT_EQ(OpenNippoDB(dir), c.rc) << name;
    clock_.ClearFailures();
    EXPECT_FALSE(IsAppDBOpen()) << name;
    // The connection was not opened: it has no route list at all.
    EXPECT_EQ(First("SELECT count(*) FROM Q8TT_NIPPO_SYNTAX"), "(-10010101)") << name;
    if (name == "no file") {
      EXPECT_FALSE(FileExists(Db())) << "the file is never created";
    }
  }
}

TEST_F(AppDbTest, OpenNippoDBRefusesADirectoryOf1010Bytes) {
  // Components of at most 200 bytes up to a directory of exactly 1009 bytes, with a file that
  // passes the size test. SQLite itself takes no path that long, so the open that follows fails.
  string dir = dir_.path();
  while (dir.size() < 1009) {
    const size_t room = 1009 - dir.size() - 1;
    dir += "/" + string(std::min<size_t>(room == 0 ? 1 : room, 200), 'd');
  }
  ASSERT_EQ(dir.size(), 1009u);
  std::filesystem::create_directories(dir);
  WriteFileBytes(dir + "/q8nippo.db", "not empty");
  EXPECT_EQ(OpenNippoDB((dir + "/").c_str()), -1000029);  // the same directory, one byte longer
  EXPECT_EQ(OpenNippoDB(dir.c_str()), -1000001);
  EXPECT_FALSE(IsAppDBOpen());
}

TEST_F(AppDbTest, OpenAppDBOpensTheDefaultDirectoryAndKeepsItInTheSettings) {
  struct Case {
    const char* name;
    int rc;
  };
  const Case kCases[] = {{"missing", -1000029}, {"empty", -1000029}, {"valid", 0}};
  for (const Case& c : kCases) {
    Reopen();
    std::filesystem::remove_all(DbDir());
    const string name = c.name;
    if (name == "empty") {
      std::filesystem::create_directories(DbDir());
      WriteFileBytes(Db(), "");
    }
    if (name == "valid") MakeDb();
    EXPECT_EQ(OpenAppDB(), c.rc) << name;
    EXPECT_EQ(IsAppDBOpen(), c.rc == 0) << name;
    EXPECT_STREQ(GetApp()->dbdirdata().Get(), GetDefaultDBDir().c_str()) << name;
    if (c.rc == 0) {
      EXPECT_EQ(First("SELECT count(*) FROM Q8TT_NIPPO"), "5");
    }
  }
}

TEST_F(AppDbTest, OpenAppDBTakesTheDirectoryAndTheTraceFromTheSettings) {
  const string other = dir_.Sub("elsewhere");
  MoveDbTo(other);
  const string trace = dir_.Sub("sql.log");
  ASSERT_EQ(GetApp()->dbdirdata().Set(other.c_str()), 0);
  ASSERT_EQ(GetApp()->sqlpath().Set(trace.c_str()), 0);
  ASSERT_EQ(OpenAppDB(), 0);
  EXPECT_STREQ(GetApp()->dbdirdata().Get(), other.c_str());
  EXPECT_EQ(GetApp()->connection().trace_path(), trace);
  EXPECT_NE(ReadFileBytes(trace).find("open db=[" + other + "/q8nippo.db]"), string::npos)
      << ReadFileBytes(trace);
  EXPECT_EQ(First("SELECT count(*) FROM Q8TT_NIPPO"), "5");
}

TEST_F(AppDbTest, BeginTableTakesTheWriteLockOncePerGroup) {
  MakeDb();
  ASSERT_EQ(OpenAppDB(), 0);
  EXPECT_EQ(BeginTable("Q8TT_NIPPO_MANAGE"), 0);
  EXPECT_EQ(Begun(), vector<string>{"Q8TT_NIPPO"});
  // Another writer is shut out from now on.
  string out;
  EXPECT_NE(RunSqlite3(Db(), ".timeout 0\nBEGIN IMMEDIATE;\n", &out), 0) << out;
  // A second "BEGIN IMMEDIATE" on the file would fail in SQLite: these must not take one.
  EXPECT_EQ(BeginTable("Q8TT_NIPPO_USER"), 0);
  EXPECT_EQ(BeginTable("Q8TT_NIPPO"), 0);
  EXPECT_EQ(BeginTable(""), 0);
  EXPECT_EQ(BeginTable(nullptr), 0);
  EXPECT_EQ(Begun(), vector<string>{"Q8TT_NIPPO"});
}

TEST_F(AppDbTest, BeginTableBeginsTheGroupOfTheTable) {
  struct Case {
    const char* table;
    int rc;
    vector<string> begun;
  };
  const Case kCases[] = {
      {"Q8TT_NIPPOX", 0, {"Q8TT_NIPPO"}},
      {"X_Q8TT_NIPPO", 0, {"X_Q8TT_NIPPO"}},  // of no group: its own, routed by its name
      // The group, not the table, is routed: these groups name no route prefix.
      {"Q8TM_COM", -1000010, {}},
      {"Q8TM_COMPANY_Q8TT_NIPPO", -1000010, {}},
      {"Q8TM_CUSTOM_Q8TT_NIPPO", -1000010, {}},
      {"Q8TM_SHOHIN_Q8TT_NIPPO", -1000010, {}},
      {"Q8TT_INFO_Q8TT_NIPPO", -1000010, {}},
      {"q8tt_nippo_manage", -1000010, {}},  // prefixes compare with case
  };
  MakeDb();
  ASSERT_EQ(OpenAppDB(), 0);
  for (const Case& c : kCases) {
    EXPECT_EQ(BeginTable(c.table), c.rc) << c.table;
    EXPECT_EQ(Begun(), c.begun) << c.table;
    RollbackAppDB();
  }
}

TEST_F(AppDbTest, CommitKeepsTheChangesAndClearsTheList) {
  MakeDb();
  ASSERT_EQ(OpenAppDB(), 0);
  ASSERT_EQ(BeginTable("Q8TT_NIPPO_MANAGE"), 0);
  ASSERT_EQ(First("UPDATE Q8TT_NIPPO_MANAGE SET managename='Sato' WHERE ID=2"), "(eof)");
  EXPECT_EQ(CommitAppDB(), 0);
  EXPECT_TRUE(Begun().empty());
  EXPECT_EQ(Shell("SELECT managename FROM Q8TT_NIPPO_MANAGE WHERE ID=2;"), "Sato\n");
  EXPECT_EQ(GetAppConnection()->commit_tries(), 10);
  EXPECT_EQ(GetAppConnection()->commit_pause(), 1);
  EXPECT_TRUE(clock_.pauses().empty());
  EXPECT_TRUE(Logged().empty());
  // The group is begun afresh for the next transaction.
  EXPECT_EQ(BeginTable("Q8TT_NIPPO_SHOHIN"), 0);
  EXPECT_EQ(Begun(), vector<string>{"Q8TT_NIPPO"});
}

TEST_F(AppDbTest, RollbackUndoesTheChangesAndClearsTheList) {
  MakeDb();
  ASSERT_EQ(OpenAppDB(), 0);
  ASSERT_EQ(BeginTable("Q8TT_NIPPO_MANAGE"), 0);
  ASSERT_EQ(First("UPDATE Q8TT_NIPPO_MANAGE SET managename='Sato' WHERE ID=2"), "(eof)");
  RollbackAppDB();
  EXPECT_TRUE(Begun().empty());
  EXPECT_EQ(Shell("SELECT managename FROM Q8TT_NIPPO_MANAGE WHERE ID=2;"), "Suzuki\n");
  EXPECT_EQ(BeginTable("Q8TT_NIPPO_MANAGE"), 0);
  EXPECT_EQ(Begun(), vector<string>{"Q8TT_NIPPO"});
}

TEST_F(AppDbTest, AFailedCommitLeavesTheListToTheRollback) {
  MakeDb();
  ASSERT_EQ(OpenAppDB(), 0);
  ASSERT_EQ(BeginTable("Q8TT_NIPPO_MANAGE"), 0);
  ASSERT_EQ(First("UPDATE Q8TT_NIPPO_MANAGE SET managename='Sato' WHERE ID=2"), "(eof)");
  DbHolder reader(Db(), kReadLock);
  ASSERT_TRUE(reader.held());
  EXPECT_EQ(CommitAppDB(), -1000004);
  // Ten busy tries, a second's pause after each.
  EXPECT_EQ(clock_.pauses(), vector<uint32_t>(10, 1000));
  EXPECT_EQ(Logged(), vector<string>{"ret[-10010004]"});
  EXPECT_EQ(Begun(), vector<string>{"Q8TT_NIPPO"});
  reader.Release();
  RollbackAppDB();
  EXPECT_TRUE(Begun().empty());
  GetApp()->connection().Close();
  ClearAppDBOpen();
  EXPECT_EQ(Shell("SELECT managename FROM Q8TT_NIPPO_MANAGE WHERE ID=2;"), "Suzuki\n");
}

// Every platform call consulted, in order.
class CallLog : public platform::TestEnv {
 public:
  platform::Error Inject(platform::Op op, const std::string& path) override {
    calls.emplace_back(op, path);
    return TestEnv::Inject(op, path);
  }
  // The index of the first call of op on a path containing part; -1 when none.
  int First(platform::Op op, const string& part) const {
    for (size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].first == op && calls[i].second.find(part) != string::npos)
        return static_cast<int>(i);
    }
    return -1;
  }
  vector<std::pair<platform::Op, string>> calls;
};

// A follower whose work begins with a look at path, as a report's work begins with its files.
struct FollowerSeen {
  int committed = 0;
  int rolledBack = 0;
  bool destroyed = false;
};
class LookingFollower : public AppDBFollower {
 public:
  LookingFollower(FollowerSeen* seen, string path) : seen_(seen), path_(std::move(path)) {}
  ~LookingFollower() override { seen_->destroyed = true; }
  void Committed() override {
    ++seen_->committed;
    platform::FileStat stat;
    platform::Stat(path_, &stat);
  }
  void RolledBack() override { ++seen_->rolledBack; }

 private:
  FollowerSeen* seen_;
  string path_;
};

struct ScopedSyncOff {
  ~ScopedSyncOff() { SetDataIOSync(false); }
};

// SQLite's full sync leaves the rollback journal's removal unsynced, so a power loss could bring
// it back and roll the commit back under files its followers had changed. With the store's sync
// on, whenever it was set, the database's folder is synced before a follower's first call; with it
// off no call is added. A failed sync leaves the rows committed and the followers to their notes.
TEST_F(AppDbTest, SyncedCommitSyncsTheDatabaseFolderBeforeTheFollowers) {
  struct Case {
    const char* name;
    bool syncBeforeOpen;
    bool syncAfterOpen;
    bool syncFails;
    bool synced;
    bool followed;
  };
  const Case kCases[] = {
      {"sync off", false, false, false, false, true},
      {"sync on before the open", true, false, false, true, true},
      {"sync on after the open", false, true, false, true, true},
      {"the folder's sync fails", false, true, true, true, false},
  };
  const string log = dir_.Sub("q8.log");
  const string looked = dir_.Sub("looked");
  ScopedSyncOff syncOff;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log);
    MakeDb();
    SetDataIOSync(c.syncBeforeOpen);
    ASSERT_EQ(OpenAppDB(), 0);
    SetDataIOSync(c.syncBeforeOpen || c.syncAfterOpen);
    SetLogFile(log.c_str());
    ASSERT_EQ(BeginTable("Q8TT_NIPPO_MANAGE"), 0);
    ASSERT_EQ(First("UPDATE Q8TT_NIPPO_MANAGE SET managename='Sato' WHERE ID=2"), "(eof)");
    FollowerSeen seen;
    QueueAppDBFollower(std::make_unique<LookingFollower>(&seen, looked));
    {
      platform::Installed<CallLog> env;
      if (c.syncFails) env.FailNext(platform::Op::kFlush, platform::Error::kIoError, "datadb");
      EXPECT_EQ(CommitAppDB(), 0);
      const int sync = env.First(platform::Op::kFlush, "datadb");
      const int look = env.First(platform::Op::kStat, looked);
      EXPECT_EQ(sync >= 0, c.synced);
      EXPECT_EQ(look >= 0, c.followed);
      if (c.synced && c.followed) {
        EXPECT_LT(sync, look);
      }
      if (!c.synced) {
        EXPECT_EQ(env.First(platform::Op::kFlush, ""), -1);
      }
    }
    EXPECT_EQ(seen.committed, c.followed ? 1 : 0);
    EXPECT_EQ(seen.rolledBack, 0);
    EXPECT_TRUE(seen.destroyed);
    EXPECT_EQ(AppDBFollowerCount(), 0);
    EXPECT_EQ(Shell("SELECT managename FROM Q8TT_NIPPO_MANAGE WHERE ID=2;"), "Sato\n");
    // One entry, "<date> <time> <message in hex>", when the sync failed.
    string entry = std::filesystem::exists(log) ? ReadFileBytes(log) : "";
    if (!entry.empty()) {
      const string hex = entry.substr(entry.rfind(' ') + 1);
      entry = DecodeMessageLog(hex.substr(0, hex.find_first_of("\r\n"))).at(0);
    }
    EXPECT_EQ(entry.rfind("[appdb:190] dir=[", 0) == 0 && entry.find("] errno=[5]") != string::npos,
              c.syncFails)
        << entry;
    GetApp()->connection().Close();
    ClearAppDBOpen();
  }
}

}  // namespace
}  // namespace q8test
