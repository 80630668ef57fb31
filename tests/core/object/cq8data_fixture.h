// A data file held open for update in a fresh directory, and the record set shown as text, for the
// tests of the record set and its reader and writer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/object/cq8data.h"
#include "platform/platform.h"
#include "tests/test_util.h"

namespace q8test {

// A data file in a fresh directory, held open for update as a transaction holds it.
class DataFile {
 public:
  explicit DataFile(const std::string& bytes) : path_(dir_.Sub("data")) {
    WriteFileBytes(path_, bytes);
    buffer_.bytes.reset(new char[cq8data::kReadChunk]);
    const platform::Handle h =
        platform::CreateFile(path_, platform::kAccessReadWrite, platform::kShareNone,
                             platform::Disposition::kOpenExisting);
    EXPECT_NE(h, platform::kInvalidHandle);
    data_.set_handle(h);
  }
  ~DataFile() { platform::CloseHandle(data_.handle()); }

  CQ8Data& data() { return data_; }
  int Parse(const char* wanted = nullptr) { return data_.ParseFile(&buffer_, wanted); }

  // A full rewrite of the file, as a transaction's save does it; the file's bytes afterwards.
  std::string Rewrite() {
    EXPECT_TRUE(platform::SetFilePointer(data_.handle(), 0, platform::Whence::kBegin));
    data_.MoveFirstSorted();
    EXPECT_EQ(data_.WriteRecords(nullptr, nullptr), 0);
    EXPECT_TRUE(platform::SetEndOfFile(data_.handle()));
    return contents();
  }
  std::string contents() const { return ReadFileBytes(path_); }
  // The current record alone, written under idText to an empty file; that file's bytes.
  std::string WriteCurrent(const char* idText) {
    EXPECT_TRUE(platform::SetFilePointer(data_.handle(), 0, platform::Whence::kBegin));
    EXPECT_TRUE(platform::SetEndOfFile(data_.handle()));
    EXPECT_EQ(data_.WriteRecords(idText, nullptr), 0);
    return ReadFileBytes(path_);
  }

 private:
  TempDir dir_;
  std::string path_;
  CQ8ReadBuffer buffer_;
  CQ8Data data_;
};

inline std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

// Calls fn for every record in list order (or sorted order), then puts the cursor back on the
// record it was on.
template <typename F>
void ForEachRecord(CQ8Data& data, bool sorted, F fn) {
  const CQ8Record* was = data.current_record();
  sorted ? data.MoveFirstSorted() : data.MoveFirst();
  for (const CQ8Record* r; (r = data.current_record()) != nullptr;
       sorted ? data.MoveNextSorted() : data.MoveNext()) {
    fn(*r);
  }
  for (data.MoveFirst(); data.current_record() != was; data.MoveNext()) {
  }
}

// Every record in list order: "[id] key=value ... <group:entry,entry>", records joined by " ; ".
// A removed item is shown with "!", a deleted record with "*".
inline std::string Dump(CQ8Data& data) {
  std::string out;
  ForEachRecord(data, false, [&](const CQ8Record& r) {
    if (!out.empty()) out += " ; ";
    out += (r.deleted ? "*[" : "[") + Escape(r.id) + "]";
    for (size_t i = 0; i < r.item_count(); ++i) {
      out += std::string(" ") + (r.removed(i) ? "!" : "") + Escape(std::string(r.key(i))) + "=" +
             Escape(std::string(r.value(i)));
    }
    for (size_t g = 0; g < r.group_count(); ++g) {
      out += " <" + Escape(std::string(r.group_name(g))) + ":";
      for (size_t i = 0; i < r.entry_count(g); ++i) {
        out += (i ? "," : "") + Escape(std::string(r.entry(g, i)));
      }
      out += ">";
    }
  });
  return out;
}

inline std::string Ids(CQ8Data& data, bool sorted = false) {
  std::string out;
  ForEachRecord(data, sorted, [&](const CQ8Record& r) { out += (out.empty() ? "" : " ") + r.id; });
  return out;
}

inline std::string SortedIds(CQ8Data& data) { return Ids(data, true); }

}  // namespace q8test
