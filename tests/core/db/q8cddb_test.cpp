// The object statement against the report database, with the sqlite3 shell as the oracle: stored
// SQL texts, loading a row into an object, counts, maxima, id allocation, the object-level writes
// and loading lists. The statement's text alone is tested in q8cddb_text_test.cpp.
#include "core/db/q8cddb.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/db/cddbconnection.h"
#include "core/object/cq8index.h"
#include "core/object/cq8object.h"
#include "core/object/cq8objects.h"
#include "core/object/result_codes.h"
#include "tests/core/db/sample_db.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace {

using q8test::RecordingConnection;

// A case row of Q8TT_NIPPO_MANAGE (table id 00001) as a record class maps it.
class CaseRow : public CQ8Object {
 public:
  // Names the table that the inserts, updates and deletes of this object write to.
  int GetStoreName(std::string* out) override {
    *out = "Q8TT_NIPPO_MANAGE";
    return 0;
  }
  // Names the table of id counters, which an insert without a given id reads and advances.
  int GetIndexTableName(std::string* out) override {
    *out = "Q8TT_NIPPO_INDEX";
    return 0;
  }
  // Selects the counter row: the id for a new case comes from the row whose tblid is this text.
  int GetTableID(std::string* out) override {
    *out = "00001";
    return 0;
  }
  // Supplies the value bound to the statement's "?"; an empty text binds nothing. The returned
  // pointer points into the caller's string and is valid only as long as that string is unchanged.
  const char* GetParamID(std::string* out) override {
    *out = param;
    return out->c_str();
  }
  // Collects what a load hands over. The key column does not arrive here; its value becomes the
  // object id, which is why the expected maps below have no ID entry.
  int SetDBValue(const char* column, const char* value) override {
    loaded[column] = value;
    return 0;
  }
  // Feeds both INSERT and UPDATE. A null name contributes no column at all, so an update then
  // leaves the stored name untouched, whereas an empty name is written as NULL. The first failing
  // column ends the call.
  int SetFieldValues(Q8CdDB* statement) override {
    int rc = statement->SetColumn("cdealer", dealer);
    if (rc == 0) rc = statement->SetColumn("managename", name);
    return rc;
  }
  // The same pairs serve two purposes: in an INSERT they become extra columns, in an UPDATE or
  // DELETE they become the WHERE conditions. An object without pairs therefore addresses the whole
  // table.
  int SetKeyValues(Q8CdDB* statement) override {
    for (const auto& [column, value] : keys) {
      const int rc = statement->SetKeyVal(column.c_str(), value.c_str());
      if (rc != 0) return rc;
    }
    return 0;
  }
  // Drops only the loaded values; param, the fields to write and the keys stay set, so one object
  // can be loaded repeatedly.
  void Clear() override { loaded.clear(); }

  std::string param;
  int dealer = 0;
  // Not owned: the text must outlive the statement call that reads it.
  const char* name = nullptr;
  std::vector<std::pair<std::string, std::string>> keys;
  std::map<std::string, std::string> loaded;
};

// --- against the report database -------------------------------------------------------------

class Q8CdDBOnDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets its own copy of the sample in a temporary directory, so writes and deletions
    // cannot reach another test.
    db_ = q8test::CopySampleDb(dir_.path());
    NUNVList routes;
    routes.AddString("Q8TT_NIPPO", "q8nippo.db");
    ASSERT_EQ(conn_.Open(dir_.path().c_str(), 0, &routes, 0, -1), 0);
  }
  // Runs in the sqlite3 shell, a separate process with its own connection. It sees changes made
  // through conn_ only after a commit, and it stands in for another writer in the locking tests.
  std::string Shell(const std::string& sql) { return q8test::Sqlite3Output(db_, sql); }
  // The group's "BEGIN IMMEDIATE", taken once until the commit, as the application takes it.
  Q8CdDB::BeginTableFn BeginOnce() {
    return [this](const char* table) {
      // Counts the requests, not the transactions: two inserts in one group give 2 although only
      // the first one begins anything.
      ++begins_;
      if (begun_) return 0;
      const int rc = conn_.BeginImmediate(table);
      // A failed begin leaves the flag down, so the next request tries again instead of assuming
      // the lock is held.
      begun_ = rc == 0;
      return rc;
    };
  }
  // Lowers the flag along with the commit; otherwise the next group would skip its begin and
  // allocate ids without the write lock.
  int Commit() {
    begun_ = false;
    return conn_.Commit();
  }

  q8test::TempDir dir_;
  std::string db_;
  RecordingConnection conn_;
  bool begun_ = false;
  int begins_ = 0;
};

TEST_F(Q8CdDBOnDbTest, StoredTexts) {
  // The texts vary what surrounds the SQL: enclosing quotes, trailing blanks and line ends,
  // nothing at all, and quotes inside the text that have to survive.
  Shell(
      "INSERT INTO Q8TT_NIPPO_SYNTAX (syid, SQLREAL) VALUES"
      " ('0000900001', '\"select ID from Q8TT_NIPPO where nmid=?\"'),"
      " ('0000900002', 'select ID from Q8TT_NIPPO where nmid=?   ' || char(13, 10) || '  '),"
      " ('0000900003', '\"select ID from Q8TT_NIPPO\" ' || char(10)),"
      " ('0000900004', ''),"
      " ('0000900005', NULL),"
      " ('0000900006', '   '),"
      " ('0000900007', '\"'),"
      " ('0000900008', 'select \"ID\" from Q8TT_NIPPO');");
  struct Case {
    const char* syid;
    int rc;
    const char* text;
  };
  // Trimming comes before the quotes are taken off: in 0000900003 a blank and a line feed follow
  // the closing quote, and the quote still goes. A lone quote is not empty when trimmed, so it
  // passes with code 0 and leaves "". The eleven-character id must not match by its first ten
  // characters.
  const Case kCases[] = {
      {"0000900001", 0, "select ID from Q8TT_NIPPO where nmid=?"},
      {"0000900002", 0, "select ID from Q8TT_NIPPO where nmid=?"},
      {"0000900003", 0, "select ID from Q8TT_NIPPO"},
      {"0000900004", kDBEmptyStoredSql, "unset"},
      {"0000900005", kDBEmptyStoredSql, "unset"},
      {"0000900006", kDBEmptyStoredSql, "unset"},  // blanks only: empty once trimmed
      {"0000900007", 0, ""},
      {"0000900008", 0, "select \"ID\" from Q8TT_NIPPO"},
      {"0000999999", kDBNoStoredSql, "unset"},
      {"00009000011", kDBNoStoredSql, "unset"},
  };
  for (const auto& c : kCases) {
    Q8CdDB db(&conn_);
    db.SetTable("Q8TT_NIPPO_SYNTAX");
    // A failed lookup must leave the caller's string alone, which "unset" shows.
    std::string text = "unset";
    EXPECT_EQ(db.Select_SQL_Real(c.syid, &text), c.rc) << c.syid;
    EXPECT_EQ(text, c.text) << c.syid;
    // The id is bound, not written into the text.
    EXPECT_EQ(conn_.texts.back(), "select syid,SQLREAL from Q8TT_NIPPO_SYNTAX where syid=?");
    EXPECT_EQ(conn_.params.back(), c.syid);
  }

  Q8CdDB db(&conn_);
  std::string text;
  // The table has to be set before the lookup; without it there is no place to search, even for an
  // id that exists.
  EXPECT_EQ(db.Select_SQL_Real("0000100001", &text), kDBNothingOpen);  // no syntax table
  db.SetTable("Q8TT_NIPPO_SYNTAX");
  EXPECT_EQ(db.Select_SQL_Real("", &text), kDBNullArgument);
  EXPECT_EQ(db.Select_SQL_Real("0000100001", nullptr), 0);
  EXPECT_EQ(db.Select_SQL_Real("0000999999", nullptr), 0);  // nothing asked, nothing checked
  // The parameter is cleared afterwards: the next statement binds nothing.
  db.SetSql("select ID from Q8TT_NIPPO");
  ASSERT_EQ(db.Select_Sql(0, 0), 0);
  // The recorder notes "(none)" for a statement run without a bound value. A leftover id would
  // make this plain select fail, since it has no "?".
  EXPECT_EQ(conn_.params.back(), "(none)");
}

