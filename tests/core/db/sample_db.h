// The sample report database for the statement tests: built once per test run by the sqlite3
// shell, then copied into each test's directory, which is much cheaper than building it anew.
#pragma once

#include <string>

#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace q8test {

// Writes dir + "/q8nippo.db" as a copy of the sample database; returns its path.
inline std::string CopySampleDb(const std::string& dir) {
  static TempDir source;
  static const std::string bytes =
      ReadFileBytes(MakeReportDb(source.path(), ReportDbRows::kSample));
  const std::string path = dir + "/q8nippo.db";
  WriteFileBytes(path, bytes);
  return path;
}

}  // namespace q8test
