/*
 * Reads and writes the visit-purpose entries, each a single name under an id, and makes new
 * entries for the list; CQ8Nippo::SetDefaults reads one by id to turn a report's purpose into its
 * name.
 */
#include "nippo/cq8hmokuteki.h"

#include <new>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"

namespace {
constexpr const char* kNameKey = "Name";
}  // namespace

int CQ8HMokuteki::SetValue(const char* key, const char* value) {
  if (key == nullptr || !EqualsAsciiNoCase(key, kNameKey)) return kQ8UnknownKey;
  return name_.Set(value);
}

const char* CQ8HMokuteki::GetName() { return name_.Get(); }

void CQ8HMokuteki::Clear() { name_.Clear(); }

int CQ8HMokuteki::GetStoreName(std::string* out) {
  *out = "q8master/hmokuteki";
  return 0;
}

int CQ8HMokuteki::WriteData(CQ8Data* data) { return data->SetItem(kNameKey, name_.Get()); }

int CQ8HMokuteki::ReadData(CQ8Data* data) {
  // Drops the name of an entry read earlier into the same object.
  Clear();
  return data->ReadItem(kNameKey, &name_);
}

CQ8Object* CQ8HMokuteki::NewItem() { return new (std::nothrow) CQ8HMokuteki; }

int CQ8HMokuteki::SetAscentKeys(CQ8Data* data) { return data->AddSortKey("id"); }
