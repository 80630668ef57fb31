// Reading one member from the current record of a data file, as the schedule classes do it.
#pragma once

#include <string>

#include "core/cq8string.h"
#include "core/object/cq8data.h"

namespace nippo {

// Sets the member from key when the current record has it: the member's Set result (so a stored
// value that breaks the member's rule fails the read), 0 with the member untouched when the key
// is absent. GetItem alone reports a missing key as success; the item cursor, which it leaves
// only on a found item, tells the two apart.
inline int ReadItem(CQ8Data* data, const char* key, CQ8String* member) {
  if (int rc = data->GetItem(key, nullptr)) return rc;
  std::string value;
  if (data->GetCurrentItem(nullptr, &value) != 0) return 0;
  return member->Set(value.c_str());
}

}  // namespace nippo
