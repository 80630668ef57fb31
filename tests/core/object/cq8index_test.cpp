#include "core/object/cq8index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "platform/platform.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

// A person of the file "people": one record per person, the item "name".
class Person : public CQ8Object {
 public:
  explicit Person(const std::set<int>* failing) : failing_(failing) {}
  int GetStoreName(string* out) override {
    *out = "people";
    return 0;
  }
  int ReadData(CQ8Data* data) override {
    data->GetItem("name", &name);
    return failing_->count(GetObjID()) ? kValueInvalid : 0;
  }
  void Clear() override { name.clear(); }

  string name;

 private:
  const std::set<int>* failing_;
};

// The index "people.idx" of persons, with the ids it drops and the ids whose read fails.
class People : public CQ8Index {
 public:
  int GetStoreName(string* out) override {
    *out = "people.idx";
    return 0;
  }
  CQ8Object* NewItem() override {
    if (made == no_memory_at) return nullptr;
    ++made;
    return new Person(&failing);
  }
  bool IsExcluded(CQ8Object* element) override {
    // A list that keeps each id once drops an element whose id an earlier element holds.
    if (once && PositionOf(element->GetObjID()) != count() - 1) return true;
    return excluded.count(element->GetObjID()) != 0;
  }

  std::set<int> excluded;
  std::set<int> failing;
  bool once = false;
  int made = 0;
  int no_memory_at = -1;  // NewItem fails once this many elements are made
};

std::vector<string> NamesOf(const CQ8Index& list) {
  std::vector<string> names;
  for (int i = 0; i < list.count(); ++i) names.push_back(static_cast<Person*>(list.item(i))->name);
  return names;
}

std::vector<string> StringsOf(const CQ8IndexString& list) {
  std::vector<string> texts;
  for (int i = 0; i < list.count(); ++i) texts.push_back(list.StringAt(i));
  return texts;
}

class IndexTest : public StoreTest {
 protected:
  void SetUp() override {
    Put("people",
        "object 5\r\nname=Ann\r\nend\r\n"
        "object 6\r\nname=Bob\r\nend\r\n"
        "object 7\r\nname=Cy\r\nend\r\n");
  }
};

// Every item but "_lastid" names one element, wherever "_lastid" stands: a record without it loses
// no id, and one with it gains no empty element.
TEST_F(IndexTest, ItemsOtherThanLastIdBecomeElements) {
  struct Case {
    const char* name;
    const char* items;
    std::vector<int> ids;
  };
  const Case kCases[] = {
      {"plain", "_item=5\r\n_item=6\r\n", {5, 6}},
      {"last id first", "_lastid=6\r\n_item=5\r\n_item=6\r\n", {5, 6}},
      {"last id between", "_item=5\r\n_lastid=7\r\n_item=7\r\n", {5, 7}},
      {"last id last", "_item=5\r\n_item=6\r\n_lastid=6\r\n", {5, 6}},
      {"only last id", "_lastid=6\r\n", {}},
      {"any other key counts", "_item=5\r\nuser=6\r\n", {5, 6}},
      {"duplicates kept", "_item=6\r\n_item=6\r\n", {6, 6}},
      {"not a number", "_item=x\r\n", {0}},
      {"no items", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("people.idx", string("object 1\r\n") + c.items + "end\r\n");
    People list;
    list.set_detail(false);
    EXPECT_EQ(list.Read(), 0);
    EXPECT_EQ(IdsOf(list), c.ids);
    EXPECT_EQ(list.made, static_cast<int>(c.ids.size()));
  }
}

TEST_F(IndexTest, DetailDecidesWhetherElementsReadTheirRecords) {
  Put("people.idx", "object 1\r\n_lastid=9\r\n_item=5\r\n_item=9\r\n_item=7\r\nend\r\n");
  People detailed;
  ASSERT_EQ(detailed.Read(), 0);
  EXPECT_EQ(IdsOf(detailed), (std::vector<int>{5, 9, 7}));
  // 9 has no record: still listed, with its id alone.
  EXPECT_EQ(NamesOf(detailed), (std::vector<string>{"Ann", "", "Cy"}));

  People bare;
  bare.set_detail(false);
  ASSERT_EQ(bare.Read(), 0);
  EXPECT_EQ(IdsOf(bare), (std::vector<int>{5, 9, 7}));
  EXPECT_EQ(NamesOf(bare), (std::vector<string>{"", "", ""}));
}

TEST_F(IndexTest, ExcludedElementsTakeNoPlace) {
  Put("people.idx", "object 1\r\n_item=5\r\n_item=6\r\n_item=7\r\nend\r\n");
  People list;
  list.excluded = {5, 7};
  ASSERT_EQ(list.Read(), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{6}));
  EXPECT_EQ(NamesOf(list), (std::vector<string>{"Bob"}));
  EXPECT_EQ(list.made, 3);
}

