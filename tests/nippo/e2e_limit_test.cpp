// A purge that concerns more than a thousand users, through the real executable under the
// descriptor limits a shell sets: every user's paper lock stays held to the end of the run, one
// descriptor each, and the tool raises its soft limit to the hard one. Under a hard limit too low
// for the run it fails cleanly: the database rolled back, the log naming the error.
//
// One sample root of more than a thousand users in one month serves both runs (the failed one
// first, since it changes nothing): making it and purging it costs a few seconds of CPU.
//
// A report add holds its users' lock files the same way, and may run out after its work note is
// written, with its undo then running out too: the note must be logged for the next settling.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/result_codes.h"
#include "tests/nippo/e2e_fixture.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMonth = "202401";
constexpr const char* kLastDay = "20240131";
const std::vector<std::string> kSample = {"--cases", "320",    "--users", "1100",     "--seed",
                                          "7",       "--from", "202401",  "--months", "1"};

#if defined(__SANITIZE_ADDRESS__)
// Left to the plain build. The sanitizers' type check borrows a pipe to look at memory, so in a
// process with no descriptor left it reports a fault that is not there; and a thousand users
// cost two CPU-minutes there, while the other end-to-end tests take the same code through the
// sanitizers on smaller roots.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The tool on root under the descriptor limits set by `ulimit` with these options.
int RunUnderLimit(const std::string& ulimit, const std::string& root) {
  return RunProgram(
      "/bin/sh", {"-c", "ulimit " + ulimit + " && exec \"$0\" \"$@\"", ToolPath(), root, kMonth});
}

// The first entry of the message log in the log file, decoded, its error number as written.
std::string FirstLogEntry(const std::string& path) {
  const std::vector<std::string> lines = SplitLines(ReadFileBytes(path));
  if (lines.empty()) return "";
  const std::string line = Chomp(lines[0]);
  const size_t hex = line.rfind(' ');
  return DecodeLog(hex == std::string::npos ? line : line.substr(hex + 1));
}

// What a failed run may change: the status, the log, and the lock files (a failed lock set removes
// the empty ones it took).
Tree WithoutStatusLogAndLocks(Tree tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    const std::string& path = it->first;
    const bool drop = path == "data/q8nippo/status" || path.rfind("log/", 0) == 0 ||
                      (path.size() > 8 && path.compare(path.size() - 8, 8, "/locksts") == 0);
    it = drop ? tree.erase(it) : std::next(it);
  }
  return tree;
}

TEST(E2ELimit, ThousandUsersUnderTheUsualLimitAndTooFewDescriptors) {
  if (kSanitized) GTEST_SKIP() << "run in the plain build";
  struct rlimit limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 2048) {
    GTEST_SKIP() << "hard descriptor limit " << limit.rlim_max << " leaves no room to raise";
  }
  SampleRoot sample(kSample);
  const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
  ASSERT_GE(purge.users.size(), 1000u);
  const Tree before = sample.Files();
  const std::string dbBefore = DbContent(sample.Db());

  // A hard limit of a quarter of the users: descriptors run out while the locks are taken, before
  // anything is changed. The run fails with the open's code, the database is as it was, and so is
  // every file but the status, the log and the lock files; the log names EMFILE (24) where the
  // open failed.
  EXPECT_EQ(RunUnderLimit("-n 256", sample.root()), 1);
  EXPECT_EQ(sample.Status(), StatusBytes(kQ8OpenFailed));
  EXPECT_EQ(DbContent(sample.Db()), dbBefore);
  EXPECT_EQ(TreeDiff(WithoutStatusLogAndLocks(before), WithoutStatusLogAndLocks(sample.Files())),
            std::vector<std::string>{});
  const std::string first = FirstLogEntry(sample.Path("log/q8nippodel.log"));
  EXPECT_NE(first.find("ret[-103]"), std::string::npos) << first;
  EXPECT_NE(first.find("errno=[24]"), std::string::npos) << first;

  // The common soft limit of 1024 with room above it: the purge takes every case.
  EXPECT_EQ(RunUnderLimit("-Sn 1024", sample.root()), 0);
  EXPECT_EQ(sample.Status(), StatusBytes(0));
  EXPECT_EQ(DbContent(sample.Db()), sample.ExpectDbAfter(purge));
}