// A stored text read under the connection's write transaction is read once while that
// transaction lasts, since no other process can change it then. Every other time it is read
// again: without the write transaction (another process may write), after a transaction ended,
// and after this connection changed any row.
TEST_F(Q8CdDBOnDbTest, StoredTextsAreKeptOnlyUnderTheWriteTransaction) {
  Shell(
      "CREATE TABLE Q8TT_NIPPO_SYNTAX2 (syid TEXT PRIMARY KEY, SQLREAL TEXT);"
      "INSERT INTO Q8TT_NIPPO_SYNTAX2 VALUES ('0000100001', 'from the second table');"
      "INSERT INTO Q8TT_NIPPO_SYNTAX VALUES ('0000900001', 'v1');");
  // Writes from the shell process, so the connection under test gets no notice of the change.
  auto setText = [this](const char* text) {
    Shell(std::string("UPDATE Q8TT_NIPPO_SYNTAX SET SQLREAL = '") + text +
          "' WHERE syid = '0000900001';");
  };
  // Number of recorded statements at the end of the previous read; any growth since then counts as
  // a query.
  size_t reads = 0;
  // The text, and whether it took a query.
  auto read = [this, &reads](const char* table = "Q8TT_NIPPO_SYNTAX",
                             const char* syid = "0000900001") {
    // A new statement object for each read, so a text that is kept must be held beyond the life of
    // the statement that fetched it.
    Q8CdDB db(&conn_);
    db.SetTable(table);
    std::string text;
    const int rc = db.Select_SQL_Real(syid, &text);
    const bool queried = conn_.texts.size() > reads;
    reads = conn_.texts.size();
    // A failure shows its code in parentheses, so one string carries the text or the error, and
    // also whether the database was asked.
    return (rc == 0 ? text : "(" + std::to_string(rc) + ")") + (queried ? " read" : " kept");
  };

  EXPECT_EQ(read(), "v1 read");
  setText("v2");  // no write transaction here: another process may write at any time
  EXPECT_EQ(read(), "v2 read");

  ASSERT_EQ(conn_.BeginImmediate("Q8TT_NIPPO"), 0);
  // The first read inside the transaction still asks the database; only the second may use the
  // kept text.
  EXPECT_EQ(read(), "v2 read");
  EXPECT_EQ(read(), "v2 kept");
  // The same id in another table is another text.
  EXPECT_EQ(read("Q8TT_NIPPO_SYNTAX2", "0000100001"), "from the second table read");
  EXPECT_EQ(read(), "v2 kept");
  // What makes the memo sound: no other process can write meanwhile.
  EXPECT_NE(q8test::RunSqlite3(db_, "UPDATE Q8TT_NIPPO_SYNTAX SET SQLREAL = 'x';"), 0);
  // This connection's own write, to any table of the file, is followed.
  ASSERT_EQ(
      conn_.Query("UPDATE Q8TT_NIPPO_SYNTAX SET SQLREAL = 'v3' WHERE syid = '0000900001'", nullptr),
      0);
  EXPECT_EQ(read(), "v3 read");
  EXPECT_EQ(read(), "v3 kept");
  // A change in an unrelated table is enough to drop the kept text, so no one has to work out
  // which rows a statement touched.
  ASSERT_EQ(conn_.Query("DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID = 3", nullptr), 0);
  EXPECT_EQ(read(), "v3 read");
  // The rollback takes v3 back as well, so the following read must find v2 again and not the text
  // kept before it.
  ASSERT_EQ(conn_.Rollback(), 0);
  EXPECT_EQ(read(), "v2 read");

  ASSERT_EQ(conn_.BeginImmediate("Q8TT_NIPPO"), 0);
  EXPECT_EQ(read(), "v2 read");
  ASSERT_EQ(conn_.Commit(), 0);
  // The commit released the lock, so the other process can write again and a text kept from that
  // transaction would now be stale.
  setText("v4");
  EXPECT_EQ(read(), "v4 read");
  ASSERT_EQ(conn_.BeginImmediate("Q8TT_NIPPO"), 0);
  EXPECT_EQ(read(), "v4 read");  // kept from no earlier transaction
  // A failed lookup is never kept.
  EXPECT_EQ(read("Q8TT_NIPPO_SYNTAX", "0000999999"),
            "(" + std::to_string(kDBNoStoredSql) + ") read");
  EXPECT_EQ(read("Q8TT_NIPPO_SYNTAX", "0000999999"),
            "(" + std::to_string(kDBNoStoredSql) + ") read");
  ASSERT_EQ(conn_.Rollback(), 0);
}

