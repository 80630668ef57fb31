// The purge by month on the sample report database and a data root made for it: which rows and
// files go, which stay byte for byte, and what each failure leaves. What the database holds is
// read by the sqlite3 shell after a commit, or on the purge's own connection before one.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/cq8index.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippos.h"
#include "nippo/nippo_codes.h"
#include "platform/test_env.h"
#include "tests/file_tree.h"
#include "tests/nippo/nippo_root_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::map;
using std::set;
using std::string;
using std::vector;

// The users of the sample's reports: to-users, copy users, person in charge.
struct SampleReport {
  int id;
  vector<int> to, copy;
  int tanto;
};
const SampleReport kSample[] = {
    {1, {13, 12}, {14}, 11}, {2, {12}, {}, 11},           {3, {11}, {13}, 12},
    {4, {12}, {}, 11},       {5, {11, 12}, {15, 14}, 13},
};
constexpr int kFirstUser = 11;
constexpr int kLastUser = 15;

class PurgeTest : public NippoRootTest {
 protected:
  // The data root as the web application leaves it for the given reports: users with records,
  // each report's directory with its parts, notice file and recipient index, its attachment
  // directory and a part's attachment directory; box 1 and the count of every recipient, box 2
  // of the person in charge. Reports not given still leave the users' box and count files,
  // without their entries.
  Tree Expected(const set<int>& present) const {
    Tree files;
    map<string, vector<int>> counts;
    for (int uid = kFirstUser; uid <= kLastUser; ++uid) {
      files["data/q8user/" + std::to_string(uid) + "/info"] =
          "object " + std::to_string(uid) + "\r\nName=u" + std::to_string(uid) + "\r\nend\r\n";
    }
    for (const SampleReport& r : kSample) {
      const bool here = present.count(r.id) != 0;
      vector<int> recipients = r.to;
      for (int uid : r.to) {
        files["data/" + BoxFile(uid, 1)] += here ? BoxRecord(r.id, {"kind=1"}) : "";
      }
      for (int uid : r.copy) {
        files["data/" + BoxFile(uid, 1)] += here ? BoxRecord(r.id, {"kind=1", "copyflg=1"}) : "";
        recipients.push_back(uid);
      }
      for (int uid : recipients) {
        if (here) counts[CountFile(uid)].push_back(r.id);
        counts[CountFile(uid)];
      }
      files["data/" + BoxFile(r.tanto, 2)] += here ? BoxRecord(r.id, {"kind=1", "read=1"}) : "";
      if (!here) continue;
      const string dir = ReportDir(r.id);
      files["data/" + dir + "/formparts"] = "parts of " + std::to_string(r.id);
      files["data/" + dir + "/notice"] = "object 1\r\nentry=11\r\nend\r\n";
      files["data/" + dir + "/noticeto"] = IdListFile(recipients);
      files["file/" + dir + "/attach00001.txt"] = "attachment";
    }
    for (const auto& [store, ids] : counts) files["data/" + store] = IdListFile(ids);
    // The parts' attachment directories stay with the purge.
    for (const SampleReport& r : kSample) {
      files["file/q8nippo/formdiv/1/" + std::to_string(r.id) + "/3/a.txt"] = "part file";
    }
    return files;
  }

  void Write(const Tree& files) const {
    for (const auto& [path, bytes] : files) PutFile(dir_.Sub(path), bytes);
  }

  // The files under "data" and "file" (directories left out but for empty ones, which show as
  // "dir/"), and the lock files apart: they are made by the purge.
  Tree Files(Tree* locks = nullptr) const {
    Tree files;
    for (const string top : {"data", "file"}) {
      for (const auto& [rel, bytes] : ReadTree(dir_.Sub(top), TreeEntries::kFilesAndEmptyDirs)) {
        const string path = top + "/" + rel;
        const bool lock = path.size() > 8 && path.compare(path.size() - 8, 8, "/locksts") == 0;
        if (!lock)
          files[path] = bytes;
        else if (locks != nullptr)
          (*locks)[path] = bytes;
      }
    }
    return files;
  }

