// The report list: the stored select and values of each search, the select lists, and the
// searches against the sample report database.
#include "nippo/cq8nippos.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/db/nunvlist.h"
#include "core/db/q8cddb.h"
#include "core/object/cq8index.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippomanage.h"
#include "nippo/nippo_codes.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

// The values for the places of a stored select, in their order. A statement without a list counts
// as having none, and a null value comes out as an empty text.
vector<string> PlaceValues(const Q8CdDB& statement) {
  vector<string> values;
  const NUNVList* places = statement.place_values();
  for (int i = 0; places != nullptr && i < places->count(); ++i) {
    const char* value = nullptr;
    places->GetValueAt(i, &value);
    values.push_back(value != nullptr ? value : "");
  }
  return values;
}

// A statement that shows the select list it was given, as the select's first place value.
class FieldsStatement : public Q8CdDB {
 public:
  FieldsStatement() : Q8CdDB(nullptr) {}
  // ApplyFieldNames has to run first, since it puts the select list among the place values. No
  // other value is set here, so the list is the first one; without a list the result is empty.
  string Fields() {
    ApplyFieldNames();
    const vector<string> places = PlaceValues(*this);
    return places.empty() ? "" : places[0];
  }
};

// The search type and the conditions filled in choose a stored select and the values for its
// places. The suffix is the second half of the select's id: 00008 is stored under syid 0000200008.
// No connection is needed, as nothing is run.
TEST(NipposQueries, SearchTypeGivesTheSuffixAndTheValues) {
  struct Case {
    const char* name;
    int type;
    const char* key;
    const char* from;
    const char* to;
    int keyText;  // search type 4: the key and the two numbers, 0 for none
    int first;
    int second;
    int rc;
    const char* suffix;
    vector<string> places;
  };
  // Dates become condition text: two equal days give one "=", two different days a ">=" and "<="
  // pair, and an open end leaves its half out. Type 4 chooses by which numbers are set: 7, 3, 5
  // takes 00011, 7, 3 takes 00012 and 7, 5 takes 00013. The values go into the statement as text,
  // so a key that is not a list of ids is refused. Users without dates give 0 with an empty
  // suffix, though the user list is still placed.
  const Case kCases[] = {
      {"none", 0, "", "", "", 0, 0, 0, 0, "00006", {}},
      {"unknown type", 9, "1", "", "", 0, 0, 0, 0, "00006", {}},
      {"users and both dates",
       1,
       "11,12",
       "20240101",
       "20240131",
       0,
       0,
       0,
       0,
       "00008",
       {"11,12", "sdate>='20240101' and sdate<='20240131'"}},
      {"users and one day",
       1,
       "11",
       "20240110",
       "20240110",
       0,
       0,
       0,
       0,
       "00008",
       {"11", "sdate='20240110'"}},
      {"users from a day",
       1,
       "11",
       "20240110",
       "",
       0,
       0,
       0,
       0,
       "00008",
       {"11", "sdate>='20240110'"}},
      {"users up to a day",
       1,
       "11",
       "",
       "20240131",
       0,
       0,
       0,
       0,
       "00008",
       {"11", "sdate<='20240131'"}},
      {"users without dates", 1, "11", "", "", 0, 0, 0, 0, "", {"11"}},
      {"dates without users", 1, "", "20240101", "", 0, 0, 0, kQ8Missing, "", {}},
      {"users not a list", 1, "11) or (1=1", "20240101", "", 0, 0, 0, kQ8Missing, "", {}},
      {"users", 2, "13,12", "", "", 0, 0, 0, 0, "00014", {"13,12"}},
      {"no users", 2, "", "", "", 0, 0, 0, kQ8Missing, "", {}},
      {"before, no date", 3, "", "", "", 0, 0, 0, 0, "00009", {}},
      {"before a date", 3, "", "", "20240131", 0, 0, 0, 0, "00010", {"sdate<='20240131'"}},
      {"between dates",
       3,
       "",
       "20240101",
       "20240131",
       0,
       0,
       0,
       0,
       "00010",
       {"sdate>='20240101' and sdate<='20240131'"}},
      {"manager, dealer and end user", 4, "", "", "", 7, 3, 5, 0, "00011", {"7", "3", "5"}},
      {"manager and dealer", 4, "", "", "", 7, 3, 0, 0, "00012", {"7", "3"}},
      {"manager and end user", 4, "", "", "", 7, 0, 5, 0, "00013", {"7", "5"}},
      {"manager alone", 4, "", "", "", 7, 0, 0, kQ8Missing, "", {}},
      {"no manager", 4, "", "", "", 0, 3, 5, kQ8Missing, "", {}},
      {"purge day", 5, "", "", "20240131", 0, 0, 0, 0, "03001", {"20240131"}},
      {"purge without a day", 5, "", "", "", 0, 0, 0, kNippoNoDay, "", {}},
      {"purge cases", 6, "1,2", "", "", 0, 0, 0, 0, "03002", {"1,2"}},
      {"purge without cases", 6, "", "", "", 0, 0, 0, kQ8Missing, "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8Nippos list;
    list.set_search_type(c.type);
    ASSERT_EQ(list.key().Set(c.key), 0);
    ASSERT_EQ(list.from_date().Set(c.from), 0);
    ASSERT_EQ(list.to_date().Set(c.to), 0);
    // The key text stays empty for 0, while the two numbers below are set even then, which shows
    // that a number of 0 counts as not given.
    if (c.keyText != 0) {
      ASSERT_EQ(list.key_text().SetInt(c.keyText), 0);
    }
    ASSERT_EQ(list.first_number().SetInt(c.first), 0);
    ASSERT_EQ(list.second_number().SetInt(c.second), 0);
    Q8CdDB statement(nullptr);
    string suffix;
    EXPECT_EQ(list.GetSelectSqlSyntaxID(&statement, &suffix), c.rc);
    EXPECT_EQ(suffix, c.suffix);
    // After a refusal just the code and the empty suffix are fixed; what may have been placed by
    // then is left open.
    if (c.rc == 0) {
      EXPECT_EQ(PlaceValues(statement), c.places);
    }
  }
  CQ8Nippos list;
  string suffix;
  EXPECT_EQ(list.GetSelectSqlSyntaxID(nullptr, &suffix), kQ8NullArgument);
}

// Each list starts with the three columns of the case, from table b, followed by the report
// columns of the field set, from table a. Set 4 is unknown and falls back to the list of set 0.
// There is no list for set -1, the value after a reset, nor when the suffix is empty.
TEST(NipposQueries, FieldSetGivesTheSelectList) {
  const string kCase = "b.cdealer,b.cenduser,b.manageid,";
  struct Case {
    int set;
    const char* suffix;
    string fields;
  };
  const Case kCases[] = {
      {-1, "00008", ""},
      {2, "", ""},
      {1, "00008", kCase + "a.*"},
      {2, "00008",
       kCase + "a.id,a.nmid,a.sdate,a.stime,a.etime,a.sresult,a.hmokutekistr,a.entry,a.tanto"},
      {3, "00011",
       kCase + "a.id,a.nmid,a.sdate,a.stime,a.etime,a.sresult,a.hmokuteki,a.hmokutekif,"
               "a.shohinf,a.sresultf,a.mikomi,a.mikomif,a.entry,a.tanto,a.tantoname,a.tantokana,"
               "a.tantogroup,a.tantogroupname"},
      {0, "00008",
       kCase + "a.id,a.nmid,a.sdate,a.stime,a.etime,a.sresult,a.entry,a.tanto,a.tantogroup"},
      {4, "00008",
       kCase + "a.id,a.nmid,a.sdate,a.stime,a.etime,a.sresult,a.entry,a.tanto,a.tantogroup"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.set);
    CQ8Nippos list;
    list.set_field_set(c.set);
    FieldsStatement statement;
    EXPECT_EQ(list.SetSaveFieldName(&statement, c.suffix), 0);
    EXPECT_EQ(statement.Fields(), c.fields);
  }
}

// The conditions set here differ from their reset values, so one that ResetCondition passed over
// would show. The form parts and products flags are checked without having been changed.
TEST(NipposQueries, ResetConditionForgetsTheSearch) {
  CQ8Nippos list;
  list.set_search_type(4);
  list.set_field_set(3);
  list.set_include_hidden(false);
  ASSERT_EQ(list.key().Set("1,2"), 0);
  ASSERT_EQ(list.key_text().Set("7"), 0);
  ASSERT_EQ(list.from_date().Set("20240101"), 0);
  list.ResetCondition();
  EXPECT_EQ(list.search_type(), 0);
  EXPECT_EQ(list.field_set(), -1);
  EXPECT_TRUE(list.include_hidden());
  EXPECT_TRUE(list.key().IsEmpty());
  EXPECT_TRUE(list.key_text().IsEmpty());
  EXPECT_TRUE(list.from_date().IsEmpty());
  // Without a select running there is no prototype to name the tables.
  string name;
  EXPECT_EQ(list.GetStoreName(&name), kQ8Missing);
  EXPECT_FALSE(list.form_parts());
  EXPECT_TRUE(list.products());
}

// The sample's reports: 1 (20240110, tanto 11, case 1), 2 (20240215, 11, case 1, result 9),
// 3 (20240131, 12, case 2), 4 (20240205, 11, case 3), 5 (20240228, 13, case 3, result 10).
using NipposTest = NippoDbTest;

TEST_F(NipposTest, SelectByDateJoinsTheListsOfUsersInTheirOrder) {
  // 2,500 users in three lists: 11 opens the first, 12 the second and 13 the third.
  CQ8Index users;
  for (int i = 0; i < 2500; ++i) {
    // Lists take 1,000 users each, so positions 0, 1000 and 2000 open them. The lists are queried
    // in turn and their results joined, so dates are in order within a list but not across them:
    // 1, 4, 2 of user 11 end on 20240215, then comes 3 of user 12 from 20240131, then 5 of user
    // 13.
    const int id = i == 0 ? 11 : i == 1000 ? 12 : i == 2000 ? 13 : 100000 + i;
    ASSERT_EQ(users.AddID(id, false), 0);
  }
  CQ8Nippos list;
  EXPECT_EQ(list.SelectByDate("20240101", "20240229", &users), 0);
  EXPECT_EQ(IdsOf(list), (vector<int>{1, 4, 2, 3, 5}));
  // The search type is back at 0 after the search, while the detail flag keeps the caller's
  // setting; the next test shows the same with false.
  EXPECT_EQ(list.search_type(), 0);
  EXPECT_TRUE(list.detail());
  // Field set 2 with the case's columns; the products of the cases are loaded.
  EXPECT_STREQ(list.report(0)->start_date().Get(), "20240110");
  EXPECT_STREQ(list.report(0)->dealer().Get(), "101");
  EXPECT_STREQ(list.report(0)->purpose_name().Get(), "Visit");
  EXPECT_TRUE(list.report(0)->tantoname().IsEmpty());  // not in the field set
  EXPECT_EQ(IdsOf(list.report(0)->shohin()), (vector<int>{502, 501}));

  // The list is reused, so each search must replace the result of the one before.
  EXPECT_EQ(list.SelectByDate("20240201", "20240229", &users), 0);
  EXPECT_EQ(IdsOf(list), (vector<int>{4, 2, 5}));
  // Equal days take the "=" form of the condition, so the day itself is included.
  EXPECT_EQ(list.SelectByDate("20240205", "20240205", &users), 0);
  EXPECT_EQ(IdsOf(list), vector<int>{4});
  // A date of seven digits is refused although the other end is open.
  EXPECT_EQ(list.SelectByDate("2024013", "", &users), kValueInvalid);
}

TEST_F(NipposTest, SelectByDateWithoutDetailLoadsNoProducts) {
  CQ8Index users;
  ASSERT_EQ(users.AddID(11, false), 0);
  CQ8Nippos list;
  // Set before the search, because it decides whether products are loaded. Case 1 has two of them,
  // so the count of 0 below is not for want of rows.
  list.set_detail(false);
  EXPECT_EQ(list.SelectByDate("", "20240131", &users), 0);
  EXPECT_EQ(IdsOf(list), vector<int>{1});
  EXPECT_FALSE(list.detail());
  EXPECT_FALSE(list.products());
  EXPECT_EQ(list.report(0)->shohin().count(), 0);
}

class NipposNoDateQueryTest : public NippoDbTest {
 protected:
  std::string ExtraSql() const override {
    // Drops just the select for users with dates. SelectByUsers runs on 00014 and keeps working.
    return "DELETE FROM Q8TT_NIPPO_SYNTAX WHERE syid='0000200008';";
  }
};

TEST_F(NipposNoDateQueryTest, AFromDateAfterTheToDateRunsNoQuery) {
  CQ8Index users;
  ASSERT_EQ(users.AddID(11, false), 0);
  CQ8Nippos list;
  // Fills the list with the reports 1, 2 and 4 of user 11 first. The count of 0 further down then
  // shows that the old result is emptied even though no query runs.
  ASSERT_EQ(list.SelectByUsers(&users), 0);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.SelectByDate("20240201", "20240131", &users), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(Logged().empty());
  // The query would have failed: its stored text is gone.
  EXPECT_EQ(list.SelectByDate("20240101", "20240131", &users), kAppNoStoredSql);
}

TEST_F(NipposTest, SelectByUsersAndSelectBefore) {
  CQ8Index users;
  // User 13 is added before 12, yet report 3 comes before 5: within one list of users the select
  // sets the order, by date.
  ASSERT_EQ(users.AddID(13, false), 0);
  ASSERT_EQ(users.AddID(12, false), 0);
  CQ8Nippos list;
  EXPECT_EQ(list.SelectByUsers(&users), 0);
  EXPECT_EQ(IdsOf(list), (vector<int>{3, 5}));
  CQ8Index none;
  // No users means an empty result and code 0. The empty key would be refused with kQ8Missing if
  // it got as far as choosing the select.
  EXPECT_EQ(list.SelectByUsers(&none), 0);
  EXPECT_EQ(list.count(), 0);

  struct Case {
    const char* date;
    bool dropClosed;
    vector<int> ids;
  };
  // The ids stand in date order: 1 (20240110), 3 (20240131), 4 (20240205), 2 (20240215), 5
  // (20240228). An empty date sets no limit. Dropping takes out 2 and 5, whose results are 9 and
  // 10.
  const Case kCases[] = {
      {"", false, {1, 3, 4, 2, 5}},
      {"20240229", false, {1, 3, 4, 2, 5}},
      {"20240229", true, {1, 3, 4}},
      {"20240131", false, {1, 3}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.date) + (c.dropClosed ? " dropping" : ""));
    CQ8Nippos before;
    EXPECT_EQ(before.SelectBefore(c.date, c.dropClosed), 0);
    EXPECT_EQ(IdsOf(before), c.ids);
    EXPECT_EQ(before.search_type(), 0);
  }
  CQ8Nippos before;
  // SelectBefore has no argument for a from date but honours one set on the list beforehand: from
  // 20240201 to 20240215 leaves reports 4 and 2.
  ASSERT_EQ(before.from_date().Set("20240201"), 0);
  EXPECT_EQ(before.SelectBefore("20240215", false), 0);
  EXPECT_EQ(IdsOf(before), (vector<int>{4, 2}));
}

