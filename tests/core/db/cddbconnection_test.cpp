#include "core/db/cddbconnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace {

const char kSqlite3[] = "/usr/bin/sqlite3";

// Two files, each holding both tables, so that a statement runs wherever it is routed and its
// "src" column says where that was.
std::string Schema(const std::string& src) {
  return "CREATE TABLE Q8TT_NIPPO_X (id INTEGER PRIMARY KEY, src TEXT, n INTEGER);"
         "CREATE TABLE Q8TM_COM_X (id INTEGER PRIMARY KEY, src TEXT, n INTEGER);"
         "INSERT INTO Q8TT_NIPPO_X VALUES (1, '" +
         src +
         "', 10);"
         "INSERT INTO Q8TM_COM_X VALUES (1, '" +
         src + "', 20);";
}

void RunSql(const std::string& path, const std::string& sql) {
  std::string out;
  ASSERT_EQ(q8test::RunProgram(kSqlite3, {"-bail", path}, &out, sql), 0) << out;
}

std::string ShellQuery(const std::string& path, const std::string& sql) {
  std::string out;
  EXPECT_EQ(q8test::RunProgram(kSqlite3, {"-bail", path}, &out, sql), 0) << out;
  return out;
}

// The log as written, with each entry's "YYYY/MM/DD hh:mm:ss " prefix replaced by "@ ".
std::string LogText(const std::string& path) {
  static const std::regex kPrefix("(^|\n)[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ");
  return std::regex_replace(q8test::ReadFileBytes(path), kPrefix, "$1@ ");
}

const char kWriteLock[] = "BEGIN IMMEDIATE;";
// Another process committing: its exclusive lock keeps even readers out.
const char kExclusiveLock[] = "BEGIN EXCLUSIVE;";
// A trigger that makes SQLite roll back the whole transaction by itself.
const char kNoNegative[] =
    "CREATE TRIGGER no_negative BEFORE INSERT ON Q8TT_NIPPO_X WHEN NEW.n < 0 "
    "BEGIN SELECT RAISE(ROLLBACK, 'negative'); END;";
const char kReadLock[] = "BEGIN; SELECT count(*) > 0 FROM Q8TT_NIPPO_X;";

// Counts pauses without waiting; runs an action once a given number of pauses have been made.
class StepEnv : public platform::TestEnv {
 public:
  void Sleep(uint32_t milliseconds) override {
    TestEnv::Sleep(milliseconds);
    if (static_cast<int>(pauses().size()) == at && action) action();
  }
  int at = -1;
  std::function<void()> action;
};

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunSql(Template("nippo"), Schema("nippo"));
    RunSql(Template("com"), Schema("com"));
    Fresh();
  }
  void TearDown() override { SetLogFile(""); }

  std::string Template(const std::string& src) { return templates_.Sub(src + ".db"); }
  std::string Db(const std::string& name) { return dir_.Sub(name); }

  // Puts fresh copies of both files into the directory.
  void Fresh() {
    for (const char* src : {"nippo", "com"}) {
      std::filesystem::copy_file(Template(src), Db(std::string(src) + ".db"),
                                 std::filesystem::copy_options::overwrite_existing);
    }
  }

  // Opens the two files with SQLite's busy handler off, as the application does.
  int OpenBoth(CdDBConnection_LITE* conn) {
    NUNVList routes;
    routes.AddString("Q8TT_NIPPO", "nippo.db");
    routes.AddString("Q8TM_COM", "com.db");
    return conn->Open(dir_.path().c_str(), 0, &routes, 0, -1);
  }

  // Column 0 of the first row of a query, or "(rc)" when it fails, or "(eof)".
  static std::string First(CdDBConnection_LITE* conn, const char* sql, const char* param = "") {
    const int rc = conn->Query(sql, param);
    if (rc != 0) return "(" + std::to_string(rc) + ")";
    if (conn->IsEOF()) return "(eof)";
    std::optional<std::string> value;
    if (conn->GetColumnValue(&value, 0) != 0) return "(value)";
    return value.value_or("(null)");
  }

  // What each file holds, read through the connection (so inside its transactions).
  static std::string State(CdDBConnection_LITE* conn) {
    return "nippo " + First(conn, "SELECT count(*) || '/' || sum(n) FROM Q8TT_NIPPO_X") + " com " +
           First(conn, "SELECT count(*) || '/' || sum(n) FROM Q8TM_COM_X");
  }

  q8test::TempDir templates_;
  q8test::TempDir dir_;
  platform::Installed<StepEnv> clock_;
};