TEST_F(Q8CdDBOnDbTest, StoredTextLoadsAnObject) {
  Q8CdDB db(&conn_);
  db.SetTable("Q8TT_NIPPO_SYNTAX");
  std::string text;
  ASSERT_EQ(db.Select_SQL_Real("0000100001", &text), 0);
  db.SetSql(text.c_str());
  CaseRow row;
  row.param = "1";
  // A leftover from an earlier load: it has to be gone afterwards, since the whole map is
  // compared.
  row.loaded["stale"] = "x";
  ASSERT_EQ(db.Select_Sql(&row), 0);
  EXPECT_EQ(row.GetObjID(), 1);
  const std::map<std::string, std::string> kExpected = {
      {"cdealer", "101"},
      {"cenduser", "201"},
      {"manageid", "11"},
      {"managename", "\xE4\xBD\x90\xE8\x97\xA4"},  // UTF-8 as stored: the values convert it
  };
  EXPECT_EQ(row.loaded, kExpected);

  // Case 2 has no end user: NULL reads as "".
  row.param = "2";
  // The statement is run again without setting its text; the object's parameter is asked for anew
  // on each select.
  ASSERT_EQ(db.Select_Sql(&row), 0);
  EXPECT_EQ(row.loaded["cenduser"], "");
  EXPECT_EQ(row.loaded["managename"], "Suzuki");

  // No row: the object is cleared and not found.
  row.param = "9";
  // Cleared even on a miss, so values of case 2 cannot be taken for those of the missing case.
  EXPECT_EQ(db.Select_Sql(&row), kDBRowOutOfRange);
  EXPECT_TRUE(row.loaded.empty());
}

TEST_F(Q8CdDBOnDbTest, ABoundParameterNeedsAQuestionMark) {
  Shell("INSERT INTO Q8TT_NIPPO_SYNTAX VALUES ('0000900010', 'select ID from Q8TT_NIPPO_MANAGE');");
  Q8CdDB db(&conn_);
  db.SetTable("Q8TT_NIPPO_SYNTAX");
  std::string text;
  ASSERT_EQ(db.Select_SQL_Real("0000900010", &text), 0);
  db.SetSql(text.c_str());
  CaseRow row;
  row.param = "1";
  // The text has no "?", so a value with nowhere to go fails the statement instead of being
  // dropped silently.
  EXPECT_EQ(db.Select_Sql(&row), kDBStatementFailed);
  row.param = "";
  EXPECT_EQ(db.Select_Sql(&row), 0);  // nothing bound: the first case
  EXPECT_EQ(row.GetObjID(), 1);
  // 128 characters are already one too many, and the refusal comes as an argument error rather
  // than a failed statement.
  row.param = std::string(128, '1');
  EXPECT_EQ(db.Select_Sql(&row), kDBNullArgument);  // longer than a parameter holds
}

