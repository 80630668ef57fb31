/*
 * Keeps a data file's records in memory and edits them through cursors for the record, the item,
 * the group and the group entry. One call places a cursor and later calls work on what it points
 * at: SetItem, for example, runs AddItem and then SetItemText on the item just made. The last
 * three cursors are a record pointer plus indexes, so code that inserts or clears must keep the
 * indexes right. Record text is reached by offset and Discard may move it, so a string_view into a
 * record holds only until that record changes. Sort builds a second order beside the list and
 * leaves the list alone.
 */
#include "core/object/cq8data.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

#include "core/object/cq8data_internal.h"

using namespace cq8data;
using namespace cq8data::internal;

// ---------------------------------------------------------------------------------------------
// The text of a record.

uint32_t CQ8Record::Put(const char* bytes, size_t size) {
  // Offsets are 32 bits: a record of 4 GB is one the system cannot hold anyway.
  if (size > UINT32_MAX - text_.size()) throw std::bad_alloc();
  const uint32_t at = static_cast<uint32_t>(text_.size());
  text_.append(bytes, size);
  return at;
}

// The new item has an empty value until SetValue gives it one. Items from at onward move up by
// one, so a caller that inserts before the end must reset the item cursor, as AddItem does. The
// cut to 63 bytes also makes the length fit the eight bits of key_size.
void CQ8Record::InsertItem(size_t at, const char* key, size_t key_size) {
  Item item;
  item.key_size = static_cast<uint8_t>(std::min(key_size, kNameMax));
  item.key = Put(key, item.key_size);
  items_.insert(items_.begin() + at, item);
}

void CQ8Record::SetValue(size_t index, const char* bytes, size_t size) {
  Item& item = items_[index];
  // With key "ab" at offset 0 and value "123" at 2, the value ends at 5, the size of the text.
  // Setting "4567" then cuts the text back to 2 bytes and writes at 2 again, so nothing is wasted.
  if (item.value_size > 0 && item.value + item.value_size == text_.size()) {
    text_.resize(item.value);  // the last value written: replaced where it stands
  } else {
    waste_ += item.value_size;
  }
  item.value = Put(bytes, size);
  item.value_size = static_cast<uint32_t>(size);
  // Adding 0 only runs the compaction test. It must follow the two assignments above, because
  // Discard copies just the bytes that the stored offsets and sizes name.
  Discard(0);
}

// Joins the line to the value with a LF: "ab" and "cd" give "ab\ncd", 2 + 1 + 2 = 5 bytes. An
// empty value gets the LF too, so its text then begins with one.
void CQ8Record::AppendLine(size_t index, const char* bytes, size_t size) {
  Item& item = items_[index];
  if (item.value_size == 0) {
    item.value = static_cast<uint32_t>(text_.size());
  } else if (item.value + item.value_size != text_.size()) {
    // Move the value to the end of the text, where it can grow.
    if (item.value_size > UINT32_MAX - text_.size()) throw std::bad_alloc();
    const uint32_t moved = static_cast<uint32_t>(text_.size());
    // std::string allows a part of itself to be appended, even when the append has to reallocate.
    text_.append(text_, item.value, item.value_size);
    waste_ += item.value_size;
    item.value = moved;
  }
  Put("\n", 1);
  Put(bytes, size);
  item.value_size += static_cast<uint32_t>(1 + size);
  Discard(0);
}

void CQ8Record::AddEntry(size_t group, const char* bytes, size_t size) {
  const uint32_t at = Put(bytes, size);
  groups_[group].entries.push_back(Entry{at, static_cast<uint32_t>(size)});
}

