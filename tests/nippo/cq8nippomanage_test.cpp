// The case record: its columns as statement texts, and its rows and product rows in the sample
// report database.
#include "nippo/cq8nippomanage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/q8cddb.h"
#include "core/object/result_codes.h"
#include "nippo/nippo_codes.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

// The statement has no connection, as only its text is compared. A case needs a customer other
// than 0: two empty or zero customers are refused. Beside a real one, an empty customer is written
// as NULL and a 0 as 0. An empty manageid leaves both manager columns out, while a manager without
// a name gets managename NULL.
TEST(NippoManageColumns, SetFieldValuesBindsTheCustomersThenTheManagerWhenThereIsOne) {
  struct Case {
    const char* dealer;
    const char* enduser;
    const char* manager;
    const char* name;
    int rc;
    const char* insert;  // the statement text; "" when nothing was bound
  };
  const Case kCases[] = {
      {"", "", "11", "Sato", kNippoNoCustomer, ""},
      {"0", "", "11", "Sato", kNippoNoCustomer, ""},
      {"0", "0", "", "", kNippoNoCustomer, ""},
      {"101", "", "", "", 0, "INSERT INTO Q8TT_NIPPO_MANAGE (cdealer,cenduser) VALUES (101,NULL)"},
      {"", "203", "11", "O'Hara", 0,
       "INSERT INTO Q8TT_NIPPO_MANAGE (cdealer,cenduser,manageid,managename)"
       " VALUES (NULL,203,11,'O''Hara')"},
      {"0", "203", "11", "", 0,
       "INSERT INTO Q8TT_NIPPO_MANAGE (cdealer,cenduser,manageid,managename)"
       " VALUES (0,203,11,NULL)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.dealer) + "/" + c.enduser + "/" + c.manager);
    CQ8NippoManage manage;
    ASSERT_EQ(manage.SetValue("cdealer", c.dealer), 0);
    ASSERT_EQ(manage.SetValue("cenduser", c.enduser), 0);
    manage.SetValue("manageid", c.manager);
    ASSERT_EQ(manage.SetValue("managename", c.name), 0);
    Q8CdDB statement(nullptr);
    statement.SetTable("Q8TT_NIPPO_MANAGE");
    EXPECT_EQ(manage.SetFieldValues(&statement), c.rc);
    string text;
    // The text is built for refused rows too and must be empty: the customers are checked before a
    // column is bound.
    statement.BuildInsertSql(&text);
    EXPECT_EQ(text, c.insert);
  }
}

// Setting shohin adds to the list instead of replacing the last value, so 12, 12, 15 ends as 12,
// 15.
TEST(NippoManageColumns, KeysAndColumnsTheCaseDoesNotKnow) {
  CQ8NippoManage manage;
  EXPECT_EQ(manage.SetValue("shohin", "12"), 0);
  EXPECT_EQ(manage.SetValue("SHOHIN", "12"), 0);  // held already: skipped
  EXPECT_EQ(manage.SetValue("shohin", "15"), 0);
  EXPECT_EQ(IdsOf(manage.shohin()), (vector<int>{12, 15}));
  EXPECT_EQ(manage.SetValue("nmid", "1"), kQ8UnknownKey);
  // Products come from their own rows, never as a column of the case.
  EXPECT_EQ(manage.SetDBValue("shohin", "12"), kQ8UnknownKey);
  EXPECT_EQ(manage.SetDBValue("ID", "12"), kQ8UnknownKey);
}

class NippoManageTest : public NippoDbTest {
 protected:
  std::string ExtraSql() const override {
    // Case 9 lists product 12 twice.
    return "INSERT INTO Q8TT_NIPPO_MANAGE (ID, cdealer, manageid) VALUES (9, 109, 19);"
           "INSERT INTO Q8TT_NIPPO_SHOHIN (ID, nmid) VALUES (12, 9), (13, 9), (12, 9);";
  }
};

// The new id comes from lastid in the index row 00001, which goes from 3 to 4. It is not the
// largest case id plus one: ExtraSql has already put a case 9 in the table.
TEST_F(NippoManageTest, InsertTakesTheNextCaseIdAndWritesTheProducts) {
  CQ8NippoManage manage;
  ASSERT_EQ(manage.SetValue("cdealer", "101"), 0);
  // The name is held as four bytes but stored as six, as the hex text below shows, and Read gives
  // the four back. The text is converted on the way in and on the way out.
  ASSERT_EQ(manage.SetValue("managename", "\x8d\xb2\x93\xa1"), 0);
  ASSERT_EQ(manage.SetValue("shohin", "15"), 0);
  ASSERT_EQ(manage.SetValue("shohin", "12"), 0);
  // The manager is checked before an id is taken, so the refused insert uses up no number and
  // lastid stays 3.
  EXPECT_EQ(manage.Insert(), kValueRequired);  // no manager
  EXPECT_EQ(Rows("SELECT lastid FROM Q8TT_NIPPO_INDEX WHERE tblid='00001'"), "3\n");

  ASSERT_EQ(manage.SetValue("manageid", "11"), 0);
  EXPECT_EQ(manage.Insert(), 0);
  EXPECT_EQ(manage.GetObjID(), 4);
  // Ordering by rowid shows that the product rows are written in the order they were added, 15
  // before 12.
  EXPECT_EQ(Committed("SELECT lastid FROM Q8TT_NIPPO_INDEX WHERE tblid='00001';"
                      "SELECT ID, cdealer, coalesce(cenduser, 'NULL'), manageid, hex(managename)"
                      " FROM Q8TT_NIPPO_MANAGE WHERE ID=4;"
                      "SELECT ID FROM Q8TT_NIPPO_SHOHIN WHERE nmid=4 ORDER BY rowid;"),
            "4\n4|101|NULL|11|E4BD90E897A4\n15\n12\n");

  // A second object, so its values can come from the tables alone. The NULL end user reads back as
  // an empty text.
  CQ8NippoManage read;
  EXPECT_EQ(read.Read(4), 0);
  EXPECT_STREQ(read.cdealer().Get(), "101");
  EXPECT_STREQ(read.cenduser().Get(), "");
  EXPECT_STREQ(read.manageid().Get(), "11");
  EXPECT_STREQ(read.managename().Get(), "\x8d\xb2\x93\xa1");
  EXPECT_EQ(IdsOf(read.shohin()), (vector<int>{15, 12}));
}

// The two customers are written as a pair, so giving just an end user sets the dealer to NULL. The
// manager columns are left out of the statement when no manager is set, which is why 11 survives.
// The product rows are replaced as a set, not merged.
TEST_F(NippoManageTest, UpdateWithoutAManagerKeepsTheRowsManagerAndReplacesTheProducts) {
  CQ8NippoManage manage;
  ASSERT_EQ(manage.SetValue("cenduser", "202"), 0);
  ASSERT_EQ(manage.SetValue("shohin", "7"), 0);
  EXPECT_EQ(manage.Update(1), 0);
  EXPECT_EQ(Rows("SELECT coalesce(cdealer, 'NULL'), cenduser, manageid FROM Q8TT_NIPPO_MANAGE"
                 " WHERE ID=1"),
            "NULL|202|11\n");
  EXPECT_EQ(Rows("SELECT group_concat(ID) FROM Q8TT_NIPPO_SHOHIN WHERE nmid=1"), "7\n");

  // Without the update-sub flag the products stay.
  manage.SetUpdateSub(false);
  // Product 8 reaches the object but not the table, whose list must still be 7 alone.
  ASSERT_EQ(manage.SetValue("shohin", "8"), 0);
  EXPECT_EQ(manage.Update(1), 0);
  EXPECT_EQ(Rows("SELECT group_concat(ID) FROM Q8TT_NIPPO_SHOHIN WHERE nmid=1"), "7\n");

  // A case without customers is refused before anything is written.
  CQ8NippoManage empty;
  EXPECT_EQ(empty.Update(2), kNippoNoCustomer);
  EXPECT_EQ(Rows("SELECT cdealer FROM Q8TT_NIPPO_MANAGE WHERE ID=2"), "102\n");
}

// Products the object holds already count as well: with 13 set beforehand, the rows 12, 13, 12 add
// a single 12 behind it. A case without rows is no error, but case id 0 is refused.
TEST_F(NippoManageTest, SelectShohinAddsEachProductOnce) {
  CQ8NippoManage manage;
  ASSERT_EQ(manage.SetValue("shohin", "13"), 0);
  EXPECT_EQ(manage.SelectShohin(9), 0);
  EXPECT_EQ(IdsOf(manage.shohin()), (vector<int>{13, 12}));
  EXPECT_EQ(manage.SelectShohin(99), 0);  // no rows
  EXPECT_EQ(manage.SelectShohin(0), kQ8Missing);

  // The select by id loads them too, unless told not to.
  CQ8NippoManage read;
  EXPECT_EQ(read.Read(9), 0);
  EXPECT_EQ(IdsOf(read.shohin()), (vector<int>{12, 13}));
  read.SetSelectSub(false);
  // The same object is read again, so this also shows that the two products of the first read are
  // dropped and not left over.
  EXPECT_EQ(read.Read(9), 0);
  EXPECT_EQ(read.shohin().count(), 0);
}

TEST_F(NippoManageTest, DeleteRemovesTheCaseRow) {
  CQ8NippoManage manage;
  EXPECT_EQ(manage.Delete(2), 0);
  // The schema takes the case's reports and products with it.
  EXPECT_EQ(Committed("SELECT count(*) FROM Q8TT_NIPPO_MANAGE WHERE ID=2;"
                      "SELECT count(*) FROM Q8TT_NIPPO WHERE nmid=2;"),
            "0\n0\n");
}

// One return value carries both the count and the refusals: a manager of 0 or a customer of 0 or
// less gives kQ8NotFound, an unknown kind kValueInvalid. A valid search without a match gives a
// plain 0.
TEST_F(NippoManageTest, GetCountCountsByDealerForKindsBAndDOtherwiseByEndUser) {
  struct Case {
    int manager;
    const char* kind;
    int customer;
    int count;
  };
  const Case kCases[] = {
      {11, "E", 201, 1},                              // case 1 by its end user
      {11, "D", 101, 1},                              // case 1 by its dealer
      {11, "B", 101, 1},          {11, "b", 101, 1},  // a lower-case kind is read upper-cased
      {11, "E", 101, 0},                              // 101 is a dealer, not an end user
      {11, "D", 203, 0},          {11, "E", 203, 1},  // case 3
      {12, "E", 201, 0},                              // another manager
      {0, "E", 201, kQ8NotFound}, {11, "E", 0, kQ8NotFound},
      {11, "E", -5, kQ8NotFound}, {11, "X", 201, kValueInvalid},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.manager) + c.kind + std::to_string(c.customer));
    CQ8NippoManage manage;
    EXPECT_EQ(manage.GetCount(c.manager, c.kind, c.customer), c.count);
  }
  // Neither a count of 0 nor a refused argument writes to the log.
  EXPECT_TRUE(Logged().empty());
}

}  // namespace
}  // namespace q8test
