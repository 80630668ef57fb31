/*
 * Derives a report's relative directory from its id alone, so that id 2500 always gives
 * "q8nippo/3/2500".
 */
#include "nippo/cq8nippodirs.h"

#include <string>

namespace {

constexpr int kBucketSize = 1000;

}  // namespace

const char* NippoModuleDir() { return "q8nippo"; }

int NippoBucket(int id) { return id / kBucketSize + 1; }

std::string NippoReportDir(int id) {
  return std::string(NippoModuleDir()) + "/" + std::to_string(NippoBucket(id)) + "/" +
         std::to_string(id);
}
