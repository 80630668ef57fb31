#include "core/object/cq8data.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <new>

using namespace cq8data;

namespace {

constexpr char kItemKey[] = "_item";
constexpr char kLastIdKey[] = "_lastid";
// Full rewrites gather their lines and hand them to the file in blocks of about this size.
constexpr size_t kWriteBlock = 64 * 1024;

// The number at the start of a text as atoi reads it (white space, a sign, digits), saturated at
// the int range so that an id of many digits cannot overflow.
int ToNumber(const char* p, size_t size) {
  const char* end = p + size;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > static_cast<int64_t>(INT_MAX) + 1) n = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-n);
  return static_cast<int>(std::min<int64_t>(n, INT_MAX));
}

int ToNumber(const std::string& text) { return ToNumber(text.data(), text.size()); }

std::string CutName(const char* text, size_t size) {
  return std::string(text, std::min(size, kNameMax));
}

// The first item of a list whose key is not "_lastid" and whose value matches.
CQ8Item* FindValue(std::vector<CQ8Item>* list, const std::string& text, bool numeric, int number) {
  for (CQ8Item& item : *list) {
    if (item.key == kLastIdKey) continue;
    if (numeric ? ToNumber(item.value) == number : item.value == text) return &item;
  }
  return nullptr;
}

// A present entry is revived instead of added twice, unless duplicates are wanted.
void AddListValue(std::vector<CQ8Item>* list, const std::string& text, bool numeric, int number,
                  bool allowDuplicate, bool* existed) {
  if (!allowDuplicate) {
    if (CQ8Item* item = FindValue(list, text, numeric, number)) {
      item->removed = false;
      if (existed) *existed = true;
      return;
    }
  }
  CQ8Item item;
  item.key = kItemKey;
  item.value = text;
  list->push_back(std::move(item));
  if (existed) *existed = false;
}

// Runs an operation that allocates; running out of memory gives kNoMemory and keeps what was
// built before.
template <typename F>
int Guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The reader.

class CQ8Data::Reader {
 public:
  Reader(CQ8Data* data, const char* wanted)
      : data_(data), wanted_(wanted && *wanted ? wanted : nullptr) {
    if (wanted_) wanted_size_ = std::strlen(wanted_);
  }

  int Run(char* buffer) {
    if (!platform::SetFilePointer(data_->handle_, 0, platform::Whence::kBegin)) {
      return kSeekFailed;
    }
    std::string line;  // a line that runs over the end of a chunk
    line.reserve(2048);
    int64_t offset = 0;      // file offset of buffer[0]
    int64_t line_start = 0;  // file offset of the line's first kept byte
    for (;;) {
      size_t got = 0;
      if (!platform::ReadFile(data_->handle_, buffer, kReadChunk, &got) || got == 0) break;
      const char* p = buffer;
      const char* const end = buffer + got;
      while (p < end) {
        if (line.empty()) {
          // Blanks before the first byte of a line are dropped; TABs are not.
          while (p < end && *p == ' ') ++p;
          if (p == end) break;
          line_start = offset + (p - buffer);
        }
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        if (!lf) {
          line.append(p, end - p);
          break;
        }
        const char* text = p;
        size_t size = lf - p;
        if (!line.empty()) {
          line.append(p, size);
          text = line.data();
          size = line.size();
        }
        if (size > 0 && text[size - 1] == '\r') --size;
        const bool done = Line(text, size, line_start, offset + (lf - buffer) + 1);
        line.clear();
        if (done) return 0;
        p = lf + 1;
      }
      offset += static_cast<int64_t>(got);
    }
    // Bytes after the last LF form no line. A record left open ends where the file does.
    if (state_ == State::kKept) record_->end = offset;
    if (data_->records_.empty()) return kNotFound;
    data_->current_ = data_->records_.begin();
    return 0;
  }

 private:
  enum class State { kOutside, kKept, kPassed };