TEST_F(Q8CdDBOnDbTest, ColumnNamesAndTheKeyColumn) {
  struct Case {
    const char* label;
    const char* sql;
    const char* key;  // key column; null keeps "ID"
    int rc;
    const char* names;
    int keyIndex;
  };
  // A column name loses its table qualifier and any function around it: "max(a.ID)" and "min(ID"
  // both become ID, and "count(*)" becomes "*". The key column is then looked for without regard
  // to case, so "a.id" matches ID at index 1.
  const Case kCases[] = {
      {"aggregate over a qualified id",
       "select max(a.ID) as \"max(a.ID)\", a.nmid from Q8TT_NIPPO a", nullptr, 0, "ID,nmid", 0},
      {"qualified names, the key in another case",
       "select b.cdealer as \"b.cdealer\", a.ID as \"a.id\" from Q8TT_NIPPO a, Q8TT_NIPPO_MANAGE b",
       nullptr, 0, "cdealer,id", 1},
      {"count of all", "select count(*) as \"count(*)\", min(ID) as \"min(ID\" from Q8TT_NIPPO",
       nullptr, 0, "*,ID", 1},
      {"another key column", "select SID_ATTACH, id from Q8TT_NIPPO_ATTACH", "SID_ATTACH", 0,
       "SID_ATTACH,id", 0},
      {"no key column", "select nmid, sdate from Q8TT_NIPPO", nullptr, kDBRowOutOfRange, "", -1},
      {"empty key column", "select ID from Q8TT_NIPPO", "", kDBRowOutOfRange, "", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Q8CdDB db(&conn_);
    if (c.key != nullptr) db.SetKeyColumn(c.key);
    db.SetSql(c.sql);
    // The query has to run first, because column count and names come from the open result.
    ASSERT_EQ(db.ExecQuery(), 0);
    std::unique_ptr<NUNVList> names;
    // A value that no case expects, so the -1 of a failure is shown to be written and not left
    // over.
    int keyIndex = 7;
    EXPECT_EQ(db.GetColumnNames(db.GetColumnCount(), &names, &keyIndex), c.rc);
    EXPECT_EQ(keyIndex, c.keyIndex);
    std::string joined;
    for (int i = 0; names && i < names->count(); ++i) {
      const char* name = nullptr;
      // The column names are stored as the values of the list's items, not as their names.
      names->GetValueAt(i, &name);
      joined += (i > 0 ? "," : "") + std::string(name);
    }
    EXPECT_EQ(joined, c.names);
  }
  Q8CdDB db(&conn_);
  std::unique_ptr<NUNVList> names;
  int keyIndex = 0;
  // Zero columns is refused as an argument error, ahead of any search for the key.
  EXPECT_EQ(db.GetColumnNames(0, &names, &keyIndex), kDBNullArgument);
}

TEST_F(Q8CdDBOnDbTest, LoadingARow) {
  // The trailing CR LF is stored on purpose: the first case expects the loaded note to be "x"
  // alone.
  Shell("UPDATE Q8TT_NIPPO SET Note='x' || char(13, 10) WHERE ID=2;");
  struct Case {
    const char* label;
    const char* sql;
    bool detail;
    int rc;
    int id;
    std::map<std::string, std::string> loaded;
  };
  // The limit is the number of digits, not the range of an int: 1000000000 would fit in 32 bits
  // and is still refused. Text is accepted when it reads as an integer, so '00042  ' gives 42,
  // while 5.0 is refused although its value is whole.
  const Case kCases[] = {
      {"every column by its bare name",
       "select a.ID, a.Note, a.jutyu from Q8TT_NIPPO a where a.ID=2",
       true,
       0,
       2,
       {{"Note", "x"}, {"jutyu", "118000"}}},
      {"without detail only the id", "select ID, Note from Q8TT_NIPPO where ID=2", false, 0, 2, {}},
      {"the id column may come last",
       "select Note, ID from Q8TT_NIPPO where ID=1",
       true,
       0,
       1,
       {{"Note", "first visit"}}},
      {"no row", "select ID from Q8TT_NIPPO where ID=0", true, kDBRowOutOfRange, 0, {}},
      {"a NULL id",
       "select NULL as ID, Note from Q8TT_NIPPO where ID=1",
       true,
       kDBRowOutOfRange,
       0,
       {}},
      {"an id that is no integer",
       "select 'x' || ID as ID from Q8TT_NIPPO where ID=1",
       true,
       kDBRowOutOfRange,
       0,
       {}},
      // An id holds nine digits and a sign, whatever the column's type.
      {"the largest id",
       "select 999999999 as ID from Q8TT_NIPPO where ID=1",
       false,
       0,
       999999999,
       {}},
      {"the smallest id",
       "select -999999999 as ID from Q8TT_NIPPO where ID=1",
       false,
       0,
       -999999999,
       {}},
      {"ten digits are no id",
       "select 1000000000 as ID from Q8TT_NIPPO where ID=1",
       false,
       kDBRowOutOfRange,
       0,
       {}},
      {"nor negative",
       "select -1000000000 as ID from Q8TT_NIPPO where ID=1",
       false,
       kDBRowOutOfRange,
       0,
       {}},
      {"nor past an int",
       "select 9223372036854775807 as ID from Q8TT_NIPPO where ID=1",
       false,
       kDBRowOutOfRange,
       0,
       {}},
      {"a text id", "select '00042  ' as ID from Q8TT_NIPPO where ID=1", false, 0, 42, {}},
      {"a text id of ten digits",
       "select '1000000000' as ID from Q8TT_NIPPO where ID=1",
       false,
       kDBRowOutOfRange,
       0,
       {}},
      {"a real is no id",
       "select 5.0 as ID from Q8TT_NIPPO where ID=1",
       false,
       kDBRowOutOfRange,
       0,
       {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Q8CdDB db(&conn_);
    db.SetSql(c.sql);
    CaseRow row;
    row.set_detail(c.detail);
    EXPECT_EQ(db.Select_Sql(&row), c.rc);
    // A refused row leaves the object id at 0, so callers can tell an unloaded object by its id.
    EXPECT_EQ(row.GetObjID(), c.id);
    EXPECT_EQ(row.loaded, c.loaded);
  }

  Q8CdDB db(&conn_);
  EXPECT_EQ(db.LoadRow(nullptr, nullptr, 1, 0), kDBNullArgument);
}

TEST_F(Q8CdDBOnDbTest, FieldListGoesFirst) {
  Q8CdDB db(&conn_);
  // Two placeholders: the first is reserved for the field list, the second takes the id, whatever
  // the order of the calls that follow.
  db.SetSql("select %s from Q8TT_NIPPO a, Q8TT_NIPPO_MANAGE b where b.ID=a.nmid and a.ID=%s");
  // Added before the fields on purpose. Filling the placeholders in call order would put the 2
  // behind "select".
  ASSERT_EQ(db.AddID(2), 0);
  ASSERT_EQ(db.AddFieldName("b.cdealer"), 0);
  ASSERT_EQ(db.AddFieldName(""), 0);  // passed over
  ASSERT_EQ(db.AddFieldName("a.ID"), 0);
  CaseRow row;
  ASSERT_EQ(db.Select_Sql(&row), 0);
  EXPECT_EQ(conn_.texts.back(),
            "select b.cdealer,a.ID from Q8TT_NIPPO a, Q8TT_NIPPO_MANAGE b where b.ID=a.nmid and "
            "a.ID=2");
  EXPECT_EQ(row.GetObjID(), 2);
  // The qualified "b.cdealer" arrives under its bare name, and a.ID is used up as the object id.
  EXPECT_EQ(row.loaded, (std::map<std::string, std::string>{{"cdealer", "101"}}));
}

TEST_F(Q8CdDBOnDbTest, CountsAndMaximaUnderTheKeyConditions) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, const char*>> keys;
    int count;
    const char* max;
    const char* countText;
  };
  const Case kCases[] = {
      {"no conditions", {}, 5, "20240228", "SELECT count(ID) FROM Q8TT_NIPPO"},
      {"one condition",
       {{"nmid", "3"}},
       2,
       "20240228",
       "SELECT count(ID) FROM Q8TT_NIPPO WHERE nmid='3'"},
      {"two conditions",
       {{"nmid", "1"}, {"tanto", "11"}},
       2,
       "20240215",
       "SELECT count(ID) FROM Q8TT_NIPPO WHERE nmid='1' and tanto='11'"},
      {"a quote stays inside the literal",
       {{"tantoname", "x' or '1'='1"}},
       0,
       "",
       "SELECT count(ID) FROM Q8TT_NIPPO WHERE tantoname='x'' or ''1''=''1'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Q8CdDB db(&conn_);
    db.SetTableName("Q8TT_NIPPO");
    // Conditions are joined with "and", and each value is written as a quoted literal. The quotes
    // inside x' or '1'='1 are doubled, so it is compared as one odd name and matches 0 rows rather
    // than all five.
    for (const auto& [name, value] : c.keys) ASSERT_EQ(db.SetKeyVal(name, value), 0);
    EXPECT_EQ(db.GetCount_Sql(), c.count);
    EXPECT_EQ(conn_.texts.back(), c.countText);
    std::string max = "unset";
    // Runs under the same key conditions as the count: reports of case 3 give the maximum
    // 20240228, those of case 1 by tanto 11 give 20240215.
    EXPECT_EQ(db.GetNewSeq_Sql("sdate", &max), 0);
    EXPECT_EQ(max, c.max);
  }

  Shell("DELETE FROM Q8TT_NIPPO_SHOHIN;");
  Q8CdDB empty(&conn_);
  empty.SetTableName("Q8TT_NIPPO_SHOHIN");
  EXPECT_EQ(empty.GetCount_Sql(), 0);
  std::string max = "unset";
  // A maximum over no rows is NULL in SQL. It is a success with an empty text, so the caller has
  // to handle "" itself.
  EXPECT_EQ(empty.GetNewSeq_Sql("ID", &max), 0);
  EXPECT_EQ(max, "");

  Q8CdDB noTable(&conn_);
  EXPECT_EQ(noTable.GetCount_Sql(), kDBNothingOpen);
  EXPECT_EQ(noTable.GetNewSeq_Sql("ID", &max), kDBNothingOpen);
  // The missing column is reported although the table is missing too, so the arguments are checked
  // first.
  EXPECT_EQ(noTable.GetNewSeq_Sql(nullptr, &max), kDBNullArgument);
}

TEST_F(Q8CdDBOnDbTest, IdsCountOnInsideTheWriteTransaction) {
  // Taking the write lock before the counter is read keeps two processes from reading the same
  // last id and handing it out twice.
  ASSERT_EQ(conn_.BeginImmediate("Q8TT_NIPPO_INDEX"), 0);
  Q8CdDB db(&conn_);
  db.SetTableName("Q8TT_NIPPO_INDEX");
  std::string id;
  // There is no counter row for 00007 yet, so the first call inserts one starting at 1 and the
  // next call updates it to 2.
  ASSERT_EQ(db.GetNextIndexID("00007", &id), 0);
  EXPECT_EQ(id, "1");
  EXPECT_EQ(conn_.texts.back(), "INSERT INTO Q8TT_NIPPO_INDEX (lastid,tblid) VALUES (1,'00007')");
  ASSERT_EQ(db.GetNextIndexID("00007", &id), 0);
  EXPECT_EQ(id, "2");
  EXPECT_EQ(conn_.texts.back(), "UPDATE Q8TT_NIPPO_INDEX SET lastid=2 WHERE tblid='00007'");
  // Each table id counts on its own; the calls for 00007 have no effect on 00002.
  ASSERT_EQ(db.GetNextIndexID("00002", &id), 0);
  EXPECT_EQ(id, "6");  // the sample's last report is 5

  // Another writer waits at its own "BEGIN IMMEDIATE" until the commit.
  std::string out;
  // Fails because the write lock is still held here, before the commit below.
  EXPECT_NE(q8test::RunSqlite3(db_, "BEGIN IMMEDIATE; COMMIT;", &out), 0);
  ASSERT_EQ(Commit(), 0);
  EXPECT_EQ(Shell("SELECT tblid, lastid FROM Q8TT_NIPPO_INDEX ORDER BY tblid;"),
            "00001|3\n00002|6\n00007|2\n");
  EXPECT_EQ(db.GetNextIndexID("", &id), kDBNothingOpen);
}

TEST_F(Q8CdDBOnDbTest, CounterValuesThatGiveNoId) {
  struct Case {
    const char* stored;
    int rc;
    const char* after;  // lastid afterwards
  };
  // Named strings, since the cases keep only pointers into them; a temporary would be gone before
  // the loop runs.
  const std::string kMax = std::to_string(INT_MAX);
  const std::string kBelowMax = std::to_string(INT_MAX - 1);
  // INT_MAX is the last id that can be given out: from INT_MAX - 1 the counter reaches it, and
  // from there the next call is refused and the stored value stays. Negative and non-numeric
  // counters are refused as well instead of restarting at 1, which could repeat ids.
  const Case kCases[] = {
      {kBelowMax.c_str(), 0, kMax.c_str()},
      {kMax.c_str(), kDBBadCounter, kMax.c_str()},
      {"-1", kDBBadCounter, "-1"},
      {"'7x'", kDBBadCounter, "7x"},
      {"NULL", 0, "1"},  // an empty counter counts as 0
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    // The stored value goes into the SQL as it is, so a case brings its own quotes for a text and
    // NULL stays a keyword.
    Shell(std::string("UPDATE Q8TT_NIPPO_INDEX SET lastid=") + c.stored + " WHERE tblid='00002';");
    Q8CdDB db(&conn_);
    db.SetTableName("Q8TT_NIPPO_INDEX");
    std::string id = "unset";
    EXPECT_EQ(db.GetNextIndexID("00002", &id), c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(id, "unset");
    }
    // Committed after a refusal too, so the shell would see a counter that had been changed by
    // mistake.
    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(Shell("SELECT lastid FROM Q8TT_NIPPO_INDEX WHERE tblid='00002';"),
              std::string(c.after) + "\n");
  }
}

TEST_F(Q8CdDBOnDbTest, InsertWithANewId) {
  CaseRow row;
  row.dealer = 105;
  row.name = "O'Neil";
  Q8CdDB db(&conn_, BeginOnce());
  // Id 0 asks for a new id: the begin function is called, the counter goes from 3 to 4, and the
  // object receives the id along with the row.
  ASSERT_EQ(db.Insert_Sql(&row, 0, nullptr), 0);
  EXPECT_EQ(row.GetObjID(), 4);  // the sample's counter for cases stands at 3
  EXPECT_EQ(db.GetMode(), Q8CdDB::kModeInsert);
  EXPECT_EQ(conn_.texts.back(),
            "INSERT INTO Q8TT_NIPPO_MANAGE (ID,cdealer,managename) VALUES (4,105,'O''Neil')");

  // A second insert of the group in the same transaction begins nothing more.
  CaseRow second;
  // The key pair is written between the ID and the field columns.
  second.keys = {{"manageid", "12"}};
  Q8CdDB again(&conn_, BeginOnce());
  // The last argument is the object whose fields are written, while the first supplies the keys
  // and receives the id. So the row gets '12' from second, but 105 and O'Neil from row.
  ASSERT_EQ(again.Insert_Sql(&second, 0, &row), 0);
  EXPECT_EQ(second.GetObjID(), 5);
  EXPECT_EQ(begins_, 2);
  EXPECT_EQ(conn_.texts.back(),
            "INSERT INTO Q8TT_NIPPO_MANAGE (ID,manageid,cdealer,managename) "
            "VALUES (5,'12',105,'O''Neil')");
  ASSERT_EQ(Commit(), 0);
  EXPECT_EQ(Shell("SELECT ID, cdealer, manageid, managename FROM Q8TT_NIPPO_MANAGE WHERE ID>3;"),
            "4|105||O'Neil\n5|105|12|O'Neil\n");
  // The counter is committed together with the two rows and stands at the last id handed out.
  EXPECT_EQ(Shell("SELECT lastid FROM Q8TT_NIPPO_INDEX WHERE tblid='00001';"), "5\n");
}

TEST_F(Q8CdDBOnDbTest, InsertWithAGivenIdAndAnOrderColumn) {
  Shell("CREATE TABLE Q8TT_NIPPO_ORD (ID INTEGER, ord INTEGER, cdealer, managename);");
  class OrderRow : public CaseRow {
   public:
    // Only the table differs from CaseRow; the fields written are inherited.
    int GetStoreName(std::string* out) override {
      *out = "Q8TT_NIPPO_ORD";
      return 0;
    }
  } row;
  row.dealer = 1;
  row.name = "";
  Q8CdDB db(&conn_);
  // A new row starts with its own id as its order value, hence 40 in both columns.
  db.SetOrderColumn("ord");
  // A given id bypasses the counter, so the statement gets along without a begin function.
  ASSERT_EQ(db.Insert_Sql(&row, 40, nullptr), 0);
  EXPECT_EQ(row.GetObjID(), 40);
  EXPECT_EQ(begins_, 0);
  ASSERT_EQ(Commit(), 0);
  EXPECT_EQ(Shell("SELECT ID, ord, cdealer, coalesce(managename, 'null') FROM Q8TT_NIPPO_ORD;"),
            "40|40|1|null\n");
}

TEST_F(Q8CdDBOnDbTest, InsertThatCannotAllocate) {
  CaseRow row;
  Q8CdDB noBegin(&conn_);
  // A new id needs the write lock, and without a begin function there is no way to take it, so the
  // insert stops before touching the counter.
  EXPECT_EQ(noBegin.Insert_Sql(&row, 0, nullptr), kQ8NoApp);

  Shell("UPDATE Q8TT_NIPPO_INDEX SET lastid=" + std::to_string(INT_MAX) + " WHERE tblid='00001';");
  Q8CdDB full(&conn_, BeginOnce());
  EXPECT_EQ(full.Insert_Sql(&row, 0, nullptr), kDBBadCounter);
  ASSERT_EQ(Commit(), 0);
  // A refused allocation must not leave a row behind: the sample's three cases are still all there
  // is.
  EXPECT_EQ(Shell("SELECT count(*) FROM Q8TT_NIPPO_MANAGE;"), "3\n");

  class NoCounter : public CaseRow {
   public:
    // The object's own error code comes back from the insert unchanged.
    int GetIndexTableName(std::string*) override { return kQ8NoStore; }
  } noCounter;
  Q8CdDB db(&conn_, BeginOnce());
  EXPECT_EQ(db.Insert_Sql(&noCounter, 0, nullptr), kQ8NoStore);
  Q8CdDB noConnection(nullptr);
  // Id 9 is given, so no counter is involved, and the missing connection alone stops the insert.
  EXPECT_EQ(noConnection.Insert_Sql(&row, 9, nullptr), kQ8NoApp);
}

TEST_F(Q8CdDBOnDbTest, UpdateAndDeleteByIdOrByKeys) {
  CaseRow row;
  row.dealer = 777;
  // Shift_JIS bytes in the object; the statement is sent with the same character in UTF-8, as the
  // expected text shows.
  row.name = "\x93\xFA";
  Q8CdDB update(&conn_);
  ASSERT_EQ(update.Update_Sql(&row, 2), 0);
  EXPECT_EQ(row.GetObjID(), 2);
  EXPECT_EQ(update.GetMode(), Q8CdDB::kModeUpdate);
  EXPECT_EQ(conn_.texts.back(),
            "UPDATE Q8TT_NIPPO_MANAGE SET cdealer=777,managename='\xE6\x97\xA5' WHERE ID=2");
  Q8CdDB missing(&conn_);
  // An update by id that matches no row counts as a failure, so a record deleted meanwhile is
  // noticed.
  EXPECT_EQ(missing.Update_Sql(&row, 99), kDBNoRowUpdated);
  Q8CdDB zero(&conn_);
  // An explicit id of 0 is refused. Reading it as "no id" would turn the call into an update of
  // the whole table.
  EXPECT_EQ(zero.Update_Sql(&row, 0), kDBRowOutOfRange);

  // Without key conditions an update covers the table.
  CaseRow all;
  all.dealer = 5;
  Q8CdDB everything(&conn_);
  ASSERT_EQ(everything.Update_Sql(&all), 0);
  EXPECT_EQ(conn_.texts.back(), "UPDATE Q8TT_NIPPO_MANAGE SET cdealer=5");

  CaseRow byKey;
  byKey.keys = {{"manageid", "11"}};
  Q8CdDB remove(&conn_);
  // The condition matches two of the three cases, so only case 2 remains, with the values written
  // above.
  ASSERT_EQ(remove.Delete_Sql(&byKey), 0);
  EXPECT_EQ(remove.GetMode(), Q8CdDB::kModeDelete);
  EXPECT_EQ(conn_.texts.back(), "DELETE FROM Q8TT_NIPPO_MANAGE WHERE manageid='11'");
  ASSERT_EQ(Commit(), 0);
  EXPECT_EQ(Shell("SELECT ID, cdealer, managename FROM Q8TT_NIPPO_MANAGE;"), "2|5|\xE6\x97\xA5\n");
  // The schema takes the cases' reports and their rows along.
  EXPECT_EQ(Shell("SELECT group_concat(ID) FROM Q8TT_NIPPO;"), "3\n");

  Q8CdDB byId(&conn_);
  ASSERT_EQ(byId.Delete_Sql(&row, 2), 0);
  EXPECT_EQ(conn_.texts.back(), "DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID=2");
  Q8CdDB zeroDelete(&conn_);
  // As with the update, a zero id is an error here, in contrast to the call without an id, which
  // follows the keys.
  EXPECT_EQ(zeroDelete.Delete_Sql(&row, 0), kDBRowOutOfRange);
  CaseRow none;
  Q8CdDB wipe(&conn_);
  // No id and no keys: the statement has no WHERE and empties the table.
  ASSERT_EQ(wipe.Delete_Sql(&none), 0);
  EXPECT_EQ(conn_.texts.back(), "DELETE FROM Q8TT_NIPPO_MANAGE");
  ASSERT_EQ(Commit(), 0);
  EXPECT_EQ(Shell("SELECT count(*) FROM Q8TT_NIPPO_MANAGE;"), "0\n");
}

TEST_F(Q8CdDBOnDbTest, SortOrderQuotesTheKeysItWritesBack) {
  // A text key that would widen an unquoted WHERE to every row.
  Shell(
      "CREATE TABLE Q8TT_NIPPO_ORD (ID TEXT, ord INTEGER);"
      "INSERT INTO Q8TT_NIPPO_ORD VALUES ('1', 10), ('2', 20), ('3 or 1=1', 30), ('4', 40);");
  class OrderRow : public CQ8Object {
   public:
    int GetStoreName(std::string* out) override {
      *out = "Q8TT_NIPPO_ORD";
      return 0;
    }
  } table;
  class IdList : public CQ8Objects {
   public:
    // The list needs bare elements only, as the ids are all that matters for the new order.
    CQ8Object* NewItem() override { return new CQ8Object; }
  } moved, none;
  ASSERT_EQ(moved.AddID(4, false), 0);
  Q8CdDB db(&conn_);
  db.SetOrderColumn("ord");
  db.SetSql("select ID, ord from Q8TT_NIPPO_ORD order by ord");
  // Moves id 4 to position 2 and deals the existing order values out again in sequence. The order
  // 1, 2, '3 or 1=1', 4 becomes 1, 4, 2, '3 or 1=1', and these take 10, 20, 30 and 40.
  ASSERT_EQ(db.UpdateSortOrder(&table, &moved, 2), 0);
  ASSERT_EQ(Commit(), 0);
  // The inner ORDER BY sorts the rows before they are joined, so the text shows the new sequence
  // with its values.
  EXPECT_EQ(Shell("SELECT group_concat(ID || ':' || ord, ',') FROM "
                  "(SELECT * FROM Q8TT_NIPPO_ORD ORDER BY ord);"),
            "1:10,4:20,2:30,3 or 1=1:40\n");
  EXPECT_EQ(conn_.texts.back(), "UPDATE Q8TT_NIPPO_ORD SET ord=40 WHERE ID='3 or 1=1'");

  Q8CdDB noOrder(&conn_);
  // Neither an order column nor a SQL text is set, so there is no order to change.
  EXPECT_EQ(noOrder.UpdateSortOrder(&table, &moved, 1), kDBNothingOpen);
  // An empty list or a position of 0 means nothing to move and succeeds before the missing order
  // column is noticed.
  EXPECT_EQ(noOrder.UpdateSortOrder(&table, &none, 1), 0);
  EXPECT_EQ(noOrder.UpdateSortOrder(&table, &moved, 0), 0);
  Q8CdDB noColumn(&conn_);
  noColumn.SetOrderColumn("ord");
  noColumn.SetSql("select ID from Q8TT_NIPPO_ORD");
  // The order column is set but the select does not return it, so the old order values cannot be
  // read.
  EXPECT_EQ(noColumn.UpdateSortOrder(&table, &moved, 1), kDBNoColumn);
}

// --- loading lists ---------------------------------------------------------------------------

// A list of case rows that can leave ids out and counts what it was asked.
class CaseList : public CQ8Objects {
 public:
  CQ8Object* NewItem() override {
    // Simulates a failed allocation; the loader must cope with a null element.
    if (failNew) return nullptr;
    return new CaseRow;
  }
  bool IsExcluded(CQ8Object* element) override {
    // Counting the questions lets a test tell "not asked" from "asked and kept".
    ++excludeAsked;
    return excluded.count(element->GetObjID()) > 0;
  }
  const char* GetParamID(std::string* out) override {
    *out = param;
    return out->c_str();
  }
  std::set<int> excluded;
  int excludeAsked = 0;
  bool failNew = false;
  std::string param;
};

// Positions as "-" for an empty one, else the element's id, joined by ",".
template <typename List>
std::string Positions(const List& list) {
  std::string text;
  for (int i = 0; i < list.count(); ++i) {
    // Positions in front of a loaded page exist but hold no element, so null is an expected result
    // here.
    const CQ8Object* element = list.item(i);
    text += (i > 0 ? "," : "") + (element ? std::to_string(element->GetObjID()) : "-");
  }
  return text;
}

std::string Ids(int from, int to) {
  std::string text;
  for (int i = from; i <= to; ++i) text += (i > from ? "," : "") + std::to_string(i);
  return text;
}

std::string Empties(int n) {
  std::string text;
  // Each "-" is followed by a comma, also the last, so the text can go straight before Ids:
  // Empties(2) + Ids(3, 4) gives "-,-,3,4".
  for (int i = 0; i < n; ++i) text += "-,";
  return text;
}

class Q8CdDBListTest : public Q8CdDBOnDbTest {
 protected:
  void SetUp() override {
    // The base set-up must come first, since Shell needs the copied database.
    Q8CdDBOnDbTest::SetUp();
    // 25 products with ids 1-25: row k (from 0) has id k + 1.
    Shell(
        "DELETE FROM Q8TT_NIPPO_SHOHIN;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
        "INSERT INTO Q8TT_NIPPO_SHOHIN (ID, nmid) SELECT i, i % 3 FROM n;");
  }
};

TEST_F(Q8CdDBListTest, PagesKeepTheirRowPositions) {
  struct Case {
    const char* label;
    const char* where;
    // Row numbers count from 0 and both ends are included, so 0 to 4 is five rows. An end of 0
    // means up to the last row.
    int start;
    int end;
    std::set<int> excluded;
    int rc;
    std::string positions;
    int total;
  };
  // Rows 40 to 49 lie beyond 25 rows, so the ten-row window moves back to the last page, which
  // starts at 20. With 2 and 4 excluded, a window of five reads on to id 7 to fill its places. A
  // page reports the count of all matching rows, here still 25, while loading everything reports
  // the elements kept: five rows less two give 3.
  const Case kCases[] = {
      {"page 20-29 of 25", "", 20, 29, {}, 0, Empties(20) + Ids(21, 25), 25},
      {"a page beyond the last moves onto it", "", 40, 49, {}, 0, Empties(20) + Ids(21, 25), 25},
      {"first page", "", 0, 4, {}, 0, Ids(1, 5), 25},
      {"exclusions give their place to the next rows", "", 0, 4, {2, 4}, 0, "1,3,5,6,7", 25},
      {"everything", "", 0, 0, {}, 0, Ids(1, 25), 25},
      {"everything from a row on", "", 5, 0, {}, 0, Empties(5) + Ids(6, 25), 25},
      {"everything with exclusions", "where ID<=5", 0, 0, {1, 5}, 0, "2,3,4", 3},
      {"no row", "where ID>25", 0, 9, {}, 0, "", 0},
      {"an empty window runs nothing", "", 5, 4, {}, 0, "", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Q8CdDB db(&conn_);
    db.SetSql((std::string("select ID, nmid from Q8TT_NIPPO_SHOHIN ") + c.where + " order by ID")
                  .c_str());
    CaseList list;
    list.excluded = c.excluded;
    // Emptied just before the select, so any recorded statement belongs to it.
    conn_.texts.clear();
    EXPECT_EQ(db.Select_Sql(&list, c.start, c.end), c.rc);
    EXPECT_EQ(Positions(list), c.positions);
    EXPECT_EQ(list.total(), c.total);
    // Holds for the window 5 to 4 alone; a start of 5 with end 0 is a real request for the
    // remaining rows.
    if (c.start > c.end && c.end > 0) {
      EXPECT_TRUE(conn_.texts.empty());
    }
  }
}

TEST_F(Q8CdDBListTest, ElementsGetTheListsDetailFlag) {
  Q8CdDB db(&conn_);
  db.SetSql("select ID, nmid from Q8TT_NIPPO_SHOHIN where ID<=3 order by ID");
  CaseList list;
  list.excluded = {2};
  list.set_detail(false);
  ASSERT_EQ(db.Select_Sql(&list, 0, 0), 0);
  // Ids only, and never asked about: the exclusion needs the row's values.
  EXPECT_EQ(Positions(list), "1,2,3");
  EXPECT_EQ(list.excludeAsked, 0);
  EXPECT_TRUE(static_cast<CaseRow*>(list.item(0))->loaded.empty());

  list.set_detail(true);
  // Loading again replaces the earlier elements; appending would have given 1,2,3,1,3.
  ASSERT_EQ(db.Select_Sql(&list, 0, 0), 0);
  EXPECT_EQ(Positions(list), "1,3");
  EXPECT_EQ(list.excludeAsked, 3);
  // Item 1 is now id 3, because the excluded row left no gap, and its nmid is 3 % 3 = 0.
  EXPECT_EQ(static_cast<CaseRow*>(list.item(1))->loaded,
            (std::map<std::string, std::string>{{"nmid", "0"}}));
}

TEST_F(Q8CdDBListTest, TheListsParameterIsBound) {
  Q8CdDB db(&conn_);
  db.SetSql("select ID from Q8TT_NIPPO_SHOHIN where nmid=? order by ID");
  CaseList list;
  list.param = "1";
  ASSERT_EQ(db.Select_Sql(&list, 0, 2), 0);
  EXPECT_EQ(Positions(list), "1,4,7");
  // Ids 1, 4, 7 up to 25 have nmid 1, nine in all, although the window loads just three.
  EXPECT_EQ(list.total(), 9);
  EXPECT_EQ(conn_.params.back(), "1");
  // The count binds it too.
  EXPECT_EQ(conn_.texts[conn_.texts.size() - 2],
            "SELECT COUNT(*) " + std::string(10, ' ') + "from Q8TT_NIPPO_SHOHIN where nmid=? ");
}

TEST_F(Q8CdDBListTest, RowsWithoutIdsAndFailures) {
  // abs() of the smallest integer fails when a step reaches row 4.
  Shell("UPDATE Q8TT_NIPPO_SHOHIN SET nmid=-9223372036854775808 WHERE ID=4;");
  CaseList list;
  Q8CdDB db(&conn_);
  // Every row lacks an id: an empty, cleared list and no failure.
  db.SetSql("select NULL as ID, nmid from Q8TT_NIPPO_SHOHIN");
  EXPECT_EQ(db.Select_Sql(&list, 0, 9), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.total(), 0);
  db.SetSql("select NULL as ID, nmid from Q8TT_NIPPO_SHOHIN");
  // A start of 3 would normally leave three empty positions; with no usable row the list is
  // cleared altogether.
  EXPECT_EQ(db.Select_Sql(&list, 3, 0), 0);
  EXPECT_EQ(list.count(), 0);

  // No key column: nothing is made.
  db.SetSql("select nmid from Q8TT_NIPPO_SHOHIN");
  // Without a key column no row can get an id, which is reported as an error, unlike rows whose id
  // is merely NULL.
  EXPECT_EQ(db.Select_Sql(&list, 0, 0), kDBRowOutOfRange);
  EXPECT_EQ(list.count(), 0);

  // A step that fails after rows were loaded fails the select.
  Q8CdDB failing(&conn_);
  // Reading in rowid order brings out rows 1 to 3 before abs() fails on row 4, so the error
  // arrives in the middle of loading.
  failing.SetSql("select ID, abs(nmid) as n from Q8TT_NIPPO_SHOHIN order by rowid");
  EXPECT_EQ(failing.Select_Sql(&list, 0, 0), kDBStepFailed);

  // An element that cannot be made ends the select where it stands.
  Q8CdDB noElement(&conn_);
  noElement.SetSql("select ID from Q8TT_NIPPO_SHOHIN order by ID");
  list.failNew = true;
  // The two positions before the start are already in place when the first element fails, which is
  // why the count is 2.
  EXPECT_EQ(noElement.Select_Sql(&list, 2, 0), kDBNoMemory);
  EXPECT_EQ(list.count(), 2);

  Q8CdDB noSql(&conn_);
  EXPECT_EQ(noSql.Select_Sql(&list, 0, 0), kDBNothingOpen);
  // The cast picks the list form of the call; a bare nullptr carries no list type.
  EXPECT_EQ(noSql.Select_Sql(static_cast<CaseList*>(nullptr), 0, 0), kDBNullArgument);
}

TEST_F(Q8CdDBListTest, IdListsLoadTheSameWay) {
  Q8CdDB db(&conn_);
  db.SetSql("select ID from Q8TT_NIPPO_SHOHIN where ID in (%s) order by ID");
  // The whole id list replaces the one "%s", so the statement matches five rows.
  ASSERT_EQ(db.AddIDList("3,5,7,9,11"), 0);
  CQ8Index index;
  index.set_detail(false);
  // Rows 3 and 4 of the five are ids 9 and 11, placed behind three empty positions just as in a
  // list of objects.
  ASSERT_EQ(db.Select_Sql(&index, 3, 4), 0);
  EXPECT_EQ(Positions(index), "-,-,-,9,11");
  EXPECT_EQ(index.total(), 5);
  ASSERT_EQ(db.Select_Sql(&index, 0, 0), 0);
  EXPECT_EQ(Positions(index), "3,5,7,9,11");
  EXPECT_EQ(index.total(), 5);
}

// A statement without a connection must answer each call below with kQ8NoApp instead of reaching
// for the database, even with SQL text and tables set.
TEST(Q8CdDBNoApp, EveryRunWithoutAConnection) {
  Q8CdDB db(nullptr);
  db.SetSql("select ID from Q8TT_NIPPO");
  db.SetTableName("Q8TT_NIPPO");
  db.SetTable("Q8TT_NIPPO_SYNTAX");
  CaseRow row;
  std::string text;
  EXPECT_EQ(db.Select_Sql(0, 0), kQ8NoApp);
  EXPECT_EQ(db.ExecQuery(), kQ8NoApp);
  EXPECT_EQ(db.CountRows(), kQ8NoApp);
  EXPECT_EQ(db.NextRow(), kQ8NoApp);
  // Reports the end, so a loop that reads until the end stops at once.
  EXPECT_TRUE(db.IsEOF());
  EXPECT_EQ(db.GetColumnCount(), kQ8NoApp);
  EXPECT_EQ(db.GetCount_Sql(), kQ8NoApp);
  EXPECT_EQ(db.Update_Sql(&row, 1), kQ8NoApp);
  EXPECT_EQ(db.Delete_Sql(&row, 1), kQ8NoApp);
  EXPECT_EQ(db.Select_SQL_Real("0000100001", &text), kQ8NoApp);
  CaseList list;
  EXPECT_EQ(db.Select_Sql(&list, 0, 9), kQ8NoApp);
  EXPECT_EQ(db.Select_Sql(&list, 0, 0), kQ8NoApp);
  std::string name = "unset";
  EXPECT_EQ(db.GetColumnName(&name, 0), kQ8NoApp);
  // The name is emptied on failure, so a caller that ignores the code does not go on with an older
  // name.
  EXPECT_EQ(name, "");
  // The missing output is reported ahead of the missing connection.
  EXPECT_EQ(db.GetColumnName(nullptr, 0), kDBNullArgument);
  std::optional<std::string> value = "unset";
  EXPECT_EQ(db.GetColumnValue(&value, 0), kQ8NoApp);
  // The old value is dropped too, leaving no value rather than an empty text.
  EXPECT_FALSE(value.has_value());
  EXPECT_EQ(db.GetColumnValue(nullptr, 0), kDBNullArgument);
}

}  // namespace
