// Notice files on real files: the record bytes the classes write, removals that leave every other
// byte of a box alone, the normalising rewrite of a count file, and a box held by another process.
#include "nippo/cq8notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

constexpr char kBox1[] = "q8user/5/q8notice/1/notice";
constexpr char kBox2[] = "q8user/5/q8notice/2/notice";
constexpr char kCount[] = "q8user/5/q8notice/count";
constexpr char kNoticeTo[] = "q8nippo/1/42/noticeto";
constexpr char kNoticeFile[] = "q8nippo/1/42/notice";

// A box as the web application may leave it: LF-only lines, a key this module does not know,
// lines between records that belong to no record, and a last line without its line end.
const string kOddHead = "junk before\r\n";
const string kOdd10 = "object 10\nkind=1\nmystery=x\nend\n";
const string kOddMiddle = "\r\n-- stray --\r\n";
const string kOdd42 = "object 42\r\nkind=1\r\nread=0\r\nend\r\n";
const string kOddBetween = "   trailing junk\n";
const string kOdd50 = "object 50\nkind=2\ncopyflg=1\nend\n";
const string kOddBox = kOddHead + kOdd10 + kOddMiddle + kOdd42 + kOddBetween + kOdd50;

string IdList(const std::vector<int>& ids) {
  string out = "object 1\r\n";
  for (int id : ids) out += "_item=" + std::to_string(id) + "\r\n";
  return out + "end\r\n";
}

using NoticeTest = StoreTest;

TEST(NoticeFlags, OneCharacterByRule) {
  CQ8NoticeKbnFlg kbn;
  CQ8NoticeKindFlg kind;
  CQ8NoticeReadFlg read;
  CQ8NoticeCopyFlg copy;
  CQ8NoticeUnConfirmFlg unconf;
  struct Case {
    CQ8String* flag;
    const char* name;
    const char* text;
    int result;
    const char* held;  // after a first Set("1") and then this text
  };
  const Case kCases[] = {
      {&kbn, "kbn", "3", 0, "3"},
      {&kbn, "kbn", "4", kValueInvalid, ""},
      {&kbn, "kbn", "a", 0, "a"},  // no digit counts 0
      {&kbn, "kbn", "", 0, ""},
      {&kbn, "kbn", "12", kValueTooLong, "1"},
      {&kind, "kind", "2", 0, "2"},
      {&kind, "kind", "3", kValueInvalid, ""},
      {&kind, "kind", "0", 0, "0"},
      {&read, "read", "1", 0, "1"},
      {&read, "read", "2", kValueInvalid, ""},
      {&copy, "copy", "0", 0, "0"},
      {&copy, "copy", "1", 0, "1"},
      {&copy, "copy", "2", kValueInvalid, ""},
      {&copy, "copy", "10", kValueTooLong, "1"},
      {&unconf, "unconf", "1", 0, "1"},
      {&unconf, "unconf", "", 0, ""},
      {&unconf, "unconf", nullptr, 0, ""},
      {&unconf, "unconf", "0", kValueInvalid, ""},
      {&unconf, "unconf", "x", kValueInvalid, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.name) + " " + (c.text ? c.text : "(null)"));
    ASSERT_EQ(c.flag->Set("1"), 0);
    EXPECT_EQ(c.flag->Set(c.text), c.result);
    EXPECT_STREQ(c.flag->Get(), c.held);
    c.flag->Clear();
    EXPECT_STREQ(c.flag->Get(), "");
  }
}