  // The rows of the case, report and dependent tables, as one text.
  static string Tables() {
    return Rows("select 'case', ID from Q8TT_NIPPO_MANAGE order by ID") +
           Rows("select 'report', ID, nmid from Q8TT_NIPPO order by ID") +
           Rows("select 'user', nid, ID from Q8TT_NIPPO_USER order by nid, ID") +
           Rows("select 'copy', nid, ID from Q8TT_NIPPO_COPYUSER order by nid, ID") +
           Rows("select 'attach', id, SID_ATTACH from Q8TT_NIPPO_ATTACH order by id, SID_ATTACH") +
           Rows("select 'product', nmid, ID from Q8TT_NIPPO_SHOHIN order by nmid, ID");
  }
};

// January: cases 1 and 2 go with reports 1, 2 (dated in February, but of case 1) and 3, their
// rows, notices and directories; case 3 and everything of reports 4 and 5 stay byte for byte.
// Every user concerned was locked and is free again, with an empty lock file. A second run finds
// nothing.
TEST_F(PurgeTest, PurgeOfAMonthTakesEveryReportOfItsCases) {
  Write(Expected({1, 2, 3, 4, 5}));
  const string before = Tables();
  CQ8Nippo owner;
  ASSERT_EQ(owner.DeleteBefore("20240131"), 0);
  EXPECT_EQ(owner.lock(), nullptr);
  EXPECT_EQ(Begun(), (vector<string>{"Q8TT_NIPPO"}));

  Tree expected = Expected({4, 5});
  expected["data/tmp/"] = "";  // the backups of the rewrites, all gone
  Tree locks;
  EXPECT_EQ(Files(&locks), expected);
  // The users of reports 1 to 3.
  Tree emptyLocks;
  for (int uid = kFirstUser; uid <= 14; ++uid) {
    emptyLocks["data/" + LockStore(uid)] = "";
    EXPECT_TRUE(LockFree(uid)) << uid;
  }
  EXPECT_EQ(locks, emptyLocks);

  EXPECT_EQ(Committed("select ID from Q8TT_NIPPO_MANAGE;\n"
                      "select ID from Q8TT_NIPPO order by ID;\n"
                      "select distinct nid from Q8TT_NIPPO_USER order by nid;\n"
                      "select distinct nid from Q8TT_NIPPO_COPYUSER;\n"
                      "select id from Q8TT_NIPPO_ATTACH;\n"
                      "select nmid, ID from Q8TT_NIPPO_SHOHIN;\n"),
            "3\n4\n5\n4\n5\n5\n4\n3|501\n");
  EXPECT_NE(before, Tables());
  const string after = Tables();

  ASSERT_EQ(owner.DeleteBefore("20240131"), 0);
  EXPECT_EQ(Files(), expected);
  EXPECT_EQ(Tables(), after);
  EXPECT_TRUE(LogLines().empty());
}

// No report up to the day: no lock is taken and nothing changes, the transaction stays begun for
// the caller.
TEST_F(PurgeTest, NothingUpToTheDayChangesNothing) {
  Write(Expected({1, 2, 3, 4, 5}));
  const Tree files = Files();
  const string tables = Tables();
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20231231"), 0);
  EXPECT_EQ(Begun(), (vector<string>{"Q8TT_NIPPO"}));
  EXPECT_EQ(owner.lock(), nullptr);
  EXPECT_EQ(Files(), files);
  EXPECT_FALSE(Exists(LockStore(11)));
  EXPECT_EQ(Tables(), tables);
}

