/*
 * Runs schedule and last-id objects through a file-backed store and compares result codes and
 * stored bytes. A test usually fills a schedule by key with SetValue, then writes it either into a
 * record in memory, for the validation code alone, or through CQ8DataIO into the owner's file.
 * Files are planted with Put and read with Get, so expected strings must match in key order and
 * line ends. Writing can also change the schedule object itself, which several tests check
 * afterwards. The remaining tests read planted records back, build a repeat rule from the fields,
 * or call the base class directly.
 */
#include "nippo/cq8schedule.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "nippo/schedule_codes.h"
#include "tests/core/object/store_fixture.h"

namespace q8test {
namespace {

using std::string;

// A schedule class as the application derives it: one file per owner.
class TestSchedule : public CQ8Schedule {
 public:
  // A schedule without an owner maps to "sched/0", the file that most tests here plant and
  // compare; owner "5" maps to "sched/5". The name depends on the owner at the time of the call,
  // so the owner has to be set before a read or write.
  int GetStoreName(std::string* out) override {
    *out = "sched/" + std::string(owner().IsEmpty() ? "0" : owner().Get());
    return 0;
  }
  // Off by default, so "otherto" is written along with "othertoid" unless a test turns this on
  // before the write.
  bool omit_other_to = false;
  bool OmitsOtherTo() override { return omit_other_to; }
};

// The last-id object has one fixed file, independent of any owner.
class TestIndexSch : public CQ8IndexSch {
 public:
  int GetStoreName(std::string* out) override {
    *out = "sched/lastid";
    return 0;
  }
};

// One line of a record.
string L(const string& line) { return line + "\r\n"; }
// Builds a nested group as it stands inside a record: an "object" line with the group's name, one
// "_item" line per value in the given order, then "end". An empty list would still give the two
// outer lines, whereas an empty list in a schedule is stored as no group at all, so expected
// strings leave the call out in that case.
string Group(const string& name, const std::vector<string>& items) {
  string out = L("object " + name);
  for (const auto& item : items) out += L("_item=" + item);
  return out + L("end");
}

class ScheduleTest : public StoreTest {
 protected:
  // Appends the schedule to its owner's file as record id (validated by WriteData) and rewrites
  // the file; the write's result.
  int Add(TestSchedule* s, const char* id = "1") {
    // The schedule plays two parts: it names the file for OpenCreate and SaveAll, and it is the
    // object stored by NewRecord. The first nonzero code ends the sequence, so a schedule refused
    // by validation does not reach SaveAll and the file is not rewritten.
    CQ8DataIO io;
    if (int rc = io.OpenCreate(s)) return rc;
    if (int rc = io.NewRecord(s, s, id)) return rc;
    return io.SaveAll(s);
  }
  // The result of WriteData alone, into a record in memory.
  static int Write(CQ8Schedule* s) {
    // Nothing reaches the store here, but the schedule is not left untouched: WriteData fills in
    // the purpose name and, for a list repeat, moves the start date.
    CQ8Data data;
    data.AddRecord("1", false);
    return s->WriteData(&data);
  }
  // Replaces the whole visit purpose master, so ids from an earlier call are gone.
  void PutMaster(const string& bytes) { Put("q8master/hmokuteki", bytes); }
};

// Several cases break more than one rule at once. The expected code then shows which check comes
// first, so reordering the checks in WriteData fails here even if each check still works alone.
TEST_F(ScheduleTest, ValidationOrder) {
  struct Case {
    const char* what;
    std::function<void(CQ8Schedule&)> set;
    int rc;
  };
  // Every case starts from a valid single schedule on 1 March 2024.
  const std::vector<Case> cases = {
      {"no start date, everything else wrong too",
       [](CQ8Schedule& s) {
         // Clear is used because SetValue refuses an empty "sdate" with kValueRequired, which
         // would leave the loop's valid date in place.
         s.start_date().Clear();
         s.SetValue("stime", "1000");
         s.SetValue("etime", "0900");
         s.SetValue("repeat", "4");
         s.SetValue("hmokuteki", "7");
         s.set_minute_step(15);
       },
       kValueRequired},
      {"end time before start time, before the repeat checks",
       [](CQ8Schedule& s) {
         s.SetValue("stime", "1000");
         s.SetValue("etime", "0900");
         s.SetValue("repeat", "4");
       },
       kSchEndTimeBeforeStart},
      {"end time '*' is never before",
       [](CQ8Schedule& s) {
         // With "0900" in place of "*" this start time would be refused; the marker takes the end
         // time out of the comparison.
         s.SetValue("stime", "1000");
         s.SetValue("etime", "*");
       },
       0},
      {"start marker reads as 0",
       [](CQ8Schedule& s) {
         // The comparison becomes 0 against 900, so the end is not before the start.
         s.SetValue("stime", "+");
         s.SetValue("etime", "0900");
       },
       0},
      {"list repeat without dates", [](CQ8Schedule& s) { s.SetValue("repeat", "4"); },
       kSchNoListedDates},
      {"weekday repeat without weekday",
       [](CQ8Schedule& s) {
         // A weekday repeat needs both the week and the weekday. This case and the next leave out
         // one each and get the same code.
         s.SetValue("repeat", "2");
         s.SetValue("everyweek", "1");
       },
       kSchNoWeekOrWeekday},
      {"weekday repeat without week",
       [](CQ8Schedule& s) {
         s.SetValue("repeat", "2");
         s.SetValue("everyweekday", "1");
       },
       kSchNoWeekOrWeekday},
      {"day repeat without day, before the end-date checks",
       [](CQ8Schedule& s) {
         // Week and weekday do not stand in for the missing day. The limit of 2 without an end
         // date would give kSchNoEndDate if the end-date checks ran first.
         s.SetValue("repeat", "3");
         s.SetValue("everyweek", "1");
         s.SetValue("everyweekday", "1");
         s.SetValue("repeatlimit", "2");
       },
       kSchNoDay},
      {"until a date without the date",
       [](CQ8Schedule& s) {
         s.SetValue("repeat", "1");
         s.SetValue("repeatlimit", "2");
       },
       kSchNoEndDate},
      {"end date before start, before the occurrence test",
       [](CQ8Schedule& s) {
         // 29 February lies before the start of 1 March, so the range holds no day and the
         // occurrence test would fail as well; the date order is reported instead.
         s.SetValue("repeat", "2");
         s.SetValue("everyweek", "5");
         s.SetValue("everyweekday", "0");
         s.SetValue("repeatlimit", "2");
         s.SetValue("edate", "20240229");
       },
       kSchEndBeforeStart},
      {"daily with its only day excluded",
       [](CQ8Schedule& s) {
         // The range from 1 March to 1 March holds one day, and that day is excluded.
         s.SetValue("repeat", "1");
         s.SetValue("repeatlimit", "2");
         s.SetValue("edate", "20240301");
         s.SetValue("deldates", "20240301");
       },
       kSchNoOccurrence},
      {"5th Friday before the end: none in March 2024 after the 29th",
       [](CQ8Schedule& s) {
         // Weekday 5 is Friday. The fifth Friday of March 2024 is the 29th, one day before this
         // start, and April has just four Fridays (5, 12, 19, 26), so nothing falls in the range
         // up to 30 April.
         s.SetValue("sdate", "20240330");
         s.SetValue("repeat", "2");
         s.SetValue("everyweek", "5");
         s.SetValue("everyweekday", "5");
         s.SetValue("repeatlimit", "2");
         s.SetValue("edate", "20240430");
       },
       kSchNoOccurrence},
      {"until a date with an occurrence",
       [](CQ8Schedule& s) {
         // The end date counts as part of the range: the 31st of March is both the sole occurrence
         // and the last day.
         s.SetValue("repeat", "3");
         s.SetValue("everymonth", "31");
         s.SetValue("repeatlimit", "2");
         s.SetValue("edate", "20240331");
       },
       0},
      {"minute step 10",
       [](CQ8Schedule& s) {
         // Minute 5 is not a multiple of 10. Steps 10 and 15 have their own codes; the other steps
         // tried below, 20 and 1, share kSchMinuteOffStep.
         s.set_minute_step(10);
         s.SetValue("stime", "0905");
       },
       kSchMinuteNot10},
      {"minute step 15",
       [](CQ8Schedule& s) {
         s.set_minute_step(15);
         s.SetValue("stime", "0910");
       },
       kSchMinuteNot15},
      {"minute step 15 on the quarter",
       [](CQ8Schedule& s) {
         s.set_minute_step(15);
         s.SetValue("stime", "0915");
         s.SetValue("etime", "1045");
       },
       0},
      {"minute step 20, end time",
       [](CQ8Schedule& s) {
         // Minute 30 leaves 10 when divided by 20. The start time is empty here and passes, so the
         // code comes from the end time.
         s.set_minute_step(20);
         s.SetValue("etime", "1030");
       },
       kSchMinuteOffStep},
      {"start markers + and - are not checked",
       [](CQ8Schedule& s) {
         s.set_minute_step(15);
         s.SetValue("stime", "-");
         s.SetValue("etime", "*");
       },
       0},
      {"'*' as start time fails a minute step",
       [](CQ8Schedule& s) {
         // The "*" marker is exempt from the minute step as an end time, as the case above shows,
         // but not as a start time.
         s.set_minute_step(15);
         s.SetValue("stime", "*");
       },
       kSchMinuteNot15},
      {"'+' as end time fails a minute step, also of 1",
       [](CQ8Schedule& s) {
         // A step of 1 divides any minute, so the failure can come just from the marker and not
         // from a remainder.
         s.set_minute_step(1);
         s.SetValue("etime", "+");
       },
       kSchMinuteOffStep},
      {"minute step before the visit purpose",
       [](CQ8Schedule& s) {
         // Minute 5 is off the step of 10 and purpose 7 is not in the master; the code returned is
         // the one for the minutes.
         s.set_minute_step(10);
         s.SetValue("stime", "0905");
         s.SetValue("hmokuteki", "7");
       },
       kSchMinuteNot10},
      {"visit purpose missing from the master",
       [](CQ8Schedule& s) { s.SetValue("hmokuteki", "7"); }, kQ8UnknownPurpose},
      {"visit purpose in the master", [](CQ8Schedule& s) { s.SetValue("hmokuteki", "3"); }, 0},
  };
  // The master knows id 3 alone, which makes 7 the unknown purpose in the cases above.
  PutMaster("object 3\r\nName=Visit\r\nend\r\n");
  for (const Case& c : cases) {
    TestSchedule s;
    // The valid date is set before the case's own changes, so a case states just what differs. A
    // fresh schedule per case keeps values from leaking into the next one.
    ASSERT_EQ(s.SetValue("sdate", "20240301"), 0);
    c.set(s);
    EXPECT_EQ(Write(&s), c.rc) << c.what;
  }
}

TEST_F(ScheduleTest, VisitPurposeNeedsAReadableMaster) {
  TestSchedule s;
  s.SetValue("sdate", "20240301");
  s.SetValue("hmokuteki", "3");
  EXPECT_EQ(Write(&s), kQ8UnknownPurpose);  // no master file at all
  PutMaster("object 3\r\nName=" + string(41, 'x') + "\r\nend\r\n");
  EXPECT_EQ(Write(&s), kQ8UnknownPurpose);  // a stored name too long to read
  PutMaster("object 3\r\nName=Visit\r\nend\r\n");
  // The purpose name is derived from the master at each write, so a name left in the object from
  // earlier is overwritten and cannot reach the file.
  s.purpose_name().Set("stale");
  EXPECT_EQ(Write(&s), 0);
  EXPECT_STREQ(s.purpose_name().Get(), "Visit");
}

TEST_F(ScheduleTest, AFreshRecordListsItsKeysInOrder) {
  PutMaster("object 3\r\nName=Visit\r\nend\r\n");
  TestSchedule s;
  s.owner().Set("5");
  // The keys are set in shuffled order, so the order in the file must come from WriteData. Some
  // values are also given in loose forms: "930" is stored as 0930, "10:30" as 1030, the two-byte
  // "reserve" text as 2, and the line break in the memo as a line end followed by a tab.
  // "everymonth" and "dates" do not belong to repeat type 2 and are missing from the result.
  const std::pair<const char*, const char*> values[] = {
      {"deldates", "20240318"},  {"othertoid", "4"},
      {"otherto", "9"},          {"othertoid", "4"},
      {"otherto", "12"},         {"entry", "5"},
      {"repeatlimit", "2"},      {"everyweekday", "1"},
      {"everyweek", "3"},        {"repeat", "2"},
      {"reserve", "\x89\xBC"},   {"memo", "line1\nline2"},
      {"edate", "20240630"},     {"Rank", "1"},
      {"cenduser", "22"},        {"cdealer", "21"},
      {"hmokutekifree", "free"}, {"hmokuteki", "3"},
      {"etime", "10:30"},        {"stime", "930"},
      {"sdate", "20240301"},     {"everymonth", "12"},
      {"dates", "20240401"},
  };
  for (const auto& [key, value] : values) ASSERT_EQ(s.SetValue(key, value), 0) << key;
  ASSERT_EQ(Add(&s, "1"), 0);
  // "hmokutekistr" was not set by the test; it is looked up from purpose 3. The excluded 18 March
  // is the third Monday of that month, but 15 April still lies before the end date, so the
  // occurrence test passes. Groups follow the plain keys, and the repeated "othertoid" value 4 is
  // kept twice.
  const string expected =
      L("object 1") + L("sdate=20240301") + L("stime=0930") + L("etime=1030") + L("hmokuteki=3") +
      L("hmokutekistr=Visit") + L("hmokutekifree=free") + L("cdealer=21") + L("cenduser=22") +
      L("Rank=1") + L("edate=20240630") + L("memo=line1\r\n\tline2") + L("reserve=2") +
      L("repeat=2") + L("everyweek=3") + L("everyweekday=1") + L("repeatlimit=2") + L("entry=5") +
      Group("otherto", {"9", "12"}) + Group("othertoid", {"4", "4"}) +
      Group("deldates", {"20240318"}) + L("end");
  EXPECT_EQ(Get("sched/5"), expected);

  // Read back, every member as written; the interval members are not stored.
  TestSchedule back;
  // Without the owner, Read would look in "sched/0" instead of the file just written.
  back.owner().Set("5");
  ASSERT_EQ(back.Read(1), 0);
  EXPECT_STREQ(back.start_time().Get(), "0930");
  EXPECT_STREQ(back.purpose_name().Get(), "Visit");
  EXPECT_STREQ(back.memo().Get(), "line1\nline2");
  EXPECT_STREQ(back.week().Get(), "3");
  EXPECT_EQ(back.other_to().count(), 2);
  EXPECT_EQ(back.other_to().item(1)->GetObjID(), 12);
  EXPECT_EQ(back.other_to_ids().count(), 2);
  EXPECT_EQ(back.deleted_dates().count(), 1);
  // The listed date set before the write is gone, because a weekday repeat does not store it.
  EXPECT_EQ(back.dates().count(), 0);
  EXPECT_STREQ(back.entry().Get(), "5");
}

TEST_F(ScheduleTest, AListRepeatStartsOnItsEarliestDate) {
  TestSchedule s;
  // The second 20240103 is dropped as a duplicate. The list otherwise stays in the order of entry
  // and is not sorted, so the start date has to be found as the smallest value.
  for (const char* d : {"20240105", "20240103", "20240110", "20240103"}) {
    ASSERT_EQ(s.SetValue("dates", d), 0);
  }
  // The given start of 1 March gives way to 3 January, the earliest listed date. The limit of 2 is
  // written as 1 and its end date is dropped, as are week, weekday and day. The exclusion of 5
  // January is kept and leaves the 3rd and the 10th as occurrences.
  const std::pair<const char*, const char*> values[] = {
      {"sdate", "20240301"}, {"repeat", "4"},       {"repeatlimit", "2"}, {"edate", "20240331"},
      {"everyweek", "1"},    {"everyweekday", "2"}, {"everymonth", "3"},  {"deldates", "20240105"},
  };
  for (const auto& [key, value] : values) ASSERT_EQ(s.SetValue(key, value), 0) << key;
  ASSERT_EQ(Add(&s, "7"), 0);
  EXPECT_EQ(Get("sched/0"), L("object 7") + L("sdate=20240103") + L("repeat=4") +
                                L("repeatlimit=1") +
                                Group("dates", {"20240105", "20240103", "20240110"}) +
                                Group("deldates", {"20240105"}) + L("end"));
  // The adjustments are made in the object too, so a caller sees the same values as the file.
  EXPECT_STREQ(s.start_date().Get(), "20240103");
  EXPECT_TRUE(s.end_date().IsEmpty());

  // Every listed date excluded: no occurrence left.
  s.SetValue("deldates", "20240103");
  // SetValue adds to the list for this key instead of replacing it. Together with the earlier
  // exclusion of 5 January, the three exclusions now match the three listed dates.
  s.SetValue("deldates", "20240110");
  EXPECT_EQ(Write(&s), kSchNoOccurrence);
}

TEST_F(ScheduleTest, RepeatMembersOfOtherTypesAreNotWritten) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> values;
    string keys;  // the record's items after sdate
  };
  // A value of 0 for week or day counts as given: it passes validation and is written. Repeat
  // types 5 and 6 are accepted without an error, but all that is left of them in the file is the
  // start date.
  const Case cases[] = {
      {"day repeat drops week and weekday",
       {{"repeat", "3"}, {"everyweek", "2"}, {"everyweekday", "3"}, {"everymonth", "0"}},
       L("repeat=3") + L("everymonth=0")},
      {"weekday repeat drops the day and the listed dates",
       {{"repeat", "2"},
        {"everyweek", "0"},
        {"everyweekday", "6"},
        {"everymonth", "9"},
        {"dates", "20240401"}},
       L("repeat=2") + L("everyweek=0") + L("everyweekday=6")},
      {"daily drops all three, and the end date without limit 2",
       {{"repeat", "1"},
        {"everyweek", "2"},
        {"everyweekday", "3"},
        {"everymonth", "4"},
        {"repeatlimit", "1"},
        {"edate", "20240401"}},
       L("repeat=1") + L("repeatlimit=1")},
      {"every n days is written as a single schedule",
       {{"repeat", "5"}, {"repeatlimit", "2"}, {"edate", "20240401"}, {"deldates", "20240302"}},
       ""},
      {"chosen weekdays are written as a single schedule",
       {{"repeat", "6"}, {"everyweek", "1"}, {"dates", "20240401"}},
       ""},
      {"no repeat type clears every repeat member",
       {{"everyweek", "1"}, {"repeatlimit", "2"}, {"edate", "20240401"}, {"deldates", "20240302"}},
       ""},
  };
  for (const Case& c : cases) {
    TestSchedule s;
    ASSERT_EQ(s.SetValue("sdate", "20240301"), 0);
    // The interval members are filled directly, since SetValue refuses the key "interval". They
    // must not show up in any of the expected records.
    s.interval_kind().Set("w");
    s.interval().Set("2");
    for (const auto& [key, value] : c.values) ASSERT_EQ(s.SetValue(key, value), 0) << key;
    // Add appends to an existing file, so without the removal the record of the previous case
    // would still be there and the comparison would fail.
    std::filesystem::remove(File("sched/0"));
    ASSERT_EQ(Add(&s), 0) << c.what;
    EXPECT_EQ(Get("sched/0"), L("object 1") + L("sdate=20240301") + c.keys + L("end")) << c.what;
  }
}

