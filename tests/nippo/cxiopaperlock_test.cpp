// Paper locks on real lock files, against holders in other processes (q8probe hold, and a lock set
// of another process through q8probe paperlock): who gets a lock, what is created, what an unlock
// and a failed lock set leave behind, and the lines the message log receives.
#include "nippo/cxiopaperlock.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/object/cq8app.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippolock.h"
#include "nippo/cxiopaperlockstatus.h"
#include "platform/test_env.h"
#include "tests/app_state.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using Lines = std::vector<string>;

constexpr int kExitBusy = 3;  // q8probe open: refused by a share mode

string LockStore(int uid) { return "q8user/" + std::to_string(uid) + "/q8nippo/locksts"; }

// A data root with a settings object, so that the message log takes lines.
class LockTest : public StoreTest {
 protected:
  void SetUp() override { ASSERT_EQ(InitApp(), 0); }
  ScopedAppState app_;

  // A user with an "info" record.
  void AddUser(int uid) {
    const string id = std::to_string(uid);
    Put("q8user/" + id + "/info", "object " + id + "\r\nName=u" + id + "\r\nend\r\n");
  }
  string LockFile(int uid) const { return File(LockStore(uid)); }
  // The exit status of one open of the lock file by another process.
  int OpenFromProbe(int uid, const char* access, const char* share) const {
    return RunProgram(ProbePath(), {"open", LockFile(uid), access, share});
  }
  // The message log's lines, each error number shown as "*".
  Lines LogLines() const {
    const string text = DecodeLog(GetApp()->message_log().Get());
    const string plain = std::regex_replace(text, std::regex(R"(errno=\[-?\d+\])"), "errno=[*]");
    Lines lines;
    std::istringstream in(plain);
    for (string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  void ClearLog() { GetApp()->message_log().Clear(); }
};

void Fill(CQ8Index* list, std::initializer_list<int> ids) {
  for (int id : ids) list->AddID(id, true);
}

// A report's lists name user 5 twice and user 7 once, and 5 is also its person in charge: each
// lock file is opened once, created empty with its folder, and stays (empty) after the unlock.
TEST_F(LockTest, EachUserLockedOnceAndReleasedWithoutATrace) {
  AddUser(5);
  AddUser(7);
  CQ8Index to, copy;
  Fill(&to, {5, 7});
  Fill(&copy, {7, 5});
  CQ8NippoLock lock;
  EXPECT_EQ(lock.LockUsers(&to), 0);
  EXPECT_EQ(lock.LockUsers(nullptr), 0);
  EXPECT_EQ(lock.LockUsers(&copy), 0);
  EXPECT_EQ(lock.LockUser(5), 0);
  EXPECT_TRUE(lock.used());
  EXPECT_EQ(lock.work().slot_count(), 2);
  EXPECT_EQ(IdsOf(lock.status_index()), (std::vector<int>{5, 7}));
  EXPECT_EQ(IdsOf(&lock.users()), (std::vector<int>{5, 7}));
  EXPECT_STREQ(lock.users().user(1)->name().Get(), "u7");

  for (int uid : {5, 7}) {
    SCOPED_TRACE(uid);
    EXPECT_TRUE(Exists(LockStore(uid)));
    EXPECT_EQ(Get(LockStore(uid)), "");
    // Others may read the file while it is held, but neither take it nor deny its holder writes.
    EXPECT_EQ(OpenFromProbe(uid, "r", "rw"), 0);
    EXPECT_EQ(OpenFromProbe(uid, "r", "r"), kExitBusy);
    EXPECT_EQ(OpenFromProbe(uid, "rw", "rw"), kExitBusy);
    CQ8NippoLockStatus other;
    other.uid().Set(std::to_string(uid).c_str());
    EXPECT_TRUE(other.IsLocked());
  }

  lock.UnlockAll();
  EXPECT_EQ(lock.status_index(), nullptr);
  EXPECT_EQ(lock.work().slot_count(), 0);
  EXPECT_EQ(IdsOf(&lock.users()), (std::vector<int>{5, 7}));
  for (int uid : {5, 7}) {
    SCOPED_TRACE(uid);
    EXPECT_EQ(Get(LockStore(uid)), "");
    EXPECT_EQ(OpenFromProbe(uid, "rw", "none"), 0);
    CQ8NippoLockStatus other;
    other.uid().Set(std::to_string(uid).c_str());
    EXPECT_FALSE(other.IsLocked());
  }
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(LogLines().empty());
}

// A user id without an "info" record is passed over; the others are locked.
TEST_F(LockTest, UserWithoutRecordIsPassedOver) {
  AddUser(5);
  AddUser(9);
  Put("q8user/7/q8notice/count", "object 1\r\n_item=1\r\nend\r\n");  // a user directory, no info
  CQ8Index to;
  Fill(&to, {5, 7, 9, 0});
  CQ8NippoLock lock;
  EXPECT_EQ(lock.LockUsers(&to), 0);
  EXPECT_EQ(lock.LockUser(8), 0);
  EXPECT_EQ(IdsOf(lock.status_index()), (std::vector<int>{5, 9}));
  EXPECT_EQ(IdsOf(&lock.users()), (std::vector<int>{5, 9}));
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8user/7/q8nippo")));
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8user/8")));
  EXPECT_TRUE(LogLines().empty());
}

// Whoever holds a lock file for update, or denies writing to it, keeps the lock: the lock set
// fails at once, without a pause.
TEST_F(LockTest, HeldLockFileFailsAtOnce) {
  AddUser(5);
  struct Case {
    const char* access;
    const char* share;
    int result;
  };
  const Case kCases[] = {
      {"rw", "r", kQ8FileBusy},   // another lock set or the web application
      {"rw", "rw", kQ8FileBusy},  // a writer, however much it shares
      {"r", "r", kQ8FileBusy},    // a reader that denies writing
      {"r", "rw", 0},             // a reader that lets writers in
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.access) + "/" + c.share);
    Put(LockStore(5), "");
    Child holder(ProbePath(), {"hold", LockFile(5), c.access, c.share});
    ASSERT_EQ(holder.ReadLine(), "held");
    platform::ScopedTestEnv env;
    CQ8NippoLock lock;
    EXPECT_EQ(lock.LockUser(5), c.result);
    EXPECT_TRUE(env.pauses().empty());
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
  }
}

