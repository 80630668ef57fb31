/*
 * Turns the owner's report id into the store path of its form parts and into a separate div
 * directory, and deletes the directory holding the store; the owner id must be set first, since id
 * 0 yields kQ8Missing throughout.
 */
#include "nippo/cq8qyhionippoformpartss.h"

#include <string>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "nippo/cq8nippodirs.h"

namespace {

constexpr const char* kPartsFile = "formparts";
constexpr const char* kDivDir = "formdiv";
// The directory part of a store name was taken into a buffer of this size.
constexpr size_t kDirNameSize = 1024;

}  // namespace

CQ8QYHioNippoFormPartss::~CQ8QYHioNippoFormPartss() { ClearItems(); }

int CQ8QYHioNippoFormPartss::GetStoreName(std::string* out) {
  if (out == nullptr) return kQ8NullArgument;
  const int id = owner_id().GetInt();
  if (id == 0) return kQ8Missing;
  std::string name;
  const int rc = GetFileName(&name);
  if (rc != 0) return rc;
  // An empty file name falls back to the default, so such a report's store is "formparts" in its
  // own directory.
  if (name.empty()) name = kPartsFile;
  *out = NippoReportDir(id) + "/" + name;
  return 0;
}

int CQ8QYHioNippoFormPartss::GetDivDir(std::string* out, const char* sub) {
  if (out == nullptr) return kQ8NullArgument;
  const int id = owner_id().GetInt();
  if (id == 0) return kQ8Missing;
  // Id 1234 falls in bucket 2 (1234 / 1000 + 1), so the path ends in "formdiv/2/1234", plus "/"
  // and sub when given.
  std::string relative = std::string(NippoModuleDir()) + "/" + kDivDir + "/" +
                         std::to_string(NippoBucket(id)) + "/" + std::to_string(id);
  if (sub != nullptr && *sub != '\0') relative += std::string("/") + sub;
  *out = UnderFileDir(relative);
  // On this failure out has already been overwritten with the empty path.
  return out->empty() ? kQ8Missing : 0;
}

// Takes the whole directory, including the report's notice and recipient files, not just the form
// parts.
int CQ8QYHioNippoFormPartss::RemoveDir() {
  std::string store;
  const int rc = GetStoreName(&store);
  if (rc != 0) return rc;
  const std::string dir = UnderDataDir(GetDirName(store.c_str(), kDirNameSize));
  // Without a data directory the path would name a directory relative to the working one.
  if (dir.empty()) return kQ8Missing;
  return RemoveTree(dir) == 0 ? 0 : kQ8RemoveFailed;
}
