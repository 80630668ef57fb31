// Id lists and string lists.
//
// A CQ8Index is a persistent list of objects identified by id. In a data file it is one record
// whose items hold the ids (or the "_item" entries of a named group inside another object's
// record); in the database it is the rows of one select. Every element is made by NewItem, so a
// subclass decides whether its elements are plain ids or whole records that read themselves.
//
// A CQ8IndexString keeps texts instead of ids: each line of a caller's text becomes one "_item"
// value when written, and each element (a CQ8ObjString) holds one value when read.
//
// The elements are kept as CQ8ItemList keeps them; empty (null) positions are passed over.
#pragma once

#include "core/cq8string.h"
#include "core/object/cq8itemlist.h"
#include "core/object/cq8object.h"

class CQ8Data;

class CQ8Index : public CQ8ItemList {
 public:
  CQ8Index() = default;

  // Deletes every element; total and count become 0. The key, the id and the paging window stay.
  void Clear() override;
  // The list from the current record's items: one element per item whose key is not "_lastid".
  // With the detail flag set each element reads its own record by its id (a missing record
  // leaves it with its id alone); without, it gets its id only. The elements read before a
  // failure stay.
  int ReadData(CQ8Data* data) override;
  // The database select of the list's current query (cq8object_db.cpp): the page that first_row
  // and row_count give (every row by default), an element per row.
  int SelectDB() override;

  // False for the list itself (also when empty); otherwise true when no id is in both.
  virtual bool IsDisjoint(const CQ8Index* other) const;
  // -1 when the counts differ or an id of this list is missing from the other; else 0.
  virtual int Compare(const CQ8Index* other) const;
  // The selects by the ids of objects and by a key text (cq8object_db.cpp). By ids: the ids in
  // comma lists of at most 1000, each run as the select by key; the elements in the order of the
  // lists, and within each in the order the query returns them. By key: the key stored for the
  // list's query, then SelectDB; an empty key leaves the list empty.
  virtual int SelectDBByIDs(CQ8Object** objects, int count);
  virtual int SelectDBByKey(const char* key);
  // The entries ReadData makes elements of: the current record's items whose key is not
  // "_lastid" (removed items count).
  virtual int GetItemCount(CQ8Data* data);
  // The entries of the current group of the current record, removed ones included; 0 without a
  // current record or group.
  virtual int GetGroupItemCount(CQ8Data* data);
  // A new element of the list's class; base: a plain CQ8Object. Null when memory runs out.
  CQ8Object* NewItem() override;

  // The list from the "_item" entries of the named group of the current record. A missing group
  // gives 0 and leaves the list as it was; removed and "_lastid" entries are read like any other;
  // kQ8NoGroup when an entry is missing.
  int ReadGroup(CQ8Data* data, const char* name);
  // Replaces the named group's entries by the ids of the list, in order. An empty list leaves an
  // existing group empty and makes none.
  int WriteGroup(CQ8Data* data, const char* name, bool allowDuplicate);
  // Appends an element with the id unless it is held already (and duplicates are not allowed).
  // 0, or kQ8NoMemory with the list unchanged.
  int AddID(int id, bool allowDuplicate);
  // Deletes the first element with the id; the following ones close the gap.
  void RemoveByID(int id);
  // Deletes the element at the position; a position outside the list does nothing.
  void RemoveAt(int position);

 private:
  // Reads or identifies one element by the id found in a list entry.
  int LoadElement(CQ8Object* element, int id);
};

// One text of a string list.
class CQ8ObjString : public CQ8Object {
 public:
  CQ8ObjString() = default;

  // Sets the current item's value into the text; GetCurrentItem's result (kQ8NotFound without a
  // current item), or the text's.
  virtual int ReadValue(CQ8Data* data);

  CQ8String& text() { return text_; }
  const CQ8String& text() const { return text_; }

 private:
  CQ8String text_;
};

class CQ8IndexString : public CQ8Index {
 public:
  // Lines of a written text must be shorter than this.
  static constexpr size_t kLineLimit = 256;

  CQ8IndexString() = default;

  // Every non-empty line of the linked text (lines end at LF; a CR before the LF is not part of
  // the line) as an "_item" value of the current record, duplicates kept; record "1" is made
  // when there is none. Nothing linked: 0. A line of kLineLimit bytes or more gives
  // kValueTooLong before anything is written. The linked text is not changed.
  int WriteData(CQ8Data* data) override;
  // One element per item of the current record, each holding the item's value.
  int ReadData(CQ8Data* data) override;
  CQ8Object* NewItem() override;

  // Appends an element with the text unless an element before the first empty one holds it
  // already. 0, or kQ8NoMemory with the list unchanged.
  int AddString(const char* text);
  // The text at the position; "" for an empty position or one outside the list.
  const char* StringAt(int position) const;

  // The multi-line text WriteData writes. The caller owns it and keeps it alive while linked.
  void set_text(const char* text) { text_ = text; }
  const char* text() const { return text_; }

 private:
  const char* text_ = nullptr;
};
