// Helpers shared by the tests of the form-part kinds: a part's HTML in either mode, the steering
// flags in one go, and a record in memory to write a part into and read it back from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/cq8string.h"
#include "core/object/cq8data.h"
#include "formparts/cqyhioformparts.h"

namespace q8test {

enum Flags : unsigned { kNone = 0, kNamed = 1, kReadOnly = 2, kViewOnly = 4 };

inline void SetFlags(CQYHioFormParts* part, unsigned flags) {
  part->set_named((flags & kNamed) != 0);
  part->set_read_only((flags & kReadOnly) != 0);
  part->set_view_only((flags & kViewOnly) != 0);
}

inline std::string Html(CQYHioFormParts* part, bool full) {
  CQ8String out;
  EXPECT_EQ(part->MakeHtml(&out, full), 0);
  return out.Get();
}

// Sets each key through SetValue; every set must succeed.
inline void SetValues(CQYHioFormParts* part,
                      const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    EXPECT_EQ(part->SetValue(key.c_str(), value.c_str()), 0) << key << "=" << value;
  }
}

// One record in memory, as a parts file holds it.
class MemoryRecord {
 public:
  explicit MemoryRecord(const char* id = "1") { data_.AddRecord(id, false); }

  // Items of the record, for a definition written by hand.
  void Put(const char* key, const std::string& value) { data_.SetItem(key, value.c_str()); }
  std::string Item(const char* key) {
    std::string value;
    data_.GetItem(key, &value);
    return data_.HasCurrentItem() ? value : "<absent>";
  }
  // The record as the writer puts it into the file.
  std::string Text() {
    std::string out;
    CQ8Data::FormatRecord(*data_.current_record(), data_.current_record()->id.c_str(), &out);
    return out;
  }
  CQ8Data* data() { return &data_; }

 private:
  CQ8Data data_;
};

// Writes part into a fresh record and reads it into reader (given id first), as a save and a
// later load do. Returns the written record.
inline std::string RoundTrip(CQYHioFormParts* part, CQYHioFormParts* reader) {
  MemoryRecord record(part->id().Get()[0] ? part->id().Get() : "1");
  EXPECT_EQ(part->WriteData(record.data()), 0);
  reader->SetObjID(part->GetObjID());
  EXPECT_EQ(reader->ReadData(record.data()), 0);
  return record.Text();
}

}  // namespace q8test
