// The sample report database for the statement tests: built once per test run by the sqlite3
// shell, then copied into each test's directory, which is much cheaper than building it anew.
#pragma once

#include <string>
#include <vector>

#include "core/db/cddbconnection.h"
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

// The real connection, keeping every SQL text and parameter it was handed.
class RecordingConnection : public CdDBConnection_LITE {
 public:
  int Query(const char* sql, const char* param, int r1 = 0, int r2 = 0, int r3 = 0) override {
    texts.emplace_back(sql != nullptr ? sql : "");
    params.emplace_back(param != nullptr ? param : "(none)");
    return CdDBConnection_LITE::Query(sql, param, r1, r2, r3);
  }
  std::vector<std::string> texts;
  std::vector<std::string> params;
};

}  // namespace q8test