  static bool IsEnd(const char* text, size_t size) {
    return size >= 3 && std::memcmp(text, "end", 3) == 0 && (size == 3 || text[3] == ' ');
  }
  static bool IsObject(const char* text, size_t size) {
    return size >= 6 && std::memcmp(text, "object", 6) == 0;
  }
  // The second blank-separated token; false when there is none.
  static bool SecondToken(const char* text, size_t size, const char** token, size_t* length) {
    const char* end = text + size;
    const char* p = static_cast<const char*>(std::memchr(text, ' ', size));
    if (!p) return false;
    while (p < end && *p == ' ') ++p;
    if (p == end) return false;
    const char* q = static_cast<const char*>(std::memchr(p, ' ', end - p));
    *token = p;
    *length = (q ? q : end) - p;
    return true;
  }

  // One line without its LF (and the CR before it). True once the wanted record is complete.
  bool Line(const char* text, size_t size, int64_t start, int64_t next) {
    // Keys, values and ids are C texts everywhere else in the system: a NUL ends the line's text.
    if (const void* nul = std::memchr(text, '\0', size)) {
      size = static_cast<const char*>(nul) - text;
    }
    switch (state_) {
      case State::kOutside:
        Outside(text, size, start);
        return false;
      case State::kPassed:
        // Passed-over records keep track of their groups, so that the "end" of a group does not
        // end the record and a later group's "object" line is never taken for a record.
        if (IsEnd(text, size)) {
          if (in_group_) {
            in_group_ = false;
          } else {
            state_ = State::kOutside;
          }
        } else if (IsObject(text, size)) {
          in_group_ = true;
        }
        return false;
      case State::kKept:
        return Kept(text, size, next);
    }
    return false;
  }

  void Outside(const char* text, size_t size, int64_t start) {
    const char* blank = static_cast<const char*>(std::memchr(text, ' ', size));
    const size_t first = blank ? blank - text : size;
    if (first != 6 || std::memcmp(text, "object", 6) != 0) return;
    const char* id = nullptr;
    size_t id_size = 0;
    const bool has_id = SecondToken(text, size, &id, &id_size);
    in_group_ = false;
    if (wanted_) {
      const bool same = has_id ? id_size == wanted_size_ && std::memcmp(id, wanted_, id_size) == 0
                               : wanted_size_ == 0;
      if (!same) {
        state_ = State::kPassed;
        return;
      }
    }
    if (!has_id) {
      id = "1";
      id_size = 1;
    }
    data_->highest_id_ = std::max(data_->highest_id_, ToNumber(id, id_size));
    RecordIt after = data_->current_;
    data_->InsertRecord(after == data_->records_.end() ? after : std::next(after), id, id_size);
    record_ = &*data_->current_;
    record_->start = start;
    last_item_ = kNone;
    state_ = State::kKept;
  }

  bool Kept(const char* text, size_t size, int64_t next) {
    if (IsEnd(text, size)) {
      if (in_group_) {
        in_group_ = false;
        return false;
      }
      record_->end = next;
      state_ = State::kOutside;
      return wanted_ != nullptr;
    }
    if (IsObject(text, size)) {
      // No nesting: an "object" line inside a group opens the next group.
      record_->groups.emplace_back();
      group_ = &record_->groups.back();
      const char* name;
      size_t name_size;
      if (SecondToken(text, size, &name, &name_size)) group_->name = CutName(name, name_size);
      data_->group_record_ = record_;
      data_->group_ = std::prev(record_->groups.end());
      in_group_ = true;
      return false;
    }
    if (size > 0 && text[0] == '\t' && last_item_ != kNone) {
      std::string& value = record_->items[last_item_].value;
      value += '\n';
      value.append(text + 1, size - 1);
      return false;
    }
    size_t k = 0;
    while (k < size && text[k] == '=') ++k;
    if (k == size) return false;
    const char* eq = static_cast<const char*>(std::memchr(text + k, '=', size - k));
    const size_t key_end = eq ? eq - text : size;
    // A line that begins with its key holds the value after the first "=". One that begins with
    // "=" has its value counted from the start of the line, which lands on the "=" after the key
    // or inside the key itself: it gets an empty value, whatever the number of leading "=".
    const char* value = text + size;
    if (k == 0 && eq) value = eq + 1;
    const size_t value_size = text + size - value;
    if (in_group_) {
      CQ8Item entry;
      entry.key = kItemKey;
      entry.value.assign(value, value_size);
      group_->entries.push_back(std::move(entry));
      return false;
    }
    record_->items.emplace_back();
    CQ8Item& item = record_->items.back();
    item.key = CutName(text + k, key_end - k);
    item.value.assign(value, value_size);
    last_item_ = record_->items.size() - 1;
    data_->item_record_ = record_;
    data_->item_index_ = last_item_;
    return false;
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);

