// The paper locks of a report and of a report list, on real lock files against holders in other
// processes: which users are locked and in what order, what a failure releases, and the lines the
// message log receives.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/object/cq8index.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippolock.h"
#include "nippo/cq8nippos.h"
#include "platform/test_env.h"
#include "tests/nippo/nippo_root_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

using NippoLockTest = NippoRootTest;

// The lists of a report are locked to-users first, then the notice recipients, the copy users
// and the person in charge; each user once, users without a record passed over.
TEST_F(NippoLockTest, LocksEveryUserOnceInTheReportsOrder) {
  for (int uid : {5, 7, 9, 11, 13}) AddUser(uid);
  struct Case {
    const char* name;
    vector<int> to, recipients, copy;
    bool noLists;
    int tanto;
    vector<int> locked;
  };
  const Case kCases[] = {
      {"order of the lists", {7, 5}, {13, 9}, {11}, false, 0, {7, 5, 13, 9, 11}},
      {"copy before the person in charge", {}, {}, {9}, false, 5, {9, 5}},
      {"repeated users", {5, 7}, {7, 5}, {7, 5}, false, 5, {5, 7}},
      {"no record: passed over", {8, 5}, {6}, {}, false, 4, {5}},
      {"only the person in charge", {}, {}, {}, true, 11, {11}},
      {"person in charge 0 or below", {9}, {}, {}, false, -3, {9}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8Nippo owner;
    CQ8Index to, recipients, copy;
    Fill(&to, c.to);
    Fill(&recipients, c.recipients);
    Fill(&copy, c.copy);
    if (c.noLists) {
      ASSERT_EQ(owner.Lock(nullptr, nullptr, nullptr, c.tanto), 0);
    } else {
      ASSERT_EQ(owner.Lock(&to, &copy, &recipients, c.tanto), 0);
    }
    ASSERT_NE(owner.lock(), nullptr);
    EXPECT_TRUE(owner.lock()->locked());
    EXPECT_EQ(IdsOf(owner.lock()->status_index()), c.locked);
    for (int uid : c.locked) EXPECT_FALSE(LockFree(uid)) << uid;
    owner.Unlock();
    EXPECT_EQ(owner.lock(), nullptr);
    // Released, and left on disk empty.
    for (int uid : c.locked) {
      EXPECT_TRUE(LockFree(uid)) << uid;
      EXPECT_TRUE(Exists(LockStore(uid))) << uid;
      EXPECT_EQ(Get(LockStore(uid)), "") << uid;
    }
  }
  for (int uid : {4, 6, 8}) EXPECT_FALSE(Exists("q8user/" + std::to_string(uid))) << uid;
  EXPECT_TRUE(LogLines().empty());
  // Nothing to release: nothing happens.
  CQ8Nippo idle;
  idle.Unlock();
  EXPECT_EQ(idle.lock(), nullptr);
}

// A lock held by another process fails at once, whichever step meets it; the report's lock set
// goes with everything it held, locks of earlier calls included, and the code stays as the lock
// failure code.
TEST_F(NippoLockTest, AHeldUserEndsTheLockAndReleasesEverything) {
  for (int uid : {3, 5, 7, 9, 11}) AddUser(uid);
  struct Case {
    const char* step;
    vector<int> to, recipients, copy;
    int tanto;
    int line;
  };
  // User 9 is held by another process.
  const Case kCases[] = {
      {"to-users", {5, 9}, {7}, {11}, 11, 135},
      {"recipients", {5}, {7, 9}, {11}, 11, 150},
      {"copy users", {5}, {7}, {11, 9}, 11, 165},
      {"person in charge", {5}, {7}, {11}, 9, 180},
  };
  Child holder(ProbePath(), {"paperlock", dir_.path(), "9"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.step);
    ClearLog();
    CQ8Nippo owner;
    CQ8Index earlier;
    Fill(&earlier, {3});
    ASSERT_EQ(owner.Lock(&earlier, nullptr, nullptr, 0), 0);

    CQ8Index to, recipients, copy;
    Fill(&to, c.to);
    Fill(&recipients, c.recipients);
    Fill(&copy, c.copy);
    clock_.ClearPauses();
    EXPECT_EQ(owner.Lock(&to, &copy, &recipients, c.tanto), kQ8FileBusy);
    EXPECT_TRUE(clock_.pauses().empty());
    EXPECT_EQ(owner.lock(), nullptr);
    EXPECT_EQ(owner.lock_failure(), kQ8FileBusy);
    for (int uid : {3, 5, 7, 11}) EXPECT_TRUE(LockFree(uid)) << uid;
    const Lines log = LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "[cxiopaperlock:391] ret[-101] uid=[9] errno=[*]");
    EXPECT_EQ(log.back(), "[cq8nippo_lock:" + std::to_string(c.line) + "] ret[-101] uid=[" +
                              std::to_string(c.tanto) + "] errno=[*]");
  }
  EXPECT_EQ(Get(LockStore(9)), "");
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

// Every line of one failed lock names the error of the call that failed (EACCES for the held
// file), not whatever a later call left behind: here the release's removal of a lock file the
// failure had made, which finds it gone already (ENOENT, no failure for a removal). The list's
// line is written after that release.
TEST_F(NippoLockTest, EveryLineNamesTheErrorOfTheFailingCall) {
  for (int uid = 11; uid <= 17; ++uid) AddUser(uid);
  Put(ReportDir(2) + "/noticeto", IdListFile({16}));
  CQ8Nippos reports;
  ASSERT_EQ(reports.SelectForDelete("20240131", nullptr), 0);
  Child holder(ProbePath(), {"paperlock", dir_.path(), "16"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  clock_.FailNext(platform::Op::kRemove, platform::Error::kFileNotFound, "q8user/11/q8nippo");
  errno = ENOENT;  // an earlier call's outcome

  CQ8Nippo owner;
  EXPECT_EQ(owner.LockList(&reports), kQ8FileBusy);
  EXPECT_EQ(errno, EACCES);
  const Lines lines = {
      "[cxiopaperlock:391] ret[-101] uid=[16]",
      "[cxiopaperlock:218] ret[-101] uid=[16] cnt_all=[1] cnt=[0]",
      "[cq8nippo_lock:150] ret[-101] uid=[11]",
      "[cq8nippo_lock:266] ret[-101] id=[2] tanto=[11] cnt_all=[3] cnt=[1]",
  };
  string expected;
  for (const string& line : lines) expected += line + " errno=[" + std::to_string(EACCES) + "]\r\n";
  EXPECT_EQ(DecodeLog(GetApp()->message_log().Get()), expected);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

// A report list: every report's to-users, recipients from its index file, copy users and person in
// charge, on the one lock set of the owner. The sample's January reports 1, 2 and 3 name users
// 11 to 14; report 1's index adds 15.
TEST_F(NippoLockTest, LockListLocksTheUsersOfEveryReport) {
  for (int uid = 11; uid <= 17; ++uid) AddUser(uid);
  Put(ReportDir(1) + "/noticeto", IdListFile({15, 13}));
  CQ8Nippos reports;
  ASSERT_EQ(reports.SelectForDelete("20240131", nullptr), 0);
  ASSERT_EQ(IdsOf(&reports), (vector<int>{1, 2, 3}));

  CQ8Nippo owner;
  EXPECT_EQ(owner.LockList(nullptr), 0);
  EXPECT_EQ(owner.lock(), nullptr);
  ASSERT_EQ(owner.LockList(&reports), 0);
  // Report 1: to 13, 12; recipients 15 (13 held already); copy 14; person in charge 11.
  EXPECT_EQ(IdsOf(owner.lock()->status_index()), (vector<int>{13, 12, 15, 14, 11}));
  owner.Unlock();
  for (int uid = 11; uid <= 15; ++uid) EXPECT_TRUE(LockFree(uid)) << uid;
  EXPECT_TRUE(LogLines().empty());
}

// The second of three reports names a user another process holds: the first report's locks are
// released and the third report is not looked at.
TEST_F(NippoLockTest, LockListStopsAtTheFirstHeldUser) {
  for (int uid = 11; uid <= 17; ++uid) AddUser(uid);
  Put(ReportDir(2) + "/noticeto", IdListFile({16}));
  Put(ReportDir(3) + "/noticeto", IdListFile({17}));
  CQ8Nippos reports;
  ASSERT_EQ(reports.SelectForDelete("20240131", nullptr), 0);
  Child holder(ProbePath(), {"paperlock", dir_.path(), "16"});
  ASSERT_EQ(holder.ReadLine(), "locked");

  CQ8Nippo owner;
  EXPECT_EQ(owner.LockList(&reports), kQ8FileBusy);
  EXPECT_EQ(owner.lock(), nullptr);
  for (int uid = 11; uid <= 15; ++uid) EXPECT_TRUE(LockFree(uid)) << uid;
  EXPECT_FALSE(Exists(LockStore(17)));
  EXPECT_EQ(LogLines(),
            (Lines{
                "[cxiopaperlock:391] ret[-101] uid=[16] errno=[*]",
                "[cxiopaperlock:218] ret[-101] uid=[16] cnt_all=[1] cnt=[0] errno=[*]",
                "[cq8nippo_lock:150] ret[-101] uid=[11] errno=[*]",
                "[cq8nippo_lock:266] ret[-101] id=[2] tanto=[11] cnt_all=[3] cnt=[1] errno=[*]",
            }));
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

// A recipient index that cannot be read (held by a writer through its ten tries) ends the list
// with its own line; what was locked goes.
TEST_F(NippoLockTest, LockListStopsAtAnUnreadableRecipientIndex) {
  for (int uid = 11; uid <= 15; ++uid) AddUser(uid);
  Put(ReportDir(2) + "/noticeto", IdListFile({15}));
  CQ8Nippos reports;
  ASSERT_EQ(reports.SelectForDelete("20240131", nullptr), 0);
  Child holder(ProbePath(), {"hold", Data(ReportDir(2) + "/noticeto"), "rw", "none"});
  ASSERT_EQ(holder.ReadLine(), "held");

  clock_.ClearPauses();
  CQ8Nippo owner;
  EXPECT_EQ(owner.LockList(&reports), kQ8FileBusy);
  EXPECT_EQ(clock_.pauses(), vector<uint32_t>(9, 1000u));
  EXPECT_EQ(owner.lock(), nullptr);
  for (int uid = 11; uid <= 14; ++uid) EXPECT_TRUE(LockFree(uid)) << uid;
  EXPECT_EQ(LogLines(), (Lines{"[cq8nippo_lock:256] ret[-101] id=[2] cnt_all=[3] cnt=[1] "
                               "errno=[*]"}));
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
}  // namespace q8test
