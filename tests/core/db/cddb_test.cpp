// The statement: builders and literals as exact SQL texts, then selects, counts, paging, reads,
// sorting and writes against the report database, with the sqlite3 shell as the oracle.
#include "core/db/cddb.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/db/cddbconnection.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/core/db/sample_db.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace {

using q8test::RecordingConnection;

// A statement whose "?" text a test can set; the subclasses set it in the system.
class ParamDB : public CdDB {
 public:
  void SetParam(const char* text) { param_.Set(text); }
};

// Each route pairs the start of a table name with a file in dir. One route therefore covers
// several tables: Q8TT_NIPPO also takes Q8TT_NIPPO_SHOHIN, and Q8TM takes both Q8TM_INDEX and
// Q8TMPR_INDEX. The result is the code of Open, which callers check against 0.
int OpenRoutes(CdDBConnection_LITE* conn, const std::string& dir,
               const std::vector<std::pair<const char*, const char*>>& routes) {
  NUNVList list;
  for (const auto& [prefix, file] : routes) list.AddString(prefix, file);
  return conn->Open(dir.c_str(), 0, &list, 0, -1);
}

// Folds the return code and the text into one string, so that a single comparison checks both. On
// failure the text is dropped and "code N" stands in its place.
std::string Built(const CdDB& db) {
  std::string out;
  const int rc = db.BuildSql(&out);
  return rc == 0 ? out : "code " + std::to_string(rc);
}

// Every held row as "v1|v2|..." ("-" for a placeholder row), rows joined by ";".
std::string HeldRows(const CdDB& db) {
  std::string text;
  // Entry 0 of rows() holds the column names, so the rows proper start at 1 and held_count() is
  // the last valid index.
  for (int row = 1; row <= db.held_count(); ++row) {
    const NUNVList* list = db.rows()[static_cast<size_t>(row)].get();
    std::string line;
    if (list->count() == 0) line = "-";
    for (int i = 0; i < list->count(); ++i) {
      const char* value = nullptr;
      list->GetValueAt(i, &value);
      // std::string needs a non-null pointer. That holds here because a select stores SQL NULL as
      // an empty text.
      line += (i > 0 ? "|" : "") + std::string(value);
    }
    text += (row > 1 ? ";" : "") + line;
  }
  return text;
}

// --- literals and builders -------------------------------------------------------------------

TEST(CdDBText, EscapeQuotesDoublesEveryQuoteByte) {
  struct Case {
    const char* label;
    const char* in;
    std::string out;
  };
  // Doubling works on bytes, without looking for character borders. In Shift_JIS the second byte
  // of a character is 0x40 or higher, so a quote byte (0x27) is never half of one, and "it's"
  // simply grows from 4 bytes to 5.
  const Case kCases[] = {
      {"plain", "abc", "abc"},
      {"one quote", "it's", "it''s"},
      {"quotes at both ends", "'x'", "''x''"},
      {"kanji next to a quote", "\x93\xFA'\x96\x7B", "\x93\xFA''\x96\x7B"},
      // A lead byte with a quote behind it is no character: the quote must still be doubled,
      // or it would close the literal.
      {"stray lead byte before a quote", "\x81'", "\x81''"},
      {"stray lead byte before a quote, then SQL", "\x81' or 1=1 --", "\x81'' or 1=1 --"},
      {"half-width katakana stays single", "\xB1'", "\xB1''"},
      {"CR LF are no concern here", "a\r\nb", "a\r\nb"},
      {"empty", "", ""},
      {"null", nullptr, ""},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CdDB::EscapeQuotes(c.in), c.out) << c.label;
  }
}

// One list of column settings feeds all three builders on the same object, so each case also shows
// that building one text leaves the columns as they were for the next.
TEST(CdDBBuild, InsertUpdateAndDeleteTexts) {
  enum Kind { kLiteral, kString };
  // kLiteral goes through SetValue and lands in the SQL as written; kString goes through
  // SetValueStr, which puts quotes around the text and doubles those inside.
  struct Op {
    Kind kind;
    const char* column;
    const char* arg;  // null: SQL NULL
  };
  // Insert and update need a table and at least one column, delete only a table. Without them the
  // builder answers kDBNothingOpen, spelled here the way the checks below spell a failure.
  const std::string kMissing = "code " + std::to_string(kDBNothingOpen);
  struct Case {
    const char* label;
    std::vector<Op> ops;
    const char* table;
    const char* where;
    std::string insert;
    std::string update;
    std::string remove;
  };
  // The texts are compared byte for byte, so the case of NULL counts: insert writes "NULL", update
  // writes "null". A null value has two effects: on an empty list it adds the column as NULL, but
  // on a column already set it takes the column out. After a=1, b=2, a=null only b is left, and
  // the update does not touch a at all.
  const Case kCases[] = {
      {"literals and a quoted text, with WHERE",
       {{kLiteral, "ID", "5"}, {kString, "Name", "It's"}},
       "T",
       "ID=5",
       "INSERT INTO T (ID,Name) VALUES (5,'It''s')",
       "UPDATE T SET ID=5,Name='It''s' WHERE ID=5",
       "DELETE FROM T WHERE ID=5"},
      {"no WHERE covers the table",
       {{kLiteral, "a", "1"}},
       "T",
       nullptr,
       "INSERT INTO T (a) VALUES (1)",
       "UPDATE T SET a=1",
       "DELETE FROM T"},
      {"an empty WHERE is none",
       {{kLiteral, "a", "1"}},
       "T",
       "",
       "INSERT INTO T (a) VALUES (1)",
       "UPDATE T SET a=1",
       "DELETE FROM T"},
      {"an empty literal is written NULL",
       {{kLiteral, "a", ""}, {kLiteral, "b", "2"}},
       "T",
       "b=2",
       "INSERT INTO T (a,b) VALUES (NULL,2)",
       "UPDATE T SET a=null,b=2 WHERE b=2",
       "DELETE FROM T WHERE b=2"},
      {"a null literal on an empty list sets the column NULL",
       {{kLiteral, "a", nullptr}},
       "T",
       nullptr,
       "INSERT INTO T (a) VALUES (NULL)",
       "UPDATE T SET a=null",
       "DELETE FROM T"},
      {"a null literal removes a column already set",
       {{kLiteral, "a", "1"}, {kLiteral, "b", "2"}, {kString, "a", nullptr}},
       "T",
       nullptr,
       "INSERT INTO T (b) VALUES (2)",
       "UPDATE T SET b=2",
       "DELETE FROM T"},
      {"a column set again keeps its place",
       {{kLiteral, "a", "1"}, {kLiteral, "b", "2"}, {kString, "a", "x"}},
       "T",
       nullptr,
       "INSERT INTO T (a,b) VALUES ('x',2)",
       "UPDATE T SET a='x',b=2",
       "DELETE FROM T"},
      {"an empty text is an empty quoted literal",
       {{kString, "a", ""}},
       "T",
       nullptr,
       "INSERT INTO T (a) VALUES ('')",
       "UPDATE T SET a=''",
       "DELETE FROM T"},
      {"no columns", {}, "T", "a=1", kMissing, kMissing, "DELETE FROM T WHERE a=1"},
      {"no table", {{kLiteral, "a", "1"}}, "", nullptr, kMissing, kMissing, kMissing},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    CdDB db;
    db.SetTable(c.table);
    for (const auto& op : c.ops) {
      const int rc =
          op.kind == kLiteral ? db.SetValue(op.column, op.arg) : db.SetValueStr(op.column, op.arg);
      ASSERT_EQ(rc, 0);
    }
    // The same string receives all three texts, so a builder has to replace what it holds; one
    // that appended would fail from the second check on.
    std::string out;
    int rc = db.BuildInsertSql(&out);
    EXPECT_EQ(rc == 0 ? out : "code " + std::to_string(rc), c.insert);
    rc = db.BuildUpdateSql(&out, c.where);
    EXPECT_EQ(rc == 0 ? out : "code " + std::to_string(rc), c.update);
    rc = db.BuildDeleteSql(&out, c.where);
    EXPECT_EQ(rc == 0 ? out : "code " + std::to_string(rc), c.remove);
  }
}