TEST_F(ConnectionTest, RoutesEachStatementByTablePrefix) {
  struct Case {
    const char* sql;
    int rc;
    const char* first;  // column 0 of the first row; "" for a write
    const char* state;  // both files afterwards
  };
  const char* kUnchanged = "nippo 1/10 com 1/20";
  const Case kCases[] = {
      {"SELECT src FROM Q8TT_NIPPO_X", 0, "nippo", kUnchanged},
      {"select src from Q8TM_COM_X", 0, "com", kUnchanged},
      {"select src FROM Q8TT_NIPPO_X", 0, "nippo", kUnchanged},
      // Several tables and a WHERE: the later route in the route list wins, whatever the FROM
      // order; without a WHERE the first route that matches does.
      {"SELECT a.src FROM Q8TT_NIPPO_X a, Q8TM_COM_X b WHERE a.id = b.id", 0, "com", kUnchanged},
      {"SELECT a.src FROM Q8TM_COM_X a, Q8TT_NIPPO_X b WHERE a.id = b.id", 0, "com", kUnchanged},
      {"SELECT a.src FROM Q8TT_NIPPO_X a, Q8TM_COM_X b", 0, "nippo", kUnchanged},
      {"SELECT src FROM Q8TT_NIPPO_X WHERE src IN ('nippo', 'Q8TM_COM')", 0, "nippo", kUnchanged},
      // A prefix counts wherever it occurs, even inside a literal.
      {"SELECT src FROM Q8TM_COM_X WHERE src <> 'Q8TT_NIPPO'", 0, "nippo", kUnchanged},
      {"SELECT 1", kDBNoFrom, "", kUnchanged},
      {"SELECT src\nFROM Q8TT_NIPPO_X", kDBNoFrom, "", kUnchanged},
      {"SELECT src FROM OTHER_X", kDBNoRoute, "", kUnchanged},
      {"UPDATE Q8TM_COM_X SET n = n + 1", 0, "", "nippo 1/10 com 1/21"},
      {"INSERT INTO Q8TT_NIPPO_X VALUES (2, 'new', 5)", 0, "", "nippo 2/15 com 1/20"},
      {"DELETE FROM Q8TT_NIPPO_X WHERE id = 99", 0, "", kUnchanged},
      {"update Q8TT_NIPPO_X SET n = 0 WHERE id = 99", kDBNoRowUpdated, "", kUnchanged},
      {"INSERT INTO OTHER_X VALUES (1)", kDBNoRoute, "", kUnchanged},
      // Only "select " and "SELECT " make a query: this one runs as a write and keeps no rows.
      {"Select src FROM Q8TT_NIPPO_X", 0, "", kUnchanged},
  };
  for (const auto& c : kCases) {
    Fresh();
    CdDBConnection_LITE conn;
    ASSERT_EQ(OpenBoth(&conn), 0);
    EXPECT_EQ(conn.Query(c.sql, nullptr), c.rc) << c.sql;
    if (c.rc == 0 && *c.first != '\0') {
      ASSERT_FALSE(conn.IsEOF()) << c.sql;
      std::optional<std::string> value;
      ASSERT_EQ(conn.GetColumnValue(&value, 0), 0) << c.sql;
      EXPECT_EQ(value, std::optional<std::string>(c.first)) << c.sql;
    } else if (c.rc == 0) {
      // A write is finished inside Query: no statement is left to read.
      std::optional<std::string> value;
      EXPECT_EQ(conn.GetColumnCount(), 0) << c.sql;
      EXPECT_EQ(conn.GetColumnValue(&value, 0), kDBNothingOpen) << c.sql;
    }
    EXPECT_EQ(State(&conn), c.state) << c.sql;
  }
}

// Integers are read without SQLite's own conversion to text: each must give the very text that
// conversion gives (CAST AS TEXT in the same row), at every width and both signs; any other type
// is no integer.
TEST_F(ConnectionTest, IntegerColumnsReadAsSQLiteWritesThem) {
  RunSql(Db("nippo.db"),
         "CREATE TABLE Q8TT_NIPPO_I (v);"
         "INSERT INTO Q8TT_NIPPO_I VALUES (0), (7), (-7), (999999999), (-999999999), (1000000000),"
         " (-1000000000), (2147483647), (-2147483648), (9223372036854775807),"
         " (-9223372036854775807 - 1), ('12'), (1.0), (NULL);");
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  ASSERT_EQ(
      conn.Query("SELECT v, CAST(v AS TEXT), typeof(v) FROM Q8TT_NIPPO_I ORDER BY rowid", nullptr),
      0);
  int rows = 0;
  while (!conn.IsEOF()) {
    ++rows;
    std::optional<std::string> value, oracle, type;
    ASSERT_EQ(conn.GetColumnValue(&value, 0), 0);
    ASSERT_EQ(conn.GetColumnValue(&oracle, 1), 0);
    ASSERT_EQ(conn.GetColumnValue(&type, 2), 0);
    EXPECT_EQ(value, oracle);
    long long integer = 12345;
    const bool isInteger = conn.GetColumnInteger(0, &integer);
    EXPECT_EQ(isInteger, type == std::optional<std::string>("integer")) << value.value_or("NULL");
    if (isInteger) {
      EXPECT_EQ(std::to_string(integer), *oracle);
    }
    EXPECT_FALSE(conn.GetColumnInteger(3, &integer));
    EXPECT_FALSE(conn.GetColumnInteger(-1, &integer));
    ASSERT_EQ(conn.Next(), 0);
  }
  EXPECT_EQ(rows, 14);
  long long integer = 0;
  EXPECT_FALSE(conn.GetColumnInteger(0, &integer));  // past the last row
}

TEST_F(ConnectionTest, OpenArgumentsAndDirectoryForms) {
  CdDBConnection_LITE conn;
  EXPECT_EQ(conn.Open(dir_.path().c_str(), 0, nullptr, 0, -1), kDBNullArgument);
  EXPECT_EQ(conn.Query("SELECT src FROM Q8TT_NIPPO_X", nullptr), kDBNothingOpen);
  EXPECT_EQ(conn.Query(nullptr, nullptr), kDBNullArgument);
  EXPECT_EQ(conn.BeginImmediate("Q8TT_NIPPO"), kDBNothingOpen);
  EXPECT_EQ(conn.Commit(), 0);
  EXPECT_EQ(conn.Rollback(), 0);

  // With '/', with '\' and with no separator at the end, the directory reaches the same file.
  for (const std::string& directory : {dir_.path(), dir_.path() + "/", dir_.path() + "\\"}) {
    CdDBConnection_LITE c;
    NUNVList routes;
    routes.AddString("Q8TT_NIPPO", "nippo.db");
    ASSERT_EQ(c.Open(directory.c_str(), 0, &routes, 0, -1), 0) << directory;
    EXPECT_EQ(First(&c, "SELECT src FROM Q8TT_NIPPO_X"), "nippo") << directory;
  }
  EXPECT_FALSE(q8test::FileExists(dir_.path() + "\\nippo.db"));

  // A directory whose name ends in a two-byte character with 0x5C as its second byte still
  // gets its separator.
  const std::string sjis = dir_.Sub("\x95\x5C");
  std::filesystem::create_directory(sjis);
  std::filesystem::copy_file(Db("nippo.db"), sjis + "/nippo.db");
  CdDBConnection_LITE c;
  NUNVList routes;
  routes.AddString("Q8TT_NIPPO", "nippo.db");
  ASSERT_EQ(c.Open(sjis.c_str(), 0, &routes, 0, -1), 0);
  EXPECT_EQ(First(&c, "SELECT src FROM Q8TT_NIPPO_X"), "nippo");
}

