// The rules that keep a report in step with its case and its neighbours in the case, the selects
// within a case on the sample report database, and the web-side add, modify and delete.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
using Values = vector<std::pair<const char*, const char*>>;

void SetAll(CQ8Object* object, const Values& values) {
  for (const auto& [key, value] : values) {
    ASSERT_EQ(object->SetValue(key, value), 0) << key << "=" << value;
  }
}

vector<int> IdsOf(const CQ8Index& list) {
  vector<int> ids;
  for (int i = 0; i < list.count(); ++i) ids.push_back(list.item(i)->GetObjID());
  return ids;
}

// A date with a start and an end time, each "" for none.
struct When {
  const char* date;
  const char* start;
  const char* end;
};

void SetWhen(CQ8Nippo* report, const When& when) {
  SetAll(report, {{"sdate", when.date}, {"stime", when.start}, {"etime", when.end}});
}

TEST(NippoNeighbours, AfterThePreviousReport) {
  struct Case {
    const char* name;
    When previous;
    When report;
    int rc;
  };
  const Case kCases[] = {
      {"day before", {"20240110", "0900", "1000"}, {"20240109", "2300", ""}, kNippoBeforePrevDate},
      {"day after", {"20240110", "0900", "1000"}, {"20240111", "0000", ""}, 0},
      {"starts at the end", {"20240110", "0900", "1000"}, {"20240110", "1000", ""},
       kNippoBeforePrevTime},
      {"starts after the end", {"20240110", "0900", "1000"}, {"20240110", "1001", ""}, 0},
      {"starts inside", {"20240110", "0900", "1000"}, {"20240110", "0930", "1100"},
       kNippoBeforePrevTime},
      {"without a start", {"20240110", "0900", "1000"}, {"20240110", "", ""},
       kNippoBeforePrevTime},
      {"open-ended previous", {"20240110", "0900", "*"}, {"20240110", "2300", ""},
       kNippoBeforePrevTime},
      {"open-ended previous, next day", {"20240110", "0900", "*"}, {"20240111", "0000", ""}, 0},
      // Without an end the previous report's start decides: an end read as 0 let these in.
      {"previous without end, earlier start", {"20240110", "1400", ""}, {"20240110", "0900", ""},
       kNippoBeforePrevTime},
      {"previous without end, same start", {"20240110", "1400", ""}, {"20240110", "1400", ""},
       kNippoBeforePrevTime},
      {"previous without end, later start", {"20240110", "1400", ""}, {"20240110", "1401", ""}, 0},
      {"previous without times", {"20240110", "", ""}, {"20240110", "0000", ""}, 0},
  };
  for (const Case& c : kCases) {
    CQ8Nippo previous;
    CQ8Nippo report;
    SetWhen(&previous, c.previous);
    SetWhen(&report, c.report);
    EXPECT_EQ(report.CheckAfterPrev(&previous), c.rc) << c.name;
  }
  CQ8Nippo report;
  EXPECT_EQ(report.CheckAfterPrev(nullptr), 0);
}

TEST(NippoNeighbours, BeforeTheNextReport) {
  struct Case {
    const char* name;
    When report;
    When next;
    int rc;
  };
  const Case kCases[] = {
      {"day after", {"20240111", "0000", ""}, {"20240110", "0900", "1000"}, kNippoAfterNextDate},
      {"day before", {"20240109", "2300", "2359"}, {"20240110", "0900", "1000"}, 0},
      {"ends at the start", {"20240110", "0700", "0900"}, {"20240110", "0900", "1000"},
       kNippoAfterNextTime},
      {"ends before the start", {"20240110", "0700", "0859"}, {"20240110", "0900", "1000"}, 0},
      // "*" reads as 0 here, before any later start.
      {"open-ended", {"20240110", "0700", "*"}, {"20240110", "0900", "1000"}, 0},
      {"without end, earlier start", {"20240110", "0800", ""}, {"20240110", "0900", ""}, 0},
      {"without end, same start", {"20240110", "0900", ""}, {"20240110", "0900", ""},
       kNippoAfterNextTime},
      // An end read as 0 let a report starting after the next one in.
      {"without end, later start", {"20240110", "1400", ""}, {"20240110", "0900", "1000"},
       kNippoAfterNextTime},
      {"without times", {"20240110", "", ""}, {"20240110", "0900", "1000"}, 0},
  };
  for (const Case& c : kCases) {
    CQ8Nippo report;
    CQ8Nippo next;
    SetWhen(&report, c.report);
    SetWhen(&next, c.next);
    EXPECT_EQ(report.CheckBeforeNext(&next), c.rc) << c.name;
  }
  CQ8Nippo report;
  EXPECT_EQ(report.CheckBeforeNext(nullptr), 0);
}