// The planted file mixes what an update must respect: an unknown key inside the record, and a
// second record with bare line feeds that has to survive byte for byte.
TEST_F(ScheduleTest, AModifyKeepsTheEntryUserAndReplacesKeysInPlace) {
  Put("sched/0", L("object 1") + L("sdate=20240301") + L("x=kept") + L("entry=8") + L("memo=old") +
                     L("end") + "object 2\nsdate=20240302\nend\n");
  CQ8DataIO io;
  TestSchedule s;
  TestSchedule old;
  ASSERT_EQ(io.OpenUpdate(&s), 0);
  // The stored record is read into a separate object, so the values in "s" remain what the test
  // sets next and the old entry user is not copied over by the caller.
  ASSERT_EQ(io.SeekById(&s, &old, 1), 0);
  EXPECT_STREQ(old.entry().Get(), "8");
  ASSERT_EQ(s.SetValue("sdate", "20240305"), 0);  // no entry user, no memo
  // Update writes the file itself: no SaveAll follows, and "io" is still open when the bytes are
  // compared. The start date is replaced at its old position, the memo line is removed because "s"
  // has none, and the entry user 8 stays although "s" has none either.
  ASSERT_EQ(io.Update(&s, 1), 0);
  EXPECT_EQ(Get("sched/0"), L("object 1") + L("sdate=20240305") + L("x=kept") + L("entry=8") +
                                L("end") + "object 2\nsdate=20240302\nend\n");
}

