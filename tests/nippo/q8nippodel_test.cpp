// The tool's run sequence through the real executable: each exit code with what the run leaves in
// the run-status record, the database and the log file. The shell sees the low byte of a negative
// exit code. The busy rows that wait for real seconds (the status file held through its ten
// tries, the database held through the begin's tries) are left to the end-to-end suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/object/appdb.h"
#include "core/object/result_codes.h"
#include "nippo/nippo_codes.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace {

TEST(Q8NippoDel, FewerThanTwoArgumentsGive99) {
  EXPECT_EQ(q8test::RunProgram(q8test::ToolPath(), {}), 99);
  EXPECT_EQ(q8test::RunProgram(q8test::ToolPath(), {"/tmp"}), 99);
}

using q8test::ReadFileBytes;
using std::string;
using std::vector;

// What the shell sees of an exit code.
int Shell(int code) { return static_cast<uint8_t>(code); }

string StatusRecord(int code) {
  return "object 1\r\nstatus=" + std::to_string(code) + "\r\nend\r\n";
}

class Q8NippoDelRun : public ::testing::Test {
 protected:
  string Root() const { return root_.path(); }
  string Path(const string& relative) const { return root_.Sub(relative); }
  void Put(const string& relative, const string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    q8test::WriteFileBytes(Path(relative), bytes);
  }
  // The sample database in the default database directory, with extra SQL run on it.
  string MakeDb(const string& extra = "") {
    if (template_.empty()) {
      template_ = q8test::MakeReportDb(templates_.path(), q8test::ReportDbRows::kSample);
    }
    std::filesystem::create_directories(Path("datadb"));
    const string db = Path("datadb/q8nippo.db");
    std::filesystem::copy_file(template_, db, std::filesystem::copy_options::overwrite_existing);
    if (!extra.empty()) q8test::Sqlite3Output(db, extra);
    return db;
  }
  int Run(const string& month) const {
    return q8test::RunProgram(q8test::ToolPath(), {Root(), month});
  }
  string Status() const { return ReadFileBytes(Path("data/q8nippo/status")); }
  string Cases() const {
    return q8test::Sqlite3Output(Path("datadb/q8nippo.db"),
                                 "select group_concat(ID) from (select ID from Q8TT_NIPPO_MANAGE "
                                 "order by ID);");
  }
  // The log file's message lines: the timestamp dropped, the hex pairs decoded, error numbers
  // shown as "*".
  vector<string> LogLines(const string& log) const {
    vector<string> lines;
    string text = ReadFileBytes(Path(log));
    if (text.size() < 20) return lines;
    text = q8test::DecodeLog(text.substr(20));
    text = std::regex_replace(text, std::regex(R"(errno=\[-?\d+\])"), "errno=[*]");
    std::istringstream in(text);
    for (string line; std::getline(in, line);) {
      line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
      if (!line.empty()) lines.push_back(line);
    }
    return lines;
  }

  q8test::TempDir root_;
  q8test::TempDir templates_;
  string template_;
};

// Arguments and the month: refused before anything is touched, or after the status says a run
// started (the month is checked once the database is open).
TEST_F(Q8NippoDelRun, RefusedArgumentsAndMonths) {
  MakeDb();
  EXPECT_EQ(q8test::RunProgram(q8test::ToolPath(), {Root()}), 99);
  // An empty root would name the file-system root.
  EXPECT_EQ(q8test::RunProgram(q8test::ToolPath(), {"", "202401"}), 99);
  EXPECT_FALSE(std::filesystem::exists(Path("data")));

  // Without it a root whose database holds reports is refused as no root is.
  std::filesystem::create_directories(Path("data"));
  struct Case {
    const char* month;
    int code;
  };
  const Case kCases[] = {
      {"2024", kValueInvalid},
      {"202413", kValueInvalidDate},
      {"202400", kValueInvalidDate},
      {"2024011", kValueTooLong},
      {"20240", kValueInvalid},
      {"abcdef", kValueInvalid},
      {"1234567890123456789012345678901234567890", kValueTooLong},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.month);
    EXPECT_EQ(Run(c.month), Shell(c.code));
    EXPECT_EQ(Status(), StatusRecord(1));
    EXPECT_EQ(Cases(), "1,2,3\n");
  }
}