// An element whose own read fails ends the list there; it and the elements before it stay.
TEST_F(IndexTest, ElementReadFailureKeepsWhatWasRead) {
  Put("people.idx", "object 1\r\n_item=5\r\n_item=6\r\n_item=7\r\nend\r\n");
  People list;
  list.failing = {6};
  EXPECT_EQ(list.Read(), kValueInvalid);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{5, 6}));
  EXPECT_EQ(list.made, 2);
}

// An element that cannot be made ends the read; the list holds the elements made before it and
// no empty place for it.
TEST_F(IndexTest, ElementThatCannotBeMadeIsNotCounted) {
  Put("people.idx", "object 1\r\n_item=5\r\n_item=6\r\n_item=7\r\nend\r\n");
  People list;
  list.no_memory_at = 2;
  EXPECT_EQ(list.Read(), kQ8NoMemory);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{5, 6}));
  EXPECT_EQ(list.AddID(8, false), kQ8NoMemory);
  EXPECT_EQ(list.count(), 2);

  CQ8Data data;
  ASSERT_EQ(data.GetGroupItemCount(), 0);
  ASSERT_EQ(data.AddGroupId("users", 1, true), 0);
  ASSERT_EQ(data.AddGroupId("users", 2, true), 0);
  list.made = 1;
  EXPECT_EQ(list.ReadGroup(&data, "users"), kQ8NoMemory);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{1}));
}

// The ids written by the store's list operations read back, its "_lastid" left out.
TEST_F(IndexTest, ListIdsWrittenByTheStoreReadBack) {
  Put("people.idx", "object 1\r\n_lastid=7\r\nend\r\n");
  People list;
  {
    CQ8DataIO io;
    ASSERT_EQ(io.OpenUpdate(&list), 0);
    ASSERT_EQ(io.AddListId(&list, 7), 0);
    ASSERT_EQ(io.AddListId(&list, 5), 0);
    ASSERT_EQ(io.AddListId(&list, 7), 0);
  }
  list.set_detail(false);
  ASSERT_EQ(list.Read(), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{7, 5}));
  {
    CQ8DataIO io;
    ASSERT_EQ(io.OpenUpdate(&list), 0);
    ASSERT_EQ(io.RemoveListId(&list, 7), 0);
  }
  ASSERT_EQ(list.Read(), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{5}));
}

TEST_F(IndexTest, ReadReplacesTheElementsHeld) {
  Put("people.idx", "object 1\r\n_item=6\r\nend\r\n");
  People list;
  list.set_detail(false);
  ASSERT_EQ(list.AddID(1, false), 0);
  ASSERT_EQ(list.AddID(2, false), 0);
  CQ8Data data;
  ASSERT_EQ(data.SetItem("_item", "8"), 0);
  ASSERT_EQ(list.ReadData(&data), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{8}));
  list.set_total(4);
  list.set_first_row(3);
  ASSERT_EQ(list.Read(), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{6}));
  EXPECT_EQ(list.total(), 0);
  EXPECT_EQ(list.first_row(), 3);  // the paging window outlives a Clear
}

// ---------------------------------------------------------------------------------------------
// Groups.

// A record of another object with two groups, read with the group forms.
class GroupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(data_.AddRecord("1", false), 0);
    ASSERT_EQ(data_.SetItem("name", "report"), 0);
    ASSERT_EQ(data_.AddGroupId("users", 5, true), 0);
    ASSERT_EQ(data_.AddGroupId("users", 6, true), 0);
    ASSERT_EQ(data_.AddGroupId("users", 5, true), 0);
    ASSERT_EQ(data_.AddGroupId("copies", 9, true), 0);
  }
  // The position of the named group in the current record; -1 when it has none.
  int Group(const char* name) const {
    const CQ8Record* record = data_.current_record();
    for (size_t g = 0; g < record->group_count(); ++g) {
      if (record->group_name(g) == name) return static_cast<int>(g);
    }
    return -1;
  }
  std::vector<string> Entries(const char* name) const {
    std::vector<string> values;
    const CQ8Record* record = data_.current_record();
    const int g = Group(name);
    for (size_t e = 0; g >= 0 && e < record->entry_count(g); ++e) {
      values.emplace_back(record->entry(g, e));
    }
    return values;
  }
  CQ8Data data_;
};

