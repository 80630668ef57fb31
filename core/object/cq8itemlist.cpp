#include "core/object/cq8itemlist.h"

#include <new>

#include "core/object/result_codes.h"

CQ8ItemList::~CQ8ItemList() { DeleteItems(); }

bool CQ8ItemList::NotContains(int id) const { return PositionOf(id) < 0; }

void CQ8ItemList::DeleteItem(CQ8Object* element) { delete element; }

bool CQ8ItemList::IsExcluded(CQ8Object* element) { return false; }

CQ8Object* CQ8ItemList::item(int position) const {
  if (position < 0 || position >= count()) return nullptr;
  return items_[position].get();
}

void CQ8ItemList::DeleteItems() {
  while (!items_.empty()) DropLast();
  std::vector<std::unique_ptr<CQ8Object>>().swap(items_);
}

void CQ8ItemList::ClearItems() {
  DeleteItems();
  total_ = 0;
}

int CQ8ItemList::ReserveItems(int n) {
  try {
    items_.reserve(n);
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  return 0;
}

CQ8Object* CQ8ItemList::AppendNewItem() {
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

void CQ8ItemList::DropLast() {
  DeleteItem(items_.back().release());
  items_.pop_back();
}

bool CQ8ItemList::SharesNoID(const CQ8ItemList* other) const {
  if (other == this) return false;
  for (const auto& element : items_) {
    if (element && !other->NotContains(element->GetObjID())) return false;
  }
  return true;
}

int CQ8ItemList::AppendID(int id, bool allowDuplicate) {
  if (!allowDuplicate && !NotContains(id)) return 0;
  CQ8Object* element = AppendNewItem();
  if (element == nullptr) return kQ8NoMemory;
  if (element->SetObjID(id) == kValueNoMemory) {
    DropLast();
    return kQ8NoMemory;
  }
  return 0;
}

int CQ8ItemList::PositionOf(int id) const {
  for (int position = 0; position < count(); ++position) {
    if (items_[position] && items_[position]->GetObjID() == id) return position;
  }
  return -1;
}

void CQ8ItemList::EraseAt(int position) {
  if (position < 0 || position >= count()) return;
  DeleteItem(items_[position].release());
  items_.erase(items_.begin() + position);
}
