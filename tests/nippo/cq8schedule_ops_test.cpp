// Add, modify and delete of schedules with their copies, through a schedule class whose hooks
// record every call and answer with scripted results.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/object/cq8app.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "nippo/cq8schedule.h"
#include "nippo/schedule_codes.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/app_state.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;

// What the hooks saw, and what they are to answer. A result scripted for "Hook@owner" is used
// for calls about a record of that owner before one scripted for "Hook".
struct Journal {
  // Each entry reads "Hook@owner detail", in the order of the calls, so tests can compare whole
  // sequences.
  vector<string> calls;
  // Each call takes one result off the front of its queue. With {0, 8} the first call gets 0, the
  // second 8 and later ones 0 again, which is how a test lets a hook fail at its second call.
  std::map<string, std::deque<int>> results;
  int copy_items_made = 0;

  int Answer(const string& hook, const string& owner) {
    // An exhausted queue for the owner falls through to the hook's general one, and with both
    // empty the answer is 0, meaning success.
    for (const string& key : {hook + "@" + owner, hook}) {
      auto found = results.find(key);
      if (found != results.end() && !found->second.empty()) {
        const int rc = found->second.front();
        found->second.pop_front();
        return rc;
      }
    }
    return 0;
  }
  int Note(const string& hook, const string& owner, const string& detail) {
    // The call is recorded before the answer is fetched, so a call that is told to fail appears in
    // the journal too.
    calls.push_back(hook + "@" + owner + " " + detail);
    return Answer(hook, owner);
  }
  // The calls of one hook, in order.
  vector<string> Of(const string& hook) const {
    vector<string> out;
    for (const string& c : calls) {
      // The "@" is part of the comparison, so a hook whose name merely begins with the wanted one
      // is not taken.
      if (c.compare(0, hook.size() + 1, hook + "@") == 0) out.push_back(c);
    }
    return out;
  }
};

class HookIndex : public CQ8IndexSch {
 public:
  // Puts the last id beside the owner's data file, so that each owner is numbered separately.
  int GetStoreName(string* out) override {
    *out = "sched/" + string(owner().Get()) + "/lastid";
    return 0;
  }
};

// Keeps a null pointer apart from an empty text, so an expectation such as "date=(null)" can tell
// the two.
string S(const char* text) { return text == nullptr ? "(null)" : text; }

// One file per owner, "sched/<owner>/data", and the owner's last id beside it.
class HookSchedule : public CQ8Schedule {
 public:
  // The journal is borrowed and handed on to each object the factories below create, so it has to
  // outlive them all.
  explicit HookSchedule(Journal* journal) : j_(journal) {}

  // The file depends on the owner, so the owner must be set before an object is read or a
  // transaction is opened for it.
  int GetStoreName(string* out) override {
    *out = "sched/" + string(owner().IsEmpty() ? "0" : owner().Get()) + "/data";
    return 0;
  }
  CQ8Schedule* NewObject() override { return new HookSchedule(j_); }
  // Returning null plays a schedule class without last-id record; the new number then has to come
  // from the data file.
  CQ8IndexSch* NewIndex() override { return no_index ? nullptr : new HookIndex; }
  // Leaves the pointer as it is, so the hook only records that the last id was missing.
  void OnIndexMissing(CQ8IndexSch**) override { j_->Note("OnIndexMissing", Owner(), ""); }
  int GetNewDataID(CQ8DataIOFile*, string* out) override {
    // One scripted number serves as id and as result: 100 gives the id "100" with result 0, 0
    // gives an empty id with result 0, and a negative number is passed on as the failure.
    const int rc = j_->Note("GetNewDataID", Owner(), "");
    *out = rc > 0 ? std::to_string(rc) : "";
    return rc > 0 ? 0 : rc;
  }
  int NewCopyItem(CQ8Schedule** out) override {
    // Counted apart from the calls, because the tests compare the total and not the order.
    ++j_->copy_items_made;
    *out = new HookSchedule(j_);
    return 0;
  }
  // A copy holds the record's dates, times, memo and repeat, no other users.
  int NewCopy(CQ8Schedule* source, CQ8Schedule** out) override {
    // Asks for the answer without noting a call. The test of failed checks can thus script a
    // failure here and still expect an empty journal.
    if (int rc = j_->Answer("NewCopy", Owner())) return rc;
    // An object already passed in is reused and only a missing one is created. The Clear below
    // then matters, or values of the previous record would remain in the copy.
    if (*out == nullptr) *out = new HookSchedule(j_);
    CQ8Schedule* copy = *out;
    copy->Clear();
    if (source == nullptr) return 0;
    // Pairs each key with the member it is read from. Empty members are skipped, so the copy does
    // not receive them as empty settings.
    const std::pair<const char*, CQ8String*> members[] = {
        {"sdate", &source->start_date()},
        {"stime", &source->start_time()},
        {"etime", &source->end_time()},
        {"memo", &source->memo()},
        {"repeat", &source->repeat()},
        {"everyweek", &source->week()},
        {"everyweekday", &source->weekday()},
        {"everymonth", &source->day()},
        {"repeatlimit", &source->repeat_limit()},
        {"edate", &source->end_date()},
        {"entry", &source->entry()},
    };
    for (const auto& [key, member] : members) {
      if (!member->IsEmpty()) copy->SetValue(key, member->Get());
    }
    // Listed and excluded dates go over one at a time, each under its own key. Without the
    // excluded ones a copy would still show days that were cut from the record.
    for (CQ8IndexItems* list : {&source->dates(), &source->deleted_dates()}) {
      for (int k = 0; k < list->count(); ++k) {
        copy->SetValue(list == &source->dates() ? "dates" : "deldates", list->item(k)->id().Get());
      }
    }
    return 0;
  }
  // The counterpart of the plain new in NewCopy; the two have to change together.
  void DeleteCopy(CQ8Schedule* copy) override { delete copy; }

