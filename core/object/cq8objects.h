// CQ8Objects: the base of every collection of whole objects, read from one multi-object data file
// (each record one element) or, through the database layer, from the rows of one select. The list
// owns its elements; a list class says what an element is (NewItem), may drop elements as they
// are loaded (IsExcluded) and may prepare, filter and order the records (InitData, SetConditions,
// SetSortKeys).
//
// Reading a file: CQ8DatasIO::OpenObjects, then CQ8DatasIO::ReadObjects, in one transaction.
#pragma once

#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/object/cq8object.h"

class CQ8Objects : public CQ8Object {
 public:
  // A list's select does not run SelectSubDB: the select-sub flag starts cleared.
  CQ8Objects();
  // Deletes the elements that are left. A list class whose DeleteItem does more than delete
  // empties itself (ClearItems) in its own destructor, where its override still runs.
  ~CQ8Objects() override;

  virtual bool NotContains(int id);
  // False for the list itself; otherwise true when no id occurs in both.
  virtual bool IsDisjoint(CQ8Objects* other);
  // Database forms; until the database layer of the lists stands they give kQ8NotOffered.
  virtual int SelectDBArray();
  virtual int SelectDBArrayByKey(const char* key);
  virtual int SelectDBArrayByIDs(CQ8Object** objects, int count);
  // Asked for every element once it is loaded; true drops it. Base: false.
  virtual bool IsExcluded(CQ8Object* item);
  // Unless duplicates are allowed, an id already held changes nothing (0). Otherwise a new
  // element with the id is appended; kQ8NoMemory when no element can be made (always for the
  // base class).
  virtual int AddID(int id, bool allowDuplicate);
  virtual void RemoveByID(int id);
  // A position outside the list does nothing.
  virtual void RemoveAt(int position);
  virtual void DeleteItem(CQ8Object* item);
  // A new element of the list's class. Base: none.
  virtual CQ8Object* NewItem();
  // The record walk that ReadDatas uses; base: the record set's own, in sorted order when sorted.
  virtual int GetRecordCount(CQ8Data* data);
  virtual int MoveFirstRecord(CQ8Data* data);
  virtual int MoveNextRecord(CQ8Data* data);
  virtual int GetRecordID(CQ8Data* data);
  // Builds one element per record: NewItem, the record's id, the element's ReadData, IsExcluded.
  // A count of 0 or less is returned unchanged; an element's failure ends the read, keeping the
  // elements before it.
  virtual int ReadDatas(CQ8Data* data);
  // Hooks on the record set. Base: 0, nothing added.
  virtual int SetAscentKeys(CQ8Data* data);
  virtual int SetSortKeys(CQ8Data* data);
  virtual int SetConditions(CQ8Data* data);

  // Deletes every element; total and count become 0. The key, the id and the paging window stay.
  void ClearItems();

  int count() const { return static_cast<int>(items_.size()); }
  CQ8Object* item(int position) const { return items_[position]; }
  int total() const { return total_; }
  CQ8String& key() { return key_; }
  int first_row() const { return first_row_; }
  void set_first_row(int row) { first_row_ = row; }
  int row_count() const { return row_count_; }
  void set_row_count(int rows) { row_count_ = rows; }

 protected:
  int total_ = 0;
  std::vector<CQ8Object*> items_;  // owned; freed through DeleteItem

 private:
  int first_row_ = -1;
  int row_count_ = 0;
  CQ8String key_;
};
