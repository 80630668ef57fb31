// The product rows of cases against the sample report database.
#include "nippo/cq8dbnipposhohin.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/object/cq8index.h"
#include "core/object/result_codes.h"
#include "tests/nippo/nippo_db_fixture.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

void MakeIds(const vector<int>& ids, CQ8Index* list) {
  for (int id : ids) EXPECT_EQ(list->AddID(id, true), 0);
}

// (product id, case id) of every row, in list order.
vector<std::pair<int, int>> RowsOf(const CQ8DBIndexNippoShohin& list) {
  vector<std::pair<int, int>> rows;
  for (int i = 0; i < list.count(); ++i)
    rows.emplace_back(list.row(i)->GetObjID(), list.row(i)->GetNmid());
  return rows;
}

using NippoShohinTest = NippoDbTest;

TEST_F(NippoShohinTest, SaveReplacesTheCasesRowsWithThePositiveIds) {
  CQ8Index products;
  MakeIds({0, 12, -1, 15}, &products);
  CQ8DBIndexNippoShohin list;
  EXPECT_EQ(list.Save(1, &products), 0);
  EXPECT_EQ(Committed("SELECT ID, nmid FROM Q8TT_NIPPO_SHOHIN ORDER BY rowid;"),
            "503|2\n501|3\n12|1\n15|1\n");

  // No list: the case keeps no rows.
  EXPECT_EQ(list.Save(2, nullptr), 0);
  EXPECT_EQ(Rows("SELECT ID, nmid FROM Q8TT_NIPPO_SHOHIN ORDER BY rowid"), "501|3\n12|1\n15|1\n");

  // Case 0 has no key: nothing is deleted or inserted.
  EXPECT_EQ(list.Save(0, &products), kQ8Missing);
  EXPECT_EQ(Rows("SELECT count(*) FROM Q8TT_NIPPO_SHOHIN"), "3\n");
}

TEST_F(NippoShohinTest, ReadGivesOneCasesRowsInSavedOrder) {
  CQ8DBIndexNippoShohin list;
  EXPECT_EQ(list.Read(1), 0);
  EXPECT_EQ(RowsOf(list), (vector<std::pair<int, int>>{{502, 1}, {501, 1}}));
  EXPECT_EQ(list.Read(99), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.Read(0), kQ8Missing);
}

TEST_F(NippoShohinTest, SelectDBByListGivesTheRowsOfEveryListedCase) {
  CQ8DBIndexNippoShohin list;
  list.set_detail(false);
  CQ8Index cases;
  MakeIds({3, 1}, &cases);
  EXPECT_EQ(list.SelectDBByList(&cases), 0);
  // Grouped by case as the stored select orders them, each row with its case.
  EXPECT_EQ(RowsOf(list), (vector<std::pair<int, int>>{{502, 1}, {501, 1}, {501, 3}}));

  CQ8Index none;
  EXPECT_EQ(list.SelectDBByList(&none), 0);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.SelectDBByList(nullptr), 0);
  CQ8Index missing;
  MakeIds({77}, &missing);
  EXPECT_EQ(list.SelectDBByList(&missing), 0);
  EXPECT_EQ(list.count(), 0);
}

TEST_F(NippoShohinTest, TheKeyTextMustBeACommaListOfIds) {
  CQ8DBIndexNippoShohin list;
  EXPECT_EQ(list.SelectDBByKey("1,2"), 0);
  EXPECT_EQ(list.count(), 3);
  // Anything else would go into "in (%s)" as SQL of its own.
  EXPECT_EQ(list.SelectDBByKey("1) or (1=1"), kQ8Missing);
  EXPECT_EQ(list.count(), 0);
}

}  // namespace
}  // namespace q8test
