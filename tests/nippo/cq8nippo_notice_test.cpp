// Delivery and removal of a report's notices on real files: the bytes of the boxes, counts and
// recipient indexes afterwards, what a missing file or an empty index means, and where a held
// file stops a removal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8notice.h"
#include "nippo/nippo_codes.h"
#include "tests/nippo/nippo_root_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

constexpr int kReport = 42;

using NippoNoticeTest = NippoRootTest;

// A report 42 with its to-users, copy users and person in charge.
void MakeReport(CQ8Nippo* report, const vector<int>& to, const vector<int>& copy,
                const char* tanto = "") {
  ASSERT_EQ(report->SetObjID(kReport), 0);
  Fill(&report->other_to(), to);
  Fill(&report->copyto(), copy);
  if (*tanto != '\0') {
    ASSERT_EQ(report->tanto().Set(tanto), 0);
  }
}

TEST_F(NippoNoticeTest, NoticeKindFollowsTheRecipients) {
  struct Case {
    vector<int> to, copy;
    const char* kind;
  };
  const Case kCases[] = {{{}, {}, ""}, {{5}, {}, "1"}, {{}, {9}, "1"}, {{5, 7}, {9}, "1"}};
  for (const Case& c : kCases) {
    CQ8Nippo report;
    MakeReport(&report, c.to, c.copy);
    CQ8NoticePrivate notice;
    ASSERT_EQ(notice.SetValue("kind", "2"), 0);
    ASSERT_EQ(notice.SetValue("read", "1"), 0);
    ASSERT_EQ(notice.SetValue("copyflg", "1"), 0);
    ASSERT_EQ(notice.SetValue("unconf", "1"), 0);
    EXPECT_EQ(CQ8Nippo::SetNoticeKind(&notice, &report), 0);
    EXPECT_STREQ(notice.kind().Get(), c.kind);
    EXPECT_STREQ(notice.read().Get(), "");
    EXPECT_STREQ(notice.copyflg().Get(), "");
    EXPECT_STREQ(notice.unconf().Get(), "");
  }
}

// To-users 5 and 7, copy users 7 and 9: 5 and 7 get a record without "copyflg", 9 one with
// "copyflg" "1"; the counts gain the report; the index lists 5, 7, 9. Delivered again, each
// record moves to the end of its box and nothing is counted twice.
TEST_F(NippoNoticeTest, AddNoticeDeliversToEveryUserOnce) {
  const string other = BoxRecord(50, {"kind=1"});
  Put(BoxFile(5, 1), BoxRecord(kReport, {"kind=2", "read=1"}) + other);
  Put(CountFile(7), IdListFile({50}));

  CQ8Nippo report;
  MakeReport(&report, {5, 7}, {7, 9});
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    CQ8NoticePrivate notice;
    ASSERT_EQ(CQ8Nippo::SetNoticeKind(&notice, &report), 0);
    EXPECT_EQ(CQ8Nippo::AddNotice(kReport, &report, &notice), 0);
    EXPECT_STREQ(notice.copyflg().Get(), "1");

    const string plain = BoxRecord(kReport, {"kind=1"});
    EXPECT_EQ(Get(BoxFile(5, 1)), other + plain);
    EXPECT_EQ(Get(BoxFile(7, 1)), plain);
    EXPECT_EQ(Get(BoxFile(9, 1)), BoxRecord(kReport, {"kind=1", "copyflg=1"}));
    EXPECT_EQ(Get(CountFile(5)), IdListFile({kReport}));
    EXPECT_EQ(Get(CountFile(7)), IdListFile({50, kReport}));
    EXPECT_EQ(Get(CountFile(9)), IdListFile({kReport}));
    EXPECT_EQ(Get(ReportDir(kReport) + "/noticeto"), IdListFile({5, 7, 9}));
    // Only box 1 is written.
    for (int uid : {5, 7, 9}) EXPECT_FALSE(Exists(BoxFile(uid, 2))) << uid;
  }
}

TEST_F(NippoNoticeTest, AddNoticeWithoutRecipientsWritesNothing) {
  CQ8Nippo report;
  MakeReport(&report, {}, {});
  CQ8NoticePrivate notice;
  EXPECT_EQ(CQ8Nippo::AddNotice(kReport, &report, &notice), 0);
  EXPECT_FALSE(Exists("q8user"));
  EXPECT_FALSE(Exists(ReportDir(kReport)));
}

