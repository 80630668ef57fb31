// The exit codes of q8nippodel through the real executable, each with the run-status record it
// leaves, the lines it logs and the proof that nothing else changed: bad arguments, settings the
// tool refuses, a status file, a database or a user's lock file held by another process, a
// missing database or stored query, and a report without a person in charge.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/object/appdb.h"
#include "core/object/result_codes.h"
#include "nippo/nippo_codes.h"
#include "tests/nippo/e2e_fixture.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitStatusBusy = 98;
constexpr int kExitUsage = 99;

constexpr const char* kMonth = "202401";
constexpr const char* kLastDay = "20240131";
const std::vector<std::string> kSample = SampleOptions(12, 3, 3);

// The root after a run that changed nothing but the files named, which now hold these bytes.
void ExpectOnly(const SampleRoot& sample, Tree expected, const Tree& changes,
                const std::vector<std::string>& ignored = {}) {
  for (const auto& [path, bytes] : changes) expected[path] = bytes;
  Tree actual = sample.Files();
  for (const std::string& path : ignored) {
    expected.erase(path);
    actual.erase(path);
  }
  EXPECT_EQ(TreeDiff(expected, actual), std::vector<std::string>{});
}

const char* const kStatus = "data/q8nippo/status";
const char* const kLog = "log/q8nippodel.log";

TEST(E2EExit, MissingArgumentsAndAnEmptyRootTouchNothing) {
  SampleRoot sample(kSample);
  const Tree before = sample.Files();
  const bool rootStatusBefore = fs::exists("/data/q8nippo/status");
  const std::vector<std::vector<std::string>> kCases = {
      {}, {sample.root()}, {"", kMonth}, {"", kMonth, "extra"}};
  for (const auto& args : kCases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(RunProgram(ToolPath(), args), kExitUsage);
  }
  EXPECT_EQ(TreeDiff(before, sample.Files()), std::vector<std::string>{});
  // An empty root would otherwise be the file-system root.
  EXPECT_EQ(fs::exists("/data/q8nippo/status"), rootStatusBefore);
}

// A root that names no directory is refused before anything is touched: a mistyped root would
// otherwise be made (its "data/tmp" and the status file) before the database is found missing.
TEST(E2EExit, RootThatIsNoDirectoryTouchesNothing) {
  TempDir temp;
  const std::string parent = temp.path();
  WriteFileBytes(parent + "/a file", "x");
  const Tree before = ReadTree(parent);
  struct Case {
    const char* name;
    std::string root;
  };
  const Case kCases[] = {
      {"missing", parent + "/rot"},
      {"missing, blanks as '*'", parent + "/no*such*root"},
      {"missing below a missing folder", parent + "/none/root"},
      {"a file", parent + "/a*file"},
      {"below a file", parent + "/a*file/root"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunProgram(ToolPath(), {c.root, kMonth}), kExitUsage);
    EXPECT_EQ(TreeDiff(before, ReadTree(parent)), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(parent + "/rot"));
    EXPECT_FALSE(fs::exists(parent + "/no such root"));
    EXPECT_FALSE(fs::exists(parent + "/none"));
  }
}

// An existing directory with neither a data directory nor the database directory is no data root
// (a parent typed by mistake, say): refused as a missing root is, before the status write would
// make "data", "data/tmp" and the status file in it. Either directory alone makes a root, which
// gets as far as the database.
TEST(E2EExit, DirectoryThatIsNoDataRootTouchesNothing) {
  SampleRoot sample(kSample);
  const std::string parent = sample.temp().path();
  fs::create_directories(parent + "/empty");
  fs::create_directories(parent + "/file only");
  WriteFileBytes(parent + "/file only/data", "not a directory");
  const Tree before = ReadTree(parent, TreeEntries::kFilesAndEmptyDirs);
  for (const std::string& root :
       {parent, parent + "/empty", parent + "/file*only", sample.Path("data/q8nippo")}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(RunProgram(ToolPath(), {root, kMonth}), kExitUsage);
    EXPECT_EQ(TreeDiff(before, ReadTree(parent, TreeEntries::kFilesAndEmptyDirs)),
              std::vector<std::string>{});
  }

  for (const char* dir : {"data", "datadb"}) {
    SCOPED_TRACE(dir);
    TempDir other;
    fs::create_directories(other.path() + "/" + dir);
    EXPECT_EQ(RunProgram(ToolPath(), {other.path(), kMonth}), LowByte(kAppNoDBFile));
    EXPECT_EQ(ReadFileBytes(other.path() + "/" + kStatus), StatusBytes(1));
  }
}

