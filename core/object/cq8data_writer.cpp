// The record set's writer: formats records as the data file holds them and writes them through
// the record set's handle.
#include <string>

#include "core/object/cq8data.h"
#include "core/object/cq8data_internal.h"

using namespace cq8data;
using namespace cq8data::internal;

namespace {

// Full rewrites gather their lines and hand them to the file in blocks of about this size.
constexpr size_t kWriteBlock = 64 * 1024;

}  // namespace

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
      if (out.size() >= kWriteBlock && !flush()) return kQ8WriteFailed;
      if (single) break;
      MoveNextSorted();
    }
    return flush() ? 0 : kQ8WriteFailed;
  });
}