TEST_F(ScheduleTest, OmitsOtherToLeavesTheGroupOut) {
  TestSchedule s;
  s.omit_other_to = true;
  s.SetValue("sdate", "20240301");
  s.SetValue("otherto", "9");
  s.SetValue("othertoid", "3");
  ASSERT_EQ(Add(&s), 0);
  EXPECT_EQ(Get("sched/0"),
            L("object 1") + L("sdate=20240301") + Group("othertoid", {"3"}) + L("end"));
}

// Two "otherto" items face one "othertoid", so the items cannot be paired and both lists come back
// empty. The excluded dates are not part of the pair and stay.
TEST_F(ScheduleTest, ReadingCopyLinksOfUnequalLengthDropsThemInMemoryOnly) {
  const string record = L("object 4") + L("sdate=20240301") + Group("otherto", {"9", "12"}) +
                        Group("othertoid", {"3"}) + Group("deldates", {"20240308"}) + L("end");
  Put("sched/0", record);
  TestSchedule s;
  ASSERT_EQ(s.Read(4), 0);
  EXPECT_EQ(s.other_to().count(), 0);
  EXPECT_EQ(s.other_to_ids().count(), 0);
  EXPECT_EQ(s.deleted_dates().count(), 1);
  EXPECT_EQ(Get("sched/0"), record);

  // Read inside an update and saved again: the stored links survive.
  {
    CQ8DataIO io;
    TestSchedule owner;
    TestSchedule found;
    ASSERT_EQ(io.OpenUpdate(&owner), 0);
    ASSERT_EQ(io.SeekById(&owner, &found, 4), 0);
    EXPECT_EQ(found.other_to().count(), 0);
    // SaveAll writes the records held by "io", not the object "found", so the links that were
    // dropped on reading do not disappear from the file.
    ASSERT_EQ(io.SaveAll(&owner), 0);
  }
  EXPECT_EQ(Get("sched/0"), record);

}

