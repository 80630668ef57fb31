// A data root with a settings object and the report database in its default directory, for the
// tests of the application's database operations; and another process holding a lock on that
// database through the sqlite3 shell.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/app_state.h"
#include "tests/db_fixture.h"
#include "tests/core/object/data_root.h"
#include "tests/test_util.h"

namespace q8test {

constexpr const char* kReadLock = "BEGIN; SELECT count(*) FROM Q8TT_NIPPO_SYNTAX;";

// Hex pairs back to bytes, one entry per line without its CR LF: an independent reading of the
// message log.
inline std::vector<std::string> DecodeMessageLog(const std::string& log) {
  std::vector<std::string> entries;
  std::string entry;
  for (size_t i = 0; i < log.size();) {
    if (log.compare(i, 2, "\r\n") == 0) {
      entries.push_back(entry);
      entry.clear();
      i += 2;
      continue;
    }
    entry += static_cast<char>(std::stoi(log.substr(i, 2), nullptr, 16));
    i += 2;
  }
  if (!entry.empty()) entries.push_back(entry + "(no CR LF)");
  return entries;
}

// The data root dir_, its settings object (defaults: no "q8app"), pauses counted on clock_. The
// database is made on demand in the default database directory, DbDir().
class AppDbTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(InitApp(), 0); }

  std::string DbDir() const { return dir_.Sub("datadb"); }
  std::string Db() const { return dir_.Sub("datadb/q8nippo.db"); }
  // The report database in DbDir(), with the rows asked for and then extra SQL run on it: the
  // fixture's files in one transaction of one shell (a statement at a time would wait for the
  // disk at every one), built once per process and copied for every test that asks again.
  std::string MakeDb(ReportDbRows rows = ReportDbRows::kSample, const std::string& extra = "") {
    static TempDir templates;
    static std::map<std::pair<ReportDbRows, std::string>, std::string> made;
    auto key = std::make_pair(rows, extra);
    auto found = made.find(key);
    if (found == made.end()) {
      std::string sql = "PRAGMA synchronous=OFF; BEGIN;\n";
      std::vector<std::string> files = {"report_schema.sql", "report_queries.sql"};
      if (rows == ReportDbRows::kSample) files.push_back("report_sample.sql");
      for (const auto& name : files) sql += ReadFileBytes(FixtureDir() + "/" + name) + "\n";
      sql += extra + "\nCOMMIT;\n";
      const std::string db = templates.Sub(std::to_string(made.size()) + ".db");
      Sqlite3Output(db, sql);
      found = made.emplace(key, db).first;
    }
    std::filesystem::create_directories(DbDir());
    std::filesystem::copy_file(found->second, Db(),
                               std::filesystem::copy_options::overwrite_existing);
    return Db();
  }

  // The sample database made in dir instead.
  void MoveDbTo(const std::string& dir) {
    MakeDb();
    std::filesystem::create_directories(dir);
    std::filesystem::rename(Db(), dir + "/q8nippo.db");
  }

  // The groups in the begun-table list, in order.
  static std::vector<std::string> Begun() {
    std::vector<std::string> groups;
    const CQ8IndexString& list = GetBegunTableList();
    for (int i = 0; i < list.count(); ++i) groups.push_back(list.StringAt(i));
    return groups;
  }
  static std::vector<std::string> Logged() {
    return DecodeMessageLog(GetApp()->message_log().Get());
  }
  // Column 0 of the first row of a query run on the application's connection, or "(rc)".
  static std::string First(const char* sql) {
    CdDBConnection_LITE* conn = GetAppConnection();
    const int rc = conn->Query(sql, nullptr);
    if (rc != 0) return "(" + std::to_string(rc) + ")";
    if (conn->IsEOF()) return "(eof)";
    std::optional<std::string> value;
    if (conn->GetColumnValue(&value, 0) != 0) return "(value)";
    conn->FreeStmt();
    return value.value_or("(null)");
  }
  // What another process sees in the database.
  std::string Shell(const std::string& sql) const { return Sqlite3Output(Db(), sql); }

  TempDir dir_;
  ScopedDataRoot root_{dir_.path()};
  platform::ScopedTestEnv clock_;
  ScopedAppState app_;  // last, so gone first: the connection closes under the root and the clock
};

}  // namespace q8test