  CQ8Data* data_;
  const char* wanted_;
  size_t wanted_size_ = 0;
  State state_ = State::kOutside;
  bool in_group_ = false;
  CQ8Record* record_ = nullptr;
  CQ8Group* group_ = nullptr;
  size_t last_item_ = kNone;  // the item that a TAB line continues
};

// ---------------------------------------------------------------------------------------------

CQ8Data::CQ8Data() : current_(records_.end()) { Clear(); }

CQ8Data::~CQ8Data() { Clear(); }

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
  item_index_ = 0;
  group_record_ = nullptr;
  entry_group_ = nullptr;
  entry_index_ = 0;
}

int CQ8Data::ParseFile(const CQ8ReadBuffer* transaction, const char* wantedId) {
  if (!transaction || !transaction->bytes) return kNoReadBuffer;
  return Guarded([&] { return Reader(this, wantedId).Run(transaction->bytes.get()); });
}

// ---------------------------------------------------------------------------------------------
// The writer.

void CQ8Data::FormatItem(const CQ8Item& item, std::string* out) {
  if (item.removed) return;
  out->append(item.key);
  out->push_back('=');
  // A LF goes out as CR LF TAB, which the reader takes for a continuation line; a CR is dropped,
  // as the reader could not tell it from the line end.
  const std::string& v = item.value;
  size_t from = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\n' && v[i] != '\r') continue;
    out->append(v, from, i - from);
    if (v[i] == '\n') out->append("\r\n\t");
    from = i + 1;
  }
  out->append(v, from, std::string::npos);
  out->append("\r\n");
}

void CQ8Data::FormatGroup(const CQ8Group& group, std::string* out) {
  out->append("object ");
  out->append(group.name);
  out->append("\r\n");
  // Group values go out as they are: they are ids and file names, which hold no line breaks.
  for (const CQ8Item& entry : group.entries) {
    if (entry.removed) continue;
    out->append("_item=");
    out->append(entry.value);
    out->append("\r\n");
  }
  out->append("end\r\n");
}

void CQ8Data::FormatEnd(const CQ8Record& record, size_t written, std::string* out) {
  out->append("end\r\n");
  written += 5;
  byte_shift_ += record.start + static_cast<int64_t>(written) - record.end;
}

int CQ8Data::WriteRecords(const char* idText, CQ8RecordSkipper* skipper) {
  const bool single = idText && *idText;
  std::string out;
  auto flush = [&]() -> bool {
    if (out.empty()) return true;
    size_t done = 0;
    const bool ok = platform::WriteFile(handle_, out.data(), out.size(), &done) &&
                    done == out.size();
    out.clear();
    return ok;
  };
  return Guarded([&] {
    while (current_ != records_.end()) {
      const CQ8Record& record = *current_;
      if (record.deleted || (skipper && skipper->IsSkipRecord(this))) {
        // Its bytes leave the file: everything behind it moves up by its old length.
        byte_shift_ += record.start - record.end;
      } else {
        const size_t before = out.size();
        out.append("object ");
        out.append(single ? std::string(idText) : record.id);
        out.append("\r\n");
        for (const CQ8Item& item : record.items) FormatItem(item, &out);
        for (const CQ8Group& group : record.groups) FormatGroup(group, &out);
        FormatEnd(record, out.size() - before, &out);
      }
      if (out.size() >= kWriteBlock && !flush()) return kWriteFailed;
      if (single) break;
      MoveNextSorted();
    }
    return flush() ? 0 : kWriteFailed;
  });
}

// ---------------------------------------------------------------------------------------------
// Records.

void CQ8Data::InsertRecord(RecordIt before, const char* id, size_t length) {
  const bool was_empty = records_.empty();
  current_ = records_.emplace(before);
  current_->id = CutName(id, length);
  current_->number = ToNumber(current_->id);
  highest_id_ = was_empty ? current_->number : std::max(highest_id_, current_->number);
}

