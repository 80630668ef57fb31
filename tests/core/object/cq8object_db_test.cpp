// The database operations of objects against the sample report database, with their lines in the
// message log; what the database holds afterwards is read with the sqlite3 shell.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/db/q8cddb.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/cq8object.h"
#include "tests/core/object/appdb_fixture.h"
#include "tests/db_fixture.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

// A case row (table id 00001). Its query number, parameter, values, key conditions and the results
// of its hooks are set by each test; the sub operations are counted.
class CaseRow : public CQ8Object {
 public:
  void Clear() override { columns.clear(); }
  int GetStoreName(string* out) override {
    *out = "Q8TT_NIPPO_MANAGE";
    return 0;
  }
  int GetIndexTableName(string* out) override {
    *out = "Q8TT_NIPPO_INDEX";
    return 0;
  }
  int GetSyntaxTableName(string* out) override {
    *out = syntax_table;
    return syntax_table_rc;
  }
  int GetTableID(string* out) override {
    *out = table_id;
    return table_id_rc;
  }
  int GetSelectSqlSyntaxID(Q8CdDB*, string* out) override {
    *out = query;
    return query_rc;
  }
  int SetSaveFieldName(Q8CdDB*, const char* suffix) override {
    save_field_suffix = suffix;
    return save_field_rc;
  }
  const char* GetParamID(string* out) override {
    *out = param;
    return out->c_str();
  }
  int SetDBValue(const char* column, const char* value) override {
    columns[column] = value;
    return 0;
  }
  int SetFieldValues(Q8CdDB* db) override {
    for (const auto& [name, value] : values) {
      const int rc = db->SetColumn(name.c_str(), value.c_str());
      if (rc != 0) return rc;
    }
    return 0;
  }
  int SetKeyValues(Q8CdDB* db) override {
    for (const auto& [name, value] : keys) {
      const int rc = db->SetKeyVal(name.c_str(), value.c_str());
      if (rc != 0) return rc;
    }
    return 0;
  }
  int SelectSubDB() override {
    ++select_subs;
    return sub_rc;
  }
  int InsertSubDB() override {
    ++insert_subs;
    return sub_rc;
  }
  int DeleteSubDB() override {
    ++delete_subs;
    return sub_rc;
  }

  string syntax_table = "Q8TT_NIPPO_SYNTAX";
  string table_id = "00001";
  string query = "00090";
  string param;
  int syntax_table_rc = 0;
  int table_id_rc = 0;
  int query_rc = 0;
  int save_field_rc = 0;
  int sub_rc = 0;
  string save_field_suffix;
  vector<std::pair<string, string>> values;  // columns written
  vector<std::pair<string, string>> keys;    // key conditions
  std::map<string, string> columns;          // columns loaded
  int select_subs = 0;
  int insert_subs = 0;
  int delete_subs = 0;
};

// Stored texts of the tests, beside the fixture's own ("0000100001": a case by the "?").
constexpr const char* kTestQueries =
    "INSERT INTO Q8TT_NIPPO_SYNTAX (syid, SQLREAL) VALUES"
    " ('0000100090', 'select ID, cdealer, cenduser, manageid, managename"
    " from Q8TT_NIPPO_MANAGE where ID=%s'),"
    " ('0000100091', ''),"
    " ('0000100092', 'select ID from Q8TT_INFO where ID=%s');";

class ObjectDbTest : public AppDbTest {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    MakeDb();
    Shell(kTestQueries);
    ASSERT_EQ(OpenAppDB(), 0);
  }
  static void ClearLog() { GetApp()->message_log().Clear(); }
  // What another process sees, once the application's transaction is committed.
  string Committed(const string& sql) {
    EXPECT_EQ(CommitAppDB(), 0);
    return Shell(sql);
  }
};

