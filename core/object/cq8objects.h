// Object lists. A CQ8Objects is a collection of whole objects: the rows of one database select or
// the records of one data file that holds many objects (the notices of a report, a master, the
// parts of a form). Each record becomes one element, made by NewItem and left to read itself.
//
// Reading a file is two steps inside one transaction: CQ8DatasIO::OpenObjects, which prepares the
// record set through InitData and SetConditions and reads the file, then CQ8DatasIO::ReadObjects,
// which sorts the records by the keys SetSortKeys adds and builds the elements with ReadDatas.
//
// Element positions may be empty (null): a paged database load leaves the positions before its
// page empty. Every operation here passes over them.
#pragma once

#include <memory>
#include <vector>

#include "core/cq8string.h"
#include "core/object/cq8object.h"

class CQ8Data;

class CQ8Objects : public CQ8Object {
  // A database select fills the positions of a page, the empty ones before it included.
  friend class Q8CdDB;

 public:
  // A list's select does not run SelectSubDB: the select-sub flag starts cleared.
  CQ8Objects();
  // Deletes the elements left. Overrides of DeleteItem no longer run here: a list class whose
  // DeleteItem does more than delete the element empties itself in its own destructor.
  ~CQ8Objects() override;

  // True when no element has the id.
  virtual bool NotContains(int id) const;
  // False for the list itself (also when empty); otherwise true when no id is in both.
  virtual bool IsDisjoint(const CQ8Objects* other) const;
  // The database selects of the list (cq8object_db.cpp), as CQ8Index::SelectDB, SelectDBByKey
  // and SelectDBByIDs.
  virtual int SelectDBArray();
  virtual int SelectDBArrayByKey(const char* key);
  virtual int SelectDBArrayByIDs(CQ8Object** objects, int count);
  // Asked for every element once it is loaded, from a file or a select; true drops it. Base:
  // false.
  virtual bool IsExcluded(CQ8Object* element);
  // Appends an element with the id unless it is held already (and duplicates are not allowed).
  // kQ8NoMemory, the list unchanged, when no element can be made (always for the base class).
  virtual int AddID(int id, bool allowDuplicate);
  // RemoveAt of the first element with the id; nothing when absent.
  virtual void RemoveByID(int id);
  // Deletes the element at the position; the following ones close the gap. A position outside
  // the list does nothing.
  virtual void RemoveAt(int position);
  // Destroys one element (null is allowed).
  virtual void DeleteItem(CQ8Object* element);
  // A new element of the list's class. Base: none (every list class makes its own).
  virtual CQ8Object* NewItem();
  // The record walk ReadDatas uses: the record set's count, first and next record in sorted
  // order (file order when unsorted), and the current record's numeric id.
  virtual int GetRecordCount(CQ8Data* data);
  virtual int MoveFirstRecord(CQ8Data* data);
  virtual int MoveNextRecord(CQ8Data* data);
  virtual int GetRecordID(CQ8Data* data);
  // One element per record: made by NewItem, given the record's id, read with its ReadData, then
  // dropped when IsExcluded says so. Elements read before a failure stay.
  virtual int ReadDatas(CQ8Data* data);
  // A hook for a list's ascending sort keys; nothing calls it. Base: 0.
  virtual int SetAscentKeys(CQ8Data* data);
  // Adds the sort keys (CQ8Data::AddSortKey) just before the records are sorted. Base: 0.
  virtual int SetSortKeys(CQ8Data* data);
  // Prepares the new, empty record set before the file is read into it. Base: 0.
  virtual int SetConditions(CQ8Data* data);

  // Deletes every element; total and count become 0. The key, the id and the paging window stay.
  void ClearItems();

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

 protected:
  // Makes and appends one element through NewItem; null (nothing appended) when none is made.
  CQ8Object* AppendNewItem();
  // Deletes the last element through DeleteItem.
  void DropLast();

  // The elements, in order; a null position is empty.
  std::vector<std::unique_ptr<CQ8Object>> items_;

 private:
  int total_ = 0;
  int first_row_ = -1;
  int row_count_ = 0;
  CQ8String key_;
};