TEST_F(ScheduleTest, AReadStoppedByARefusedValueKeepsTheCopyIdsItHadRead) {
  // "othertoid" comes with the summary, "otherto" after the refused value: the pair is not
  // judged, so the ids stay and a write of the object keeps them.
  const string record = L("object 5") + L("sdate=20240301") + L("everyweek=x") +
                        Group("otherto", {"9"}) + Group("othertoid", {"3"}) + L("end");
  Put("sched/0", record);
  TestSchedule stopped;
  // A failed Read does not reset the object. The start date and the copy id read before the bad
  // "everyweek" remain, which is why the following Add passes validation.
  EXPECT_EQ(stopped.Read(5), kValueInvalid);
  EXPECT_EQ(stopped.other_to().count(), 0);
  ASSERT_EQ(stopped.other_to_ids().count(), 1);
  // Record 5 is carried over unchanged with its bad value: appending a record does not validate
  // the others in the file.
  ASSERT_EQ(Add(&stopped, "6"), 0);
  EXPECT_EQ(Get("sched/0"), record + L("object 6") + L("sdate=20240301") +
                                Group("othertoid", {"3"}) + L("end"));
}

TEST_F(ScheduleTest, ReadWithoutTheDetailFlagReadsTheSummary) {
  Put("sched/0", L("object 4") + L("sdate=20240301") + L("stime=0900") + L("cdealer=3") +
                     L("hmokuteki=2") + L("Rank=1") + L("memo=m") + Group("otherto", {"9"}) +
                     Group("othertoid", {"3"}) + L("end"));
  TestSchedule s;
  // Detail is on by default, as the tests that read memos and copy lists without setting the flag
  // rely on. It must be chosen before Read.
  s.set_detail(false);
  ASSERT_EQ(s.Read(4), 0);
  EXPECT_STREQ(s.start_time().Get(), "0900");
  EXPECT_STREQ(s.dealer().Get(), "3");
  EXPECT_TRUE(s.purpose().IsEmpty());
  EXPECT_TRUE(s.rank().IsEmpty());
  EXPECT_TRUE(s.memo().IsEmpty());
  EXPECT_EQ(s.other_to_ids().count(), 0);

  s.set_detail(true);
  ASSERT_EQ(s.Read(4), 0);
  EXPECT_STREQ(s.purpose().Get(), "2");
  EXPECT_STREQ(s.memo().Get(), "m");
  EXPECT_EQ(s.other_to().count(), 1);
  EXPECT_EQ(s.other_to_ids().count(), 1);
}