// The failed lock set goes with its files: those that were new or empty when taken are removed,
// the one with content is left as it was, the held one is not touched. The message log has the
// lines of both levels.
TEST_F(LockTest, FailedLockSetRemovesTheFilesItMade) {
  const string content = "object 1\r\nstatus=0\r\npid=77\r\nend\r\n";
  for (int uid : {5, 6, 7, 8, 9}) AddUser(uid);
  Put(LockStore(5), content);
  Put(LockStore(8), "");
  Put(LockStore(9), "");
  Child holder(ProbePath(), {"hold", LockFile(9), "rw", "r"});
  ASSERT_EQ(holder.ReadLine(), "held");
  {
    CQ8Index first, second;
    Fill(&first, {7, 5});
    Fill(&second, {8, 9, 6});
    CQ8NippoLock lock;
    ASSERT_EQ(lock.LockUsers(&first), 0);
    EXPECT_EQ(lock.LockUsers(&second), kQ8FileBusy);
    EXPECT_EQ(lock.status_index(), nullptr);  // dropped with the failure
    EXPECT_EQ(IdsOf(&lock.users()), (std::vector<int>{7, 5, 8, 9}));
    EXPECT_EQ(LogLines(), (Lines{
                              "[cxiopaperlock:391] ret[-101] uid=[9] errno=[*]",
                              "[cxiopaperlock:218] ret[-101] uid=[9] cnt_all=[3] cnt=[1] errno=[*]",
                          }));
    // Still held until the set goes.
    EXPECT_EQ(OpenFromProbe(5, "rw", "none"), kExitBusy);
  }
  EXPECT_FALSE(Exists(LockStore(7)));
  EXPECT_FALSE(Exists(LockStore(8)));
  EXPECT_FALSE(Exists(LockStore(6)));
  EXPECT_EQ(Get(LockStore(5)), content);
  EXPECT_EQ(OpenFromProbe(5, "rw", "none"), 0);
  EXPECT_TRUE(Exists(LockStore(9)));
  EXPECT_TRUE(Backups().empty());
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

// Two lock sets, here and in another process: the second to come fails at once for a user the
// first holds, and gets the lock as soon as the first process releases it or dies.
TEST_F(LockTest, LockSetsOfTwoProcesses) {
  for (int uid : {5, 7, 8}) AddUser(uid);
  struct Case {
    const char* name;
    bool kill;
  };
  for (const Case& c : {Case{"released", false}, Case{"killed", true}}) {
    SCOPED_TRACE(c.name);
    Child other(ProbePath(), {"paperlock", dir_.path(), "5", "7"});
    ASSERT_EQ(other.ReadLine(), "locked");
    {
      platform::ScopedTestEnv env;
      {
        CQ8NippoLock lock;
        EXPECT_EQ(lock.LockUser(8), 0);
        EXPECT_EQ(lock.LockUser(7), kQ8FileBusy);
      }
      // This process's own second lock set meets the first one the same way.
      CQ8NippoLock mine;
      ASSERT_EQ(mine.LockUser(8), 0);
      {
        CQ8NippoLock second;
        EXPECT_EQ(second.LockUser(8), kQ8FileBusy);
      }
      mine.UnlockAll();
      EXPECT_TRUE(env.pauses().empty());
    }

    if (c.kill) {
      other.Kill(SIGKILL);
      EXPECT_EQ(other.Wait(), 128 + SIGKILL);
    } else {
      other.CloseInput();
      EXPECT_EQ(other.Wait(), 0);
    }
    CQ8NippoLock lock;
    EXPECT_EQ(lock.LockUser(7), 0);
    EXPECT_EQ(lock.LockUser(5), 0);
    lock.UnlockAll();
    for (int uid : {5, 7, 8}) EXPECT_EQ(Get(LockStore(uid)), "") << uid;
  }
}

// A lock set that is released can lock again. The failures recorded while it took its first
// locks (new files in later slots) went with them: the set that goes after a clean second round
// leaves that round's new file in place.
TEST_F(LockTest, LockingAgainAfterARelease) {
  for (int uid : {5, 7, 8}) AddUser(uid);
  {
    CQ8NippoLock lock;
    EXPECT_EQ(lock.LockUser(5), 0);
    EXPECT_EQ(lock.LockUser(7), 0);  // a new file in the second slot
    lock.UnlockAll();
    EXPECT_EQ(lock.LockUser(8), 0);
    EXPECT_EQ(IdsOf(lock.status_index()), (std::vector<int>{8}));
    EXPECT_EQ(OpenFromProbe(8, "rw", "none"), kExitBusy);
  }
  for (int uid : {5, 7, 8}) EXPECT_TRUE(Exists(LockStore(uid))) << uid;
  EXPECT_EQ(OpenFromProbe(8, "rw", "none"), 0);
  EXPECT_TRUE(Backups().empty());
}

// A user record that stays in use is waited for as any data file is (only lock files are not), and
// its failure ends the lock set's list there: the user is not kept and nothing is locked for it.
TEST_F(LockTest, BusyUserRecordIsLoggedAndEndsTheList) {
  AddUser(5);
  AddUser(7);
  Child holder(ProbePath(), {"hold", File("q8user/7/info"), "rw", "none"});
  ASSERT_EQ(holder.ReadLine(), "held");
  CQ8Index to;
  Fill(&to, {5, 7});
  {
    platform::ScopedTestEnv env;
    CQ8NippoLock lock;
    EXPECT_EQ(lock.LockUsers(&to), kQ8FileBusy);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(9, 1000u));  // ten tries a second apart
    EXPECT_EQ(IdsOf(&lock.users()), (std::vector<int>{5}));
    EXPECT_EQ(IdsOf(lock.status_index()), (std::vector<int>{5}));
  }
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8user/7/q8nippo")));
  EXPECT_EQ(LogLines(), (Lines{
                            "[cxiopaperlock:351] ret[-101] uid=[7] errno=[*]",
                            "[cxiopaperlock:218] ret[-101] uid=[7] cnt_all=[2] cnt=[1] errno=[*]",
                        }));
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

// The paths a lock set cannot take: no status index, a status record without its user or module.
TEST_F(LockTest, MissingIndexUserOrModuleIsLogged) {
  AddUser(5);
  CQ8Index to;
  Fill(&to, {5});
  CXioPaperLock bare;  // makes no status index
  EXPECT_EQ(bare.LockUsers(&to), kQ8NoMemory);
  EXPECT_EQ(bare.LockUser(5), kQ8NoMemory);
  EXPECT_TRUE(bare.used());
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8user/5/q8nippo")));

  CQ8NippoLockStatus noUser;
  string store;
  EXPECT_EQ(noUser.GetStoreName(&store), kQ8Missing);
  CXioPaperLockStatus noModule;
  noModule.uid().Set("5");
  EXPECT_EQ(noModule.GetStoreName(&store), kQ8Missing);
  CQ8DataIO io;
  EXPECT_EQ(noModule.Open(&io), kQ8Missing);
  EXPECT_FALSE(noModule.IsLocked());

  EXPECT_EQ(LogLines(), (Lines{
                            "[cxiopaperlock:198] errno=[*]",
                            "[cxiopaperlock:310] ret[0] uid=[5] errno=[*]",
                            "[cxiopaperlockstatus:72] errno=[*]",
                            "[cxiopaperlockstatus:81] errno=[*]",
                            "[cxiopaperlockstatus:81] errno=[*]",
                            "[cxiopaperlockstatus:81] errno=[*]",
                        }));

  CXioPaperLockStatus custom("q8sched");
  custom.uid().Set("007");
  EXPECT_EQ(custom.GetStoreName(&store), 0);
  EXPECT_EQ(store, "q8user/7/q8sched/locksts");
}

// The status record a lock file may hold, written only through Save.
TEST_F(LockTest, StatusRecordWriteAndRead) {
  CQ8NippoLockStatus status;
  status.uid().Set("5");
  EXPECT_EQ(status.SetValue("STATUS", "1"), 0);
  EXPECT_EQ(status.SetValue("Pid", "4242"), 0);
  EXPECT_EQ(status.SetValue("msg", "\x8E\x67\x97\x70\x92\x86"), 0);
  EXPECT_EQ(status.SetValue("pid", "x"), kValueInvalid);
  EXPECT_EQ(status.SetValue("uid", "7"), kQ8UnknownKey);
  {
    CQ8DataIO io;
    ASSERT_EQ(status.Open(&io), 0);
    EXPECT_TRUE(status.IsLocked());
    EXPECT_EQ(status.Save(&io), 0);
    EXPECT_NE(io.GetRecordSet(&status), nullptr);  // the look did not take the record's binding
  }
  EXPECT_FALSE(status.IsLocked());
  EXPECT_EQ(Get(LockStore(5)),
            "object 1\r\nstatus=1\r\npid=4242\r\nmsg=\x8E\x67\x97\x70\x92\x86\r\nend\r\n");

  CQ8NippoLockStatus back;
  back.uid().Set("5");
  back.msg().Set("kept");
  ASSERT_EQ(back.Read(1), 0);
  EXPECT_STREQ(back.status().Get(), "1");
  EXPECT_STREQ(back.pid().Get(), "4242");
  EXPECT_STREQ(back.msg().Get(), "\x8E\x67\x97\x70\x92\x86");
  back.Clear();
  EXPECT_STREQ(back.status().Get(), "");
  EXPECT_STREQ(back.pid().Get(), "");
  EXPECT_STREQ(back.msg().Get(), "\x8E\x67\x97\x70\x92\x86");
  EXPECT_STREQ(back.uid().Get(), "5");

  // The pid is always written as a number; empty status and message are left out.
  back.msg().Clear();
  {
    CQ8DataIO io;
    ASSERT_EQ(back.Open(&io), 0);
    EXPECT_EQ(back.Save(&io), 0);
  }
  EXPECT_EQ(Get(LockStore(5)), "object 1\r\npid=0\r\nend\r\n");
}

}  // namespace
}  // namespace q8test
