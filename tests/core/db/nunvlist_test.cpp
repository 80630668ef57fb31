/*
 * Pins down an ordered list of name/value pairs and a small text buffer, mostly through tables of
 * cases. A typical test builds a fresh list with Fill, makes one call, checks its return code and
 * then compares the whole content through Dump, so a refused call must also leave the content as
 * it was. A result is 0 for success, a kNU code for failure, or for searching, removing by name
 * and setting by name a number of items. A null name or value stays distinct from an empty text
 * throughout.
 */
#include "core/db/nunvlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names and values in order; a missing name or value reads as "(null)".
std::vector<std::string> Dump(const NUNVList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.count(); ++i) {
    const char* name = nullptr;
    const char* value = nullptr;
    // ASSERT leaves the function with a plain return, which a function returning a vector cannot
    // do, so a failed read is only recorded here and the loop goes on.
    EXPECT_EQ(list.GetNameAt(i, &name), 0);
    EXPECT_EQ(list.GetValueAt(i, &value), 0);
    // Null is replaced before it can reach a std::string, which must not be built from a null
    // pointer. An item whose text really is "(null)" would look the same here, so the cases avoid
    // it.
    out.push_back(std::string(name ? name : "(null)") + "=" + (value ? value : "(null)"));
  }
  return out;
}

void Fill(NUNVList* list, const std::vector<std::pair<const char*, const char*>>& items) {
  // A failed ASSERT leaves only Fill. The calling test goes on with a shorter list, so read the
  // first reported failure before the later ones.
  for (const auto& [name, value] : items) ASSERT_EQ(list->AddString(name, value), 0);
}

TEST(NUNVList, CapacityDefaultsTo128) {
  // Zero and negative sizes fall back to the default, while a positive size such as 3 is taken as
  // given.
  for (int n : {0, -5}) EXPECT_EQ(NUNVList(n).capacity(), 128) << n;
  EXPECT_EQ(NUNVList().capacity(), 128);
  EXPECT_EQ(NUNVList(3).capacity(), 3);
}

TEST(NUNVList, InsertPositionsAndArguments) {
  struct Case {
    int index;
    int rc;
    std::vector<std::string> after;
  };
  // Valid positions run from 0 to count, so with two items 0, 1 and 2 are accepted and -1 and 3
  // are refused.
  const Case kCases[] = {
      {-1, kNUBadArgument, {"a=1", "b=2"}}, {0, 0, {"x=9", "a=1", "b=2"}},
      {1, 0, {"a=1", "x=9", "b=2"}},        {2, 0, {"a=1", "b=2", "x=9"}},  // index count appends
      {3, kNUBadArgument, {"a=1", "b=2"}},
  };
  for (const auto& c : kCases) {
    NUNVList list;
    Fill(&list, {{"a", "1"}, {"b", "2"}});
    // The length counts bytes including the closing NUL, hence 2 for "9".
    EXPECT_EQ(list.Insert("x", "9", 2, c.index), c.rc) << c.index;
    EXPECT_EQ(Dump(list), c.after) << c.index;
  }
  NUNVList empty;
  // In an empty list index 0 equals count, so this is the appending case as well.
  EXPECT_EQ(empty.Insert("x", "9", 2, 0), 0);
  EXPECT_EQ(Dump(empty), std::vector<std::string>{"x=9"});
}

TEST(NUNVList, ValueBlockArguments) {
  struct Case {
    const char* value;
    int length;
    int rc;
  };
  // A value of length 0 cannot be allocated; a null value makes an item without value.
  const Case kCases[] = {
      {"v", 2, 0},     {"v", 0, kNUNoMemory}, {"v", -1, kNUBadArgument},
      {nullptr, 0, 0}, {nullptr, 7, 0},       {nullptr, -1, kNUBadArgument},
  };
  for (const auto& c : kCases) {
    NUNVList list;
    EXPECT_EQ(list.Add("n", c.value, c.length), c.rc) << c.length;
    EXPECT_EQ(list.count(), c.rc == 0 ? 1 : 0);
    // Where Add was refused the list is still empty, so index 0 does not exist. The answer is then
    // kNUNoItem even for length -1, which shows that the index is checked before the value and its
    // length.
    EXPECT_EQ(list.SetValueAt(c.value, c.length, 0), c.rc == 0 ? c.rc : kNUNoItem);
  }
  // A text of length 0 still stores its NUL, so the value is there and reads as "".
  NUNVList list;
  ASSERT_EQ(list.AddString("n", ""), 0);
  const char* value = nullptr;
  ASSERT_EQ(list.GetValueAt(0, &value), 0);
  ASSERT_NE(value, nullptr);
  EXPECT_STREQ(value, "");
  // A block without a NUL of its own still reads as a text of its bytes.
  ASSERT_EQ(list.SetValueAt("abc", 2, 0), 0);
  ASSERT_EQ(list.GetValueAt(0, &value), 0);
  EXPECT_STREQ(value, "ab");
}