TEST_F(GroupTest, ReadGroupTakesTheNamedGroupOnly) {
  People list;
  list.set_detail(false);
  ASSERT_EQ(list.ReadGroup(&data_, "users"), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{5, 6, 5}));
  ASSERT_EQ(list.ReadGroup(&data_, "copies"), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{9}));
  // A missing group is no error and leaves the list as it was.
  EXPECT_EQ(list.ReadGroup(&data_, "absent"), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{9}));
}

TEST_F(GroupTest, ReadGroupLeavesOutExcludedEntries) {
  People list;
  list.set_detail(false);
  list.excluded = {5};
  ASSERT_EQ(list.ReadGroup(&data_, "users"), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{6}));
}

TEST_F(GroupTest, WriteGroupReplacesTheEntries) {
  People list;
  ASSERT_EQ(list.AddID(7, false), 0);
  ASSERT_EQ(list.AddID(5, false), 0);
  ASSERT_EQ(list.AddID(7, true), 0);
  ASSERT_EQ(list.WriteGroup(&data_, "users", false), 0);
  EXPECT_EQ(Entries("users"), (std::vector<string>{"7", "5"}));
  ASSERT_EQ(list.WriteGroup(&data_, "users", true), 0);
  EXPECT_EQ(Entries("users"), (std::vector<string>{"7", "5", "7"}));
  EXPECT_EQ(Entries("copies"), (std::vector<string>{"9"}));
  ASSERT_EQ(list.WriteGroup(&data_, "added", false), 0);
  EXPECT_EQ(Entries("added"), (std::vector<string>{"7", "5"}));
}

TEST_F(GroupTest, EmptyListEmptiesAGroupAndMakesNone) {
  People list;
  ASSERT_EQ(list.WriteGroup(&data_, "users", false), 0);
  ASSERT_GE(Group("users"), 0);
  EXPECT_TRUE(Entries("users").empty());
  ASSERT_EQ(list.WriteGroup(&data_, "absent", false), 0);
  EXPECT_EQ(Group("absent"), -1);
}

// ---------------------------------------------------------------------------------------------
// Changes in memory and comparisons.

TEST(IndexElements, AddAndRemove) {
  CQ8Index list;
  EXPECT_EQ(list.AddID(5, false), 0);
  EXPECT_EQ(list.AddID(6, false), 0);
  EXPECT_EQ(list.AddID(5, false), 0);  // held already: nothing added
  EXPECT_EQ(IdsOf(list), (std::vector<int>{5, 6}));
  EXPECT_EQ(list.AddID(5, true), 0);
  EXPECT_EQ(list.AddID(7, false), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{5, 6, 5, 7}));
  EXPECT_EQ(list.item(0)->id().Get(), string("5"));

  list.RemoveByID(5);  // the first one only
  EXPECT_EQ(IdsOf(list), (std::vector<int>{6, 5, 7}));
  list.RemoveByID(8);
  list.RemoveAt(3);
  list.RemoveAt(-1);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{6, 5, 7}));
  list.RemoveAt(1);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{6, 7}));
  EXPECT_EQ(list.item(2), nullptr);

  list.key().Set("5,6");
  list.set_row_count(10);
  list.Clear();
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.key().Get(), string("5,6"));
  EXPECT_EQ(list.row_count(), 10);
}