// Read applies value rules as SetValue does, so a damaged record is reported instead of being
// loaded quietly. The cases are a 30 February, a rank and a limit outside their accepted values,
// and a time of five characters.
TEST_F(ScheduleTest, AStoredValueThatBreaksItsRuleFailsTheRead) {
  const std::pair<string, int> cases[] = {
      {L("sdate=20240230"), kValueInvalidDate},
      {L("sdate=20240301") + L("Rank=5"), kValueInvalid},
      {L("sdate=20240301") + L("repeatlimit=3"), kValueInvalid},
      {L("sdate=20240301") + L("stime=12345"), kValueTooLong},
  };
  for (const auto& [items, rc] : cases) {
    Put("sched/0", L("object 1") + items + L("end"));
    TestSchedule s;
    EXPECT_EQ(s.Read(1), rc) << items;
  }
}

// Records of a file rewritten with the limit date of 1 April 2024.
TEST_F(ScheduleTest, RecordsBeforeTheLimitDateAreDroppedAtTheNextRewrite) {
  struct Kept {
    const char* what;
    string items;
    bool kept;
  };
  // A single schedule is judged by its start date and a repeat with limit 2 by its end date. The
  // comparison is strict: 20240331 is less than 20240401 and goes, 20240401 itself stays. A record
  // whose date is missing or cannot be read is kept, so unclear data is not lost.
  const Kept records[] = {
      {"single on 31 March", L("sdate=20240331"), false},
      {"single on 1 April", L("sdate=20240401"), true},
      {"repeat until 31 March",
       L("sdate=20240301") + L("repeat=1") + L("repeatlimit=2") + L("edate=20240331"), false},
      {"repeat until 1 April",
       L("sdate=20240301") + L("repeat=1") + L("repeatlimit=2") + L("edate=20240401"), true},
      {"repeat without end", L("sdate=20200301") + L("repeat=1") + L("repeatlimit=1"), true},
      {"repeat limit 2 without end date", L("sdate=20200301") + L("repeat=1") + L("repeatlimit=2"),
       true},
      {"no start date", L("memo=other kind of record"), true},
      {"start date unreadable", L("sdate=2024"), true},
  };
  string file, expected;
  int id = 10;
  for (const Kept& r : records) {
    // The same bytes go into the file and into the expected text, which shows that kept records
    // are neither renumbered nor reformatted. Numbering starts at 10 and stays clear of the id 30
    // added below.
    const string record = L("object " + std::to_string(id++)) + r.items + L("end");
    file += record;
    if (r.kept) expected += record;
  }
  Put("sched/0", file);
  TestSchedule s;
  // The limit is taken from the schedule that opens the file. It is a number in year, month, day
  // form, and the new record must satisfy it too, hence a start of 2 April.
  s.set_limit_date(20240401);
  s.SetValue("sdate", "20240402");
  ASSERT_EQ(Add(&s, "30"), 0);
  EXPECT_EQ(Get("sched/0"), expected + L("object 30") + L("sdate=20240402") + L("end"));

  // Without a limit date nothing is dropped.
  Put("sched/0", file);
  TestSchedule keep;
  keep.SetValue("sdate", "20240402");
  ASSERT_EQ(Add(&keep, "30"), 0);
  EXPECT_EQ(Get("sched/0"), file + L("object 30") + L("sdate=20240402") + L("end"));
}