TEST_F(ConnectionTest, FailedOpenKeepsTheFilesOpenedBeforeIt) {
  CdDBConnection_LITE conn;
  NUNVList routes;
  routes.AddString("Q8TT_NIPPO", "nippo.db");
  routes.AddString("Q8TM_COM", "missing/com.db");
  EXPECT_EQ(conn.Open(dir_.path().c_str(), 0, &routes, 0, -1), kDBOpenFailed);
  EXPECT_EQ(First(&conn, "SELECT src FROM Q8TT_NIPPO_X"), "nippo");
  // The route was taken, but its file is not open.
  EXPECT_EQ(conn.Query("SELECT src FROM Q8TM_COM_X", nullptr), kDBNoRoute);
}

TEST_F(ConnectionTest, ExistenceTestRefusesMissingAndEmptyFiles) {
  q8test::WriteFileBytes(Db("empty.db"), "");
  struct Case {
    const char* file;
    int rc;
  };
  const Case kCases[] = {
      {"nippo.db", 0}, {"empty.db", kDBFileMissing}, {"none.db", kDBFileMissing}};
  for (const auto& c : kCases) {
    CdDBConnection_LITE conn;
    NUNVList none;
    ASSERT_EQ(conn.Open(dir_.path().c_str(), 0, &none, 0, -1), 0);
    NUNVList routes;
    routes.AddString("Q8TT_NIPPO", c.file);
    EXPECT_EQ(conn.OpenDBs(&routes, true), c.rc) << c.file;
    EXPECT_EQ(conn.OpenDBs(nullptr, true), kDBNullArgument);
  }
  EXPECT_FALSE(q8test::FileExists(Db("none.db")));
  // Without the test, SQLite creates the file.
  CdDBConnection_LITE conn;
  NUNVList routes;
  routes.AddString("Q8TT_NIPPO", "created.db");
  EXPECT_EQ(conn.Open(dir_.path().c_str(), 0, &routes, 0, -1), 0);
  EXPECT_TRUE(q8test::FileExists(Db("created.db")));
}

TEST_F(ConnectionTest, ColumnValuesAndNames) {
  RunSql(Db("nippo.db"),
         "CREATE TABLE Q8TT_NIPPO_C (t TEXT, i INTEGER, r REAL, b BLOB, z TEXT, w TEXT, v TEXT);"
         "INSERT INTO Q8TT_NIPPO_C VALUES ('word ' || char(13, 10) || '  ', 12, 1.5, x'0102', NULL,"
         " CAST(x'81408140' AS TEXT), CAST(x'41814020' AS TEXT));"
         "INSERT INTO Q8TT_NIPPO_C VALUES ('two', 0, 0, NULL, '', ' a b ', '');");
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  EXPECT_EQ(conn.GetColumnCount(), 0);
  std::string name;
  std::optional<std::string> value;
  EXPECT_EQ(conn.GetColumnName(&name, 0), kDBNothingOpen);
  EXPECT_EQ(conn.GetColumnValue(&value, 0), kDBNothingOpen);
  EXPECT_TRUE(conn.IsEOF());  // nothing stepped yet

  ASSERT_EQ(conn.Query("SELECT * FROM Q8TT_NIPPO_C", nullptr), 0);
  ASSERT_EQ(conn.GetColumnCount(), 7);
  struct Case {
    int index;
    int rc;
    std::optional<std::string> value;
  };
  const Case kCases[] = {
      {0, 0, "word"},  // blanks and the line end go
      {1, 0, "12"},    // numbers in SQLite's text form
      {2, 0, "1.5"},
      {3, kDBStepFailed, {}},  // BLOB
      {4, 0, std::nullopt},    // NULL
      {5, 0, ""},              // nothing but full-width blanks
      {6, 0, "A\x81\x40"},     // a full-width blank after other text stays
      {7, kDBStepFailed, {}},
      {-1, kDBStepFailed, {}},
  };
  for (const auto& c : kCases) {
    value = "sentinel";
    EXPECT_EQ(conn.GetColumnValue(&value, c.index), c.rc) << c.index;
    if (c.rc == 0) {
      EXPECT_EQ(value, c.value) << c.index;
    }
  }
  const char* kNames[] = {"t", "i", "r", "b", "z", "w", "v"};
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(conn.GetColumnName(&name, i), 0);
    EXPECT_EQ(name, kNames[i]);
  }
  EXPECT_EQ(conn.GetColumnName(&name, 7), kDBColumnName);
  EXPECT_EQ(conn.GetColumnName(&name, -1), kDBColumnName);

  ASSERT_EQ(conn.Next(), 0);
  ASSERT_FALSE(conn.IsEOF());
  ASSERT_EQ(conn.GetColumnValue(&value, 5), 0);
  EXPECT_EQ(value, std::optional<std::string>(" a b"));
  ASSERT_EQ(conn.Next(), 0);
  EXPECT_TRUE(conn.IsEOF());
  EXPECT_EQ(conn.FreeStmt(), 0);
  EXPECT_EQ(conn.GetColumnCount(), 0);
  EXPECT_EQ(conn.Next(), kDBStepFailed);  // no statement

  // Names up to 255 bytes fit the callers' buffers; a longer one is refused.
  for (size_t length : {255u, 256u}) {
    const std::string alias(length, 'c');
    ASSERT_EQ(conn.Query(("SELECT t AS " + alias + " FROM Q8TT_NIPPO_C").c_str(), nullptr), 0);
    const int rc = conn.GetColumnName(&name, 0);
    if (length == 255) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(name, alias);
    } else {
      EXPECT_EQ(rc, kDBColumnName);
    }
  }
}

TEST_F(ConnectionTest, ParameterIsBoundAsACopy) {
  RunSql(Db("nippo.db"), "INSERT INTO Q8TT_NIPPO_X VALUES (2, 'o''x', 1), (3, 'z', 1);");
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  EXPECT_EQ(First(&conn, "SELECT id FROM Q8TT_NIPPO_X WHERE src = ?", "o'x"), "2");
  // An empty parameter binds nothing: the "?" stays NULL.
  EXPECT_EQ(First(&conn, "SELECT id FROM Q8TT_NIPPO_X WHERE src = ?", ""), "(eof)");

  // Every row reads the bound value again; the caller's text is already gone by then.
  std::string param = "first";
  ASSERT_EQ(conn.Query("SELECT ? || id FROM Q8TT_NIPPO_X ORDER BY id", param.c_str()), 0);
  param.assign("XXXXX");
  std::vector<std::string> rows;
  while (!conn.IsEOF()) {
    std::optional<std::string> value;
    ASSERT_EQ(conn.GetColumnValue(&value, 0), 0);
    rows.push_back(value.value_or("(null)"));
    ASSERT_EQ(conn.Next(), 0);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"first1", "first2", "first3"}));
}