TEST_F(ObjectDbTest, SelectDBByIdLoadsTheRowThenItsSubRows) {
  CaseRow row;
  EXPECT_EQ(row.SelectDB(2), 0);
  EXPECT_EQ(row.GetObjID(), 2);
  const std::map<string, string> kCase2 = {
      {"cdealer", "102"}, {"cenduser", ""}, {"manageid", "12"}, {"managename", "Suzuki"}};
  EXPECT_EQ(row.columns, kCase2);
  EXPECT_EQ(row.save_field_suffix, "00090");
  EXPECT_EQ(row.select_subs, 1);
  EXPECT_TRUE(Logged().empty());

  row.SetSelectSub(false);
  EXPECT_EQ(row.SelectDB(3), 0);
  EXPECT_EQ(row.columns["cenduser"], "203");
  EXPECT_EQ(row.select_subs, 1);  // not asked for its dependent rows

  // A failing sub select comes back as it is, unlogged.
  row.SetSelectSub(true);
  row.sub_rc = -10010006;
  EXPECT_EQ(row.SelectDB(1), -10010006);
  EXPECT_TRUE(Logged().empty());
}

TEST_F(ObjectDbTest, SelectDBWithoutIdBindsTheObjectsParameter) {
  CaseRow row;
  row.query = "00001";
  row.param = "3";
  EXPECT_EQ(row.SelectDB(), 0);
  EXPECT_EQ(row.GetObjID(), 3);
  EXPECT_EQ(row.columns["managename"], "\xE4\xBD\x90\xE8\x97\xA4");  // as the database holds it
  EXPECT_EQ(row.select_subs, 1);
}

TEST_F(ObjectDbTest, SelectDBFailuresAreLoggedWithTheLayersCode) {
  struct Case {
    const char* name;
    std::function<void(CaseRow*)> setup;
    int id;  // 0: the select without an id
    int rc;
    vector<string> logged;
  };
  const Case kCases[] = {
      // The object's own names: returned as they are, never logged.
      {"syntax table fails", [](CaseRow* r) { r->syntax_table_rc = -5; }, 1, -5, {}},
      {"no syntax table", [](CaseRow* r) { r->syntax_table.clear(); }, 1, -301, {}},
      {"table id fails", [](CaseRow* r) { r->table_id_rc = -7; }, 1, -7, {}},
      {"no table id", [](CaseRow* r) { r->table_id.clear(); }, 1, -301, {}},
      {"no query number", [](CaseRow* r) { r->query.clear(); }, 1, -301, {}},
      {"id of ten digits", nullptr, 1234567890, -203, {}},
      // The statement's steps: logged with the layer's code, returned translated.
      {"query number fails",
       [](CaseRow* r) { r->query_rc = -10010010; },
       1,
       -1000010,
       {"SelectDB GetSelectSqlSyntaxID ret[-10010010]"}},
      {"no stored text",
       [](CaseRow* r) { r->query = "00099"; },
       1,
       -1000026,
       {"SelectDB Select_SQL_Real ret[-10010500]syntaxid[0000100099]"}},
      {"empty stored text",
       [](CaseRow* r) { r->query = "00091"; },
       1,
       -1000027,
       {"SelectDB Select_SQL_Real ret[-10010501]syntaxid[0000100091]"}},
      {"select fields fail",
       [](CaseRow* r) { r->save_field_rc = -10010099; },
       1,
       -99,
       {"SelectDB SetSaveFieldName ret[-10010099]"}},
      {"no such row", nullptr, 99, -100, {"SelectDB Select_Sql ret[-10010107]"}},
      {"no row for the parameter",
       [](CaseRow* r) {
         r->query = "00001";
         r->param = "99";
       },
       0,
       -100,
       {"SelectDB Select_Sql ret[-10010107]"}},
      {"table of no route",
       [](CaseRow* r) { r->query = "00092"; },
       1,
       -1000006,
       {"SelectDB Select_Sql ret[-10010030]"}},
  };
  for (const Case& c : kCases) {
    ClearLog();
    CaseRow row;
    if (c.setup) c.setup(&row);
    EXPECT_EQ(c.id != 0 ? row.SelectDB(c.id) : row.SelectDB(), c.rc) << c.name;
    EXPECT_EQ(Logged(), c.logged) << c.name;
  }
}

