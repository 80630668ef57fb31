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

// One record of a notes file, read through the list; the ids whose read fails are the list's.
class Entry : public CQ8Object {
 public:
  explicit Entry(const std::set<int>* failing) : failing_(failing) {}
  int ReadData(CQ8Data* data) override {
    data->GetItem("text", &text);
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
    ++made;
    return new Entry(&failing);
  }
  bool IsExcluded(CQ8Object* element) override { return excluded.count(element->GetObjID()) != 0; }
  int InitData(CQ8Data* data) override {
    ++inits;
    // The record set is new and empty when the hooks see it.
    if (data->GetRecordCount() != 0) return kQ8NotOffered;
    return init_result;
  }
  int SetConditions(CQ8Data* data) override {
    ++conditions;
    return data->GetRecordCount() == 0 ? conditions_result : kQ8NotOffered;
  }
  int SetSortKeys(CQ8Data* data) override {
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
  int made = 0;
  int inits = 0;
  int conditions = 0;
};

std::vector<int> IdsOf(const CQ8Objects& list) {
  std::vector<int> ids;
  for (int i = 0; i < list.count(); ++i) ids.push_back(list.item(i)->GetObjID());
  return ids;
}

std::vector<string> TextsOf(const CQ8Objects& list) {
  std::vector<string> texts;
  for (int i = 0; i < list.count(); ++i) texts.push_back(static_cast<Entry*>(list.item(i))->text);
  return texts;
}

class ObjectsTest : public StoreTest {
 protected:
  void SetUp() override {
    Put("notes", NoteRecord("1", "c") + NoteRecord("2", "a") + NoteRecord("4", "b"));
  }
  // Opens and reads the list in one transaction.
  static int Load(Entries* list) {
    CQ8DatasIO io;
    if (int rc = io.OpenObjects(list)) return rc;
    return io.ReadObjects(list);
  }
};

TEST_F(ObjectsTest, EveryRecordBecomesAnElement) {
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
  list.failing = {2};
  EXPECT_EQ(Load(&list), kValueInvalid);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{1}));
}

TEST_F(ObjectsTest, ReadReplacesTheElementsHeld) {
  Entries list;
  ASSERT_EQ(list.AddID(9, false), 0);
  ASSERT_EQ(Load(&list), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{1, 2, 4}));
}

// A list whose slot is still open reads its next file behind the records it holds.
TEST_F(ObjectsTest, OpenSlotIsReusedForTheNextFile) {
  Put("more", NoteRecord("7", "aa") + NoteRecord("1", "z"));
  Entries list;
  list.sort_keys = {"text"};
  CQ8DatasIO io;
  ASSERT_EQ(io.OpenObjects(&list), 0);
  list.store = "more";
  ASSERT_EQ(io.OpenObjects(&list), 0);
  EXPECT_EQ(io.slot_count(), 1);
  EXPECT_EQ(list.inits, 1);
  ASSERT_EQ(io.ReadObjects(&list), 0);
  EXPECT_EQ(TextsOf(list), (std::vector<string>{"a", "aa", "b", "c", "z"}));
  // A missing next file fails without closing the slot.
  list.store = "absent";
  EXPECT_EQ(io.OpenObjects(&list), kQ8NotFound);
  EXPECT_EQ(io.slot_count(), 1);
  EXPECT_EQ(io.failure(), 0);
  ASSERT_EQ(io.ReadObjects(&list), 0);
  EXPECT_EQ(list.count(), 5);
}

// Failures of a new slot close it; they roll the transaction back only beyond its first slot.
TEST_F(ObjectsTest, OpenFailuresCloseTheSlot) {
  struct Case {
    const char* name;
    const char* store;
    int init_result;
    int conditions_result;
    int code;
  };
  const Case kCases[] = {
      {"missing file", "absent", 0, 0, kQ8NotFound},
      {"init hook", "notes", kQ8NotOffered, 0, kQ8NotOffered},
      {"conditions hook", "notes", 0, kQ8NoStore, kQ8NoStore},
  };
  for (const Case& c : kCases) {
    for (bool first : {true, false}) {
      SCOPED_TRACE(string(c.name) + (first ? " in the first slot" : " in a later slot"));
      CQ8DatasIO io;
      Note other("other");
      if (!first) {
        ASSERT_EQ(io.OpenCreate(&other), 0);
      }
      Entries list(c.store);
      list.init_result = c.init_result;
      list.conditions_result = c.conditions_result;
      EXPECT_EQ(io.OpenObjects(&list), c.code);
      EXPECT_EQ(io.slot_count(), first ? 0 : 1);
      EXPECT_EQ(list.slot_index(), -1);
      EXPECT_EQ(io.failure(), first ? 0 : c.code);
      EXPECT_EQ(io.ReadObjects(&list), kQ8NotBound);
    }
  }
}

TEST_F(ObjectsTest, SortKeyFailureIsRecordedBeyondTheFirstSlot) {
  for (bool first : {true, false}) {
    CQ8DatasIO io;
    Note other("other");
    if (!first) {
      ASSERT_EQ(io.OpenCreate(&other), 0);
    }
    Entries list;
    list.sort_result = kQ8NoMemory;
    ASSERT_EQ(io.OpenObjects(&list), 0);
    EXPECT_EQ(io.ReadObjects(&list), kQ8NoMemory);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(io.failure(), first ? 0 : kQ8NoMemory);
  }
}

TEST(ObjectList, AddAndRemove) {
  CQ8Objects base;
  EXPECT_EQ(base.AddID(5, false), kQ8NoMemory);  // the base makes no element
  EXPECT_EQ(base.count(), 0);

  Entries list;
  EXPECT_EQ(list.AddID(5, false), 0);
  EXPECT_EQ(list.AddID(6, false), 0);
  EXPECT_EQ(list.AddID(5, false), 0);
  EXPECT_EQ(list.AddID(5, true), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{5, 6, 5}));
  EXPECT_EQ(TextsOf(list), (std::vector<string>{"", "", ""}));

  list.RemoveByID(7);
  list.RemoveAt(list.count());
  list.RemoveAt(-1);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{5, 6, 5}));
  list.RemoveByID(5);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{6, 5}));
  list.RemoveAt(1);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{6}));

  list.key().Set("6");
  list.set_total(1);
  list.set_first_row(20);
  list.ClearItems();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.total(), 0);
  EXPECT_EQ(list.key().Get(), string("6"));
  EXPECT_EQ(list.first_row(), 20);
}

TEST(ObjectList, ContainsAndDisjoint) {
  Entries a, b, empty;
  a.AddID(5, false);
  a.AddID(6, false);
  b.AddID(7, false);
  EXPECT_FALSE(a.NotContains(6));
  EXPECT_TRUE(a.NotContains(7));
  EXPECT_TRUE(a.IsDisjoint(&b));
  b.AddID(6, false);
  EXPECT_FALSE(a.IsDisjoint(&b));
  EXPECT_FALSE(b.IsDisjoint(&a));
  EXPECT_TRUE(a.IsDisjoint(&empty));
  EXPECT_FALSE(a.IsDisjoint(&a));
  EXPECT_FALSE(empty.IsDisjoint(&empty));
}

TEST(ObjectList, DefaultsOfANewList) {
  Entries list;
  EXPECT_FALSE(list.select_sub());  // a list's select loads no dependent rows
  EXPECT_TRUE(list.update_sub());
  EXPECT_EQ(list.first_row(), -1);
  EXPECT_EQ(list.row_count(), 0);
}

}  // namespace
}  // namespace q8test
