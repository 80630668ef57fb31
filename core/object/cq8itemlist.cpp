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
  // The index goes first, so that no deletion below looks up its entry.
  DropIndex();
  std::unordered_map<int, int>().swap(firstPosition_);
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

int CQ8ItemList::AppendEmpty() {
  try {
    items_.emplace_back(nullptr);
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
  const int position = count() - 1;
  if (static_cast<size_t>(position) < indexed_) {
    // The index covers this position: only its own entry goes, the rest stays true.
    indexed_ = static_cast<size_t>(position);
    if (items_.back()) {
      const auto found = firstPosition_.find(items_.back()->GetObjID());
      if (found != firstPosition_.end() && found->second == position) firstPosition_.erase(found);
    }
  }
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

void CQ8ItemList::DropIndex() const {
  firstPosition_.clear();
  indexed_ = 0;
}

bool CQ8ItemList::ExtendIndex() const {
  try {
    for (; indexed_ < items_.size(); ++indexed_) {
      const auto& element = items_[indexed_];
      // emplace keeps an entry already there: the first position of an id wins.
      if (element) firstPosition_.emplace(element->GetObjID(), static_cast<int>(indexed_));
    }
  } catch (const std::bad_alloc&) {
    DropIndex();
    return false;
  }
  return true;
}

int CQ8ItemList::PositionOf(int id) const {
  if (ExtendIndex()) {
    const auto found = firstPosition_.find(id);
    if (found == firstPosition_.end()) return -1;
    const auto& element = items_[static_cast<size_t>(found->second)];
    if (element && element->GetObjID() == id) return found->second;
    // An element's id changed behind the index: it is built again by the scan below's rule.
    DropIndex();
    if (ExtendIndex()) {
      const auto again = firstPosition_.find(id);
      return again == firstPosition_.end() ? -1 : again->second;
    }
  }
  for (int position = 0; position < count(); ++position) {
    if (items_[position] && items_[position]->GetObjID() == id) return position;
  }
  return -1;
}

void CQ8ItemList::EraseAt(int position) {
  if (position < 0 || position >= count()) return;
  DeleteItem(items_[position].release());
  items_.erase(items_.begin() + position);
  // The positions after it moved: the index is built again at the next lookup.
  DropIndex();
}
