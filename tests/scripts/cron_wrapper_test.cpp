// The cron job as the README gives it: its crontab line run as cron runs it, and the wrapper it
// calls, which prints a failed run's exit code, status record and log entry and nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/nippo/e2e_fixture.h"
#include "tests/readme_text.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;

const char* const kReadmeRoot = "'/srv/q8 data'";

// A folder holding the installed programs under their names, as the README installs them.
class Installed {
 public:
  Installed() {
    fs::create_symlink(ToolPath(), dir_.Sub("q8nippodel"));
    fs::create_symlink(ProbePath(), dir_.Sub("q8probe"));
    fs::create_symlink(Q8_SOURCE_DIR "/scripts/q8nippodel-cron.sh", dir_.Sub("q8nippodel-cron.sh"));
  }
  const string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Runs a command through /bin/sh as cron does, with PATH set to the folder of the programs;
// its exit status, with standard error joined to *out.
int RunAsCron(const Installed& bin, const string& command, string* out) {
  std::vector<string> env = {"-i", "PATH=" + bin.path() + ":/usr/bin:/bin", "HOME=/"};
  // The month the job computes is the local one, as the test's.
  if (const char* tz = std::getenv("TZ")) env.push_back(string("TZ=") + tz);
  env.insert(env.end(), {"/bin/sh", "-c", "exec 2>&1; " + command});
  return RunProgram("/usr/bin/env", env, out);
}

// The month three months before the current one, as YYYYMM.
string ThreeMonthsBack() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int month = local.tm_year * 12 + local.tm_mon - 3;
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d", 1900 + month / 12, month % 12 + 1);
  return text;
}

// The job's line, with cron's reading of '%' applied: the escaped ones become '%', an unescaped
// one would end the command. Its month is the one three months back; with the README's root
// replaced by a sample root named with a blank, the run purges it and prints nothing.
TEST(CronJob, TheReadmeLineComputesTheMonthAndPurgesQuietly) {
  const std::vector<string> block = ReadmeBlock("crontab", "q8nippodel-cron.sh");
  ASSERT_EQ(block.size(), 2u);
  EXPECT_EQ(block[0].rfind("PATH=/usr/local/bin:", 0), 0u) << block[0];
  string line = block[1];
  // Five time fields, then the command.
  size_t start = 0;
  for (int field = 0; field < 5; ++field) start = line.find(' ', start) + 1;
  string command;
  for (size_t k = start; k < line.size(); ++k) {
    if (line[k] == '\\' && k + 1 < line.size() && line[k + 1] == '%') continue;
    ASSERT_FALSE(line[k] == '%' && (k == 0 || line[k - 1] != '\\')) << "unescaped % at " << k;
    command += line[k];
  }
  const size_t root = command.find(kReadmeRoot);
  ASSERT_NE(root, string::npos) << command;

  Installed bin;
  SampleRoot sample(SampleOptions(12, 3, 3), "q8 data");
  string out;
  // The month the line computes, printed in place of the run.
  ASSERT_EQ(RunAsCron(bin, "echo " + command.substr(root + string(kReadmeRoot).size()), &out), 0);
  EXPECT_EQ(out, ThreeMonthsBack() + "\n");

  command.replace(root, string(kReadmeRoot).size(), "'" + sample.root() + "'");
  EXPECT_EQ(RunAsCron(bin, command, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(sample.Status(), StatusBytes(0));
  // Every sample report is older than three months back: every case is gone.
  EXPECT_EQ(sample.Sql("SELECT count(*) FROM Q8TT_NIPPO_MANAGE;"), "0\n");
}

// A failed run: the exit code passed on, then the record and what the log gained, decoded; a run
// that wrote no entry says so; a root given with '*' for its blank is read as the tool reads it.
TEST(CronJob, TheWrapperPrintsAFailedRun) {
  Installed bin;
  SampleRoot sample(SampleOptions(12, 3, 3), "q8 data");
  const string root = sample.temp().path() + "/q8*data";
  const string log = sample.Path("log/q8nippodel.log");
  WriteFileBytes(log, "2024/01/01 00:00:00 an older entry\r\n");
  auto wrapper = [&](const string& month, string* out) {
    return RunAsCron(bin, "q8nippodel-cron.sh '" + root + "' " + month, out);
  };

  sample.Sql("DELETE FROM Q8TT_NIPPO_SYNTAX WHERE syid = '0000203001';");
  string out;
  EXPECT_EQ(wrapper("202401", &out), 1);
  const std::vector<string> lines = TextLines(out);
  ASSERT_GE(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0], "q8nippodel " + root + " 202401: exit 1");
  EXPECT_EQ(lines[1], "status record: -1000026");
  EXPECT_EQ(lines[2], "log entry of this run (" + log + "):");
  EXPECT_NE(lines[3].find(" SelectDBArray Select_SQL_Real ret[-10010500]syntaxid[0000203001]"),
            string::npos)
      << out;
  EXPECT_EQ(out.find("older"), string::npos) << out;

  // A refused month: the shell's value of its code, status 1, no entry.
  EXPECT_EQ(wrapper("202413", &out), 50);
  EXPECT_EQ(out, "q8nippodel " + root + " 202413: exit 50\nstatus record: 1\n" +
                     "log: this run wrote no entry to " + log + "\n");

  // Settings without a log: nothing is logged.
  WriteFileBytes(sample.Path("data/q8app"), "object 1\r\nmaxuser=1000\r\nend\r\n");
  EXPECT_EQ(wrapper("202401", &out), 1);
  EXPECT_EQ(out, "q8nippodel " + root + " 202401: exit 1\nstatus record: -1000026\n" +
                     "log: none: data/q8app names no logpath\n");
}

}  // namespace
}  // namespace q8test