  // Takes no record argument, so the journal names the owner of the object the hook is called on.
  // The hooks below name the owner of the record handed to them.
  int OnAdded(uint32_t, CQ8User*, CQ8DataIOFile*, int arg, const char* id) override {
    return j_->Note("OnAdded", Owner(), "id=" + S(id) + " arg=" + std::to_string(arg));
  }
  int OnModified(CQ8Schedule* record, CQ8User*, uintptr_t, CQ8DataIOFile*, int, int changeType,
                 const char* date) override {
    return j_->Note("OnModified", Of(record),
                    "id=" + string(record->id().Get()) + " ct=" + std::to_string(changeType) +
                        " date=" + S(date));
  }
  int OnRepeatChanged(CQ8Schedule* record, CQ8User*, CQ8DataIOFile*, int, int changeType,
                      const char* date) override {
    return j_->Note("OnRepeatChanged", Of(record),
                    "id=" + string(record->id().Get()) + " ct=" + std::to_string(changeType) +
                        " date=" + S(date));
  }
  // The change type arrives here as text and may be null, unlike the number the two hooks above
  // get.
  int OnDeleted(CQ8Schedule* old, CQ8User*, const char* changeType, const char* date,
                CQ8DataIOFile*, int) override {
    return j_->Note("OnDeleted", Of(old),
                    "id=" + string(old->id().Get()) + " ct=" + S(changeType) + " date=" + S(date));
  }
  // The journal key is the user whose copy is concerned, so a test can script an answer for one
  // user's copy, as in "OnCopyDeleted@9".
  int OnCopyDeleted(const char* userId, int copyId, const char* date, CQ8Schedule*, CQ8DataIOFile*,
                    CQ8User*, int) override {
    return j_->Note("OnCopyDeleted", S(userId),
                    "copy=" + std::to_string(copyId) + " date=" + S(date));
  }

  bool no_index = false;

 private:
  string Owner() { return owner().Get(); }
  static string Of(CQ8Schedule* s) { return s->owner().Get(); }
  Journal* j_;
};

// Returns a scripted code and records what it was asked.
class Checker : public CQ8ScheduleChecker {
 public:
  int Check(int owner, int entryUser, int kind, const char* userId, CQ8User*,
            int reserved) override {
    // Joined in argument order: "5,5,4,5,0" is owner 5, entry user 5, kind 4, user id "5" and
    // reserved 0. The cases expect kind 2 for an add, 4 for a modify and 8 for a delete.
    asked.push_back(std::to_string(owner) + "," + std::to_string(entryUser) + "," +
                    std::to_string(kind) + "," + userId + "," + std::to_string(reserved));
    return answer;
  }
  int answer = 0;
  vector<string> asked;
};

class ScheduleOpsTest : public StoreTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(InitApp(), 0);
    // The acting user has the same id as the owner used throughout, "5".
    user_.id().Set("5");
  }
  ScopedAppState app_;

  static string Data(int owner) { return "sched/" + std::to_string(owner) + "/data"; }
  static string LastId(int owner) { return "sched/" + std::to_string(owner) + "/lastid"; }

  // Takes a list of pairs and not a map, because "otherto", "dates" and "deldates" are set several
  // times and each value is appended in the order given.
  std::unique_ptr<HookSchedule> New(std::initializer_list<std::pair<const char*, const char*>> v) {
    auto s = std::make_unique<HookSchedule>(&journal_);
    for (const auto& [key, value] : v) EXPECT_EQ(s->SetValue(key, value), 0) << key;
    return s;
  }
  // A daily repeat through January 2024 for owner 5 with copies for 9 and 12; its id.
  int AddDaily(std::initializer_list<const char*> others = {"9", "12"}) {
    auto s = New({{"sdate", "20240101"},
                  {"stime", "0900"},
                  {"etime", "1000"},
                  {"memo", "daily"},
                  {"repeat", "1"},
                  {"repeatlimit", "2"},
                  {"edate", "20240131"},
                  {"entry", "5"}});
    for (const char* o : others) s->SetValue("otherto", o);
    EXPECT_EQ(s->AddData("5", nullptr, &user_, 0, 0, true, nullptr, 0, 1), 0);
    // Drops the calls of the set-up, so tests see only what their own operation caused. Scripted
    // results and the copy item counter are not reset, so results for the tested operation must be
    // scripted after this helper.
    journal_.calls.clear();
    return s->GetObjID();
  }
  // Record id of owner's file, read as the application reads it; a missing record fails the
  // test and reads as an empty schedule.
  std::unique_ptr<HookSchedule> Load(int owner, int id) {
    auto s = std::make_unique<HookSchedule>(&journal_);
    // Must come before Read, since the owner decides which file is opened.
    s->owner().Set(std::to_string(owner).c_str());
    if (s->Read(id) != 0) {
      ADD_FAILURE() << "no record " << id << " for " << owner;
      s->Clear();
    }
    return s;
  }
  // The ids of the records in owner's file, in file order.
  vector<int> Records(int owner) const {
    // Lines are cut at "\n" and keep their "\r", so the pattern asks for it. A head line written
    // with a bare "\n" would not be counted.
    static const std::regex head(R"(^object (\d+)\r$)");
    vector<int> ids;
    const string bytes = Get(Data(owner));
    size_t start = 0;
    while (start < bytes.size()) {
      size_t end = bytes.find('\n', start);
      // A last line without a line break is still looked at, and the start then moves past the end
      // and stops the loop.
      if (end == string::npos) end = bytes.size();
      std::smatch m;
      const string line = bytes.substr(start, end - start);
      if (std::regex_match(line, m, head)) ids.push_back(std::stoi(m[1]));
      start = end + 1;
    }
    return ids;
  }
  // The copy ids of owner 5's record id, by position of "otherto".
  vector<int> CopyIds(int id) { return IdsOf(Load(5, id)->other_to_ids()); }
  string Log() const { return DecodeLog(GetApp()->message_log().Get()); }

 public:  // for the runs of the case tables
  Journal journal_;
  CQ8User user_;
};

