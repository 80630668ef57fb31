// The record set's file-format reader: parses a data file, or the one record of a wanted id, into
// records.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/object/cq8data.h"
#include "core/object/cq8data_internal.h"

using namespace cq8data;
using namespace cq8data::internal;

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
      return kQ8SeekFailed;
    }
    std::string line;  // a line that runs over the end of a chunk
    line.reserve(2048);
    int64_t offset = 0;      // file offset of buffer[0]
    int64_t line_start = 0;  // file offset of the line's first kept byte
    for (;;) {
      size_t got = 0;
      // A failed read is not the end of the file: taking it for one would hand the caller a
      // record set that lacks the rest, and its next save would write the rest away.
      if (!platform::ReadFile(data_->handle_, buffer, kReadChunk, &got)) return kQ8OpenFailed;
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
    if (data_->records_.empty()) return kQ8NotFound;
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

int CQ8Data::ParseFile(const CQ8ReadBuffer* transaction, const char* wantedId) {
  if (!transaction || !transaction->bytes) return kQ8NoReadBuffer;
  return Guarded([&] { return Reader(this, wantedId).Run(transaction->bytes.get()); });
}