int CQ8Data::AddRecord(const char* idText, bool atHead) {
  if (!idText) return kNullArgument;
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

void CQ8Data::MoveLast() { current_ = records_.empty() ? records_.end() : std::prev(records_.end()); }

int CQ8Data::MoveNext() {
  if (current_ == records_.end()) return kNotFound;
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

int CQ8Data::MoveNextSorted() {
  if (sorted_.empty()) return MoveNext();
  if (sorted_position_ + 1 < sorted_.size()) {
    current_ = sorted_[++sorted_position_];
    return 0;
  }
  sorted_position_ = sorted_.size();
  current_ = records_.end();
  return kNotFound;
}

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
  if (idText && current_ == records_.end()) return kNotFound;
  return n;
}

int CQ8Data::MoveRecord(int delta) {
  if (current_ == records_.end()) return kNotFound;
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
  records_.splice(before, records_, current_);
  return 0;
}

int CQ8Data::MarkDeleted(int id) {
  if (records_.empty()) return kNoCurrent;
  for (RecordIt it = records_.begin(); it != records_.end(); ++it) {
    if (it->number == id) {
      current_ = it;
      it->deleted = true;
      return 0;
    }
  }
  return kNotFound;
}

int CQ8Data::GetRecordID() const { return current_ == records_.end() ? -1 : current_->number; }

int CQ8Data::CompareId(const char* text) const {
  if (current_ == records_.end()) return -1;
  if (!text) return kNullArgument;
  const int c = current_->id.compare(text);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool CQ8Data::IsDeleted() const { return current_ == records_.end() || current_->deleted; }

const CQ8Record* CQ8Data::current_record() const {
  return current_ == records_.end() ? nullptr : &*current_;
}

// ---------------------------------------------------------------------------------------------
// Items.

int CQ8Data::GetItem(const char* key, std::string* value) {
  if (current_ == records_.end()) return kNotFound;
  if (!key) return kNullArgument;
  item_record_ = nullptr;
  std::vector<CQ8Item>& items = current_->items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].key == key) {
      item_record_ = &*current_;
      item_index_ = i;
      if (value) *value = items[i].value;
      break;
    }
  }
  return 0;
}

int CQ8Data::GetItemInt(int* value) const {
  if (!item_record_) return kNotFound;
  *value = ToNumber(item_record_->items[item_index_].value);
  return 0;
}

int CQ8Data::GetCurrentItem(std::string* key, std::string* value) const {
  if (!item_record_) return kNotFound;
  const CQ8Item& item = item_record_->items[item_index_];
  if (key) *key = item.key;
  if (value) *value = item.value;
  return 0;
}

int CQ8Data::SetItem(const char* key, const char* text, bool omitEmpty, const char* position,
                     bool positionByKey) {
  if (!key) return kNullArgument;
  if (!text) text = "";
  return Guarded([&] {
    if (current_ == records_.end()) {
      if (int rc = AddRecord("1", false)) return rc;
    }
    const bool has_position = position && *position;
    const int where = has_position ? ToNumber(position, std::strlen(position)) : 0;
    const bool empty = *text == '\0';
    std::vector<CQ8Item>& items = current_->items;
    size_t at = items.size();  // the insertion point; none
    for (size_t i = 0; i < items.size(); ++i) {
      CQ8Item& item = items[i];
      if (has_position && ToNumber(positionByKey ? item.key : item.value) == where) {
        at = i;
        break;
      }
      if (item.key == key) {
        item_record_ = &*current_;
        item_index_ = i;
        item.removed = empty && omitEmpty;
        item.value = text;
        return 0;
      }
    }
    if (at == items.size() && !items.empty()) at = items.size() - 1;
    if (items.empty()) {
      item_record_ = nullptr;
    } else {
      item_record_ = &*current_;
      item_index_ = at;
    }
    if (empty && omitEmpty) return 0;
    if (int rc = AddItem(key)) return rc;
    return SetItemText(text);
  });
}

int CQ8Data::AddItem(const char* key) {
  if (current_ == records_.end()) return kNoCurrent;
  if (!key) return kNullArgument;
  return Guarded([&] {
    std::vector<CQ8Item>& items = current_->items;
    // After the current item when it is one of this record's, else at the front. The items that
    // followed the current one stay behind the new item.
    const size_t at = item_record_ == &*current_ ? item_index_ + 1 : 0;
    CQ8Item item;
    item.key = CutName(key, std::strlen(key));
    items.insert(items.begin() + at, std::move(item));
    item_record_ = &*current_;
    item_index_ = at;
    return 0;
  });
}

