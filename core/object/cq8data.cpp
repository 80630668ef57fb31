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

int ToNumber(std::string_view text) { return ToNumber(text.data(), text.size()); }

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
// The text of a record.

uint32_t CQ8Record::Put(const char* bytes, size_t size) {
  // Offsets are 32 bits: a record of 4 GB is one the system cannot hold anyway.
  if (size > UINT32_MAX - text_.size()) throw std::bad_alloc();
  const uint32_t at = static_cast<uint32_t>(text_.size());
  text_.append(bytes, size);
  return at;
}

void CQ8Record::InsertItem(size_t at, const char* key, size_t key_size) {
  Item item;
  item.key_size = static_cast<uint8_t>(std::min(key_size, kNameMax));
  item.key = Put(key, item.key_size);
  items_.insert(items_.begin() + at, item);
}

void CQ8Record::SetValue(size_t index, const char* bytes, size_t size) {
  Item& item = items_[index];
  if (item.value_size > 0 && item.value + item.value_size == text_.size()) {
    text_.resize(item.value);  // the last value written: replaced where it stands
  } else {
    waste_ += item.value_size;
  }
  item.value = Put(bytes, size);
  item.value_size = static_cast<uint32_t>(size);
  Discard(0);
}

void CQ8Record::AppendLine(size_t index, const char* bytes, size_t size) {
  Item& item = items_[index];
  if (item.value_size == 0) {
    item.value = static_cast<uint32_t>(text_.size());
  } else if (item.value + item.value_size != text_.size()) {
    // Move the value to the end of the text, where it can grow.
    if (item.value_size > UINT32_MAX - text_.size()) throw std::bad_alloc();
    const uint32_t moved = static_cast<uint32_t>(text_.size());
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
  if (waste_ < 4096 || waste_ * 2 < text_.size()) return;
  std::string text;
  text.reserve(text_.size() - waste_);
  auto keep = [&](uint32_t* offset, size_t size) {
    const uint32_t at = static_cast<uint32_t>(text.size());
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
      // A failed read is not the end of the file: taking it for one would hand the caller a
      // record set that lacks the rest, and its next save would write the rest away.
      if (!platform::ReadFile(data_->handle_, buffer, kReadChunk, &got)) return kReadFailed;
      if (got == 0) break;
      const char* p = buffer;
      const char* const end = buffer + got;
      // A chunk without a NUL spares its lines the search for one.
      const bool chunk_nul = std::memchr(buffer, '\0', got) != nullptr;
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
        bool nul = chunk_nul;
        if (!line.empty()) {
          line.append(p, size);
          text = line.data();
          size = line.size();
          nul = true;
        }
        if (size > 0 && text[size - 1] == '\r') --size;
        // Keys, values and ids are C texts everywhere else in the system: a NUL ends the text.
        if (const void* at = nul ? std::memchr(text, '\0', size) : nullptr) {
          size = static_cast<const char*>(at) - text;
        }
        const bool done = Line(text, size, line_start, offset + (lf - buffer) + 1);
        line.clear();
        if (done) return 0;
        p = lf + 1;
      }
      offset += static_cast<int64_t>(got);
    }
    // Bytes after the last LF form no line. A record left open ends where the file does.
    if (state_ == State::kKept) {
      record_->end = offset;
      Finish();
    }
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

  // One line without its LF (and the CR before it), up to a NUL. True once the wanted record is
  // complete.
  bool Line(const char* text, size_t size, int64_t start, int64_t next) {
    // Inside a record, a line that begins with "=" has its value counted from the start of the
    // line, which lands on the "=" after its key (one "=") or inside the key (more): it holds its
    // key and an empty value. It is read as the line that the writer makes of such an item, the
    // key and "=", so that a key the writer could not give back as a key (one beginning with
    // "object", "end" and a blank, a blank or a TAB) reads now as it will read after a rewrite.
    if (state_ != State::kOutside && size > 0 && text[0] == '=') {
      size_t k = 1;
      while (k < size && text[k] == '=') ++k;
      const char* eq = static_cast<const char*>(std::memchr(text + k, '=', size - k));
      const size_t key_end = eq ? eq - text : size;
      while (k < key_end && text[k] == ' ') ++k;
      if (k == key_end) return false;  // made only of "=" bytes (and blanks)
      rewritten_.assign(text + k, key_end - k);
      rewritten_ += '=';
      text = rewritten_.data();
      size = rewritten_.size();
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
    // The id as the record keeps it, so that a read by id finds what a full read holds.
    id_size = std::min(id_size, kNameMax);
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
    RecordIt after = data_->current_;
    data_->InsertRecord(after == data_->records_.end() ? after : std::next(after), id, id_size);
    record_ = &*data_->current_;
    record_->start = start;
    work_.text_.clear();
    work_.waste_ = 0;
    work_.items_.clear();
    for (CQ8Record::Group& group : work_.groups_) {
      group.name = 0;
      group.name_size = 0;
      group.entries.clear();
    }
    groups_ = 0;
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
      Finish();
      state_ = State::kOutside;
      return wanted_ != nullptr;
    }
    if (IsObject(text, size)) {
      // No nesting: an "object" line inside a group opens the next group.
      if (groups_ == work_.groups_.size()) work_.groups_.emplace_back();
      CQ8Record::Group& group = work_.groups_[groups_++];
      const char* name;
      size_t name_size;
      if (SecondToken(text, size, &name, &name_size)) {
        group.name_size = static_cast<uint8_t>(std::min(name_size, kNameMax));
        group.name = work_.Put(name, group.name_size);
      }
      in_group_ = true;
      return false;
    }
    if (size > 0 && text[0] == '\t' && last_item_ != kNone) {
      work_.AppendLine(last_item_, text + 1, size - 1);
      return false;
    }
    // Lines beginning with "=" were read above as their key and "=".
    if (size == 0) return false;
    const char* eq = static_cast<const char*>(std::memchr(text, '=', size));
    const size_t key_end = eq ? eq - text : size;
    const char* value = eq ? eq + 1 : text + size;
    const size_t value_size = text + size - value;
    if (in_group_) {
      work_.AddEntry(groups_ - 1, value, value_size);
      return false;
    }
    // The line goes into the text whole, its key and value pointing into it.
    CQ8Record::Item item;
    item.key = work_.Put(text, size);
    item.key_size = static_cast<uint8_t>(std::min(key_end, kNameMax));
    item.value = item.key + static_cast<uint32_t>(value - text);
    item.value_size = static_cast<uint32_t>(value_size);
    work_.items_.push_back(item);
    last_item_ = work_.items_.size() - 1;
    return false;
  }

  void Finish() {
    record_->text_.assign(work_.text_);
    record_->waste_ = work_.waste_;
    record_->items_.assign(work_.items_.begin(), work_.items_.end());
    record_->groups_.assign(work_.groups_.begin(), work_.groups_.begin() + groups_);
    // The cursors stay where adding the lines one by one would have left them.
    if (!record_->items_.empty()) {
      data_->item_record_ = record_;
      data_->item_index_ = record_->items_.size() - 1;
    }
    if (!record_->groups_.empty()) {
      data_->group_record_ = record_;
      data_->group_index_ = record_->groups_.size() - 1;
    }
  }

  static constexpr size_t kNone = static_cast<size_t>(-1);

  CQ8Data* data_;
  const char* wanted_;
  size_t wanted_size_ = 0;
  State state_ = State::kOutside;
  bool in_group_ = false;
  CQ8Record* record_ = nullptr;
  // The text and items of the record being read gather here and go to the record, at their final
  // size, when it ends; the work space keeps its room from record to record.
  CQ8Record work_;
  size_t groups_ = 0;         // groups of work_ in use; the others are empty and keep their room
  size_t last_item_ = kNone;  // the item that a TAB line continues
  std::string rewritten_;     // a line beginning with "=", as its key and "="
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
  group_record_ = nullptr;
  entry_record_ = nullptr;
}