// A look that fails shows nothing: a root whose data directory cannot be looked at (a link that
// leads to itself) is no root, whatever the database directory beside it shows, and nothing is
// touched.
TEST(E2EExit, RootWhoseDataDirectoryCannotBeLookedAtTouchesNothing) {
  TempDir temp;
  const std::string root = temp.path() + "/root";
  fs::create_directories(root + "/datadb");
  fs::create_symlink(root + "/data", root + "/data");
  EXPECT_EQ(RunProgram(ToolPath(), {root, kMonth}), kExitUsage);
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    names.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"data", "datadb"}));
}

// A data directory that is away (an unmounted volume) while the database holds reports, or may:
// refused as no root is, before the status write would make an empty "data" and the purge take
// rows whose files and notices it could not reach. A database surely without reports (none there,
// or read and found without a report row) lets the purge run as it would on a new root.
TEST(E2EExit, DataTreeAwayFromReportsTouchesNothing) {
  SampleRoot sample(kSample);
  const std::string away = sample.temp().path() + "/away";
  fs::rename(sample.Path("data"), away);
  const std::string db = DbContent(sample.Db());
  ASSERT_NE(sample.Sql("SELECT count(*) FROM Q8TT_NIPPO;"), "0\n");
  const Tree before = ReadTree(sample.root(), TreeEntries::kAll);
  EXPECT_EQ(sample.Run(kMonth), kExitUsage);
  EXPECT_EQ(TreeDiff(before, ReadTree(sample.root(), TreeEntries::kAll)),
            std::vector<std::string>{});
  EXPECT_EQ(DbContent(sample.Db()), db);

  // A database that cannot be read cannot vouch for the tree.
  const std::string bytes = ReadFileBytes(sample.Db());
  WriteFileBytes(sample.Db(), std::string(4096, 'x'));
  const Tree garbled = ReadTree(sample.root(), TreeEntries::kAll);
  EXPECT_EQ(sample.Run(kMonth), kExitUsage);
  EXPECT_EQ(TreeDiff(garbled, ReadTree(sample.root(), TreeEntries::kAll)),
            std::vector<std::string>{});
  WriteFileBytes(sample.Db(), bytes);

  // Without a report row the tree has nothing to lose.
  Sqlite3Output(sample.Db(), "DELETE FROM Q8TT_NIPPO_MANAGE; DELETE FROM Q8TT_NIPPO;");
  ASSERT_EQ(sample.Sql("SELECT count(*) FROM Q8TT_NIPPO;"), "0\n");
  EXPECT_EQ(sample.Run(kMonth), kExitOk);
  EXPECT_EQ(sample.Status(), StatusBytes(0));
}

// A root too long for the directories derived from it is a settings failure (-103): the settings
// file cannot be named. Reported as a refused setting is: status and every file as they were.
TEST(E2EExit, RootTooLongIsASettingsFailure) {
  TempDir temp;
  // 246 bytes after the conversion still fit; one more does not.
  const std::string fits = temp.path() + "/" + std::string(245 - temp.path().size(), 'r');
  const std::string tooLong = fits + "r";
  for (const std::string& root : {fits, tooLong}) {
    fs::create_directories(root + "/data/q8nippo");
    WriteFileBytes(root + "/" + kStatus, StatusBytes(-5));
  }
  const Tree before = ReadTree(temp.path());
  EXPECT_EQ(RunProgram(ToolPath(), {tooLong, kMonth}), LowByte(kQ8OpenFailed));
  EXPECT_EQ(TreeDiff(before, ReadTree(temp.path())), std::vector<std::string>{});
  // The root one byte shorter gets as far as the database, which it lacks.
  EXPECT_EQ(RunProgram(ToolPath(), {fits, kMonth}), LowByte(kAppNoDBFile));
  EXPECT_EQ(ReadFileBytes(fits + "/" + kStatus), StatusBytes(1));
}