TEST(CdDBBuild, RefusesBadArguments) {
  CdDB db;
  db.SetTable("T");
  EXPECT_EQ(db.SetValue("", "1"), kDBNullArgument);
  EXPECT_EQ(db.SetValue(nullptr, "1"), kDBNullArgument);
  // With a table and a column in place, the null output pointer is the only thing wrong in the
  // insert, update and delete calls that follow.
  ASSERT_EQ(db.SetValue("a", "1"), 0);
  EXPECT_EQ(db.BuildInsertSql(nullptr), kDBNullArgument);
  EXPECT_EQ(db.BuildUpdateSql(nullptr, nullptr), kDBNullArgument);
  EXPECT_EQ(db.BuildDeleteSql(nullptr, nullptr), kDBNullArgument);
  // No SQL text is set either, so this also fixes the order of the checks: the null output is
  // reported before the missing text.
  EXPECT_EQ(db.BuildSql(nullptr), kDBNullArgument);
  EXPECT_EQ(Built(db), "code " + std::to_string(kDBNothingOpen));  // no SQL text
  // The number of flags is itself no valid position, since positions count from 0. The value -1 is
  // different: the tests below use it to switch every place at once.
  EXPECT_EQ(db.SetQuote(CdDB::kQuoteFlags, true), kDBNullArgument);
}

// An overlong name is shortened without an error code, and null sets an empty name. The builders
// treat an empty name as no table, so a null here shows up only later, as kDBNothingOpen.
TEST(CdDBBuild, TableNameIsCutAt255Bytes) {
  CdDB db;
  db.SetTable(std::string(300, 'T').c_str());
  EXPECT_EQ(db.table(), std::string(255, 'T'));
  db.SetTable(nullptr);
  EXPECT_EQ(db.table(), "");
}

