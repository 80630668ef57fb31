/*
 * Exercises lists of elements filled from record files, first with the shared NoteList, then with
 * a local list whose hooks count their calls and fail on demand. OpenObjects asks the list for its
 * file and conditions and ties it to a slot of the transaction; ReadObjects then makes an element
 * for each record, in file order or sorted by the list's keys. Opening has to come before reading,
 * and the elements stay in the list after the transaction object is gone. Direct calls to AddID,
 * RemoveByID, RemoveAt and ClearItems cover the list without a file.
 */
#include "core/object/cq8objects.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using Texts = std::vector<string>;

class ObjectListTest : public StoreTest {};

TEST_F(ObjectListTest, ReadsEveryRecordAsAnElement) {
  // The stray "junk" line between two records is skipped. Record 4 has no text item, so its
  // element exists with an empty text. The texts are out of alphabetical order, which lets file
  // order and sorted order be told apart.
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
  // Id 1 occurs in both files. Reading does not drop a repeated id as AddID(id, false) does, so a1
  // and b1 both end up in the list.
  Put("b/notes", NoteRecord("1", "b1"));
  CQ8DatasIO io;
  NoteList list("a/notes");
  ASSERT_EQ(io.OpenObjects(&list), 0);
  // The list is still bound to its slot when its store name changes, so the second open adds to
  // that slot instead of taking another.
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
    // Zero lets the step pass; any other code is what the step fails with and what OpenObjects
    // must hand back unchanged.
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
    // Each failure runs twice, alone and behind a slot that is already open. In the second round
    // the count must fall back to 1, which shows that only the failing list's slot was given up.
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
  // The list was not opened in this transaction, and ReadObjects refuses it instead of opening it
  // on its own.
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
  // Passing true skips the check for an id already present, so the list is now 5, 6, 5.
  EXPECT_EQ(list.AddID(5, true), 0);
  EXPECT_EQ(list.count(), 3);
  EXPECT_STREQ(list.item(2)->id().Get(), "5");
  EXPECT_FALSE(list.NotContains(6));
  EXPECT_TRUE(list.NotContains(7));

  // No element has id 9, and the indexes 3 and -1 lie just outside 0 to 2. All three calls are
  // ignored.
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
  // An empty list shares no id with anything, so this result cannot come from comparing elements:
  // a list counts as overlapping itself.
  EXPECT_FALSE(other.IsDisjoint(&other));  // also when empty
  EXPECT_TRUE(list.IsDisjoint(&other));
  // Both lists now hold 6, and one common id is enough to end disjointness.
  other.AddID(6, false);
  EXPECT_FALSE(list.IsDisjoint(&other));

  list.ClearItems();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.total(), 0);
}

// ---------------------------------------------------------------------------------------------
// Hooks, failures and element making, with a list of its own.

// One record of a notes file, read through the list; the ids whose read fails are the list's.
class Entry : public CQ8Object {
 public:
  // The set is borrowed, not copied: ids put into the list's failing set later still count, and
  // the set must outlive any read of the entry.
  explicit Entry(const std::set<int>* failing) : failing_(failing) {}
  int ReadData(CQ8Data* data) override {
    data->GetItem("text", &text);
    // The lookup goes by id, as in IsExcluded, so the id has to be on the element before either is
    // called. The text has been taken by then, even when the read fails.
    return failing_->count(GetObjID()) ? kValueInvalid : 0;
  }
  string text;

 private:
  const std::set<int>* failing_;
};

// The list of the entries of one file, with its hooks under the test's control.
class Entries : public CQ8Objects {
 public:
  explicit Entries(string store = "notes") : store(std::move(store)) {}
  int GetStoreName(string* out) override {
    *out = store;
    return 0;
  }
  CQ8Object* NewItem() override {
    // The counter starts at 0 and only grows, so the default of -1 never matches. Once it does
    // match, it stops growing and every later call fails too.
    if (made == no_memory_at) return nullptr;
    ++made;
    return new Entry(&failing);
  }
  bool IsExcluded(CQ8Object* element) override { return excluded.count(element->GetObjID()) != 0; }
  int InitData(CQ8Data* data) override {
    // Counted before the check, so a call that comes too late is still seen. Records already
    // present turn into an error code that makes the open fail.
    ++inits;
    // The record set is new and empty when the hooks see it.
    if (data->GetRecordCount() != 0) return kQ8NotOffered;
    return init_result;
  }
  int SetConditions(CQ8Data* data) override {
    ++conditions;
    // The scripted result is given only for an empty record set; a code of its own tells a wrong
    // order of steps from a scripted failure.
    return data->GetRecordCount() == 0 ? conditions_result : kQ8NotOffered;
  }
  int SetSortKeys(CQ8Data* data) override {
    // Keys are handed over in vector order; with an empty vector the records stay in file order.
    for (const string& key : sort_keys) data->AddSortKey(key.c_str());
    return sort_result;
  }

  string store;
  std::set<int> excluded;
  std::set<int> failing;
  std::vector<string> sort_keys;
  int init_result = 0;
  int conditions_result = 0;
  int sort_result = 0;
  // Includes the elements that IsExcluded rejects afterwards, since the hook needs an element to
  // look at.
  int made = 0;
  int no_memory_at = -1;  // NewItem fails once this many elements are made
  int inits = 0;
  int conditions = 0;
};