// The case of the table below: manager 5, dealer 9, end user 4, products 7 and 8.
void MakeCase(CQ8NippoManage* manage, const char* manager) {
  SetAll(manage, {{"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "7"}, {"shohin", "8"}});
  if (*manager != '\0') SetAll(manage, {{"manageid", manager}});
}

TEST(NippoCase, ReportAgainstItsCase) {
  struct Case {
    const char* name;
    const char* manager;  // of the case, "" for none
    Values report;        // tanto, customers and products of the report
    int add;
    int modify;
  };
  const Case kCases[] = {
      {"same values",
       "5",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "7"}, {"shohin", "8"}},
       0,
       0},
      {"products in another order",
       "",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "8"}, {"shohin", "7"}},
       0,
       0},
      {"products in another order, not the manager",
       "6",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "8"}, {"shohin", "7"}},
       kNippoTantoMismatch,
       0},
      {"another manager",
       "6",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "7"}, {"shohin", "8"}},
       kNippoTantoMismatch,
       0},
      {"no manager",
       "",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "7"}, {"shohin", "8"}},
       0,
       0},
      {"another dealer",
       "6",
       {{"tanto", "6"}, {"cdealer", "3"}, {"cenduser", "4"}, {"shohin", "7"}, {"shohin", "8"}},
       0,
       0},
      {"another dealer, not the manager",
       "6",
       {{"tanto", "5"}, {"cdealer", "3"}, {"cenduser", "4"}, {"shohin", "7"}, {"shohin", "8"}},
       kNippoTantoMismatch,
       kNippoCustomerChange},
      {"another end user",
       "",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "3"}, {"shohin", "7"}, {"shohin", "8"}},
       kNippoEndUserDiffers,
       0},
      {"another end user, not the manager",
       "6",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "3"}, {"shohin", "7"}, {"shohin", "8"}},
       kNippoTantoMismatch,
       kNippoCustomerChange},
      {"a product less",
       "",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "7"}},
       kNippoProductsDiffer,
       0},
      {"a product less, not the manager",
       "6",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "7"}},
       kNippoTantoMismatch,
       kNippoProductsChange},
      {"another product, not the manager",
       "6",
       {{"tanto", "5"}, {"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "7"}, {"shohin", "2"}},
       kNippoTantoMismatch,
       kNippoProductsChange},
  };
  for (const Case& c : kCases) {
    CQ8NippoManage manage;
    MakeCase(&manage, c.manager);
    CQ8Nippo report;
    SetAll(&report, c.report);
    EXPECT_EQ(report.CheckManageForAdd(&manage), c.add) << c.name;
    EXPECT_EQ(report.CheckManageForModify(&manage), c.modify) << c.name;
  }
  CQ8Nippo report;
  EXPECT_EQ(report.CheckManageForAdd(nullptr), 0);
  EXPECT_EQ(report.CheckManageForModify(nullptr), 0);
}

TEST(NippoCase, CustomersCompareAsNumbers) {
  // A case stored with a dealer only, its end user NULL; the report says 0 for none.
  struct Case {
    const char* caseValue;
    const char* reportValue;
    bool same;
  };
  const Case kCases[] = {{"", "0", true}, {"0", "", true}, {"", "", true}, {"3", "03", true},
                         {"3", "4", false}, {"", "4", false}};
  for (const Case& c : kCases) {
    CQ8NippoManage manage;
    SetAll(&manage, {{"manageid", "6"}, {"cdealer", c.caseValue}, {"cenduser", c.caseValue}});
    CQ8Nippo report;
    SetAll(&report, {{"tanto", "5"}, {"cdealer", c.reportValue}, {"cenduser", c.reportValue}});
    EXPECT_EQ(report.CheckManageForModify(&manage), c.same ? 0 : kNippoCustomerChange)
        << "'" << c.caseValue << "' and '" << c.reportValue << "'";
    SetAll(&report, {{"tanto", "6"}});
    EXPECT_EQ(report.CheckManageForAdd(&manage), c.same ? 0 : kNippoEndUserDiffers)
        << "'" << c.caseValue << "' and '" << c.reportValue << "'";
  }
}

