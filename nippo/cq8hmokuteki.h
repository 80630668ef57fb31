// The visit-purpose master: one data file, "q8master/hmokuteki", with one record per entry:
//
//   object <id>        the id schedules and reports store as "hmokuteki"
//   Name=<name>        at most 40 bytes of Shift_JIS
//   end
//
// CQ8HMokuteki is both the list of all entries and the class of one entry. To read one entry,
// build a CQ8HMokuteki and Read(id) it; GetName then gives its name.
#pragma once

#include <string>

#include "core/cq8string.h"
#include "core/object/cq8objascent.h"

class CQ8Data;

// An entry's name: at most 40 bytes, its UTF-8 form under 129 bytes; a longer name is refused
// (kValueTooLong) keeping the held one.
class CQ8HMokutekiStr : public CQ8ShortStr {
 public:
  CQ8HMokutekiStr() : CQ8ShortStr(41, 129) {}
};

class CQ8HMokuteki : public CQ8ObjAscent {
 public:
  CQ8HMokuteki() = default;

  // "Name" (ASCII case ignored) sets the name: its result. Any other key: kQ8UnknownKey.
  int SetValue(const char* key, const char* value) override;
  const char* GetName() override;
  // Empties the name; the list's elements stay.
  void Clear() override;
  // "q8master/hmokuteki".
  int GetStoreName(std::string* out) override;
  // "Name" with the name; an empty name removes the item.
  int WriteData(CQ8Data* data) override;
  // The name from "Name" (empty when the record has none).
  int ReadData(CQ8Data* data) override;
  // A new empty entry; null when memory runs out.
  CQ8Object* NewItem() override;
  // The entries by ascending id.
  int SetAscentKeys(CQ8Data* data) override;

  CQ8HMokutekiStr& name() { return name_; }

 private:
  CQ8HMokutekiStr name_;
};
