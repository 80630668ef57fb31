// The report database of the tests, built from the SQL files under tests/fixtures by the
// sqlite3 shell, and that shell as the oracle for what a database holds afterwards.
#pragma once

#include <string>

namespace q8test {

// What goes into a report database besides its schema and stored queries.
enum class ReportDbRows {
  kNone,    // empty tables, no id counters
  kSample,  // report_sample.sql: three cases, five reports of January and February 2024
};

// Builds dir + "/q8nippo.db" (replacing a file there) from report_schema.sql and
// report_queries.sql, then the rows asked for. Returns the file's path; throws
// std::runtime_error when the shell is missing or a statement fails.
std::string MakeReportDb(const std::string& dir, ReportDbRows rows = ReportDbRows::kNone);

// Runs SQL through the sqlite3 shell on db (stopping at the first error; no header, columns
// separated by '|', NULL as nothing). Returns the shell's exit status, its output in *out.
int RunSqlite3(const std::string& db, const std::string& sql, std::string* out = nullptr);

// As RunSqlite3, but returns the output and throws std::runtime_error on a non-zero status.
std::string Sqlite3Output(const std::string& db, const std::string& sql);

// The sqlite3 shell found on PATH, or "" when there is none.
std::string Sqlite3Path();

}  // namespace q8test

// ---------------------------------------------------------------------------------------------
// Inline bodies: tests/CMakeLists.txt builds only the *_test.cpp files and test_util.cpp.

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "tests/test_util.h"

namespace q8test {

inline std::string Sqlite3Path() {
  const char* path = std::getenv("PATH");
  std::string dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir =
        dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/sqlite3";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) return "";
    start = end + 1;
  }
}

inline int RunSqlite3(const std::string& db, const std::string& sql, std::string* out) {
  std::string shell = Sqlite3Path();
  if (shell.empty()) throw std::runtime_error("no sqlite3 shell on PATH");
  // -init /dev/null keeps a user's ~/.sqliterc from changing the output format.
  return RunProgram(shell, {"-batch", "-bail", "-init", "/dev/null", "-list", "-noheader", db}, out,
                    sql);
}

inline std::string Sqlite3Output(const std::string& db, const std::string& sql) {
  std::string out;
  int status = RunSqlite3(db, sql, &out);
  if (status != 0) {
    throw std::runtime_error("sqlite3 exited with " + std::to_string(status) + " on: " + sql);
  }
  return out;
}

inline std::string MakeReportDb(const std::string& dir, ReportDbRows rows) {
  std::string db = dir + "/q8nippo.db";
  unlink(db.c_str());
  std::vector<std::string> files = {"report_schema.sql", "report_queries.sql"};
  if (rows == ReportDbRows::kSample) files.push_back("report_sample.sql");
  for (const auto& name : files) {
    std::string path = FixtureDir() + "/" + name;
    std::string sql = ReadFileBytes(path);
    if (sql.empty()) throw std::runtime_error("missing or empty fixture " + path);
    if (RunSqlite3(db, sql) != 0) throw std::runtime_error("sqlite3 failed on " + path);
  }
  return db;
}

// Another process that holds a lock on a database file until Release: "BEGIN IMMEDIATE" takes
// the write lock; a read inside "BEGIN" keeps the shared lock that makes a COMMIT busy.
class DbHolder {
 public:
  DbHolder(const std::string& db, const std::string& sql) : child_(Sqlite3Path(), {"-bail", db}) {
    child_.WriteAll(".timeout 0\n" + sql + "\nSELECT 'held';\n");
    for (std::string line = child_.ReadLine(); !line.empty(); line = child_.ReadLine()) {
      if (line == "held") {
        held_ = true;
        break;
      }
    }
  }
  bool held() const { return held_; }
  void Release() {
    child_.CloseInput();
    child_.Wait();
  }

 private:
  Child child_;
  bool held_ = false;
};

}  // namespace q8test
