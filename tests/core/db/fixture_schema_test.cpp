// The report database fixture, checked with the sqlite3 shell: the tables and columns the
// record classes bind, the triggers that remove dependent rows, and the stored select texts,
// run the way the connection runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace {

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) parts.push_back(part);
  return parts;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) joined += (joined.empty() ? "" : ",") + p;
  return joined;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ReportDbTest : public ::testing::Test {
 protected:
  q8test::TempDir dir_;
  std::string db_ = q8test::MakeReportDb(dir_.path(), q8test::ReportDbRows::kSample);
};

// --- tables ---------------------------------------------------------------------------------

TEST_F(ReportDbTest, TablesHoldTheColumnsTheRecordClassesBind) {
  struct Case {
    const char* table;
    const char* columns;  // "name type" of every column
  };
  const Case kCases[] = {
      {"Q8TT_NIPPO_SYNTAX", "syid TEXT,SQLREAL TEXT"},
      {"Q8TT_NIPPO_INDEX", "tblid TEXT,lastid INTEGER"},
      {"Q8TT_NIPPO_MANAGE",
       "ID INTEGER,cdealer INTEGER,cenduser INTEGER,manageid INTEGER,managename TEXT"},
      {"Q8TT_NIPPO",
       "ID INTEGER,sdate TEXT,stime TEXT,etime TEXT,nmctanto1 TEXT,nmctanto2 TEXT,"
       "hmokuteki INTEGER,hmokutekistr TEXT,hmokutekif TEXT,shohinf TEXT,shohindtl TEXT,"
       "sresult TEXT,sresultf TEXT,mikomi INTEGER,mikomif TEXT,Note TEXT,mitsumori INTEGER,"
       "jutyu INTEGER,ararigaku INTEGER,mmemo TEXT,jmemo TEXT,num INTEGER,jutyuyotei TEXT,"
       "noki TEXT,nmdoko TEXT,tantogroup INTEGER,tantogroupname TEXT,tanto INTEGER,"
       "tantoname TEXT,tantokana TEXT,entry INTEGER,nmid INTEGER,formname TEXT"},
      {"Q8TT_NIPPO_USER", "ID INTEGER,nid INTEGER,Name TEXT,Kana TEXT"},
      {"Q8TT_NIPPO_COPYUSER", "ID INTEGER,nid INTEGER,Name TEXT,Kana TEXT"},
      {"Q8TT_NIPPO_ATTACH",
       "SID_ATTACH INTEGER,id INTEGER,filename TEXT,dispname TEXT,mimetype TEXT"},
      {"Q8TT_NIPPO_SHOHIN", "ID INTEGER,nmid INTEGER"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.table);
    std::string out = q8test::Sqlite3Output(
        db_, std::string("select name || ' ' || type from pragma_table_info('") + c.table + "');");
    std::vector<std::string> got = Split(out, '\n');
    std::vector<std::string> want = Split(c.columns, ',');
    // Column order is the installation's; names compare exactly, as the classes spell them.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Join(got), Join(want));
  }
}

TEST_F(ReportDbTest, CounterAndSyntaxIdsKeepTheirLeadingZeros) {
  // The statements the id allocation builds for a table id without a counter row, then with.
  std::string out = q8test::Sqlite3Output(
      db_,
      "SELECT lastid FROM Q8TT_NIPPO_INDEX WHERE tblid='00003';\n"
      "INSERT INTO Q8TT_NIPPO_INDEX (lastid,tblid) VALUES (1,'00003');\n"
      "UPDATE Q8TT_NIPPO_INDEX SET lastid=2 WHERE tblid='00003';\n"
      "SELECT tblid, typeof(tblid), lastid FROM Q8TT_NIPPO_INDEX ORDER BY tblid;\n"
      "SELECT count(*) FROM Q8TT_NIPPO_SYNTAX WHERE typeof(syid) <> 'text' OR length(syid) <> 10"
      " OR syid GLOB '*[^0-9]*';\n");
  EXPECT_EQ(out, "00001|text|3\n00002|text|5\n00003|text|2\n0\n");
}