// A report whose operation is still at work after its commit (its note held by a live process)
// fails the purge with nothing changed, as a user locked elsewhere would: the purge lets its locks
// go before the tool commits, and that work would bring the report's notices back in between.
// Once the note is gone, the purge goes on.
TEST_F(PurgeTest, AReportStillAtWorkFailsThePurgeWithNothingChanged) {
  Write(Expected({1, 2, 3, 4, 5}));
  const string note = "q8nippo/work/2.99999.1.00000000000000aa";
  Put(note, "");
  const Tree files = Files();
  const string tables = Tables();
  {
    Child holder(ProbePath(), {"hold", Data(note), "rw", "none"});
    ASSERT_EQ(holder.ReadLine(), "held");
    ClearLog();
    CQ8Nippo owner;
    EXPECT_EQ(owner.DeleteBefore("20240131"), kNippoDeleteBusy);
    EXPECT_EQ(owner.lock(), nullptr);
    EXPECT_EQ(LogLines(), (Lines{"[cq8nippo:3031] ret[-101] date=[20240131] errno=[*]"}));
    EXPECT_EQ(TreeDiff(files, Files()), vector<string>{});
    EXPECT_EQ(Tables(), tables);
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
  }
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20240131"), 0);
  EXPECT_FALSE(Exists(note));
  EXPECT_FALSE(Exists(ReportDir(2) + "/noticeto"));
}

// A day that is no date is refused before the transaction is begun.
TEST_F(PurgeTest, ADayThatIsNoDateIsRefusedFirst) {
  struct Case {
    const char* day;
    int rc;
  };
  const Case kCases[] = {{nullptr, kNippoNoDay},       {"", kNippoNoDay},
                         {"2024013", kValueInvalid},   {"20240132", kValueInvalidDate},
                         {"202401311", kValueTooLong}, {"2024013x", kValueInvalid}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.day == nullptr ? "null" : c.day);
    CQ8Nippo owner;
    EXPECT_EQ(owner.DeleteBefore(c.day), c.rc);
    EXPECT_TRUE(Begun().empty());
  }
}

