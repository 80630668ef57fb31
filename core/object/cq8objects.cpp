#include "core/object/cq8objects.h"

#include <new>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"

CQ8Objects::CQ8Objects() { SetSelectSub(false); }

CQ8Objects::~CQ8Objects() { ClearItems(); }

void CQ8Objects::ClearItems() {
  for (CQ8Object* item : items_) DeleteItem(item);
  items_.clear();
  items_.shrink_to_fit();
  total_ = 0;
}

bool CQ8Objects::NotContains(int id) {
  for (CQ8Object* item : items_) {
    if (item->GetObjID() == id) return false;
  }
  return true;
}

bool CQ8Objects::IsDisjoint(CQ8Objects* other) {
  if (other == this) return false;
  for (CQ8Object* item : items_) {
    if (!other->NotContains(item->GetObjID())) return false;
  }
  return true;
}

int CQ8Objects::SelectDBArray() { return kQ8NotOffered; }
int CQ8Objects::SelectDBArrayByKey(const char*) { return kQ8NotOffered; }
int CQ8Objects::SelectDBArrayByIDs(CQ8Object**, int) { return kQ8NotOffered; }

bool CQ8Objects::IsExcluded(CQ8Object*) { return false; }

int CQ8Objects::AddID(int id, bool allowDuplicate) {
  if (!allowDuplicate && !NotContains(id)) return 0;
  CQ8Object* item = NewItem();
  if (item == nullptr) return kQ8NoMemory;
  item->SetObjID(id);
  try {
    items_.push_back(item);
  } catch (const std::bad_alloc&) {
    DeleteItem(item);
    return kQ8NoMemory;
  }
  return 0;
}

void CQ8Objects::RemoveByID(int id) {
  for (int position = 0; position < count(); ++position) {
    if (items_[position]->GetObjID() == id) {
      RemoveAt(position);
      return;
    }
  }
}

void CQ8Objects::RemoveAt(int position) {
  if (position < 0 || position >= count()) return;
  DeleteItem(items_[position]);
  items_.erase(items_.begin() + position);
}

void CQ8Objects::DeleteItem(CQ8Object* item) { delete item; }

CQ8Object* CQ8Objects::NewItem() { return nullptr; }

int CQ8Objects::GetRecordCount(CQ8Data* data) { return data->GetRecordCount(); }

int CQ8Objects::MoveFirstRecord(CQ8Data* data) {
  data->MoveFirstSorted();
  return 0;
}

int CQ8Objects::MoveNextRecord(CQ8Data* data) { return data->MoveNextSorted(); }

int CQ8Objects::GetRecordID(CQ8Data* data) { return data->GetRecordID(); }

int CQ8Objects::ReadDatas(CQ8Data* data) {
  const int records = GetRecordCount(data);
  if (records <= 0) return records;
  ClearItems();
  try {
    items_.reserve(records);
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  MoveFirstRecord(data);
  for (int place = 0; place < records; ++place) {
    CQ8Object* item = NewItem();
    if (item == nullptr) return kQ8NoMemory;
    item->SetObjID(GetRecordID(data));
    const int r = item->ReadData(data);
    if (r != 0) {
      DeleteItem(item);
      return r;
    }
    if (IsExcluded(item)) {
      DeleteItem(item);  // every record still gets its turn
    } else {
      items_.push_back(item);
    }
    MoveNextRecord(data);
  }
  return 0;
}

int CQ8Objects::SetAscentKeys(CQ8Data*) { return 0; }
int CQ8Objects::SetSortKeys(CQ8Data*) { return 0; }
int CQ8Objects::SetConditions(CQ8Data*) { return 0; }
