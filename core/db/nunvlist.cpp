/*
 * Holds name/value pairs in an array of owning slots, and byte strings in a buffer that counts its
 * own NUL. Additions run through Insert, which builds the new item before it moves a slot, and
 * both lookups run through FindBy. Growing and shifting move only the slot pointers, so a name or
 * value pointer handed out by a lookup stays good until its own item is changed or removed. Failed
 * allocations come back as codes or as an empty result, not as exceptions, in the methods that
 * catch them here.
 */
#include "core/db/nunvlist.h"

#include <cstring>
#include <new>
#include <utility>

struct NUNVList::Item {
  // No name and the name "" are different states: only a null search name matches an item without
  // a name.
  std::optional<std::string> name;
  std::optional<std::string> value;  // the whole block; its length is not part of the contract
};

namespace {

bool EqualBytes(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// ASCII letters only: the comparison must not depend on a locale.
bool EqualNoCase(const char* a, const char* b) {
  // Both bytes are folded before the compare and the walk ends at a shared NUL, so "Id" equals
  // "iD" but not "Idx". Bytes above 0x7F must match exactly.
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a);
    unsigned char y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// Whether an item takes part in SetValues and Remove for name.
bool NameMatches(const std::optional<std::string>& itemName, const char* name) {
  if (name == nullptr) return true;
  return itemName.has_value() && EqualBytes(itemName->c_str(), name);
}

}  // namespace

NUNVList::NUNVList() : NUNVList(kDefaultCapacity) {}

// A constructor cannot report a failed Init. It leaves items_ null, which the methods using the
// array test for and answer with kNUNoArray.
NUNVList::NUNVList(int capacity) { Init(capacity > 0 ? capacity : kDefaultCapacity); }

NUNVList::~NUNVList() = default;

bool NUNVList::Init(int capacity) {
  capacity_ = capacity;
  count_ = 0;
  // The trailing () makes each slot start as null, and nothrow turns a failed allocation into a
  // null array instead of an exception.
  items_.reset(new (std::nothrow) Slot[static_cast<size_t>(capacity)]());
  return items_ != nullptr;
}

int NUNVList::NewItem(Slot* slot, const char* name, const void* value, int length) {
  if (slot == nullptr || length < 0) return kNUBadArgument;
  // A value block of no bytes cannot be allocated, so an empty non-null value is a memory failure.
  if (value != nullptr && length == 0) return kNUNoMemory;
  try {
    // The item is complete before *slot is assigned, so a failed copy of the name or value leaves
    // the slot as it was.
    auto item = std::make_unique<Item>();
    if (name != nullptr) item->name.emplace(name);
    // The bytes are copied as given, inner NULs included. The string adds a NUL of its own behind
    // them, so data() is terminated even for a block stored without one.
    if (value != nullptr) item->value.emplace(static_cast<const char*>(value), length);
    *slot = std::move(item);
  } catch (const std::bad_alloc&) {
    return kNUNoMemory;
  }
  return 0;
}

int NUNVList::SetItemValue(Item* item, const void* value, int length) {
  if (item == nullptr || length < 0) return kNUBadArgument;
  if (value == nullptr) {
    item->value.reset();
    return 0;
  }
  if (length == 0) return kNUNoMemory;
  try {
    // The copy is made aside first. This keeps the old value when memory runs out, and also allows
    // value to point into the block being replaced.
    std::string block(static_cast<const char*>(value), length);
    item->value = std::move(block);
  } catch (const std::bad_alloc&) {
    return kNUNoMemory;  // the old value stays
  }
  return 0;
}

int NUNVList::Grow() {
  if (!items_) return kNUNoArray;
  if (capacity_ > (1 << 30)) return kNUNoMemory;
  const int bigger = capacity_ * 2;
  std::unique_ptr<Slot[]> grown(new (std::nothrow) Slot[static_cast<size_t>(bigger)]());
  if (!grown) return kNUNoMemory;
  for (int i = 0; i < count_; ++i) grown[i] = std::move(items_[i]);
  items_ = std::move(grown);
  capacity_ = bigger;
  return 0;
}

int NUNVList::Insert(const char* name, const void* value, int length, int index) {
  if (!items_) return kNUNoArray;
  if (index < 0 || index > count_) return kNUBadArgument;
  // Growing comes before the item is built. If NewItem then fails, the larger array stays, with
  // the same items and count.
  if (count_ >= capacity_) {
    const int rc = Grow();
    if (rc != 0) return rc;
  }
  Slot fresh;
  const int rc = NewItem(&fresh, name, value, length);
  if (rc != 0) return rc;
  // Going from the end down keeps a slot from being overwritten before it has moved. With 3 items
  // and index 1, slot 2 goes to 3, slot 1 to 2, and the new item takes slot 1.
  for (int i = count_; i > index; --i) items_[i] = std::move(items_[i - 1]);
  items_[index] = std::move(fresh);
  ++count_;
  return 0;
}

int NUNVList::Add(const char* name, const void* value, int length) {
  return Insert(name, value, length, count_);
}

int NUNVList::AddString(const char* name, const char* text) {
  // The added byte also keeps "" from being a block of length 0, which NewItem refuses. A null
  // text gives an item without a value, as the length is then ignored.
  return Add(name, text, StrLen(text) + 1);
}

int NUNVList::SetValues(const char* name, const void* value, int length) {
  if (!items_) return kNUNoArray;
  int changed = 0;
  for (int i = 0; i < count_; ++i) {
    Item* item = items_[i].get();
    if (item == nullptr || !NameMatches(item->name, name)) continue;
    const int rc = SetItemValue(item, value, length);
    // Items changed before the failing one keep their new value; there is no way back to the old
    // ones.
    if (rc != 0) return rc;
    ++changed;
  }
  // A result of 0 means that no item had the name, which lets a caller follow up with an add.
  return changed;
}

int NUNVList::SetValueAt(const void* value, int length, int index) {
  if (!items_) return kNUNoArray;
  if (index < 0 || index >= count_ || !items_[index]) return kNUNoItem;
  return SetItemValue(items_[index].get(), value, length);
}

int NUNVList::Remove(const char* name) {
  if (!items_) return kNUNoArray;
  int removed = 0;
  for (int i = 0; i < count_; ++i) {
    if (items_[i] && NameMatches(items_[i]->name, name)) {
      // Only the slot is emptied here, so indexes stay valid during the scan. Removing A from A B
      // A C leaves gaps at 0 and 2; the second pass then moves B to 0 and C to 1, and the count
      // drops from 4 to 2.
      items_[i].reset();
      ++removed;
    }
  }
  // Move each remaining item down into the first gap, so their order stays.
  int to = 0;
  for (int from = 0; from < count_; ++from) {
    if (!items_[from]) continue;
    if (from != to) items_[to] = std::move(items_[from]);
    ++to;
  }
  count_ -= removed;
  return removed;
}

int NUNVList::RemoveAt(int index) {
  if (!items_) return kNUNoArray;
  if (index < 0 || index >= count_) return kNUNoItem;
  items_[index].reset();
  for (int i = index; i + 1 < count_; ++i) items_[i] = std::move(items_[i + 1]);
  --count_;
  return 0;
}

template <typename Equal>
int NUNVList::FindBy(const char* name, const char** value, Equal equal) const {
  if (value == nullptr) return kNUBadArgument;
  if (!items_) return kNUNoArray;
  for (int i = 0; i < count_; ++i) {
    const Item* item = items_[i].get();
    if (item == nullptr) continue;
    // With a null name this test is passed over, so the first filled slot is the answer whether or
    // not it has a name.
    if (name != nullptr) {
      if (!item->name || !equal(item->name->c_str(), name)) continue;
    }
    *value = item->value ? item->value->data() : nullptr;
    // Found does not promise a value: *value is null when the item has none. When nothing is
    // found, *value keeps what the caller had in it.
    return 1;
  }
  return 0;
}

int NUNVList::Find(const char* name, const char** value) const {
  return FindBy(name, value, EqualBytes);
}

int NUNVList::FindNoCase(const char* name, const char** value) const {
  return FindBy(name, value, EqualNoCase);
}

int NUNVList::GetNameAt(int index, const char** name) const {
  if (name == nullptr) return kNUBadArgument;
  if (!items_) return kNUNoArray;
  if (index < 0 || index >= count_ || !items_[index]) return kNUNoItem;
  const Item& item = *items_[index];
  *name = item.name ? item.name->c_str() : nullptr;
  return 0;
}

int NUNVList::GetValueAt(int index, const char** value) const {
  if (value == nullptr) return kNUBadArgument;
  if (!items_) return kNUNoArray;
  if (index < 0 || index >= count_ || !items_[index]) return kNUNoItem;
  const Item& item = *items_[index];
  *value = item.value ? item.value->data() : nullptr;
  return 0;
}

std::unique_ptr<NUNVList> NUNVList::Clone() const {
  if (!items_) return nullptr;
  std::unique_ptr<NUNVList> copy(new (std::nothrow) NUNVList());
  // The second test catches a list whose array could not be allocated, since its constructor could
  // not say so.
  if (!copy || !copy->items_) return nullptr;
  for (int i = 0; i < count_; ++i) {
    const char* name = nullptr;
    const char* value = nullptr;
    if (GetNameAt(i, &name) != 0 || GetValueAt(i, &value) != 0) return nullptr;
    if (copy->Add(name, value, StrLen(value) + 1) != 0) return nullptr;
  }
  return copy;
}

std::optional<std::string> NUNVList::Concat(const char* a, const char* b) {
  if (a == nullptr) return std::nullopt;
  try {
    std::string joined(a);
    if (b != nullptr) joined += b;
    return joined;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

int NUNVList::StrLen(const char* text) {
  return text == nullptr ? 0 : static_cast<int>(std::strlen(text));
}

// NUString

NUString::NUString(uint32_t fixedSize) : fixedSize_(fixedSize) {}

const char* NUString::Get() const { return held_ ? buffer_.c_str() : ""; }

int NUString::SetN(const char* text, int n) {
  if (text == nullptr) text = "";
  if (n < 0) return kNUBadArgument;
  const size_t length = std::strlen(text);
  const size_t wanted = static_cast<size_t>(n);
  try {
    if (fixedSize_ > 0) {
      // Both lengths must reach the size for a refusal. With a size of 8, a text of 10 bytes is
      // refused for n = 9, but for n = 5 its first 5 bytes are stored.
      if (length >= fixedSize_ && wanted >= fixedSize_) return kNUTooLong;
      if (!held_) {
        buffer_.assign(fixedSize_, '\0');
        held_ = true;
      }
      size_t copy = length < wanted ? length : wanted;
      if (copy > fixedSize_ - 1) copy = fixedSize_ - 1;
      // Zeroing the whole buffer first ends the new text with a NUL and leaves nothing of a longer
      // old one. The text passed in must therefore not point into this buffer.
      std::memset(&buffer_[0], 0, fixedSize_);
      std::memcpy(&buffer_[0], text, copy);
      return 0;
    }
    // The buffer is exactly n + 1 bytes; a shorter text leaves zero bytes up to n.
    held_ = false;
    // With held_ down during the allocation, a failure leaves the string reading as "" instead of
    // showing a half-built buffer.
    buffer_.assign(wanted + 1, '\0');
    std::memcpy(&buffer_[0], text, length < wanted ? length : wanted);
    held_ = true;
  } catch (const std::bad_alloc&) {
    return kNUNoMemory;
  }
  return 0;
}

int NUString::Set(const char* text) { return SetN(text, NUNVList::StrLen(text)); }

// A held buffer has at least one byte, its NUL, so reading buffer_[0] is within bounds.
bool NUString::IsEmpty() const { return !held_ || buffer_[0] == '\0'; }

void NUString::Clear() {
  if (fixedSize_ > 0) {
    if (held_) buffer_.assign(fixedSize_, '\0');
    return;
  }
  held_ = false;
  // Swapping with a temporary gives the memory back; clear() alone may keep it.
  std::string().swap(buffer_);
}

int NUString::AppendSlash() {
  // The copy ends at the first NUL, so zero bytes that SetN padded with do not end up in front of
  // the slash.
  const std::string text = Get();
  if (fixedSize_ > 0) {
    // A fixed buffer never changes size: growing it would let the next SetN write past it.
    if (text.size() + 2 > fixedSize_) return kNUTooLong;
    if (!held_) {
      buffer_.assign(fixedSize_, '\0');
      held_ = true;
    }
    // The bytes after the text are zero already, from SetN or the fill above, so the slash is
    // followed by its NUL.
    buffer_[text.size()] = '/';
    return 0;
  }
  try {
    std::string grown = text + "/";
    // buffer_ counts its own NUL as a byte, here as in SetN, so it has to be added by hand.
    grown.push_back('\0');
    buffer_ = std::move(grown);
    held_ = true;
  } catch (const std::bad_alloc&) {
    return kNUNoMemory;
  }
  return 0;
}