// The first failure ends the delivery: users before it have their notice, the index is not
// written.
TEST_F(NippoNoticeTest, AddNoticeStopsAtAHeldBox) {
  Put(BoxFile(7, 1), "");
  Child holder(ProbePath(), {"hold", Data(BoxFile(7, 1)), "rw", "none"});
  ASSERT_EQ(holder.ReadLine(), "held");
  CQ8Nippo report;
  MakeReport(&report, {5, 7, 9}, {});
  CQ8NoticePrivate notice;
  EXPECT_EQ(CQ8Nippo::AddNotice(kReport, &report, &notice), kQ8FileBusy);
  EXPECT_EQ(Get(BoxFile(5, 1)), BoxRecord(kReport, {}));
  EXPECT_FALSE(Exists(BoxFile(9, 1)));
  // The index was written first: a later removal finds every user a box was written for.
  EXPECT_EQ(Get(ReportDir(kReport) + "/noticeto"), IdListFile({5, 7, 9}));
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

// The recipients come from the index file, not from the report's lists. Each loses the report in
// both boxes and the count, every other byte staying; missing files are passed over; the index
// file goes and the report's lists are emptied.
TEST_F(NippoNoticeTest, DeleteNoticeRemovesTheReportFromEveryRecipient) {
  const string before = "object 10\r\nkind=1\r\nend\r\n";
  const string after = "object 50\nkind=2\ncopyflg=1\nend\n";  // as another writer left it
  Put(BoxFile(5, 1), before + BoxRecord(kReport, {"kind=1"}) + after);
  Put(BoxFile(5, 2), BoxRecord(kReport, {"kind=1", "read=1"}));
  Put(CountFile(5), IdListFile({10, kReport, 50}));
  Put(BoxFile(9, 2), before + BoxRecord(kReport, {"kind=1"}));  // no box 1, no count
  Put(BoxFile(8, 1), BoxRecord(kReport, {"kind=1"}));           // not in the index
  Put(ReportDir(kReport) + "/noticeto", IdListFile({5, 7, 9}));
  Put(ReportDir(kReport) + "/formparts", "parts");

  CQ8Nippo report;
  MakeReport(&report, {8}, {8});
  EXPECT_EQ(CQ8Nippo::DeleteNotice(&report, nullptr), 0);
  EXPECT_EQ(Get(BoxFile(5, 1)), before + after);
  EXPECT_EQ(Get(BoxFile(5, 2)), "");
  EXPECT_EQ(Get(CountFile(5)), IdListFile({10, 50}));
  EXPECT_EQ(Get(BoxFile(9, 2)), before);
  EXPECT_FALSE(Exists(BoxFile(9, 1)));
  EXPECT_FALSE(Exists(CountFile(9)));
  EXPECT_FALSE(Exists("q8user/7"));
  EXPECT_EQ(Get(BoxFile(8, 1)), BoxRecord(kReport, {"kind=1"}));
  EXPECT_FALSE(Exists(ReportDir(kReport) + "/noticeto"));
  EXPECT_EQ(Get(ReportDir(kReport) + "/formparts"), "parts");
  EXPECT_EQ(report.other_to().count(), 0);
  EXPECT_EQ(report.copyto().count(), 0);
  EXPECT_TRUE(Names("tmp").empty());

  // Done again: no index, nothing to do.
  EXPECT_EQ(CQ8Nippo::DeleteNotice(&report, nullptr), 0);
  EXPECT_TRUE(LogLines().empty());
}

// An index that names no one removes nothing, not even the index file; a list given by the caller
// is used instead of the index.
TEST_F(NippoNoticeTest, DeleteNoticeWithAnEmptyOrAGivenList) {
  struct Case {
    const char* name;
    const char* index;  // null: no index file
  };
  const Case kCases[] = {{"no index", nullptr},
                         {"empty index file", ""},
                         {"index without ids", "object 1\r\nend\r\n"}};
  const string box = BoxRecord(kReport, {"kind=1"});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put(BoxFile(5, 1), box);
    if (c.index != nullptr) Put(ReportDir(kReport) + "/noticeto", c.index);
    CQ8Nippo report;
    MakeReport(&report, {5}, {});
    EXPECT_EQ(CQ8Nippo::DeleteNotice(&report, nullptr), 0);
    EXPECT_EQ(Get(BoxFile(5, 1)), box);
    EXPECT_EQ(report.other_to().count(), 1);
    if (c.index != nullptr) {
      EXPECT_EQ(Get(ReportDir(kReport) + "/noticeto"), c.index);
    }
  }

  Put(ReportDir(kReport) + "/noticeto", IdListFile({7}));
  CQ8NoticeTo given;
  Fill(&given, {5});
  CQ8Nippo report;
  MakeReport(&report, {}, {});
  EXPECT_EQ(CQ8Nippo::DeleteNotice(&report, &given), 0);
  EXPECT_EQ(Get(BoxFile(5, 1)), "");
  EXPECT_FALSE(Exists(ReportDir(kReport) + "/noticeto"));
}