void CQ8Record::Discard(size_t bytes) {
  waste_ += bytes;
  // Small records are left alone until 4096 bytes are wasted; after that, half the text must be
  // waste. Of 10000 bytes, 4999 wasted are kept (9998 < 10000) and 5000 are compacted.
  if (waste_ < 4096 || waste_ * 2 < text_.size()) return;
  std::string text;
  // This is the exact size of the live bytes, provided waste_ counts each abandoned byte once. The
  // reserve is the step that can run out of memory, and it comes before any offset changes; the
  // appends below then fit, so the offsets are not left half rewritten.
  text.reserve(text_.size() - waste_);
  auto keep = [&](uint32_t* offset, size_t size) {
    const uint32_t at = static_cast<uint32_t>(text.size());
    // The offset of an empty value may lie past the end of the text after SetValue has cut it, and
    // append would throw out_of_range for it.
    if (size > 0) text.append(text_, *offset, size);
    *offset = at;
  };
  for (Item& item : items_) {
    keep(&item.key, item.key_size);
    keep(&item.value, item.value_size);
  }
  for (Group& group : groups_) {
    keep(&group.name, group.name_size);
    for (Entry& entry : group.entries) keep(&entry.value, entry.size);
  }
  text_.swap(text);
  waste_ = 0;
}


// ---------------------------------------------------------------------------------------------

CQ8Data::CQ8Data() : current_(records_.end()) { Clear(); }

CQ8Data::~CQ8Data() { Clear(); }

// The handle is only forgotten here, not closed. The three record pointers must go with the
// records they point into; their indexes mean nothing without them and may keep old values.
void CQ8Data::Clear() {
  records_.clear();
  current_ = records_.end();
  sorted_.clear();
  sorted_.shrink_to_fit();
  sorted_position_ = 0;
  ClearConditions();
  handle_ = platform::kInvalidHandle;
  backup_path_.clear();
  data_path_.clear();
  highest_id_ = 0;
  item_record_ = nullptr;
  group_record_ = nullptr;
  entry_record_ = nullptr;
}
// ---------------------------------------------------------------------------------------------
// Records.

void CQ8Data::InsertRecord(RecordIt before, const char* id, size_t length) {
  // Must be read before the emplace. The first record sets the highest id whatever its number is,
  // even a negative one; later ones can only raise it, so ids 7 and then 3 leave 7.
  const bool was_empty = records_.empty();
  current_ = records_.emplace(before);
  current_->id.assign(id, std::min(length, kNameMax));
  current_->number = ToNumber(current_->id);
  highest_id_ = was_empty ? current_->number : std::max(highest_id_, current_->number);
}

// The new record becomes current, so repeated calls keep their order: with A current in A, B,
// adding X and then Y gives A, X, Y, B. With atHead each new record goes before the last one
// added. The item and group cursors stay on the old record.
int CQ8Data::AddRecord(const char* idText, bool atHead) {
  if (!idText) return kQ8NullArgument;
  return Guarded([&] {
    RecordIt before = records_.end();
    if (atHead) {
      before = records_.begin();
    } else if (current_ != records_.end()) {
      before = std::next(current_);
    }
    InsertRecord(before, idText, std::strlen(idText));
    return 0;
  });
}

void CQ8Data::MoveFirst() { current_ = records_.begin(); }

void CQ8Data::MoveLast() {
  current_ = records_.empty() ? records_.end() : std::prev(records_.end());
}

// Stepping off the last record still returns 0 and leaves no current record; only the next call
// fails. A loop therefore has to test for a current record and not rely on the result alone.
int CQ8Data::MoveNext() {
  if (current_ == records_.end()) return kQ8NotFound;
  ++current_;
  return 0;
}

void CQ8Data::MoveFirstSorted() {
  if (sorted_.empty()) {
    MoveFirst();
    return;
  }
  sorted_position_ = 0;
  current_ = sorted_[0];
}

// Continues from sorted_position_, not from the current record, so other record moves in between
// do not change where the walk goes on. Unlike MoveNext on an unsorted set, it reports kQ8NotFound
// on the very step that leaves the last record.
int CQ8Data::MoveNextSorted() {
  if (sorted_.empty()) return MoveNext();
  if (sorted_position_ + 1 < sorted_.size()) {
    current_ = sorted_[++sorted_position_];
    return 0;
  }
  sorted_position_ = sorted_.size();
  current_ = records_.end();
  return kQ8NotFound;
}