int CQ8Data::SetItemText(const char* text) {
  if (current_ == records_.end() || !item_record_) return kNoCurrent;
  return Guarded([&] {
    item_record_->items[item_index_].value = text ? text : "";
    return 0;
  });
}

int CQ8Data::AppendItemLine(const char* text) {
  if (current_ == records_.end() || !item_record_) return kNoCurrent;
  if (!text) return kNullArgument;
  return Guarded([&] {
    std::string& value = item_record_->items[item_index_].value;
    value += '\n';
    value += text;
    return 0;
  });
}

int CQ8Data::GetItemCount() const {
  return current_ == records_.end() ? 0 : static_cast<int>(current_->items.size());
}

void CQ8Data::MoveFirstItem() {
  item_record_ = nullptr;
  if (current_ != records_.end() && !current_->items.empty()) {
    item_record_ = &*current_;
    item_index_ = 0;
  }
}

void CQ8Data::MoveNextItem() {
  if (item_record_ && ++item_index_ >= item_record_->items.size()) item_record_ = nullptr;
}

bool CQ8Data::IsItemRemoved() const {
  return !item_record_ || item_record_->items[item_index_].removed;
}

bool CQ8Data::IsLastIdItem() const {
  return item_record_ && item_record_->items[item_index_].key == kLastIdKey;
}

int CQ8Data::AddValue(const char* text, bool allowDuplicate, bool* existed) {
  if (!text) return kNullArgument;
  if (current_ == records_.end()) {
    if (int rc = AddRecord("1", false)) return rc;
  }
  return AddTextValue(text, allowDuplicate, existed);
}

int CQ8Data::AddIdValue(int value, bool allowDuplicate) {
  if (current_ == records_.end()) return kNoCurrent;
  return Guarded([&] {
    AddListValue(&current_->items, std::to_string(value), true, value, allowDuplicate, nullptr);
    return 0;
  });
}

int CQ8Data::AddTextValue(const char* text, bool allowDuplicate, bool* existed) {
  if (current_ == records_.end()) return kNoCurrent;
  if (!text) return kNullArgument;
  return Guarded([&] {
    AddListValue(&current_->items, text, false, 0, allowDuplicate, existed);
    return 0;
  });
}