// The key is the manager, first the dealer and second the end user, with 0 for not given. Cases
// must belong to the manager: dealer 102 is in case 2 of manager 12, so key 11 finds nothing
// there. A report with result 9 or 10 is dropped when its person in charge is that same manager,
// and a manager without a customer is refused.
TEST_F(NipposTest, SelectByManageDropsTheManagersClosedReports) {
  struct Case {
    int key;
    int first;
    int second;
    int rc;
    vector<int> ids;
  };
  const Case kCases[] = {
      {11, 101, 201, 0, {1}},   // report 2 is the manager's own, result 9
      {11, 0, 203, 0, {4, 5}},  // report 5 has result 10 but another person in charge
      {12, 102, 0, 0, {3}},    {11, 102, 0, 0, {}}, {7, 0, 0, kQ8Missing, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.key) + "/" + std::to_string(c.first) + "/" +
                 std::to_string(c.second));
    CQ8Nippos list;
    EXPECT_EQ(list.SelectByManage(c.key, c.first, c.second), c.rc);
    EXPECT_EQ(IdsOf(list), c.ids);
  }
  // Field set 3: the names of the person in charge, not the note.
  CQ8Nippos list;
  ASSERT_EQ(list.SelectByManage(11, 101, 201), 0);
  EXPECT_STREQ(list.report(0)->tantoname().Get(), "\x8d\xb2\x93\xa1");
  EXPECT_TRUE(list.report(0)->note().IsEmpty());
  EXPECT_STREQ(list.report(0)->manageid().Get(), "11");
  EXPECT_EQ(IdsOf(list.report(0)->shohin()), (vector<int>{502, 501}));
}