TEST(NippoCase, SetManageValuesReplacesTheCasesValues) {
  CQ8NippoManage manage;
  SetAll(&manage, {{"cdealer", "1"}, {"cenduser", "2"}, {"shohin", "3"}, {"manageid", "4"},
                   {"managename", "old"}});
  CQ8Nippo report;
  SetAll(&report, {{"tanto", "5"},
                   {"tantoname", "\x8d\xb2\x93\xa1"},
                   {"cdealer", "9"},
                   {"shohin", "8"},
                   {"shohin", "0"},
                   {"shohin", "7"}});
  ASSERT_EQ(report.SetManageValues(&manage), 0);
  EXPECT_STREQ(manage.cdealer().Get(), "9");
  EXPECT_STREQ(manage.cenduser().Get(), "");
  EXPECT_EQ(IdsOf(manage.shohin()), (vector<int>{8, 7}));
  EXPECT_STREQ(manage.manageid().Get(), "5");
  EXPECT_STREQ(manage.managename().Get(), "\x8d\xb2\x93\xa1");
  EXPECT_EQ(report.SetManageValues(nullptr), 0);
}

// Sample database: case 1 holds reports 1 (20240110) and 2 (20240215), case 2 report 3.
class NippoInCaseTest : public NippoDbTest {};

TEST_F(NippoInCaseTest, SelectsTheLastThePreviousAndTheNextReport) {
  struct Case {
    const char* name;
    int mode;       // CQ8Nippo::SelectMode
    int caseId;
    int reference;  // for the previous and the next
    int rc;
    int id;  // the report read
    const char* date;
  };
  const Case kCases[] = {
      {"last of case 1", CQ8Nippo::kSelectLast, 1, 0, 0, 2, "20240215"},
      {"last of case 2", CQ8Nippo::kSelectLast, 2, 0, 0, 3, "20240131"},
      {"before 2", CQ8Nippo::kSelectPrev, 1, 2, 0, 1, "20240110"},
      {"after 1", CQ8Nippo::kSelectNext, 1, 1, 0, 2, "20240215"},
      {"before 1", CQ8Nippo::kSelectPrev, 1, 1, kQ8NotFound, 0, ""},
      {"after 2", CQ8Nippo::kSelectNext, 1, 2, kQ8NotFound, 0, ""},
      {"last of a case without reports", CQ8Nippo::kSelectLast, 9, 0, kQ8NotFound, 0, ""},
  };
  for (const Case& c : kCases) {
    CQ8Nippo report;
    int rc = 0;
    switch (c.mode) {
      case CQ8Nippo::kSelectLast:
        rc = report.SelectLastInManage(c.caseId, false);
        break;
      case CQ8Nippo::kSelectPrev:
        rc = report.SelectPrevInManage(c.caseId, c.reference, false);
        break;
      default:
        rc = report.SelectNextInManage(c.caseId, c.reference, false);
        break;
    }
    ASSERT_EQ(rc, c.rc) << c.name;
    EXPECT_STREQ(report.start_date().Get(), c.date) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(report.GetObjID(), c.id) << c.name;
      EXPECT_EQ(report.GetNmid(), c.caseId) << c.name;
    }
    // Whatever was found, the report is ready for a read by id again.
    EXPECT_EQ(report.select_mode(), CQ8Nippo::kSelectById) << c.name;
    EXPECT_FALSE(report.detail()) << c.name;
    ASSERT_EQ(report.Read(3), 0) << c.name;
    EXPECT_STREQ(report.start_date().Get(), "20240131") << c.name;
  }
}

TEST_F(NippoInCaseTest, ChildRowsOnlyWithDetail) {
  // Report 2 is addressed to user 12.
  for (bool detail : {false, true}) {
    CQ8Nippo report;
    ASSERT_EQ(report.SelectLastInManage(1, detail), 0);
    EXPECT_EQ(report.GetObjID(), 2);
    EXPECT_EQ(IdsOf(report.other_to()), detail ? vector<int>{12} : vector<int>{}) << detail;
    EXPECT_EQ(report.select_sub(), detail);
    EXPECT_EQ(report.detail(), detail);
  }
}

TEST_F(NippoInCaseTest, RefusesNoCaseAndNoMode) {
  CQ8Nippo report;
  EXPECT_EQ(report.SelectInManage(0, CQ8Nippo::kSelectLast), kQ8NotFound);
  EXPECT_EQ(report.SelectInManage(1, 0), kQ8NullArgument);
  EXPECT_EQ(report.select_mode(), CQ8Nippo::kSelectById);
}

}  // namespace
}  // namespace q8test