int CQ8Data::RemoveIdValue(int value) {
  if (current_ == records_.end()) return 0;
  if (CQ8Item* item = FindValue(&current_->items, std::string(), true, value)) {
    item->removed = true;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Groups.

int CQ8Data::AddGroup() {
  return Guarded([&] {
    if (current_ == records_.end()) {
      if (int rc = AddRecord("1", false)) return rc;
    }
    std::list<CQ8Group>& groups = current_->groups;
    // After the current group when it is one of this record's, else last.
    auto before = group_record_ == &*current_ ? std::next(group_) : groups.end();
    group_ = groups.emplace(before);
    group_record_ = &*current_;
    return 0;
  });
}

int CQ8Data::SetGroupName(const char* name) {
  if (current_ == records_.end() || !group_record_) return kNoGroup;
  if (!name) return kNullArgument;
  return Guarded([&] {
    group_->name = CutName(name, std::strlen(name));
    return 0;
  });
}

int CQ8Data::FindGroup(const char* name) {
  if (!name) return kNullArgument;
  if (current_ == records_.end()) return kGroupMissing;
  std::list<CQ8Group>& groups = current_->groups;
  for (auto it = groups.begin(); it != groups.end(); ++it) {
    if (it->name == name) {
      group_record_ = &*current_;
      group_ = it;
      return 0;
    }
  }
  if (groups.empty()) {
    group_record_ = nullptr;
  } else {
    group_record_ = &*current_;
    group_ = std::prev(groups.end());
  }
  return kGroupMissing;
}

int CQ8Data::ClearGroup(const char* name) {
  if (!name) return kNullArgument;
  if (FindGroup(name) != 0) return 0;
  if (entry_group_ == &*group_) entry_group_ = nullptr;
  std::vector<CQ8Item>().swap(group_->entries);
  return 0;
}

CQ8Group* CQ8Data::GroupToAddTo(const char* name, int* code) {
  if (!name) {
    if (!group_record_) *code = kNoGroup;
    return group_record_ ? &*group_ : nullptr;
  }
  if (FindGroup(name) == 0) return &*group_;
  if ((*code = AddGroup()) != 0) return nullptr;
  if ((*code = SetGroupName(name)) != 0) return nullptr;
  return &*group_;
}

int CQ8Data::AddGroupId(const char* name, int value, bool allowDuplicate) {
  return Guarded([&] {
    if (current_ == records_.end()) {
      if (int rc = AddRecord("1", false)) return rc;
    }
    int rc = 0;
    CQ8Group* group = GroupToAddTo(name, &rc);
    if (!group) return rc;
    AddListValue(&group->entries, std::to_string(value), true, value, allowDuplicate, nullptr);
    return 0;
  });
}

int CQ8Data::AddGroupValue(const char* name, const char* text, bool allowDuplicate) {
  if (current_ == records_.end()) return kNoCurrent;
  if (!name && !group_record_) return kNoCurrent;
  if (!text) return kNullArgument;
  return Guarded([&] {
    int rc = 0;
    CQ8Group* group = GroupToAddTo(name, &rc);
    if (!group) return rc;
    AddListValue(&group->entries, text, false, 0, allowDuplicate, nullptr);
    return 0;
  });
}

int CQ8Data::GetGroupItemCount() const {
  if (current_ == records_.end() || !group_record_) return 0;
  return static_cast<int>(group_->entries.size());
}

void CQ8Data::MoveFirstGroupItem() {
  entry_group_ = nullptr;
  if (group_record_ && !group_->entries.empty()) {
    entry_group_ = &*group_;
    entry_index_ = 0;
  }
}

void CQ8Data::MoveNextGroupItem() {
  if (entry_group_ && ++entry_index_ >= entry_group_->entries.size()) entry_group_ = nullptr;
}

int CQ8Data::GetGroupItem(std::string* value) const {
  if (!entry_group_) return kNoGroup;
  *value = entry_group_->entries[entry_index_].value;
  return 0;
}

int CQ8Data::GetGroupItemInt(int* value) const {
  if (!entry_group_) return kNoGroup;
  *value = ToNumber(entry_group_->entries[entry_index_].value);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Sorting.

int CQ8Data::AddSortKey(const char* key) {
  if (!key) return kNullArgument;
  return Guarded([&] {
    sort_keys_.push_back(CutName(key, std::strlen(key)));
    return 0;
  });
}

void CQ8Data::ClearConditions() {
  sort_keys_.clear();
  sort_keys_.shrink_to_fit();
}

int CQ8Data::Sort() {
  sorted_.clear();
  sorted_position_ = 0;
  if (records_.empty() || sort_keys_.empty()) return 0;
  return Guarded([&] {
    // Each record's sort values are looked up once: the first item of each key, none for a
    // missing item or an empty value (both sort lowest).
    const size_t keys = sort_keys_.size();
    std::vector<RecordIt> order;
    order.reserve(records_.size());
    std::vector<const std::string*> values;
    values.reserve(records_.size() * keys);
    for (RecordIt it = records_.begin(); it != records_.end(); ++it) {
      order.push_back(it);
      for (const std::string& key : sort_keys_) {
        const std::string* found = nullptr;
        for (const CQ8Item& item : it->items) {
          if (item.key == key) {
            if (!item.value.empty()) found = &item.value;
            break;
          }
        }
        values.push_back(found);
      }
    }
    std::vector<size_t> index(order.size());
    for (size_t i = 0; i < index.size(); ++i) index[i] = i;
    // Every key sorts ascending (AddSortKey gives each the direction 1); ties go to the numeric
    // id, and records equal in both keep their list order.
    std::stable_sort(index.begin(), index.end(), [&](size_t a, size_t b) {
      for (size_t k = 0; k < keys; ++k) {
        const std::string* va = values[a * keys + k];
        const std::string* vb = values[b * keys + k];
        if (va && vb) {
          const int c = va->compare(*vb);
          if (c != 0) return c < 0;
        } else if (va || vb) {
          return vb != nullptr;
        }
      }
      return order[a]->number < order[b]->number;
    });
    sorted_.reserve(order.size());
    for (size_t i : index) sorted_.push_back(order[i]);
    return 0;
  });
}