// The rule for dropping stored records is applied to a new one before it is saved; otherwise a
// write could succeed and the record vanish at the next rewrite. The cases also fix the order: end
// before start, then the limit date, then the occurrence test. Repeat type 5 is judged by its
// start because it is stored as a single schedule.
TEST_F(ScheduleTest, ARecordTheNextRewriteWouldDropIsRefused) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> values;
    int rc;
  };
  const Case cases[] = {
      {"single before the limit", {{"sdate", "20240331"}}, kSchBeyondRetention},
      {"single on the limit", {{"sdate", "20240401"}}, 0},
      {"until a date before the limit",
       {{"sdate", "20240301"}, {"repeat", "1"}, {"repeatlimit", "2"}, {"edate", "20240331"}},
       kSchBeyondRetention},
      {"until a date before the limit, no occurrence either",
       {{"sdate", "20240301"},
        {"repeat", "1"},
        {"repeatlimit", "2"},
        {"edate", "20240301"},
        {"deldates", "20240301"}},
       kSchBeyondRetention},
      {"until the limit",
       {{"sdate", "20240301"}, {"repeat", "1"}, {"repeatlimit", "2"}, {"edate", "20240401"}},
       0},
      {"end before start is reported first",
       {{"sdate", "20240301"}, {"repeat", "1"}, {"repeatlimit", "2"}, {"edate", "20240201"}},
       kSchEndBeforeStart},
      {"repeat without end starting long before", {{"sdate", "20200301"}, {"repeat", "1"}}, 0},
      {"every n days, kept as a single schedule by its start",
       {{"sdate", "20240301"}, {"repeat", "5"}},
       kSchBeyondRetention},
  };
  for (const Case& c : cases) {
    TestSchedule s;
    s.set_limit_date(20240401);
    for (const auto& [key, value] : c.values) ASSERT_EQ(s.SetValue(key, value), 0) << key;
    EXPECT_EQ(Write(&s), c.rc) << c.what;
  }
}

