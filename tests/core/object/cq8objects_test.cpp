#include "core/object/cq8objects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "tests/core/object/store_fixture.h"

namespace q8test {
namespace {

using std::string;
using Texts = std::vector<string>;

class ObjectListTest : public StoreTest {};

TEST_F(ObjectListTest, ReadsEveryRecordAsAnElement) {
  Put("notes", NoteRecord("1", "c") + NoteRecord("2", "a") + "junk\n" + NoteRecord("3", "b") +
                   "object 4\r\nother=x\r\nend\r\n");
  struct Case {
    const char* name;
    std::set<int> excluded;
    string sort_key;
    Texts texts;
    std::vector<int> ids;
  };
  const Case kCases[] = {
      {"file order", {}, "", Texts{"c", "a", "b", ""}, {1, 2, 3, 4}},
      // The first record rejected: the others still get their turn.
      {"excluded", {1}, "", Texts{"a", "b", ""}, {2, 3, 4}},
      // A record without the key sorts first.
      {"sorted", {}, "text", Texts{"", "a", "b", "c"}, {4, 2, 3, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8DatasIO io;
    NoteList list;
    list.excluded = c.excluded;
    list.sort_key = c.sort_key;
    ASSERT_EQ(io.OpenObjects(&list), 0);
    ASSERT_EQ(io.ReadObjects(&list), 0);
    EXPECT_EQ(list.Texts(), c.texts);
    std::vector<int> ids;
    for (int k = 0; k < list.count(); ++k) ids.push_back(list.item(k)->GetObjID());
    EXPECT_EQ(ids, c.ids);
  }
}

TEST_F(ObjectListTest, ReopenAppendsAnotherFile) {
  Put("a/notes", NoteRecord("1", "a1") + NoteRecord("2", "a2"));
  Put("b/notes", NoteRecord("1", "b1"));
  CQ8DatasIO io;
  NoteList list("a/notes");
  ASSERT_EQ(io.OpenObjects(&list), 0);
  list.set_store("b/notes");
  ASSERT_EQ(io.OpenObjects(&list), 0);  // same slot, records behind those already there
  EXPECT_EQ(io.slot_count(), 1);
  ASSERT_EQ(io.ReadObjects(&list), 0);
  EXPECT_EQ(list.Texts(), (Texts{"a1", "a2", "b1"}));
  // A reopen that fails keeps the slot and records nothing.
  list.set_store("c/notes");
  EXPECT_EQ(io.OpenObjects(&list), kQ8NotFound);
  EXPECT_EQ(io.slot_count(), 1);
  EXPECT_EQ(io.failure(), 0);
}

TEST_F(ObjectListTest, FailedOpenLeavesNoSlot) {
  Put("notes", NoteRecord("1", "x"));
  struct Case {
    const char* name;
    const char* store;
    int init_failure;
    int conditions_failure;
    int result;
  };
  const Case kCases[] = {
      {"missing file", "none", 0, 0, kQ8NotFound},
      {"init", "notes", kQ8NoMemory, 0, kQ8NoMemory},
      {"conditions", "notes", 0, kQ8UnknownKey, kQ8UnknownKey},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool second_slot : {false, true}) {
      CQ8DatasIO io;
      NoteList first("notes"), list(c.store);
      if (second_slot) {
        ASSERT_EQ(io.OpenObjects(&first), 0);
      }
      list.init_failure = c.init_failure;
      list.conditions_failure = c.conditions_failure;
      EXPECT_EQ(io.OpenObjects(&list), c.result);
      EXPECT_EQ(io.slot_count(), second_slot ? 1 : 0);
      EXPECT_EQ(list.slot_index(), -1);
      // Recorded only when the slot was not the transaction's first.
      EXPECT_EQ(io.failure(), second_slot ? c.result : 0);
    }
  }
}

TEST_F(ObjectListTest, ReadObjectsNeedsTheSlot) {
  CQ8DatasIO io;
  NoteList list;
  EXPECT_EQ(io.ReadObjects(&list), kQ8NotBound);
}

TEST(CQ8Objects, Elements) {
  CQ8Objects base;
  EXPECT_FALSE(base.select_sub());
  EXPECT_EQ(base.AddID(1, false), kQ8NoMemory);  // the base makes no element
  EXPECT_EQ(base.count(), 0);

  NoteList list;
  EXPECT_EQ(list.AddID(5, false), 0);
  EXPECT_EQ(list.AddID(6, false), 0);
  EXPECT_EQ(list.AddID(5, false), 0);  // present: nothing added
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.AddID(5, true), 0);
  EXPECT_EQ(list.count(), 3);
  EXPECT_STREQ(list.item(2)->id().Get(), "5");
  EXPECT_FALSE(list.NotContains(6));
  EXPECT_TRUE(list.NotContains(7));

  list.RemoveByID(9);
  list.RemoveAt(list.count());
  list.RemoveAt(-1);
  EXPECT_EQ(list.count(), 3);
  list.RemoveByID(5);  // the first one only
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.item(0)->GetObjID(), 6);
  EXPECT_EQ(list.item(1)->GetObjID(), 5);

  NoteList other;
  EXPECT_FALSE(list.IsDisjoint(&list));
  EXPECT_FALSE(other.IsDisjoint(&other));  // also when empty
  EXPECT_TRUE(list.IsDisjoint(&other));
  other.AddID(6, false);
  EXPECT_FALSE(list.IsDisjoint(&other));

  list.ClearItems();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.total(), 0);
}

}  // namespace
}  // namespace q8test
