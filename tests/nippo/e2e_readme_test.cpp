// What the README's administrator part tells, run against the tool: each exit code the tables list
// with its shell value, the run-status record it leaves and whether it writes a log entry, and the
// read-only queries that preview what a month takes.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/db/appcodes.h"
#include "core/object/result_codes.h"
#include "nippo/nippo_codes.h"
#include "tests/nippo/e2e_fixture.h"
#include "tests/readme_text.h"
#include "tests/sweep_sample.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;

const char* const kExitHeader = "| exit | shell | record | log | what happened | what to do |";
const char* const kRecordHeader = "| record | log | what happened | what to do |";
const char* const kStatus = "data/q8nippo/status";
const char* const kLog = "log/q8nippodel.log";
constexpr int kEarlier = -5;  // the record an earlier run left

int Code(const string& cell) { return std::stoi(cell); }

// Whether a record cell ("0", "its code", "as before", "1 or as before") allows the record found
// after a run that started from kEarlier and ended with `code`.
bool RecordAllows(const string& cell, int code, const string& found) {
  std::vector<string> allowed;
  for (size_t start = 0;;) {
    const size_t end = cell.find(" or ", start);
    allowed.push_back(cell.substr(start, end == string::npos ? string::npos : end - start));
    if (end == string::npos) break;
    start = end + 4;
  }
  for (const string& what : allowed) {
    if (what == "as before" && found == StatusBytes(kEarlier)) return true;
    if (what == "its code" && found == StatusBytes(code)) return true;
    if (std::regex_match(what, std::regex("-?\\d+")) && found == StatusBytes(Code(what)))
      return true;
  }
  return false;
}

bool LogAllows(const string& cell, bool wrote) { return (cell != "no") == wrote; }

// Each exit code the tool defines is in the table, each with the low byte the shell sees.
TEST(ReadmeExitCodes, EveryExitOfTheToolIsListedWithTheShellsValue) {
  std::map<int, int> shell;
  for (const auto& row : ReadmeTable(kExitHeader)) {
    ASSERT_EQ(row.size(), 6u) << row[0];
    SCOPED_TRACE(row[0]);
    for (const string& cell : row) EXPECT_FALSE(cell.empty());
    shell[Code(row[0])] = Code(row[1]);
    EXPECT_EQ(Code(row[1]), Code(row[0]) & 0xff);
  }
  const string main = ReadFileBytes(Q8_SOURCE_DIR "/nippo/q8nippodel_main.cpp");
  const std::regex kExit(R"(constexpr int kExit\w+ = (\d+);)");
  int defined = 0;
  for (auto it = std::sregex_iterator(main.begin(), main.end(), kExit);
       it != std::sregex_iterator(); ++it, ++defined) {
    EXPECT_EQ(shell.count(std::stoi((*it)[1])), 1u) << (*it)[0];
  }
  EXPECT_GE(defined, 4);
  for (const auto& row : ReadmeTable(kRecordHeader)) {
    ASSERT_EQ(row.size(), 4u) << row[0];
    for (const string& cell : row) EXPECT_FALSE(cell.empty()) << row[0];
  }
}

// A run of the tool on a sample root whose record an earlier run left, after a change that makes
// it end with `code` (for exit 1, the code the record then holds).
struct ToolRun {
  const char* name;
  int exit;
  int code;
  string month;
  std::function<void(SampleRoot&)> change;
  bool bare = false;  // run without arguments
};

void Settings(SampleRoot& sample, const string& item) {
  WriteFileBytes(sample.Path("data/q8app"), "object 1\r\n" + item + "\r\nend\r\n");
}