// Every message of the log file, decoded, with its error number as written.
std::string LogText(const std::string& path) {
  static const std::regex kPrefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::string text;
  for (const std::string& raw : SplitLines(ReadFileBytes(path))) {
    const std::string hex = Chomp(std::regex_replace(raw, kPrefix, ""));
    if (!hex.empty()) text += DecodeLog(hex) + "\n";
  }
  return text;
}

// Each limit from one too low to load the tool up to the first that lets the purge through, on
// a small root: wherever the descriptors run out (the lock files, the database's journal, a
// recipient index, a notice file, or the note and backup of the first change), the run fails
// with nothing changed, and one that ran out of descriptors says so (-103, errno 24 in the log).
// The numbers move with the descriptors a process inherits, so the whole band is walked.
TEST(E2ELimit, EveryLimitTooLowForThePurgeFailsWithNothingChanged) {
  if (kSanitized) GTEST_SKIP() << "run in the plain build";
  SampleRoot sample(SampleOptions(20, 7, 6));
  const PurgeSet purge = ExpectPurge(sample.Db(), "20240229");
  ASSERT_FALSE(purge.cases.empty());
  const Tree before = WithoutStatusLogAndLocks(sample.Files());
  const std::string dbBefore = DbContent(sample.Db());
  const std::string log = sample.Path("log/q8nippodel.log");
  const std::string status = sample.Path("data/q8nippo/status");
  int limit = 4;
  for (; limit <= 64; ++limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    fs::remove(log);
    fs::remove(status);
    const int exit = RunProgram("/bin/sh", {"-c", "ulimit -n " + std::to_string(limit) +
                                                      " && exec \"$0\" \"$@\"",
                                            ToolPath(), sample.root(), "202402"});
    if (exit == 0) break;
    // The loader found no descriptor for the libraries: the tool never ran.
    if (exit == 127) continue;
    ASSERT_EQ(exit, 1);
    EXPECT_EQ(DbContent(sample.Db()), dbBefore);
    EXPECT_EQ(TreeDiff(before, WithoutStatusLogAndLocks(sample.Files())),
              std::vector<std::string>{});
    // Too few even to write the status: nothing to read but the exit code.
    if (!fs::exists(status)) continue;
    const std::string code = sample.Status();
    if (code == StatusBytes(kAppDBFailed)) continue;  // SQLite's journal found no descriptor
    ASSERT_EQ(code, StatusBytes(kQ8OpenFailed));
    const std::string text = LogText(log);
    EXPECT_NE(text.find("ret[-103]"), std::string::npos) << text;
    EXPECT_NE(text.find("errno=[24]"), std::string::npos) << text;
  }
  ASSERT_LE(limit, 64) << "no limit let the purge through";
  EXPECT_EQ(sample.Status(), StatusBytes(0));
  EXPECT_EQ(DbContent(sample.Db()), sample.ExpectDbAfter(purge));
}

// The report an add below names: to-users 1-15, copy users 16-30, person in charge 31, each a lock
// file held open to the end of the operation; two input parts and two attachments, so that it
// writes a report directory, a form division and an attachment directory under its new id.
constexpr int kAddUsers = 31;
std::string ManyUsersReport(const std::string& uploads) {
  return "tanto=31\ncdealer=5\nsdate=20240105\notherto=1,2,3,4,5,6,7,8,9,10,11,12,13,14,15\n"
         "copyto=16,17,18,19,20,21,22,23,24,25,26,27,28,29,30\nparts=4,5\nattachdir=" +
         uploads + "\nattach=a.txt,b.txt\n";
}

// Whether a line of the log text says the work of the note could not be finished.
bool NamesNote(const std::string& text, const std::string& id, const std::string& note,
               bool committed) {
  const std::string says =
      "] id=[" + id + "] note=[" + note + "] committed=[" + (committed ? "1" : "0") + "] errno=[";
  for (const std::string& line : SplitLines(text)) {
    if (line.rfind("[cq8nippowork:410] ret[", 0) == 0 && line.find(says) != std::string::npos)
      return true;
  }
  return false;
}

std::vector<std::string> WorkNotes(const SampleRoot& sample) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(sample.Path("data/q8nippo/work"), ec))
    names.push_back(entry.path().filename().string());
  return names;
}

