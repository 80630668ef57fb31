// The end-to-end tests of q8nippodel: a data root made by q8sample in a temporary directory, the
// real executable run on it, and what a purge must leave worked out without the library, from the
// files as they were and from the database through the sqlite3 shell.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/db_fixture.h"
#include "tests/file_tree.h"
#include "tests/test_util.h"

namespace q8test {

// ---------------------------------------------------------------------------------------------
// Inline bodies: tests/CMakeLists.txt builds only the *_test.cpp files and test_util.cpp.

// The files of a root but the database, which DbContent compares by its rows: its bytes change
// with every write, whatever the rows.
inline Tree WithoutDb(Tree tree) {
  tree.erase("datadb/q8nippo.db");
  return tree;
}

inline bool IsEmptyDir(const std::string& path) {
  return std::filesystem::is_directory(path) && std::filesystem::is_empty(path);
}

// The shell sees the low byte of an exit code.
inline int LowByte(int code) { return code & 0xff; }

// The run-status file holding one code.
inline std::string StatusBytes(int code) {
  return "object 1\r\nstatus=" + std::to_string(code) + "\r\nend\r\n";
}

inline std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;  // each with its line end
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    end = end == std::string::npos ? bytes.size() : end + 1;
    lines.push_back(bytes.substr(start, end - start));
    start = end;
  }
  return lines;
}