// Each run's exit code, record and log as the tables say. The slow ones (a file held through the
// ten tries, a database held through its tries) are left to the exit tests.
TEST(ReadmeExitCodes, RunsEndAsTheTablesSay) {
  std::map<int, std::vector<string>> exits;
  for (const auto& row : ReadmeTable(kExitHeader)) exits[Code(row[0])] = row;
  const auto records = ReadmeTable(kRecordHeader);
  const std::vector<string> kSample = SampleOptions(12, 3, 3);
  std::unique_ptr<Child> holder;

  const ToolRun kRuns[] = {
      {"purged", 0, 0, "202401", nullptr},
      {"no arguments", 99, 99, "", nullptr, true},
      {"a month of four characters", 55, kValueInvalid, "2024", nullptr},
      {"a month of seven characters", 54, kValueTooLong, "2024011", nullptr},
      {"a month 13", 50, kValueInvalidDate, "202413", nullptr},
      {"a refused number setting", 55, kValueInvalid, "202401",
       [](SampleRoot& s) { Settings(s, "maxuser=abc"); }},
      {"a setting too long", 54, kValueTooLong, "202401",
       [](SampleRoot& s) { Settings(s, "logpath=" + string(300, 'a')); }},
      {"a setting of too many digits", 53, kValueTooManyDigits, "202401",
       [](SampleRoot& s) { Settings(s, "maxdir=123456789012"); }},
      {"no database", 163, kAppNoDBFile, "202401", [](SampleRoot& s) { fs::remove(s.Db()); }},
      {"no person in charge", 1, kQ8Missing, "202401",
       [](SampleRoot& s) { s.Sql("UPDATE Q8TT_NIPPO SET tanto = NULL WHERE nmid > 0;"); }},
      {"a stored select missing", 1, kAppNoStoredSql, "202401",
       [](SampleRoot& s) { s.Sql("DELETE FROM Q8TT_NIPPO_SYNTAX WHERE syid = '0000203001';"); }},
      {"a stored select empty", 1, kAppEmptyStoredSql, "202401",
       [](SampleRoot& s) {
         s.Sql("UPDATE Q8TT_NIPPO_SYNTAX SET SQLREAL = '' WHERE syid = '0000203001';");
       }},
      {"a paper lock held", 1, kNippoDeleteBusy, "202401",
       [&holder](SampleRoot& s) {
         const string tanto =
             Chomp(s.Sql("SELECT tanto FROM Q8TT_NIPPO WHERE nmid > 0 AND "
                         "sdate <= '20240131' ORDER BY nmid, ID LIMIT 1;"));
         const string lock = s.Path("data/q8user/" + tanto + "/q8nippo/locksts");
         fs::create_directories(fs::path(lock).parent_path());
         holder.reset(new Child(ProbePath(), {"hold", lock, "rw", "r"}));
         ASSERT_EQ(holder->ReadLine(), "held");
       }},
      {"the work folder a link", 1, kNippoWorkFolder, "202401",
       [](SampleRoot& s) {
         fs::remove_all(s.Path("data/q8nippo/work"));
         fs::create_directory_symlink(s.temp().path(), s.Path("data/q8nippo/work"));
       }},
      {"the records table a view", 1, kAppDBFailed, "202401",
       [](SampleRoot& s) { s.Sql("CREATE VIEW Q8TT_NIPPO_WORKDONE AS SELECT '' AS note;"); }},
  };
  // Each row makes a sample root and runs the tool on it: under the sanitizers one row in three.
  SweepSample rows("readme runs");
  for (long k : rows.Points(0, static_cast<long>(std::size(kRuns)) - 1, {1, 3})) {
    const ToolRun& run = kRuns[k];
    SCOPED_TRACE(run.name);
    SampleRoot sample(kSample);
    WriteFileBytes(sample.Path(kStatus), StatusBytes(kEarlier));
    if (run.change) run.change(sample);
    const size_t logBefore = ReadFileBytes(sample.Path(kLog)).size();
    EXPECT_EQ(RunProgram(ToolPath(), run.bare ? std::vector<string>{}
                                              : std::vector<string>{sample.root(), run.month}),
              run.exit);
    holder.reset();
    const string record = sample.Status();
    const bool wrote = ReadFileBytes(sample.Path(kLog)).size() > logBefore;

    const int listed = run.exit == 1 ? 1 : run.code;
    ASSERT_EQ(exits.count(listed), 1u) << listed;
    const std::vector<string>& row = exits[listed];
    EXPECT_EQ(Code(row[1]), run.exit);
    if (run.exit != 1) {
      EXPECT_TRUE(RecordAllows(row[2], run.code, record)) << row[2] << " / " << record;
      EXPECT_TRUE(LogAllows(row[3], wrote)) << row[3];
      continue;
    }
    EXPECT_EQ(record, StatusBytes(run.code));
    bool found = false;
    for (const auto& cells : records) {
      if (std::regex_match(cells[0], std::regex("-?\\d+")) && Code(cells[0]) == run.code &&
          LogAllows(cells[1], wrote))
        found = true;
    }
    EXPECT_TRUE(found) << "no row " << run.code << " with log " << (wrote ? "yes" : "no");
  }
}

// A user who may not write the root: exit 1, the record as before (none here: a record that
// exists but cannot be written is the status file's 98 after its ten tries) and no log entry.
TEST(ReadmeExitCodes, ARootTheUserMayNotWriteLeavesNoRecord) {
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root and setpriv to run as another user";
  SampleRoot sample(SampleOptions(12, 3, 3));
  fs::permissions(sample.temp().path(), fs::perms::others_exec, fs::perm_options::add);
  const std::vector<string> nobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<string> look = nobody;
  look.insert(look.end(), {"/usr/bin/test", "-r", sample.Path("data/q8app")});
  if (RunProgram("/usr/bin/setpriv", look) != 0)
    GTEST_SKIP() << "the temporary directory's parents keep other users out";
  const size_t logBefore = ReadFileBytes(sample.Path(kLog)).size();
  std::vector<string> run = nobody;
  run.insert(run.end(), {ToolPath(), sample.root(), "202401"});
  EXPECT_EQ(RunProgram("/usr/bin/setpriv", run), 1);
  EXPECT_FALSE(fs::exists(sample.Path(kStatus)));
  EXPECT_EQ(ReadFileBytes(sample.Path(kLog)).size(), logBefore);
  bool listed = false;
  for (const auto& cells : ReadmeTable(kRecordHeader))
    listed = listed || (cells[0] == "as before" && cells[1] == "no");
  EXPECT_TRUE(listed);
}