TEST(E2EExit, MonthsThatAreNoDatesStopWithTheDateCodeAndStatusOne) {
  SampleRoot sample(kSample);
  const Tree before = sample.Files();
  const std::string db = DbContent(sample.Db());
  struct Case {
    std::string month;
    int code;
  };
  const Case kCases[] = {
      {"2024", kValueInvalid},                // six digits with "01"
      {"2024xx", kValueInvalid},              // not digits
      {"202413", kValueInvalidDate},          // month 13
      {"202400", kValueInvalidDate},          // month 0
      {"2024011", kValueTooLong},             // nine characters with "01"
      {std::string(40, '2'), kValueTooLong},  // longer than the month buffer
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.month);
    fs::remove(sample.Path(kStatus));
    EXPECT_EQ(sample.Run(c.month), LowByte(c.code));
    ExpectOnly(sample, before, {{kStatus, StatusBytes(1)}});
    EXPECT_EQ(DbContent(sample.Db()), db);
  }
}

TEST(E2EExit, RefusedSettingsEndTheRunBeforeTheStatus) {
  struct Case {
    const char* name;
    std::string item;  // the line of the settings record
    int code;
  };
  const Case kCases[] = {
      {"number", "maxuser=abc", kValueInvalid},
      {"digits", "maxdir=123456789012", kValueTooManyDigits},
      {"long path", "logpath=" + std::string(300, 'a'), kValueTooLong},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SampleRoot sample(kSample);
    WriteFileBytes(sample.Path("data/q8app"), "object 1\r\n" + c.item + "\r\nend\r\n");
    WriteFileBytes(sample.Path(kStatus), StatusBytes(-5));  // a earlier run's outcome
    const Tree before = sample.Files();
    EXPECT_EQ(sample.Run(kMonth), LowByte(c.code));
    EXPECT_EQ(TreeDiff(before, sample.Files()), std::vector<std::string>{});
  }
}

TEST(E2EExit, MissingSettingsFileRunsOnTheDefaults) {
  SampleRoot sample(kSample);
  fs::remove(sample.Path("data/q8app"));
  const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
  ASSERT_FALSE(purge.cases.empty());
  EXPECT_EQ(sample.Run(kMonth), 0);
  EXPECT_EQ(sample.Status(), StatusBytes(0));
  EXPECT_EQ(sample.Sql("SELECT count(*) FROM Q8TT_NIPPO_MANAGE WHERE ID IN (" +
                       JoinIds(purge.cases) + ");"),
            "0\n");
}

// The status file held without sharing for the whole retry period: ten tries, then 98 and the
// file as it was. Takes the tool's real nine pauses of a second.
TEST(E2EExit, StatusFileHeldThroughTheTriesGives98) {
  SampleRoot sample(kSample);
  WriteFileBytes(sample.Path(kStatus), StatusBytes(-5));
  const Tree before = sample.Files();
  const std::string db = DbContent(sample.Db());
  Child holder(ProbePath(), {"hold", sample.Path(kStatus), "rw", "none"});
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_EQ(sample.Run(kMonth), kExitStatusBusy);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(TreeDiff(before, sample.Files()), std::vector<std::string>{});
  EXPECT_EQ(DbContent(sample.Db()), db);
}

TEST(E2EExit, MissingOrEmptyDatabaseStopsWithStatusOne) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty" : "missing");
    SampleRoot sample(kSample);
    if (empty)
      WriteFileBytes(sample.Db(), "");
    else
      fs::remove(sample.Db());
    const Tree before = sample.Files();
    EXPECT_EQ(sample.Run(kMonth), LowByte(kAppNoDBFile));
    ExpectOnly(sample, before, {{kStatus, StatusBytes(1)}});
    EXPECT_EQ(fs::exists(sample.Db()), empty);
  }
}

