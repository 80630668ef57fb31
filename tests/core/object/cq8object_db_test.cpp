// The database operations of objects against the sample report database, with their lines in the
// message log; what the database holds afterwards is read with the sqlite3 shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/db/q8cddb.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/cq8index.h"
#include "core/object/cq8object.h"
#include "core/object/cq8objects.h"
#include "tests/core/object/appdb_fixture.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"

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
    " ('0000100092', 'select ID from Q8TT_INFO where ID=%s'),"
    " ('0000100093', 'select ID, managename from Q8TT_NIPPO_MANAGE where ID in (%s)"
    " order by ID desc'),"
    " ('0000100094', 'select ID, managename from Q8TT_NIPPO_MANAGE order by ID');";

// Cases from 4 up to last besides the sample's three, named "c" and their id.
string MoreCases(int last) {
  return "WITH RECURSIVE n(i) AS (SELECT 4 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(last) +
         ") INSERT INTO Q8TT_NIPPO_MANAGE (ID, managename) SELECT i, 'c' || i FROM n;";
}

class ObjectDbTest : public AppDbTest {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    MakeDb(ReportDbRows::kSample, kTestQueries);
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

TEST_F(ObjectDbTest, InsertDBWithIdZeroWaitsForAnotherWriterFiveTimes) {
  DbHolder writer(Db(), "BEGIN IMMEDIATE;");
  ASSERT_TRUE(writer.held());
  CaseRow row;
  row.values = {{"managename", "Late"}};
  EXPECT_EQ(row.InsertDB(0, nullptr), -1000010);
  EXPECT_EQ(clock_.pauses(), vector<uint32_t>(4, 1000));  // a second before each repeat
  EXPECT_EQ(Logged(), vector<string>{"InsertDB Insert_Sql ret[-1000010]"});
  EXPECT_TRUE(Begun().empty());
  EXPECT_EQ(row.insert_subs, 0);
  writer.Release();
  EXPECT_EQ(Shell("SELECT count(*) FROM Q8TT_NIPPO_MANAGE;"), "3\n");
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

// What both kinds of list do for their selects: the stored query of the case table by number,
// the list's key as its IN list, every key the queries saw, and a count of the elements made and
// deleted (so that a select that drops elements shows whether it deleted them).
template <typename Base>
class CaseListOf : public Base {
 public:
  ~CaseListOf() override { Empty(); }
  int GetSyntaxTableName(string* out) override {
    *out = "Q8TT_NIPPO_SYNTAX";
    return 0;
  }
  int GetTableID(string* out) override {
    *out = "00001";
    return 0;
  }
  int GetSelectSqlSyntaxID(Q8CdDB* db, string* out) override {
    keys_seen.push_back(this->key().Get());
    if (++runs == fail_at_run) return -10010010;
    *out = query;
    return this->key().IsEmpty() ? 0 : db->AddIDList(this->key().Get());
  }
  CQ8Object* NewItem() override {
    ++made;
    return new CaseRow;
  }
  void DeleteItem(CQ8Object* element) override {
    if (element != nullptr) ++deleted;
    delete element;
  }
  void Empty();

  string query = "00093";
  int fail_at_run = 0;
  int runs = 0;
  vector<string> keys_seen;
  int made = 0;
  int deleted = 0;
};

template <>
void CaseListOf<CQ8Index>::Empty() {
  Clear();
}
template <>
void CaseListOf<CQ8Objects>::Empty() {
  ClearItems();
}

using CaseIndex = CaseListOf<CQ8Index>;
using CaseList = CaseListOf<CQ8Objects>;

// The select of every kind of list through one call.
int SelectAll(CaseIndex* list) { return list->SelectDB(); }
int SelectAll(CaseList* list) { return list->SelectDBArray(); }
int ByKey(CaseIndex* list, const char* key) { return list->SelectDBByKey(key); }
int ByKey(CaseList* list, const char* key) { return list->SelectDBArrayByKey(key); }
int ByIDs(CaseIndex* list, CQ8Object** objects, int n) { return list->SelectDBByIDs(objects, n); }
int ByIDs(CaseList* list, CQ8Object** objects, int n) {
  return list->SelectDBArrayByIDs(objects, n);
}

// Positions first..last (inclusive) hold ids first + 1.., the others of count are empty.
vector<int> Loaded(int count, int first, int last) {
  vector<int> ids(count, 0);
  for (int i = first; i <= last; ++i) ids[i] = i + 1;
  return ids;
}

template <typename List>
class ListDbTest : public ObjectDbTest {};
using ListKinds = ::testing::Types<CaseIndex, CaseList>;
TYPED_TEST_SUITE(ListDbTest, ListKinds);

TYPED_TEST(ListDbTest, SelectLoadsThePageOfTheListsWindow) {
  this->Shell(MoreCases(25));
  struct Case {
    int first_row;
    int row_count;
    vector<int> ids;
  };
  const Case kCases[] = {
      {-1, 0, Loaded(25, 0, 24)},                                  // the defaults: every row
      {20, 10, Loaded(25, 20, 24)}, {40, 10, Loaded(25, 20, 24)},  // beyond the rows: the last page
      {0, 5, Loaded(5, 0, 4)},      {1, 1, Loaded(2, 1, 1)},
      {0, 1, Loaded(25, 0, 24)},  // rows 0 to 0 ask for no page: every row
  };
  for (const Case& c : kCases) {
    TypeParam list;
    list.query = "00094";
    list.set_first_row(c.first_row);
    list.set_row_count(c.row_count);
    EXPECT_EQ(SelectAll(&list), 0) << c.first_row << " " << c.row_count;
    EXPECT_EQ(IdsOf(list), c.ids) << c.first_row << " " << c.row_count;
    EXPECT_EQ(list.total(), 25) << c.first_row << " " << c.row_count;
  }
  TypeParam list;
  list.query = "00094";
  ASSERT_EQ(SelectAll(&list), 0);
  EXPECT_EQ(static_cast<CaseRow*>(list.item(4))->columns["managename"], "c5");
  EXPECT_TRUE(this->Logged().empty());
}

TYPED_TEST(ListDbTest, SelectByKeyRunsTheKeysQuery) {
  TypeParam list;
  EXPECT_EQ(ByKey(&list, "1,3"), 0);
  EXPECT_EQ(IdsOf(list), (vector<int>{3, 1}));
  EXPECT_STREQ(list.key().Get(), "1,3");
  EXPECT_EQ(ByKey(&list, "99"), 0);  // no row: an empty list
  EXPECT_EQ(list.count(), 0);
  ASSERT_EQ(ByKey(&list, "2"), 0);
  for (const char* key : {"", static_cast<const char*>(nullptr)}) {
    EXPECT_EQ(ByKey(&list, key), 0);
    EXPECT_EQ(list.count(), 0);
  }
  EXPECT_EQ(list.runs, 3);  // an empty key runs no query
  EXPECT_EQ(list.made, list.deleted + list.count());
}

TYPED_TEST(ListDbTest, SelectByIDsKeepsTheOrderOfTheIdListsOver1000Ids) {
  this->Shell(MoreCases(2500));
  // Objects in three blocks, each of ids rising: 1501-2500, 501-1500, 1-500. The lists are the
  // objects by thousands, so each list is one block; the query orders each by id falling.
  vector<CaseRow> objects(2500);
  vector<CQ8Object*> pointers;
  vector<int> want;
  for (int k = 0; k < 2500; ++k) {
    const int id = k < 1000 ? 1501 + k : k < 2000 ? 501 + (k - 1000) : 1 + (k - 2000);
    objects[k].SetObjID(id);
    pointers.push_back(&objects[k]);
  }
  for (int id = 2500; id >= 1501; --id) want.push_back(id);
  for (int id = 1500; id >= 501; --id) want.push_back(id);
  for (int id = 500; id >= 1; --id) want.push_back(id);

  TypeParam list;
  ASSERT_EQ(ByKey(&list, "1"), 0);  // held before: replaced
  list.keys_seen.clear();
  EXPECT_EQ(ByIDs(&list, pointers.data(), 2500), 0);
  EXPECT_EQ(IdsOf(list), want);
  EXPECT_EQ(list.total(), 2500);
  // The last list runs first.
  ASSERT_EQ(list.keys_seen.size(), 3u);
  EXPECT_EQ(list.keys_seen[0].substr(0, 6), "1,2,3,");
  EXPECT_EQ(list.keys_seen[1].substr(0, 8), "501,502,");
  EXPECT_EQ(list.keys_seen[2].substr(0, 10), "1501,1502,");
  EXPECT_EQ(std::count(list.keys_seen[2].begin(), list.keys_seen[2].end(), ','), 999);

  // A thousand ids make one list.
  list.keys_seen.clear();
  EXPECT_EQ(ByIDs(&list, pointers.data(), 1000), 0);
  EXPECT_EQ(list.keys_seen.size(), 1u);
  EXPECT_EQ(list.count(), 1000);
  EXPECT_EQ(list.total(), 1000);
  EXPECT_TRUE(this->Logged().empty());
}

TYPED_TEST(ListDbTest, SelectByIDsOfNoObjectsEmptiesTheList) {
  CaseRow one;
  one.SetObjID(1);
  CQ8Object* pointers[] = {&one};
  TypeParam list;
  ASSERT_EQ(ByKey(&list, "1,2"), 0);
  EXPECT_EQ(ByIDs(&list, nullptr, 1), 0);
  EXPECT_EQ(list.count(), 0);
  ASSERT_EQ(ByKey(&list, "1,2"), 0);
  EXPECT_EQ(ByIDs(&list, pointers, 0), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.total(), 0);
  EXPECT_EQ(list.runs, 2);
}

TYPED_TEST(ListDbTest, AFailingRunEndsTheSelectByIDsAndReleasesWhatItGathered) {
  vector<CaseRow> objects(1500);
  vector<CQ8Object*> pointers;
  for (int k = 0; k < 1500; ++k) {
    objects[k].SetObjID(k % 3 + 1);
    pointers.push_back(&objects[k]);
  }
  TypeParam list;
  list.fail_at_run = 2;
  EXPECT_EQ(ByIDs(&list, pointers.data(), 1500), -1000010);
  const string operation = std::is_same<TypeParam, CaseList>::value ? "SelectDBArray" : "SelectDB";
  EXPECT_EQ(this->Logged(), vector<string>{operation + " GetSelectSqlSyntaxID ret[-10010010]"});
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.made, 3);  // the first run, of the second list, found cases 1, 2 and 3
  EXPECT_EQ(list.deleted, 3);
}

TEST_F(ObjectDbTest, ListFailuresAreLoggedUnderTheListsOperation) {
  struct Case {
    const char* query;
    int rc;
    const char* index_line;
    const char* list_line;
  };
  const Case kCases[] = {
      {"00092", -1000006, "SelectDB Select_Sql ret[-10010030]",
       "SelectDBArray Select_Sql ret[-10010030]"},
      {"00099", -1000026, "SelectDB Select_SQL_Real ret[-10010500]syntaxid[0000100099]",
       "SelectDBArray Select_SQL_Real ret[-10010500]syntaxid[0000100099]"},
  };
  for (const Case& c : kCases) {
    ClearLog();
    CaseIndex index;
    index.query = c.query;
    EXPECT_EQ(index.SelectDB(), c.rc) << c.query;
    CaseList list;
    list.query = c.query;
    EXPECT_EQ(list.SelectDBArray(), c.rc) << c.query;
    EXPECT_EQ(Logged(), (vector<string>{c.index_line, c.list_line})) << c.query;
  }
}

}  // namespace
}  // namespace q8test