// The duplicate check looks ids up in an index that every change must keep true. A long run of
// mixed changes is checked against a plain vector after every step: an index left stale by an
// erase, a dropped element, a read or a clear shows as an id added twice or one refused.
TEST_F(IndexTest, LookupsFollowEveryChange) {
  People list;
  list.set_detail(false);
  list.once = true;
  // Ids dropped on reading after the list has looked them up: their entries must go again.
  list.excluded = {13, 27, 31};
  std::vector<int> model;
  auto modelHas = [&model](int id) {
    return std::find(model.begin(), model.end(), id) != model.end();
  };
  std::mt19937 random(12);
  for (int step = 0; step < 4000; ++step) {
    SCOPED_TRACE(step);
    const int id = static_cast<int>(random() % 40);
    switch (random() % 8) {
      case 0:
      case 1:
      case 2:
        ASSERT_EQ(list.AddID(id, false), 0);
        if (!modelHas(id)) model.push_back(id);
        break;
      case 3:
        ASSERT_EQ(list.AddID(id, true), 0);
        model.push_back(id);
        break;
      case 4: {
        list.RemoveByID(id);
        const auto found = std::find(model.begin(), model.end(), id);
        if (found != model.end()) model.erase(found);
        break;
      }
      case 5: {
        const int position = static_cast<int>(random() % (model.size() + 2)) - 1;
        list.RemoveAt(position);
        if (position >= 0 && position < static_cast<int>(model.size())) {
          model.erase(model.begin() + position);
        }
        break;
      }
      case 6:
        // A failed element takes its place back (the DropLast of AddID).
        list.no_memory_at = list.made;
        ASSERT_EQ(list.AddID(id + 100, false), modelHas(id + 100) ? 0 : kQ8NoMemory);
        list.no_memory_at = -1;
        break;
      case 7:
        if (random() % 10 == 0) {
          list.Clear();
          model.clear();
        } else if (random() % 5 == 0) {
          // A read replaces the list; each id is kept once.
          string items;
          model.clear();
          for (int k = static_cast<int>(random() % 12); k > 0; --k) {
            const int read = static_cast<int>(random() % 40);
            items += "_item=" + std::to_string(read) + "\r\n";
            if (!modelHas(read) && list.excluded.count(read) == 0) model.push_back(read);
          }
          Put("people.idx", "object 1\r\n" + items + "end\r\n");
          ASSERT_EQ(list.Read(), 0);
        }
        break;
    }
    ASSERT_EQ(IdsOf(list), model);
    ASSERT_EQ(list.NotContains(id), !modelHas(id));
  }
}

// A list that looks ids up while it reads, and drops some of them after the lookup, still finds
// every id it kept and none that it dropped.
TEST_F(IndexTest, IdsDroppedAfterALookupLeaveTheOthersFound) {
  // Scattered ids, so that lookups meet collisions; every third one read is dropped.
  std::mt19937 random(7);
  std::vector<int> ids;
  std::set<int> seen;
  while (ids.size() < 3000) {
    const int id = static_cast<int>(random() % 1000000) + 1;
    if (seen.insert(id).second) ids.push_back(id);
  }
  People list;
  list.set_detail(false);
  list.once = true;
  string items;
  for (size_t k = 0; k < ids.size(); ++k) {
    items += "_item=" + std::to_string(ids[k]) + "\r\n";
    if (k % 3 == 0) list.excluded.insert(ids[k]);
  }
  Put("people.idx", "object 1\r\n" + items + "end\r\n");
  ASSERT_EQ(list.Read(), 0);
  ASSERT_EQ(list.count(), 2000);
  int wrong = 0;
  for (int id : ids) wrong += list.NotContains(id) != (list.excluded.count(id) != 0);
  EXPECT_EQ(wrong, 0);
  for (int id : ids) ASSERT_EQ(list.AddID(id, false), 0);
  EXPECT_EQ(list.count(), 3000);
}

// An id changed through item() is not taken for the old one.
TEST(IndexElements, ChangedIdIsNotFoundUnderTheOldOne) {
  CQ8Index list;
  ASSERT_EQ(list.AddID(5, false), 0);
  ASSERT_EQ(list.AddID(6, false), 0);
  list.item(0)->SetObjID(9);
  EXPECT_TRUE(list.NotContains(5));
  EXPECT_FALSE(list.NotContains(9));
  ASSERT_EQ(list.AddID(5, false), 0);
  EXPECT_EQ(IdsOf(list), (std::vector<int>{9, 6, 5}));
}

