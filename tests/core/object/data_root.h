// The data root is process-wide: a test that sets it puts back the one it found, so that no later
// test works under a root whose directory is gone.
#pragma once

#include <string>

#include "core/object/basepaths.h"

namespace q8test {

class ScopedDataRoot {
 public:
  explicit ScopedDataRoot(const std::string& root) : previous_(CurrentRoot()) {
    SetBasePaths(root.c_str());
  }
  ~ScopedDataRoot() {
    if (previous_.empty()) {
      // No root was set: a refused root leaves every directory empty, as before any was set.
      SetBasePaths(std::string(kBasePathSize, 'x').c_str());
    } else {
      SetBasePaths(previous_.substr(1).c_str());
    }
  }
  ScopedDataRoot(const ScopedDataRoot&) = delete;
  ScopedDataRoot& operator=(const ScopedDataRoot&) = delete;

 private:
  // The root that gives today's directories, behind a '+' ("" when none is set). The file
  // directory is the converted root, one '\' and "file"; the conversion changes a converted root
  // no more, so that root gives the same directories again.
  static std::string CurrentRoot() {
    const std::string& file = GetFileDir();
    if (file.empty()) return "";
    return "+" + file.substr(0, file.size() - std::string("\\file").size());
  }

  std::string previous_;
};

}  // namespace q8test