// Another writer holds the database: busy after the begin's tries; a user whose lock another
// process holds: busy at once, logged with the lock's own code. Neither changes a row or a file.
TEST_F(PurgeTest, AnotherWriterOrAHeldUserMakesThePurgeBusy) {
  Write(Expected({1, 2, 3, 4, 5}));
  const Tree files = Files();
  const string tables = Tables();
  {
    DbHolder writer(Db(), "BEGIN IMMEDIATE;");
    ASSERT_TRUE(writer.held());
    clock_.ClearPauses();
    CQ8Nippo owner;
    EXPECT_EQ(owner.DeleteBefore("20240131"), kNippoDeleteBusy);
    EXPECT_FALSE(clock_.pauses().empty());
    EXPECT_TRUE(Begun().empty());
    writer.Release();
  }
  EXPECT_EQ(Files(), files);

  Child holder(ProbePath(), {"paperlock", dir_.path(), "12"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  clock_.ClearPauses();
  ClearLog();
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20240131"), kNippoDeleteBusy);
  EXPECT_TRUE(clock_.pauses().empty());
  EXPECT_EQ(owner.lock(), nullptr);
  // Each level adds its line: the lock file, the list, the report, the report list, the purge.
  EXPECT_EQ(LogLines(),
            (Lines{
                "[cxiopaperlock:391] ret[-101] uid=[12] errno=[*]",
                "[cxiopaperlock:218] ret[-101] uid=[12] cnt_all=[2] cnt=[1] errno=[*]",
                "[cq8nippo_lock:135] ret[-101] uid=[11] errno=[*]",
                "[cq8nippo_lock:266] ret[-101] id=[1] tanto=[11] cnt_all=[3] cnt=[0] errno=[*]",
                "[cq8nippo:3031] ret[-101] date=[20240131] errno=[*]",
            }));
  EXPECT_EQ(Tables(), tables);
  for (int uid : {11, 13, 14}) EXPECT_TRUE(LockFree(uid)) << uid;
  // A held lock writes nothing: neither the holder nor the failed lock set left a note or a
  // backup in the tmp directory, which was never made.
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  // User 13 came first: its new lock file went with the failed lock set, the folder made for it
  // stays.
  Tree withFolder = files;
  withFolder["data/q8user/13/q8nippo/"] = "";
  EXPECT_EQ(TreeDiff(withFolder, Files()), vector<string>{});
}

// A report without a case (case id NULL or 0) is left out, whatever its date: its row and its
// files stay. Removing its files while its row stays would leave a report without notices or
// form.
class PurgeWithoutCaseTest : public PurgeTest {
 protected:
  string ExtraSql() const override {
    return "INSERT INTO Q8TT_NIPPO (ID, sdate, tanto, nmid) VALUES (6, '20240105', 11, NULL);"
           "INSERT INTO Q8TT_NIPPO (ID, sdate, tanto, nmid) VALUES (7, '20240106', 11, 0);"
           "INSERT INTO Q8TT_NIPPO_USER (ID, nid, Name) VALUES (12, 6, 'Suzuki');";
  }
};

TEST_F(PurgeWithoutCaseTest, ReportsWithoutACaseStay) {
  Write(Expected({1, 2, 3, 4, 5}));
  for (int id : {6, 7}) {
    Put(ReportDir(id) + "/formparts", "parts");
    Put(ReportDir(id) + "/noticeto", IdListFile({12}));
    Put(BoxFile(12, 1), BoxRecord(id, {"kind=1"}));
  }
  CQ8Nippos list;
  CQ8Index cases;
  ASSERT_EQ(list.SelectForDelete("20240131", &cases), 0);
  EXPECT_EQ(IdsOf(&cases), (vector<int>{1, 2}));
  EXPECT_EQ(IdsOf(&list), (vector<int>{1, 2, 3}));

  CQ8Nippo owner;
  ASSERT_EQ(owner.DeleteBefore("20240131"), 0);
  EXPECT_EQ(Rows("select ID from Q8TT_NIPPO order by ID"), "4\n5\n6\n7\n");
  EXPECT_EQ(Rows("select nid from Q8TT_NIPPO_USER where ID=12 and nid>5"), "6\n");
  for (int id : {6, 7}) {
    EXPECT_EQ(Get(ReportDir(id) + "/formparts"), "parts") << id;
    EXPECT_EQ(Get(ReportDir(id) + "/noticeto"), IdListFile({12})) << id;
  }
  EXPECT_EQ(Get(BoxFile(12, 1)), BoxRecord(7, {"kind=1"}));
}

// A stored query missing: the purge ends with the select's code before anything is locked.
class PurgeQueryMissingTest : public PurgeTest, public ::testing::WithParamInterface<const char*> {
 protected:
  string ExtraSql() const override {
    return string("DELETE FROM Q8TT_NIPPO_SYNTAX WHERE syid='") + GetParam() + "';";
  }
};

TEST_P(PurgeQueryMissingTest, EndsWithTheSelectsCode) {
  Write(Expected({1, 2, 3, 4, 5}));
  const Tree files = Files();
  const string tables = Tables();
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20240131"), kAppNoStoredSql);
  EXPECT_EQ(Files(), files);
  EXPECT_EQ(Tables(), tables);
  EXPECT_FALSE(Exists(LockStore(11)));
}

INSTANTIATE_TEST_SUITE_P(Queries, PurgeQueryMissingTest,
                         ::testing::Values("0000203001", "0000203002", "0000300001", "0000400001"));

// Report 2 has no person in charge: its recipients' notices go, then the purge ends with the
// refusal of the person in charge's box. The case rows were deleted, and the rollback brings them
// back; the files of report 1 stay removed, those of report 3 untouched. A second run, once the
// report has its person in charge, finishes the job.
class PurgeFailsHalfwayTest : public PurgeTest {
 protected:
  string ExtraSql() const override { return "UPDATE Q8TT_NIPPO SET tanto=NULL WHERE ID=2;"; }
};

TEST_F(PurgeFailsHalfwayTest, FilesBeforeTheFailureStayRemovedRowsComeBack) {
  Write(Expected({1, 2, 3, 4, 5}));
  const string tables = Tables();
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20240131"), kQ8Missing);
  EXPECT_EQ(owner.lock(), nullptr);
  for (int uid = kFirstUser; uid <= kLastUser; ++uid) EXPECT_TRUE(LockFree(uid)) << uid;
  RollbackAppDB();
  EXPECT_EQ(Tables(), tables);

  Tree expected = Expected({2, 3, 4, 5});
  // Report 2: its recipient (12) lost its notice and the index went; its person in charge kept
  // box 2, and its directory stayed.
  expected["data/" + BoxFile(12, 1)] = BoxRecord(4, {"kind=1"}) + BoxRecord(5, {"kind=1"});
  expected["data/" + CountFile(12)] = IdListFile({4, 5});
  expected.erase("data/" + ReportDir(2) + "/noticeto");
  expected["data/tmp/"] = "";
  EXPECT_EQ(Files(), expected);

  Shell("UPDATE Q8TT_NIPPO SET tanto=11 WHERE ID=2;");
  ASSERT_EQ(owner.DeleteBefore("20240131"), 0);
  expected = Expected({4, 5});
  expected["data/tmp/"] = "";
  EXPECT_EQ(Files(), expected);
}

// A box or count that another process holds fails the purge before any file has changed: every
// file of the purge is taken before the first removal, and one held through its tries stops it.
// The held file here is the last one the first report needs, the count of its person in charge.
TEST_F(PurgeTest, AFileHeldElsewhereFailsThePurgeWithNothingChanged) {
  Write(Expected({1, 2, 3, 4, 5}));
  const Tree files = Files();
  const string tables = Tables();
  Child holder(ProbePath(), {"hold", Data(CountFile(11)), "rw", "none"});
  ASSERT_EQ(holder.ReadLine(), "held");
  clock_.ClearPauses();
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20240131"), kQ8FileBusy);
  // Ten attempts at the held file, a second after each.
  EXPECT_EQ(clock_.pauses(), vector<uint32_t>(10, 1000u));
  EXPECT_EQ(owner.lock(), nullptr);
  for (int uid = kFirstUser; uid <= kLastUser; ++uid) EXPECT_TRUE(LockFree(uid)) << uid;
  RollbackAppDB();
  EXPECT_EQ(Tables(), tables);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  // Not even the store's temporary folder: nothing is noted before a first change.
  Tree expected = files;
  EXPECT_EQ(TreeDiff(expected, Files()), vector<string>{});

  // Let go, the file is taken like any other.
  ASSERT_EQ(owner.DeleteBefore("20240131"), 0);
  expected = Expected({4, 5});
  expected["data/tmp/"] = "";
  EXPECT_EQ(TreeDiff(expected, Files()), vector<string>{});
}

// The first change of a notice file needs two descriptors more, its note and its backup. Where
// none is left the limit stopped the purge, not the file: it fails as an open that found no
// descriptor does, named in the log, with nothing changed. A disk that fails the note is a failed
// backup, as the store calls it.
struct FirstChangeFailure {
  const char* name;
  const char* file;  // part of the failing file's name
  platform::Error error;
  int rc;
  const char* log;  // the message log, decoded
};

void PrintTo(const FirstChangeFailure& c, std::ostream* os) { *os << c.name; }

class PurgeFirstChangeTest : public PurgeTest,
                             public ::testing::WithParamInterface<FirstChangeFailure> {};

TEST_P(PurgeFirstChangeTest, FailsWithNothingChanged) {
  const FirstChangeFailure& c = GetParam();
  Write(Expected({1, 2, 3, 4, 5}));
  const Tree files = Files();
  const string tables = Tables();
  clock_.FailNext(platform::Op::kOpen, c.error, c.file);
  ClearLog();
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20240131"), c.rc);
  EXPECT_EQ(DecodeLog(GetApp()->message_log().Get()), c.log);
  EXPECT_EQ(owner.lock(), nullptr);
  for (int uid = kFirstUser; uid <= kLastUser; ++uid) EXPECT_TRUE(LockFree(uid)) << uid;
  RollbackAppDB();
  EXPECT_EQ(Tables(), tables);
  Tree after = Files();
  after.erase("data/tmp/");  // made for a note that is gone again
  EXPECT_EQ(TreeDiff(files, after), vector<string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PurgeFirstChangeTest,
    ::testing::Values(
        FirstChangeFailure{"NoteWithoutDescriptor", "vyrnote", platform::Error::kTooManyFiles,
                           kQ8OpenFailed, "[cq8nippo:3031] ret[-103] date=[20240131] errno=[24]\r\n"},
        FirstChangeFailure{"BackupWithoutDescriptor", "vyrtmp", platform::Error::kTooManyFiles,
                           kQ8OpenFailed, "[cq8nippo:3031] ret[-103] date=[20240131] errno=[24]\r\n"},
        FirstChangeFailure{"NoteOnAFailingDisk", "vyrnote", platform::Error::kIoError,
                           kQ8BackupFailed, ""}),
    [](const auto& info) { return string(info.param.name); });

// A report directory that cannot be removed: a file in it that another process holds stays behind
// and the purge goes on, its report gone from the database; a disk that fails the removal fails
// the purge before the commit, so that the rows come back and the next run removes the rest
// rather than leave files that nothing finds again.
struct DirFailure {
  const char* name;
  platform::Error error;
  int rc;
};

void PrintTo(const DirFailure& c, std::ostream* os) { *os << c.name; }

class PurgeDirFailureTest : public PurgeTest, public ::testing::WithParamInterface<DirFailure> {};

TEST_P(PurgeDirFailureTest, HeldStaysFailedStops) {
  const DirFailure& c = GetParam();
  Write(Expected({1, 2, 3, 4, 5}));
  const string tables = Tables();
  clock_.FailNext(platform::Op::kRemove, c.error, "/1/2\\attach00001.txt");
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20240131"), c.rc);
  Tree expected = Expected({4, 5});
  expected["data/tmp/"] = "";
  if (c.rc == 0) {
    expected["file/" + ReportDir(2) + "/attach00001.txt"] = "attachment";
    EXPECT_EQ(TreeDiff(expected, Files()), vector<string>{});
    EXPECT_EQ(Committed("select count(*) from Q8TT_NIPPO where ID < 4;"), "0\n");
    return;
  }
  RollbackAppDB();
  EXPECT_EQ(Tables(), tables);
  // Report 3's directories were not reached.
  EXPECT_EQ(Get(ReportDir(3) + "/noticeto"), IdListFile({11, 13}));
  ASSERT_EQ(owner.DeleteBefore("20240131"), 0);
  EXPECT_EQ(TreeDiff(expected, Files()), vector<string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Failures, PurgeDirFailureTest,
    ::testing::Values(DirFailure{"HeldByAReader", platform::Error::kAccessDenied, 0},
                      DirFailure{"FailingDisk", platform::Error::kIoError, kQ8RemoveFailed}),
    [](const auto& info) { return string(info.param.name); });

// The purge meets the same users report after report, and a user's record is read once: user 16,
// who has no record, is listed in the indexes of reports 1 and 2, and a second read of its record
// would fail.
TEST_F(PurgeTest, EachUsersRecordIsReadOnce) {
  Write(Expected({1, 2, 3, 4, 5}));
  Put(ReportDir(1) + "/noticeto", IdListFile({13, 12, 14, 16}));
  Put(ReportDir(2) + "/noticeto", IdListFile({16, 12}));
  clock_.FailNext(platform::Op::kOpen, platform::Error::kIoError, "q8user/16/info", 1, 1);
  CQ8Nippo owner;
  ASSERT_EQ(owner.DeleteBefore("20240131"), 0);
  Tree expected = Expected({4, 5});
  expected["data/tmp/"] = "";
  EXPECT_EQ(TreeDiff(expected, Files()), vector<string>{});
  EXPECT_TRUE(LogLines().empty());
}

// Where the removal of the reports one after another would stop before it opened a file, the
// purge stops too, with what would have gone before that point gone: the reports before entirely,
// the stopping report's recipients up to the one that stops it. Report 2's recipient index is
// changed for each case.
struct PurgeStop {
  const char* name;
  Lines index;  // "_item" values of report 2's index; empty: the index unreadable
  int rc;
  Lines log;
  bool twelveDone;  // recipient 12 lost report 2's notices
};

void PrintTo(const PurgeStop& c, std::ostream* os) { *os << c.name; }

class PurgeStopTest : public PurgeTest, public ::testing::WithParamInterface<PurgeStop> {};

TEST_P(PurgeStopTest, StopsWhereTheRemovalReportByReportWouldStop) {
  const PurgeStop& c = GetParam();
  Write(Expected({1, 2, 3, 4, 5}));
  string index = "object 1\r\n";
  for (const string& item : c.index) index += "_item=" + item + "\r\n";
  index += "end\r\n";
  Put(ReportDir(2) + "/noticeto", index);
  if (c.index.empty()) {
    // The lock reads each index once, then the removal: the second read fails.
    clock_.FailNext(platform::Op::kOpen, platform::Error::kIoError, "/2/noticeto", 1, 1);
  }
  const string tables = Tables();
  CQ8Nippo owner;
  EXPECT_EQ(owner.DeleteBefore("20240131"), c.rc);
  EXPECT_EQ(LogLines(), c.log);
  EXPECT_EQ(owner.lock(), nullptr);
  RollbackAppDB();
  EXPECT_EQ(Tables(), tables);

  // Report 1 went whole; report 2 kept its index and its directories, report 3 everything.
  Tree expected = Expected({2, 3, 4, 5});
  expected["data/" + ReportDir(2) + "/noticeto"] = index;
  if (c.twelveDone) {
    expected["data/" + BoxFile(12, 1)] = BoxRecord(4, {"kind=1"}) + BoxRecord(5, {"kind=1"});
    expected["data/" + CountFile(12)] = IdListFile({4, 5});
  }
  expected["data/tmp/"] = "";
  EXPECT_EQ(TreeDiff(expected, Files()), vector<string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Stops, PurgeStopTest,
    ::testing::Values(
        PurgeStop{"UnreadableIndex", {}, kQ8OpenFailed,
                  {"[cq8nippo_notice:192] ret[-103] id=[2] errno=[*]"}, false},
        PurgeStop{"NoUserFirst", {"0", "12"}, kQ8Missing, {}, false},
        PurgeStop{"NoUserAfterTwelve", {"12", "0"}, kQ8Missing, {}, true}),
    [](const auto& info) { return string(info.param.name); });

// More than a thousand cases: the case ids go to the second query in lists of a thousand, and
// the reports come back list by list in the lists' order, each list's in the query's order.
class PurgeManyCasesTest : public PurgeTest {
 protected:
  // Reports 101 to 2600 on one day, of cases 9999 down to 7500 (in that order of first
  // appearance); a later report of case 9999.
  string ExtraSql() const override {
    return "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 2500) "
           "INSERT INTO Q8TT_NIPPO_MANAGE (ID, cdealer) SELECT 10000 - n, 1 FROM k;"
           "WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k WHERE n < 2500) "
           "INSERT INTO Q8TT_NIPPO (ID, sdate, tanto, nmid) SELECT 100 + n, '20230601', 11, "
           "10000 - n FROM k;"
           "INSERT INTO Q8TT_NIPPO (ID, sdate, tanto, nmid) VALUES (5000, '20251231', 11, 9999);";
  }
};

TEST_F(PurgeManyCasesTest, CaseIdsGoInListsOfAThousand) {
  CQ8Nippos list;
  CQ8Index cases;
  ASSERT_EQ(list.SelectForDelete("20231231", &cases), 0);
  vector<int> caseIds;
  for (int n = 1; n <= 2500; ++n) caseIds.push_back(10000 - n);
  EXPECT_EQ(IdsOf(&cases), caseIds);

  // Lists [9999..9000], [8999..8000], [7999..7500], each read back by case id.
  vector<int> nmids;
  for (const auto& [low, high] :
       vector<std::pair<int, int>>{{9000, 9999}, {8000, 8999}, {7500, 7999}}) {
    for (int id = low; id <= high; ++id) {
      nmids.push_back(id);
      if (id == 9999) nmids.push_back(id);  // its later report
    }
  }
  vector<int> got;
  for (int i = 0; i < list.count(); ++i) got.push_back(list.report(i)->GetNmid());
  EXPECT_EQ(got, nmids);

  CQ8Nippo owner;
  ASSERT_EQ(owner.DeleteBefore("20231231"), 0);
  EXPECT_EQ(Rows("select count(*) from Q8TT_NIPPO_MANAGE"), "3\n");
  EXPECT_EQ(Rows("select ID from Q8TT_NIPPO order by ID"), "1\n2\n3\n4\n5\n");
}

}  // namespace
}  // namespace q8test