// An add that fails after its note is written undoes what it wrote under its id, with its users'
// lock files still open; out of descriptors the undo fails too. The note stays, and must then be
// named in the log, or nothing tells of it. Each limit of the band where the add fails (the
// lowest that lets it through found by bisection, then the limits below it, since the band moves
// with the descriptors a process inherits): exit 1, the database as it was, every note left named
// in the log with its report id; a purge with descriptors to spare then settles it, leaving the
// files as they were and nothing under the failed add's id.
TEST(E2ELimit, AnAddOutOfDescriptorsNamesTheNoteItLeavesForTheNextSettling) {
  if (kSanitized) GTEST_SKIP() << "run in the plain build";
  constexpr int kEnough = 128;
  struct rlimit hard;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &hard), 0);
  if (hard.rlim_max != RLIM_INFINITY && hard.rlim_max < kEnough) {
    GTEST_SKIP() << "hard descriptor limit " << hard.rlim_max << " is below " << kEnough;
  }
  SampleRoot sample({"--cases", "4", "--users", "32", "--seed", "3"});
  TempDir uploads;
  WriteFileBytes(uploads.Sub("a.txt"), "a\n");
  WriteFileBytes(uploads.Sub("b.txt"), "b\n");
  const std::string values = ManyUsersReport(uploads.path());
  const std::string log = sample.Path("log/q8nippodel.log");
  static const std::regex kNoteName(R"((\d+)\.\d+\.\d+\.[0-9a-f]{16})");

  Tree files = WithoutDb(WithoutStatusLogAndLocks(sample.Files()));
  std::string db = DbContent(sample.Db());
  int undoneLeft = 0;  // failed adds whose undo ran out too
  // The add under `ulimit -n limit`, checked and settled: its exit code.
  auto addUnder = [&](int limit) {
    SCOPED_TRACE("ulimit -n " + std::to_string(limit));
    fs::remove(log);
    std::string out;
    const int exit =
        RunProgram("/bin/sh",
                   {"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" \"$@\" 2>&1",
                    ProbePath(), "nippo", sample.root(), "add"},
                   &out, values);
    const bool failed = exit != 0;
    if (failed) {
      // 127: the loader found no descriptor for the libraries.
      EXPECT_TRUE(exit == 1 || exit == 127) << exit << ": " << out;
      EXPECT_EQ(DbContent(sample.Db()), db);
    }
    const std::vector<std::string> notes = WorkNotes(sample);
    EXPECT_LE(notes.size(), 1u);
    for (const std::string& note : notes) {
      std::smatch name;
      if (!std::regex_match(note, name, kNoteName)) {
        ADD_FAILURE() << "no note's name: " << note;
        continue;
      }
      const std::string id = name[1];
      // A committed add whose work after the commit ran out leaves its note too, logged as such.
      const std::string text = LogText(log);
      EXPECT_TRUE(NamesNote(text, id, note, !failed)) << out << text;
      undoneLeft += failed ? 1 : 0;
      EXPECT_EQ(sample.Run("202312"), 0);  // nothing dated in that month: it only settles
      EXPECT_EQ(WorkNotes(sample), std::vector<std::string>{});
      if (!failed) continue;
      const std::string bucket = std::to_string(std::stoi(id) / 1000 + 1) + "/" + id;
      for (const std::string& dir :
           {"data/q8nippo/" + bucket, "file/q8nippo/" + bucket, "file/q8nippo/formdiv/" + bucket}) {
        EXPECT_FALSE(fs::exists(sample.Path(dir))) << dir;
      }
    }
    const Tree now = WithoutDb(WithoutStatusLogAndLocks(sample.Files()));
    if (failed) {
      EXPECT_EQ(TreeDiff(files, now), std::vector<std::string>{});
    } else {
      files = now;
      db = DbContent(sample.Db());
    }
    return exit;
  };

  // Fewer descriptors than the add's lock files never let it through.
  int fails = kAddUsers;
  int passes = kEnough;
  ASSERT_EQ(addUnder(passes), 0);
  while (passes - fails > 1) {
    const int limit = (fails + passes) / 2;
    (addUnder(limit) == 0 ? passes : fails) = limit;
  }
  for (int limit = passes - 1; limit >= std::max(passes - 20, 3); --limit) {
    EXPECT_NE(addUnder(limit), 0) << "ulimit -n " << limit;
  }
  EXPECT_GT(undoneLeft, 0) << "no limit below " << passes << " ran out in the undo";
}

}  // namespace
}  // namespace q8test
