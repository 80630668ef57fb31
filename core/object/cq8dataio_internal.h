// What the transaction's opens, saves and rollback share; not for other code.
#pragma once

#include <string>

#include "platform/platform.h"

class CQ8Object;

namespace cq8dataio {
namespace internal {

inline bool IsBusy(platform::Error error) {
  return error == platform::Error::kAccessDenied || error == platform::Error::kSharingViolation ||
         error == platform::Error::kLockViolation;
}

inline std::string Decimal(int n) { return std::to_string(n); }

// Takes a data file for update: sharing nothing, or sharing reads in shared mode; with reading
// alone, for a removal. A busy file is tried `tries` times with `wait` seconds after each busy try
// (in shared mode once, with no pause); a removal, as a read, pauses between its tries only. 0
// with the handle, or with kInvalidHandle for a missing file;
// kQ8FileBusy; kQ8OpenFailed with errno saved from the failing open.
int TakeFile(const std::string& path, unsigned access, bool shared, int tries, int wait,
             platform::Handle* handle);

// The data file of an object: the data directory, '\', the store name. Without a data directory
// (no root set, or one refused as too long) nothing is opened: the path would name a place
// relative to the file-system root.
int DataPath(CQ8Object* object, std::string* path);

}  // namespace internal
}  // namespace cq8dataio