// Another writer holds the database ("BEGIN IMMEDIATE" in a sqlite3 shell): the purge's begin is
// tried five times a second apart and the run fails with -1116, changing nothing.
TEST(E2EExit, DatabaseHeldByAnotherWriterGivesMinus1116) {
  SampleRoot sample(kSample);
  const Tree before = sample.Files();
  const std::string db = DbContent(sample.Db());
  DbHolder holder(sample.Db(), "BEGIN IMMEDIATE;");
  ASSERT_TRUE(holder.held());
  EXPECT_EQ(sample.Run(kMonth), kExitFailed);
  holder.Release();
  ExpectOnly(sample, before, {{kStatus, StatusBytes(kNippoDeleteBusy)}}, {kLog});
  EXPECT_EQ(DbContent(sample.Db()), db);
}

// A user's lock file held by another process in the lock's own mode: the purge fails at once
// with -1116, every level of the lock logs its line, and nothing is deleted. The lock files the
// purge had opened before were new or empty, so the failed lock set takes them away again.
TEST(E2EExit, UserLockHeldGivesMinus1116AtOnceWithTheLockLines) {
  struct Case {
    const char* name;
    bool tanto;  // hold the first report's person in charge, else its first to-user
  };
  for (const Case& c : {Case{"first to-user", false}, Case{"person in charge", true}}) {
    SCOPED_TRACE(c.name);
    SampleRoot sample(kSample);
    const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
    // The first report the purge locks: the second pass orders by case, then id.
    const std::string first = sample.Sql("SELECT ID FROM Q8TT_NIPPO WHERE nmid IN (" +
                                         JoinIds(purge.cases) + ") ORDER BY nmid, ID LIMIT 1;");
    const std::string report = Chomp(first);
    const std::string tanto =
        Chomp(sample.Sql("SELECT tanto FROM Q8TT_NIPPO WHERE ID = " + report + ";"));
    const std::string toCount =
        Chomp(sample.Sql("SELECT count(*) FROM Q8TT_NIPPO_USER WHERE nid = " + report + ";"));
    const std::string held =
        c.tanto ? tanto
                : Chomp(sample.Sql("SELECT ID FROM Q8TT_NIPPO_USER WHERE nid = " + report +
                                   " ORDER BY rowid LIMIT 1;"));
    const std::string heldFile = "data/q8user/" + held + "/q8nippo/locksts";

    Tree expected = sample.Files();
    const std::string db = DbContent(sample.Db());
    fs::create_directories(fs::path(sample.Path(heldFile)).parent_path());
    Child holder(ProbePath(), {"hold", sample.Path(heldFile), "rw", "r"});
    ASSERT_EQ(holder.ReadLine(), "held");
    expected[heldFile] = "";
    if (c.tanto) {
      // Locked before the person in charge: the report's to-users and copy users with a record.
      for (const char* table : {"Q8TT_NIPPO_USER", "Q8TT_NIPPO_COPYUSER"})
        for (int uid : IdSet(sample.Sql(std::string("SELECT ID FROM ") + table +
                                        " WHERE nid = " + report + ";")))
          expected.erase("data/q8user/" + std::to_string(uid) + "/q8nippo/locksts");
    }

    EXPECT_EQ(sample.Run(kMonth), kExitFailed);
    holder.CloseInput();
    holder.Wait();
    ExpectOnly(sample, expected, {{kStatus, StatusBytes(kNippoDeleteBusy)}}, {kLog});
    EXPECT_EQ(DbContent(sample.Db()), db);

    const std::string count = std::to_string(purge.reports.size());
    Lines lines = {"[cxiopaperlock:391] ret[-101] uid=[" + held + "] errno=[*]"};
    if (c.tanto) {
      lines.push_back("[cq8nippo_lock:180] ret[-101] uid=[" + tanto + "] errno=[*]");
    } else {
      lines.push_back("[cxiopaperlock:218] ret[-101] uid=[" + held + "] cnt_all=[" + toCount +
                      "] cnt=[0] errno=[*]");
      lines.push_back("[cq8nippo_lock:135] ret[-101] uid=[" + tanto + "] errno=[*]");
    }
    lines.push_back("[cq8nippo_lock:266] ret[-101] id=[" + report + "] tanto=[" + tanto +
                    "] cnt_all=[" + count + "] cnt=[0] errno=[*]");
    lines.push_back("[cq8nippo:3031] ret[-101] date=[" + std::string(kLastDay) + "] errno=[*]");
    EXPECT_EQ(sample.LogLines(), lines);
  }
}