// Positions count from 1. With the id found third of five records, delta -2 makes the first
// current and returns 1, delta 1 makes the fourth current and returns 4, and delta 3 runs off the
// end and gives kQ8NotFound. The targets are 64-bit so that a large delta cannot overflow.
int CQ8Data::MoveToId(const char* idText, int delta) {
  int n = 1;
  current_ = records_.begin();
  for (; current_ != records_.end(); ++current_, ++n) {
    if (idText && current_->id == idText) break;
  }
  if (current_ == records_.end()) n = GetRecordCount();
  if (delta < 0) {
    const int64_t target = static_cast<int64_t>(n) + delta;
    current_ = records_.begin();
    n = 0;
    if (target > 0) {
      // The target lies at or before the found record, so the walk stays inside the list.
      for (n = 1; n < target; ++n) ++current_;
    }
  } else if (delta > 0) {
    const int64_t target = static_cast<int64_t>(n) + delta;
    while (current_ != records_.end() && n < target) {
      ++current_;
      ++n;
    }
  }
  if (idText && current_ == records_.end()) return kQ8NotFound;
  return n;
}

int CQ8Data::MoveRecord(int delta) {
  if (current_ == records_.end()) return kQ8NotFound;
  if (delta == 0) return 0;
  const int64_t p = std::distance(records_.begin(), current_) + 1;
  const int64_t target = p + delta;
  RecordIt before;
  if (target <= 0) {
    before = records_.begin();
  } else if (target >= GetRecordCount()) {
    before = records_.end();
  } else {
    // Directly after the record that stands at the target position now.
    before = std::next(records_.begin(), target);
  }
  // Splicing relinks the node without copying it, so current_, the sorted order and the other
  // cursors stay valid. Moving the second of five by 1 gives target 3 and inserts before the
  // fourth, which makes it third.
  records_.splice(before, records_, current_);
  return 0;
}

// Only sets a flag on the first record with this number and makes it current. The record stays in
// the list, still counts in GetRecordCount and leaves highest_id_ unchanged.
int CQ8Data::MarkDeleted(int id) {
  if (records_.empty()) return kQ8NoCurrent;
  for (RecordIt it = records_.begin(); it != records_.end(); ++it) {
    if (it->number == id) {
      current_ = it;
      it->deleted = true;
      return 0;
    }
  }
  return kQ8NotFound;
}

int CQ8Data::GetRecordID() const { return current_ == records_.end() ? -1 : current_->number; }

