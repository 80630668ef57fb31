// The member tables of the record classes kept in data files, checked against themselves: an
// object with every member set is written, a fresh object reads the record, and it must hold what
// was written and write the same keys again. A member that one pass writes and no pass reads, a
// codec that does not turn back what it wrote, or a flag that drops a member from one side shows
// here without the test knowing any key.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/object/cq8app.h"
#include "core/object/cq8data.h"
#include "core/object/cq8index.h"
#include "core/object/cq8members.h"
#include "core/object/cq8user.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8notice.h"
#include "nippo/cq8schedule.h"
#include "nippo/cxiopaperlockstatus.h"
#include "tests/core/object/store_fixture.h"

namespace q8test {
namespace {

using std::string;

// Opens a class's table to the test.
template <class T>
class Peer : public T {
 public:
  using T::Members;
};

// Texts tried in turn until a member's rule takes one: a text, a number, a date, a time.
std::vector<string> Candidates(int n) { return {"v" + std::to_string(n), "1", "20240301", "0930"}; }

// Gives every member a value its rule accepts: a list two ids, a value the first candidate it
// takes. Fails the test for a member that takes none.
void Fill(CQ8Members table) {
  int n = 0;
  for (const CQ8Member& member : table) {
    ++n;
    if (member.list != nullptr) {
      member.list->AddID(n, false);
      member.list->AddID(100 + n, false);
      continue;
    }
    bool taken = false;
    for (const string& text : Candidates(n)) {
      if (member.value->Set(text.c_str()) == 0 && !member.value->IsEmpty()) {
        taken = true;
        break;
      }
    }
    EXPECT_TRUE(taken) << member.key;
  }
}

// The item keys and group names of a record, in the record's order.
std::vector<string> KeysOf(CQ8Data& data) {
  std::vector<string> keys;
  const CQ8Record* record = data.current_record();
  for (size_t i = 0; i < record->item_count(); ++i) {
    if (!record->removed(i)) keys.emplace_back(record->key(i));
  }
  for (size_t g = 0; g < record->group_count(); ++g) {
    if (record->entry_count(g) > 0) keys.emplace_back(record->group_name(g));
  }
  return keys;
}

// Writes `original` into a record, reads it into `fresh` and writes that again. The members of
// both must match for every key the record holds, and the second record must hold the same keys
// in the same order. Adds the keys written to *written.
template <class T>
void RoundTrip(Peer<T>* original, Peer<T>* fresh, std::set<string>* written) {
  CQ8Data first;
  ASSERT_EQ(first.AddRecord("1", false), 0);
  ASSERT_EQ(original->WriteData(&first), 0);
  const std::vector<string> keys = KeysOf(first);
  written->insert(keys.begin(), keys.end());

  ASSERT_EQ(fresh->ReadData(&first), 0);
  const auto from = original->Members();
  const auto to = fresh->Members();
  for (size_t k = 0; k < from.size(); ++k) {
    const CQ8Member& a = from[k];
    const CQ8Member& b = to[k];
    if (std::find(keys.begin(), keys.end(), string(a.key)) == keys.end()) continue;
    if (a.list != nullptr) {
      EXPECT_EQ(b.list->Compare(a.list), 0) << a.key;
    } else {
      EXPECT_STREQ(b.value->Get(), a.value->Get()) << a.key;
    }
  }

  CQ8Data second;
  ASSERT_EQ(second.AddRecord("1", false), 0);
  ASSERT_EQ(fresh->WriteData(&second), 0);
  EXPECT_EQ(KeysOf(second), keys);
}

// Every key of the table that the class writes was written at least once.
template <class T>
void ExpectEveryKeyWritten(Peer<T>& object, const std::set<string>& written) {
  for (const CQ8Member& member : object.Members()) {
    if ((member.flags & kMemberReadOnly) != 0) continue;
    EXPECT_EQ(written.count(member.key), 1u) << member.key << " never written";
  }
}

template <class T>
void CheckFilled() {
  Peer<T> original;
  Fill(original.Members());
  Peer<T> fresh;
  std::set<string> written;
  RoundTrip(&original, &fresh, &written);
  ExpectEveryKeyWritten(original, written);
}

class MemberTablesTest : public StoreTest {};

TEST_F(MemberTablesTest, RecordsWithEveryMemberSetReadBackAsWritten) {
  {
    SCOPED_TRACE("user");
    CheckFilled<CQ8User>();
  }
  {
    SCOPED_TRACE("notice");
    CheckFilled<CQ8Notice>();
  }
  {
    SCOPED_TRACE("notice flags");
    CheckFilled<CQ8NoticePrivate>();
  }
  {
    SCOPED_TRACE("lock status");
    CheckFilled<CXioStatus>();
  }
  {
    SCOPED_TRACE("settings");
    // The server part is read back with the script's name after it.
    const char* script = std::getenv("SCRIPT_NAME");
    const std::optional<string> saved = script ? std::optional<string>(script) : std::nullopt;
    unsetenv("SCRIPT_NAME");
    CheckFilled<CQ8BaseApp>();
    if (saved) setenv("SCRIPT_NAME", saved->c_str(), 1);
  }
}

// A schedule's write checks empty the repeat members its repeat type does not use, so one record
// cannot hold them all: each repeat type in turn, and together they must write every key.
TEST_F(MemberTablesTest, SchedulesOfEveryRepeatTypeReadBackAsWritten) {
  Put("q8master/hmokuteki", "object 1\r\nName=Visit\r\nend\r\n");
  const std::vector<std::pair<const char*, std::function<void(CQ8Schedule&)>>> types = {
      {"second Monday until a date",
       [](CQ8Schedule& s) {
         s.SetValue("repeat", "2");
         s.SetValue("repeatlimit", "2");
         s.SetValue("edate", "20240630");
       }},
      {"the first of every month", [](CQ8Schedule& s) { s.SetValue("repeat", "3"); }},
      {"listed dates",
       [](CQ8Schedule& s) {
         s.SetValue("repeat", "4");
         s.dates().Clear();
         s.SetValue("dates", "20240305");
         s.SetValue("dates", "20240310");
       }},
  };
  std::set<string> written;
  for (const auto& [what, set] : types) {
    SCOPED_TRACE(what);
    Peer<CQ8Schedule> original;
    Fill(original.Members());
    set(original);
    Peer<CQ8Schedule> fresh;
    RoundTrip(&original, &fresh, &written);
  }
  Peer<CQ8Schedule> any;
  ExpectEveryKeyWritten(any, written);
}

// A class that reads or writes one member on its own finds the member's key through KeyOf, and
// SetValue finds the member through its key: each must lead back to the same entry, so no member
// stands twice in a table and no key shadows a later one.
template <class T>
void CheckKeysLeadBack() {
  Peer<T> object;
  const auto table = object.Members();
  for (const CQ8Member& member : table) {
    EXPECT_EQ(FindMember(table, member.key), &member) << member.key;
    const char* key =
        member.list != nullptr ? KeyOf(table, member.list) : KeyOf(table, member.value);
    EXPECT_EQ(key, member.key) << member.key;
  }
  const CQ8String stranger;
  EXPECT_EQ(KeyOf(table, &stranger), nullptr);
}

TEST_F(MemberTablesTest, EachMemberAndItsKeyLeadBackToOneEntry) {
  CheckKeysLeadBack<CQ8User>();
  CheckKeysLeadBack<CQ8Notice>();
  CheckKeysLeadBack<CQ8NoticePrivate>();
  CheckKeysLeadBack<CXioStatus>();
  CheckKeysLeadBack<CQ8BaseApp>();
  CheckKeysLeadBack<CQ8Schedule>();
  CheckKeysLeadBack<CQ8Nippo>();
}

}  // namespace
}  // namespace q8test