TEST_F(ObjectDbTest, InsertDBWithIdZeroTakesANewIdInsideTheBegunGroup) {
  CaseRow row;
  row.values = {{"cdealer", "105"}, {"managename", "Tanaka"}};
  row.keys = {{"manageid", "13"}};  // a key condition is written as a column too
  EXPECT_EQ(row.InsertDB(0, nullptr), 0);
  EXPECT_EQ(row.GetObjID(), 4);  // the sample's counter of cases stands at 3
  EXPECT_EQ(Begun(), vector<string>{"Q8TT_NIPPO"});
  EXPECT_EQ(row.insert_subs, 1);
  EXPECT_EQ(Committed("SELECT ID, cdealer, manageid, managename FROM Q8TT_NIPPO_MANAGE"
                      " WHERE ID=4; SELECT lastid FROM Q8TT_NIPPO_INDEX WHERE tblid='00001';"),
            "4|105|13|Tanaka\n4\n");
  EXPECT_TRUE(Logged().empty());
}

TEST_F(ObjectDbTest, InsertDBTakesTheValuesOfTheSourceObject) {
  CaseRow row;
  row.values = {{"managename", "Mine"}};
  CaseRow source;
  source.values = {{"cdealer", "106"}, {"managename", "Source"}};
  EXPECT_EQ(row.InsertDB(10, &source), 0);
  EXPECT_EQ(row.GetObjID(), 10);
  EXPECT_EQ(Committed("SELECT ID, cdealer, managename FROM Q8TT_NIPPO_MANAGE WHERE ID=10;"
                      " SELECT lastid FROM Q8TT_NIPPO_INDEX WHERE tblid='00001';"),
            "10|106|Source\n3\n");  // a given id takes nothing from the counter
}

TEST_F(ObjectDbTest, InsertDBOfAnIdTakenIsAConstraint) {
  CaseRow row;
  row.values = {{"managename", "Again"}};
  EXPECT_EQ(row.InsertDB(1, nullptr), -108);
  EXPECT_EQ(Logged(), vector<string>{"InsertDB Insert_Sql ret[-10010012]"});
  EXPECT_EQ(row.insert_subs, 0);
}

TEST_F(ObjectDbTest, UpdateDBByIdWritesItsValuesAndReplacesItsSubRows) {
  CaseRow row;
  row.values = {{"cdealer", "109"}, {"managename", "O'Hara"}};
  EXPECT_EQ(row.UpdateDB(2), 0);
  EXPECT_EQ(row.GetObjID(), 2);
  EXPECT_EQ(row.insert_subs, 1);  // the base UpdateSubDB saves the sub rows as an insert does
  row.SetUpdateSub(false);
  row.values = {{"cdealer", "110"}};
  EXPECT_EQ(row.UpdateDB(3), 0);
  EXPECT_EQ(row.insert_subs, 1);
  EXPECT_EQ(Committed("SELECT ID, cdealer, managename FROM Q8TT_NIPPO_MANAGE ORDER BY ID;"),
            "1|101|\xE4\xBD\x90\xE8\x97\xA4\n2|109|O'Hara\n3|110|\xE4\xBD\x90\xE8\x97\xA4\n");
}

TEST_F(ObjectDbTest, UpdateDBFailures) {
  struct Case {
    const char* name;
    int id;
    int sub_rc;
    int rc;
    vector<string> logged;
  };
  const Case kCases[] = {
      {"id 0", 0, 0, -100, {"UpdateDB Update_Sql ret[-10010107]"}},
      {"no such row", 99, 0, -100, {"UpdateDB Update_Sql ret[-10010110]"}},
      {"sub rows fail", 2, -10010012, -10010012, {}},  // unmapped, unlogged
  };
  for (const Case& c : kCases) {
    ClearLog();
    CaseRow row;
    row.values = {{"managename", "Sato"}};
    row.sub_rc = c.sub_rc;
    EXPECT_EQ(row.UpdateDB(c.id), c.rc) << c.name;
    EXPECT_EQ(Logged(), c.logged) << c.name;
  }
}

