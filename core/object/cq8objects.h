// Object lists. A CQ8Objects is a collection of whole objects: the rows of one database select or
// the records of one data file that holds many objects (the notices of a report, a master, the
// parts of a form). Each record becomes one element, made by NewItem and left to read itself.
//
// Reading a file is two steps inside one transaction: CQ8DatasIO::OpenObjects, which prepares the
// record set through InitData and SetConditions and reads the file, then CQ8DatasIO::ReadObjects,
// which sorts the records by the keys SetSortKeys adds and builds the elements with ReadDatas.
//
// The elements are kept as CQ8ItemList keeps them; empty (null) positions are passed over.
#pragma once

#include "core/object/cq8itemlist.h"
#include "core/object/cq8object.h"

class CQ8Data;

class CQ8Objects : public CQ8ItemList {
 public:
  // A list's select does not run SelectSubDB: the select-sub flag starts cleared.
  CQ8Objects();

  // False for the list itself (also when empty); otherwise true when no id is in both.
  virtual bool IsDisjoint(const CQ8Objects* other) const;
  // The database selects of the list (cq8object_db.cpp), as CQ8Index::SelectDB, SelectDBByKey
  // and SelectDBByIDs.
  virtual int SelectDBArray();
  virtual int SelectDBArrayByKey(const char* key);
  virtual int SelectDBArrayByIDs(CQ8Object** objects, int count);
  // Appends an element with the id unless it is held already (and duplicates are not allowed).
  // kQ8NoMemory, the list unchanged, when no element can be made (always for the base class).
  virtual int AddID(int id, bool allowDuplicate);
  // RemoveAt of the first element with the id; nothing when absent.
  virtual void RemoveByID(int id);
  // Deletes the element at the position; the following ones close the gap. A position outside
  // the list does nothing.
  virtual void RemoveAt(int position);
  // A new element of the list's class. Base: none (every list class makes its own).
  CQ8Object* NewItem() override;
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
  using CQ8ItemList::ClearItems;
};
