// The addressee and copy-recipient rows of a report, saved and read through the sample report
// database; the rows left are read back by the sqlite3 shell.
#include "nippo/cq8dbnippousers.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/cq8user.h"
#include "core/object/result_codes.h"
#include "tests/nippo/nippo_db_fixture.h"

namespace q8test {
namespace {

using std::string;

struct UserRow {
  int id;
  const char* name;  // null: left empty
  const char* kana;
};

// A user list as a report holds it: ids with their names.
std::unique_ptr<CQ8Users> MakeUsers(const std::vector<UserRow>& rows) {
  auto users = std::make_unique<CQ8Users>(true);
  for (const UserRow& row : rows) {
    EXPECT_EQ(users->AddID(row.id, false), 0);
    CQ8User* user = users->user(users->count() - 1);
    if (row.name != nullptr) {
      EXPECT_EQ(user->name().Set(row.name), 0);
    }
    if (row.kana != nullptr) {
      EXPECT_EQ(user->kana().Set(row.kana), 0);
    }
  }
  return users;
}

// Both tables take the same rows through the same code; each test runs on both.
struct Table {
  const char* name;
  std::function<std::unique_ptr<CQ8DBNippoUsers>()> make;
};
const Table kTables[] = {
    {"Q8TT_NIPPO_USER", [] { return std::make_unique<CQ8DBNippoUsers>(); }},
    {"Q8TT_NIPPO_COPYUSER", [] { return std::make_unique<CQ8DBNippoCopyUsers>(); }},
};

class NippoUsersTest : public NippoDbTest {
 protected:
  // Rows (9, 7) and (3, 8) in both tables besides the sample's.
  std::string ExtraSql() const override {
    return "DELETE FROM Q8TT_NIPPO_USER; DELETE FROM Q8TT_NIPPO_COPYUSER;"
           "INSERT INTO Q8TT_NIPPO_USER (ID, nid, Name) VALUES (9, 7, 'Old'), (3, 8, 'Other');"
           "INSERT INTO Q8TT_NIPPO_COPYUSER (ID, nid, Name) VALUES (9, 7, 'Old'),"
           " (3, 8, 'Other');";
  }
};

TEST_F(NippoUsersTest, SaveReplacesOnlyTheReportsRows) {
  auto users = MakeUsers({{3, "A", "a"}, {5, "B", nullptr}});
  for (const Table& table : kTables) {
    SCOPED_TRACE(table.name);
    auto list = table.make();
    EXPECT_EQ(list->Save(7, users.get()), 0);
    EXPECT_EQ(Committed(string("SELECT ID, nid, Name, coalesce(Kana, 'NULL') FROM ") + table.name +
                        " ORDER BY nid, ID;"),
              "3|7|A|a\n5|7|B|NULL\n3|8|Other|NULL\n");
  }
  EXPECT_TRUE(Logged().empty());
}

TEST_F(NippoUsersTest, SaveOfNoUsersOnlyDeletes) {
  CQ8Users empty(true);
  for (const Table& table : kTables) {
    SCOPED_TRACE(table.name);
    EXPECT_EQ(table.make()->Save(7, &empty), 0);
    EXPECT_EQ(table.make()->Save(8, nullptr), 0);
    EXPECT_EQ(Committed(string("SELECT count(*) FROM ") + table.name + ";"), "0\n");
  }
}

TEST_F(NippoUsersTest, SaveFailuresLeaveTheRowsForTheRollback) {
  struct Case {
    const char* name;
    int report;
    std::vector<UserRow> users;
    int rc;
    const char* after;  // the user table once the failure is committed
  };
  const Case kCases[] = {
      // The key is missing at the delete: nothing is removed, nothing inserted.
      {"report 0", 0, {{3, "A", "a"}}, kQ8Missing, "9|7|Old|NULL\n3|8|Other|NULL\n"},
      // A user without an id would take a new id from a counter the user tables do not name;
      // the rows before it are in.
      {"user 0",
       7,
       {{4, "C", nullptr}, {0, "Z", nullptr}},
       kQ8NoStore,
       "4|7|C|NULL\n3|8|Other|NULL\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto users = MakeUsers(c.users);
    CQ8DBNippoUsers list;
    EXPECT_EQ(list.Save(c.report, users.get()), c.rc);
    EXPECT_EQ(Rows("SELECT ID, nid, Name, coalesce(Kana, 'NULL') FROM Q8TT_NIPPO_USER"
                   " ORDER BY nid, ID"),
              c.after);
    RollbackAppDB();
  }
}

TEST_F(NippoUsersTest, ReadGivesTheRowsInSavedOrderWithTheirNames) {
  // A kanji name and kana go to the database as UTF-8 and come back as Shift_JIS.
  const char* kSato = "\x8d\xb2\x93\xa1";              // sato in kanji
  const char* kSatoKana = "\x83\x54\x83\x67\x83\x45";  // sato in katakana
  auto users = MakeUsers({{5, "B", nullptr}, {3, kSato, kSatoKana}});
  for (const Table& table : kTables) {
    SCOPED_TRACE(table.name);
    ASSERT_EQ(table.make()->Save(7, users.get()), 0);
    auto list = table.make();
    ASSERT_EQ(list->Read(7), 0);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->row(0)->GetObjID(), 5);
    EXPECT_STREQ(list->row(0)->name().Get(), "B");
    EXPECT_STREQ(list->row(0)->kana().Get(), "");
    EXPECT_EQ(list->row(1)->GetObjID(), 3);
    EXPECT_STREQ(list->row(1)->name().Get(), kSato);
    EXPECT_STREQ(list->row(1)->kana().Get(), kSatoKana);
    EXPECT_EQ(list->row(1)->GetNid(), 7);

    // A report without rows reads empty; the list forgets what it held.
    EXPECT_EQ(list->Read(99), 0);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->Read(0), kQ8Missing);
  }
  EXPECT_EQ(Committed("SELECT hex(Name), hex(Kana) FROM Q8TT_NIPPO_USER WHERE ID=3 AND nid=7;"),
            "E4BD90E897A4|E382B5E38388E382A6\n");
}

TEST_F(NippoUsersTest, ARowInsertedByItselfNamesNoReportTableAndFails) {
  CQ8DBNippoUser row;
  ASSERT_EQ(row.name().Set("A"), 0);
  // The row's store is the user's data file: the connection has no route for it.
  EXPECT_EQ(row.Insert(7, 3), kAppDBFailed);
  EXPECT_EQ(Logged(), std::vector<string>{"InsertDB Insert_Sql ret[-10010030]"});
  EXPECT_EQ(Committed("SELECT count(*) FROM Q8TT_NIPPO_USER WHERE nid=7;"
                      " SELECT count(*) FROM Q8TT_NIPPO_COPYUSER WHERE nid=7;"),
            "1\n1\n");
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8user/3/info")));
}

}  // namespace
}  // namespace q8test