std::vector<string> TextsOf(const CQ8Objects& list) {
  std::vector<string> texts;
  // The cast is unchecked, so this works only for lists whose NewItem makes Entry objects.
  for (int i = 0; i < list.count(); ++i) texts.push_back(static_cast<Entry*>(list.item(i))->text);
  return texts;
}

class ObjectsTest : public StoreTest {
 protected:
  void SetUp() override {
    // The ids skip 3, so an id cannot pass for a running number.
    Put("notes", NoteRecord("1", "c") + NoteRecord("2", "a") + NoteRecord("4", "b"));
  }
  // Opens and reads the list in one transaction.
  static int Load(Entries* list) {
    CQ8DatasIO io;
    // The first failing step decides the code; a list that did not open is not read.
    if (int rc = io.OpenObjects(list)) return rc;
    return io.ReadObjects(list);
  }
};

TEST_F(ObjectsTest, HooksRunOnceAndEveryRecordHasItsTurn) {
  struct Case {
    const char* name;
    std::set<int> excluded;
    std::vector<string> sort_keys;
    std::vector<int> ids;
    std::vector<string> texts;
  };
  const Case kCases[] = {
      {"file order", {}, {}, {1, 2, 4}, {"c", "a", "b"}},
      {"first excluded", {1}, {}, {2, 4}, {"a", "b"}},
      {"all excluded", {1, 2, 4}, {}, {}, {}},
      {"sorted", {}, {"text"}, {2, 4, 1}, {"a", "b", "c"}},
      {"sorted, one excluded", {4}, {"text"}, {2, 1}, {"a", "c"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Entries list;
    list.excluded = c.excluded;
    list.sort_keys = c.sort_keys;
    ASSERT_EQ(Load(&list), 0);
    EXPECT_EQ(IdsOf(list), c.ids);
    EXPECT_EQ(TextsOf(list), c.texts);
    // Every record had its turn.
    EXPECT_EQ(list.made, 3);
    EXPECT_EQ(list.inits, 1);
    EXPECT_EQ(list.conditions, 1);
  }
}

TEST_F(ObjectsTest, ElementReadFailureKeepsTheElementsBefore) {
  Entries list;
  // Record 1 is read, record 2 fails and is not kept, and record 4 is not reached.
  list.failing = {2};
  EXPECT_EQ(Load(&list), kValueInvalid);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{1}));
}

TEST_F(ObjectsTest, ElementThatCannotBeMadeIsNotCounted) {
  Entries list;
  // The third call of NewItem, for record 4, gives null, which leaves the elements of records 1
  // and 2.
  list.no_memory_at = 2;
  EXPECT_EQ(Load(&list), kQ8NoMemory);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{1, 2}));
  // AddID gets its element from the same NewItem, and the counter still stands at 2.
  EXPECT_EQ(list.AddID(9, false), kQ8NoMemory);
  EXPECT_EQ(list.count(), 2);
}

// Reading a file replaces the elements; the select's total, the key and the paging window are
// no part of the file and stay as they were.
TEST_F(ObjectsTest, ReadReplacesTheElementsHeld) {
  Entries list;
  ASSERT_EQ(list.AddID(9, false), 0);
  // ClearItems would set this total to 0, so the 7 found after reading shows that a read replaces
  // elements without that reset.
  list.set_total(7);
  list.set_first_row(3);
  list.key().Set("k");
  ASSERT_EQ(Load(&list), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(list.total(), 7);
  EXPECT_EQ(list.first_row(), 3);
  EXPECT_STREQ(list.key().Get(), "k");
}

TEST_F(ObjectsTest, SortKeyFailureIsRecordedBeyondTheFirstSlot) {
  for (bool first : {true, false}) {
    CQ8DatasIO io;
    Note other("other");
    if (!first) {
      // The new file takes the first slot and pushes the list to the second.
      ASSERT_EQ(io.OpenCreate(&other), 0);
    }
    Entries list;
    list.sort_result = kQ8NoMemory;
    // The open succeeds although the sort hook is set to fail: the keys are asked for in
    // ReadObjects, before an element is added.
    ASSERT_EQ(io.OpenObjects(&list), 0);
    EXPECT_EQ(io.ReadObjects(&list), kQ8NoMemory);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(io.failure(), first ? 0 : kQ8NoMemory);
  }
}

TEST(ObjectList, ClearKeepsKeyAndWindow) {
  Entries list;
  EXPECT_EQ(list.first_row(), -1);
  EXPECT_EQ(list.row_count(), 0);
  ASSERT_EQ(list.AddID(6, false), 0);
  list.key().Set("6");
  // Set to a non-zero value so that the 0 after ClearItems is a real change.
  list.set_total(1);
  list.set_first_row(20);
  list.set_row_count(10);
  list.ClearItems();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.total(), 0);
  EXPECT_EQ(list.key().Get(), string("6"));
  EXPECT_EQ(list.first_row(), 20);
  EXPECT_EQ(list.row_count(), 10);
}

}  // namespace
}  // namespace q8test