inline std::string Chomp(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// A data file without the records whose numeric ids are listed; every other byte as it was.
inline std::string DropRecords(const std::string& bytes, const std::set<int>& ids) {
  std::string out, record;
  int depth = 0;
  bool drop = false;
  for (const std::string& line : SplitLines(bytes)) {
    const std::string text = Chomp(line);
    if (depth == 0) {
      if (text.rfind("object ", 0) != 0) {
        out += line;
        continue;
      }
      const std::string id = text.substr(7);
      drop = !id.empty() && id.find_first_not_of("0123456789") == std::string::npos &&
             ids.count(std::stoi(id)) > 0;
      record.clear();
    }
    record += line;
    if (text.rfind("object ", 0) == 0) ++depth;
    if (text == "end" && --depth == 0 && !drop) out += record;
  }
  return out;
}

// An id list without the "_item" entries of the listed ids.
inline std::string DropListItems(const std::string& bytes, const std::set<int>& ids) {
  std::string out;
  for (const std::string& line : SplitLines(bytes)) {
    const std::string text = Chomp(line);
    if (text.rfind("_item=", 0) == 0 && ids.count(std::stoi(text.substr(6))) > 0) continue;
    out += line;
  }
  return out;
}

inline std::string JoinIds(const std::set<int>& ids) {
  std::string text;
  for (int id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

inline std::set<int> IdSet(const std::string& shellOutput) {
  std::set<int> ids;
  std::istringstream in(shellOutput);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ids.insert(std::stoi(line));
  return ids;
}

// Every row of every report table, in row order, as the shell writes them.
inline std::string DbContent(const std::string& db) {
  std::string sql;
  for (const char* table :
       {"Q8TT_NIPPO_MANAGE", "Q8TT_NIPPO", "Q8TT_NIPPO_USER", "Q8TT_NIPPO_COPYUSER",
        "Q8TT_NIPPO_ATTACH", "Q8TT_NIPPO_SHOHIN", "Q8TT_NIPPO_INDEX", "Q8TT_NIPPO_SYNTAX"})
    sql += std::string("SELECT '") + table + "'; SELECT * FROM " + table + " ORDER BY rowid;\n";
  return Sqlite3Output(db, sql);
}

// What a purge up to a day takes, found in the database by the shell.
struct PurgeSet {
  std::set<int> cases;    // cases with a report dated up to the day; reports without a case stay
  std::set<int> reports;  // every report of those cases
  std::set<int> users;    // their to-users, copy users and persons in charge
};

inline PurgeSet ExpectPurge(const std::string& db, const std::string& lastDay) {
  PurgeSet set;
  set.cases = IdSet(Sqlite3Output(
      db,
      "SELECT DISTINCT a.nmid FROM Q8TT_NIPPO a JOIN Q8TT_NIPPO_MANAGE b ON b.ID = a.nmid "
      "WHERE a.sdate <= '" +
          lastDay + "' AND a.nmid > 0;"));
  if (set.cases.empty()) return set;
  set.reports = IdSet(
      Sqlite3Output(db, "SELECT ID FROM Q8TT_NIPPO WHERE nmid IN (" + JoinIds(set.cases) + ");"));
  const std::string reports = JoinIds(set.reports);
  set.users = IdSet(
      Sqlite3Output(db, "SELECT ID FROM Q8TT_NIPPO_USER WHERE nid IN (" + reports +
                            ") UNION SELECT ID FROM Q8TT_NIPPO_COPYUSER WHERE nid IN (" + reports +
                            ") UNION SELECT tanto FROM Q8TT_NIPPO WHERE ID IN (" + reports + ");"));
  return set;
}

// The files a successful purge leaves, from the files before it: the purged reports' directories
// under "data" and "file" gone, their records gone from every notice box and their ids from every
// notice count, an empty lock file for every user concerned who has a user record, the status 0.
inline Tree ExpectFilesAfter(const Tree& before, const PurgeSet& purge) {
  static const std::regex kReportDir(R"(^(data|file)/q8nippo/(\d+)/(\d+)/.*)");
  static const std::regex kBox(R"(^data/q8user/\d+/q8notice/[12]/notice$)");
  static const std::regex kCount(R"(^data/q8user/\d+/q8notice/count$)");
  Tree after;
  for (const auto& [path, bytes] : before) {
    std::smatch m;
    if (std::regex_match(path, m, kReportDir)) {
      const int id = std::stoi(m[3]);
      if (purge.reports.count(id) > 0 && std::stoi(m[2]) == id / 1000 + 1) continue;
    }
    if (std::regex_match(path, kBox))
      after[path] = DropRecords(bytes, purge.reports);
    else if (std::regex_match(path, kCount))
      after[path] = DropListItems(bytes, purge.reports);
    else
      after[path] = bytes;
  }
  for (int uid : purge.users) {
    const std::string user = "data/q8user/" + std::to_string(uid);
    if (before.count(user + "/info") > 0) after[user + "/q8nippo/locksts"] = "";
  }
  after["data/q8nippo/status"] = StatusBytes(0);
  return after;
}

// The lines of the message log as the tool wrote it to the log file: each entry's date prefix
// taken off, the hex pairs decoded and every error number shown as "*".
inline std::vector<std::string> LogFileLines(const std::string& path) {
  static const std::regex kPrefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::vector<std::string> lines;
  for (const std::string& raw : SplitLines(ReadFileBytes(path))) {
    std::string hex = std::regex_replace(Chomp(raw), kPrefix, "");
    hex.erase(std::remove(hex.begin(), hex.end(), '\r'), hex.end());
    if (hex.empty()) continue;
    lines.push_back(
        std::regex_replace(DecodeLog(hex), std::regex(R"(errno=\[-?\d+\])"), "errno=[*]"));
  }
  return lines;
}

// The q8sample options of a root of `months` months from January 2024.
inline std::vector<std::string> SampleOptions(int cases, int seed, int months) {
  return {"--cases",  std::to_string(cases), "--seed", std::to_string(seed), "--from", "202401",
          "--months", std::to_string(months)};
}

// A sample data root under a fresh temporary directory.
class SampleRoot {
 public:
  // q8sample with the options, into <temp>/<name>.
  explicit SampleRoot(std::vector<std::string> options = {}, const std::string& name = "root")
      : root_(temp_.path() + "/" + name) {
    options.insert(options.begin(), root_);
    std::string out;
    const int status = RunProgram(SamplePath(), options, &out);
    if (status != 0) throw std::runtime_error("q8sample exited with " + std::to_string(status));
  }

  const std::string& root() const { return root_; }
  const TempDir& temp() const { return temp_; }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  std::string Db() const { return Path("datadb/q8nippo.db"); }
  std::string Sql(const std::string& sql) const { return Sqlite3Output(Db(), sql); }
  Tree Files() const { return ReadTree(root_); }
  std::string Status() const { return ReadFileBytes(Path("data/q8nippo/status")); }
  std::vector<std::string> LogLines() const { return LogFileLines(Path("log/q8nippodel.log")); }

  // The tool's exit status on this root (the root argument as given when not empty).
  int Run(const std::string& month, const std::string& rootArg = "") const {
    return RunProgram(ToolPath(), {rootArg.empty() ? root_ : rootArg, month});
  }

  // The database a purge must leave: a copy of the current one in which the shell deleted the
  // purged case rows, the schema's triggers taking the rest.
  std::string ExpectDbAfter(const PurgeSet& purge) const {
    const std::string copy = temp_.path() + "/expected.db";
    std::filesystem::copy_file(Db(), copy, std::filesystem::copy_options::overwrite_existing);
    if (!purge.cases.empty())
      Sqlite3Output(copy,
                    "DELETE FROM Q8TT_NIPPO_MANAGE WHERE ID IN (" + JoinIds(purge.cases) + ");");
    return DbContent(copy);
  }

 private:
  TempDir temp_;
  std::string root_;
};

}  // namespace q8test