TEST_F(ScheduleTest, SetValueAndClear) {
  TestSchedule s;
  // Keys match regardless of case, and dates are brought to eight digits.
  EXPECT_EQ(s.SetValue("SDATE", "2024/3/1"), 0);
  EXPECT_STREQ(s.start_date().Get(), "20240301");
  EXPECT_EQ(s.SetValue("rank", "\x8F\x64\x97\x76"), 0);
  EXPECT_STREQ(s.rank().Get(), "2");
  EXPECT_EQ(s.SetValue("sdate", ""), kValueRequired);
  EXPECT_EQ(s.SetValue("entry", ""), kValueRequired);
  // The purpose name comes from the master, so callers cannot set it by key.
  EXPECT_EQ(s.SetValue("hmokutekistr", "x"), kQ8UnknownKey);
  EXPECT_EQ(s.SetValue("interval", "3"), kQ8UnknownKey);
  EXPECT_EQ(s.SetValue(nullptr, "3"), kQ8UnknownKey);
  // The second "5" is ignored for "otherto", "dates" and "deldates", giving 2 entries each, while
  // "othertoid" takes all 3. SetValue accepts "5" for the date lists, so acceptance there does not
  // prove a real calendar date.
  for (const char* id : {"5", "5", "7"}) {
    ASSERT_EQ(s.SetValue("otherto", id), 0);
    ASSERT_EQ(s.SetValue("othertoid", id), 0);
    ASSERT_EQ(s.SetValue("Dates", id), 0);
    ASSERT_EQ(s.SetValue("deldates", id), 0);
  }
  EXPECT_EQ(s.other_to().count(), 2);
  EXPECT_EQ(s.other_to_ids().count(), 3);  // copy ids may repeat
  EXPECT_EQ(s.dates().count(), 2);
  EXPECT_EQ(s.deleted_dates().count(), 2);

  s.interval_kind().Set("m");
  s.owner().Set("4");
  s.module_name().Set("q8nippo");
  s.Clear();
  EXPECT_TRUE(s.start_date().IsEmpty());
  EXPECT_TRUE(s.rank().IsEmpty());
  EXPECT_TRUE(s.interval_kind().IsEmpty());
  EXPECT_EQ(s.other_to().count() + s.other_to_ids().count() + s.dates().count() +
                s.deleted_dates().count(),
            0);
  // The run-time members are no part of the record.
  EXPECT_STREQ(s.owner().Get(), "4");
  EXPECT_STREQ(s.module_name().Get(), "q8nippo");
}