// The month's last day is the purge's day: a report on it goes, one on the next day stays.
TEST_F(Q8NippoDelRun, PurgesUpToTheLastDayOfTheMonth) {
  struct Case {
    const char* month;
    const char* cases;  // left after the run
  };
  // Cases 4 to 7 with one report each on the last day of a month and on the first of the next;
  // case 8 on the last day of the last month that four digits of the year can name.
  const string extra =
      "INSERT INTO Q8TT_NIPPO_MANAGE (ID, cdealer) VALUES (4, 1), (5, 1), (6, 1), (7, 1), (8, 1);"
      "INSERT INTO Q8TT_NIPPO (ID, sdate, tanto, nmid) VALUES (10, '20231231', 11, 4),"
      " (11, '20240101', 11, 5), (12, '20240229', 11, 6), (13, '20240301', 11, 7),"
      " (14, '99991231', 11, 8);";
  const Case kCases[] = {
      {"202311", "1,2,3,4,5,6,7,8\n"},
      {"202312", "1,2,3,5,6,7,8\n"},
      {"202402", "7,8\n"},
      {"999911", "8\n"},
      // The month after it has no four-digit year: the last day comes from the month itself.
      {"999912", "\n"},
  };
  std::filesystem::create_directories(Path("data"));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.month);
    MakeDb(extra);
    EXPECT_EQ(Run(c.month), 0);
    EXPECT_EQ(Status(), StatusRecord(0));
    EXPECT_EQ(Cases(), c.cases);
  }
}

// The set-up failures return their own codes: no settings, no database.
TEST_F(Q8NippoDelRun, SetUpFailuresReturnTheirCodes) {
  // No database directory at all, then an empty database file.
  std::filesystem::create_directories(Path("data"));
  EXPECT_EQ(Run("202401"), Shell(kAppNoDBFile));
  EXPECT_EQ(Status(), StatusRecord(1));
  Put("datadb/q8nippo.db", "");
  EXPECT_EQ(Run("202401"), Shell(kAppNoDBFile));

  // A settings value refused: the status is not touched.
  std::filesystem::remove(Path("data/q8nippo/status"));
  Put("data/q8app", "object 1\r\nmaxuser=many\r\nend\r\n");
  EXPECT_EQ(Run("202401"), Shell(kValueInvalid));
  EXPECT_FALSE(std::filesystem::exists(Path("data/q8nippo/status")));
}

// A user whose lock another process holds fails the purge at once: exit 1, nothing deleted, the
// status holds the purge's code and the log file the message log of the run.
TEST_F(Q8NippoDelRun, AFailedPurgeRollsBackAndWritesTheLog) {
  MakeDb();
  Put("data/q8app", "object 1\r\nlogpath=" + Path("q8.log") + "\r\nend\r\n");
  for (int uid : {11, 12, 13, 14}) {
    const string id = std::to_string(uid);
    Put("data/q8user/" + id + "/info", "object " + id + "\r\nName=u" + id + "\r\nend\r\n");
  }
  Put("data/q8nippo/1/1/formparts", "parts");
  q8test::Child holder(q8test::ProbePath(), {"paperlock", Root(), "12"});
  ASSERT_EQ(holder.ReadLine(), "locked");

  EXPECT_EQ(Run("202401"), 1);
  EXPECT_EQ(Status(), StatusRecord(kNippoDeleteBusy));
  EXPECT_EQ(Cases(), "1,2,3\n");
  EXPECT_EQ(ReadFileBytes(Path("data/q8nippo/1/1/formparts")), "parts");
  const vector<string> log = LogLines("q8.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "[cq8nippo:3031] ret[-101] date=[20240131] errno=[*]");
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);

  // Released, the next run does the work; the log gains nothing on success.
  const string logged = ReadFileBytes(Path("q8.log"));
  EXPECT_EQ(Run("202401"), 0);
  EXPECT_EQ(Status(), StatusRecord(0));
  EXPECT_EQ(Cases(), "3\n");
  EXPECT_FALSE(std::filesystem::exists(Path("data/q8nippo/1/1")));
  EXPECT_EQ(ReadFileBytes(Path("q8.log")), logged);
}

// The first status write fails for another reason than a busy file (its folder cannot be made):
// the run ends as a failed purge would, without opening the database.
TEST_F(Q8NippoDelRun, AFailedFirstStatusWriteEndsTheRun) {
  MakeDb();
  Put("data/q8nippo", "a file where the folder should be");
  EXPECT_EQ(Run("202401"), 1);
  EXPECT_EQ(ReadFileBytes(Path("data/q8nippo")), "a file where the folder should be");
  EXPECT_EQ(Cases(), "1,2,3\n");
}

}  // namespace