TEST(NoticeStoreNames, BucketsOwnerAndBox) {
  struct Case {
    const char* name;
    int (*run)(string*);
    int result;
    const char* store;
  };
  const Case kCases[] = {
      {"notice 999",
       [](string* s) {
         CQ8Notice n;
         n.SetNippoID("999");
         return n.GetStoreName(s);
       },
       0, "q8nippo/1/999/notice"},
      {"notice 1000",
       [](string* s) {
         CQ8Notice n;
         n.SetNippoID("1000");
         return n.GetStoreName(s);
       },
       0, "q8nippo/2/1000/notice"},
      {"notice without report",
       [](string* s) {
         CQ8Notice n;
         return n.GetStoreName(s);
       },
       kQ8Missing, ""},
      {"noticeto 1999",
       [](string* s) {
         CQ8NoticeTo n;
         n.RemoveFile(1999);
         return n.GetStoreName(s);
       },
       0, "q8nippo/2/1999/noticeto"},
      {"noticeto 0",
       [](string* s) {
         CQ8NoticeTo n;
         return n.GetStoreName(s);
       },
       kQ8Missing, ""},
      {"box 2 of 007",
       [](string* s) {
         CQ8NoticePrivate p;
         p.SetUserID("007");
         p.SetBox("2");
         return p.GetStoreName(s);
       },
       0, "q8user/7/q8notice/2/notice"},
      {"box 0",
       [](string* s) {
         CQ8NoticePrivate p;
         p.SetUserID("7");
         p.SetBox("0");
         return p.GetStoreName(s);
       },
       kQ8Missing, ""},
      {"box without owner",
       [](string* s) {
         CQ8NoticePrivate p;
         p.SetBox("1");
         return p.GetStoreName(s);
       },
       kQ8Missing, ""},
      // The count file is named by the user id's text, the boxes by its number.
      {"count of 007",
       [](string* s) {
         CQ8NoticeCount n;
         n.Remove("007", 1);
         return n.GetStoreName(s);
       },
       0, "q8user/007/q8notice/count"},
      {"count without owner",
       [](string* s) {
         CQ8NoticeCount n;
         return n.GetStoreName(s);
       },
       kQ8Missing, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    SetBasePaths(dir.path().c_str());
    string store;
    EXPECT_EQ(c.run(&store), c.result);
    EXPECT_EQ(store, c.store);
  }
}

TEST(NoticeValues, KeysAndClear) {
  CQ8Notice notice;
  notice.SetNippoID("42");
  EXPECT_EQ(notice.SetValue("ENTRY", "5"), 0);
  EXPECT_EQ(notice.SetValue("entryName", "\x8E\x52\x93\x63"), 0);
  EXPECT_EQ(notice.SetValue("adddate", "20240229"), 0);
  EXPECT_EQ(notice.SetValue("adddate", "20240230"), kValueInvalidDate);
  EXPECT_EQ(notice.SetValue("Memo", "m"), 0);
  EXPECT_EQ(notice.SetValue("kubun", "4"), kValueInvalid);
  EXPECT_EQ(notice.SetValue("entry", ""), kValueRequired);
  EXPECT_EQ(notice.SetValue("kind", "1"), kQ8UnknownKey);
  EXPECT_STREQ(notice.entry().Get(), "5");
  notice.Clear();
  EXPECT_STREQ(notice.entry().Get(), "");
  EXPECT_STREQ(notice.entryname().Get(), "");
  EXPECT_STREQ(notice.memo().Get(), "");
  EXPECT_STREQ(notice.nippo_id().Get(), "42");

  CQ8NoticePrivate box;
  box.SetUserID("5");
  box.SetBox("1");
  EXPECT_EQ(box.SetValue("KIND", "2"), 0);
  EXPECT_EQ(box.SetValue("Read", "1"), 0);
  EXPECT_EQ(box.SetValue("copyFlg", "2"), kValueInvalid);
  EXPECT_EQ(box.SetValue("UnConf", "1"), 0);
  EXPECT_EQ(box.SetValue("entry", "1"), kQ8UnknownKey);
  box.Clear();
  EXPECT_STREQ(box.kind().Get(), "");
  EXPECT_STREQ(box.read().Get(), "");
  EXPECT_STREQ(box.unconf().Get(), "");
  EXPECT_STREQ(box.uid().Get(), "5");
  EXPECT_STREQ(box.box().Get(), "1");
}

// ---------------------------------------------------------------------------------------------
// Boxes

// Saving writes the four flags that hold a value; a new box is made with its folders.
TEST_F(NoticeTest, SaveToBoxWritesTheFlagsThatHoldAValue) {
  CQ8NoticePrivate notice;
  notice.kind().Set("1");
  EXPECT_EQ(notice.SaveToBox("5", 1, 42, true), 0);
  EXPECT_EQ(Get(kBox1), "object 42\r\nkind=1\r\nend\r\n");

  notice.copyflg().Set("1");
  notice.unconf().Set("1");
  notice.read().Set("0");
  EXPECT_EQ(notice.SaveToBox("5", 2, 43, false), 0);
  EXPECT_EQ(Get(kBox2), "object 43\r\nkind=1\r\nread=0\r\ncopyflg=1\r\nunconf=1\r\nend\r\n");

  CQ8NoticePrivate back;
  EXPECT_EQ(back.ReadFromBox("5", 2, 43), 0);
  EXPECT_STREQ(back.kind().Get(), "1");
  EXPECT_STREQ(back.read().Get(), "0");
  EXPECT_STREQ(back.copyflg().Get(), "1");
  EXPECT_STREQ(back.unconf().Get(), "1");
  EXPECT_EQ(back.ReadFromBox("5", 2, 44), kQ8NotFound);
  EXPECT_TRUE(Backups().empty());
}

// A report already in the box: with move-last its record leaves its place and goes to the end;
// without, it is rewritten where it stands. Either way no other byte of the box changes.
TEST_F(NoticeTest, SaveToBoxKeepsEveryOtherByte) {
  const string new42 = "object 42\r\nkind=2\r\nend\r\n";
  const string new10 = "object 10\r\nkind=2\r\nmystery=x\r\nend\r\n";
  struct Case {
    const char* name;
    int report;
    bool moveLast;
    string after;
  };
  const Case kCases[] = {
      {"move-last, middle record", 42, true,
       kOddHead + kOdd10 + kOddMiddle + kOddBetween + kOdd50 + new42},
      {"in place, middle record", 42, false,
       kOddHead + kOdd10 + kOddMiddle + new42 + kOddBetween + kOdd50},
      // The unknown key stays in the record; the known ones take the object's values.
      {"in place, LF-only record", 10, false,
       kOddHead + new10 + kOddMiddle + kOdd42 + kOddBetween + kOdd50},
      {"move-last, last record", 50, true,
       kOddHead + kOdd10 + kOddMiddle + kOdd42 + kOddBetween + "object 50\r\nkind=2\r\nend\r\n"},
      {"new report", 60, false, kOddBox + "object 60\r\nkind=2\r\nend\r\n"},
      {"new report, move-last", 60, true, kOddBox + "object 60\r\nkind=2\r\nend\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put(kBox1, kOddBox);
    CQ8NoticePrivate notice;
    notice.kind().Set("2");
    EXPECT_EQ(notice.SaveToBox("5", 1, c.report, c.moveLast), 0);
    EXPECT_EQ(Get(kBox1), c.after);
  }
  EXPECT_TRUE(Backups().empty());
}

TEST_F(NoticeTest, SaveToBoxRefusals) {
  CQ8NoticePrivate notice;
  notice.kind().Set("1");
  EXPECT_EQ(notice.SaveToBox("5", 3, 42, true), kQ8Missing);
  EXPECT_EQ(notice.SaveToBox("5", 0, 42, false), kQ8Missing);
  EXPECT_EQ(notice.SaveToBox("x5", 1, 42, false), kValueInvalid);
  EXPECT_EQ(notice.SaveToBox("0", 1, 42, false), kQ8Missing);
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8user")));
}

// A box saved through the caller's transaction stays open in it, and the save's finding of no box
// is no failure of that transaction: closing it keeps the new box.
TEST_F(NoticeTest, SaveToBoxThroughTheCallersTransaction) {
  Put("notes", NoteRecord("1", "a"));
  CQ8DataIO io;
  Note note;
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  CQ8NoticePrivate notice;
  notice.kind().Set("1");
  EXPECT_EQ(notice.SaveToBox("5", 1, 42, false, &io), 0);
  EXPECT_NE(io.GetRecordSet(&notice), nullptr);
  EXPECT_EQ(io.failure(), 0);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Get(kBox1), "object 42\r\nkind=1\r\nend\r\n");
  EXPECT_EQ(Get("notes"), NoteRecord("1", "a"));
}

// A removal takes out the record's bytes and nothing else.
TEST_F(NoticeTest, DeleteFromBoxRemovesOnlyTheRecordsBytes) {
  struct Case {
    const char* name;
    string before;
    int report;
    string after;
  };
  const Case kCases[] = {
      {"first record, LF-only", kOddBox, 10, kOddHead + kOddMiddle + kOdd42 + kOddBetween + kOdd50},
      {"middle record", kOddBox, 42, kOddHead + kOdd10 + kOddMiddle + kOddBetween + kOdd50},
      {"last record", kOddBox, 50, kOddHead + kOdd10 + kOddMiddle + kOdd42 + kOddBetween},
      {"absent record", kOddBox, 99, kOddBox},
      {"only record", kOdd42, 42, ""},
      {"empty box", "", 42, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put(kBox2, c.before);
    CQ8NoticePrivate notice;
    EXPECT_EQ(notice.DeleteFromBox("5", 2, c.report), 0);
    EXPECT_TRUE(Exists(kBox2));
    EXPECT_EQ(Get(kBox2), c.after);
  }
  EXPECT_TRUE(Backups().empty());

  CQ8NoticePrivate notice;
  EXPECT_EQ(notice.DeleteFromBox("8", 1, 42), 0);  // a user without a box
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8user/8")));
  EXPECT_EQ(notice.DeleteFromBox("8", 0, 42), kQ8Missing);
  EXPECT_EQ(notice.DeleteFromBox("", 1, 42), kQ8Missing);
}

// ---------------------------------------------------------------------------------------------
// Counts

TEST_F(NoticeTest, CountAddsEachReportOnce) {
  CQ8NoticeCount count;
  EXPECT_EQ(count.Add("5", 42), 0);
  EXPECT_EQ(Get(kCount), IdList({42}));
  EXPECT_EQ(count.Add("5", 43), 0);
  EXPECT_EQ(count.Add("5", 42), 0);
  EXPECT_EQ(Get(kCount), IdList({42, 43}));
  EXPECT_EQ(count.Add("", 42), kQ8Missing);
  EXPECT_TRUE(Backups().empty());
}

// A removal rewrites the whole count file in the writer's form, whether or not the id was there.
TEST_F(NoticeTest, CountRemoveRewritesTheWholeFile) {
  const string before = "object 1\n_item=42\n_item=43\n_item=42\nend\njunk\n";
  struct Case {
    const char* name;
    int report;
    string after;
  };
  const Case kCases[] = {
      {"present", 43, IdList({42, 42})},
      {"absent", 99, IdList({42, 43, 42})},
      {"first of two", 42, IdList({43, 42})},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put(kCount, before);
    CQ8NoticeCount count;
    EXPECT_EQ(count.Remove("5", c.report), 0);
    EXPECT_EQ(Get(kCount), c.after);
  }

  CQ8NoticeCount count;
  EXPECT_EQ(count.Remove("8", 42), kQ8NotFound);
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8user/8")));
  Put("q8user/8/q8notice/count", "");
  EXPECT_EQ(count.Remove("8", 42), kQ8NotFound);
  EXPECT_EQ(Get("q8user/8/q8notice/count"), "");
  EXPECT_TRUE(Backups().empty());
}

// ---------------------------------------------------------------------------------------------
// Recipient index

TEST_F(NoticeTest, RecipientIndexAddsReadsAndGoes) {
  CQ8Index users;
  CQ8NoticeTo to;
  EXPECT_EQ(to.AddUsers(42, &users), 0);  // empty: nothing made
  EXPECT_FALSE(FileExists(dir_.Sub("data/q8nippo")));

  for (int uid : {5, 7, 9}) users.AddID(uid, false);
  EXPECT_EQ(to.AddUsers(42, &users), 0);
  EXPECT_EQ(Get(kNoticeTo), IdList({5, 7, 9}));
  CQ8Index more;
  more.AddID(7, false);
  more.AddID(11, false);
  EXPECT_EQ(to.AddUsers(42, &more), 0);
  EXPECT_EQ(to.AddUser(42, 5), 0);
  EXPECT_EQ(to.AddUser(42, 3), 0);
  EXPECT_EQ(Get(kNoticeTo), IdList({5, 7, 9, 11, 3}));

  // The recipients have no user files: the index reads ids, never records of their own.
  CQ8NoticeTo read;
  EXPECT_EQ(read.Read(42), 0);
  EXPECT_EQ(IdsOf(read), (std::vector<int>{5, 7, 9, 11, 3}));
  EXPECT_EQ(read.Read(43), kQ8NotFound);
  EXPECT_EQ(read.count(), 0);

  EXPECT_EQ(to.RemoveFile(42), 0);
  EXPECT_FALSE(Exists(kNoticeTo));
  EXPECT_EQ(to.RemoveFile(42), 0);
  EXPECT_TRUE(Backups().empty());
}

// ---------------------------------------------------------------------------------------------
// The report's notice file

TEST_F(NoticeTest, NoticeEntriesAreAppendedAndReadSorted) {
  CQ8Notice notice;
  notice.entry().Set("9");
  notice.entryname().Set("\x8E\x52\x93\x63");
  notice.add_date().Set("20240131");
  notice.memo().Set("m");
  notice.kubun().Set("1");
  EXPECT_EQ(notice.InsertNotice(42), 0);
  EXPECT_STREQ(notice.id().Get(), "1");
  const string first =
      "object 1\r\nentry=9\r\nentryname=\x8E\x52\x93\x63\r\nAddDate=20240131\r\nmemo=m\r\n"
      "kubun=1\r\nend\r\n";
  EXPECT_EQ(Get(kNoticeFile), first);

  CQ8Notice plain;
  plain.entry().Set("10");
  EXPECT_EQ(plain.InsertNotice(42), 0);
  EXPECT_EQ(Get(kNoticeFile), first + "object 2\r\nentry=10\r\nend\r\n");

  // New ids follow the highest one, whatever the order of the file.
  Put(kNoticeFile, Get(kNoticeFile) + "object 7\nentry=9\nend\nobject 3\nmemo=no entry\nend\n");
  plain.entry().Set("9");
  EXPECT_EQ(plain.InsertNotice(42), 0);
  EXPECT_STREQ(plain.id().Get(), "8");

  // "entry" compares as bytes ("10" before "9"), a record without it first, ties by id.
  CQ8Notices list;
  EXPECT_EQ(list.ReadNotices(42), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{3, 2, 1, 7, 8}));
  EXPECT_STREQ(list.notice(4)->entry().Get(), "9");
  EXPECT_STREQ(list.notice(2)->entryname().Get(), "\x8E\x52\x93\x63");
  EXPECT_STREQ(list.notice(0)->memo().Get(), "no entry");

  CQ8Notice one;
  EXPECT_EQ(one.ReadNotice(42, 1), 0);
  EXPECT_STREQ(one.add_date().Get(), "20240131");
  EXPECT_STREQ(one.kubun().Get(), "1");
  EXPECT_EQ(one.ReadNotice(42, 4), kQ8NotFound);

  EXPECT_EQ(list.DeleteNotices(42), 0);
  EXPECT_FALSE(Exists(kNoticeFile));
  EXPECT_EQ(list.DeleteNotices(42), 0);
  EXPECT_EQ(list.ReadNotices(42), kQ8NotFound);
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(Backups().empty());
}

// A failed append leaves the notice file as it was, or removes the file it had made.
TEST_F(NoticeTest, FailedNoticeAppendPutsTheFileBack) {
  CQ8Notice notice;
  notice.entry().Set("5");
  {
    SCOPED_TRACE("new file");
    platform::ScopedTestEnv env;
    env.FailNext(platform::Op::kWrite, platform::Error::kDiskFull, "notice");
    EXPECT_EQ(notice.InsertNotice(42), kQ8WriteFailed);
    EXPECT_FALSE(Exists(kNoticeFile));
  }
  {
    SCOPED_TRACE("existing file");
    const string before = "object 1\r\nentry=3\r\nend\r\n";
    Put(kNoticeFile, before);
    platform::ScopedTestEnv env;
    env.FailNext(platform::Op::kWrite, platform::Error::kDiskFull, "notice");
    EXPECT_EQ(notice.InsertNotice(42), kQ8WriteFailed);
    EXPECT_EQ(Get(kNoticeFile), before);
  }
  EXPECT_TRUE(Backups().empty());
}

// ---------------------------------------------------------------------------------------------
// Another process

// A user's files held by another process: every operation tries ten times, a second apart, and
// gives up with kQ8FileBusy, the file unchanged.
// Several removals in one transaction against the same removals each in a transaction of its
// own, on the same bytes: the box or count and the result must come out the same. The cases are
// the ones where holding the file between removals could go wrong: removals out of the file's
// order, an id named twice (a second removal takes a second record or entry of it, when there is
// one), an id the file does not hold, records whose ids are the same number in other spellings,
// and a box's bytes that belong to no record.
TEST_F(NoticeTest, RemovalsInOneTransactionEndAsRemovalsOneByOne) {
  struct Case {
    const char* name;
    string bytes;
    std::vector<int> reports;
  };
  const string r1 = "object 1\r\nkind=1\r\nend\r\n";
  const string r1b = "object 1\r\nkind=1\r\nread=1\r\nend\r\n";
  const string r2 = "object 2\r\nkind=1\r\nend\r\n";
  const string r3 = "object 3\nkind=0\nend\n";
  const string r01 = "object 01\r\nkind=1\r\nend\r\n";
  const Case kBoxes[] = {
      {"one", r1 + r2 + r3, {2}},
      {"against the file's order", r1 + r2 + r3, {3, 1}},
      {"all", r1 + r2 + r3, {2, 3, 1}},
      {"named twice, held once", r1 + r2 + r3, {2, 2}},
      {"named twice, held twice", r1 + r2 + r1b + r3, {1, 7, 1}},
      {"named once, held twice", r1 + r2 + r1b, {1}},
      {"named thrice, held twice", r1b + r1 + r2, {1, 1, 1}},
      {"not held", r1 + r2, {9}},
      {"another spelling only", r01 + r2, {1}},
      {"another spelling first", r01 + r1 + r2, {2, 1}},
      {"another spelling after", r1 + r01 + r2, {1, 1}},
      {"stray bytes", kOddBox, {50, 10, 42}},
  };
  const auto compare = [&](const Case& c, bool box) {
    SCOPED_TRACE(c.name);
    const char* store = box ? kBox1 : kCount;
    Put(store, c.bytes);
    int oneByOne = 0;
    for (int report : c.reports) {
      if (box) {
        CQ8NoticePrivate notice;
        oneByOne = notice.DeleteFromBox("5", 1, report);
      } else {
        CQ8NoticeCount count;
        oneByOne = count.Remove("5", report);
      }
      if (oneByOne != 0) break;
    }
    const string want = Get(store);

    Put(store, c.bytes);
    int together;
    {
      CQ8DataIO io;
      if (box) {
        CQ8NoticePrivate notice;
        ASSERT_EQ(notice.SetUserID("5"), 0);
        ASSERT_EQ(notice.SetBox("1"), 0);
        ASSERT_EQ(io.OpenUpdate(&notice), 0);
        together = notice.DeleteFromOpenBox(&io, c.reports);
      } else {
        CQ8NoticeCount count;
        ASSERT_EQ(count.SetUserID("5"), 0);
        ASSERT_EQ(io.OpenUpdate(&count), 0);
        together = count.RemoveFromOpen(&io, c.reports);
      }
    }
    EXPECT_EQ(together, oneByOne);
    EXPECT_EQ(Get(store), want);
    EXPECT_TRUE(Backups().empty());
    EXPECT_TRUE(Notes().empty());
  };
  for (const Case& c : kBoxes) compare(c, true);

  const string lastId = "object 1\r\n_lastid=7\r\n_item=7\r\n_item=07\r\n_item= 7\r\n_item=8\r\nend\r\n";
  const Case kCounts[] = {
      {"one", IdList({1, 2, 3}), {2}},
      {"against the list's order", IdList({1, 2, 3}), {3, 1}},
      {"named twice, held once", IdList({1, 2}), {2, 2}},
      {"named twice, held twice", IdList({1, 2, 1}), {1, 5, 1}},
      {"named thrice, held twice", IdList({1, 2, 1}), {1, 1, 1}},
      {"not held", IdList({1, 2}), {9}},
      {"other spellings and the last id", lastId, {7, 7, 8, 7, 7}},
      {"line feeds only", "object 1\n_item=4\n_item=5\nend\n", {5, 5}},
  };
  for (const Case& c : kCounts) compare(c, false);
}

TEST_F(NoticeTest, HeldFilesGiveBusyAfterTenTries) {
  Put(kBox1, kOddBox);
  Put(kCount, IdList({42}));
  struct Case {
    const char* name;
    const char* store;
    int (*run)();
  };
  const Case kCases[] = {
      {"delete from box", kBox1,
       [] {
         CQ8NoticePrivate n;
         return n.DeleteFromBox("5", 1, 42);
       }},
      {"save to box", kBox1,
       [] {
         CQ8NoticePrivate n;
         return n.SaveToBox("5", 1, 42, true);
       }},
      {"count remove", kCount,
       [] {
         CQ8NoticeCount n;
         return n.Remove("5", 42);
       }},
      {"count add", kCount,
       [] {
         CQ8NoticeCount n;
         return n.Add("5", 43);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const string before = Get(c.store);
    Child holder(ProbePath(), {"hold", File(c.store), "rw", "none"});
    ASSERT_EQ(holder.ReadLine(), "held");
    {
      platform::ScopedTestEnv env;
      EXPECT_EQ(c.run(), kQ8FileBusy);
      EXPECT_EQ(env.pauses(), std::vector<uint32_t>(10, 1000u));
    }
    holder.CloseInput();
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(Get(c.store), before);
  }
  EXPECT_TRUE(Backups().empty());
}

}  // namespace
}  // namespace q8test
