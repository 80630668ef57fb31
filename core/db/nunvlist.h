// The SQL layer's small collections: NUNVList, an ordered list of owned name/value pairs (query
// rows, statement parameters, the route list from table-name prefix to database file), and
// NUString, a byte string whose buffer is either of a fixed size or follows each text.
//
// A value is a block of bytes whose length the list does not keep: callers that store texts pass
// the text length plus one, so the NUL is part of the block, and read values back as texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Result codes of both classes; they are distinct from the value-string codes.
constexpr int kNUNoArray = -1;      // the item array could not be allocated
constexpr int kNUBadArgument = -2;  // bad insert index, null out pointer, negative length
constexpr int kNUNoMemory = -3;     // an allocation failed, or a value of length 0 was given
constexpr int kNUNoItem = -4;       // index out of range, or an empty slot
constexpr int kNUTooLong = -30;     // the text does not fit a fixed-size string

class NUNVList {
 public:
  static constexpr int kDefaultCapacity = 128;

  NUNVList();                       // capacity 128
  explicit NUNVList(int capacity);  // capacity <= 0 means 128
  ~NUNVList();
  NUNVList(const NUNVList&) = delete;
  NUNVList& operator=(const NUNVList&) = delete;

  // Creates an item at index (0..count) holding a copy of name (may be null) and of length bytes
  // of value (may be null: no value). Later items move up by one; a full array doubles first.
  // 0, or a code; on failure the list is as it was.
  int Insert(const char* name, const void* value, int length, int index);
  int Add(const char* name, const void* value, int length);  // Insert at count
  int AddString(const char* name, const char* text);         // Add with strlen(text) + 1

  // Replaces the value of every item named name (every item when name is null; an item without a
  // name matches only a null name). The number changed, or the first failure's code.
  int SetValues(const char* name, const void* value, int length);
  int SetValueAt(const void* value, int length, int index);

  // Removes every item named name (all when null), keeping the order of the rest; how many went.
  int Remove(const char* name);
  int RemoveAt(int index);

  // The value of the first item whose name equals name (a null name takes the first item; items
  // without a name are skipped). 1 found, 0 not found. FindNoCase folds ASCII letters only.
  int Find(const char* name, const char** value) const;
  int FindNoCase(const char* name, const char** value) const;

  // Read the item at index; a missing name or value reads as null.
  int GetNameAt(int index, const char** name) const;
  int GetValueAt(int index, const char** value) const;

  // Doubles the capacity; kNUNoMemory leaves the list unchanged.
  int Grow();

  // A list of capacity 128 with a copy of every item, each value copied as a text (cut at its
  // first NUL); null when any step fails.
  std::unique_ptr<NUNVList> Clone() const;

  // "%s%s" of a and b (a null b counts as ""); nothing when a is null.
  static std::optional<std::string> Concat(const char* a, const char* b);
  static int StrLen(const char* text);  // 0 for null

  int count() const { return count_; }
  int capacity() const { return capacity_; }

 private:
  struct Item;
  using Slot = std::unique_ptr<Item>;

  bool Init(int capacity);
  static int NewItem(Slot* slot, const char* name, const void* value, int length);
  static int SetItemValue(Item* item, const void* value, int length);
  template <typename Equal>
  int FindBy(const char* name, const char** value, Equal equal) const;

  int capacity_ = 0;
  int count_ = 0;
  std::unique_ptr<Slot[]> items_;  // null when its allocation failed
};

class NUString {
 public:
  // fixedSize is the buffer size including the NUL; 0 lets the buffer follow each text.
  explicit NUString(uint32_t fixedSize = 0);

  const char* Get() const;  // never null
  // Stores the first n bytes of text (null counts as ""). A fixed-size string refuses a text
  // when both its length and n reach the size (kNUTooLong, the old text stays) and otherwise
  // cuts it to size - 1 bytes; a growing one pads a short text with zero bytes up to n.
  int SetN(const char* text, int n);
  int Set(const char* text);  // SetN with the text's whole length
  bool IsEmpty() const;
  // A fixed-size buffer is zero-filled and kept; a growing one is released.
  void Clear();
  // Appends "/" (a missing text becomes "/"). A fixed-size string that has no room left answers
  // kNUTooLong.
  int AppendSlash();

 private:
  uint32_t fixedSize_;
  bool held_ = false;   // false until the first store, and after Clear of a growing string
  std::string buffer_;  // the whole buffer, its NUL included
};