TEST_F(ObjectDbTest, UpdateDBAndDeleteDBByKeyConditions) {
  CaseRow row;
  row.keys = {{"manageid", "11"}};
  row.values = {{"managename", "Kimura"}};
  EXPECT_EQ(row.UpdateDB(), 0);
  EXPECT_EQ(row.insert_subs, 0);  // no sub step without an id
  ASSERT_EQ(CommitAppDB(), 0);
  EXPECT_EQ(Shell("SELECT ID, managename FROM Q8TT_NIPPO_MANAGE ORDER BY ID;"),
            "1|Kimura\n2|Suzuki\n3|Kimura\n");

  row.keys = {{"manageid", "12"}};
  EXPECT_EQ(row.DeleteDB(), 0);
  EXPECT_EQ(row.delete_subs, 0);
  EXPECT_EQ(Committed("SELECT ID FROM Q8TT_NIPPO_MANAGE ORDER BY ID;"), "1\n3\n");

  row.keys = {{"manageid", "99"}};
  EXPECT_EQ(row.UpdateDB(), -100);
  EXPECT_EQ(Logged(), vector<string>{"UpdateDB Update_Sql ret[-10010110]"});
  ClearLog();
  EXPECT_EQ(row.DeleteDB(), 0);  // a delete of no row is no failure
  EXPECT_TRUE(Logged().empty());
}

TEST_F(ObjectDbTest, DeleteDBOfACaseTakesItsDependentRowsWithIt) {
  const string kCounts =
      "SELECT (SELECT count(*) FROM Q8TT_NIPPO_MANAGE) || ' ' ||"
      " (SELECT group_concat(ID) FROM (SELECT ID FROM Q8TT_NIPPO ORDER BY ID)) || ' ' ||"
      " (SELECT count(*) FROM Q8TT_NIPPO_USER) || ' ' || (SELECT count(*) FROM"
      " Q8TT_NIPPO_COPYUSER) || ' ' || (SELECT count(*) FROM Q8TT_NIPPO_ATTACH) || ' ' ||"
      " (SELECT count(*) FROM Q8TT_NIPPO_SHOHIN);";
  ASSERT_EQ(Shell(kCounts), "3 1,2,3,4,5 7 4 3 4\n");
  CaseRow row;
  EXPECT_EQ(row.DeleteDB(1), 0);
  EXPECT_EQ(row.GetObjID(), 1);
  EXPECT_EQ(row.delete_subs, 1);
  // Case 1 goes with reports 1 and 2, their addressees (3), copy recipient (1) and attachments
  // (2), and its products (2).
  EXPECT_EQ(Committed(kCounts), "2 3,4,5 4 3 1 2\n");
  EXPECT_EQ(Shell("SELECT count(*) FROM Q8TT_NIPPO_USER WHERE nid IN (1, 2);"
                  " SELECT count(*) FROM Q8TT_NIPPO_SHOHIN WHERE nmid=1;"),
            "0\n0\n");

  EXPECT_EQ(row.DeleteDB(0), -100);
  EXPECT_EQ(Logged(), vector<string>{"DeleteDB Delete_Sql ret[-10010107]"});
}

TEST_F(ObjectDbTest, WithoutTheSettingsObjectEveryOperationRefuses) {
  GetApp()->connection().Close();
  ClearAppDBOpen();
  DestroyApp();
  CaseRow row;
  row.values = {{"managename", "None"}};
  EXPECT_EQ(row.SelectDB(1), -2000001);
  EXPECT_EQ(row.SelectDB(), -2000001);
  EXPECT_EQ(row.InsertDB(0, nullptr), -2000001);
  EXPECT_EQ(row.InsertDB(20, nullptr), -2000001);
  EXPECT_EQ(row.UpdateDB(1), -2000001);
  EXPECT_EQ(row.UpdateDB(), -2000001);
  EXPECT_EQ(row.DeleteDB(1), -2000001);
  EXPECT_EQ(row.DeleteDB(), -2000001);
  EXPECT_EQ(row.select_subs + row.insert_subs + row.delete_subs, 0);
  EXPECT_EQ(Shell("SELECT count(*) FROM Q8TT_NIPPO_MANAGE;"), "3\n");
}

}  // namespace
}  // namespace q8test