// Orders ids as bytes, not numbers: id "10" is below "9". A result of -1 also stands for no
// current record, so a caller that must tell the two apart has to check for a record first.
int CQ8Data::CompareId(const char* text) const {
  if (current_ == records_.end()) return -1;
  if (!text) return kQ8NullArgument;
  const int c = current_->id.compare(text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Having no current record counts as deleted.
bool CQ8Data::IsDeleted() const { return current_ == records_.end() || current_->deleted; }

const CQ8Record* CQ8Data::current_record() const {
  return current_ == records_.end() ? nullptr : &*current_;
}

// ---------------------------------------------------------------------------------------------
// Items.

namespace {

// The first item of a record whose key is not "_lastid" and whose value matches; npos for none.
size_t FindValue(const CQ8Record& record, std::string_view text, bool numeric, int number) {
  for (size_t i = 0; i < record.item_count(); ++i) {
    // The "_lastid" item holds a number too, which would otherwise be taken for a listed value.
    // Items flagged removed are searched as well; the Add functions depend on that to bring one
    // back.
    if (record.key(i) == kLastIdKey) continue;
    // A numeric match ignores how the number is written: "007" matches 7, while as text it does
    // not match "7".
    if (numeric ? ToNumber(record.value(i)) == number : record.value(i) == text) return i;
  }
  return std::string_view::npos;
}

// The first entry of a group whose value matches; npos for none.
size_t FindEntry(const CQ8Record& record, size_t group, std::string_view text, bool numeric,
                 int number) {
  for (size_t i = 0; i < record.entry_count(group); ++i) {
    const std::string_view value = record.entry(group, i);
    if (numeric ? ToNumber(value) == number : value == text) return i;
  }
  return std::string_view::npos;
}

}  // namespace

int CQ8Data::GetItem(const char* key, std::string* value) {
  if (current_ == records_.end()) return kQ8NotFound;
  if (!key) return kQ8NullArgument;
  // Cleared so that a missing key leaves no cursor. The two failures above return before this and
  // keep the old cursor, so the result has to be tested before HasCurrentItem.
  item_record_ = nullptr;
  const CQ8Record& record = *current_;
  // Measured once: a record class reads a dozen keys from each record.
  const std::string_view wanted(key);
  for (size_t i = 0; i < record.item_count(); ++i) {
    if (record.key(i) == wanted) {
      item_record_ = &*current_;
      item_index_ = i;
      if (value) value->assign(record.value(i));
      break;
    }
  }
  return 0;
}

int CQ8Data::GetItemInt(int* value) const {
  if (!item_record_) return kQ8NotFound;
  *value = ToNumber(item_record_->value(item_index_));
  return 0;
}

int CQ8Data::GetCurrentItem(std::string* key, std::string* value) const {
  if (!item_record_) return kQ8NotFound;
  if (key) key->assign(item_record_->key(item_index_));
  if (value) value->assign(item_record_->value(item_index_));
  return 0;
}

// Replaces the value of an existing key in place, or inserts a new item after the one whose key or
// value has the number in position. With values 3, 5, 9 and position "5", a new item lands between
// 5 and 9. Without a match it goes last.
int CQ8Data::SetItem(const char* key, const char* text, bool omitEmpty, const char* position,
                     bool positionByKey) {
  if (!key) return kQ8NullArgument;
  if (!text) text = "";
  return Guarded([&] {
    if (current_ == records_.end()) {
      if (int rc = AddRecord("1", false)) return rc;
    }
    const bool has_position = position && *position;
    const int where = has_position ? ToNumber(position, std::strlen(position)) : 0;
    const bool empty = *text == '\0';
    const std::string_view wanted(key);
    CQ8Record& record = *current_;
    const size_t count = record.item_count();
    size_t at = count;  // the insertion point; none
    for (size_t i = 0; i < count; ++i) {
      if (has_position && ToNumber(positionByKey ? record.key(i) : record.value(i)) == where) {
        at = i;
        break;
      }
      if (record.key(i) == wanted) {
        item_record_ = &record;
        item_index_ = i;
        // An omitted item keeps its place in the list, so a later text that is not empty clears
        // the flag and the item is written again at the same spot.
        record.items_[i].removed = empty && omitEmpty;
        record.SetValue(i, text, std::strlen(text));
        return 0;
      }
    }
    // AddItem inserts after the cursor, so the cursor goes on the last item to append. With three
    // items at becomes 2 and the new item gets index 3. An empty record has no cursor, and AddItem
    // then uses index 0.
    if (at == count && count > 0) at = count - 1;
    item_record_ = count > 0 ? &record : nullptr;
    item_index_ = at;
    if (empty && omitEmpty) return 0;
    if (int rc = AddItem(key)) return rc;
    return SetItemText(text);
  });
}

// The cursor moves to the new item, so a run of calls keeps its order and SetItemText fills the
// item just added. In a record added a moment ago, the cursor still points elsewhere and the first
// item goes to index 0.
int CQ8Data::AddItem(const char* key) {
  if (current_ == records_.end()) return kQ8NoCurrent;
  if (!key) return kQ8NullArgument;
  return Guarded([&] {
    // After the current item when it is one of this record's, else at the front. The items that
    // followed the current one stay behind the new item.
    const size_t at = item_record_ == &*current_ ? item_index_ + 1 : 0;
    current_->InsertItem(at, key, std::strlen(key));
    item_record_ = &*current_;
    item_index_ = at;
    return 0;
  });
}

// Writes to the item cursor's record, which need not be the current one if the record cursor has
// moved since. The removed flag is not touched.
int CQ8Data::SetItemText(const char* text) {
  if (current_ == records_.end() || !item_record_) return kQ8NoCurrent;
  if (!text) text = "";
  return Guarded([&] {
    item_record_->SetValue(item_index_, text, std::strlen(text));
    return 0;
  });
}

int CQ8Data::AppendItemLine(const char* text) {
  if (current_ == records_.end() || !item_record_) return kQ8NoCurrent;
  if (!text) return kQ8NullArgument;
  return Guarded([&] {
    item_record_->AppendLine(item_index_, text, std::strlen(text));
    return 0;
  });
}

int CQ8Data::GetItemCount() const {
  return current_ == records_.end() ? 0 : static_cast<int>(current_->item_count());
}

void CQ8Data::MoveFirstItem() {
  item_record_ = nullptr;
  if (current_ != records_.end() && current_->item_count() > 0) {
    item_record_ = &*current_;
    item_index_ = 0;
  }
}

void CQ8Data::MoveNextItem() {
  // The walk stays in the cursor's record and also visits removed items; callers filter them with
  // IsItemRemoved.
  if (item_record_ && ++item_index_ >= item_record_->item_count()) item_record_ = nullptr;
}

bool CQ8Data::IsItemRemoved() const { return !item_record_ || item_record_->removed(item_index_); }

bool CQ8Data::IsLastIdItem() const {
  return item_record_ && item_record_->key(item_index_) == kLastIdKey;
}

// Differs from AddTextValue in making a record with id "1" when there is no current one.
int CQ8Data::AddValue(const char* text, bool allowDuplicate, bool* existed) {
  if (!text) return kQ8NullArgument;
  if (current_ == records_.end()) {
    if (int rc = AddRecord("1", false)) return rc;
  }
  return AddTextValue(text, allowDuplicate, existed);
}

int CQ8Data::AddIdValue(int value, bool allowDuplicate) {
  if (current_ == records_.end()) return kQ8NoCurrent;
  return Guarded([&] {
    CQ8Record& record = *current_;
    const size_t found = allowDuplicate ? std::string_view::npos
                                        : FindValue(record, std::string_view(), true, value);
    if (found != std::string_view::npos) {
      // After RemoveIdValue(5), adding 5 again revives the old item in place, with its text as it
      // was. When duplicates are allowed there is no search, and a second item is added.
      record.items_[found].removed = false;
      return 0;
    }
    const std::string text = std::to_string(value);
    // Adding at the end leaves the indexes of the other items alone, so the item cursor needs no
    // correction.
    record.InsertItem(record.item_count(), kItemKey, sizeof kItemKey - 1);
    record.SetValue(record.item_count() - 1, text.data(), text.size());
    return 0;
  });
}

int CQ8Data::AddTextValue(const char* text, bool allowDuplicate, bool* existed) {
  if (current_ == records_.end()) return kQ8NoCurrent;
  if (!text) return kQ8NullArgument;
  return Guarded([&] {
    CQ8Record& record = *current_;
    const size_t found =
        allowDuplicate ? std::string_view::npos : FindValue(record, text, false, 0);
    // Also true for an item that was flagged removed and is brought back below.
    if (existed) *existed = found != std::string_view::npos;
    if (found != std::string_view::npos) {
      record.items_[found].removed = false;
      return 0;
    }
    record.InsertItem(record.item_count(), kItemKey, sizeof kItemKey - 1);
    record.SetValue(record.item_count() - 1, text, std::strlen(text));
    return 0;
  });
}

// Flags the item instead of erasing it, which keeps the item indexes and the cursor valid. A value
// that is not listed is no error.
int CQ8Data::RemoveIdValue(int value) {
  if (current_ == records_.end()) return 0;
  const size_t found = FindValue(*current_, std::string_view(), true, value);
  if (found != std::string_view::npos) current_->items_[found].removed = true;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Groups.

void CQ8Data::InsertGroup(size_t at) {
  CQ8Record& record = *current_;
  record.groups_.emplace(record.groups_.begin() + at);
  // Keeps the entry cursor on the same group: with entry_group_ 2, an insert at 1 makes it 3.
  if (entry_record_ == &record && entry_group_ >= at) ++entry_group_;
  group_record_ = &record;
  group_index_ = at;
}

int CQ8Data::AddGroup() {
  return Guarded([&] {
    if (current_ == records_.end()) {
      if (int rc = AddRecord("1", false)) return rc;
    }
    // After the current group when it is one of this record's, else last.
    InsertGroup(group_record_ == &*current_ ? group_index_ + 1 : current_->group_count());
    return 0;
  });
}

int CQ8Data::SetGroupName(const char* name) {
  if (current_ == records_.end() || !group_record_) return kQ8NoGroup;
  if (!name) return kQ8NullArgument;
  return Guarded([&] {
    CQ8Record::Group& group = group_record_->groups_[group_index_];
    const size_t size = std::min(std::strlen(name), kNameMax);
    const size_t old = group.name_size;
    group.name = group_record_->Put(name, size);
    group.name_size = static_cast<uint8_t>(size);
    // Runs last because compaction reads the group's new offset and size; the old length had to be
    // saved before it was overwritten.
    group_record_->Discard(old);
    return 0;
  });
}

int CQ8Data::FindGroup(const char* name) {
  if (!name) return kQ8NullArgument;
  if (current_ == records_.end()) return kQ8GroupMissing;
  CQ8Record& record = *current_;
  for (size_t g = 0; g < record.group_count(); ++g) {
    if (record.group_name(g) == name) {
      group_record_ = &record;
      group_index_ = g;
      return 0;
    }
  }
  // After a miss the last group becomes current, so that AddGroup, which inserts after the current
  // group, appends. In a record without groups the index below wraps around, but it is not used
  // while group_record_ is null.
  group_record_ = record.group_count() > 0 ? &record : nullptr;
  group_index_ = record.group_count() - 1;
  return kQ8GroupMissing;
}

// Empties the first group of that name but keeps the group and its name, so later additions fill
// it at the same place. A missing group counts as already empty.
int CQ8Data::ClearGroup(const char* name) {
  if (!name) return kQ8NullArgument;
  if (FindGroup(name) != 0) return 0;
  // An entry cursor in this group would index entries that no longer exist.
  if (entry_record_ == group_record_ && entry_group_ == group_index_) entry_record_ = nullptr;
  std::vector<CQ8Record::Entry>& entries = group_record_->groups_[group_index_].entries;
  size_t freed = 0;
  for (const CQ8Record::Entry& entry : entries) freed += entry.size;
  std::vector<CQ8Record::Entry>().swap(entries);
  group_record_->Discard(freed);
  return 0;
}

// Makes current the group that AddGroupId and AddGroupValue add to: the named one, made when
// missing, or with no name the current group.
bool CQ8Data::GroupToAddTo(const char* name, int* code) {
  if (!name) {
    if (!group_record_) *code = kQ8NoGroup;
    return group_record_ != nullptr;
  }
  // Relies on FindGroup having moved the cursor to the last group on a miss, so the group made
  // next goes at the end. The name must follow at once, since AddGroup leaves the new group
  // unnamed.
  if (FindGroup(name) == 0) return true;
  if ((*code = AddGroup()) != 0) return false;
  return (*code = SetGroupName(name)) == 0;
}

// Makes a record when none is current, whereas AddGroupValue refuses. The comparison is by number,
// so an entry "05" already counts as 5.
int CQ8Data::AddGroupId(const char* name, int value, bool allowDuplicate) {
  return Guarded([&] {
    if (current_ == records_.end()) {
      if (int rc = AddRecord("1", false)) return rc;
    }
    int rc = 0;
    if (!GroupToAddTo(name, &rc)) return rc;
    // A present entry is left as it is instead of added twice, unless duplicates are wanted.
    if (!allowDuplicate && FindEntry(*group_record_, group_index_, std::string_view(), true,
                                     value) != std::string_view::npos) {
      return 0;
    }
    const std::string text = std::to_string(value);
    group_record_->AddEntry(group_index_, text.data(), text.size());
    return 0;
  });
}

int CQ8Data::AddGroupValue(const char* name, const char* text, bool allowDuplicate) {
  if (current_ == records_.end()) return kQ8NoCurrent;
  if (!name && !group_record_) return kQ8NoCurrent;
  if (!text) return kQ8NullArgument;
  return Guarded([&] {
    int rc = 0;
    if (!GroupToAddTo(name, &rc)) return rc;
    if (!allowDuplicate &&
        FindEntry(*group_record_, group_index_, text, false, 0) != std::string_view::npos) {
      return 0;
    }
    // Entries are appended and the entry cursor is an index, so a walk in progress is not
    // disturbed and will reach the new entry.
    group_record_->AddEntry(group_index_, text, std::strlen(text));
    return 0;
  });
}

int CQ8Data::GetGroupItemCount() const {
  if (current_ == records_.end() || !group_record_) return 0;
  return static_cast<int>(group_record_->entry_count(group_index_));
}

// The entry cursor takes its own copy of the group position. FindGroup or AddGroupValue on another
// group can then run in the middle of a walk without diverting it.
void CQ8Data::MoveFirstGroupItem() {
  entry_record_ = nullptr;
  if (group_record_ && group_record_->entry_count(group_index_) > 0) {
    entry_record_ = group_record_;
    entry_group_ = group_index_;
    entry_index_ = 0;
  }
}

void CQ8Data::MoveNextGroupItem() {
  if (entry_record_ && ++entry_index_ >= entry_record_->entry_count(entry_group_)) {
    entry_record_ = nullptr;
  }
}

int CQ8Data::GetGroupItem(std::string* value) const {
  if (!entry_record_) return kQ8NoGroup;
  value->assign(entry_record_->entry(entry_group_, entry_index_));
  return 0;
}

int CQ8Data::GetGroupItemInt(int* value) const {
  if (!entry_record_) return kQ8NoGroup;
  *value = ToNumber(entry_record_->entry(entry_group_, entry_index_));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Sorting.

int CQ8Data::AddSortKey(const char* key) {
  if (!key) return kQ8NullArgument;
  return Guarded([&] {
    // Call order is rank: later keys only decide ties of earlier ones. The cut matches the one
    // InsertItem makes, so an overlong sort key still equals the stored item key.
    sort_keys_.emplace_back(key, std::min(std::strlen(key), kNameMax));
    return 0;
  });
}

void CQ8Data::ClearConditions() {
  sort_keys_.clear();
  sort_keys_.shrink_to_fit();
}

int CQ8Data::Sort() {
  // Dropped first, so that with no records or no keys the sorted walk falls back to list order.
  // The current record does not move; MoveFirstSorted starts the walk.
  sorted_.clear();
  sorted_position_ = 0;
  if (records_.empty() || sort_keys_.empty()) return 0;
  return Guarded([&] {
    // Each record's sort values are looked up once: the first item of each key, empty for a
    // missing item or an empty value (both sort lowest).
    const size_t keys = sort_keys_.size();
    std::vector<RecordIt> order;
    order.reserve(records_.size());
    // One flat table with a row of keys for each record: with 3 keys, key 1 of record 2 is at 2 *
    // 3 + 1 = 7. The views point into the records' text, which nothing changes during the sort.
    std::vector<std::string_view> values;
    values.reserve(records_.size() * keys);
    for (RecordIt it = records_.begin(); it != records_.end(); ++it) {
      order.push_back(it);
      for (const std::string& key : sort_keys_) {
        std::string_view found;
        for (size_t i = 0; i < it->item_count(); ++i) {
          if (it->key(i) == key) {
            found = it->value(i);
            break;
          }
        }
        values.push_back(found);
      }
    }
    std::vector<size_t> index(order.size());
    for (size_t i = 0; i < index.size(); ++i) index[i] = i;
    // Every key sorts ascending (AddSortKey gives each the direction 1); values compare as
    // unsigned bytes; ties go to the numeric id, and records equal in both keep their list order.
    std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) {
      for (size_t k = 0; k < keys; ++k) {
        const std::string_view va = values[a * keys + k];
        const std::string_view vb = values[b * keys + k];
        if (va.empty() != vb.empty()) return va.empty();
        // This is text order even for numbers, so "10" comes before "9".
        const int c = va.compare(vb);
        if (c != 0) return c < 0;
      }
      return order[a]->number < order[b]->number;
    });
    // Reserved before anything is stored: if memory runs out, sorted_ is still empty and walks use
    // list order instead of a partial one. Records added later are not in this order until Sort
    // runs again.
    sorted_.reserve(order.size());
    for (size_t i : index) sorted_.push_back(order[i]);
    return 0;
  });
}