int CQ8Data::ParseFile(const CQ8ReadBuffer* transaction, const char* wantedId) {
  if (!transaction || !transaction->bytes) return kNoReadBuffer;
  return Guarded([&] { return Reader(this, wantedId).Run(transaction->bytes.get()); });
}

// ---------------------------------------------------------------------------------------------
// The writer.

void CQ8Data::FormatItem(const CQ8Record& record, size_t index, std::string* out) {
  if (record.removed(index)) return;
  out->append(record.key(index));
  out->push_back('=');
  // A LF goes out as CR LF TAB, which the reader takes for a continuation line; a CR is dropped,
  // as the reader could not tell it from the line end.
  const std::string_view v = record.value(index);
  size_t from = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\n' && v[i] != '\r') continue;
    out->append(v.substr(from, i - from));
    if (v[i] == '\n') out->append("\r\n\t");
    from = i + 1;
  }
  out->append(v.substr(from));
  out->append("\r\n");
}

void CQ8Data::FormatGroup(const CQ8Record& record, size_t group, std::string* out) {
  out->append("object ");
  out->append(record.group_name(group));
  out->append("\r\n");
  // A group entry is one line: a CR or LF inside a value would end it and let the rest be read
  // as lines of its own (a forged "end" and "object" make records), so both are left out.
  for (size_t i = 0; i < record.entry_count(group); ++i) {
    out->append("_item=");
    for (const char c : record.entry(group, i)) {
      if (c != '\r' && c != '\n') out->push_back(c);
    }
    out->append("\r\n");
  }
  out->append("end\r\n");
}