// The preview block run as the README gives it, on the database of a sample root, with the root's
// database and the month's last day in place of the example's: its three result sets.
std::vector<std::set<int>> Preview(const SampleRoot& sample, const string& day) {
  std::vector<string> block = ReadmeBlock("sh", "sqlite3 -readonly");
  EXPECT_EQ(block.front().rfind("db=", 0), 0u) << block.front();
  block.front() = "db='" + sample.Db() + "' day=" + day;
  string script = "sqlite3() { echo '--'; command sqlite3 \"$@\"; }\n";
  for (const string& line : block) script += line + "\n";
  string out;
  EXPECT_EQ(RunProgram("/bin/bash", {"-c", script}, &out), 0) << out;
  std::vector<std::set<int>> sets;
  std::istringstream in(out);
  for (string line; std::getline(in, line);) {
    if (line == "--") {
      sets.emplace_back();
    } else if (!sets.empty()) {
      sets.back().insert(std::stoi(line.substr(0, line.find('|'))));
    }
  }
  EXPECT_EQ(sets.size(), 3u) << out;
  sets.resize(3);
  return sets;
}

// The queries take what the purge takes: its cases and every report of them, later ones too,
// none without a case; the third names each report whose missing person in charge (NULL, empty
// or 0) fails the purge with -301, and no report outside the month's cases.
TEST(ReadmePreview, TheQueriesSelectWhatThePurgeTakes) {
  SampleRoot sample(SampleOptions(20, 7, 6));
  const string day = "20240229";
  const std::set<int> casesBefore = IdSet(sample.Sql("SELECT ID FROM Q8TT_NIPPO_MANAGE;"));
  const std::set<int> reportsBefore = IdSet(sample.Sql("SELECT ID FROM Q8TT_NIPPO;"));

  const string order =
      "SELECT ID FROM Q8TT_NIPPO WHERE nmid IN (SELECT nmid FROM Q8TT_NIPPO "
      "WHERE sdate <= '" +
      day + "' AND nmid > 0) ORDER BY nmid, ID";
  const std::vector<int> taken = [&] {
    std::vector<int> ids;
    for (int id : IdSet(sample.Sql(order + ";"))) ids.push_back(id);
    return ids;
  }();
  ASSERT_GE(taken.size(), 3u);
  // A report of a case the month does not take.
  const std::set<int> others =
      IdSet(sample.Sql("SELECT ID FROM Q8TT_NIPPO WHERE nmid > 0 AND ID NOT IN (" + order + ");"));
  ASSERT_FALSE(others.empty());
  const int kept = *others.begin();
  std::map<int, string> tanto;
  for (int id : {taken[0], taken[1], taken[2], kept})
    tanto[id] =
        Chomp(sample.Sql("SELECT tanto FROM Q8TT_NIPPO WHERE ID = " + std::to_string(id) + ";"));
  auto setTanto = [&](int id, const string& value) {
    sample.Sql("UPDATE Q8TT_NIPPO SET tanto = " + value + " WHERE ID = " + std::to_string(id) +
               ";");
  };
  const string kMissing[] = {"NULL", "''", "0"};
  for (int k = 0; k < 3; ++k) setTanto(taken[k], kMissing[k]);
  setTanto(kept, "NULL");
  EXPECT_EQ(Preview(sample, day)[2], (std::set<int>{taken[0], taken[1], taken[2]}));
  // Each form alone fails the purge with -301.
  for (int k = 0; k < 3; ++k) setTanto(taken[k], tanto[taken[k]]);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(kMissing[k]);
    setTanto(taken[k], kMissing[k]);
    EXPECT_EQ(sample.Run("202402"), 1);
    EXPECT_EQ(sample.Status(), StatusBytes(kQ8Missing));
    setTanto(taken[k], tanto[taken[k]]);
  }
  setTanto(kept, tanto[kept]);

  const std::vector<std::set<int>> preview = Preview(sample, day);
  EXPECT_TRUE(preview[2].empty());
  ASSERT_FALSE(preview[0].empty());
  // A case the month takes has a report after the month's end, which goes with it.
  EXPECT_NE(sample.Sql("SELECT count(*) FROM Q8TT_NIPPO WHERE sdate > '" + day + "' AND nmid IN (" +
                       JoinIds(preview[0]) + ");"),
            "0\n");
  ASSERT_EQ(sample.Run("202402"), 0);
  std::set<int> casesGone, reportsGone;
  const std::set<int> casesAfter = IdSet(sample.Sql("SELECT ID FROM Q8TT_NIPPO_MANAGE;"));
  const std::set<int> reportsAfter = IdSet(sample.Sql("SELECT ID FROM Q8TT_NIPPO;"));
  for (int id : casesBefore)
    if (casesAfter.count(id) == 0) casesGone.insert(id);
  for (int id : reportsBefore)
    if (reportsAfter.count(id) == 0) reportsGone.insert(id);
  EXPECT_EQ(preview[0], casesGone);
  EXPECT_EQ(preview[1], reportsGone);
  EXPECT_FALSE(casesAfter.empty());
}

}  // namespace
}  // namespace q8test