TEST(NUNVList, GrowsByDoublingAndKeepsItems) {
  NUNVList list;
  // One item more than the default capacity: the 129th add finds 128 places taken and doubles them
  // to 256.
  for (int i = 0; i < 129; ++i) {
    const std::string v = std::to_string(i);
    ASSERT_EQ(list.AddString(v.c_str(), v.c_str()), 0);
  }
  EXPECT_EQ(list.capacity(), 256);
  ASSERT_EQ(list.count(), 129);
  for (int i = 0; i < 129; ++i) {
    const char* value = nullptr;
    ASSERT_EQ(list.GetValueAt(i, &value), 0);
    EXPECT_EQ(value, std::to_string(i));
  }
  NUNVList small(1);
  ASSERT_EQ(small.AddString("a", "1"), 0);
  // Growing and shifting in one call: the single place is taken, so the capacity goes from 1 to 2
  // and "a" moves to index 1 to make room at the front.
  ASSERT_EQ(small.Insert("b", "2", 2, 0), 0);
  EXPECT_EQ(small.capacity(), 2);
  EXPECT_EQ(Dump(small), (std::vector<std::string>{"b=2", "a=1"}));
}

TEST(NUNVList, FindByExactNameOrIgnoringCase) {
  NUNVList list;
  // "ID" stands before both "id" items, so the exact search for "id" has to pass over it and finds
  // "lower", while the search ignoring case stops at it and finds "upper".
  Fill(&list,
       {{nullptr, "unnamed"}, {"ID", "upper"}, {"id", "lower"}, {"id", "second"}, {"Name", "n"}});
  struct Case {
    const char* name;
    bool noCase;
    int rc;
    const char* value;
  };
  const Case kCases[] = {
      {"id", false, 1, "lower"},  // the first of two
      {"ID", false, 1, "upper"},
      {"iD", false, 0, nullptr},
      {"id", true, 1, "upper"},
      {"NAME", true, 1, "n"},
      {"Nam", true, 0, nullptr},
      {nullptr, false, 1, "unnamed"},  // a null name takes the first item
      {nullptr, true, 1, "unnamed"},
      {"", false, 0, nullptr},  // items without a name are skipped
  };
  for (const auto& c : kCases) {
    const char* value = nullptr;
    const int rc = c.noCase ? list.FindNoCase(c.name, &value) : list.Find(c.name, &value);
    EXPECT_EQ(rc, c.rc) << (c.name ? c.name : "(null)") << c.noCase;
    // The value is compared only after a hit; what a miss leaves in the out pointer is not fixed
    // by this test.
    if (c.rc == 1) {
      EXPECT_STREQ(value, c.value) << (c.name ? c.name : "(null)");
    }
  }
  EXPECT_EQ(list.Find("id", nullptr), kNUBadArgument);
  EXPECT_EQ(list.FindNoCase("id", nullptr), kNUBadArgument);
  // Bytes above 0x7F are not letters: no folding happens there.
  NUNVList sjis;
  Fill(&sjis, {{"\x82\x60", "fullwidth A"}});
  const char* value = nullptr;
  // In Shift_JIS these two bytes are the lower case of the stored fullwidth letter. The second
  // bytes, 0x60 and 0x81, must match as they are, so the search misses.
  EXPECT_EQ(sjis.FindNoCase("\x82\x81", &value), 0);
}

TEST(NUNVList, RemoveKeepsTheOrderOfTheRest) {
  struct Case {
    const char* name;
    int rc;
    std::vector<std::string> after;
  };
  // The result is the number of items removed. "x" sits at the front, in the middle and at the
  // end, so one call covers a gap at each place, and a null name empties the list.
  const Case kCases[] = {
      {"x", 3, {"a=2", "(null)=4"}},
      {"a", 1, {"x=1", "x=3", "(null)=4", "x=5"}},
      {"none", 0, {"x=1", "a=2", "x=3", "(null)=4", "x=5"}},
      {nullptr, 5, {}},
  };
  for (const auto& c : kCases) {
    NUNVList list;
    Fill(&list, {{"x", "1"}, {"a", "2"}, {"x", "3"}, {nullptr, "4"}, {"x", "5"}});
    EXPECT_EQ(list.Remove(c.name), c.rc);
    EXPECT_EQ(Dump(list), c.after);
    // The list stays usable at its end after compaction.
    ASSERT_EQ(list.AddString("z", "9"), 0);
    EXPECT_EQ(Dump(list).back(), "z=9");
  }
}

