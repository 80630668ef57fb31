// The rules that keep a report in step with its case and its neighbours in the case, the selects
// within a case on the sample report database, and the web-side add, modify and delete.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/result_codes.h"
#include "formparts/cqyhioformpartss.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippomanage.h"
#include "nippo/nippo_codes.h"
#include "platform/test_env.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

// A date with a start and an end time, each "" for none.
struct When {
  const char* date;
  const char* start;
  // "*" stands for an open end. As the previous report's end it closes the rest of that day, so a
  // start of 2300 is refused. As the report's own end it does not stop a later neighbour on the
  // same day.
  const char* end;
};

void SetWhen(CQ8Nippo* report, const When& when) {
  SetAll(report, {{"sdate", when.date}, {"stime", when.start}, {"etime", when.end}});
}

// CheckAfterPrev compares the dates first and looks at the times only when both reports are on the
// same day. An earlier day gives kNippoBeforePrevDate, a later day passes whatever the times are,
// and on the same day the start has to lie strictly after the end of the previous report.
TEST(NippoNeighbours, AfterThePreviousReport) {
  struct Case {
    const char* name;
    When previous;
    When report;
    int rc;
  };
  // With a previous end of 1000 a start of 1000 is refused and 1001 passes. When that end is "",
  // its start takes over: after 1400, a start of 1400 is refused and 1401 passes. A report without
  // a start cannot follow one that has times, while a previous report without times holds nothing
  // back on its day.
  const Case kCases[] = {
      {"day before", {"20240110", "0900", "1000"}, {"20240109", "2300", ""}, kNippoBeforePrevDate},
      {"day after", {"20240110", "0900", "1000"}, {"20240111", "0000", ""}, 0},
      {"starts at the end",
       {"20240110", "0900", "1000"},
       {"20240110", "1000", ""},
       kNippoBeforePrevTime},
      {"starts after the end", {"20240110", "0900", "1000"}, {"20240110", "1001", ""}, 0},
      {"starts inside",
       {"20240110", "0900", "1000"},
       {"20240110", "0930", "1100"},
       kNippoBeforePrevTime},
      {"without a start", {"20240110", "0900", "1000"}, {"20240110", "", ""}, kNippoBeforePrevTime},
      {"open-ended previous",
       {"20240110", "0900", "*"},
       {"20240110", "2300", ""},
       kNippoBeforePrevTime},
      {"open-ended previous, next day", {"20240110", "0900", "*"}, {"20240111", "0000", ""}, 0},
      // Without an end the previous report's start decides: an end read as 0 let these in.
      {"previous without end, earlier start",
       {"20240110", "1400", ""},
       {"20240110", "0900", ""},
       kNippoBeforePrevTime},
      {"previous without end, same start",
       {"20240110", "1400", ""},
       {"20240110", "1400", ""},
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
  // Null means there is no neighbour on that side. The first report of a case has no previous one,
  // so this has to pass.
  CQ8Nippo report;
  EXPECT_EQ(report.CheckAfterPrev(nullptr), 0);
}

// The mirror image of CheckAfterPrev: the report's end has to lie strictly before the start of the
// next report on the same day. If the end is "", the report's own start is compared instead.
TEST(NippoNeighbours, BeforeTheNextReport) {
  struct Case {
    const char* name;
    When report;
    When next;
    int rc;
  };
  // Against a next start of 0900 an end of 0859 passes and 0900 is refused. Without an end, a
  // start of 0800 passes, while 0900 and 1400 are refused. A report without times passes on the
  // same day.
  const Case kCases[] = {
      {"day after", {"20240111", "0000", ""}, {"20240110", "0900", "1000"}, kNippoAfterNextDate},
      {"day before", {"20240109", "2300", "2359"}, {"20240110", "0900", "1000"}, 0},
      {"ends at the start",
       {"20240110", "0700", "0900"},
       {"20240110", "0900", "1000"},
       kNippoAfterNextTime},
      {"ends before the start", {"20240110", "0700", "0859"}, {"20240110", "0900", "1000"}, 0},
      // "*" reads as 0 here, before any later start.
      {"open-ended", {"20240110", "0700", "*"}, {"20240110", "0900", "1000"}, 0},
      {"without end, earlier start", {"20240110", "0800", ""}, {"20240110", "0900", ""}, 0},
      {"without end, same start",
       {"20240110", "0900", ""},
       {"20240110", "0900", ""},
       kNippoAfterNextTime},
      // An end read as 0 let a report starting after the next one in.
      {"without end, later start",
       {"20240110", "1400", ""},
       {"20240110", "0900", "1000"},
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
  // The two "shohin" entries add up to two products instead of the second replacing the first. The
  // manager is set just when one is given, so "" leaves the case without one.
  SetAll(manage, {{"cdealer", "9"}, {"cenduser", "4"}, {"shohin", "7"}, {"shohin", "8"}});
  if (*manager != '\0') SetAll(manage, {{"manageid", manager}});
}

// The two checks apply different rules to the same pair. Add refuses a person in charge who is not
// the case's manager before it looks at anything else, then compares end user and products, but
// not the dealer. Modify does not refuse a different manager as such. It compares customers and
// products when the case has a manager other than the person in charge, and lets the manager
// change them.
TEST(NippoCase, ReportAgainstItsCase) {
  struct Case {
    const char* name;
    const char* manager;  // of the case, "" for none
    Values report;        // tanto, customers and products of the report
    // Expected from CheckManageForAdd. A case without a manager accepts any person in charge here,
    // but still needs the same end user and the same products.
    int add;
    int modify;
  };
  // In the row "a product less, not the manager" the report has tanto 5 and product 7, the case
  // manager 6 and products 7 and 8. Add stops at the manager, so the missing product does not show
  // in its code. Modify gets as far as the products and reports kNippoProductsChange. Products
  // match as a set: 8, 7 equals 7, 8.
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
  // Without a case there is nothing to contradict, so both checks pass even for a report with no
  // values set.
  CQ8Nippo report;
  EXPECT_EQ(report.CheckManageForAdd(nullptr), 0);
  EXPECT_EQ(report.CheckManageForModify(nullptr), 0);
}

TEST(NippoCase, CustomersCompareAsNumbers) {
  // A case stored with a dealer only, its end user NULL; the report says 0 for none.
  struct Case {
    // Goes into both the dealer and the end user of the case, as reportValue does for the report,
    // so one row covers both customers.
    const char* caseValue;
    const char* reportValue;
    bool same;
  };
  // Empty and 0 both mean no customer, and a leading zero does not count: "3" equals "03". A
  // comparison of the texts would refuse the first, second and fourth rows.
  const Case kCases[] = {{"", "0", true},   {"0", "", true},   {"", "", true},
                         {"3", "03", true}, {"3", "4", false}, {"", "4", false}};
  for (const Case& c : kCases) {
    CQ8NippoManage manage;
    // Manager 6 against person in charge 5 is what makes CheckManageForModify compare the
    // customers at all. With equal ids it would return 0 in each row.
    SetAll(&manage, {{"manageid", "6"}, {"cdealer", c.caseValue}, {"cenduser", c.caseValue}});
    CQ8Nippo report;
    SetAll(&report, {{"tanto", "5"}, {"cdealer", c.reportValue}, {"cenduser", c.reportValue}});
    EXPECT_EQ(report.CheckManageForModify(&manage), c.same ? 0 : kNippoCustomerChange)
        << "'" << c.caseValue << "' and '" << c.reportValue << "'";
    // Now the person in charge is the manager, so CheckManageForAdd gets past its manager check
    // and reaches the end user. It ignores the dealer, which is why a difference shows as
    // kNippoEndUserDiffers.
    SetAll(&report, {{"tanto", "6"}});
    EXPECT_EQ(report.CheckManageForAdd(&manage), c.same ? 0 : kNippoEndUserDiffers)
        << "'" << c.caseValue << "' and '" << c.reportValue << "'";
  }
}

// The case is overwritten, not merged. The end user the report lacks becomes empty instead of
// staying 2, product 3 gives way to 8 and 7 in the report's order, and the product 0 in between is
// dropped. Person in charge and name become the case's manager and manager name.
TEST(NippoCase, SetManageValuesReplacesTheCasesValues) {
  CQ8NippoManage manage;
  SetAll(&manage, {{"cdealer", "1"},
                   {"cenduser", "2"},
                   {"shohin", "3"},
                   {"manageid", "4"},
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

// Each row goes through the wrapper that belongs to its mode. Previous and next are taken relative
// to a reference report and do not run over into another case: before report 1 and after report 2
// of case 1 there is nothing, although report 3 exists in case 2.
TEST_F(NippoInCaseTest, SelectsTheLastThePreviousAndTheNextReport) {
  struct Case {
    const char* name;
    int mode;  // CQ8Nippo::SelectMode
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
    // A select that finds nothing returns kQ8NotFound and leaves the date empty, so this line
    // holds for the failing rows too.
    EXPECT_STREQ(report.start_date().Get(), c.date) << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(report.GetObjID(), c.id) << c.name;
      EXPECT_EQ(report.GetNmid(), c.caseId) << c.name;
    }
    // Whatever was found, the report is ready for a read by id again.
    EXPECT_EQ(report.select_mode(), CQ8Nippo::kSelectById) << c.name;
    EXPECT_FALSE(report.detail()) << c.name;
    // Report 3 belongs to case 2. Reading it with the object just used for another select would go
    // wrong if the mode or the case of that select still applied.
    ASSERT_EQ(report.Read(3), 0) << c.name;
    EXPECT_STREQ(report.start_date().Get(), "20240131") << c.name;
  }
}

// Input parts with the ids given.
void AddInputs(CQYHioFormPartss* form, const vector<int>& ids) {
  // AddPart appends, so the part at count() - 1 is the one just added. The parts keep the order of
  // the ids given.
  for (int id : ids) {
    ASSERT_EQ(form->AddPart("3"), 0);
    ASSERT_EQ(form->part(form->count() - 1)->SetObjID(id), 0);
  }
}

TEST_F(NippoInCaseTest, ChildRowsAndFormPartsOnlyWithDetail) {
  // Report 2 is addressed to user 12; it gets two form parts.
  CQYHioFormPartss visible;
  AddInputs(&visible, {1, 2});
  CQ8Nippo owner;
  ASSERT_EQ(owner.SetObjID(2), 0);
  // SaveFormParts takes no arguments: the parts come from the sources set here and the directory
  // from the object id, so both have to be set before it.
  owner.SetFormSources(&visible, nullptr);
  ASSERT_EQ(owner.SaveFormParts(), 0);
  // The same report is read without and with detail. Without it the recipients and form parts stay
  // empty although both are stored, so an empty list on such an object does not mean that the
  // report has none.
  for (bool detail : {false, true}) {
    CQ8Nippo report;
    ASSERT_EQ(report.SelectLastInManage(1, detail), 0);
    EXPECT_EQ(report.GetObjID(), 2);
    EXPECT_EQ(IdsOf(report.other_to()), detail ? vector<int>{12} : vector<int>{}) << detail;
    EXPECT_EQ(IdsOf(report.form_parts()), (detail ? vector<int>{1, 2} : vector<int>{})) << detail;
    EXPECT_EQ(report.select_sub(), detail);
    EXPECT_EQ(report.detail(), detail);
  }
}

// Case id 0 counts as not found, while an unknown mode is a bad argument. After both refusals the
// object is back in the read-by-id mode, as after a select that ran.
TEST_F(NippoInCaseTest, RefusesNoCaseAndNoMode) {
  CQ8Nippo report;
  EXPECT_EQ(report.SelectInManage(0, CQ8Nippo::kSelectLast), kQ8NotFound);
  EXPECT_EQ(report.SelectInManage(1, 0), kQ8NullArgument);
  EXPECT_EQ(report.select_mode(), CQ8Nippo::kSelectById);
}

// Beside the sample rows: cases 10 to 14, each with one report of 20240110 and product 7, for
// adding after; a third report of case 3; report 20 without a case.
constexpr const char* kJoinRows = R"(
UPDATE Q8TT_NIPPO_INDEX SET lastid = 20;
INSERT INTO Q8TT_NIPPO_MANAGE (ID, cdealer, cenduser, manageid, managename) VALUES
  (10, 2, 4, 5, 'Five'), (11, 2, 4, 6, 'Six'), (12, 2, 4, NULL, NULL), (13, 2, 4, 5, 'Five'),
  (14, 2, 4, 5, 'Five');
INSERT INTO Q8TT_NIPPO (ID, sdate, stime, etime, hmokuteki, tanto, nmid) VALUES
  (10, '20240110', '0900', '1000', 12, 5, 10), (11, '20240110', '0900', '1000', 12, 6, 11),
  (12, '20240110', '0900', '1000', 12, 5, 12), (13, '20240110', '0900', '*', 12, 5, 13),
  (14, '20240110', '1400', NULL, 12, 5, 14),
  (6, '20240229', '1000', '1100', 12, 11, 3), (20, '20240301', '1000', NULL, 12, 11, NULL);
INSERT INTO Q8TT_NIPPO_SHOHIN (ID, nmid) VALUES (7, 10), (7, 11), (7, 12), (7, 13), (7, 14);
INSERT INTO Q8TT_NIPPO_USER (ID, nid, Name, Kana) VALUES (7, 10, 'u7', '');
)";

// The sample database with the rows above, a data root with the users 5 to 8 and 11 to 15 and the
// visit purpose 12.
class NippoOpsTest : public NippoDbTest {
 protected:
  // Hands the rows above to the fixture's database. They set lastid to 20, which is why the first
  // report added in a test gets id 21.
  std::string ExtraSql() const override { return kJoinRows; }
  void SetUp() override {
    // The base set-up goes first, before anything is written below dir_.
    NippoDbTest::SetUp();
    for (int uid : {5, 6, 7, 8, 11, 12, 13, 14, 15}) {
      const string id = std::to_string(uid);
      Put("data/q8user/" + id + "/info", "object " + id + "\r\nName=u" + id + "\r\nend\r\n");
    }
    // An add checks the visit purpose against this list: 12 is accepted, 3 is refused with
    // kQ8UnknownPurpose in AddRefusals.
    Put("data/q8master/hmokuteki", "object 12\r\nName=Visit\r\nend\r\n");
  }
  // Creates the missing directories above the file first, so a test can place a file for a report
  // or user that has none yet.
  void Put(const string& relative, const string& bytes) {
    const string path = dir_.Sub(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileBytes(path, bytes);
  }
  bool Exists(const string& relative) const { return std::filesystem::exists(dir_.Sub(relative)); }

  // What another process gets when it locks the users: "locked" or "failed N".
  string LockElsewhere(const vector<int>& uids) const {
    vector<string> args = {"paperlock", dir_.path()};
    for (int uid : uids) args.push_back(std::to_string(uid));
    Child other(ProbePath(), args);
    const string line = other.ReadLine();
    // The child has ended before the line is returned. Any locks it got are gone by then and
    // cannot make the next operation in the test busy.
    other.CloseInput();
    other.Wait();
    return line;
  }

  // A report of person in charge 5 for the cases above, to users 7 and copy user 8.
  static Values NewReport() {
    // The start of 1001 is one minute after the end of the report in case 10, so the unchanged
    // values pass there. Dealer 2, end user 4, product 7 and person in charge 5 match that case as
    // well.
    return {{"tanto", "5"},    {"tantoname", "Five"}, {"cdealer", "2"},
            {"cenduser", "4"}, {"shohin", "7"},       {"sdate", "20240110"},
            {"stime", "1001"}, {"otherto", "7"},      {"copyto", "8"}};
  }
};

// The previous report decides the case: AddNippo finds the case through it, checks the new report
// against both, and stores it under the same case. Each row ends in a rollback, so the accepted
// rows all get id 21 and do not see each other.
TEST_F(NippoOpsTest, AddJoinsTheCaseOfThePreviousReport) {
  struct Case {
    const char* name;
    // A report id, not a case id. For 10 to 14 the sample rows give the case the same number, so
    // it serves as the expected nmid below as well.
    int previous;
    Values changes;  // over NewReport(); "shohin" adds a product
    int rc;
  };
  const Case kCases[] = {
      {"starts after the end", 10, {}, 0},
      {"the day before", 10, {{"sdate", "20240109"}}, kNippoBeforePrevDate},
      {"starts at the end", 10, {{"stime", "1000"}}, kNippoBeforePrevTime},
      {"after an open end", 13, {}, kNippoBeforePrevTime},
      {"before a start without end", 14, {{"stime", "0900"}}, kNippoBeforePrevTime},
      {"another end user", 10, {{"cenduser", "3"}}, kNippoEndUserDiffers},
      {"another dealer", 10, {{"cdealer", "9"}}, 0},
      {"another product", 10, {{"shohin", "8"}}, kNippoProductsDiffer},
      {"a case of another manager", 11, {}, kNippoTantoMismatch},
      {"a case without manager", 12, {}, 0},
      {"no such previous report", 999, {}, kNippoNoPrevious},
  };
  for (const Case& c : kCases) {
    CQ8Nippo report;
    SetAll(&report, NewReport());
    SetAll(&report, c.changes);
    EXPECT_EQ(report.AddNippo(nullptr, c.previous), c.rc) << c.name;
    // AddNippo lets go of its user locks itself, after success and after refusal alike, without
    // waiting for the commit or rollback. The next line confirms it from another process.
    EXPECT_EQ(report.lock(), nullptr) << c.name;
    EXPECT_EQ(LockElsewhere({5, 7, 8}), "locked") << c.name;
    if (c.rc == 0) {
      EXPECT_EQ(report.GetObjID(), 21) << c.name;
      EXPECT_EQ(Rows("select nmid, tanto, stime from Q8TT_NIPPO where ID=21"),
                std::to_string(c.previous) + "|5|1001\n")
          << c.name;
      EXPECT_EQ(report.GetNmid(), c.previous) << c.name;
    } else {
      // Counted before the rollback. Rows sees the uncommitted row 21 in the branch above, so a
      // count of 0 means that the refused add has left no row in the open transaction.
      EXPECT_EQ(Rows("select count(*) from Q8TT_NIPPO where ID>20"), "0\n") << c.name;
    }
    RollbackAppDB();
  }
}

// A previous id of 0 opens a new case that takes the report's own id, 21, as its case id. Manager,
// customers and products of the case come from the report.
TEST_F(NippoOpsTest, AddWithoutPreviousReportOpensACase) {
  CQ8Nippo report;
  SetAll(&report, NewReport());
  // Starting from NewReport, this empties the end user and adds products 0 and 9 to product 7. The
  // 0 is dropped on the way to the case, so 7 and 9 are stored.
  SetAll(&report,
         {{"tantoname", "\x8d\xb2\x93\xa1"}, {"cenduser", ""}, {"shohin", "0"}, {"shohin", "9"}});
  CQYHioFormPartss visible;
  AddInputs(&visible, {4});
  report.SetFormSources(&visible, nullptr);
  ASSERT_EQ(report.AddNippo(nullptr, 0), 0);
  EXPECT_EQ(ReadFileBytes(dir_.Sub("data/q8nippo/1/21/formparts")).rfind("object 4\r\n", 0), 0u);
  EXPECT_EQ(report.GetObjID(), 21);
  EXPECT_EQ(report.GetNmid(), 21);
  EXPECT_STREQ(report.manageid().Get(), "5");
  // The purpose, its name and the two -1 columns are not set by this test: the add fills them in.
  // The notice index read next appears only with the commit, as
  // AddFilesFollowTheEndOfTheTransaction shows, so this query has to come before it.
  EXPECT_EQ(Committed("select ID, cdealer, cenduser, manageid, hex(managename) "
                      "from Q8TT_NIPPO_MANAGE where ID=21;"
                      "select group_concat(ID) from Q8TT_NIPPO_SHOHIN where nmid=21;"
                      "select nmid, hmokuteki, hmokutekistr, sresult, mikomi "
                      "from Q8TT_NIPPO where ID=21;"
                      "select group_concat(ID) from Q8TT_NIPPO_USER where nid=21;"
                      "select group_concat(ID) from Q8TT_NIPPO_COPYUSER where nid=21;"),
            "21|2||5|E4BD90E897A4\n7,9\n21|12|Visit|-1|-1\n7\n8\n");
  // Delivered: the report's recipient index lists its users.
  EXPECT_EQ(ReadFileBytes(dir_.Sub("data/q8nippo/1/21/noticeto")).find("8") != string::npos, true);
  EXPECT_EQ(LockElsewhere({5, 7, 8}), "locked");
}

// Shows which refusals come before the user locks. Person in charge, presence of a customer and
// visit purpose are settled without touching a lock file. Customers given as 0 pass that presence
// check and are refused later by the case, with the same code as a missing customer.
TEST_F(NippoOpsTest, AddRefusals) {
  struct Case {
    const char* name;
    Values values;
    int rc;
    bool locked;  // whether the person in charge was locked on the way
  };
  const Case kCases[] = {
      {"no person in charge", {{"cdealer", "2"}, {"sdate", "20240110"}}, kValueRequired, false},
      {"no customer", {{"tanto", "5"}, {"sdate", "20240110"}}, kNippoNoCustomer, false},
      {"unknown visit purpose",
       {{"tanto", "5"}, {"cdealer", "2"}, {"sdate", "20240110"}, {"hmokuteki", "3"}},
       kQ8UnknownPurpose,
       false},
      // Given, but no customer: the case refuses them.
      {"customers 0",
       {{"tanto", "5"}, {"cdealer", "0"}, {"cenduser", "0"}, {"sdate", "20240110"}},
       kNippoNoCustomer,
       true},
  };
  for (const Case& c : kCases) {
    CQ8Nippo report;
    SetAll(&report, c.values);
    EXPECT_EQ(report.AddNippo(nullptr, 0), c.rc) << c.name;
    // The lock file stays behind after the locks are released, so its presence tells that the
    // locking was reached. The loop does not delete it, so the row that expects it has to stand
    // last.
    EXPECT_EQ(Exists("data/q8user/5/q8nippo/locksts"), c.locked) << c.name;
    EXPECT_EQ(report.lock(), nullptr) << c.name;
    EXPECT_EQ(Rows("select count(*) from Q8TT_NIPPO_MANAGE where ID>20"), "0\n") << c.name;
    RollbackAppDB();
  }
}

// A failed add gives its id back with the rollback: whatever it left under that id would go to
// the next report.
TEST_F(NippoOpsTest, FailedAddLeavesNoFilesUnderItsId) {
  Put("upload/quote.pdf", "pdf bytes");
  // As the attachment folder of a form part would hold it.
  Put("file/q8nippo/formdiv/1/21/3/part.txt", "part bytes");
  CQ8Nippo report;
  SetAll(&report, NewReport());
  // One attachment and one form part give the add two kinds of files to write. The failure is
  // placed on the second, so the first is already there and has to be cleared away again.
  ASSERT_EQ(report.AddAttach("quote.pdf", "quote.pdf", "application/pdf"), 0);
  CQYHioFormPartss visible;
  AddInputs(&visible, {4});
  report.SetFormSources(&visible, nullptr);
  // The parts file cannot be written, after the attachment is in.
  clock_.FailNext(platform::Op::kOpen, platform::Error::kAccessDenied, "q8nippo/1/21/formparts",
                  10);
  const int rc = report.AddNippo(dir_.Sub("upload").c_str(), 0);
  EXPECT_NE(rc, 0);
  // The object keeps the id of the failed add. It does not stand for a stored report, because the
  // next add receives the same number.
  EXPECT_EQ(report.GetObjID(), 21);
  EXPECT_EQ(report.lock(), nullptr);
  EXPECT_FALSE(Exists("data/q8nippo/1/21"));
  EXPECT_FALSE(Exists("file/q8nippo/1/21"));
  EXPECT_FALSE(Exists("file/q8nippo/1/21~new"));
  EXPECT_FALSE(Exists("file/q8nippo/formdiv/1/21"));
  // Nobody was notified, and no work is left for later.
  EXPECT_FALSE(Exists("data/q8user/7/q8notice"));
  // The work directory itself has to exist here: is_empty throws for a missing path, which would
  // fail the test.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Sub("data/q8nippo/work")));
  // The attachment was copied out of the upload directory, so the caller still has the file and
  // can try again.
  EXPECT_TRUE(Exists("upload/quote.pdf"));
  RollbackAppDB();
  // A failure still armed would hit the next add, which gets id 21 and so works on the same paths.
  clock_.ClearFailures();

  CQ8Nippo next;
  SetAll(&next, NewReport());
  SetAll(&next, {{"otherto", "6"}});
  ASSERT_EQ(next.AddNippo(nullptr, 0), 0);
  // The id is used again, and this report has no attachment. An attach00001.pdf below would
  // therefore be a leftover of the failed add that now seems to belong to this one.
  EXPECT_EQ(next.GetObjID(), 21);
  EXPECT_FALSE(Exists("file/q8nippo/1/21/attach00001.pdf"));
}

// The notices of an add wait for its commit; a rollback removes what it wrote under its id.
TEST_F(NippoOpsTest, AddFilesFollowTheEndOfTheTransaction) {
  Put("upload/quote.pdf", "pdf bytes");
  // The rollback round goes first. It gives id 21 back, so the second round works on the same
  // paths and would run into whatever the first had left behind. The other way round the id would
  // be taken.
  for (const bool commit : {false, true}) {
    CQ8Nippo report;
    SetAll(&report, NewReport());
    ASSERT_EQ(report.AddAttach("quote.pdf", "quote.pdf", "application/pdf"), 0);
    CQYHioFormPartss visible;
    AddInputs(&visible, {4});
    report.SetFormSources(&visible, nullptr);
    ASSERT_EQ(report.AddNippo(dir_.Sub("upload").c_str(), 10), 0) << commit;
    // Form parts and attachments are in place as soon as AddNippo returns, the notices are not. A
    // rollback therefore has files to remove, but no user has seen a notice of a report that does
    // not exist.
    EXPECT_TRUE(Exists("data/q8nippo/1/21/formparts")) << commit;
    EXPECT_TRUE(Exists("file/q8nippo/1/21/attach00001.pdf")) << commit;
    EXPECT_FALSE(Exists("data/q8nippo/1/21/noticeto")) << commit;
    EXPECT_FALSE(Exists("data/q8user/7/q8notice/count")) << commit;
    // The add has registered one follower with the database transaction. Commit and rollback both
    // run it and drop it, which brings the count back to 0 below. That follower is what ties the
    // files to the end of the transaction.
    EXPECT_EQ(AppDBFollowerCount(), 1) << commit;
    if (commit) {
      ASSERT_EQ(CommitAppDB(), 0);
    } else {
      RollbackAppDB();
    }
    EXPECT_EQ(AppDBFollowerCount(), 0) << commit;
    EXPECT_EQ(Exists("data/q8nippo/1/21/formparts"), commit);
    EXPECT_EQ(Exists("file/q8nippo/1/21/attach00001.pdf"), commit);
    EXPECT_EQ(Exists("data/q8nippo/1/21/noticeto"), commit);
    EXPECT_EQ(Exists("data/q8user/7/q8notice/count"), commit);
    EXPECT_EQ(Exists("data/q8user/8/q8notice/1/notice"), commit);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Sub("data/q8nippo/work")));
    EXPECT_EQ(LockElsewhere({5, 7, 8}), "locked");
  }
}

// The recipient index of report 5.
string IdListFile5() { return "object 1\r\n_item=11\r\n_item=12\r\nend\r\n"; }

// Report 5 of case 3 (manager 11, end user 203, product 501) as its person in charge 13, who is
// not the case's manager, sends it: between report 4 (20240205) and report 6 (20240229).
Values StoredReport5() {
  // The times leave room on both sides: report 4 is on an earlier day, and report 6 starts on the
  // next day. The two "otherto" entries add up, so the report goes to 11 and 12.
  return {{"tanto", "13"},       {"cenduser", "203"}, {"shohin", "501"},
          {"sdate", "20240228"}, {"stime", "1500"},   {"etime", "1600"},
          {"otherto", "11"},     {"otherto", "12"},   {"copyto", "15"}};
}

// Another process still finishing its work on report 5 holds its note: a change of report 5
// would race it and is refused as busy, an add goes on. Once that process is gone, the next
// operation settles the note by the database: report 5's row stands, so a delete that left it
// did not commit, and nothing is removed.
TEST_F(NippoOpsTest, AReportWhoseWorkIsStillRunningIsBusy) {
  // The name of the note starts with the report id. The note stands in for a delete of report 5
  // that had started and whose process has not finished.
  const string note = "data/q8nippo/work/5.99999.1.00000000000000aa";
  Put(note, "op=delete\r\nid=5\r\ntanto=13\r\nto=11,12\r\ncopy=15\r\nrecipients=11,12\r\n"
            "head=end\r\nend\r\n");
  // These are files a finished delete of report 5 would have removed. They must still be there at
  // the end, since the row of report 5 was never deleted.
  Put("data/q8nippo/1/5/noticeto", IdListFile5());
  Put("file/q8nippo/1/5/attach00001.txt", "memo");
  {
    Child holder(ProbePath(), {"hold", dir_.Sub(note), "rw", "none"});
    ASSERT_EQ(holder.ReadLine(), "held");
    CQ8Nippo modify;
    SetAll(&modify, StoredReport5());
    EXPECT_EQ(modify.ModifyNippo(5, nullptr, false), kNippoModifyBusy);
    EXPECT_EQ(modify.lock(), nullptr);
    RollbackAppDB();
    CQ8Nippo gone;
    EXPECT_EQ(gone.DeleteNippo(5), kNippoDeleteBusy);
    RollbackAppDB();
    // The new report belongs to case 10 and gets its own id, so the held note for report 5 does
    // not concern it. The add leaves that note where it is.
    CQ8Nippo added;
    SetAll(&added, NewReport());
    EXPECT_EQ(added.AddNippo(nullptr, 10), 0);
    RollbackAppDB();
    EXPECT_TRUE(Exists(note));
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
  }
  // An add for another report is enough to settle the note of report 5, once nobody holds it any
  // more. The note goes, and report 5 keeps its files.
  CQ8Nippo added;
  SetAll(&added, NewReport());
  ASSERT_EQ(added.AddNippo(nullptr, 10), 0);
  EXPECT_FALSE(Exists(note));
  EXPECT_TRUE(Exists("data/q8nippo/1/5/noticeto"));
  EXPECT_TRUE(Exists("file/q8nippo/1/5/attach00001.txt"));
  RollbackAppDB();
}

// Person in charge 13 is not the manager of case 3, so ModifyNippo may change the report itself
// but not what the case holds. The new times are checked against reports 4 and 6, the neighbours
// in the case.
TEST_F(NippoOpsTest, ModifyKeepsTheCaseAndTheOrderOfItsReports) {
  struct Case {
    const char* name;
    int id;
    Values changes;  // over StoredReport5(); "shohin" adds a product
    int rc;
  };
  // A dealer of 0 passes because the case has none, which counts as equal. On the day of report 6,
  // which starts at 1000, an end of 1000 is refused and 0959 passes. An id of 0 and an unknown id
  // both give kQ8NotFound.
  const Case kCases[] = {
      {"the same case values", 5, {{"Note", "second visit"}}, 0},
      {"another dealer", 5, {{"cdealer", "102"}}, kNippoCustomerChange},
      {"another end user", 5, {{"cenduser", "204"}}, kNippoCustomerChange},
      {"a dealer of 0", 5, {{"cdealer", "0"}}, 0},
      {"another product", 5, {{"shohin", "502"}}, kNippoProductsChange},
      {"another person in charge", 5, {{"tanto", "11"}}, kNippoTantoMismatch},
      {"before the previous report", 5, {{"sdate", "20240201"}}, kNippoBeforePrevDate},
      {"after the next report", 5, {{"sdate", "20240301"}}, kNippoAfterNextDate},
      {"same day as the next, ending at its start",
       5,
       {{"sdate", "20240229"}, {"stime", "0900"}, {"etime", "1000"}},
       kNippoAfterNextTime},
      {"same day as the next, ending before it",
       5,
       {{"sdate", "20240229"}, {"stime", "0900"}, {"etime", "0959"}},
       0},
      {"no report id", 0, {}, kQ8NotFound},
      {"no such report", 999, {}, kQ8NotFound},
  };
  const char* kCase3 =
      "select cdealer, cenduser, manageid, hex(managename) from Q8TT_NIPPO_MANAGE "
      "where ID=3";
  // Taken once before the loop. Each row, accepted or refused, must leave the case as it was, and
  // the comparison below runs before the rollback could hide a change.
  const string case3 = Rows(kCase3);
  for (const Case& c : kCases) {
    CQ8Nippo report;
    SetAll(&report, StoredReport5());
    SetAll(&report, c.changes);
    EXPECT_EQ(report.ModifyNippo(c.id, nullptr, false), c.rc) << c.name;
    EXPECT_EQ(report.lock(), nullptr) << c.name;
    EXPECT_EQ(Rows(kCase3), case3) << c.name;
    EXPECT_EQ(Rows("select group_concat(ID) from Q8TT_NIPPO_SHOHIN where nmid=3"), "501\n")
        << c.name;
    if (c.rc == 0) {
      // The first change tells which date to expect: a value starting with '2' is taken as the new
      // date, anything else means the stored 20240228. The last accepted row gives
      // "20240229|0959|3". An accepted row whose first change starts with '2' without being a date
      // would break this, as would one without changes.
      EXPECT_EQ(Rows("select sdate, etime, nmid from Q8TT_NIPPO where ID=5"),
                string(c.changes[0].second[0] == '2' ? c.changes[0].second : "20240228") + "|" +
                    report.end_time().Get() + "|3\n")
          << c.name;
    }
    RollbackAppDB();
  }
  EXPECT_EQ(LockElsewhere({11, 12, 13, 14, 15}), "locked");
}

// The counterpart of the test before. Person in charge 11 is the manager of case 3, so the same
// kinds of change pass and are carried over into the case row and its products.
TEST_F(NippoOpsTest, TheManagerChangesTheCase) {
  // Report 4 of case 3 is its manager's (11).
  const Values kReport4 = {{"tanto", "11"},       {"cenduser", "203"}, {"shohin", "501"},
                           {"sdate", "20240205"}, {"stime", "0930"},   {"otherto", "12"}};
  struct Case {
    const char* name;
    Values changes;
    string caseRow;   // cdealer|cenduser|manageid|managename
    string products;  // of case 3
  };
  // Each row changes one thing, and the expected row shows that the others stay. Adding product
  // 502 to 501 gives "501,502" and leaves the customers alone. The report sets no tantoname, yet
  // the case still has a manager name afterwards.
  const Case kCases[] = {
      {"products only", {{"shohin", "502"}}, "|203|11|E4BD90E897A4\n", "501,502\n"},
      {"the end user", {{"cenduser", "204"}}, "|204|11|E4BD90E897A4\n", "501\n"},
      {"a dealer", {{"cdealer", "102"}}, "102|203|11|E4BD90E897A4\n", "501\n"},
  };
  for (const Case& c : kCases) {
    CQ8Nippo report;
    SetAll(&report, kReport4);
    SetAll(&report, c.changes);
    ASSERT_EQ(report.ModifyNippo(4, nullptr, false), 0) << c.name;
    EXPECT_STREQ(report.manageid().Get(), "11") << c.name;
    EXPECT_EQ(Rows("select cdealer, cenduser, manageid, hex(managename) from Q8TT_NIPPO_MANAGE "
                   "where ID=3"),
              c.caseRow)
        << c.name;
    EXPECT_EQ(Rows("select group_concat(ID) from Q8TT_NIPPO_SHOHIN where nmid=3"), c.products)
        << c.name;
    // Without the rollback the end user 204 of the second row would still be in the case when the
    // third expects 203.
    RollbackAppDB();
  }
}

TEST_F(NippoOpsTest, ModifyMovesTheNoticesToTheNewRecipients) {
  // The first report has to be committed, since its notices are delivered only then. Otherwise
  // user 7 would have no record for the modify to take away.
  CQ8Nippo first;
  SetAll(&first, NewReport());
  ASSERT_EQ(first.AddNippo(nullptr, 10), 0);
  ASSERT_EQ(CommitAppDB(), 0);
  const string index = "data/q8nippo/1/21/noticeto";
  ASSERT_TRUE(Exists(index));
  const string box7 = ReadFileBytes(dir_.Sub("data/q8user/7/q8notice/1/notice"));
  EXPECT_NE(box7.find("21"), string::npos) << box7;

  CQ8Nippo changed;
  SetAll(&changed, NewReport());
  // To user 6 alone now.
  changed.other_to().Clear();
  // SetAll adds to the recipient lists, so both have to be emptied before user 6 goes in.
  // Otherwise users 7 and 8 from NewReport would stay recipients.
  changed.copyto().Clear();
  SetAll(&changed, {{"otherto", "6"}});
  ASSERT_EQ(changed.ModifyNippo(21, nullptr, false), 0);
  EXPECT_EQ(Committed("select group_concat(ID) from Q8TT_NIPPO_USER where nid=21;"
                      "select count(*) from Q8TT_NIPPO_COPYUSER where nid=21;"),
            "6\n0\n");
  const string box6 = ReadFileBytes(dir_.Sub("data/q8user/6/q8notice/1/notice"));
  EXPECT_NE(box6.find("21"), string::npos) << box6;
  // The box file of user 7 is still there, only the record of report 21 is gone from it. The
  // search is for the record's first line, "object 21", so the digits may appear elsewhere.
  EXPECT_EQ(ReadFileBytes(dir_.Sub("data/q8user/7/q8notice/1/notice")).find("object 21"),
            string::npos);
}

// The source directory is also the target here, and the order is reversed. The files are numbered
// anew in the order given: attach00002.pdf becomes attach00001.pdf, and attach00001.txt becomes
// attach00002.txt. Writing straight into the directory could destroy a source before it is read.
TEST_F(NippoOpsTest, ModifyKeepsAttachmentsGivenFromTheReportsOwnDirectory) {
  // Report 1's two attachments, handed back as the caller found them.
  Put("file/q8nippo/1/1/attach00001.txt", "memo bytes");
  Put("file/q8nippo/1/1/attach00002.pdf", "quote bytes");
  CQ8Nippo report;
  SetAll(&report, {{"tanto", "11"},
                   {"cdealer", "101"},
                   {"cenduser", "201"},
                   {"shohin", "502"},
                   {"shohin", "501"},
                   {"sdate", "20240110"},
                   {"stime", "0900"},
                   {"etime", "1000"}});
  ASSERT_EQ(report.AddAttach("attach00002.pdf", "quote.pdf", "application/pdf"), 0);
  ASSERT_EQ(report.AddAttach("attach00001.txt", "memo.txt", "text/plain"), 0);
  string own;
  // GetFileDir derives the directory from the object id, so the id is set first.
  ASSERT_EQ(report.SetObjID(1), 0);
  ASSERT_EQ(report.GetFileDir(&own), 0);
  ASSERT_EQ(report.ModifyNippo(1, own.c_str(), true), 0);
  // Until the commit the report keeps its files.
  EXPECT_EQ(ReadFileBytes(dir_.Sub("file/q8nippo/1/1/attach00001.txt")), "memo bytes");
  ASSERT_EQ(CommitAppDB(), 0);
  // Neither of the two side directories may remain after the commit. A leftover would lie next to
  // the report's real directory.
  EXPECT_FALSE(Exists("file/q8nippo/1/1~new"));
  EXPECT_FALSE(Exists("file/q8nippo/1/1~old"));
  EXPECT_EQ(ReadFileBytes(dir_.Sub("file/q8nippo/1/1/attach00001.pdf")), "quote bytes");
  EXPECT_EQ(ReadFileBytes(dir_.Sub("file/q8nippo/1/1/attach00002.txt")), "memo bytes");
  EXPECT_EQ(Rows("select SID_ATTACH, filename, dispname from Q8TT_NIPPO_ATTACH where id=1 "
                 "order by SID_ATTACH"),
            "1|attach00001.pdf|quote.pdf\n2|attach00002.txt|memo.txt\n");
}

// DeleteNippo takes just the id and finds the case and the users by itself. The case goes with its
// only report and stays as long as others are left in it. A report without a case is refused with
// kQ8NotFound, like an unknown id.
TEST_F(NippoOpsTest, DeleteRemovesTheCaseWithItsLastReport) {
  {
    // Report 20 (person in charge 11) has no case: the count refuses it once the users are
    // locked.
    CQ8Nippo report;
    // Makes sure that the lock file found after the delete was created by it. Without this the
    // check below would prove nothing about the order of locking and counting.
    ASSERT_FALSE(Exists("data/q8user/11/q8nippo/locksts"));
    EXPECT_EQ(report.DeleteNippo(20), kQ8NotFound);
    EXPECT_TRUE(Exists("data/q8user/11/q8nippo/locksts"));
    RollbackAppDB();
  }
  struct Case {
    const char* name;
    int id;
    int rc;
    string cases;    // the case ids left
    string reports;  // the report ids left
  };
  // Deleting report 3 takes case 2 along. Deleting report 5 leaves case 3 with reports 4 and 6.
  // The refused rows list all cases and reports, so they also show that the rollbacks brought back
  // what the first two rows had removed.
  const Case kCases[] = {
      {"the only report of case 2", 3, 0, "1,3,10,11,12,13,14\n", "1,2,4,5,6,10,11,12,13,14,20\n"},
      {"one of three reports of case 3", 5, 0, "1,2,3,10,11,12,13,14\n",
       "1,2,3,4,6,10,11,12,13,14,20\n"},
      {"a report without a case", 20, kQ8NotFound, "1,2,3,10,11,12,13,14\n",
       "1,2,3,4,5,6,10,11,12,13,14,20\n"},
      {"no report id", 0, kQ8NotFound, "1,2,3,10,11,12,13,14\n", "1,2,3,4,5,6,10,11,12,13,14,20\n"},
      {"no such report", 999, kQ8NotFound, "1,2,3,10,11,12,13,14\n",
       "1,2,3,4,5,6,10,11,12,13,14,20\n"},
  };
  for (const Case& c : kCases) {
    // Files of the report, as its notices and attachments leave them.
    const string bucket = "q8nippo/1/" + std::to_string(c.id);
    // Put for the refused ids as well, 0 and 999 included: a delete that finds no report must not
    // touch a directory that happens to have its number.
    Put("data/" + bucket + "/noticeto", "object 1\r\n_item=12\r\nend\r\n");
    Put("file/" + bucket + "/attach00001.txt", "memo");
    CQ8Nippo report;
    EXPECT_EQ(report.DeleteNippo(c.id), c.rc) << c.name;
    EXPECT_EQ(report.lock(), nullptr) << c.name;
    EXPECT_EQ(Rows("select group_concat(ID) from (select ID from Q8TT_NIPPO_MANAGE order by ID)"),
              c.cases)
        << c.name;
    EXPECT_EQ(Rows("select group_concat(ID) from (select ID from Q8TT_NIPPO order by ID)"),
              c.reports)
        << c.name;
    // The files go only with the commit: the rollback brings the rows back.
    EXPECT_TRUE(Exists("data/" + bucket)) << c.name;
    EXPECT_TRUE(Exists("file/" + bucket)) << c.name;
    RollbackAppDB();
    EXPECT_TRUE(Exists("data/" + bucket)) << c.name;
    EXPECT_TRUE(Exists("file/" + bucket)) << c.name;
  }
  EXPECT_EQ(LockElsewhere({11, 12, 13, 14, 15}), "locked");
  // The files of report 5 are still there from its row in the loop, whose rollback kept them. This
  // time the commit follows, and both directories go.
  CQ8Nippo report;
  ASSERT_EQ(report.DeleteNippo(5), 0);
  ASSERT_EQ(CommitAppDB(), 0);
  EXPECT_FALSE(Exists("data/q8nippo/1/5"));
  EXPECT_FALSE(Exists("file/q8nippo/1/5"));
  EXPECT_EQ(LockElsewhere({11, 12, 13, 14, 15}), "locked");
}

// One lock file held elsewhere makes each operation return its own busy code, so the caller can
// tell which one to repeat. The refused operation keeps none of the locks it had already taken.
TEST_F(NippoOpsTest, AUserLockedElsewhereIsTheOperationsBusyCode) {
  // User 14 is a copy recipient of report 5; its lock file held as another run holds it.
  std::filesystem::create_directories(dir_.Sub("data/q8user/14/q8nippo"));
  Child holder(ProbePath(), {"hold", dir_.Sub("data/q8user/14/q8nippo/locksts"), "rw", "r"});
  ASSERT_EQ(holder.ReadLine(), "held");
  // The number after the name is fixed text that differs for each operation: 2862 for delete, 2533
  // for modify, 2231 for add. The errno may be any number. The add line has no id field, unlike
  // the other two.
  const std::regex kLine(R"(\[cq8nippo:2862\] ret\[-101\] id=\[5\] tanto=\[13\] errno=\[\d+\])");
  {
    CQ8Nippo report;
    ClearLog();
    // Only the id is passed in, so user 14 comes from the stored copy recipients. The two blocks
    // below name 14 as a copy user in the report instead.
    EXPECT_EQ(report.DeleteNippo(5), kNippoDeleteBusy);
    EXPECT_EQ(report.lock(), nullptr);
    const vector<string> lines = Logged();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), kLine)) << lines.back();
    RollbackAppDB();
  }
  {
    CQ8Nippo report;
    SetAll(&report, StoredReport5());
    SetAll(&report, {{"copyto", "14"}});
    ClearLog();
    EXPECT_EQ(report.ModifyNippo(5, nullptr, false), kNippoModifyBusy);
    ASSERT_FALSE(Logged().empty());
    EXPECT_TRUE(std::regex_match(
        Logged().back(),
        std::regex(R"(\[cq8nippo:2533\] ret\[-101\] id=\[5\] tanto=\[13\] errno=\[\d+\])")))
        << Logged().back();
    RollbackAppDB();
  }
  {
    CQ8Nippo report;
    SetAll(&report, NewReport());
    SetAll(&report, {{"copyto", "14"}});
    ClearLog();
    EXPECT_EQ(report.AddNippo(nullptr, 10), kNippoAddBusy);
    ASSERT_FALSE(Logged().empty());
    EXPECT_TRUE(std::regex_match(
        Logged().back(), std::regex(R"(\[cq8nippo:2231\] ret\[-101\] tanto=\[5\] errno=\[\d+\])")))
        << Logged().back();
    EXPECT_EQ(Rows("select count(*) from Q8TT_NIPPO where ID>20"), "0\n");
    RollbackAppDB();
  }
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  // Users locked before the refused one were released.
  EXPECT_EQ(LockElsewhere({5, 7, 8, 11, 12, 13, 15}), "locked");
}

TEST_F(NippoOpsTest, ADatabaseHeldByAnotherWriterIsTheOperationsBusyCode) {
  // BEGIN IMMEDIATE takes SQLite's write lock at once, so another connection that wants to write
  // gets a busy result until Release.
  DbHolder writer(Db(), "BEGIN IMMEDIATE;");
  ASSERT_TRUE(writer.held());
  struct Case {
    const char* name;
    int rc;
  };
  const Case kCases[] = {
      {"add", kNippoAddBusy}, {"modify", kNippoModifyBusy}, {"delete", kNippoDeleteBusy}};
  for (const Case& c : kCases) {
    // The pauses are collected on the shared test clock. Clearing them for each row keeps the
    // expected four from growing to eight in the second.
    clock_.ClearPauses();
    CQ8Nippo report;
    int rc = 0;
    if (string(c.name) == "add") {
      SetAll(&report, NewReport());
      rc = report.AddNippo(nullptr, 10);
    } else if (string(c.name) == "modify") {
      SetAll(&report, StoredReport5());
      rc = report.ModifyNippo(5, nullptr, false);
    } else {
      rc = report.DeleteNippo(5);
    }
    EXPECT_EQ(rc, c.rc) << c.name;
    // Five tries, a second before each repeat.
    EXPECT_EQ(clock_.pauses(), vector<uint32_t>(4, 1000)) << c.name;
    EXPECT_EQ(report.lock(), nullptr) << c.name;
    // User 13 is in charge of report 5. A lock file here would mean that modify or delete had
    // locked its users before it had the database for writing.
    EXPECT_FALSE(Exists("data/q8user/13/q8nippo/locksts")) << c.name;
    RollbackAppDB();
  }
  writer.Release();
}

// The recipient index tells who has the notices of the report. If it exists but cannot be read,
// modify and delete give up while no user is locked and no row is changed, instead of going on as
// if there were no recipients.
TEST_F(NippoOpsTest, AnUnreadableRecipientIndexEndsBeforeTheLocks) {
  Put("data/q8nippo/1/5/noticeto", IdListFile5());
  struct Case {
    const char* name;
    // The number expected in the log line. It also selects the operation in the loop, where 2524
    // stands for modify.
    int line;
  };
  const Case kCases[] = {{"modify", 2524}, {"delete", 2853}};
  for (const Case& c : kCases) {
    clock_.FailNext(platform::Op::kOpen, platform::Error::kAccessDenied, "q8nippo/1/5/noticeto",
                    100);
    ClearLog();
    CQ8Nippo report;
    int rc = 0;
    if (c.line == 2524) {
      SetAll(&report, StoredReport5());
      rc = report.ModifyNippo(5, nullptr, false);
    } else {
      rc = report.DeleteNippo(5);
    }
    // Disarmed before the checks, so that failures left over from this row do not carry into the
    // next or into the rollback.
    clock_.ClearFailures();
    EXPECT_NE(rc, 0) << c.name;
    // The exact code is left open, but it must not look like a missing report, or the caller would
    // take the report as already gone.
    EXPECT_NE(rc, kQ8NotFound) << c.name;
    const vector<string> lines = Logged();
    ASSERT_FALSE(lines.empty()) << c.name;
    // rfind with position 0 tests for the start of the line, so the errno value that follows is
    // not compared. The code in the line has to be the one returned.
    EXPECT_EQ(lines.back().rfind("[cq8nippo:" + std::to_string(c.line) + "] ret[" +
                                     std::to_string(rc) + "] id=[5] errno=[",
                                 0),
              0u)
        << lines.back();
    EXPECT_FALSE(Exists("data/q8user/13/q8nippo/locksts")) << c.name;
    EXPECT_EQ(Rows("select count(*) from Q8TT_NIPPO where ID=5"), "1\n") << c.name;
    RollbackAppDB();
  }
}

}  // namespace
}  // namespace q8test