// --- triggers -------------------------------------------------------------------------------

// Every row key of the report tables, one line per table.
const char kStateSql[] =
    "select 'manage ' || ifnull(group_concat(ID), '') from"
    " (select ID from Q8TT_NIPPO_MANAGE order by ID);\n"
    "select 'nippo ' || ifnull(group_concat(ID), '') from"
    " (select ID from Q8TT_NIPPO order by ID);\n"
    "select 'user ' || ifnull(group_concat(nid || ':' || ID), '') from"
    " (select nid, ID from Q8TT_NIPPO_USER order by nid, ID);\n"
    "select 'copyuser ' || ifnull(group_concat(nid || ':' || ID), '') from"
    " (select nid, ID from Q8TT_NIPPO_COPYUSER order by nid, ID);\n"
    "select 'attach ' || ifnull(group_concat(id || ':' || SID_ATTACH), '') from"
    " (select id, SID_ATTACH from Q8TT_NIPPO_ATTACH order by id, SID_ATTACH);\n"
    "select 'shohin ' || ifnull(group_concat(nmid || ':' || ID), '') from"
    " (select nmid, ID from Q8TT_NIPPO_SHOHIN order by nmid, ID);\n";

TEST_F(ReportDbTest, DeletingACaseOrAReportRemovesTheRowsThatHangOnIt) {
  struct Case {
    const char* name;
    const char* sql;  // as the statement builder writes the tool's deletes
    const char* state;
  };
  const Case kCases[] = {
      {"nothing deleted", "",
       "manage 1,2,3\nnippo 1,2,3,4,5\nuser 1:12,1:13,2:12,3:11,4:12,5:11,5:12\n"
       "copyuser 1:14,3:13,5:14,5:15\nattach 1:1,1:2,4:1\nshohin 1:501,1:502,2:503,3:501\n"},
      {"one case", "DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID=1;",
       "manage 2,3\nnippo 3,4,5\nuser 3:11,4:12,5:11,5:12\n"
       "copyuser 3:13,5:14,5:15\nattach 4:1\nshohin 2:503,3:501\n"},
      {"two cases, one statement each",
       "DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID=1; DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID=2;",
       "manage 3\nnippo 4,5\nuser 4:12,5:11,5:12\ncopyuser 5:14,5:15\nattach 4:1\nshohin 3:501\n"},
      {"a case id without a row", "DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID=0;",
       "manage 1,2,3\nnippo 1,2,3,4,5\nuser 1:12,1:13,2:12,3:11,4:12,5:11,5:12\n"
       "copyuser 1:14,3:13,5:14,5:15\nattach 1:1,1:2,4:1\nshohin 1:501,1:502,2:503,3:501\n"},
      {"one report of a case with two", "DELETE FROM Q8TT_NIPPO WHERE ID=4;",
       "manage 1,2,3\nnippo 1,2,3,5\nuser 1:12,1:13,2:12,3:11,5:11,5:12\n"
       "copyuser 1:14,3:13,5:14,5:15\nattach 1:1,1:2\nshohin 1:501,1:502,2:503,3:501\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    q8test::TempDir dir;
    std::string db = q8test::MakeReportDb(dir.path(), q8test::ReportDbRows::kSample);
    EXPECT_EQ(q8test::Sqlite3Output(db, std::string(c.sql) + "\n" + kStateSql), c.state);
  }
}

// --- stored select texts --------------------------------------------------------------------

// The field lists the report list hands to the texts that take one (field sets 2 and 3).
const char kFields2[] =
    "b.cdealer,b.cenduser,b.manageid,a.id,a.nmid,a.sdate,a.stime,a.etime,a.sresult,"
    "a.hmokutekistr,a.entry,a.tanto";
const char kFields3[] =
    "b.cdealer,b.cenduser,b.manageid,a.id,a.nmid,a.sdate,a.stime,a.etime,a.sresult,"
    "a.hmokuteki,a.hmokutekif,a.shohinf,a.sresultf,a.mikomi,a.mikomif,a.entry,a.tanto,"
    "a.tantoname,a.tantokana,a.tantogroup,a.tantogroupname";

// A report whose case row is missing (case 7), dated before every sample report.
const char kOrphan[] =
    "INSERT INTO Q8TT_NIPPO (ID, sdate, tanto, nmid) VALUES (6, '20240105', 12, 7);";
// A third report of case 3, so that its middle report has a neighbour on either side.
const char kThird[] =
    "INSERT INTO Q8TT_NIPPO (ID, sdate, stime, tanto, nmid) VALUES (6, '20240229', '0900', 11, 3);";

struct QueryCase {
  const char* syid;
  std::vector<std::string> places;   // the "%s" values the class hands over, in order
  const char* param;                 // the text bound to "?", or nullptr when none is bound
  const char* setup;                 // rows added for this case only
  const char* key;                   // the id column the loader looks for
  const char* ids;                   // the ids of the rows, in result order
  std::vector<std::string> columns;  // further columns the reader needs
};

const QueryCase kQueryCases[] = {
    // Single rows: a case, a report, a report with its case's values.
    {"0000100001", {}, "3", "", "ID", "3", {"cdealer", "cenduser", "manageid", "managename"}},
    {"0000100001", {}, "9", "", "ID", "", {}},
    {"0000200001", {"3"}, "3", "", "ID", "3", {"sdate", "tanto", "nmid", "Note"}},
    {"0000200002",
     {"4"},
     "4",
     "",
     "ID",
     "4",
     {"sdate", "tanto", "nmid", "cdealer", "cenduser", "manageid", "managename"}},
    {"0000200002", {"6"}, "6", kOrphan, "ID", "6", {"nmid", "cdealer"}},
    // Last, previous and next report of a case.
    {"0000200003", {"3"}, nullptr, "", "ID", "5", {"sdate", "stime", "etime"}},
    {"0000200003", {"3"}, nullptr, kThird, "ID", "6", {}},
    {"0000200003", {"2"}, nullptr, "", "ID", "3", {}},
    {"0000200003", {"9"}, nullptr, "", "ID", "", {}},
    {"0000200004", {"3", "5"}, nullptr, "", "ID", "4", {"sdate", "stime", "etime"}},
    {"0000200004", {"3", "6"}, nullptr, kThird, "ID", "5", {}},
    {"0000200004", {"1", "1"}, nullptr, "", "ID", "", {}},
    {"0000200005", {"3", "4"}, nullptr, "", "ID", "5", {"sdate", "stime", "etime"}},
    {"0000200005", {"3", "4"}, nullptr, kThird, "ID", "5", {}},
    {"0000200005", {"1", "2"}, nullptr, "", "ID", "", {}},
    // Report lists.
    {"0000200006", {}, nullptr, "", "ID", "1,3,4,2,5", {}},
    {"0000200008",
     {kFields2, "11,13", "sdate>='20240201' and sdate<='20240229'"},
     nullptr,
     "",
     "ID",
     "4,2,5",
     {"cdealer", "cenduser", "manageid", "nmid", "tanto"}},
    {"0000200008", {kFields2, "12", "sdate='20240131'"}, nullptr, "", "ID", "3", {}},
    {"0000200009", {}, nullptr, "", "ID", "1,3,4,2,5", {"sresult"}},
    {"0000200010", {"sdate<='20240131'"}, nullptr, "", "ID", "1,3", {"sresult"}},
    {"0000200010", {"sdate>='20240201'"}, nullptr, "", "ID", "4,2,5", {}},
    {"0000200011",
     {kFields3, "11", "101", "201"},
     nullptr,
     "",
     "ID",
     "1,2",
     {"manageid", "tanto", "sresult"}},
    {"0000200011", {kFields3, "11", "101", "203"}, nullptr, "", "ID", "", {}},
    {"0000200012", {kFields3, "11", "101"}, nullptr, "", "ID", "1,2", {}},
    {"0000200013", {kFields3, "11", "203"}, nullptr, "", "ID", "4,5", {}},
    {"0000200013", {kFields3, "12", "203"}, nullptr, "", "ID", "", {}},
    {"0000200014", {"12"}, nullptr, "", "ID", "3", {}},
    {"0000200014", {"11,13"}, nullptr, "", "ID", "1,4,2,5", {}},
    // The purge: up to and including the day, then every report of the collected cases.
    {"0000203001", {"20240131"}, nullptr, "", "ID", "1,3", {"nmid"}},
    {"0000203001", {"20240130"}, nullptr, "", "ID", "1", {}},
    {"0000203001", {"20231231"}, nullptr, "", "ID", "", {}},
    {"0000203001", {"20240131"}, nullptr, kOrphan, "ID", "6,1,3", {}},
    {"0000203002", {"1,2"}, nullptr, "", "ID", "1,2,3", {"nmid", "tanto"}},
    {"0000203002", {"3,0"}, nullptr, "", "ID", "4,5", {}},
    {"0000203002", {"7,1"}, nullptr, kOrphan, "ID", "1,2", {}},
    // Rows of one report, in the order saved.
    {"0000300001", {"1"}, "1", "", "ID", "13,12", {"Name", "Kana"}},
    {"0000300001", {"9"}, "9", "", "ID", "", {}},
    {"0000400001", {"5"}, "5", "", "ID", "15,14", {"Name", "Kana"}},
    {"0000400001", {"2"}, "2", "", "ID", "", {}},
    {"0000500001", {"1"}, "1", "", "SID_ATTACH", "1,2", {"filename", "dispname", "mimetype"}},
    // Products: of one case, then of listed cases, grouped by case.
    {"0000600001", {}, "1", "", "ID", "502,501", {}},
    {"0000600002", {"3,1"}, nullptr, "", "ID", "502,501,501", {"nmid"}},
    {"0000600002", {"1,3"}, "3", "", "ID", "501", {"nmid"}},
};

// Loaded one row at a time; every other text is a list select, which may be paged.
const std::set<std::string> kSingleRow = {"0000100001", "0000200001", "0000200002", "0000200003",
                                          "0000200004", "0000200005", "0000500001"};

// The k-th "%s" takes the k-th value; a "%s" without a value stays as written.
std::string FillPlaces(const std::string& text, const std::vector<std::string>& places) {
  std::string out;
  size_t k = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "%s") == 0 && k < places.size()) {
      out += places[k++];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The row count a paged list select asks for: everything before the first "from" (any case,
// no word boundary) becomes "SELECT COUNT(*) ", and the text ends at the first "order by".
std::string CountText(const std::string& sql) {
  std::string lower = Lower(sql);
  size_t from = lower.find("from");
  std::string count = from == std::string::npos ? sql : "SELECT COUNT(*) " + sql.substr(from);
  size_t order = Lower(count).find("order by");
  return order == std::string::npos ? count : count.substr(0, order);
}

// A result column name as the loader reads it: inside "(...)", then after the first '.'.
std::string LoaderName(std::string name) {
  size_t open = name.find('(');
  if (open != std::string::npos) {
    name = name.substr(open + 1);
    name = name.substr(0, name.find(')'));
  }
  size_t dot = name.find('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

std::map<std::string, std::string> StoredTexts(const std::string& db) {
  std::map<std::string, std::string> texts;
  for (const auto& line : Split(q8test::Sqlite3Output(db,
                                                      "select syid, SQLREAL from "
                                                      "Q8TT_NIPPO_SYNTAX;"),
                                '\n')) {
    size_t bar = line.find('|');
    texts[line.substr(0, bar)] = bar == std::string::npos ? "" : line.substr(bar + 1);
  }
  return texts;
}

TEST_F(ReportDbTest, EveryStoredTextHasItsCasesAndEveryCaseItsText) {
  std::set<std::string> stored, tested;
  for (const auto& [syid, text] : StoredTexts(db_)) stored.insert(syid);
  for (const auto& c : kQueryCases) tested.insert(c.syid);
  EXPECT_EQ(Join({stored.begin(), stored.end()}), Join({tested.begin(), tested.end()}));
}

TEST_F(ReportDbTest, StoredTextsRunAsTheConnectionRunsThem) {
  const auto texts = StoredTexts(db_);
  for (const auto& c : kQueryCases) {
    SCOPED_TRACE(std::string(c.syid) + " with " + Join(c.places) +
                 " ?=" + (c.param ? c.param : "(none)"));
    auto found = texts.find(c.syid);
    ASSERT_NE(found, texts.end());
    const std::string& text = found->second;

    // Routing: a query is recognised by its first seven characters and its " from ", and
    // goes to the file of the one route prefix it names.
    EXPECT_EQ(text.compare(0, 7, "select "), 0) << text;
    EXPECT_NE(text.find(" from "), std::string::npos) << text;
    EXPECT_NE(text.find("Q8TT_NIPPO"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // Every place has its value; a bound parameter needs exactly one "?" to bind to.
    EXPECT_LE(CountOf(text, "%s"), c.places.size()) << text;
    if (c.param) {
      EXPECT_EQ(CountOf(text, "?"), 1u) << text;
    }

    std::string sql = FillPlaces(text, c.places);
    size_t q = sql.find('?');
    if (q != std::string::npos) {
      // Bound as text, as the connection binds it.
      sql.replace(q, 1, c.param ? std::string("'") + c.param + "'" : std::string("NULL"));
    }
    std::string run = std::string("BEGIN;\n") + c.setup + "\n";

    std::string plan;
    EXPECT_EQ(q8test::RunSqlite3(db_, run + "EXPLAIN " + sql + ";\nROLLBACK;\n", &plan), 0) << sql;
    EXPECT_FALSE(plan.empty()) << sql;

    std::string out;
    ASSERT_EQ(q8test::RunSqlite3(db_, run + ".headers on\n" + sql + ";\nROLLBACK;\n", &out), 0)
        << sql;
    std::vector<std::string> lines = Split(out, '\n');
    std::vector<std::string> ids;
    if (!lines.empty()) {
      std::vector<std::string> names;
      for (const auto& n : Split(lines[0], '|')) names.push_back(Lower(LoaderName(n)));
      auto key = std::find(names.begin(), names.end(), Lower(c.key));
      ASSERT_NE(key, names.end()) << "no id column in " << lines[0];
      for (const auto& col : c.columns) {
        EXPECT_NE(std::find(names.begin(), names.end(), Lower(col)), names.end())
            << "no column " << col << " in " << lines[0];
      }
      for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> values = Split(lines[i], '|');
        size_t at = static_cast<size_t>(key - names.begin());
        ids.push_back(at < values.size() ? values[at] : "");
      }
    }
    EXPECT_EQ(Join(ids), c.ids) << sql;

    if (kSingleRow.count(c.syid) == 0) {
      std::string count;
      ASSERT_EQ(q8test::RunSqlite3(db_, run + CountText(sql) + ";\nROLLBACK;\n", &count), 0)
          << CountText(sql);
      EXPECT_EQ(count, std::to_string(ids.size()) + "\n") << CountText(sql);
    }
  }
}

TEST(ReportDbBuild, SchemaAloneHasStoredTextsAndNoRows) {
  q8test::TempDir dir;
  std::string db = q8test::MakeReportDb(dir.path());
  EXPECT_EQ(db, dir.Sub("q8nippo.db"));
  EXPECT_EQ(q8test::Sqlite3Output(db,
                                  "select (select count(*) from Q8TT_NIPPO_SYNTAX) > 0, "
                                  "(select count(*) from Q8TT_NIPPO_INDEX) + (select count(*) from "
                                  "Q8TT_NIPPO_MANAGE) + (select count(*) from Q8TT_NIPPO);"),
            "1|0\n");
  // A second build over the same directory starts again from an empty file.
  q8test::Sqlite3Output(db, "INSERT INTO Q8TT_NIPPO_MANAGE (ID) VALUES (1);");
  q8test::MakeReportDb(dir.path());
  EXPECT_EQ(q8test::Sqlite3Output(db, "select count(*) from Q8TT_NIPPO_MANAGE;"), "0\n");
}

}  // namespace