TEST_F(ScheduleTest, MakeRepeatRuleFromTheFields) {
  TestSchedule s;
  const std::pair<const char*, const char*> values[] = {
      {"sdate", "20240301"}, {"repeat", "2"},       {"everyweek", "6"},       {"everyweekday", "5"},
      {"repeatlimit", "2"},  {"edate", "20241231"}, {"stime", "+"},           {"etime", "1730"},
      {"dates", "20240401"}, {"dates", "20240402"}, {"deldates", "20240329"},
  };
  for (const auto& [key, value] : values) ASSERT_EQ(s.SetValue(key, value), 0) << key;
  s.interval_kind().Set("y");
  s.interval().Set("2");
  CQ8RepeatRule rule;
  // Old entries are planted so that the test fails if MakeRepeatRule adds to the lists instead of
  // replacing them.
  rule.listed = {1, 2, 3};
  ASSERT_EQ(s.MakeRepeatRule(&rule), 0);
  EXPECT_EQ(rule.start_date, 20240301);
  EXPECT_EQ(rule.code, 156);
  EXPECT_EQ(rule.limit, 2);
  EXPECT_EQ(rule.end_date, 20241231);
  EXPECT_EQ(rule.start_time, 0);  // a marker reads as 0
  EXPECT_EQ(rule.end_time, 1730);
  EXPECT_EQ(rule.listed, (std::vector<int>{20240401, 20240402}));
  EXPECT_EQ(rule.excluded, (std::vector<int>{20240329}));
  // The kind "y" with a count of 2 gives 2 x 12 = 24.
  EXPECT_EQ(rule.interval, 24);
  // The weekday set through "everyweekday" does not turn on any of these flags.
  for (int flag : rule.weekdays) EXPECT_EQ(flag, 0);

  // The rule still holds the values from above, so this also checks that they are overwritten.
  // Missing fields become -1, which keeps an absent time apart from a marker read as 0, and empty
  // lists are handed out as null pointers. Unlike WriteData, this does not refuse an empty start
  // date.
  TestSchedule empty;
  ASSERT_EQ(empty.MakeRepeatRule(&rule), 0);
  EXPECT_EQ(rule.code, -1);
  EXPECT_EQ(rule.end_date, -1);
  EXPECT_EQ(rule.start_time, -1);
  EXPECT_EQ(rule.end_time, -1);
  EXPECT_EQ(rule.listed_dates(), nullptr);
  EXPECT_EQ(rule.excluded_dates(), nullptr);
}

TEST_F(ScheduleTest, TheLastIdRecord) {
  struct Case {
    string bytes;
    int rc;
    const char* last;
  };
  // An id of 0, an empty value and a missing key are alike reported as not found, while a value
  // that is not a number is an error. In all of these the last id stays empty.
  const Case cases[] = {
      {L("object 1") + L("_lastid=41") + L("end"), 0, "41"},
      {L("object 1") + L("_lastid=0") + L("end"), kQ8NotFound, ""},
      {L("object 1") + L("_lastid=") + L("end"), kQ8NotFound, ""},
      {L("object 1") + L("_item=3") + L("end"), kQ8NotFound, ""},
      {L("object 1") + L("_lastid=x") + L("end"), kValueInvalid, ""},
  };
  for (const Case& c : cases) {
    Put("sched/lastid", c.bytes);
    TestIndexSch index;
    EXPECT_EQ(index.Read(), c.rc) << c.bytes;
    EXPECT_STREQ(index.last_id().Get(), c.last) << c.bytes;
  }
  TestIndexSch index;
  index.last_id().Set("42");
  {
    CQ8DataIO io;
    // The file still holds the unusable value from the last case. UpdateSingle needs no record id
    // and replaces that value without reading it as an error.
    ASSERT_EQ(io.UpdateSingle(&index), 0);
  }
  EXPECT_EQ(Get("sched/lastid"), L("object 1") + L("_lastid=42") + L("end"));
}

TEST_F(ScheduleTest, TheBaseClassNamesNoStoreAndKeepsNoCopies) {
  CQ8Schedule s;
  string name;
  EXPECT_EQ(s.GetStoreName(&name), kQ8NoStore);
  EXPECT_EQ(s.GetIndexTableName(&name), kQ8NoStore);
  CQ8IndexSch index;
  EXPECT_EQ(index.GetStoreName(&name), kQ8NoStore);
  // Read has to ask for the store name first, so the refusal from GetStoreName comes back as its
  // own result.
  EXPECT_EQ(s.Read(1), kQ8NoStore);
  CQ8Schedule* copy = nullptr;
  EXPECT_EQ(s.NewCopy(&s, &copy), kQ8Missing);
  EXPECT_EQ(s.NewCopyItem(&copy), kQ8Missing);
  EXPECT_EQ(copy, nullptr);
  uint32_t hook = 7;
  EXPECT_EQ(s.GetHookValue(&s, &hook), 0);
  // A nonempty start value makes it visible that the base class empties the id while reporting
  // success.
  string id = "x";
  EXPECT_EQ(s.GetNewDataID(nullptr, &id), 0);
  EXPECT_EQ(id, "");
  // The caller owns the new object and gives it back through DeleteObject; an index from NewIndex
  // goes back through DeleteIndex, which also accepts null.
  CQ8Schedule* other = s.NewObject();
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->caller_flag());
  EXPECT_FALSE(other->copies_off());
  s.DeleteObject(other);
  s.DeleteIndex(s.NewIndex());
  s.DeleteIndex(nullptr);
}

}  // namespace
}  // namespace q8test