// A held file stops the removal at once: recipients before it are clean, the rest and the index
// untouched. An index that cannot be read is logged.
TEST_F(NippoNoticeTest, DeleteNoticeStopsAtAHeldFile) {
  const string box = BoxRecord(kReport, {"kind=1"});
  for (int uid : {5, 7, 9}) {
    Put(BoxFile(uid, 1), box);
    Put(CountFile(uid), IdListFile({kReport}));
  }
  Put(ReportDir(kReport) + "/noticeto", IdListFile({5, 7, 9}));
  CQ8Nippo report;
  MakeReport(&report, {5}, {});
  {
    Child holder(ProbePath(), {"hold", Data(CountFile(7)), "rw", "none"});
    ASSERT_EQ(holder.ReadLine(), "held");
    EXPECT_EQ(CQ8Nippo::DeleteNotice(&report, nullptr), kQ8FileBusy);
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
  }
  EXPECT_EQ(Get(BoxFile(5, 1)), "");
  EXPECT_EQ(Get(CountFile(5)), IdListFile({}));
  EXPECT_EQ(Get(BoxFile(7, 1)), "");  // its boxes came before its count
  EXPECT_EQ(Get(CountFile(7)), IdListFile({kReport}));
  EXPECT_EQ(Get(BoxFile(9, 1)), box);
  EXPECT_EQ(Get(ReportDir(kReport) + "/noticeto"), IdListFile({5, 7, 9}));
  EXPECT_EQ(report.other_to().count(), 1);
  EXPECT_TRUE(LogLines().empty());

  Child holder(ProbePath(), {"hold", Data(ReportDir(kReport) + "/noticeto"), "rw", "none"});
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_EQ(CQ8Nippo::DeleteNotice(&report, nullptr), kQ8FileBusy);
  EXPECT_EQ(LogLines(), (Lines{"[cq8nippo_notice:192] ret[-101] id=[42] errno=[*]"}));
  EXPECT_EQ(Get(BoxFile(9, 1)), box);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
}

// The person in charge loses the report in both boxes and the count; without one the box file
// has no name.
TEST_F(NippoNoticeTest, DeleteTantoNoticeTakesBothBoxesAndTheCount) {
  const string keep = BoxRecord(10, {"kind=1"});
  Put(BoxFile(5, 1), BoxRecord(kReport, {"kind=1"}) + keep);
  Put(BoxFile(5, 2), keep + BoxRecord(kReport, {"kind=1", "read=1"}));
  Put(CountFile(5), IdListFile({kReport, 10}));
  CQ8Nippo report;
  MakeReport(&report, {}, {}, "5");
  EXPECT_EQ(CQ8Nippo::DeleteTantoNotice(&report), 0);
  EXPECT_EQ(Get(BoxFile(5, 1)), keep);
  EXPECT_EQ(Get(BoxFile(5, 2)), keep);
  EXPECT_EQ(Get(CountFile(5)), IdListFile({10}));
  // Nothing left to remove, or no files at all: done.
  EXPECT_EQ(CQ8Nippo::DeleteTantoNotice(&report), 0);
  ASSERT_EQ(report.tanto().Set("6"), 0);
  EXPECT_EQ(CQ8Nippo::DeleteTantoNotice(&report), 0);
  EXPECT_FALSE(Exists("q8user/6"));

  for (const char* tanto : {"", "0"}) {
    SCOPED_TRACE(tanto);
    CQ8Nippo none;
    none.SetObjID(kReport);
    none.tanto().Clear();
    if (*tanto != '\0') {
      ASSERT_EQ(none.tanto().Set(tanto), 0);
    }
    EXPECT_EQ(CQ8Nippo::DeleteTantoNotice(&none), kQ8Missing);
  }
}

}  // namespace
}  // namespace q8test