TEST(CdDBBuild, PlacesAreFilledInOrderAndNothingElseIsRead) {
  // BuildSql puts this many blanks before the statement. They are as long as "SELECT COUNT(*) "
  // (16 bytes), so a count text can begin with that and keep everything behind it at the same
  // offset.
  const std::string kBlanks(CdDB::kBuildPrefix, ' ');
  struct Case {
    const char* label;
    const char* sql;
    std::vector<int> quoted;  // places whose value is escaped
    std::vector<const char*> values;
    std::string out;
  };
  // Places count from 0, and only %s is one. A flag doubles quotes inside the value but adds none
  // around it; those belong to the SQL text. With the flag on place 1 alone, the value o'k stays
  // raw in place 0 and becomes o''k in place 1. The text is filled in one pass: a value "%s" put
  // into place 0 is not taken as a place, so "2" goes to the next real one.
  const Case kCases[] = {
      {"a quoted place and a raw one",
       "select %s from T where a='%s' order by a",
       {1},
       {"x,y", "it's"},
       "select x,y from T where a='it''s' order by a"},
      {"the flag goes by position",
       "a='%s' and b='%s'",
       {1},
       {"o'k", "o'k"},
       "a='o'k' and b='o''k'"},
      {"more places than values", "a=%s and b=%s and c=%s", {}, {"1"}, "a=1 and b=%s and c=%s"},
      {"a value holding %s is not filled again",
       "a='%s' and b='%s'",
       {},
       {"%s", "2"},
       "a='%s' and b='2'"},
      {"a LIKE pattern passes", "a like '%s'", {0}, {"%ab_%"}, "a like '%ab_%'"},
      {"%% and %d are no places",
       "a like 'x%%' and b=%d and c=%s",
       {},
       {"7"},
       "a like 'x%%' and b=%d and c=7"},
      {"a lone % at the end", "a=%s%", {}, {"1"}, "a=1%"},
      {"a null value is empty", "a='%s'", {0}, {nullptr}, "a=''"},
      {"no values", "select * from T", {}, {}, "select * from T"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    CdDB db;
    db.SetSql(c.sql);
    // The flags are set before the values arrive, so the result is the same whether a value is
    // escaped when it is stored or when the text is built.
    for (int pos : c.quoted) db.SetQuote(pos, true);
    ASSERT_EQ(db.SetIDs(c.values), 0);
    EXPECT_EQ(Built(db), kBlanks + c.out);
  }
}

// A second SetIDs drops the whole earlier list, not just the entries it covers: after {"c"} the
// old "b" is gone and the second place stays "%s". The flags belong to the statement and outlast
// the values, until SetQuote turns them off and "d'" passes unchanged.
TEST(CdDBBuild, SetIDsReplacesThePlaceValues) {
  CdDB db;
  db.SetSql("%s-%s");
  db.SetQuote(-1, true);
  ASSERT_EQ(db.SetIDs({"a'", "b"}), 0);
  ASSERT_EQ(db.SetIDs({"c"}), 0);
  EXPECT_EQ(Built(db), std::string(CdDB::kBuildPrefix, ' ') + "c-%s");
  db.SetQuote(-1, false);
  ASSERT_EQ(db.SetIDs({"d'"}), 0);
  EXPECT_EQ(Built(db), std::string(CdDB::kBuildPrefix, ' ') + "d'-%s");
}

// --- keys ------------------------------------------------------------------------------------

TEST(CdDBKeys, Base36) {
  // Both tables below share this shape; out is the text expected in the output string, also when
  // rc reports a failure.
  struct Case {
    const char* in;
    int rc;
    std::string out;
  };
  // Leading zeros vanish, but a zero keeps one digit. 1295 is 35 * 36 + 35, the largest two-digit
  // value, hence "zz". A bad character is an error that still writes output: "36x9" returns
  // kDBNullArgument and leaves "10", the value of 36.
  const Case kToBase36[] = {
      {"35", 0, "z"},
      {"36", 0, "10"},
      {"0", 0, "0"},
      {"000", 0, "0"},
      {"", 0, ""},
      {"1295", 0, "zz"},
      {"123456789012345678", 0, "xrls1wq49ji"},
      {"36x9", kDBNullArgument, "10"},  // digits before the first other char are converted
  };
  CdDB db;
  for (const auto& c : kToBase36) {
    // The preset text shows whether the output was written: an empty input succeeds and clears it,
    // while IncBase36 further down refuses an empty input and leaves it alone.
    std::string out = "unset";
    EXPECT_EQ(db.ToBase36(c.in, &out), c.rc) << c.in;
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  // The longest accepted input has 127 digits; one more is refused as a whole, not cut. Only the
  // return code is checked for these lengths.
  EXPECT_EQ(db.ToBase36(std::string(128, '1').c_str(), &out), kDBNullArgument);
  EXPECT_EQ(db.ToBase36(std::string(127, '1').c_str(), &out), 0);
  EXPECT_EQ(db.ToBase36(nullptr, &out), kDBNullArgument);

  // A z turns into 0 and carries to the left: "az" becomes "b0", and "zz" runs out of digits and
  // grows to "100". Upper-case input is read like lower case, and the result comes out in lower
  // case.
  const Case kInc[] = {
      {"a9", 0, "aa"},
      {"zz", 0, "100"},
      {"ZZ", 0, "100"},
      {"0", 0, "1"},
      {"az", 0, "b0"},
      {"9z", 0, "a0"},
      {"", kDBNullArgument, "unset"},
  };
  for (const auto& c : kInc) {
    std::string inc = "unset";
    EXPECT_EQ(db.IncBase36(c.in, &inc), c.rc) << c.in;
    EXPECT_EQ(inc, c.out) << c.in;
  }
}

// Reads a base-36 text back as a number.
unsigned long long FromBase36(const std::string& text) {
  // Takes only 0-9 and lower-case a-z. Twelve digits stay below 36^12, about 4.7 * 10^18, and fit
  // 64 bits; a thirteenth could overflow.
  unsigned long long value = 0;
  for (char c : text) value = value * 36 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
  return value;
}

TEST(CdDBKeys, TimeKeyIsTheLocalTimeInBase36) {
  CdDB db;
  std::string key;
  // The real clock runs here, so the key cannot be compared with one fixed value. Reading the time
  // before and after the call gives the two bounds its stamp has to lie between.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(db.MakeTimeKey(&key), 0);
  const std::time_t after = std::time(nullptr);
  // The key is an 18-digit decimal number: 14 digits of date and time, then 0001. For years from
  // 2000 on it lies between 36^11 (about 1.3 * 10^17) and 36^12, which makes exactly 12 base-36
  // digits.
  ASSERT_EQ(key.size(), 12u);
  const std::string decimal = std::to_string(FromBase36(key));
  ASSERT_EQ(decimal.size(), 18u) << key;
  EXPECT_EQ(decimal.substr(14), "0001");
  // Writes a time in the layout of the key's first 14 digits. All fields have a fixed width and
  // run from year to second, so comparing two stamps as strings compares the times.
  auto stamp = [](std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return std::string(text);
  };
  EXPECT_GE(decimal.substr(0, 14), stamp(before));
  EXPECT_LE(decimal.substr(0, 14), stamp(after));
}

// The stamp comes through the platform clock; a year of 1900-1909 counts a century later.
// Expected keys worked out separately in base 36.
TEST(CdDBKeys, TimeKeyFollowsThePlatformClock) {
  struct Case {
    platform::LocalTime at;
    const char* key;
  };
  // The comment behind each key is its decimal value. For 1905 the year is raised by 100: 2005,
  // 0102, 030405 and the closing 0001 give 200501020304050001.
  const Case kCases[] = {
      {{2024, 2, 29, 23, 59, 30}, "1jcxmhh2eh0h"},  // 202402292359300001
      {{1905, 1, 2, 3, 4, 5}, "1iu7oh5e3gb5"},      // 200501020304050001
      {{2024, 12, 31, 0, 0, 0}, "1jd16bij0yyp"},    // 202412310000000001
  };
  for (const Case& c : kCases) {
    // Made inside the loop, so each case sets its time on an environment of its own.
    platform::ScopedTestEnv env;
    env.set_local_time(c.at);
    CdDB db;
    std::string key;
    ASSERT_EQ(db.MakeTimeKey(&key), 0);
    EXPECT_EQ(key, c.key) << c.at.year;
  }
}

// --- against the report database -------------------------------------------------------------

class CdDBOnDbTest : public ::testing::Test {
 protected:
  // Each test gets its own copy of the sample database in a temporary directory, so its writes
  // cannot reach another test. The single route sends every table whose name starts with
  // Q8TT_NIPPO to that copy, including the tables some tests create themselves.
  void SetUp() override {
    db_ = q8test::CopySampleDb(dir_.path());
    ASSERT_EQ(OpenRoutes(&conn_, dir_.path(), {{"Q8TT_NIPPO", "q8nippo.db"}}), 0);
  }
  // Goes to the file through the sqlite3 shell and not through conn_, so it sees only committed
  // data. A test that wrote through conn_ has to commit before it checks the result or changes
  // rows here.
  std::string Shell(const std::string& sql) { return q8test::Sqlite3Output(db_, sql); }

  // Members are destroyed in reverse order: conn_ goes first and the directory with its file last,
  // so the connection never outlives the file it has open.
  q8test::TempDir dir_;
  std::string db_;
  RecordingConnection conn_;
};

TEST_F(CdDBOnDbTest, CountTextReplacesTheSelectListAndCutsTheOrder) {
  const std::string kPrefix = "SELECT COUNT(*) ";
  struct Case {
    const char* label;
    const char* sql;
    std::vector<const char*> values;  // escaped
    std::string text;                 // what reaches the connection
    int count;
  };
  // The blanks stand where the select list stood, the 16 blanks of the built text included.
  auto blanks = [](const char* list) { return std::string(std::strlen(list), ' '); };
  // In the first case "select ID, sdate " is 17 bytes, so 17 blanks follow the count prefix before
  // "from". The cut starts at the word ORDER, which is why the blank before it stays at the end of
  // the text. The order by with two blanks is sent along and the count still comes out as 5.
  const Case kCases[] = {
      {"quoted place and ORDER BY",
       "select ID, sdate from Q8TT_NIPPO where tantoname<>'%s' ORDER BY sdate",
       {"O'Neil"},
       kPrefix + blanks("select ID, sdate ") + "from Q8TT_NIPPO where tantoname<>'O''Neil' ",
       5},
      {"lower-case order by",
       "select a.* from Q8TT_NIPPO a where a.nmid=%s order by a.ID",
       {"1"},
       kPrefix + blanks("select a.* ") + "from Q8TT_NIPPO a where a.nmid=1 ",
       2},
      {"mixed-case Order By",
       "select ID from Q8TT_NIPPO Order By ID",
       {},
       kPrefix + blanks("select ID ") + "from Q8TT_NIPPO ",
       5},
      {"two blanks between ORDER and BY are not cut",
       "select ID from Q8TT_NIPPO order  by ID",
       {},
       kPrefix + blanks("select ID ") + "from Q8TT_NIPPO order  by ID",
       5},
      // No word boundary: the count text starts at the "from" inside "fromdate", and what is
      // left of the list reads as an alias of the count.
      {"a column named fromdate",
       "select ID, sdate as fromdate from Q8TT_NIPPO where nmid=3",
       {},
       kPrefix + blanks("select ID, sdate as ") + "fromdate from Q8TT_NIPPO where nmid=3",
       2},
      {"upper-case FROM",
       "SELECT ID FROM Q8TT_NIPPO",
       {},
       kPrefix + blanks("SELECT ID ") + "FROM Q8TT_NIPPO",
       5},
      // Both words count only outside quotes: a value must not turn into SQL of the count.
      {"a FROM inside a literal of the select list",
       "select ID, '%s' as tag from Q8TT_NIPPO where nmid=3",
       {"x from Q8TT_NIPPO --"},
       kPrefix + blanks("select ID, 'x from Q8TT_NIPPO --' as tag ") +
           "from Q8TT_NIPPO where nmid=3",
       2},
      {"an ORDER BY inside a literal",
       "select ID from Q8TT_NIPPO where tantoname<>'%s' order by ID",
       {"a' order by 'b"},
       kPrefix + blanks("select ID ") + "from Q8TT_NIPPO where tantoname<>'a'' order by ''b' ",
       5},
      {"FROM and ORDER BY inside a quoted name",
       "select ID as \"from order by\" from Q8TT_NIPPO order by ID",
       {},
       kPrefix + blanks("select ID as \"from order by\" ") + "from Q8TT_NIPPO ",
       5},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    CdDB db;
    db.SetSql(c.sql);
    // Switches escaping on for every place. A plain number such as the 1 for nmid holds no quote
    // and passes unchanged.
    db.SetQuote(-1, true);
    ASSERT_EQ(db.SetIDs(c.values), 0);
    // Emptied for each case, so that the size check below proves that one count sends exactly one
    // statement.
    conn_.texts.clear();
    EXPECT_EQ(db.SelectCount(&conn_), c.count);
    ASSERT_EQ(conn_.texts.size(), 1u);
    EXPECT_EQ(conn_.texts[0], c.text);
  }
}

TEST_F(CdDBOnDbTest, CountBindsTheParameter) {
  ParamDB db;
  db.SetSql("select ID from Q8TT_NIPPO where nmid=?");
  // The text is bound to the "?" and never becomes part of the SQL. The count of 2 is the one that
  // nmid=3 written as a literal gives above.
  db.SetParam("3");
  EXPECT_EQ(db.SelectCount(&conn_), 2);
  EXPECT_EQ(conn_.params.back(), "3");
  // The connection is checked before the statement is used; the empty statement after it has a
  // connection but no SQL text and answers kDBNothingOpen.
  EXPECT_EQ(db.SelectCount(nullptr), kDBNullArgument);
  CdDB empty;
  EXPECT_EQ(empty.SelectCount(&conn_), kDBNothingOpen);
}

TEST_F(CdDBOnDbTest, SelectHoldsNamesAndRowsAsTexts) {
  // Gives the third row a note ending in blanks and a real CR LF, so that the trimming is visible:
  // only "trailing" may come back.
  Shell("UPDATE Q8TT_NIPPO SET Note='trailing  \r\n' WHERE ID=3;");
  CdDB db;
  db.SetSql("select ID, sdate, jutyu, Note, tantoname from Q8TT_NIPPO where nmid<>%s order by ID");
  ASSERT_EQ(db.SetIDs({"3"}), 0);
  ASSERT_EQ(db.Select(&conn_, 0, 0), 0);
  // The text arrives without the 16 blanks that BuildSql puts in front.
  EXPECT_EQ(conn_.texts.back(),
            "select ID, sdate, jutyu, Note, tantoname from Q8TT_NIPPO where nmid<>3 order by ID");
  EXPECT_EQ(db.GetRowCount(), 3);
  EXPECT_EQ(db.held_count(), 3);
  // NULL reads as "", text loses its trailing blanks and line end, UTF-8 stays UTF-8.
  EXPECT_EQ(HeldRows(db),
            "1|20240110||first visit|\xE4\xBD\x90\xE8\x97\xA4;"
            "2|20240215|118000|order received|\xE4\xBD\x90\xE8\x97\xA4;"
            "3|20240131||trailing|Suzuki");
  const char* value = nullptr;
  // Row 0 is the row of column names, so column 3 of it reads "Note".
  ASSERT_EQ(db.GetValue(0, 3, &value), 0);
  EXPECT_STREQ(value, "Note");
}

TEST_F(CdDBOnDbTest, PagedSelectKeepsPlaceholdersAndCountsTheWhole) {
  // Replaces the sample rows with IDs 1 to 25 without gaps, so that the ID of a row is also its
  // place in the result.
  Shell(
      "DELETE FROM Q8TT_NIPPO_SHOHIN;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
      "INSERT INTO Q8TT_NIPPO_SHOHIN (ID, nmid) SELECT i, i % 2 FROM n;");
  // start and end count from 1 and both are included; an end of 0 or -1 leaves the page open. Rows
  // before start are held as empty placeholders, rows after end are only counted. Page 11-20 of 25
  // thus holds 20 entries, the first 10 empty, with a row count of 25. Page 30-40 holds 25
  // placeholders and no value, which is why firstValued may exceed held.
  struct Case {
    const char* label;
    const char* where;  // narrows the 25 rows
    int start;
    int end;
    int held;
    int rowCount;
    int firstValued;  // rows before it are placeholders
  };
  const Case kCases[] = {
      {"page 11-20 of 25", "", 11, 20, 20, 25, 11},
      {"page 11-20 of 15", "where ID<=15", 11, 20, 15, 15, 11},
      {"page 11-20 of exactly 20", "where ID<=20", 11, 20, 20, 20, 11},
      {"everything", "", 0, 0, 25, 25, 1},
      {"everything, open end", "", 0, -1, 25, 25, 1},
      {"first 5", "", 1, 5, 5, 25, 1},
      {"from 21 without an end", "", 21, 0, 25, 25, 21},
      {"page beyond the rows", "", 30, 40, 25, 25, 30},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    CdDB db;
    db.SetSql((std::string("select ID, nmid from Q8TT_NIPPO_SHOHIN ") + c.where + " order by ID")
                  .c_str());
    ASSERT_EQ(db.Select(&conn_, c.start, c.end), 0);
    EXPECT_EQ(db.held_count(), c.held);
    EXPECT_EQ(db.GetRowCount(), c.rowCount);
    for (int row = 1; row <= db.held_count(); ++row) {
      const char* id = nullptr;
      if (row < c.firstValued) {
        EXPECT_EQ(db.rows()[static_cast<size_t>(row)]->count(), 0) << row;
        // A placeholder is a valid row without columns, so reading it gives kNUNoItem and not the
        // out-of-range code.
        EXPECT_EQ(db.GetValue(row, 0, &id), kNUNoItem) << row;
      } else {
        ASSERT_EQ(db.GetValue(row, 0, &id), 0) << row;
        EXPECT_EQ(std::string(id), std::to_string(row));  // entry k is result row k
      }
    }
    // Row and output pointer are both wrong here, and the pointer is reported first. The next call
    // has a real pointer and gets the range error.
    EXPECT_EQ(db.GetValue(c.held + 1, 0, nullptr), kDBNullArgument);
    const char* id = nullptr;
    EXPECT_EQ(db.GetValue(c.held + 1, 0, &id), kDBRowOutOfRange);
  }
}

TEST_F(CdDBOnDbTest, AStepThatFailsMidwayFailsTheSelect) {
  // abs() of the smallest integer fails when the step reaches that row, after rows were read.
  Shell("UPDATE Q8TT_NIPPO SET num=-9223372036854775808 WHERE ID=4;");
  CdDB db;
  db.SetSql("select ID, abs(num) from Q8TT_NIPPO order by ID");
  // By then rows 1 to 3 had been read. They are thrown away together with the column names, so a
  // caller cannot take a partial result for a full one, and even row 0 answers kDBNothingOpen.
  EXPECT_EQ(db.Select(&conn_, 0, 0), kDBStepFailed);
  EXPECT_TRUE(db.rows().empty());
  EXPECT_EQ(db.held_count(), 0);
  EXPECT_EQ(db.GetRowCount(), 0);
  const char* value = nullptr;
  EXPECT_EQ(db.GetValue(0, 0, &value), kDBNothingOpen);

  // The same statement on rows that do not reach the bad one reads them all.
  db.SetSql("select ID, abs(num) from Q8TT_NIPPO where ID<4 order by ID");
  ASSERT_EQ(db.Select(&conn_, 0, 0), 0);
  EXPECT_EQ(db.held_count(), 3);
}

TEST_F(CdDBOnDbTest, AFailedQueryLeavesNoRowsOfTheLastSelect) {
  CdDB db;
  // A successful select comes first so that there are rows to lose; without it the checks after
  // the failure would pass on a fresh object too.
  db.SetSql("select ID from Q8TT_NIPPO");
  ASSERT_EQ(db.Select(&conn_, 0, 0), 0);
  ASSERT_EQ(db.held_count(), 5);
  db.SetSql("select nosuchcolumn from Q8TT_NIPPO");
  EXPECT_EQ(db.Select(&conn_, 0, 0), kDBStatementFailed);
  EXPECT_TRUE(db.rows().empty());
  EXPECT_EQ(db.GetRowCount(), 0);
  // Null takes the SQL text away. The next call has neither text nor connection and reports the
  // connection.
  db.SetSql(nullptr);
  EXPECT_EQ(db.Select(&conn_, 0, 0), kDBNothingOpen);
  EXPECT_EQ(db.Select(nullptr, 0, 0), kDBNullArgument);
}

TEST_F(CdDBOnDbTest, ReadingByColumnAndFindingRows) {
  CdDB db;
  const char* value = nullptr;
  EXPECT_EQ(db.GetColumnIndex("ID"), kDBNothingOpen);
  EXPECT_EQ(db.FindRow(0, "1"), kDBNothingOpen);
  db.SetSql("select ID, sdate, Note from Q8TT_NIPPO where nmid in (1, 2) order by ID");
  ASSERT_EQ(db.Select(&conn_, 0, 0), 0);

  struct IndexCase {
    const char* name;
    int rc;
  };
  // Column names match without regard to case, and the index counts from 0. A column that exists
  // in the table but not in the select list, such as nmid, is no column of the result.
  const IndexCase kIndex[] = {
      {"ID", 0},
      {"id", 0},
      {"SDATE", 1},
      {"note", 2},
      {"nmid", kDBNoColumn},
      {"", kDBNullArgument},
      {nullptr, kDBNullArgument},
  };
  for (const auto& c : kIndex) EXPECT_EQ(db.GetColumnIndex(c.name), c.rc) << c.name;

  struct ValueCase {
    int row;
    const char* name;
    int rc;
    const char* value;  // null: none
  };
  // Reading by name has its own return values: 1 for a value found, 0 for a column that is not
  // there, and a negative code for a bad row. Reading by index returns 0 on success, so the two
  // results must not be tested the same way.
  const ValueCase kByName[] = {
      {2, "sdate", 1, "20240215"},
      {0, "note", 1, "Note"},
      {3, "Note", 1, ""},
      {1, "nmid", 0, nullptr},
      {4, "ID", kDBRowOutOfRange, nullptr},
      {-1, "ID", kDBRowOutOfRange, nullptr},
  };
  for (const auto& c : kByName) {
    // Preset to a non-null text, so that the check for null proves the call itself clears the
    // pointer when it finds nothing.
    value = "unset";
    EXPECT_EQ(db.GetValue(c.row, c.name, &value), c.rc) << c.row << c.name;
    if (c.value == nullptr) {
      EXPECT_EQ(value, nullptr) << c.row << c.name;
    } else {
      EXPECT_STREQ(value, c.value) << c.row << c.name;
    }
  }
  // A negative column is a bad argument, while 3, one past the last of the three columns, is
  // merely an item that does not exist.
  EXPECT_EQ(db.GetValue(1, -1, &value), kDBNullArgument);
  EXPECT_EQ(db.GetValue(1, 3, &value), kNUNoItem);

  struct FindCase {
    const char* name;
    const char* text;
    int rc;
  };
  // The result is the number of the matching row, counted from 1. An unknown column name gives
  // kDBNoSuchRow here, not the kDBNoColumn that GetColumnIndex returns for the same name.
  const FindCase kFind[] = {
      {"ID", "2", 2},
      {"sdate", "20240131", 3},
      {"Note", "", 3},  // NULL reads as ""
      {"ID", "9", kDBNoSuchRow},
      {"nmid", "1", kDBNoSuchRow},
      {"ID", nullptr, kDBNullArgument},
      {nullptr, "1", kDBNullArgument},
  };
  for (const auto& c : kFind) EXPECT_EQ(db.FindRow(c.name, c.text), c.rc) << c.name;
  EXPECT_EQ(db.FindRow(0, "3"), 3);

  // Changes the held row, and FindRow then finds the new text. Null is refused as a value, and row
  // 4 does not exist because the select held three.
  ASSERT_EQ(db.SetValueAt(3, 2, "changed"), 0);
  EXPECT_EQ(db.FindRow("Note", "changed"), 3);
  EXPECT_EQ(db.SetValueAt(4, 0, "x"), kDBRowOutOfRange);
  EXPECT_EQ(db.SetValueAt(1, 0, nullptr), kDBNullArgument);

  db.SetSql("select ID from Q8TT_NIPPO where ID=0");
  ASSERT_EQ(db.Select(&conn_, 0, 0), 0);
  EXPECT_EQ(db.FindRow(0, "1"), kDBNoSuchRow);
  EXPECT_EQ(db.GetColumnIndex("ID"), 0);  // the names stay readable without rows
}

// The page 3-4 leaves rows 1 and 2 as placeholders. They have no value at all, so a search for ""
// must not stop at them, although a column that is NULL does match "".
TEST_F(CdDBOnDbTest, FindRowPassesOverPlaceholders) {
  CdDB db;
  db.SetSql("select ID from Q8TT_NIPPO order by ID");
  ASSERT_EQ(db.Select(&conn_, 3, 4), 0);
  EXPECT_EQ(db.FindRow(0, ""), kDBNoSuchRow);
  EXPECT_EQ(db.FindRow(0, "4"), 4);
}

class CdDBSortTest : public CdDBOnDbTest {
 protected:
  void SetUp() override {
    // Must run first: it creates the file that the Shell call below writes to.
    CdDBOnDbTest::SetUp();
    // k: the row's label; t: a text; n: a number or empty.
    Shell(
        "CREATE TABLE Q8TT_NIPPO_SORT (k TEXT, t TEXT, n TEXT);"
        "INSERT INTO Q8TT_NIPPO_SORT VALUES"
        " ('r1', 'b', '10'), ('r2', 'a', ''), ('r3', 'B', '9'), ('r4', 'a', '10'),"
        " ('r5', CAST(X'E4BD90' AS TEXT), '-3'), ('r6', 'c', ''), ('r7', 'a', '9x');");
  }
  // The labels in row order after sorting by the given keys.
  std::string SortedLabels(const std::vector<std::pair<const char*, const char*>>& sortKeys, int* rc) {
    // Ordering by rowid gives the rows in the order they were inserted, r1 to r7, so a sort that
    // changes nothing is recognisable. If the select fails, rc keeps the caller's value.
    CdDB db;
    db.SetSql("select k, t, n from Q8TT_NIPPO_SORT order by rowid");
    if (db.Select(&conn_, 0, 0) != 0) return "select failed";
    NUNVList list;
    // Each entry is a column index and an order, both as text: 1 and -1 sort as text, 2 and -2 as
    // numbers, the minus sign meaning descending. Entries are tried in list order, a later one
    // deciding only where the earlier ones tie.
    for (const auto& [column, order] : sortKeys) list.AddString(column, order);
    *rc = db.Sort(&list);
    std::string labels;
    for (int row = 1; row <= db.held_count(); ++row) {
      const char* k = nullptr;
      db.GetValue(row, 0, &k);
      labels += (row > 1 ? "," : "") + std::string(k);
    }
    return labels;
  }
};

TEST_F(CdDBSortTest, SortsByKeysInTurn) {
  struct Case {
    const char* label;
    std::vector<std::pair<const char*, const char*>> sortKeys;
    int rc;
    const char* order;
  };
  // In the list of unusable entries, "x" is no number, 9 and -1 are no columns and 3 is no order.
  // "1 " with its trailing blank is still read as column 1, so the rows go by text and then by
  // descending label: r3, then r7,r4,r2, then r1,r6,r5. Without any usable entry the rows stay as
  // they were and the call fails.
  const Case kCases[] = {
      // Bytes compare unsigned: upper case before lower case, UTF-8 after ASCII.
      {"text ascending, then the label", {{"1", "1"}, {"0", "1"}}, 0, "r3,r2,r4,r7,r1,r6,r5"},
      {"text descending, then the label descending",
       {{"1", "-1"}, {"0", "-1"}},
       0,
       "r5,r6,r1,r7,r4,r2,r3"},
      // Numbers read their leading digits ("9x" is 9); empty values come first.
      {"number ascending, then the label", {{"2", "2"}, {"0", "1"}}, 0, "r2,r6,r5,r3,r7,r1,r4"},
      {"number descending puts empties last", {{"2", "-2"}, {"0", "1"}}, 0, "r1,r4,r3,r7,r5,r2,r6"},
      {"unusable entries are passed over",
       {{"x", "1"}, {"9", "1"}, {"-1", "1"}, {"1", "3"}, {"1 ", "1"}, {"0", "-1"}},
       0,
       "r3,r7,r4,r2,r1,r6,r5"},
      {"no usable entry", {{"x", "1"}, {"1", "5"}}, kDBNullArgument, "r1,r2,r3,r4,r5,r6,r7"},
      // Ties under the last usable key with unusable entries after it cannot be broken.
      {"ties and only unusable entries after", {{"1", "1"}, {"7", "1"}}, kDBNullArgument, ""},
  };
  for (const auto& c : kCases) {
    // Starts at 1, a value no case expects, so Sort has to set it.
    int rc = 1;
    const std::string labels = SortedLabels(c.sortKeys, &rc);
    EXPECT_EQ(rc, c.rc) << c.label;
    // An empty order means that the case fixes only the return code, because the rows have no
    // defined order after such a failure.
    if (*c.order != '\0') {
      EXPECT_EQ(labels, c.order) << c.label;
    }
  }
}

// A tie after the last key is a success, unlike in the case above, where an unusable entry still
// follows the key and turns the tie into an error.
TEST_F(CdDBSortTest, TiesUnderTheLastKeyStayTogether) {
  int rc = 1;
  const std::string labels = SortedLabels({{"1", "1"}}, &rc);
  EXPECT_EQ(rc, 0);
  // r2, r4 and r7 share "a": their order among themselves is the sort's, but they are together.
  EXPECT_EQ(labels.substr(0, 3), "r3,");
  // Each label with its comma takes 3 bytes: r3 fills bytes 0-2, the three tied rows 3-11, and the
  // rest starts at 12.
  EXPECT_EQ(labels.substr(12), "r1,r6,r5");
}

TEST_F(CdDBSortTest, ManyRowsThatArriveInOrder) {
  // The rows arrive in exactly the reverse of the order asked for, which is the kind of input that
  // drives a simple quicksort to its full depth. The numbers are stored as text, so 10000 has to
  // be compared as a number to come before 9999.
  Shell(
      "DELETE FROM Q8TT_NIPPO_SORT;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO Q8TT_NIPPO_SORT SELECT printf('r%05d', i), '', i FROM n;");
  CdDB db;
  db.SetSql("select k, t, n from Q8TT_NIPPO_SORT order by rowid");
  ASSERT_EQ(db.Select(&conn_, 0, 0), 0);
  NUNVList sortKeys;
  sortKeys.AddString("2", "-2");
  ASSERT_EQ(db.Sort(&sortKeys), 0);
  const char* first = nullptr;
  const char* last = nullptr;
  db.GetValue(1, 0, &first);
  db.GetValue(20000, 0, &last);
  EXPECT_STREQ(first, "r20000");
  EXPECT_STREQ(last, "r00001");
  // Every number must be strictly smaller than the one before. With the first and last row fixed
  // above, this also rules out a row that was lost or doubled.
  for (int row = 1; row < 20000; ++row) {
    const char* a = nullptr;
    const char* b = nullptr;
    db.GetValue(row, 2, &a);
    db.GetValue(row + 1, 2, &b);
    ASSERT_GT(std::stoi(a), std::stoi(b)) << row;
  }
}

TEST_F(CdDBSortTest, OneRowOrNoneIsSortedAlready) {
  CdDB db;
  NUNVList sortKeys;
  sortKeys.AddString("x", "1");  // would fail with rows to sort
  // No select has run yet, and this still succeeds: with fewer than two rows there is nothing to
  // compare, so the keys are not looked at.
  EXPECT_EQ(db.Sort(&sortKeys), 0);
  db.SetSql("select k from Q8TT_NIPPO_SORT where k='r1'");
  ASSERT_EQ(db.Select(&conn_, 0, 0), 0);
  EXPECT_EQ(db.Sort(&sortKeys), 0);
}

TEST_F(CdDBOnDbTest, WritesRunInTheFilesTransaction) {
  CdDB db;
  db.SetTable("Q8TT_NIPPO_SHOHIN");
  ASSERT_EQ(db.SetValue("ID", "777"), 0);
  ASSERT_EQ(db.SetValue("nmid", "3"), 0);
  ASSERT_EQ(db.Insert(&conn_, 0, 0), 0);
  // The columns stand in the order they were set, and values from SetValue go in without quotes.
  EXPECT_EQ(conn_.texts.back(), "INSERT INTO Q8TT_NIPPO_SHOHIN (ID,nmid) VALUES (777,3)");
  // Not visible outside before the commit.
  EXPECT_EQ(Shell("SELECT count(*) FROM Q8TT_NIPPO_SHOHIN WHERE ID=777;"), "0\n");

  CdDB update;
  update.SetTable("Q8TT_NIPPO_MANAGE");
  ASSERT_EQ(update.SetValueStr("managename", "O'Neil"), 0);
  ASSERT_EQ(update.Update(&conn_, "ID=2"), 0);
  // An update that meets no row reports a code of its own, while the delete below treats the same
  // situation as success. The code does not end the transaction: the insert before it is still
  // committed.
  EXPECT_EQ(update.Update(&conn_, "ID=99"), kDBNoRowUpdated);

  CdDB remove;
  remove.SetTable("Q8TT_NIPPO_SHOHIN");
  EXPECT_EQ(remove.Delete(&conn_, "ID=99"), 0);  // no row is no failure
  ASSERT_EQ(remove.Delete(&conn_, "nmid=1"), 0);
  // Three statement objects wrote through one connection, and this one commit makes all their
  // changes visible, because the transaction belongs to the connection and not to the statement.
  ASSERT_EQ(conn_.Commit(), 0);

  // The rows with nmid 1 are gone, and the inserted row 777 survives the delete because its nmid
  // is 3.
  EXPECT_EQ(Shell("SELECT ID, nmid FROM Q8TT_NIPPO_SHOHIN ORDER BY ID;"), "501|3\n503|2\n777|3\n");
  EXPECT_EQ(Shell("SELECT ID, managename FROM Q8TT_NIPPO_MANAGE WHERE ID=2;"), "2|O'Neil\n");
}

TEST_F(CdDBOnDbTest, UpdateWithoutConditionCoversTheTable) {
  ParamDB db;
  db.SetTable("Q8TT_NIPPO");
  ASSERT_EQ(db.SetValueStr("formname", "other"), 0);
  ASSERT_EQ(db.Update(&conn_, nullptr), 0);
  // The first update ran without a parameter and covered all five rows. Now the "?" in the
  // condition is bound to 3 and only the last two change. Setting formname again replaces its
  // value, so the column does not appear twice.
  db.SetParam("3");
  ASSERT_EQ(db.SetValueStr("formname", "third"), 0);
  ASSERT_EQ(db.Update(&conn_, "nmid=?"), 0);
  EXPECT_EQ(conn_.params.back(), "3");
  ASSERT_EQ(conn_.Commit(), 0);
  EXPECT_EQ(Shell("SELECT group_concat(formname, ',') FROM (SELECT formname FROM Q8TT_NIPPO "
                  "ORDER BY ID);"),
            "other,other,other,third,third\n");
}

TEST_F(CdDBOnDbTest, SelectMax) {
  CdDB db;
  db.SetTable("Q8TT_NIPPO");
  ASSERT_EQ(db.SelectMax(&conn_, "ID", "nmid=1"), 0);
  // SelectMax stores its own text as the statement's SQL, replacing whatever was there, and then
  // selects; the result is read as row 1, column 0.
  EXPECT_EQ(*db.sql(), "SELECT MAX(ID) FROM Q8TT_NIPPO WHERE nmid=1");
  const char* value = nullptr;
  ASSERT_EQ(db.GetValue(1, 0, &value), 0);
  EXPECT_STREQ(value, "2");
  // An aggregate without GROUP BY returns one row even when nothing matches, so row 1 exists and
  // the caller has to test for an empty text, not for a missing row.
  ASSERT_EQ(db.SelectMax(&conn_, "ID", "nmid=9"), 0);
  ASSERT_EQ(db.GetValue(1, 0, &value), 0);
  EXPECT_STREQ(value, "");  // MAX of no row is NULL
  EXPECT_EQ(db.SelectMax(&conn_, "", nullptr), kDBNullArgument);
  // This condition would make a statement of 267 bytes (37 before it plus 230). It is refused and
  // not cut, unlike a long table name, since a shortened condition could select other rows.
  EXPECT_EQ(db.SelectMax(&conn_, "ID", std::string(230, 'x').c_str()), kDBNullArgument);
  CdDB noTable;
  EXPECT_EQ(noTable.SelectMax(&conn_, "ID", nullptr), kDBNothingOpen);
}

// --- order moves -----------------------------------------------------------------------------

class CdDBMoveTest : public CdDBOnDbTest {
 protected:
  void SetUp() override {
    CdDBOnDbTest::SetUp();
    // The ord column has no declared type, so SQLite keeps each value as it was written: a bare 7
    // stays a number, a quoted text stays a text.
    Shell(
        "CREATE TABLE Q8TT_NIPPO_ORD (ID INTEGER, ord);"
        "INSERT INTO Q8TT_NIPPO_ORD VALUES (1, 10), (2, 20), (3, 30), (4, 40), (5, 50);");
  }
  // Builds the list MoveOrder works on: entry i has the condition "ID=i+1" as its name and the
  // order value as its value. The sequence of the entries is the current order of the rows, and a
  // null pointer stands for a NULL in the database.
  static std::unique_ptr<NUNVList> All(const std::vector<const char*>& orders) {
    auto all = std::make_unique<NUNVList>();
    for (size_t i = 0; i < orders.size(); ++i) {
      const std::string condition = "ID=" + std::to_string(i + 1);
      if (orders[i] == nullptr) {
        all->Add(condition.c_str(), nullptr, 0);
      } else {
        all->AddString(condition.c_str(), orders[i]);
      }
    }
    return all;
  }
  // "id:ord" of every row, by id.
  std::string Rows() {
    // Joining NULL with || gives NULL, and group_concat leaves such rows out. coalesce turns it
    // into the word null so that the row still shows.
    return Shell(
        "SELECT group_concat(ID || ':' || coalesce(ord, 'null'), ',') FROM "
        "(SELECT * FROM Q8TT_NIPPO_ORD ORDER BY ID);");
  }
};

TEST_F(CdDBMoveTest, MovesTargetsAndRewritesTheOrderOfTheRowsThatMove) {
  struct Case {
    const char* label;
    std::vector<int> targets;
    int offset;
    int result;
    const char* rows;
  };
  // The order values stay at their positions and the rows move across them; a positive offset goes
  // towards the front. Row 4 moved up two gives the sequence 1,4,2,3,5, so 4 takes 20, 2 takes 30
  // and 3 takes 40. The result is the new position of the first target, counted from 0. If that
  // target already stands at the end it moves towards, no row moves, not even the other targets. A
  // result of 0 can also mean that no target was in the list.
  const Case kCases[] = {
      {"one row up two places", {4}, 2, 1, "1:10,2:30,3:40,4:20,5:50\n"},
      {"one row down past the end stops at the end", {2}, -10, 4, "1:10,2:50,3:20,4:30,5:40\n"},
      {"two rows apart up one place", {2, 4}, 1, 0, "1:20,2:10,3:40,4:30,5:50\n"},
      {"first row up: nothing to do", {1, 3}, 1, 0, "1:10,2:20,3:30,4:40,5:50\n"},
      {"last row down: nothing to do", {5}, -1, 4, "1:10,2:20,3:30,4:40,5:50\n"},
      {"no target in the list", {9}, 1, 0, "1:10,2:20,3:30,4:40,5:50\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.label);
    Shell("UPDATE Q8TT_NIPPO_ORD SET ord = ID * 10;");
    // Built anew for each case, so that no case depends on what MoveOrder leaves in the list.
    auto all = All({"10", "20", "30", "40", "50"});
    NUNVList targets;
    // Targets are matched by their condition text, which has to equal the name in the full list;
    // their value plays no part and is empty.
    for (int id : c.targets) targets.AddString(("ID=" + std::to_string(id)).c_str(), "");
    CdDB db;
    db.SetTable("Q8TT_NIPPO_ORD");
    EXPECT_EQ(db.MoveOrder(&conn_, "ord", all.get(), &targets, c.offset, true), c.result);
    // Ends the transaction before the shell reads the rows and before the next case resets them
    // through the shell.
    ASSERT_EQ(conn_.Commit(), 0);
    EXPECT_EQ(Rows(), c.rows);
  }
}

TEST_F(CdDBMoveTest, OrderValuesAreWrittenAsLiterals) {
  // Row 4 moves up three places, so the new sequence is 4,1,2,3 and each row takes the value of
  // its new position: row 4 gets a'1, row 1 NULL, row 2 gets 7 and row 3 the text in brackets. Row
  // 5 is not in the list and keeps its 50.
  auto all = All({"a'1", nullptr, "7", "x) or (1=1"});
  NUNVList targets;
  targets.AddString("ID=4", "");
  CdDB db;
  db.SetTable("Q8TT_NIPPO_ORD");
  // Numeric: numbers go bare, a text that is no number is still quoted.
  EXPECT_EQ(db.MoveOrder(&conn_, "ord", all.get(), &targets, 3, true), 0);
  ASSERT_EQ(conn_.Commit(), 0);
  EXPECT_EQ(Rows(), "1:null,2:7,3:x) or (1=1,4:a'1,5:50\n");
  // One update is sent per moved row, in the new order of the rows, and the quote inside the value
  // is doubled.
  EXPECT_EQ(conn_.texts[0], "UPDATE Q8TT_NIPPO_ORD SET ord='a''1' WHERE ID=4");
  EXPECT_EQ(conn_.texts[1], "UPDATE Q8TT_NIPPO_ORD SET ord=NULL WHERE ID=1");
  EXPECT_EQ(conn_.texts[2], "UPDATE Q8TT_NIPPO_ORD SET ord=7 WHERE ID=2");
  EXPECT_EQ(conn_.texts[3], "UPDATE Q8TT_NIPPO_ORD SET ord='x) or (1=1' WHERE ID=3");

  conn_.texts.clear();
  auto two = All({"5", "6"});
  NUNVList second;
  second.AddString("ID=2", "");
  // With the numeric switch off, even a number is written as a quoted text.
  EXPECT_EQ(db.MoveOrder(&conn_, "ord", two.get(), &second, 1, false), 0);
  EXPECT_EQ(conn_.texts[0], "UPDATE Q8TT_NIPPO_ORD SET ord='5' WHERE ID=2");
}

// Each call spoils one argument and keeps the rest valid, so the code can be traced to that
// argument. An offset of 0 counts as missing, and a statement without a table gets kDBNothingOpen
// instead.
TEST_F(CdDBMoveTest, RefusesMissingArguments) {
  auto all = All({"10"});
  NUNVList empty;
  NUNVList targets;
  targets.AddString("ID=1", "");
  CdDB db;
  db.SetTable("Q8TT_NIPPO_ORD");
  EXPECT_EQ(db.MoveOrder(&conn_, "ord", all.get(), &targets, 0, true), kDBNullArgument);
  EXPECT_EQ(db.MoveOrder(&conn_, "ord", &empty, &targets, 1, true), kDBNullArgument);
  EXPECT_EQ(db.MoveOrder(&conn_, "ord", all.get(), &empty, 1, true), kDBNullArgument);
  EXPECT_EQ(db.MoveOrder(&conn_, "", all.get(), &targets, 1, true), kDBNullArgument);
  EXPECT_EQ(db.MoveOrder(nullptr, "ord", all.get(), &targets, 1, true), kDBNullArgument);
  CdDB noTable;
  EXPECT_EQ(noTable.MoveOrder(&conn_, "ord", all.get(), &targets, 1, true), kDBNothingOpen);
}

// --- id counters of the common database ------------------------------------------------------

TEST(CdDBCounter, CountsOnFromTheLastIdAndRefusesOverflow) {
  q8test::TempDir dir;
  const std::string db = dir.Sub("q8com.db");
  q8test::Sqlite3Output(db,
                        "CREATE TABLE Q8TM_INDEX (tblid TEXT, lastid INTEGER);"
                        "CREATE TABLE Q8TMPR_INDEX (tblid TEXT, lastid INTEGER, SID_USER TEXT);");
  RecordingConnection conn;
  ASSERT_EQ(OpenRoutes(&conn, dir.path(), {{"Q8TM", "q8com.db"}}), 0);
  CdDB counter;
  std::string id;
  // No row exists for this id yet, so counting starts at 1 and the row is created. The last
  // argument says whether the new value is stored: the call with false returns 3 but leaves 2 in
  // the table.
  ASSERT_EQ(counter.GetNewLastID(&conn, "00007", 0, &id, nullptr, true), 0);
  EXPECT_EQ(id, "1");
  ASSERT_EQ(counter.GetNewLastID(&conn, "00007", 0, &id, nullptr, true), 0);
  EXPECT_EQ(id, "2");
  ASSERT_EQ(counter.GetNewLastID(&conn, "00007", 0, &id, nullptr, false), 0);
  EXPECT_EQ(id, "3");  // not written
  // A user text sends the call to Q8TMPR_INDEX, whose rows carry the user as well, so this count
  // starts at 1 on its own. Both texts hold a quote and come back unchanged from the table.
  ASSERT_EQ(counter.GetNewLastID(&conn, "it's", 0, &id, "u'1", true), 0);
  EXPECT_EQ(id, "1");
  ASSERT_EQ(conn.Commit(), 0);
  EXPECT_EQ(q8test::Sqlite3Output(db, "SELECT tblid, lastid FROM Q8TM_INDEX;"), "00007|2\n");
  EXPECT_EQ(q8test::Sqlite3Output(db, "SELECT tblid, lastid, SID_USER FROM Q8TMPR_INDEX;"),
            "it's|1|u'1\n");

  // Kept in a variable because the table below stores only the pointer from c_str(), which must
  // stay valid through the loop.
  const std::string kMax = std::to_string(INT_MAX);
  struct Case {
    const char* stored;
    int rc;
  };
  // 2147483646 is the last stored value that can still be counted on, giving 2147483647. A counter
  // already at INT_MAX or beyond, below zero, NULL or not a number is refused.
  const Case kCases[] = {
      {"2147483646", 0},       {kMax.c_str(), kDBBadCounter}, {"-1", kDBBadCounter},
      {"'x1'", kDBBadCounter}, {"NULL", kDBBadCounter},       {"99999999999", kDBBadCounter},
  };
  for (const auto& c : kCases) {
    q8test::Sqlite3Output(db, std::string("UPDATE Q8TM_INDEX SET lastid=") + c.stored + ";");
    id = "unset";
    EXPECT_EQ(counter.GetNewLastID(&conn, "00007", 0, &id, nullptr, true), c.rc) << c.stored;
    // A refused counter must not touch the output, so the caller keeps the text it had.
    if (c.rc != 0) {
      EXPECT_EQ(id, "unset") << c.stored;
    }
    // Runs after refused cases too, so that no transaction is left open when the shell writes the
    // next value.
    ASSERT_EQ(conn.Commit(), 0);
  }
  // The last stored value is still there: a refusal writes nothing back and does not restart the
  // count.
  EXPECT_EQ(q8test::Sqlite3Output(db, "SELECT lastid FROM Q8TM_INDEX;"), "99999999999\n");
  EXPECT_EQ(counter.GetNewLastID(&conn, "", 0, &id, nullptr, true), kDBNullArgument);
  EXPECT_EQ(counter.GetNewLastID(&conn, "1", 0, nullptr, nullptr, true), kDBNullArgument);
}

}  // namespace