// A statement with a parameter is kept for the next run of its text. Kept, it must read what
// another process has written since, survive that process's schema change, bind only the new
// value, hold no lock that would keep the other process from committing, and let the file close.
TEST_F(ConnectionTest, AKeptStatementReadsAfreshAndHoldsNothing) {
  RunSql(Db("nippo.db"), "INSERT INTO Q8TT_NIPPO_X VALUES (2, 'b', 2), (3, 'c', 3);");
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  const char kById[] = "SELECT src || '/' || n FROM Q8TT_NIPPO_X WHERE id = ?";
  const char kFrom[] = "SELECT id FROM Q8TT_NIPPO_X WHERE id >= ? ORDER BY id";
  struct Step {
    const char* what;
    const char* otherProcess;  // run by the sqlite3 shell before the query; null: nothing
    const char* sql;
    const char* param;
    const char* first;
  };
  const Step steps[] = {
      {"first run", nullptr, kById, "2", "b/2"},
      {"another value", nullptr, kById, "3", "c/3"},
      {"another process wrote", "UPDATE Q8TT_NIPPO_X SET n = 30 WHERE id = 3;", kById, "3",
       "c/30"},
      {"another process changed the schema",
       "ALTER TABLE Q8TT_NIPPO_X ADD COLUMN extra TEXT; CREATE INDEX x_n ON Q8TT_NIPPO_X(n);",
       kById, "2", "b/2"},
      // Left on its first row, then freed: kept reset, it lets a writer in.
      {"a query left open", nullptr, kFrom, "1", "1"},
      {"reset, it lets a writer in", "UPDATE Q8TT_NIPPO_X SET n = 20 WHERE id = 2;", kById, "2",
       "b/20"},
      {"a kept query run again from the start", nullptr, kFrom, "2", "2"},
      {"a text run without a parameter binds nothing", nullptr, kById, "", "(eof)"},
      {"and with one again", nullptr, kById, "1", "nippo/10"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // A query stays on its first row, and so holds the file, until its statement is freed.
    ASSERT_EQ(conn.FreeStmt(), 0);
    if (step.otherProcess != nullptr) RunSql(Db("nippo.db"), step.otherProcess);
    EXPECT_EQ(First(&conn, step.sql, step.param), step.first);
  }
  ASSERT_EQ(conn.FreeStmt(), 0);
  std::string out;
  EXPECT_EQ(q8test::RunProgram(kSqlite3, {"-bail", Db("nippo.db")}, &out,
                               "BEGIN EXCLUSIVE; UPDATE Q8TT_NIPPO_X SET n = 1; COMMIT;"),
            0)
      << out;
  EXPECT_EQ(conn.Close(), 0);  // kept statements are finalized before the file closes
}

TEST_F(ConnectionTest, FailuresAreMappedAndLogged) {
  const std::string log = dir_.Sub("app.log");
  SetLogFile(log.c_str());
  struct Case {
    const char* sql;
    const char* param;
    int rc;
    const char* logged;
  };
  const Case kCases[] = {
      {"SELECT nosuch FROM Q8TT_NIPPO_X", "", kDBStatementFailed,
       "@ ******************************\r\n"
       "@ Error      [1]\r\n"
       "@ ErrorMsg   [no such column: nosuch]\r\n"
       "@ ******************************\r\n"
       "@ DB access:sql[SELECT nosuch FROM Q8TT_NIPPO_X]sts[1]err[no such column: nosuch]\r\n"},
      // The text decides only for codes that are neither busy, locked nor constraint.
      {"SELECT [violates foreign key] FROM Q8TT_NIPPO_X", "", kDBForeignKey,
       "@ ******************************\r\n"
       "@ Error      [1]\r\n"
       "@ ErrorMsg   [no such column: violates foreign key]\r\n"
       "@ ******************************\r\n"
       "@ DB access:sql[SELECT [violates foreign key] FROM Q8TT_NIPPO_X]sts[1]"
       "err[no such column: violates foreign key]\r\n"},
      {"SELECT [a not unique] FROM Q8TT_NIPPO_X", "", kDBConstraint,
       "@ ******************************\r\n"
       "@ Error      [1]\r\n"
       "@ ErrorMsg   [no such column: a not unique]\r\n"
       "@ ******************************\r\n"
       "@ DB access:sql[SELECT [a not unique] FROM Q8TT_NIPPO_X]sts[1]"
       "err[no such column: a not unique]\r\n"},
      // A failing step reports SQLite's own code, here the constraint's.
      {"INSERT INTO Q8TT_NIPPO_X VALUES (1, 'dup', 0)", "", kDBConstraint,
       "@ ******************************\r\n"
       "@ Error      [19]\r\n"
       "@ ErrorMsg   [UNIQUE constraint failed: Q8TT_NIPPO_X.id]\r\n"
       "@ ******************************\r\n"},
      // A step error that is no constraint: the access line follows the error block.
      {"SELECT abs(-9223372036854775807 - 1) FROM Q8TT_NIPPO_X", "", kDBStatementFailed,
       "@ ******************************\r\n"
       "@ Error      [1]\r\n"
       "@ ErrorMsg   [integer overflow]\r\n"
       "@ ******************************\r\n"
       "@ DB access:sql[SELECT abs(-9223372036854775807 - 1) FROM Q8TT_NIPPO_X]"
       "sts[1]err[integer overflow]\r\n"},
      // A parameter for a text without "?".
      {"SELECT src FROM Q8TT_NIPPO_X", "p", kDBStatementFailed,
       "@ ******************************\r\n"
       "@ Error      [25]\r\n"
       "@ ErrorMsg   [column index out of range]\r\n"
       "@ ******************************\r\n"},
  };
  for (const auto& c : kCases) {
    q8test::WriteFileBytes(log, "");
    CdDBConnection_LITE conn;
    ASSERT_EQ(OpenBoth(&conn), 0);
    EXPECT_EQ(conn.Query(c.sql, c.param), c.rc) << c.sql;
    EXPECT_EQ(LogText(log), c.logged) << c.sql;
    EXPECT_NE(conn.GetErrorCode(), 0) << c.sql;
  }
}

TEST_F(ConnectionTest, AccessLineCutsLongStatements) {
  const std::string log = dir_.Sub("app.log");
  SetLogFile(log.c_str());
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  for (size_t length : {7000u, 7001u}) {
    q8test::WriteFileBytes(log, "");
    std::string sql = "SELECT nosuch FROM Q8TT_NIPPO_X WHERE src <> '";
    sql += std::string(length - sql.size() - 1, 'x') + "'";
    ASSERT_EQ(sql.size(), length);
    EXPECT_EQ(conn.Query(sql.c_str(), nullptr), kDBStatementFailed);
    const std::string shown = length > 7000 ? sql.substr(0, 6999) : sql;
    EXPECT_NE(LogText(log).find("@ DB access:sql[" + shown + "]sts[1]"), std::string::npos)
        << length;
  }
}

TEST_F(ConnectionTest, TraceLinesAndTheirLog) {
  const std::string trace = dir_.Sub("trace.log");
  const std::string app = dir_.Sub("app.log");
  SetLogFile(app.c_str());
  {
    CdDBConnection_LITE conn;
    EXPECT_EQ(conn.SetTracePath(std::string(512, 't').c_str()), kDBNullArgument);
    ASSERT_EQ(conn.SetTracePath(trace.c_str()), 0);
    NUNVList routes;
    routes.AddString("Q8TT_NIPPO", "nippo.db");
    routes.AddString("Q8TM_COM", "com.db");
    routes.AddString("Q8TT_NIPPO_X", "nippo.db");  // a second route to an open file
    ASSERT_EQ(conn.Open(dir_.path().c_str(), 0, &routes, 0, -1), 0);
    ASSERT_EQ(conn.Query("SELECT src FROM Q8TT_NIPPO_X WHERE src = ?", "nippo"), 0);
    ASSERT_EQ(conn.Query("SELECT a.src FROM Q8TT_NIPPO_X a, Q8TM_COM_X b WHERE a.id = 1", ""), 0);
    ASSERT_EQ(conn.Query("UPDATE Q8TM_COM_X SET n = 1", nullptr), 0);
    ASSERT_EQ(conn.Commit(), 0);
    LogPrintf("later entry\n");
    ASSERT_EQ(conn.Close(), 0);
  }
  const std::string d = dir_.path();
  EXPECT_EQ(LogText(trace),
            "@ open db=[" + d +
                "/nippo.db]\r\n"
                "@ open db=[" +
                d +
                "/com.db]\r\n"
                "@ SELECT src FROM Q8TT_NIPPO_X WHERE src = ?\r\n"
                "@ param=[nippo]\r\n"
                "@ db=[nippo.db]\r\n"
                "@ 0 msec\r\n"
                "@ SELECT a.src FROM Q8TT_NIPPO_X a, Q8TM_COM_X b WHERE a.id = 1\r\n"
                "@ db=[nippo.db]\r\n"
                "@ db=[com.db]\r\n"
                "@ db=[nippo.db]\r\n"
                "@ 0 msec\r\n"
                "@ UPDATE Q8TM_COM_X SET n = 1\r\n"
                "@ db=[com.db]\r\n"
                "@ 0 msec\r\n"
                "@ COMMIT Start\r\n"
                "@ db=[com.db]\r\n"
                "@ COMMIT End\r\n"
                "@ later entry\r\n"
                "@ ROLLBACK Start\r\n"
                "@ db=[nippo.db]\r\n"
                "@ db=[com.db]\r\n"
                "@ ROLLBACK End\r\n");
  // Nothing was written to the log before the first trace line pointed it elsewhere.
  EXPECT_EQ(q8test::ReadFileBytes(app), "");
}

TEST_F(ConnectionTest, TraceOfLongStatementsAndDurations) {
  const std::string trace = dir_.Sub("trace.log");
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  ASSERT_EQ(conn.SetTracePath(trace.c_str()), 0);
  for (size_t length : {6999u, 7000u}) {
    q8test::WriteFileBytes(trace, "");
    std::string sql = "SELECT src FROM Q8TT_NIPPO_X WHERE src <> '";
    sql += std::string(length - sql.size() - 1, 'x') + "'";
    ASSERT_EQ(conn.Query(sql.c_str(), "unused"), kDBStatementFailed);  // no "?" for it
    ASSERT_EQ(conn.Query(sql.c_str(), nullptr), 0);
    const std::string traced = length < 7000 ? "@ " + sql + "\r\n" : "";
    const std::string param = length < 7000 ? "@ param=[unused]\r\n" : "";
    EXPECT_EQ(LogText(trace), traced + param +
                                  "@ db=[nippo.db]\r\n"
                                  "@ ******************************\r\n"
                                  "@ Error      [25]\r\n"
                                  "@ ErrorMsg   [column index out of range]\r\n"
                                  "@ ******************************\r\n" +
                                  traced + "@ db=[nippo.db]\r\n@ 0 msec\r\n")
        << length;
  }
}

TEST_F(ConnectionTest, MixedCaseSelectRunsAsAWrite) {
  const std::string trace = dir_.Sub("trace.log");
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  ASSERT_EQ(conn.Query("Select src FROM Q8TT_NIPPO_X", nullptr), 0);
  ASSERT_EQ(conn.SetTracePath(trace.c_str()), 0);
  ASSERT_EQ(conn.Commit(), 0);
  EXPECT_EQ(LogText(trace), "@ COMMIT Start\r\n@ db=[nippo.db]\r\n@ COMMIT End\r\n");
}

TEST_F(ConnectionTest, CommitAndRollbackEndTheTransactionsOfAllFiles) {
  {
    CdDBConnection_LITE conn;
    ASSERT_EQ(OpenBoth(&conn), 0);
    ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 11", nullptr), 0);
    ASSERT_EQ(conn.Query("UPDATE Q8TM_COM_X SET n = 21", nullptr), 0);
    ASSERT_EQ(conn.Commit(), 0);
    ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 12", nullptr), 0);
    ASSERT_EQ(conn.Query("INSERT INTO Q8TM_COM_X VALUES (2, 'x', 1)", nullptr), 0);
    EXPECT_EQ(State(&conn), "nippo 1/12 com 2/22");
    ASSERT_EQ(conn.Rollback(), 0);
    EXPECT_EQ(State(&conn), "nippo 1/11 com 1/21");
    EXPECT_EQ(conn.Rollback(), 0);  // nothing left to roll back
    // Left open at destruction: the destructor rolls it back.
    ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 13", nullptr), 0);
  }
  EXPECT_EQ(ShellQuery(Db("nippo.db"), "SELECT n FROM Q8TT_NIPPO_X;"), "11\n");
  EXPECT_EQ(ShellQuery(Db("com.db"), "SELECT sum(n) FROM Q8TM_COM_X;"), "21\n");

  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  ASSERT_EQ(conn.BeginImmediate("Q8TT_NIPPO"), 0);
  ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 14", nullptr), 0);  // no second BEGIN
  ASSERT_EQ(conn.Commit(), 0);
  EXPECT_EQ(ShellQuery(Db("nippo.db"), "SELECT n FROM Q8TT_NIPPO_X;"), "14\n");
  // A second "BEGIN IMMEDIATE" on a file already in a transaction fails in SQLite.
  const std::string log = dir_.Sub("app.log");
  SetLogFile(log.c_str());
  ASSERT_EQ(conn.BeginImmediate("Q8TT_NIPPO_X"), 0);
  EXPECT_EQ(conn.BeginImmediate("Q8TT_NIPPO_X"), kDBBeginFailed);
  EXPECT_EQ(LogText(log),
            "@ ******************************\r\n"
            "@ Error      [1]\r\n"
            "@ ErrorMsg   [cannot start a transaction within a transaction]\r\n"
            "@ ******************************\r\n");
  EXPECT_EQ(conn.BeginImmediate("Q8TM_INFO"), kDBNoRoute);
  EXPECT_EQ(conn.BeginImmediate(nullptr), kDBNullArgument);
  EXPECT_EQ(conn.Close(), 0);
  EXPECT_EQ(conn.Query("SELECT src FROM Q8TT_NIPPO_X", nullptr), kDBNothingOpen);
  EXPECT_EQ(conn.Close(), 0);
}

// A transaction ended behind the connection's back (here a COMMIT run as a statement) leaves
// nothing to roll back on that file: no failure, and the files after it are still rolled back.
TEST_F(ConnectionTest, RollbackPassesOverATransactionEndedBehindIt) {
  const std::string trace = dir_.Sub("trace.log");
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  ASSERT_EQ(conn.Query("UPDATE Q8TM_COM_X SET n = 60", nullptr), 0);
  ASSERT_EQ(conn.Query("COMMIT -- Q8TT_NIPPO", nullptr), 0);
  ASSERT_EQ(conn.SetTracePath(trace.c_str()), 0);
  EXPECT_EQ(conn.Rollback(), 0);
  EXPECT_EQ(LogText(trace),
            "@ ROLLBACK Start\r\n@ db=[nippo.db]\r\n@ db=[com.db]\r\n@ ROLLBACK End\r\n");
  // The write lock of com.db is gone before the connection closes.
  EXPECT_TRUE(q8test::DbHolder(Db("com.db"), kWriteLock).held());
  EXPECT_EQ(ShellQuery(Db("com.db"), "SELECT n FROM Q8TM_COM_X;"), "20\n");
  EXPECT_EQ(conn.Close(), 0);
}

// A trigger's RAISE(ROLLBACK) makes SQLite end the transaction by itself. The rollback that
// follows is no failure, and the next write begins a transaction of its own, so that its fate is
// the caller's Commit or Rollback, not an immediate commit.
TEST_F(ConnectionTest, TransactionEndedBySQLiteIsBegunAgain) {
  RunSql(Db("nippo.db"), kNoNegative);
  struct Case {
    const char* label;
    bool commit;
    const char* rows;  // what the file holds afterwards
  };
  const Case kCases[] = {
      {"rolled back", false, "1|10\n"},
      {"committed", true, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    {
      CdDBConnection_LITE conn;
      ASSERT_EQ(OpenBoth(&conn), 0);
      ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 11", nullptr), 0);
      EXPECT_EQ(conn.Query("INSERT INTO Q8TT_NIPPO_X VALUES (2, 'x', -1)", nullptr), kDBConstraint);
      EXPECT_EQ(First(&conn, "SELECT n FROM Q8TT_NIPPO_X"), "10");  // the update went with it
      EXPECT_EQ(conn.Rollback(), 0);
      ASSERT_EQ(conn.Query("DELETE FROM Q8TT_NIPPO_X WHERE id = 1", nullptr), 0);
      // Not committed yet: another connection still sees the row.
      EXPECT_EQ(ShellQuery(Db("nippo.db"), "SELECT id || '|' || n FROM Q8TT_NIPPO_X;"), "1|10\n");
      EXPECT_EQ(c.commit ? conn.Commit() : conn.Rollback(), 0);
      EXPECT_EQ(conn.Close(), 0);
    }
    EXPECT_EQ(ShellQuery(Db("nippo.db"), "SELECT id || '|' || n FROM Q8TT_NIPPO_X;"), c.rows);
    Fresh();
    RunSql(Db("nippo.db"), kNoNegative);
  }
}

// A commit after SQLite threw the transaction away must not report the lost writes as saved.
TEST_F(ConnectionTest, CommitOfATransactionEndedBySQLiteFails) {
  RunSql(Db("nippo.db"), kNoNegative);
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 11", nullptr), 0);
  ASSERT_EQ(conn.Query("INSERT INTO Q8TT_NIPPO_X VALUES (2, 'x', -1)", nullptr), kDBConstraint);
  EXPECT_EQ(conn.Commit(), kDBCommitFailed);
  EXPECT_EQ(ShellQuery(Db("nippo.db"), "SELECT n FROM Q8TT_NIPPO_X;"), "10\n");
}

TEST_F(ConnectionTest, BeginImmediateTriesWhileAnotherProcessWrites) {
  struct Case {
    int tries;
    int pause;
    std::vector<uint32_t> pauses;
  };
  const Case kCases[] = {
      {5, 1, {1000, 1000, 1000, 1000}},
      {2, 3, {3000}},
      {1, 1, {}},
      {0, 1, {}},  // taken as one try
      {3, -1, {0, 0}},
  };
  q8test::DbHolder holder(Db("nippo.db"), kWriteLock);
  ASSERT_TRUE(holder.held());
  const std::string log = dir_.Sub("app.log");
  SetLogFile(log.c_str());
  for (const auto& c : kCases) {
    CdDBConnection_LITE conn;
    ASSERT_EQ(OpenBoth(&conn), 0);
    conn.set_busy_tries(c.tries);
    conn.set_busy_pause(c.pause);
    clock_.ClearPauses();
    EXPECT_EQ(conn.BeginImmediate("Q8TT_NIPPO"), kDBBusy) << c.tries;
    EXPECT_EQ(clock_.pauses(), c.pauses) << c.tries;
    // The other file is free.
    clock_.ClearPauses();
    EXPECT_EQ(conn.BeginImmediate("Q8TM_COM"), 0);
    EXPECT_TRUE(clock_.pauses().empty());
  }
  EXPECT_EQ(q8test::ReadFileBytes(log), "");  // a busy begin writes no error block
}

TEST_F(ConnectionTest, BeginImmediateSucceedsOnceTheWriterIsGone) {
  q8test::DbHolder holder(Db("nippo.db"), kWriteLock);
  ASSERT_TRUE(holder.held());
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  clock_.at = 2;
  clock_.action = [&holder] { holder.Release(); };
  EXPECT_EQ(conn.BeginImmediate("Q8TT_NIPPO"), 0);
  EXPECT_EQ(clock_.pauses(), (std::vector<uint32_t>{1000, 1000}));
  ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 99", nullptr), 0);
  ASSERT_EQ(conn.Commit(), 0);
  EXPECT_EQ(ShellQuery(Db("nippo.db"), "SELECT n FROM Q8TT_NIPPO_X;"), "99\n");
}

TEST_F(ConnectionTest, PositiveBusyTimeoutLetsSQLiteWait) {
  q8test::DbHolder holder(Db("nippo.db"), kWriteLock);
  ASSERT_TRUE(holder.held());
  CdDBConnection_LITE conn;
  NUNVList routes;
  routes.AddString("Q8TT_NIPPO", "nippo.db");
  ASSERT_EQ(conn.Open(dir_.path().c_str(), 0, &routes, 0, 30), 0);
  conn.set_busy_tries(1);
  // SQLite's own handler waits for the writer to go; the connection makes one try, no pause.
  std::thread releaser([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.Release();
  });
  EXPECT_EQ(conn.BeginImmediate("Q8TT_NIPPO"), 0);
  releaser.join();
  EXPECT_TRUE(clock_.pauses().empty());
}

TEST_F(ConnectionTest, BusyStepIsTriedFiveTimes) {
  q8test::DbHolder holder(Db("nippo.db"), kWriteLock);
  ASSERT_TRUE(holder.held());
  const std::string trace = dir_.Sub("trace.log");
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  ASSERT_EQ(conn.SetTracePath(trace.c_str()), 0);
  EXPECT_EQ(conn.Query("INSERT INTO Q8TT_NIPPO_X VALUES (2, 'w', 1)", nullptr), kDBBusy);
  EXPECT_EQ(clock_.pauses(), (std::vector<uint32_t>{1000, 1000, 1000, 1000}));
  EXPECT_EQ(conn.GetErrorCode(), 5);
  EXPECT_STREQ(conn.GetErrorMsg(), "database is locked");
  // One error block after the last try, no access line, no duration.
  EXPECT_EQ(LogText(trace),
            "@ INSERT INTO Q8TT_NIPPO_X VALUES (2, 'w', 1)\r\n"
            "@ db=[nippo.db]\r\n"
            "@ ******************************\r\n"
            "@ Error      [5]\r\n"
            "@ ErrorMsg   [database is locked]\r\n"
            "@ ******************************\r\n");
  // The statement's transaction stays open for the caller to roll back.
  q8test::WriteFileBytes(trace, "");
  ASSERT_EQ(conn.Rollback(), 0);
  EXPECT_EQ(LogText(trace),
            "@ ROLLBACK Start\r\n@ db=[nippo.db]\r\n@ db=[com.db]\r\n@ ROLLBACK End\r\n");

  // Once the writer is gone during the pauses, the step goes through; the duration counts them.
  q8test::WriteFileBytes(trace, "");
  clock_.ClearPauses();
  clock_.at = 3;
  clock_.action = [&holder] { holder.Release(); };
  EXPECT_EQ(conn.Query("INSERT INTO Q8TT_NIPPO_X VALUES (2, 'w', 1)", nullptr), 0);
  EXPECT_EQ(clock_.pauses().size(), 3u);
  EXPECT_EQ(LogText(trace),
            "@ INSERT INTO Q8TT_NIPPO_X VALUES (2, 'w', 1)\r\n"
            "@ db=[nippo.db]\r\n"
            "@ 3000 msec\r\n");
  ASSERT_EQ(conn.Commit(), 0);
  EXPECT_EQ(ShellQuery(Db("nippo.db"), "SELECT count(*) FROM Q8TT_NIPPO_X;"), "2\n");
}

// The first statement of a connection reads the schema, which another process's commit keeps
// busy. That prepare waits as a busy step does: five tries, four pauses, one error block at the
// end and no access line; once the other process is done, the statement runs.
TEST_F(ConnectionTest, BusyPrepareIsTriedLikeAStep) {
  struct Case {
    const char* label;
    int releaseAt;  // the pause after which the other process commits; 0: it stays
    std::string first;
    size_t pauses;
    const char* log;
  };
  const Case kCases[] = {
      {"busy throughout", 0, "(" + std::to_string(kDBBusy) + ")", 4,
       "@ ******************************\r\n"
       "@ Error      [5]\r\n"
       "@ ErrorMsg   [database is locked]\r\n"
       "@ ******************************\r\n"},
      {"free after the second pause", 2, "nippo", 2, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    q8test::DbHolder holder(Db("nippo.db"), kExclusiveLock);
    ASSERT_TRUE(holder.held());
    const std::string log = dir_.Sub("app.log");
    q8test::WriteFileBytes(log, "");
    SetLogFile(log.c_str());
    clock_.ClearPauses();
    clock_.at = c.releaseAt;
    clock_.action = [&holder] { holder.Release(); };
    CdDBConnection_LITE conn;
    ASSERT_EQ(OpenBoth(&conn), 0);
    EXPECT_EQ(First(&conn, "SELECT src FROM Q8TT_NIPPO_X"), c.first);
    EXPECT_EQ(clock_.pauses(), std::vector<uint32_t>(c.pauses, 1000));
    EXPECT_EQ(LogText(log), c.log);
    clock_.action = nullptr;
  }
}

TEST_F(ConnectionTest, CommitTriesAndPausesAfterEachBusyTry) {
  struct Case {
    int tries;
    int releaseAt;  // the pause after which the reader goes; 0: it stays
    int rc;
    size_t pauses;
  };
  const Case kCases[] = {
      {1, 0, kDBCommitFailed, 0},    // a single busy try fails at once
      {10, 0, kDBCommitFailed, 10},  // a pause after every busy try, the last one included
      {10, 3, 0, 3},
      {0, 0, kDBCommitFailed, 0},
  };
  const std::string log = dir_.Sub("app.log");
  SetLogFile(log.c_str());
  for (const auto& c : kCases) {
    Fresh();
    CdDBConnection_LITE conn;
    ASSERT_EQ(OpenBoth(&conn), 0);
    conn.set_commit_tries(c.tries);
    ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 50", nullptr), 0);
    q8test::DbHolder reader(Db("nippo.db"), kReadLock);
    ASSERT_TRUE(reader.held());
    clock_.ClearPauses();
    clock_.at = c.releaseAt;
    clock_.action = [&reader] { reader.Release(); };
    EXPECT_EQ(conn.Commit(), c.rc) << c.tries;
    EXPECT_EQ(clock_.pauses(), std::vector<uint32_t>(c.pauses, 1000)) << c.tries;
    reader.Release();
    // A failed commit leaves the file unmarked: the rollback passes it over, and only closing
    // the file ends SQLite's transaction.
    EXPECT_EQ(conn.Rollback(), 0);
    EXPECT_EQ(conn.Close(), 0);
    EXPECT_EQ(ShellQuery(Db("nippo.db"), "SELECT n FROM Q8TT_NIPPO_X;"),
              c.rc == 0 ? "50\n" : "10\n")
        << c.tries;
  }
  EXPECT_EQ(q8test::ReadFileBytes(log), "");  // busy tries write no error block
}

TEST_F(ConnectionTest, CommitStopsAtTheFirstFileThatFails) {
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  ASSERT_EQ(conn.Query("UPDATE Q8TT_NIPPO_X SET n = 50", nullptr), 0);
  ASSERT_EQ(conn.Query("UPDATE Q8TM_COM_X SET n = 60", nullptr), 0);
  q8test::DbHolder reader(Db("nippo.db"), kReadLock);
  ASSERT_TRUE(reader.held());
  EXPECT_EQ(conn.Commit(), kDBCommitFailed);
  reader.Release();
  // The second file is still in its transaction, so the rollback undoes it.
  EXPECT_EQ(conn.Rollback(), 0);
  EXPECT_EQ(conn.Close(), 0);
  EXPECT_EQ(ShellQuery(Db("com.db"), "SELECT n FROM Q8TM_COM_X;"), "20\n");
}

TEST_F(ConnectionTest, ErrorTextIsCut) {
  CdDBConnection_LITE conn;
  ASSERT_EQ(OpenBoth(&conn), 0);
  const std::string column(300, 'q');
  EXPECT_EQ(conn.Query(("SELECT " + column + " FROM Q8TT_NIPPO_X").c_str(), nullptr),
            kDBStatementFailed);
  EXPECT_EQ(std::string(conn.GetErrorMsg()), ("no such column: " + column).substr(0, 255));
  EXPECT_EQ(conn.GetErrorCode(), 1);
  ASSERT_EQ(conn.Query("SELECT src FROM Q8TT_NIPPO_X", nullptr), 0);
  EXPECT_EQ(conn.GetErrorCode(), 0);
}

TEST_F(ConnectionTest, CopyDirCopiesATree) {
  std::filesystem::create_directories(dir_.Sub("src/sub"));
  q8test::WriteFileBytes(dir_.Sub("src/sub/a.txt"), "abc");
  std::filesystem::create_directories(dir_.Sub("dst"));
  q8test::WriteFileBytes(dir_.Sub("dst/extra.txt"), "keep");
  CdDBConnection_LITE conn;
  EXPECT_EQ(conn.CopyDir(dir_.Sub("src").c_str(), dir_.Sub("dst").c_str()), 0);
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("dst/sub/a.txt")), "abc");
  EXPECT_EQ(q8test::ReadFileBytes(dir_.Sub("dst/extra.txt")), "keep");

  const std::string log = dir_.Sub("app.log");
  SetLogFile(log.c_str());
  clock_.FailNext(platform::Op::kCopy, platform::Error::kDiskFull);
  EXPECT_EQ(conn.CopyDir(dir_.Sub("src").c_str(), dir_.Sub("dst2").c_str()), kDBCopyDirFailed);
  EXPECT_EQ(conn.GetErrorCode(), static_cast<int>(platform::Error::kDiskFull));
  EXPECT_STREQ(conn.GetErrorMsg(), platform::ErrorText(platform::Error::kDiskFull));
  EXPECT_EQ(LogText(log), std::string("@ ******************************\r\n@ Error      [") +
                              std::to_string(static_cast<int>(platform::Error::kDiskFull)) +
                              "]\r\n@ ErrorMsg   [disk full]\r\n"
                              "@ ******************************\r\n");
}

}  // namespace
