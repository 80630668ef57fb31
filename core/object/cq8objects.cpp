#include "core/object/cq8objects.h"

#include <new>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"

CQ8Objects::CQ8Objects() { CQ8Object::SetSelectSub(false); }

CQ8Objects::~CQ8Objects() { ClearItems(); }

void CQ8Objects::ClearItems() {
  while (!items_.empty()) DropLast();
  std::vector<std::unique_ptr<CQ8Object>>().swap(items_);
  total_ = 0;
}

CQ8Object* CQ8Objects::AppendNewItem() {
  CQ8Object* element = NewItem();
  if (element == nullptr) return nullptr;
  try {
    items_.emplace_back(element);
  } catch (const std::bad_alloc&) {
    DeleteItem(element);
    return nullptr;
  }
  return element;
}

void CQ8Objects::DropLast() {
  DeleteItem(items_.back().release());
  items_.pop_back();
}

CQ8Object* CQ8Objects::item(int position) const {
  if (position < 0 || position >= count()) return nullptr;
  return items_[position].get();
}

bool CQ8Objects::NotContains(int id) const {
  for (const auto& element : items_) {
    if (element && element->GetObjID() == id) return false;
  }
  return true;
}

bool CQ8Objects::IsDisjoint(const CQ8Objects* other) const {
  if (other == this) return false;
  for (const auto& element : items_) {
    if (element && !other->NotContains(element->GetObjID())) return false;
  }
  return true;
}

bool CQ8Objects::IsExcluded(CQ8Object* element) { return false; }

int CQ8Objects::AddID(int id, bool allowDuplicate) {
  if (!allowDuplicate && !NotContains(id)) return 0;
  CQ8Object* element = AppendNewItem();
  if (element == nullptr) return kQ8NoMemory;
  if (element->SetObjID(id) == kValueNoMemory) {
    DropLast();
    return kQ8NoMemory;
  }
  return 0;
}

void CQ8Objects::RemoveByID(int id) {
  for (int position = 0; position < count(); ++position) {
    if (items_[position] && items_[position]->GetObjID() == id) {
      RemoveAt(position);
      return;
    }
  }
}

void CQ8Objects::RemoveAt(int position) {
  if (position < 0 || position >= count()) return;
  DeleteItem(items_[position].release());
  items_.erase(items_.begin() + position);
}

void CQ8Objects::DeleteItem(CQ8Object* element) { delete element; }

CQ8Object* CQ8Objects::NewItem() { return nullptr; }

int CQ8Objects::GetRecordCount(CQ8Data* data) { return data->GetRecordCount(); }

int CQ8Objects::MoveFirstRecord(CQ8Data* data) {
  data->MoveFirstSorted();
  return 0;
}

int CQ8Objects::MoveNextRecord(CQ8Data* data) { return data->MoveNextSorted(); }

int CQ8Objects::GetRecordID(CQ8Data* data) { return data->GetRecordID(); }

int CQ8Objects::ReadDatas(CQ8Data* data) {
  const int n = GetRecordCount(data);
  if (n <= 0) return n;
  ClearItems();
  try {
    items_.reserve(n);
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  MoveFirstRecord(data);
  for (int place = 0; place < n; ++place) {
    CQ8Object* element = AppendNewItem();
    if (element == nullptr) return kQ8NoMemory;
    element->SetObjID(GetRecordID(data));
    if (int rc = element->ReadData(data)) {
      // The element that failed is not kept; those read before it are.
      DropLast();
      return rc;
    }
    // Every record still gets its turn: an excluded element only gives its place back.
    if (IsExcluded(element)) DropLast();
    MoveNextRecord(data);
  }
  return 0;
}

int CQ8Objects::SetAscentKeys(CQ8Data* data) { return 0; }

int CQ8Objects::SetSortKeys(CQ8Data* data) { return 0; }

int CQ8Objects::SetConditions(CQ8Data* data) { return 0; }
