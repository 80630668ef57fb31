// The look check of scripts/test.sh, run on small trees: one file, one line each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_util.h"

namespace {

// Runs the look script on a root and checks which source lines it refuses. Each table row becomes
// a tree with a single file, so the status and the reported place belong to that row's line. The
// last test runs the same helper on the whole source tree and expects no refusal.
std::string CheckLooks(const std::string& root, int* status) {
  std::string out;
  *status = q8test::RunProgram("/bin/bash", {Q8_SOURCE_DIR "/scripts/check_looks.sh", root}, &out);
  return out;
}

TEST(CheckLooks, RefusesLooksPastTheFileSystemHelpers) {
  struct Case {
    const char* file;
    // Plain text for the script to scan; it is never compiled, so undeclared names and a bare
    // return do no harm.
    const char* line;
    bool refused;
  };
  const Case kCases[] = {
      {"core/object/cq8datanote.cpp", "if (platform::Stat(note, &st) != 0) return 0;", true},
      {"core/db/cddb.cpp", "platform::LinkStat (path, &st);", true},
      {"formparts/cqyhioformpartss.cpp", "if (GetFileSizeByStat(path) <= 0) return 0;", true},
      {"nippo/cq8nippowork_settle.cpp", "platform::FindFiles(dir + \"\\\\*.*\", &found);", true},
      {"tools/q8probe/crash.cpp", "return platform::Stat(path, &st);", true},
      {"core/object/cq8datanote.cpp", "const Look look = LookAt(note, &st);", false},
      {"nippo/cq8nippowork_settle.cpp", "if (ListAt(dir, &entries) != Look::kThere) {}", false},
      {"core/object/cq8datanote.cpp", "// not platform::Stat(note, &st): it guesses", false},
      // The helpers themselves, and the layer below them.
      {"core/filesys.cpp", "return platform::Stat(path, stat);", false},
      {"core/filesys.h", "int64_t GetFileSizeByStat(const std::string& path);", false},
      {"platform/fs.cpp", "return platform::LinkStat(path, &st);", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + ": " + c.line);
    q8test::TempDir tree;
    const std::filesystem::path file = tree.Sub(c.file);
    std::filesystem::create_directories(file.parent_path());
    q8test::WriteFileBytes(file.string(), std::string("#include <string>\n\n  ") + c.line + "\n");
    int status = -1;
    const std::string out = CheckLooks(tree.path(), &status);
    EXPECT_EQ(status, c.refused ? 1 : 0) << out;
    if (c.refused) {
      // Only the file and line number are compared, which leaves the rest of the message free to
      // change.
      EXPECT_NE(out.find(std::string(c.file) + ":3: "), std::string::npos) << out;
    }
  }
}

// The table above holds refused calls as strings in this very tree, so status 0 also requires the
// script to pass over them.
TEST(CheckLooks, TheSourceTreeLooksThroughTheHelpers) {
  int status = -1;
  const std::string out = CheckLooks(Q8_SOURCE_DIR, &status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
