// A temporary directory for the tests of the file-system helpers, and a file held open by another
// process.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/test_util.h"

namespace q8test {

// True when something, a dangling link too, is at path.
inline bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// A file held open by another process with an access and share mode until Release().
class Holder {
 public:
  Holder(const std::string& path, const std::string& access, const std::string& share)
      : child_(ProbePath(), {"hold", path, access, share}) {
    const std::string line = child_.ReadLine();
    if (line != "held") ADD_FAILURE() << "q8probe hold " << path << ": " << line;
  }
  void Release() {
    child_.CloseInput();
    child_.Wait();
  }

 private:
  Child child_;
};

class FileSysTest : public ::testing::Test {
 protected:
  std::string P(const std::string& rel) const { return dir_.Sub(rel); }
  TempDir dir_;
};

}  // namespace q8test
