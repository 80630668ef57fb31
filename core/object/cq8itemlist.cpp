#include "core/object/cq8itemlist.h"

#include <cstdint>
#include <new>
#include <utility>

#include "core/object/result_codes.h"

// An open-addressing table of id -> first position. The ids of a list are collected by the
// hundred thousand in random order; a table of plain slots keeps each lookup to one or two cache
// lines, where a table of separate nodes pays a miss for every step.
class CQ8ItemList::IdIndex {
 public:
  // The first position of id, or -1.
  int Find(int id) const {
    if (slots_.empty()) return -1;
    for (size_t at = Home(id);; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.position < 0) return -1;
      if (slot.id == id) return slot.position;
    }
  }
  // Records the position unless the id has one already. Throws std::bad_alloc.
  void AddFirst(int id, int position) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    for (size_t at = Home(id);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.position < 0) {
        slot = Slot{id, position};
        ++count_;
        return;
      }
      if (slot.id == id) return;
    }
  }
  // Forgets the id when position is the one recorded for it.
  void Remove(int id, int position) {
    if (slots_.empty()) return;
    size_t at = Home(id);
    for (;; at = (at + 1) & mask_) {
      if (slots_[at].position < 0) return;
      if (slots_[at].id == id) break;
    }
    if (slots_[at].position != position) return;
    // Later entries of the run move back into the gap where their home allows, so that no
    // lookup stops short at it.
    for (size_t next = (at + 1) & mask_; slots_[next].position >= 0; next = (next + 1) & mask_) {
      const size_t home = Home(slots_[next].id);
      if (((next - home) & mask_) >= ((next - at) & mask_)) {
        slots_[at] = slots_[next];
        at = next;
      }
    }
    slots_[at].position = -1;
    --count_;
  }
  void Clear() {
    for (Slot& slot : slots_) slot.position = -1;
    count_ = 0;
  }

 private:
  struct Slot {
    int id;
    int position;  // -1: the slot is free
  };

  size_t Home(int id) const {
    // Fibonacci hashing spreads consecutive ids over the whole table.
    return static_cast<size_t>((static_cast<uint64_t>(static_cast<uint32_t>(id)) *
                                UINT64_C(0x9E3779B97F4A7C15)) >> 32) &
           mask_;
  }
  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 16 : slots_.size() * 2, Slot{0, -1});
    old.swap(slots_);
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& slot : old) {
      if (slot.position >= 0) AddFirst(slot.id, slot.position);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t count_ = 0;
};

CQ8ItemList::CQ8ItemList() = default;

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
  index_.reset();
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
    if (items_.back() && index_) index_->Remove(items_.back()->GetObjID(), position);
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
  if (index_) index_->Clear();
  indexed_ = 0;
}

bool CQ8ItemList::ExtendIndex() const {
  try {
    if (!index_) index_ = std::make_unique<IdIndex>();
    for (; indexed_ < items_.size(); ++indexed_) {
      const auto& element = items_[indexed_];
      // emplace keeps an entry already there: the first position of an id wins.
      if (element) index_->AddFirst(element->GetObjID(), static_cast<int>(indexed_));
    }
  } catch (const std::bad_alloc&) {
    DropIndex();
    return false;
  }
  return true;
}

int CQ8ItemList::PositionOf(int id) const {
  if (ExtendIndex()) {
    const int found = index_->Find(id);
    if (found < 0) return -1;
    const CQ8Object* element = item(found);
    if (element != nullptr && element->GetObjID() == id) return found;
    // An element's id changed behind the index: it is built again by the scan below's rule.
    DropIndex();
    if (ExtendIndex()) {
      return index_->Find(id);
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