TEST(IndexElements, Comparisons) {
  auto make = [](std::vector<int> ids) {
    auto list = std::make_unique<CQ8Index>();
    for (int id : ids) list->AddID(id, true);
    return list;
  };
  struct Case {
    std::vector<int> a, b;
    int compare;
    bool disjoint;
  };
  const Case kCases[] = {
      {{5, 6, 7}, {7, 5, 6}, 0, false},
      {{5, 6}, {5, 6, 7}, -1, false},
      {{5, 6}, {5, 8}, -1, false},
      {{5, 6}, {7, 8}, -1, true},
      {{}, {}, 0, true},
      {{}, {5}, -1, true},
  };
  for (const Case& c : kCases) {
    auto a = make(c.a), b = make(c.b);
    EXPECT_EQ(a->Compare(b.get()), c.compare);
    EXPECT_EQ(a->IsDisjoint(b.get()), c.disjoint);
    EXPECT_EQ(b->IsDisjoint(a.get()), c.disjoint);
  }
  auto list = make({5});
  EXPECT_TRUE(list->NotContains(6));
  EXPECT_FALSE(list->NotContains(5));
  EXPECT_FALSE(list->IsDisjoint(list.get()));
  auto empty = make({});
  EXPECT_FALSE(empty->IsDisjoint(empty.get()));
}

// ---------------------------------------------------------------------------------------------
// String lists.

// A string list kept as record 1 of "lines".
class Lines : public CQ8IndexString {
 public:
  int GetStoreName(string* out) override {
    *out = "lines";
    return 0;
  }
};

TEST_F(StoreTest, StringListWritesOneItemPerNonEmptyLine) {
  struct Case {
    const char* name;
    string text;
    string record;
  };
  const Case kCases[] = {
      {"lf", "a\nb\nb", "_item=a\r\n_item=b\r\n_item=b\r\n"},
      {"cr lf", "a\r\nb\r\n", "_item=a\r\n_item=b\r\n"},
      {"empty lines", "\n\na\r\n\r\nb\n", "_item=a\r\n_item=b\r\n"},
      // A CR that ends no line stays in the text, and the writer drops it from the value.
      {"lone cr", "a\rb\n", "_item=ab\r\n"},
      {"255 bytes", string(255, 'x') + "\r\n", "_item=" + string(255, 'x') + "\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Lines list;
    list.set_text(c.text.c_str());
    CQ8DataIO io;
    ASSERT_EQ(io.UpdateSingle(&list), 0);
    EXPECT_EQ(Get("lines"), "object 1\r\n" + c.record + "end\r\n");
    // The caller's text is left whole.
    EXPECT_EQ(list.text(), c.text);
    ASSERT_EQ(io.CloseAll(), 0);
    platform::Remove(File("lines"));
  }
}

TEST_F(StoreTest, StringListRefusesLongLinesBeforeWriting) {
  for (const string& text :
       {string(256, 'x'), "a\n" + string(256, 'x') + "\r\nb", "a\n" + string(255, 'x') + "\r"}) {
    CQ8Data data;
    Lines list;
    list.set_text(text.c_str());
    EXPECT_EQ(list.WriteData(&data), kValueTooLong);
    EXPECT_EQ(data.GetRecordCount(), 0);
  }
  CQ8Data data;
  Lines unlinked;
  EXPECT_EQ(unlinked.WriteData(&data), 0);
  EXPECT_EQ(data.GetRecordCount(), 0);
}

TEST_F(StoreTest, StringListReadsEveryItem) {
  Put("lines", "object 1\r\n_item=a\r\nkey=b\r\n_lastid=3\r\n_item=\r\nend\r\n");
  Lines list;
  ASSERT_EQ(list.Read(), 0);
  EXPECT_EQ(StringsOf(list), (std::vector<string>{"a", "b", "3", ""}));
}

TEST(StringList, AddStringKeepsTextsOnce) {
  CQ8IndexString list;
  EXPECT_EQ(list.AddString("Q8TT_NIPPO"), 0);
  EXPECT_EQ(list.AddString("Q8TM_COM"), 0);
  EXPECT_EQ(list.AddString("Q8TT_NIPPO"), 0);
  EXPECT_EQ(StringsOf(list), (std::vector<string>{"Q8TT_NIPPO", "Q8TM_COM"}));
  EXPECT_STREQ(list.StringAt(9), "");
  // The search ends at the first empty text: what stands behind it is added again.
  EXPECT_EQ(list.AddString(""), 0);
  EXPECT_EQ(list.AddString("Q8TT_INFO"), 0);
  EXPECT_EQ(list.AddString("Q8TT_INFO"), 0);
  EXPECT_EQ(StringsOf(list),
            (std::vector<string>{"Q8TT_NIPPO", "Q8TM_COM", "", "Q8TT_INFO", "Q8TT_INFO"}));
}

}  // namespace
}  // namespace q8test
