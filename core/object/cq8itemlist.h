// The owned-element list under CQ8Index and CQ8Objects. Both keep their elements the same way:
// owned objects in order, made by the list class's NewItem and destroyed by its DeleteItem, with
// the database select's total, paging window and key beside them. What the elements are and how
// a list reads them stays with each list class.
//
// Element positions may be empty (null): a paged database load leaves the positions before its
// page empty so that position k is result row k. Every operation here passes over them.
//
// Lookups by id go through an index of first positions, so that collecting many distinct ids
// stays linear. The index follows every change made through this class. An id changed through
// item() afterwards is no longer found under its old value, but is found under its new one only
// once the index is built again (after a removal, or a lookup of the old value).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/cq8string.h"
#include "core/object/cq8object.h"

class CQ8ItemList : public CQ8Object {
 public:
  // Deletes the elements left. Overrides of DeleteItem no longer run here: a list class whose
  // DeleteItem does more than delete the element empties itself in its own destructor.
  ~CQ8ItemList() override;

  // True when no element has the id.
  virtual bool NotContains(int id) const;
  // Destroys one element (null is allowed).
  virtual void DeleteItem(CQ8Object* element);
  // A new element of the list's class; null when none is made.
  virtual CQ8Object* NewItem() = 0;
  // Asked for every element once it is loaded; true drops it. Base: false.
  virtual bool IsExcluded(CQ8Object* element);

  int count() const { return static_cast<int>(items_.size()); }
  // The element at the position; null for an empty position or one outside the list.
  CQ8Object* item(int position) const;
  // Rows found by the last database select.
  int total() const { return total_; }
  void set_total(int total) { total_ = total; }
  // The page a database select loads: rows first_row .. first_row + row_count - 1.
  int first_row() const { return first_row_; }
  void set_first_row(int row) { first_row_ = row; }
  int row_count() const { return row_count_; }
  void set_row_count(int rows) { row_count_ = rows; }
  // The text a select by key puts into its query.
  CQ8String& key() { return key_; }
  const CQ8String& key() const { return key_; }

  // Filling, as a read or a database load does it. Room for n elements: 0, or kQ8NoMemory.
  int ReserveItems(int n);
  // Makes and appends one element through NewItem; null (nothing appended) when none is made.
  CQ8Object* AppendNewItem();
  // Appends an empty position (one before the page of a paged load): 0, or kQ8NoMemory.
  int AppendEmpty();
  // Deletes the last element through DeleteItem (an excluded one, or one that failed).
  void DropLast();

 protected:
  CQ8ItemList();

  // Deletes every element through DeleteItem and frees the array; total stays.
  void DeleteItems();
  // DeleteItems, and total becomes 0. The key, the id and the paging window stay.
  void ClearItems();

  // False for the list itself (also when empty); otherwise true when no id is in both.
  bool SharesNoID(const CQ8ItemList* other) const;
  // Appends an element with the id unless it is held already (and duplicates are not allowed).
  // 0, or kQ8NoMemory with the list unchanged.
  int AppendID(int id, bool allowDuplicate);
  // The position of the first element with the id; -1 when none has it.
  int PositionOf(int id) const;
  // Deletes the element at the position; the following ones close the gap. A position outside
  // the list does nothing.
  void EraseAt(int position);

  // The elements, in order; a null position is empty. Derived classes read them; changes go
  // through the operations above, which keep the id index in step.
  std::vector<std::unique_ptr<CQ8Object>> items_;

 private:
  // Brings the index up to the end of the list; false when memory ran out (the index is then
  // dropped and lookups scan).
  bool ExtendIndex() const;
  void DropIndex() const;

  // Each id's first position, for the positions below indexed_.
  class IdIndex;
  mutable std::unique_ptr<IdIndex> index_;  // made at the first lookup
  mutable size_t indexed_ = 0;
  CQ8String key_;
  int total_ = 0;
  int first_row_ = -1;
  int row_count_ = 0;
};