TEST_F(NipposTest, SelectForDeleteTakesEveryReportOfTheCasesUpToTheDay) {
  CQ8Index cases;
  ASSERT_EQ(cases.AddID(99, false), 0);  // emptied first
  CQ8Nippos list;
  // The day picks the cases, not the reports. Reports 1 and 3 lie within 20240131 and give cases 1
  // and 2; then all reports of these cases are taken, so report 2 comes along although it is dated
  // 20240215.
  EXPECT_EQ(list.SelectForDelete("20240131", &cases), 0);
  EXPECT_EQ(IdsOf(cases), (vector<int>{1, 2}));
  EXPECT_EQ(IdsOf(list), (vector<int>{1, 2, 3}));
  EXPECT_EQ(list.search_type(), 0);
  // With their addressees and copy recipients by name, without attachments or products.
  CQ8Nippo* first = list.report(0);
  ASSERT_EQ(first->other_to().count(), 2);
  EXPECT_STREQ(first->other_to().user(0)->name().Get(), "Takahashi");
  EXPECT_STREQ(first->copyto().user(0)->name().Get(), "Ito");
  EXPECT_EQ(first->attachs().count(), 0);
  EXPECT_EQ(first->shohin().count(), 0);

  // With no report that old there are no cases to select by. This is a success with both lists
  // emptied, not the kQ8Missing that a type 6 search without cases gives.
  EXPECT_EQ(list.SelectForDelete("20231231", &cases), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(cases.count(), 0);
  // The list of cases is an optional output; null just leaves it out.
  EXPECT_EQ(list.SelectForDelete("20240229", nullptr), 0);
  EXPECT_EQ(IdsOf(list), (vector<int>{1, 2, 3, 4, 5}));
  // An empty day is refused here, unlike in SelectBefore, where it means no limit: a purge without
  // a day would otherwise cover all reports.
  EXPECT_EQ(list.SelectForDelete("", &cases), kNippoNoDay);
  EXPECT_EQ(list.SelectForDelete(nullptr, &cases), kNippoNoDay);
}

// A case without reports gives a count of 0, while an id of 0 or less is refused with kQ8NotFound.
TEST_F(NipposTest, GetCountCountsTheReportsOfACase) {
  CQ8Nippos list;
  EXPECT_EQ(list.GetCount(1), 2);
  EXPECT_EQ(list.GetCount(2), 1);
  EXPECT_EQ(list.GetCount(99), 0);
  EXPECT_EQ(list.GetCount(0), kQ8NotFound);
  EXPECT_EQ(list.GetCount(-1), kQ8NotFound);
  string name;
  EXPECT_EQ(list.GetStoreName(&name), kQ8Missing);  // the prototype went with the count
}

class NipposProductOrderTest : public NippoDbTest {
 protected:
  // Product rows returned as case 1, case 2, case 1.
  std::string ExtraSql() const override {
    // Replaces the stored select for products with one that keeps the rows in the order of their
    // insertion, so the two rows of case 1 are split by the row of case 2.
    return "UPDATE Q8TT_NIPPO_SYNTAX SET SQLREAL='select ID, nmid from Q8TT_NIPPO_SHOHIN"
           " where nmid in (%s) and nmid=coalesce(?, nmid) order by rowid'"
           " WHERE syid='0000600002';"
           "DELETE FROM Q8TT_NIPPO_SHOHIN;"
           "INSERT INTO Q8TT_NIPPO_SHOHIN (ID, nmid) VALUES (502, 1), (503, 2), (504, 1);";
  }
};

// Products are handed out by runs of neighbouring rows with the same case. For case 1 the run ends
// at 503, which belongs to case 2, so the later 504 is not picked up. A stored select for products
// therefore has to return the rows of a case together.
TEST_F(NipposProductOrderTest, AReportTakesOnlyTheFirstRunOfItsCasesRows) {
  CQ8Nippos list;
  EXPECT_EQ(list.SelectBefore("20240131", false), 0);
  ASSERT_EQ(IdsOf(list), (vector<int>{1, 3}));
  EXPECT_EQ(list.SelectShohin(), 0);
  EXPECT_EQ(IdsOf(list.report(0)->shohin()), vector<int>{502});
  EXPECT_EQ(IdsOf(list.report(1)->shohin()), vector<int>{503});
}

class NippoTablesMissingTest : public NippoDbTest {
 protected:
  std::string ExtraSql() const override {
    // The stored selects stay in place, so the failure comes from running the query and not from
    // looking up its text, which would give kAppNoStoredSql.
    return "DROP TABLE Q8TT_NIPPO; DROP TABLE Q8TT_NIPPO_MANAGE;";
  }
};

// The caller gets the general kAppDBFailed, while the more exact code of the database layer,
// -10010006, appears in the log alone. The line also names the step and the method that failed.
TEST_F(NippoTablesMissingTest, AFailedCountIsLoggedWithTheLayersCode) {
  struct Case {
    const char* name;
    std::function<int()> count;
    const char* logged;
  };
  const Case kCases[] = {
      {"reports of a case", [] { return CQ8Nippos().GetCount(1); },
       "GetCount_Sql GetCount ret[-10010006]"},
      {"cases of a manager", [] { return CQ8NippoManage().GetCount(11, "E", 201); },
       "GetCount_Sql GetCount ret[-10010006]"},
      {"largest report of a case",
       [] {
         // GetNewID returns its result code and hands the id out through the pointer; the id is
         // not looked at here.
         int id = 0;
         return CQ8Nippo().GetNewID(1, &id);
       },
       "GetNewSeq_Sql GetNewID ret[-10010006]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row compares the whole log with one line, so the line of the row before must be gone.
    ClearLog();
    EXPECT_EQ(c.count(), kAppDBFailed);
    EXPECT_EQ(Logged(), vector<string>{c.logged});
  }
}

}  // namespace
}  // namespace q8test