void CQ8Data::FormatRecord(const CQ8Record& record, const char* id, std::string* out) {
  out->append("object ");
  out->append(id);
  out->append("\r\n");
  for (size_t i = 0; i < record.item_count(); ++i) FormatItem(record, i, out);
  for (size_t g = 0; g < record.group_count(); ++g) FormatGroup(record, g, out);
  out->append("end\r\n");
}

int CQ8Data::WriteRecords(const char* idText, CQ8RecordSkipper* skipper) {
  const bool single = idText && *idText;
  std::string out;
  auto flush = [&]() -> bool {
    if (out.empty()) return true;
    size_t done = 0;
    const bool ok =
        platform::WriteFile(handle_, out.data(), out.size(), &done) && done == out.size();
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
        FormatRecord(record, single ? idText : record.id.c_str(), &out);
        byte_shift_ += record.start + static_cast<int64_t>(out.size() - before) - record.end;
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
  current_->id.assign(id, std::min(length, kNameMax));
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

void CQ8Data::MoveLast() {
  current_ = records_.empty() ? records_.end() : std::prev(records_.end());
}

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

namespace {

// The first item of a record whose key is not "_lastid" and whose value matches; npos for none.
size_t FindValue(const CQ8Record& record, std::string_view text, bool numeric, int number) {
  for (size_t i = 0; i < record.item_count(); ++i) {
    if (record.key(i) == kLastIdKey) continue;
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
  if (current_ == records_.end()) return kNotFound;
  if (!key) return kNullArgument;
  item_record_ = nullptr;
  const CQ8Record& record = *current_;
  for (size_t i = 0; i < record.item_count(); ++i) {
    if (record.key(i) == key) {
      item_record_ = &*current_;
      item_index_ = i;
      if (value) value->assign(record.value(i));
      break;
    }
  }
  return 0;
}

int CQ8Data::GetItemInt(int* value) const {
  if (!item_record_) return kNotFound;
  *value = ToNumber(item_record_->value(item_index_));
  return 0;
}

int CQ8Data::GetCurrentItem(std::string* key, std::string* value) const {
  if (!item_record_) return kNotFound;
  if (key) key->assign(item_record_->key(item_index_));
  if (value) value->assign(item_record_->value(item_index_));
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
    CQ8Record& record = *current_;
    const size_t count = record.item_count();
    size_t at = count;  // the insertion point; none
    for (size_t i = 0; i < count; ++i) {
      if (has_position && ToNumber(positionByKey ? record.key(i) : record.value(i)) == where) {
        at = i;
        break;
      }
      if (record.key(i) == key) {
        item_record_ = &record;
        item_index_ = i;
        record.items_[i].removed = empty && omitEmpty;
        record.SetValue(i, text, std::strlen(text));
        return 0;
      }
    }
    if (at == count && count > 0) at = count - 1;
    item_record_ = count > 0 ? &record : nullptr;
    item_index_ = at;
    if (empty && omitEmpty) return 0;
    if (int rc = AddItem(key)) return rc;
    return SetItemText(text);
  });
}

int CQ8Data::AddItem(const char* key) {
  if (current_ == records_.end()) return kNoCurrent;
  if (!key) return kNullArgument;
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

int CQ8Data::SetItemText(const char* text) {
  if (current_ == records_.end() || !item_record_) return kNoCurrent;
  if (!text) text = "";
  return Guarded([&] {
    item_record_->SetValue(item_index_, text, std::strlen(text));
    return 0;
  });
}

int CQ8Data::AppendItemLine(const char* text) {
  if (current_ == records_.end() || !item_record_) return kNoCurrent;
  if (!text) return kNullArgument;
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
  if (item_record_ && ++item_index_ >= item_record_->item_count()) item_record_ = nullptr;
}

bool CQ8Data::IsItemRemoved() const { return !item_record_ || item_record_->removed(item_index_); }

bool CQ8Data::IsLastIdItem() const {
  return item_record_ && item_record_->key(item_index_) == kLastIdKey;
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
    CQ8Record& record = *current_;
    const size_t found = allowDuplicate ? std::string_view::npos
                                        : FindValue(record, std::string_view(), true, value);
    if (found != std::string_view::npos) {
      record.items_[found].removed = false;
      return 0;
    }
    const std::string text = std::to_string(value);
    record.InsertItem(record.item_count(), kItemKey, sizeof kItemKey - 1);
    record.SetValue(record.item_count() - 1, text.data(), text.size());
    return 0;
  });
}

int CQ8Data::AddTextValue(const char* text, bool allowDuplicate, bool* existed) {
  if (current_ == records_.end()) return kNoCurrent;
  if (!text) return kNullArgument;
  return Guarded([&] {
    CQ8Record& record = *current_;
    const size_t found =
        allowDuplicate ? std::string_view::npos : FindValue(record, text, false, 0);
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
  if (current_ == records_.end() || !group_record_) return kNoGroup;
  if (!name) return kNullArgument;
  return Guarded([&] {
    CQ8Record::Group& group = group_record_->groups_[group_index_];
    const size_t size = std::min(std::strlen(name), kNameMax);
    const size_t old = group.name_size;
    group.name = group_record_->Put(name, size);
    group.name_size = static_cast<uint8_t>(size);
    group_record_->Discard(old);
    return 0;
  });
}

int CQ8Data::FindGroup(const char* name) {
  if (!name) return kNullArgument;
  if (current_ == records_.end()) return kGroupMissing;
  CQ8Record& record = *current_;
  for (size_t g = 0; g < record.group_count(); ++g) {
    if (record.group_name(g) == name) {
      group_record_ = &record;
      group_index_ = g;
      return 0;
    }
  }
  group_record_ = record.group_count() > 0 ? &record : nullptr;
  group_index_ = record.group_count() - 1;
  return kGroupMissing;
}

int CQ8Data::ClearGroup(const char* name) {
  if (!name) return kNullArgument;
  if (FindGroup(name) != 0) return 0;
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
    if (!group_record_) *code = kNoGroup;
    return group_record_ != nullptr;
  }
  if (FindGroup(name) == 0) return true;
  if ((*code = AddGroup()) != 0) return false;
  return (*code = SetGroupName(name)) == 0;
}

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
  if (current_ == records_.end()) return kNoCurrent;
  if (!name && !group_record_) return kNoCurrent;
  if (!text) return kNullArgument;
  return Guarded([&] {
    int rc = 0;
    if (!GroupToAddTo(name, &rc)) return rc;
    if (!allowDuplicate &&
        FindEntry(*group_record_, group_index_, text, false, 0) != std::string_view::npos) {
      return 0;
    }
    group_record_->AddEntry(group_index_, text, std::strlen(text));
    return 0;
  });
}

int CQ8Data::GetGroupItemCount() const {
  if (current_ == records_.end() || !group_record_) return 0;
  return static_cast<int>(group_record_->entry_count(group_index_));
}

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
  if (!entry_record_) return kNoGroup;
  value->assign(entry_record_->entry(entry_group_, entry_index_));
  return 0;
}

int CQ8Data::GetGroupItemInt(int* value) const {
  if (!entry_record_) return kNoGroup;
  *value = ToNumber(entry_record_->entry(entry_group_, entry_index_));
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Sorting.

int CQ8Data::AddSortKey(const char* key) {
  if (!key) return kNullArgument;
  return Guarded([&] {
    sort_keys_.emplace_back(key, std::min(std::strlen(key), kNameMax));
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
    // Each record's sort values are looked up once: the first item of each key, empty for a
    // missing item or an empty value (both sort lowest).
    const size_t keys = sort_keys_.size();
    std::vector<RecordIt> order;
    order.reserve(records_.size());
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
        const int c = va.compare(vb);
        if (c != 0) return c < 0;
      }
      return order[a]->number < order[b]->number;
    });
    sorted_.reserve(order.size());
    for (size_t i : index) sorted_.push_back(order[i]);
    return 0;
  });
}