TEST(NUNVList, RemoveAtRange) {
  struct Case {
    int index;
    int rc;
    std::vector<std::string> after;
  };
  // A negative index gives kNUNoItem here, unlike Insert, which answers kNUBadArgument for it.
  const Case kCases[] = {
      {0, 0, {"b=2", "c=3"}},
      {2, 0, {"a=1", "b=2"}},
      {3, kNUNoItem, {"a=1", "b=2", "c=3"}},
      {-1, kNUNoItem, {"a=1", "b=2", "c=3"}},
  };
  for (const auto& c : kCases) {
    NUNVList list;
    Fill(&list, {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    EXPECT_EQ(list.RemoveAt(c.index), c.rc) << c.index;
    EXPECT_EQ(Dump(list), c.after) << c.index;
  }
}

TEST(NUNVList, SetValuesByName) {
  struct Case {
    const char* name;
    const char* value;
    int length;
    int rc;
    std::vector<std::string> after;
  };
  const Case kCases[] = {
      {"k", "v", 2, 2, {"k=v", "(null)=2", "k=v"}},
      {nullptr, "v", 2, 3, {"k=v", "(null)=v", "k=v"}},  // null names every item
      {"", "v", 2, 0, {"k=1", "(null)=2", "k=3"}},       // unnamed items match only null
      {"k", nullptr, 0, 2, {"k=(null)", "(null)=2", "k=(null)"}},
      {"k", "v", 0, kNUNoMemory, {"k=1", "(null)=2", "k=3"}},
      {"k", "v", -2, kNUBadArgument, {"k=1", "(null)=2", "k=3"}},
  };
  for (const auto& c : kCases) {
    NUNVList list;
    Fill(&list, {{"k", "1"}, {nullptr, "2"}, {"k", "3"}});
    EXPECT_EQ(list.SetValues(c.name, c.value, c.length), c.rc);
    // A refused value leaves every matching item with its old text, so a caller does not have to
    // undo a partial change.
    EXPECT_EQ(Dump(list), c.after);
  }
}

TEST(NUNVList, ReadAtIndexCodes) {
  NUNVList list;
  Fill(&list, {{"a", "1"}});
  const char* out = nullptr;
  struct Case {
    int index;
    bool withOut;
    int rc;
  };
  // The last case has a valid index, so the missing out pointer is the only reason for its
  // refusal.
  const Case kCases[] = {
      {0, true, 0}, {1, true, kNUNoItem}, {-1, true, kNUNoItem}, {0, false, kNUBadArgument}};
  for (const auto& c : kCases) {
    EXPECT_EQ(list.GetNameAt(c.index, c.withOut ? &out : nullptr), c.rc) << c.index;
    EXPECT_EQ(list.GetValueAt(c.index, c.withOut ? &out : nullptr), c.rc) << c.index;
  }
  EXPECT_EQ(list.SetValueAt("v", 2, 1), kNUNoItem);
  EXPECT_EQ(list.SetValueAt("v", 2, -1), kNUNoItem);
}

TEST(NUNVList, CloneCopiesValuesAsTexts) {
  NUNVList list(4);
  Fill(&list, {{"a", "1"}, {nullptr, "2"}, {"c", nullptr}});
  // The literal supplies four bytes: x, NUL, y and the closing NUL. Dump reads a value as text and
  // so shows d=x.
  ASSERT_EQ(list.Add("d", "x\0y", 4), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(list.AddString("e", "5"), 0);
  std::unique_ptr<NUNVList> copy = list.Clone();
  ASSERT_NE(copy, nullptr);
  // Seven items outgrew the source's starting capacity of 4, yet the copy has the default 128: the
  // capacity is not carried over.
  EXPECT_EQ(copy->capacity(), 128);
  EXPECT_EQ(Dump(*copy),
            (std::vector<std::string>{"a=1", "(null)=2", "c=(null)", "d=x", "e=5", "e=5", "e=5"}));
  // The copy owns its items.
  list.Remove(nullptr);
  EXPECT_EQ(copy->count(), 7);
}

TEST(NUNVList, ConcatAndStrLen) {
  EXPECT_EQ(NUNVList::Concat("ab", "cd"), std::optional<std::string>("abcd"));
  // A null second part adds nothing, but a null first part gives no result at all.
  EXPECT_EQ(NUNVList::Concat("ab", nullptr), std::optional<std::string>("ab"));
  EXPECT_EQ(NUNVList::Concat(nullptr, "cd"), std::nullopt);
  EXPECT_EQ(NUNVList::StrLen(nullptr), 0);
  EXPECT_EQ(NUNVList::StrLen("abc"), 3);
}

TEST(NUString, FixedSize) {
  struct Case {
    const char* text;
    int n;
    int rc;
    std::string stored;
  };
  // Size 8 holds seven bytes; a text is refused only when both its length and n reach 8.
  const Case kCases[] = {
      {"abcdefg", 7, 0, "abcdefg"},
      {"abcdefgh", 8, kNUTooLong, "old"},
      {"abcdefghij", 3, 0, "abc"},
      {"abcdefghij", 7, 0, "abcdefg"},
      {"abc", 10, 0, "abc"},
      {nullptr, 0, 0, ""},
      {"abc", -1, kNUBadArgument, "old"},
  };
  for (const auto& c : kCases) {
    NUString s(8);
    // The earlier text makes a refusal visible: after an error code the buffer must still read
    // "old".
    ASSERT_EQ(s.Set("old"), 0);
    // Ten bytes with n = 3 pass because only three are taken, and "abc" with n = 10 passes because
    // the text ends after three.
    EXPECT_EQ(s.SetN(c.text, c.n), c.rc) << (c.text ? c.text : "(null)") << " " << c.n;
    EXPECT_EQ(s.Get(), c.stored) << (c.text ? c.text : "(null)") << " " << c.n;
  }
  NUString s(8);
  EXPECT_EQ(s.Set("abcdefgh"), kNUTooLong);
  EXPECT_STREQ(s.Get(), "");
  ASSERT_EQ(s.Set("longer1"), 0);
  ASSERT_EQ(s.Set("ab"), 0);  // the rest of the old text is gone
  EXPECT_STREQ(s.Get(), "ab");
}

TEST(NUString, GrowingBuffer) {
  struct Case {
    const char* text;
    int n;
    std::string stored;
  };
  const Case kCases[] = {
      {"abcdef", 3, "abc"}, {"abcdef", 6, "abcdef"}, {"ab", 5, "ab"}, {nullptr, 4, ""}, {"", 0, ""},
  };
  for (const auto& c : kCases) {
    NUString s;
    // A longer text is stored first, so leftovers from it would show up behind a shorter new one.
    ASSERT_EQ(s.Set("a much longer old text"), 0);
    EXPECT_EQ(s.SetN(c.text, c.n), 0);
    EXPECT_EQ(s.Get(), c.stored);
  }
  const std::string big(9000, 'x');
  NUString s;
  ASSERT_EQ(s.Set("short"), 0);
  ASSERT_EQ(s.Set(big.c_str()), 0);
  EXPECT_EQ(s.Get(), big);
}

TEST(NUString, EmptyClearAndSlash) {
  NUString growing;
  EXPECT_STREQ(growing.Get(), "");
  EXPECT_TRUE(growing.IsEmpty());
  // The slash is added without looking at the content, so an empty text becomes "/".
  ASSERT_EQ(growing.AppendSlash(), 0);
  EXPECT_STREQ(growing.Get(), "/");
  ASSERT_EQ(growing.Set("dir"), 0);
  EXPECT_FALSE(growing.IsEmpty());
  ASSERT_EQ(growing.AppendSlash(), 0);
  EXPECT_STREQ(growing.Get(), "dir/");
  growing.Clear();
  EXPECT_TRUE(growing.IsEmpty());
  EXPECT_STREQ(growing.Get(), "");

  NUString fixed(4);
  ASSERT_EQ(fixed.Set("ab"), 0);
  ASSERT_EQ(fixed.AppendSlash(), 0);
  EXPECT_STREQ(fixed.Get(), "ab/");
  EXPECT_EQ(fixed.AppendSlash(), kNUTooLong);  // no room in four bytes
  EXPECT_STREQ(fixed.Get(), "ab/");
  fixed.Clear();
  EXPECT_TRUE(fixed.IsEmpty());
  ASSERT_EQ(fixed.Set("abc"), 0);  // the buffer kept its size
  EXPECT_STREQ(fixed.Get(), "abc");
  // One byte has room for the closing NUL alone, so even a single slash is refused.
  EXPECT_EQ(NUString(1).AppendSlash(), kNUTooLong);
}

}  // namespace
