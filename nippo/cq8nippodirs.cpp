#include "nippo/cq8nippodirs.h"

#include <string>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/result_codes.h"

namespace {

constexpr const char* kModuleDir = "q8nippo";
constexpr int kBucketSize = 1000;

}  // namespace

int NippoBucket(int id) { return id / kBucketSize + 1; }

std::string NippoReportDir(int id) {
  return std::string(kModuleDir) + "/" + std::to_string(NippoBucket(id)) + "/" + std::to_string(id);
}

int RemoveNippoReportDir(int id) {
  if (id == 0) return kQ8Missing;
  const std::string& data = GetDataDir();
  // Without a data directory the path would name a directory relative to the working one.
  if (data.empty()) return kQ8Missing;
  return RemoveTree(data + "\\" + NippoReportDir(id)) == 0 ? 0 : kQ8RemoveFailed;
}