// ---------------------------------------------------------------------------------------------
// Add

TEST_F(ScheduleOpsTest, AnAddNumbersFromTheLastIdRecord) {
  struct Case {
    const char* what;
    const char* data;    // owner 5's file before; null: none
    const char* lastId;  // the last-id file before; null: none
    int newDataId;       // GetNewDataID's scripted id (0: "")
    int id;
    bool missingAsked;
  };
  // A stored last id above 0 wins: 41 gives 42 even though 100 is scripted. Otherwise
  // OnIndexMissing is called, an id from GetNewDataID is taken if there is one, and failing that
  // the data file's highest id plus 1, so ids 3 and 7 lead to 8. An empty file starts at 1.
  const Case kCases[] = {
      {"a new owner", nullptr, nullptr, 0, 1, true},
      {"no last id: the file's highest + 1",
       "object 3\r\nsdate=20240101\r\nend\r\n"
       "object 7\r\nsdate=20240101\r\nend\r\n",
       nullptr, 0, 8, true},
      {"no last id: the derived class's id", nullptr, nullptr, 100, 100, true},
      {"the last id + 1", "object 3\r\nsdate=20240101\r\nend\r\n",
       "object 1\r\n_lastid=41\r\nend\r\n", 100, 42, false},
      {"a last id of 0 counts as none", nullptr, "object 1\r\n_lastid=0\r\nend\r\n", 0, 1, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The rows share one fixture; files of the previous row would change the numbering.
    std::filesystem::remove_all(File("sched"));
    journal_ = Journal();
    if (c.data) Put(Data(5), c.data);
    if (c.lastId) Put(LastId(5), c.lastId);
    if (c.newDataId) journal_.results["GetNewDataID"] = {c.newDataId};
    auto s = New({{"sdate", "20240301"}});
    ASSERT_EQ(s->AddData("5", nullptr, &user_, 0, 0, true, nullptr, 0, 0), 0);
    EXPECT_EQ(s->GetObjID(), c.id);
    EXPECT_EQ(Records(5).back(), c.id);
    // The last-id record ends up holding the id just given, wherever that id came from.
    EXPECT_EQ(Get(LastId(5)), "object 1\r\n_lastid=" + std::to_string(c.id) + "\r\nend\r\n");
    EXPECT_EQ(journal_.Of("OnIndexMissing").size(), c.missingAsked ? 1u : 0u);
    EXPECT_TRUE(journal_.Of("OnAdded").empty());  // notify 0
  }
}

TEST_F(ScheduleOpsTest, AnAddWithoutLastIdObjectLetsTheFileNumber) {
  Put(Data(5), "object 4\r\nsdate=20240101\r\nend\r\n");
  auto s = New({{"sdate", "20240301"}});
  s->no_index = true;
  ASSERT_EQ(s->AddData("5", nullptr, &user_, 0, 0, true, nullptr, 0, 1), 0);
  EXPECT_EQ(Records(5), (vector<int>{4, 5}));
  EXPECT_FALSE(Exists(LastId(5)));
  // The hook sees the id the file chose, so numbering is finished before the hook is called.
  EXPECT_EQ(journal_.Of("OnAdded"), vector<string>{"OnAdded@5 id=5 arg=0"});
}

TEST_F(ScheduleOpsTest, AnAddCopiesTheRecordToEachOtherUser) {
  // User 12 has a history of its own and continues at 31, while user 9 has none and starts at 1.
  // The ids in a record therefore differ from user to user.
  Put(LastId(12), "object 1\r\n_lastid=30\r\nend\r\n");
  auto s = New({{"sdate", "20240301"}, {"memo", "visit"}, {"otherto", "9"}, {"otherto", "12"}});
  ASSERT_EQ(s->AddData("5", nullptr, &user_, 0, 0, true, nullptr, 7, 1), 0);
  EXPECT_EQ(s->GetObjID(), 1);
  // Position by position these belong to "otherto" 9 and 12. The later modify and delete find the
  // copies through them.
  EXPECT_EQ(CopyIds(1), (vector<int>{1, 31}));
  for (const auto& [owner, id] : {std::pair{9, 1}, std::pair{12, 31}}) {
    auto copy = Load(owner, id);
    EXPECT_STREQ(copy->memo().Get(), "visit");
    // A copy names no other users, so adding it cannot produce further copies.
    EXPECT_EQ(copy->other_to().count(), 0);
  }
  EXPECT_EQ(Get(LastId(12)), "object 1\r\n_lastid=31\r\nend\r\n");
  // The record first, then its copies in the order of "otherto".
  EXPECT_EQ(journal_.Of("OnAdded"), (vector<string>{"OnAdded@5 id=1 arg=7", "OnAdded@9 id=1 arg=7",
                                                    "OnAdded@12 id=31 arg=7"}));
}

TEST_F(ScheduleOpsTest, AFailingAddedHookPutsEveryFileBack) {
  struct Case {
    const char* what;
    const char* hook;  // which record's OnAdded fails
    int result;
    bool logged;
  };
  // A result of 1 from the hook counts as success, while 5 and -7 both fail the add and come back
  // unchanged.
  const Case kCases[] = {
      {"the record's hook", "OnAdded@5", 5, true},
      {"the second copy's hook, after the first copy was saved", "OnAdded@12", -7, true},
      {"1 goes on", "OnAdded@5", 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    GetApp()->message_log().Clear();
    journal_ = Journal();
    std::filesystem::remove_all(File("sched"));
    // Owners 5 and 9 have files beforehand and 12 has none, so the rollback has to restore
    // contents as well as remove what it created.
    const string before5 = "object 41\r\nsdate=20240101\r\nend\r\n";
    const string before9 = "object 2\r\nsdate=20240101\r\nend\r\n";
    const string last5 = "object 1\r\n_lastid=41\r\nend\r\n";
    Put(Data(5), before5);
    Put(Data(9), before9);
    Put(LastId(5), last5);
    journal_.results[c.hook] = {c.result};
    auto s = New({{"sdate", "20240301"}, {"otherto", "9"}, {"otherto", "12"}});
    const int rc = s->AddData("5", nullptr, &user_, 0, 0, true, nullptr, 0, 1);
    if (!c.logged) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(Log(), "");
      continue;
    }
    EXPECT_EQ(rc, c.result);
    EXPECT_EQ(Get(Data(5)), before5);
    EXPECT_EQ(Get(Data(9)), before9);
    EXPECT_EQ(Get(LastId(5)), last5);
    // These two did not exist before the add. Leaving them behind, even empty, would be a change.
    EXPECT_FALSE(Exists(Data(12)));
    EXPECT_FALSE(Exists(LastId(9)));
    EXPECT_TRUE(Backups().empty());
    // The compared prefix ends at the errno value, which depends on the system and not on the code
    // under test.
    const string line = "[cq8schedule][2106]ret=[" + std::to_string(c.result) + "]errno=[";
    EXPECT_EQ(Log().compare(0, line.size(), line), 0) << Log();
  }
}

TEST_F(ScheduleOpsTest, AFailedCheckOrValidationChangesNoFile) {
  const int id = AddDaily();
  const string before5 = Get(Data(5));
  const string before9 = Get(Data(9));
  const string before12 = Get(Data(12));
  Checker checker;
  // The answer differs from the codes of the later checks, so the result shows which check spoke
  // first.
  checker.answer = -433;
  struct Case {
    const char* what;
    std::function<int(HookSchedule*)> run;
    // A refusing checker must be asked exactly once, with these values. For the add the entry user
    // is still 0, while modify and delete ask about a record whose entry is 5.
    const char* asked;  // null: the checker is not consulted
    int rc;
  };
  const vector<Case> kCases = {
      {"add",
       [&](HookSchedule* s) {
         return s->AddData("5", &checker, &user_, 0, 0, true, nullptr, 0, 1);
       },
       "5,0,2,5,0", -433},
      {"modify",
       [&](HookSchedule* s) {
         return s->ModifyData(id, "5", &checker, &user_, nullptr, nullptr, 0, 0, true, nullptr, 0);
       },
       "5,5,4,5,0", -433},
      {"delete",
       [&](HookSchedule* s) {
         return s->DeleteData(id, "5", &checker, &user_, nullptr, nullptr, 0, nullptr, true, 0);
       },
       "5,5,8,5,0", -433},
      {"a checker without an acting user is not asked; the minute step refuses",
       [&](HookSchedule* s) {
         // The step of 15 meets the start time 0910 set below: 10 is no multiple of 15. The other
         // rows pass 0 and so get past this check with the same time.
         return s->ModifyData(id, "5", &checker, nullptr, nullptr, nullptr, 0, 15, true, nullptr,
                              0);
       },
       nullptr, kSchMinuteNot15},
      {"a cut of type 4",
       [&](HookSchedule* s) {
         return s->ModifyData(id, "5", nullptr, &user_, "4", "20240110", 0, 0, true, nullptr, 0);
       },
       nullptr, kSchChangeBadType},
      {"a cut without a date",
       [&](HookSchedule* s) {
         // The type is as invalid as in the row before, but the missing date is reported, so the
         // date is checked before the type.
         return s->DeleteData(id, "5", nullptr, &user_, "4", "", 0, nullptr, true, 0);
       },
       nullptr, kSchChangeNoDate},
      {"a cut on no date",
       [&](HookSchedule* s) {
         // 30 February has eight digits but is no day of the calendar, and it gets the same code
         // as a missing date.
         return s->ModifyData(id, "5", nullptr, &user_, "1", "20240230", 0, 0, true, nullptr, 0);
       },
       nullptr, kSchChangeNoDate},
      {"a copy that cannot be made",
       [&](HookSchedule* s) {
         // The record made below names user 9, so the add needs a copy and runs into the scripted
         // failure.
         journal_.results["NewCopy"] = {-10};
         return s->AddData("5", nullptr, &user_, 0, 0, true, nullptr, 0, 0);
       },
       nullptr, kQ8NoMemory},
      {"no such record",
       [&](HookSchedule* s) {
         return s->DeleteData(99, "5", nullptr, &user_, nullptr, nullptr, 0, nullptr, true, 0);
       },
       nullptr, kQ8NotFound},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    checker.asked.clear();
    journal_.calls.clear();
    auto s = New({{"sdate", "20240105"}, {"stime", "0910"}, {"otherto", "9"}});
    EXPECT_EQ(c.run(s.get()), c.rc);
    EXPECT_EQ(checker.asked, c.asked ? vector<string>{c.asked} : vector<string>{});
    EXPECT_EQ(Get(Data(5)), before5);
    EXPECT_EQ(Get(Data(9)), before9);
    EXPECT_EQ(Get(Data(12)), before12);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(journal_.calls.empty()) << journal_.calls.front();
    EXPECT_TRUE(Backups().empty());
  }
}

// ---------------------------------------------------------------------------------------------
// Modify

TEST_F(ScheduleOpsTest, AModifyDropsAddsAndRewritesCopies) {
  const int id = AddDaily({"9", "12"});
  // Both users are new, so each copy is number 1 in its own file.
  ASSERT_EQ(CopyIds(id), (vector<int>{1, 1}));
  // 9 leaves, 12 stays, 15 joins.
  auto s = New({{"sdate", "20240102"}, {"memo", "moved"}, {"otherto", "12"}, {"otherto", "15"}});
  ASSERT_EQ(s->ModifyData(id, "5", nullptr, &user_, nullptr, nullptr, 0, 0, true, nullptr, 3), 0);
  // The dropped user's record leaves the file; it is not merely unlinked from owner 5's list.
  EXPECT_EQ(Records(9), vector<int>{});
  EXPECT_EQ(Records(12), vector<int>{1});
  EXPECT_EQ(Records(15), vector<int>{1});
  EXPECT_STREQ(Load(12, 1)->memo().Get(), "moved");
  EXPECT_STREQ(Load(15, 1)->start_date().Get(), "20240102");
  auto stored = Load(5, id);
  EXPECT_EQ(IdsOf(stored->other_to()), (vector<int>{12, 15}));
  EXPECT_EQ(IdsOf(stored->other_to_ids()), (vector<int>{1, 1}));
  EXPECT_STREQ(stored->entry().Get(), "5");  // kept from the stored record
  // The record's hook, the rewritten copy's hook; the added copy announces itself.
  EXPECT_EQ(journal_.Of("OnModified"),
            (vector<string>{"OnModified@5 id=1 ct=0 date=(null)",
                            "OnModified@12 id=1 ct=0 date=(null)",     // the copy's own modify
                            "OnModified@12 id=1 ct=0 date=(null)"}));  // told by the record
  EXPECT_EQ(journal_.Of("OnAdded"), vector<string>{"OnAdded@15 id=1 arg=3"});
  // AddDaily does not reset this counter, so 2 is the total for the set-up and the modify
  // together.
  EXPECT_EQ(journal_.copy_items_made, 2);

  // 12's copy has vanished from its file: it is added again, under a new id.
  Put(Data(12), "object 4\r\nsdate=20240101\r\nend\r\n");
  // The record still points at copy 1, but 12's file now holds only record 4. The copy is not
  // found, and the last id 4 makes the new one 5.
  Put(LastId(12), "object 1\r\n_lastid=4\r\nend\r\n");
  journal_.calls.clear();
  auto again = New({{"sdate", "20240103"}, {"otherto", "12"}, {"otherto", "15"}});
  ASSERT_EQ(again->ModifyData(id, "5", nullptr, &user_, nullptr, nullptr, 0, 0, true, nullptr, 0),
            0);
  EXPECT_EQ(Records(12), (vector<int>{4, 5}));
  // Only the entry of user 12 changes; 15 keeps id 1 at its position.
  EXPECT_EQ(CopyIds(id), (vector<int>{5, 1}));
  EXPECT_EQ(journal_.Of("OnAdded"), vector<string>{"OnAdded@12 id=5 arg=0"});
  EXPECT_EQ(journal_.Of("OnModified"), (vector<string>{"OnModified@5 id=1 ct=0 date=(null)",
                                                       "OnModified@15 id=1 ct=0 date=(null)",
                                                       "OnModified@15 id=1 ct=0 date=(null)"}));

  // 15's file has gone altogether.
  std::filesystem::remove(File(Data(15)));
  auto third = New({{"sdate", "20240104"}, {"otherto", "12"}, {"otherto", "15"}});
  ASSERT_EQ(third->ModifyData(id, "5", nullptr, &user_, nullptr, nullptr, 0, 0, true, nullptr, 0),
            0);
  EXPECT_EQ(Records(15), vector<int>{2});  // numbered on from 15's last id
  EXPECT_EQ(CopyIds(id), (vector<int>{5, 2}));
  EXPECT_TRUE(Backups().empty());
}

TEST_F(ScheduleOpsTest, AModifyInTheCallersTransactionMakesItsCopyItems) {
  const int id = AddDaily({"9", "12"});
  auto s = New({{"sdate", "20240105"}, {"memo", "shared"}, {"otherto", "9"}, {"otherto", "12"}});
  CQ8DataIO io;
  // OpenUpdate takes the file name from the object, so the owner has to be set by hand here;
  // elsewhere the operation gets it as an argument.
  s->owner().Set("5");
  ASSERT_EQ(io.OpenUpdate(s.get()), 0);
  // With a transaction passed in, ModifyData leaves the closing to the caller. The files are read
  // back only after CloseAll.
  ASSERT_EQ(s->ModifyData(id, "5", nullptr, &user_, nullptr, nullptr, 0, 0, true, &io, 0), 0);
  EXPECT_EQ(journal_.copy_items_made, 2);
  ASSERT_EQ(io.CloseAll(), 0);
  EXPECT_STREQ(Load(9, 1)->memo().Get(), "shared");
  EXPECT_STREQ(Load(12, 1)->memo().Get(), "shared");
  EXPECT_EQ(CopyIds(id), (vector<int>{1, 1}));
}

TEST_F(ScheduleOpsTest, ACallersTransactionDecidesAboutAFailure) {
  const int id = AddDaily({"9"});
  const string before = Get(Data(5));
  // Scripted for user 9, so the record itself is already handled when its copy's hook fails.
  journal_.results["OnModified@9"] = {-5};
  auto s = New({{"sdate", "20240105"}, {"memo", "x"}, {"otherto", "9"}});
  {
    CQ8DataIO io;
    s->owner().Set("5");
    ASSERT_EQ(io.OpenUpdate(s.get()), 0);
    // The operation only reports the failure. The transaction stays open, and its outcome is up to
    // the caller.
    ASSERT_EQ(s->ModifyData(id, "5", nullptr, &user_, nullptr, nullptr, 0, 0, true, &io, 0), -5);
    // Marks the transaction as failed, so it is undone when io goes out of scope. The inner block
    // exists for that: the files must be compared after io is gone.
    io.set_failure(-5);  // the caller rolls back
  }
  EXPECT_EQ(Get(Data(5)), before);
  EXPECT_STRNE(Load(9, 1)->memo().Get(), "x");
}

// ---------------------------------------------------------------------------------------------
// Cutting a repeat

TEST_F(ScheduleOpsTest, ModifyCutsADailyRepeat) {
  struct Case {
    const char* what;
    const char* type;
    const char* date;
    vector<int> records;    // owner 5's file afterwards
    // Null means that no cut took place and the stored record itself took the new values, so the
    // checks of the cut half are skipped.
    const char* storedEnd;  // the stored record's end date
    vector<int> storedDel;  // its excluded dates
    const char* newRepeat;  // the repeat of the record with the new values
    const char* newStart;
  };
  // Type 1 excludes the one day and adds a record without repeat. Type 2 ends the stored repeat
  // the day before, so the 10th gives 20240109, and adds one that repeats from there. A cut before
  // the start would leave nothing, so the record is modified in place. A cut after the end must
  // not lengthen the repeat. Type 3 changes the whole record but keeps its stored start, 20240101
  // and not the 10th.
  const Case kCases[] = {
      {"only the 10th", "1", "20240110", {1, 2}, "20240131", {20240110}, "", "20240110"},
      {"from the 10th on", "2", "20240110", {1, 2}, "20240109", {}, "1", "20240110"},
      {"from the 10th on, written with slashes",
       "2",
       "2024/1/10",
       {1, 2},
       "20240109",
       {},
       "1",
       "20240110"},
      {"from before the start: all of it", "2", "20231231", {1}, nullptr, {}, "1", "20240110"},
      {"from after the end: the end stays",
       "2",
       "20240210",
       {1, 2},
       "20240131",
       {},
       "1",
       "20240110"},
      {"all of them: the stored start date", "3", "20240110", {1}, nullptr, {}, "1", "20240101"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(File("sched"));
    journal_ = Journal();
    const int id = AddDaily({"9"});
    auto s = New({{"sdate", "20240110"},
                  {"memo", "new"},
                  {"repeat", "1"},
                  {"repeatlimit", "2"},
                  {"edate", "20240131"},
                  {"otherto", "9"}});
    ASSERT_EQ(s->ModifyData(id, "5", nullptr, &user_, c.type, c.date, 0, 0, true, nullptr, 0), 0);
    EXPECT_EQ(Records(5), c.records);
    auto stored = Load(5, id);
    // The last id is the added record after a cut and the stored record itself otherwise, so one
    // check of the new values serves both.
    auto changed = Load(5, c.records.back());
    EXPECT_STREQ(changed->memo().Get(), "new");
    EXPECT_STREQ(changed->repeat().Get(), c.newRepeat);
    EXPECT_STREQ(changed->start_date().Get(), c.newStart);
    if (c.storedEnd == nullptr) continue;  // the whole record was modified
    EXPECT_STREQ(stored->memo().Get(), "daily");
    EXPECT_STREQ(stored->end_date().Get(), c.storedEnd);
    EXPECT_EQ(IdsOf(stored->deleted_dates()), c.storedDel);
    // 9's copy of the stored record is cut as well; the new record gets a copy of its own.
    ASSERT_EQ(Records(9), (vector<int>{1, 2}));
    EXPECT_STREQ(Load(9, 1)->end_date().Get(), c.storedEnd);
    EXPECT_EQ(IdsOf(Load(9, 1)->deleted_dates()), c.storedDel);
    EXPECT_STREQ(Load(9, 2)->memo().Get(), "new");
    // Each half keeps its own link: the stored record still points at copy 1 and the new one at
    // copy 2, so later changes to one do not touch the other's copy.
    EXPECT_EQ(CopyIds(id), vector<int>{1});
    EXPECT_EQ(CopyIds(c.records.back()), vector<int>{2});
    EXPECT_EQ(Get(LastId(5)), "object 1\r\n_lastid=2\r\nend\r\n");
  }
}

TEST_F(ScheduleOpsTest, DeleteCutsAListRepeatFromAValidatedDate) {
  struct Case {
    const char* what;
    const char* type;
    const char* date;
    vector<int> left;  // the listed dates left; empty: the record is gone
  };
  // A cut from the 10th leaves the 3rd; cutting only the 10th leaves the 3rd and the 20th. When
  // the cut reaches the first listed date, nothing remains and the record is deleted with its
  // copy.
  const Case kCases[] = {
      {"from 2024/1/10 on", "2", "2024/1/10", {20240103}},
      {"only 2024/1/10", "1", "2024/1/10", {20240103, 20240120}},
      {"from the first date on: all of it", "2", "20240103", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(File("sched"));
    journal_ = Journal();
    // The start date lies after all the listed dates, so what is left can only be decided by the
    // list.
    auto s = New({{"sdate", "20240301"},
                  {"repeat", "4"},
                  {"dates", "20240103"},
                  {"dates", "20240110"},
                  {"dates", "20240120"},
                  {"otherto", "9"}});
    ASSERT_EQ(s->AddData("5", nullptr, &user_, 0, 0, true, nullptr, 0, 1), 0);
    journal_.calls.clear();
    // An object without values is enough, since the operation works from the stored record.
    auto del = New({});
    ASSERT_EQ(del->DeleteData(1, "5", nullptr, &user_, c.type, c.date, 0, nullptr, true, 0), 0);
    if (c.left.empty()) {
      EXPECT_EQ(Records(5), vector<int>{});
      EXPECT_EQ(Records(9), vector<int>{});
      continue;
    }
    EXPECT_EQ(IdsOf(Load(5, 1)->dates()), c.left);
    EXPECT_EQ(IdsOf(Load(9, 1)->dates()), c.left);
    // The hook gets the date as the caller wrote it, with slashes, even though the cut itself
    // understood it as 20240110.
    EXPECT_EQ(journal_.Of("OnCopyDeleted"),
              vector<string>{"OnCopyDeleted@9 copy=1 date=" + string(c.date)});
    EXPECT_EQ(journal_.Of("OnDeleted"),
              vector<string>{"OnDeleted@5 id=1 ct=" + string(c.type) + " date=" + c.date});
  }
}

// The new list keeps its dates from the cut up to the latest date moved out of the stored one.
TEST_F(ScheduleOpsTest, AListSplitKeepsTheNewDatesUpToTheLatestMovedOut) {
  auto s = New({{"sdate", "20240103"},
                {"repeat", "4"},
                {"dates", "20240103"},
                {"dates", "20240110"},
                {"dates", "20240120"},
                {"memo", "old"}});
  ASSERT_EQ(s->AddData("5", nullptr, &user_, 0, 0, true, nullptr, 0, 1), 0);
  // The stored list loses the 10th and the 20th, so the latest date moved out is the 20th. Of the
  // new dates, the 5th lies before the cut and the 25th after the 20th; the 12th and the 20th
  // remain.
  auto m = New({{"sdate", "20240105"},
                {"repeat", "4"},
                {"dates", "20240105"},
                {"dates", "20240112"},
                {"dates", "20240120"},
                {"dates", "20240125"},
                {"memo", "new"}});
  ASSERT_EQ(m->ModifyData(1, "5", nullptr, &user_, "2", "20240110", 0, 0, true, nullptr, 0), 0);
  EXPECT_STREQ(m->split_date().Get(), "20240120");
  EXPECT_EQ(Records(5), (vector<int>{1, 2}));
  EXPECT_EQ(IdsOf(Load(5, 1)->dates()), vector<int>{20240103});
  auto added = Load(5, 2);
  EXPECT_EQ(IdsOf(added->dates()), (vector<int>{20240112, 20240120}));
  // The start follows the first date kept, not the 20240105 the caller gave.
  EXPECT_STREQ(added->start_date().Get(), "20240112");
  EXPECT_STREQ(added->memo().Get(), "new");
}

TEST_F(ScheduleOpsTest, AOneDayDeleteWithoutTheCallerFlagLeavesTheCopies) {
  const int id = AddDaily({"9"});
  const string copy = Get(Data(9));
  auto del = New({});
  // The false near the end is the caller flag. The owner's record gets its excluded day, but the
  // copy's file stays the same byte for byte and no hook is called.
  ASSERT_EQ(del->DeleteData(id, "5", nullptr, &user_, "1", "20240110", 0, nullptr, false, 0), 0);
  EXPECT_EQ(IdsOf(Load(5, id)->deleted_dates()), vector<int>{20240110});
  EXPECT_EQ(Get(Data(9)), copy);
  EXPECT_TRUE(journal_.calls.empty()) << journal_.calls.front();
}

// ---------------------------------------------------------------------------------------------
// Delete

TEST_F(ScheduleOpsTest, ADeleteRemovesTheRecordAndItsCopies) {
  struct Case {
    const char* what;
    std::map<string, std::deque<int>> script;
    int rc;
    bool gone;  // the record and its copies
  };
  // A result of 1 is handed to the caller and the delete still stands, while a negative one undoes
  // it, also when it comes from the hook of the second user's copy.
  const Case kCases[] = {
      {"plain", {}, 0, true},
      {"a copy already gone", {}, 0, true},
      {"the ending hook's 1 is the result", {{"OnRepeatChanged@5", {1}}}, 1, true},
      {"the ending hook's failure rolls back", {{"OnRepeatChanged@5", {-9}}}, -9, false},
      {"a copy's ending hook failing", {{"OnRepeatChanged@12", {-4}}}, -4, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(File("sched"));
    journal_ = Journal();
    const int id = AddDaily({"9", "12"});
    // The row is recognised by its text, so rewording it above would silently turn this case into
    // the plain one.
    if (string(c.what) == "a copy already gone") std::filesystem::remove(File(Data(9)));
    const string before5 = Get(Data(5));
    const string before12 = Get(Data(12));
    // Assigned after AddDaily, so the set-up runs with the default answers.
    journal_.results = c.script;
    auto del = New({});
    EXPECT_EQ(del->DeleteData(id, "5", nullptr, &user_, nullptr, nullptr, 0, nullptr, true, 0),
              c.rc);
    if (c.gone) {
      EXPECT_EQ(Records(5), vector<int>{});
      EXPECT_EQ(Records(12), vector<int>{});
    } else {
      EXPECT_EQ(Get(Data(5)), before5);
      EXPECT_EQ(Get(Data(12)), before12);
    }
  }
}

TEST_F(ScheduleOpsTest, OccurrenceDeletedHookGoesOnWithNotFound) {
  struct Case {
    int answer;
    int rc;
  };
  // kQ8NotFound counts as success, because a copy that is already gone needs no further deleting.
  // Both -3 and 1 stop the round over the other users and become the result, so 1 does not mean
  // "go on" here.
  for (const Case& c : {Case{0, 0}, Case{kQ8NotFound, 0}, Case{-3, -3}, Case{1, 1}}) {
    SCOPED_TRACE(c.answer);
    std::filesystem::remove_all(File("sched"));
    journal_ = Journal();
    const int id = AddDaily({"9", "12"});
    // Only user 9 is scripted. User 12 would answer 0, so the number of calls shows whether the
    // round got that far.
    journal_.results["OnCopyDeleted@9"] = {c.answer};
    auto del = New({});
    EXPECT_EQ(del->DeleteData(id, "5", nullptr, &user_, "1", "20240110", 0, nullptr, true, 0),
              c.rc);
    // The second user is told only when the first let the delete go on.
    EXPECT_EQ(journal_.Of("OnCopyDeleted").size(), c.rc == 0 ? 2u : 1u);
  }
}

// ---------------------------------------------------------------------------------------------
// Hooks that fail for copies during a cut

TEST_F(ScheduleOpsTest, CopyHooksOfACutAreLogged) {
  struct Case {
    const char* what;
    const char* hook;
    // The fixture is passed in because these functions capture nothing and still need its user and
    // journal.
    std::function<int(ScheduleOpsTest*, HookSchedule*, int)> run;
    const char* line;
  };
  const vector<Case> kCases = {
      {"a user who left, in a fresh object", "OnRepeatChanged@9",
       [](ScheduleOpsTest* t, HookSchedule* s, int id) {
         // No "otherto" is set, so user 9 leaves with this modify and the hook about the end of
         // that copy is reached.
         s->SetValue("sdate", "20240110");
         return s->ModifyData(id, "5", nullptr, &t->user_, "1", "20240110", 0, 0, true, nullptr, 0);
       },
       "2606"},
      {"a copy of the new record in a split", "OnModified@9",
       [](ScheduleOpsTest* t, HookSchedule* s, int id) {
         s->SetValue("sdate", "20240110");
         // Keeping user 9 makes the split rewrite the old copy and add a new one, and the failure
         // is meant for the second of these.
         s->SetValue("otherto", "9");
         return s->ModifyData(id, "5", nullptr, &t->user_, "2", "20240110", 0, 0, true, nullptr, 0);
       },
       "3014"},
      {"a copy item, with the record's hook", "OnRepeatChanged@9",
       [](ScheduleOpsTest* t, HookSchedule* s, int id) {
         CQ8DataIO io;
         s->owner().Set("5");
         s->SetValue("sdate", "20240110");
         s->SetValue("otherto", "9");
         EXPECT_EQ(io.OpenUpdate(s), 0);
         HookSchedule old(&t->journal_);
         // Fills old with the stored record through the open transaction; ChangeRepeat compares
         // the new values with it.
         EXPECT_EQ(io.SeekById(s, &old, id), 0);
         CQ8Schedule* item = nullptr;
         s->NewCopyItem(&item);
         // Takes over the raw pointer at once, so the item is released on each way out of the
         // function.
         std::unique_ptr<CQ8Schedule> owned(item);
         const int rc =
             s->ChangeRepeat(&item, &io, s, &old, &t->user_, 2, "20240110", true, true, 0, true);
         // ChangeRepeat runs in this function's transaction, so the failure has to be marked here,
         // or the files would keep the half-made cut.
         io.set_failure(rc);
         return rc;
       },
       "2660"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(File("sched"));
    GetApp()->message_log().Clear();
    journal_ = Journal();
    const int id = AddDaily({"9"});
    const string before5 = Get(Data(5));
    const string before9 = Get(Data(9));
    // In a split, 9's copy is first rewritten with the cut repeat (its own modify tells the
    // hook once), then the new record's copy is added.
    journal_.results[c.hook] =
        string(c.line) == "3014" ? std::deque<int>{0, 8} : std::deque<int>{8};
    auto s = New({});
    // 8 is positive and yet a failure: it is returned, logged and followed by a rollback, as the
    // unchanged files below show.
    EXPECT_EQ(c.run(this, s.get(), id), 8);
    const string line = "[cq8schedule][" + string(c.line) + "]ret=[8]errno=[";
    EXPECT_EQ(Log().compare(0, line.size(), line), 0) << Log();
    EXPECT_EQ(Get(Data(5)), before5);
    EXPECT_EQ(Get(Data(9)), before9);
  }
}

// ---------------------------------------------------------------------------------------------
// Keeping months

TEST_F(ScheduleOpsTest, KeepMonthsCountBackFromThePlatformsToday) {
  platform::ScopedTestEnv env;
  struct Case {
    platform::LocalTime now;
    const char* today;
    int limit;
  };
  // One month back from 31 March is lowered to 29 February, the last day that month has. In the
  // second row the year 1905 is taken as 2005, and the step back from January crosses into the
  // year before.
  const Case kCases[] = {
      {{2024, 3, 31, 9, 0, 0}, "20240331", 20240229},
      {{1905, 1, 15, 9, 0, 0}, "20050115", 20041215},  // a two-digit year read as 19xx
  };
  for (const Case& c : kCases) {
    env.set_local_time(c.now);
    auto s = New({{"sdate", "20240301"}});
    // The result is not checked, because only the two dates computed on the way matter here.
    s->AddData("5", nullptr, &user_, 1, 0, true, nullptr, 0, 0);
    EXPECT_EQ(s->today(), c.today);
    EXPECT_EQ(s->limit_date(), c.limit);
  }
  // With today 15 April 2024 and one month kept: a record of 1 March is refused, and one of
  // 14 March already in the file goes at the next rewrite.
  std::filesystem::remove_all(File("sched"));
  env.set_local_time({2024, 4, 15, 9, 0, 0});
  // One month before 15 April is 15 March. The two records lie on each side of that limit: the
  // 14th is too old, and the 15th itself is still kept.
  Put(Data(5), "object 1\r\nsdate=20240314\r\nend\r\nobject 2\r\nsdate=20240315\r\nend\r\n");
  const string before = Get(Data(5));
  auto old = New({{"sdate", "20240301"}});
  // A refused add must not rewrite the file, so even the outdated record 1 is still in it
  // afterwards.
  EXPECT_EQ(old->AddData("5", nullptr, &user_, 1, 0, true, nullptr, 0, 0), kSchBeyondRetention);
  EXPECT_EQ(Get(Data(5)), before);
  auto fresh = New({{"sdate", "20240415"}});
  ASSERT_EQ(fresh->AddData("5", nullptr, &user_, 1, 0, true, nullptr, 0, 0), 0);
  // The rewrite drops record 1. The new record follows the highest id in the file and becomes 3.
  EXPECT_EQ(Records(5), (vector<int>{2, 3}));
}

}  // namespace
}  // namespace q8test