TEST(E2EExit, MissingStoredQueryGivesItsCodeAndChangesNothing) {
  for (const char* syid : {"0000203001", "0000203002"}) {
    SCOPED_TRACE(syid);
    SampleRoot sample(kSample);
    sample.Sql(std::string("DELETE FROM Q8TT_NIPPO_SYNTAX WHERE syid = '") + syid + "';");
    const Tree before = sample.Files();
    const std::string db = DbContent(sample.Db());
    EXPECT_EQ(sample.Run(kMonth), kExitFailed);
    ExpectOnly(sample, before, {{kStatus, StatusBytes(kAppNoStoredSql)}}, {kLog});
    EXPECT_EQ(DbContent(sample.Db()), db);
    EXPECT_FALSE(sample.LogLines().empty());
  }
}

// A report without a person in charge fails its notice removal with -301 after its recipients'
// notices are gone. The database is rolled back, the files removed so far stay removed, and once
// the report has its person in charge again a second run completes the purge.
TEST(E2EExit, EmptyPersonInChargeRollsBackAndARerunCompletes) {
  SampleRoot sample(kSample);
  const Tree before = sample.Files();
  const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
  const std::string expectedDb = sample.ExpectDbAfter(purge);
  // The second report the purge removes; the first is removed whole before it fails.
  const std::string order = "SELECT ID FROM Q8TT_NIPPO WHERE nmid IN (" + JoinIds(purge.cases) +
                            ") ORDER BY nmid, ID LIMIT 1 OFFSET ";
  const std::string first = Chomp(sample.Sql(order + "0;"));
  const std::string report = Chomp(sample.Sql(order + "1;"));
  const std::string tanto =
      Chomp(sample.Sql("SELECT tanto FROM Q8TT_NIPPO WHERE ID = " + report + ";"));
  sample.Sql("UPDATE Q8TT_NIPPO SET tanto = NULL WHERE ID = " + report + ";");
  const std::string db = DbContent(sample.Db());

  EXPECT_EQ(sample.Run(kMonth), kExitFailed);
  EXPECT_EQ(sample.Status(), StatusBytes(kQ8Missing));
  EXPECT_EQ(DbContent(sample.Db()), db);
  // Ids below 1000: bucket 1. The failing report's directory goes after the failing step.
  EXPECT_FALSE(fs::exists(sample.Path("data/q8nippo/1/" + first)));
  EXPECT_TRUE(fs::exists(sample.Path("data/q8nippo/1/" + report + "/formparts")));
  EXPECT_FALSE(fs::exists(sample.Path("data/q8nippo/1/" + report + "/noticeto")));
  EXPECT_TRUE(IsEmptyDir(sample.Path("data/tmp")));

  sample.Sql("UPDATE Q8TT_NIPPO SET tanto = " + tanto + " WHERE ID = " + report + ";");
  EXPECT_EQ(sample.Run(kMonth), 0);
  Tree expected = ExpectFilesAfter(before, purge);
  ExpectOnly(sample, expected, {}, {"datadb/q8nippo.db", kLog});
  EXPECT_EQ(DbContent(sample.Db()), expectedDb);
}

}  // namespace
}  // namespace q8test
