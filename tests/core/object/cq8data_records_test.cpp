// The record set in memory: adding, moving, sorting and deleting records, the items of the current
// record and its groups.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/object/cq8data.h"
#include "tests/core/object/cq8data_fixture.h"

namespace {

using std::string;
using namespace cq8data;
using q8test::DataFile;
using q8test::Dump;
using q8test::Escape;
using q8test::Ids;
using q8test::SortedIds;

// -------------------------------------------------------------------------------------------
// Records.

TEST(CQ8DataRecords, AddsRecordsAtTheHeadOrAfterTheCurrentOne) {
  CQ8Data d;
  EXPECT_EQ(d.AddRecord(nullptr, false), kQ8NullArgument);
  // Each add leaves the cursor on the new record, which decides where the next one lands. 7
  // follows 5, the true flag then puts 2 at the head, and 3 goes behind that 2.
  ASSERT_EQ(d.AddRecord("5", false), 0);
  EXPECT_EQ(d.highest_id(), 5);
  ASSERT_EQ(d.AddRecord("7", false), 0);
  ASSERT_EQ(d.AddRecord("2", true), 0);
  EXPECT_EQ(d.GetRecordID(), 2);
  ASSERT_EQ(d.AddRecord("3", false), 0);  // after the current one, 2
  EXPECT_EQ(Ids(d), "2 3 5 7");
  EXPECT_EQ(d.GetRecordCount(), 4);
  EXPECT_EQ(d.highest_id(), 7);
  // Ids are cut to 63 characters. The nines that remain are far beyond an int, so the highest id
  // stops at INT_MAX instead of wrapping.
  ASSERT_EQ(d.AddRecord(string(70, '9').c_str(), false), 0);
  EXPECT_EQ(d.current_record()->id, string(63, '9'));
  EXPECT_EQ(d.highest_id(), INT_MAX);

  // A first record sets the highest id, whatever it was.
  CQ8Data e;
  // A plain maximum taken against 0 would give 0 here rather than -4.
  ASSERT_EQ(e.AddRecord("-4", false), 0);
  EXPECT_EQ(e.highest_id(), -4);
}

TEST(CQ8DataRecords, MovesTheCursor) {
  CQ8Data d;
  EXPECT_EQ(d.MoveNext(), kQ8NotFound);
  // Without a current record the queries still answer: the id reads as -1, the record counts as
  // deleted, and a comparison gives -1 rather than the 0 of a match.
  EXPECT_EQ(d.GetRecordID(), -1);
  EXPECT_TRUE(d.IsDeleted());
  EXPECT_EQ(d.CompareId("1"), -1);
  d.MoveLast();
  EXPECT_EQ(d.current_record(), nullptr);
  d.AddRecord("1", false);
  d.AddRecord("02", false);
  d.MoveFirst();
  EXPECT_EQ(d.GetRecordID(), 1);
  EXPECT_EQ(d.MoveNext(), 0);
  EXPECT_EQ(d.GetRecordID(), 2);
  // GetRecordID reads "02" as the number 2, but CompareId compares the text, so "02" matches and
  // "2" does not.
  EXPECT_EQ(d.CompareId("02"), 0);
  EXPECT_NE(d.CompareId("2"), 0);
  // Stepping off the last record succeeds and leaves no current record. Only the step after that
  // reports kQ8NotFound, so a loop has to test current_record() and not the return code, as
  // ForEachRecord does.
  EXPECT_EQ(d.MoveNext(), 0);
  EXPECT_EQ(d.current_record(), nullptr);
  EXPECT_EQ(d.MoveNext(), kQ8NotFound);
  d.MoveLast();
  EXPECT_EQ(d.GetRecordID(), 2);
}

TEST(CQ8DataRecords, MarksDeletedByNumericId) {
  CQ8Data d;
  EXPECT_EQ(d.MarkDeleted(1), kQ8NoCurrent);
  d.AddRecord("1", false);
  d.AddRecord("07", false);
  d.AddRecord("7", false);
  // The adds left the cursor on the last record. Rewinding to 1 lets the failed search for 9 show
  // that a miss neither moves the cursor nor marks the record it is on.
  d.MoveFirst();
  EXPECT_EQ(d.MarkDeleted(9), kQ8NotFound);
  EXPECT_EQ(d.GetRecordID(), 1);
  EXPECT_FALSE(d.IsDeleted());
  // The number 7 matches "07" as well as "7". The first match in the list is marked and becomes
  // current, and the later "7" stays unmarked.
  EXPECT_EQ(d.MarkDeleted(7), 0);
  EXPECT_EQ(d.current_record()->id, "07");
  EXPECT_TRUE(d.IsDeleted());
  EXPECT_EQ(Dump(d), "[1] ; *[07] ; [7]");
}

TEST(CQ8DataRecords, MovesToAnIdAndAnOffset) {
  struct Case {
    const char* id;
    int delta;
    int rc;
    const char* current;  // nullptr: no current record
  };
  // A successful call returns the 1-based position of the record reached: "2" with -1 gives 1.
  // Running off the front gives 0 and stays on the first record. A null or absent id starts from
  // the record count, so "9" with -1 gives 4 - 1 = 3. With offset 0 the two differ: null returns
  // the count with no current record, while an absent id is kQ8NotFound.
  const Case kCases[] = {
      {"2", 0, 2, "2"},
      {"2", -1, 1, "1"},
      {"1", -1, 0, "1"},  // before the first record
      {"3", -7, 0, "1"},
      {"2", 2, 4, "4"},
      {"4", 1, kQ8NotFound, nullptr},
      {"9", 0, kQ8NotFound, nullptr},
      {"9", -1, 3, "3"},  // absent: counted from the end
      {"9", 1, kQ8NotFound, nullptr},
      {"02", 0, kQ8NotFound, nullptr},
      {nullptr, 0, 4, nullptr},
      {nullptr, -2, 2, "2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.id ? c.id : "null") + " " + std::to_string(c.delta));
    CQ8Data d;
    for (const char* id : {"1", "2", "3", "4"}) d.AddRecord(id, false);
    EXPECT_EQ(d.MoveToId(c.id, c.delta), c.rc);
    if (c.current) {
      ASSERT_NE(d.current_record(), nullptr);
      EXPECT_EQ(d.current_record()->id, c.current);
    } else {
      EXPECT_EQ(d.current_record(), nullptr);
    }
  }
  CQ8Data empty;
  // In an empty set a negative offset has no first record to stop at, so it fails as well instead
  // of returning 0.
  EXPECT_EQ(empty.MoveToId("1", -1), kQ8NotFound);
  EXPECT_EQ(empty.MoveToId("1", 0), kQ8NotFound);
}

TEST(CQ8DataRecords, MovesARecordWithinTheList) {
  struct Case {
    int position;  // 1-based position of the record to move
    int delta;
    const char* order;
  };
  // The record is placed behind the one that delta points at, which makes the two directions
  // uneven. From position 3, +1 puts it behind 4 and so moves it one place, while -2 puts it
  // behind 1, also one place. A delta past either end stops at that end.
  const Case kCases[] = {
      {3, -1, "1 2 3 4 5"},  // after its own predecessor: where it was
      {3, -2, "1 3 2 4 5"}, {3, -3, "3 1 2 4 5"}, {3, -9, "3 1 2 4 5"}, {1, -1, "1 2 3 4 5"},
      {3, 1, "1 2 4 3 5"},  {3, 2, "1 2 4 5 3"},  {3, 9, "1 2 4 5 3"},  {5, 1, "1 2 3 4 5"},
      {1, 4, "2 3 4 5 1"},  {3, 0, "1 2 3 4 5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.delta));
    CQ8Data d;
    for (const char* id : {"1", "2", "3", "4", "5"}) d.AddRecord(id, false);
    d.MoveFirst();
    for (int i = 1; i < c.position; ++i) d.MoveNext();
    // The call returns 0 even when the record stays where it was or the delta is cut short. The
    // cursor goes along with the moved record, whose id equals its old position because the ids
    // run from 1 to 5.
    EXPECT_EQ(d.MoveRecord(c.delta), 0);
    EXPECT_EQ(d.GetRecordID(), c.position);
    EXPECT_EQ(Ids(d), c.order);
  }
  CQ8Data d;
  EXPECT_EQ(d.MoveRecord(1), kQ8NotFound);
}

TEST(CQ8DataRecords, SortsByKeysThenNumericId) {
  // Missing and empty values sort lowest; values compare as unsigned bytes.
  CQ8Data d;
  struct Row {
    const char* id;
    const char* d;  // nullptr: no item
    const char* e;
  };
  // The bytes of record 6 start at 0x82, which would be negative as a signed char and sort before
  // "a". Compared as unsigned they put 6 last.
  const Row kRows[] = {
      {"1", "b", "2"}, {"10", nullptr, nullptr},   {"3", "a", nullptr},     {"4", "", "1"},
      {"5", "b", "1"}, {"6", "\x82\xa0", nullptr}, {"9", nullptr, nullptr},
  };
  for (const Row& r : kRows) {
    d.AddRecord(r.id, false);
    // Omit-empty is off so that record 4 really gets an empty "d" item. With it on, the item would
    // not be added and the row would only repeat the missing-value case.
    if (r.d) d.SetItem("d", r.d, false);
    if (r.e) d.SetItem("e", r.e);
  }
  d.MarkDeleted(3);  // deleted records are sorted too
  EXPECT_EQ(d.Sort(), 0);
  EXPECT_EQ(SortedIds(d), "1 10 3 4 5 6 9");  // no sort keys: list order
  ASSERT_EQ(d.AddSortKey("d"), 0);
  ASSERT_EQ(d.Sort(), 0);
  // Records 4, 9 and 10 tie on an empty or missing "d", so their ids decide, as numbers: 9 comes
  // before 10, where text order would reverse them. Records 1 and 5 tie on "b" in the same way.
  EXPECT_EQ(SortedIds(d), "4 9 10 3 1 5 6");
  ASSERT_EQ(d.AddSortKey("e"), 0);
  ASSERT_EQ(d.Sort(), 0);
  // The second key settles ties of the first before the id does. Record 4 has e=1 and falls behind
  // 9 and 10, which have none, and 5 with e=1 now precedes 1 with e=2.
  EXPECT_EQ(SortedIds(d), "9 10 4 3 5 1 6");
  EXPECT_EQ(Ids(d), "1 10 3 4 5 6 9");  // the list itself is unchanged

  d.MoveFirstSorted();
  // Six steps lead from the first of the seven records to the last. Unlike MoveNext, the step off
  // the end of the sorted order returns kQ8NotFound at once, while it also clears the current
  // record.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.MoveNextSorted(), 0);
  EXPECT_EQ(d.GetRecordID(), 6);
  EXPECT_EQ(d.MoveNextSorted(), kQ8NotFound);
  EXPECT_EQ(d.current_record(), nullptr);

  // ClearConditions drops the sort keys, so the next Sort falls back to list order.
  d.ClearConditions();
  ASSERT_EQ(d.Sort(), 0);
  EXPECT_EQ(SortedIds(d), "1 10 3 4 5 6 9");
  EXPECT_EQ(d.AddSortKey(nullptr), kQ8NullArgument);
}

TEST(CQ8DataRecords, ClearKeepsOnlyTheByteShift) {
  DataFile file("object 4\nk=v\nend\n");
  CQ8Data& d = file.data();
  ASSERT_EQ(file.Parse(), 0);
  // Writing a longer value than the file held makes the byte shift nonzero. With a shift of zero,
  // the later comparison could not tell a kept value from a reset one.
  d.SetItem("k", "longer");
  file.WriteCurrent("4");
  const int64_t shift = d.byte_shift();
  ASSERT_NE(shift, 0);
  // Clear resets the handle without handing it back, and the destructor of DataFile closes
  // whatever handle the record set holds. The handle is therefore saved here and put back
  // afterwards.
  const platform::Handle h = d.handle();
  d.set_data_path("data\\x");
  d.set_backup_path("tmp\\vyrtmp1");
  d.AddSortKey("k");
  d.Sort();
  d.Clear();
  EXPECT_EQ(d.GetRecordCount(), 0);
  EXPECT_EQ(d.highest_id(), 0);
  EXPECT_EQ(d.handle(), platform::kInvalidHandle);
  EXPECT_EQ(d.data_path(), "");
  EXPECT_EQ(d.backup_path(), "");
  EXPECT_FALSE(d.HasCurrentItem());
  EXPECT_EQ(d.GetGroupItemCount(), 0);
  EXPECT_EQ(d.byte_shift(), shift);
  d.set_handle(h);  // for the file's own close
  d.AddRecord("2", false);
  d.AddRecord("1", false);
  // Neither record has a "k", so a surviving sort key would make them tie and order them by id as
  // "1 2". List order "2 1" shows that the key is gone.
  d.Sort();  // the sort key went with Clear
  EXPECT_EQ(SortedIds(d), "2 1");
}

// -------------------------------------------------------------------------------------------
// Items.

TEST(CQ8DataItems, GetsItemsOfTheCurrentRecord) {
  CQ8Data d;
  string value = "untouched";
  EXPECT_EQ(d.GetItem("k", &value), kQ8NotFound);
  d.AddRecord("1", false);
  d.SetItem("k", "first");
  d.SetItem("n", "12abc");
  EXPECT_EQ(d.GetItem(nullptr, &value), kQ8NullArgument);
  // A key that is not in the record still returns 0. The value is left alone and the item cursor
  // is cleared, so HasCurrentItem is what tells a miss from a hit. Only the lack of a record gives
  // kQ8NotFound.
  EXPECT_EQ(d.GetItem("K", &value), 0);  // keys compare byte for byte
  EXPECT_EQ(value, "untouched");
  EXPECT_FALSE(d.HasCurrentItem());
  EXPECT_EQ(d.GetItem("k", &value), 0);
  EXPECT_EQ(value, "first");
  string key;
  ASSERT_EQ(d.GetCurrentItem(&key, &value), 0);
  EXPECT_EQ(key, "k");
  // A removed item is still found.
  d.SetItem("k", "");
  EXPECT_EQ(d.GetItem("k", &value), 0);
  EXPECT_EQ(value, "");
  EXPECT_TRUE(d.IsItemRemoved());

  // Item moves do not skip removed items: the first item is the removed "k", and one step further
  // is "n", whose "12abc" reads as 12.
  d.MoveFirstItem();
  d.MoveNextItem();
  int n = 0;
  ASSERT_EQ(d.GetItemInt(&n), 0);
  EXPECT_EQ(n, 12);
  d.MoveNextItem();
  EXPECT_FALSE(d.HasCurrentItem());
  // No current item counts as removed, so IsItemRemoved alone cannot tell a removed item from the
  // end of the items.
  EXPECT_TRUE(d.IsItemRemoved());
  EXPECT_EQ(d.GetItemInt(&n), kQ8NotFound);
  EXPECT_EQ(d.GetCurrentItem(&key, &value), kQ8NotFound);
}

TEST(CQ8DataItems, ReadsItemValuesAsNumbers) {
  struct Case {
    const char* value;
    int number;
  };
  // Leading white space and a sign are accepted, reading stops at the first character that is not
  // a digit, and text without a leading number gives 0. Values out of range stop at INT_MAX or
  // INT_MIN.
  const Case kCases[] = {
      {"", 0},
      {"7", 7},
      {" -7", -7},
      {"+3x", 3},
      {"x3", 0},
      {"2147483647", INT_MAX},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {"\t\n 5", 5},
  };
  for (const Case& c : kCases) {
    CQ8Data d;
    // SetItem on an empty set adds a record by itself and leaves the item current for GetItemInt.
    // Omit-empty is off because the first case needs an item with an empty value.
    d.SetItem("n", c.value, false);
    int n = -1;
    ASSERT_EQ(d.GetItemInt(&n), 0);
    EXPECT_EQ(n, c.number) << Escape(c.value);
  }
}

TEST(CQ8DataItems, SetsTheFirstItemOfAKey) {
  struct Case {
    const char* name;
    const char* key;
    const char* text;
    bool omitEmpty;
    const char* position;
    bool byKey;
    string after;
  };
  // The record before each case: a=1 b=2 a=3.
  const Case kCases[] = {
      {"replaces the first of two", "a", "x", true, nullptr, false, "[1] a=x b=2 a=3"},
      {"an empty text removes", "b", "", true, nullptr, false, "[1] a=1 !b= a=3"},
      {"an empty text without omit-empty stays", "b", "", false, nullptr, false, "[1] a=1 b= a=3"},
      {"a new key goes last", "c", "4", true, nullptr, false, "[1] a=1 b=2 a=3 c=4"},
      {"a new empty key is not added", "c", "", true, nullptr, false, "[1] a=1 b=2 a=3"},
      {"without omit-empty it is", "c", "", false, nullptr, false, "[1] a=1 b=2 a=3 c="},
      {"a null text is empty", "c", nullptr, false, nullptr, false, "[1] a=1 b=2 a=3 c="},
      {"after the item whose value is the position", "c", "4", true, "2", false,
       "[1] a=1 b=2 c=4 a=3"},
      {"an empty position is none", "c", "4", true, "", false, "[1] a=1 b=2 a=3 c=4"},
      {"the position is met before the key", "a", "x", true, "1", false, "[1] a=1 a=x b=2 a=3"},
      {"a position that no item holds", "c", "4", true, "9", false, "[1] a=1 b=2 a=3 c=4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8Data d;
    d.SetItem("a", "1");
    d.SetItem("b", "2");
    // SetItem would overwrite the first "a", so the second one is made with AddItem, which puts it
    // behind the current item "b".
    d.AddItem("a");
    d.SetItemText("3");
    EXPECT_EQ(d.SetItem(c.key, c.text, c.omitEmpty, c.position, c.byKey), 0);
    EXPECT_EQ(Dump(d), c.after);
  }
  // Positions by key number.
  CQ8Data d;
  d.SetItem("1", "a");
  d.SetItem("2", "b");
  // Matched by key, "1" finds the item 1=a and x=y goes behind it. Matched by value it would find
  // nothing, as the values are "a" and "b", and the item would go last.
  ASSERT_EQ(d.SetItem("x", "y", true, "1", true), 0);
  EXPECT_EQ(Dump(d), "[1] 1=a x=y 2=b");
  // A removed item comes back where it stood.
  d.SetItem("1", "");
  d.SetItem("1", "again");
  EXPECT_EQ(Dump(d), "[1] 1=again x=y 2=b");
  EXPECT_EQ(d.SetItem(nullptr, "v"), kQ8NullArgument);
}

TEST(CQ8DataItems, AddsItemsAfterTheCurrentOne) {
  CQ8Data d;
  // Unlike SetItem, these calls do not create a record. SetItemText also needs a current item, so
  // it still fails after the record has been added.
  EXPECT_EQ(d.AddItem("k"), kQ8NoCurrent);
  EXPECT_EQ(d.SetItemText("v"), kQ8NoCurrent);
  EXPECT_EQ(d.AppendItemLine("v"), kQ8NoCurrent);
  d.AddRecord("1", false);
  EXPECT_EQ(d.AddItem(nullptr), kQ8NullArgument);
  EXPECT_EQ(d.SetItemText("v"), kQ8NoCurrent);
  for (const char* k : {"a", "b", "c"}) {
    ASSERT_EQ(d.AddItem(k), 0);
    ASSERT_EQ(d.SetItemText(k), 0);
  }
  // The items behind the current one stay behind the new one.
  d.MoveFirstItem();
  ASSERT_EQ(d.AddItem("x"), 0);
  // A null text leaves the value empty. AppendItemLine puts the line break before its text, even
  // on an empty value, so appending 1 and 2 gives a value that starts with a break.
  ASSERT_EQ(d.SetItemText(nullptr), 0);
  ASSERT_EQ(d.AppendItemLine("1"), 0);
  ASSERT_EQ(d.AppendItemLine("2"), 0);
  EXPECT_EQ(d.AppendItemLine(nullptr), kQ8NullArgument);
  EXPECT_EQ(Dump(d), "[1] a=a x=\\n1\\n2 b=b c=c");
  // Without a current item the new one goes first.
  d.MoveNextItem();
  d.MoveNextItem();
  d.MoveNextItem();
  ASSERT_FALSE(d.HasCurrentItem());
  ASSERT_EQ(d.AddItem(string(70, 'k').c_str()), 0);
  EXPECT_EQ(d.current_record()->key(0), string(63, 'k'));
  EXPECT_EQ(d.GetItemCount(), 5);
}

TEST(CQ8DataItems, KeepsValuesThroughManyChanges) {
  // Values replaced over and over leave their old bytes behind until the record's text is
  // compacted; every value, key, group name and entry must come through that unchanged.
  DataFile file("object 1\na=first\nb=x\n\tmore\nobject g\n_item=e1\nend\nend\n");
  CQ8Data& d = file.data();
  ASSERT_EQ(file.Parse(), 0);
  const string big(1000, 'v');
  for (int i = 0; i < 40; ++i) {
    // Each round replaces a value of about 1000 bytes, so some 40 KB of old text builds up unless
    // it is compacted. Setting "b" also drops the line added in the round before, which leaves
    // just one "+" at the end.
    ASSERT_EQ(d.SetItem("a", (big + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(d.SetItem("b", std::to_string(i).c_str()), 0);
    ASSERT_EQ(d.AppendItemLine("+"), 0);
  }
  for (int i = 0; i < 10; ++i) ASSERT_EQ(d.AddGroupValue("h", (big + "h").c_str(), true), 0);
  ASSERT_EQ(d.AddGroupId("g", 2, false), 0);
  // Clearing removes the entries but keeps the group, which is why the rewritten file still has an
  // empty "h" block.
  ASSERT_EQ(d.ClearGroup("h"), 0);
  // SetGroupName renames the current group, so "g" has to be found first or the new name could go
  // to another group.
  ASSERT_EQ(d.FindGroup("g"), 0);
  ASSERT_EQ(d.SetGroupName("gg"), 0);
  string value;
  ASSERT_EQ(d.GetItem("a", &value), 0);
  EXPECT_EQ(value, big + "39");
  // The input used bare line feeds, but the rewrite ends its lines with CR LF. The second line of
  // the value of "b" is written as a line of its own that starts with a tab.
  EXPECT_EQ(file.Rewrite(), "object 1\r\na=" + big + "39\r\nb=39\r\n\t+\r\nobject gg\r\n" +
                                "_item=e1\r\n_item=2\r\nend\r\nobject h\r\nend\r\nend\r\n");
}

TEST(CQ8DataItems, AddsAndRemovesListValues) {
  // The record before each step: _lastid=5 _item=7 k=abc.
  auto make = [](CQ8Data* d) {
    d->SetItem("_lastid", "5");
    d->SetItem("_item", "7");
    d->SetItem("k", "abc");
  };
  struct Case {
    const char* name;
    void (*step)(CQ8Data*);
    string after;
  };
  // The values are looked up whatever the key, except for _lastid. Ids compare as numbers, so
  // "abc" reads as 0 and id 0 counts as present; texts compare as bytes, so "07" is new beside
  // "7".
  const Case kCases[] = {
      {"_lastid is never matched", [](CQ8Data* d) { d->AddIdValue(5, false); },
       "[1] _lastid=5 _item=7 k=abc _item=5"},
      {"a present id is not added", [](CQ8Data* d) { d->AddIdValue(7, false); },
       "[1] _lastid=5 _item=7 k=abc"},
      {"any key counts, and ids compare as numbers", [](CQ8Data* d) { d->AddIdValue(0, false); },
       "[1] _lastid=5 _item=7 k=abc"},
      {"duplicates when allowed", [](CQ8Data* d) { d->AddIdValue(7, true); },
       "[1] _lastid=5 _item=7 k=abc _item=7"},
      {"remove marks the first match", [](CQ8Data* d) { d->RemoveIdValue(7); },
       "[1] _lastid=5 !_item=7 k=abc"},
      {"remove of an absent id", [](CQ8Data* d) { d->RemoveIdValue(8); },
       "[1] _lastid=5 _item=7 k=abc"},
      {"a removed id comes back",
       [](CQ8Data* d) {
         d->RemoveIdValue(7);
         d->AddIdValue(7, false);
       },
       "[1] _lastid=5 _item=7 k=abc"},
      {"texts compare byte for byte", [](CQ8Data* d) { d->AddTextValue("07", false, nullptr); },
       "[1] _lastid=5 _item=7 k=abc _item=07"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8Data d;
    make(&d);
    c.step(&d);
    EXPECT_EQ(Dump(d), c.after);
  }
  CQ8Data d;
  // On an empty set the three calls differ: adding an id fails, removing one succeeds with nothing
  // to do, and AddValue creates the record it needs.
  EXPECT_EQ(d.AddIdValue(1, false), kQ8NoCurrent);
  EXPECT_EQ(d.RemoveIdValue(1), 0);
  bool existed = true;
  ASSERT_EQ(d.AddValue("abc", false, &existed), 0);  // adds record 1
  EXPECT_FALSE(existed);
  ASSERT_EQ(d.AddValue("abc", false, &existed), 0);
  EXPECT_TRUE(existed);
  // When duplicates are allowed, existed comes back false although "abc" is already there. It
  // means that nothing was added because of a match, not that the value is new.
  ASSERT_EQ(d.AddValue("abc", true, &existed), 0);
  EXPECT_FALSE(existed);
  EXPECT_EQ(d.AddValue(nullptr, false, &existed), kQ8NullArgument);
  EXPECT_EQ(Dump(d), "[1] _item=abc _item=abc");
  d.MoveFirstItem();
  EXPECT_FALSE(d.IsLastIdItem());
  // SetItem leaves the new item current, so IsLastIdItem now looks at "_lastid" instead of
  // "_item".
  d.SetItem("_lastid", "3");
  EXPECT_TRUE(d.IsLastIdItem());
}

// -------------------------------------------------------------------------------------------
// Groups.

TEST(CQ8DataGroups, FindsNamesAndClearsGroups) {
  CQ8Data d;
  EXPECT_EQ(d.FindGroup("g"), kQ8GroupMissing);
  EXPECT_EQ(d.SetGroupName("g"), kQ8NoGroup);
  d.AddRecord("1", false);
  EXPECT_EQ(d.SetGroupName("g"), kQ8NoGroup);
  ASSERT_EQ(d.AddGroup(), 0);
  EXPECT_EQ(d.SetGroupName(nullptr), kQ8NullArgument);
  ASSERT_EQ(d.SetGroupName("a"), 0);
  // Adding to a name that no group has creates the group, and the second id then joins it.
  ASSERT_EQ(d.AddGroupId("b", 1, false), 0);
  ASSERT_EQ(d.AddGroupId("b", 2, false), 0);
  ASSERT_EQ(d.AddGroupId("c", 3, false), 0);
  // The later adds moved the current group on. Going back to "a" makes AddGroup insert directly
  // behind it, ahead of "b".
  ASSERT_EQ(d.FindGroup("a"), 0);
  ASSERT_EQ(d.AddGroup(), 0);  // after the current group
  ASSERT_EQ(d.SetGroupName(string(70, 'n').c_str()), 0);
  EXPECT_EQ(Dump(d), "[1] <a:> <" + string(63, 'n') + ":> <b:1,2> <c:3>");

  EXPECT_EQ(d.FindGroup("B"), kQ8GroupMissing);
  EXPECT_EQ(d.GetGroupItemCount(), 1);  // the missing name leaves the last group current
  ASSERT_EQ(d.FindGroup("b"), 0);
  EXPECT_EQ(d.GetGroupItemCount(), 2);
  EXPECT_EQ(d.ClearGroup("b"), 0);
  // Clearing a group that does not exist counts as success, and an emptied group keeps its name
  // and place.
  EXPECT_EQ(d.ClearGroup("none"), 0);
  EXPECT_EQ(Dump(d), "[1] <a:> <" + string(63, 'n') + ":> <b:> <c:3>");
}

TEST(CQ8DataGroups, AddsIdsAndTextsToNamedGroups) {
  CQ8Data d;
  EXPECT_EQ(d.AddGroupValue("g", "x", false), kQ8NoCurrent);
  // AddGroupId creates a missing record but not a group without a name. AddGroupValue creates no
  // record, and it reports kQ8NoCurrent even when only the group is missing.
  EXPECT_EQ(d.AddGroupId(nullptr, 1, false), kQ8NoGroup);  // adds record 1, but there is no group
  EXPECT_EQ(d.GetRecordCount(), 1);
  EXPECT_EQ(d.AddGroupValue(nullptr, "x", false), kQ8NoCurrent);
  ASSERT_EQ(d.AddGroupId("ids", 5, false), 0);
  // A duplicate that is not allowed returns 0 and adds nothing, so the return code does not show
  // whether the entry is new. Of the three adds of 5, the first and the last take effect.
  ASSERT_EQ(d.AddGroupId("ids", 5, false), 0);
  ASSERT_EQ(d.AddGroupId("ids", 5, true), 0);
  ASSERT_EQ(d.AddGroupId(nullptr, 6, false), 0);  // the current group
  ASSERT_EQ(d.AddGroupValue("names", "a.txt", false), 0);
  ASSERT_EQ(d.AddGroupValue("names", "a.txt", false), 0);
  ASSERT_EQ(d.AddGroupValue("names", "A.txt", false), 0);
  ASSERT_EQ(d.AddGroupValue(nullptr, "b.txt", false), 0);
  EXPECT_EQ(d.AddGroupValue("names", nullptr, false), kQ8NullArgument);
  EXPECT_EQ(Dump(d), "[1] <ids:5,5,6> <names:a.txt,A.txt,b.txt>");

  ASSERT_EQ(d.FindGroup("ids"), 0);
  d.MoveFirstGroupItem();
  std::vector<int> ids;
  // The read fails once the cursor has passed the last entry, and that ends the loop.
  for (int n; d.GetGroupItemInt(&n) == 0; d.MoveNextGroupItem()) ids.push_back(n);
  EXPECT_EQ(ids, (std::vector<int>{5, 5, 6}));
  string value;
  // GetGroupItem returns kQ8NoGroup for a missing current entry too, even though "ids" is still
  // the current group here.
  EXPECT_EQ(d.GetGroupItem(&value), kQ8NoGroup);
  ASSERT_EQ(d.FindGroup("names"), 0);
  d.MoveFirstGroupItem();
  ASSERT_EQ(d.GetGroupItem(&value), 0);
  EXPECT_EQ(value, "a.txt");
  ASSERT_EQ(d.ClearGroup("names"), 0);  // the entry cursor goes with the entries
  EXPECT_EQ(d.GetGroupItem(&value), kQ8NoGroup);
}

}  // namespace

namespace {

// ReadItem tells a missing item from an empty one, whatever item the cursor was on before, and
// into a value string passes the string's refusal on with the member unchanged.
TEST(CQ8DataItems, ReadItemTellsMissingFromEmpty) {
  DataFile file("object 1\r\nempty=\r\nfull=x\r\nlong=abcdefghij\r\nend\r\n");
  ASSERT_EQ(file.Parse(), 0);
  file.data().MoveFirst();
  struct Case {
    const char* key;
    bool found;
    const char* text;  // the std::string afterwards; it starts as "old"
    int rc;            // of the read into a flag string (7 bytes at most)
    const char* flag;  // the flag afterwards; it starts as "old"
  };
  // For an absent item the two forms differ: the read into a std::string returns false, while the
  // read into a flag string returns 0 and leaves the old text. The ten letters of "long" fit the
  // std::string but exceed the seven bytes of the flag, so only that read fails.
  const Case kCases[] = {
      {"full", true, "x", 0, "x"},
      {"empty", true, "", 0, ""},
      {"absent", false, "old", 0, "old"},
      {"long", true, "abcdefghij", kValueTooLong, "old"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    string text;
    ASSERT_TRUE(file.data().ReadItem("full", &text));  // the cursor on another item first
    text = "old";
    EXPECT_EQ(file.data().ReadItem(c.key, &text), c.found);
    EXPECT_EQ(text, c.text);

    CQ8FlgStr flag;
    ASSERT_EQ(flag.Set("old"), 0);
    // The read before has moved the cursor to the item under test, or to none. It goes back to
    // "full" so that a stale cursor would show up as "x" in the flag.
    ASSERT_TRUE(file.data().ReadItem("full", &text));
    EXPECT_EQ(file.data().ReadItem(c.key, &flag), c.rc);
    EXPECT_STREQ(flag.Get(), c.flag);
  }
}

// A record set with no current record has no items to read: the read into a member fails, as
// the record classes count on to tell a missing record from one without the item.
TEST(CQ8DataItems, ReadItemWithoutRecordFails) {
  CQ8Data empty;
  CQ8FlgStr flag;
  ASSERT_EQ(flag.Set("old"), 0);
  // With a record but no such item this read returns 0, so kQ8NotFound identifies the missing
  // record. The std::string form returns false in both cases and cannot tell them apart.
  EXPECT_EQ(empty.ReadItem("full", &flag), kQ8NotFound);
  EXPECT_STREQ(flag.Get(), "old");
  string text = "old";
  EXPECT_FALSE(empty.ReadItem("full", &text));
  EXPECT_EQ(text, "old");
}

}  // namespace
