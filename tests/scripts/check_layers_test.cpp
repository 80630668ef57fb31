// The layering check of scripts/test.sh, run on small trees: one file, one include each.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/test_util.h"

namespace {

// Runs the layering script on a root and compares its exit status and printed text with the
// expected verdict. The table test builds a fresh one-file tree for each row, so a refusal can
// only come from that row's include, while the last test hands the real source tree to the same
// helper. The output is the return value and the status goes through the pointer, which lets a
// failed expectation print what the script said.
std::string CheckLayers(const std::string& root, int* status) {
  std::string out;
  *status = q8test::RunProgram("/bin/bash", {Q8_SOURCE_DIR "/scripts/check_layers.sh", root}, &out);
  return out;
}

TEST(CheckLayers, RefusesIncludesOfAHigherLayer) {
  struct Case {
    const char* file;
    // The included file is never created in the tree, so the verdict has to come from the two
    // paths alone.
    const char* include;
    bool refused;
  };
  const Case kCases[] = {
      {"platform/env.cpp", "platform/platform.h", false},
      {"platform/env.cpp", "core/sjis.h", true},
      {"core/sjis.cpp", "platform/platform.h", false},
      {"core/sjis.cpp", "core/db/dbcodes.h", true},
      {"core/sjis.cpp", "core/object/cq8data.h", true},
      {"core/db/cddb.cpp", "core/sjis.h", false},
      {"core/db/cddb.cpp", "core/object/cq8index.h", true},
      {"core/db/cddb.cpp", "nippo/cq8nippodelstatus.h", true},
      // The object-level SQL loads objects and lists through their own interfaces.
      {"core/db/q8cddb.cpp", "core/object/cq8index.h", false},
      {"core/db/q8cddb.cpp", "nippo/cq8nippodelstatus.h", true},
      {"core/object/cq8app.cpp", "core/db/cddbconnection.h", false},
      {"core/object/cq8app.cpp", "formparts/cqyhioformparts.h", true},
      {"formparts/cqyhioformpartsdate.cpp", "core/object/cq8data.h", false},
      {"formparts/cqyhioformpartsdate.cpp", "nippo/cq8nippo.h", true},
      {"nippo/cq8nippo.cpp", "formparts/cqyhioformparts.h", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.file) + " -> " + c.include);
    q8test::TempDir tree;
    const std::filesystem::path file = tree.Sub(c.file);
    std::filesystem::create_directories(file.parent_path());
    q8test::WriteFileBytes(file.string(), std::string("#include <string>\n\n#include \"") +
                                              c.include + "\"\n");
    int status = -1;
    const std::string out = CheckLayers(tree.path(), &status);
    // A refusal must be exactly 1: a shell that cannot find the script exits with 127 and fails
    // the row.
    EXPECT_EQ(status, c.refused ? 1 : 0) << out;
    if (c.refused) {
      EXPECT_NE(out.find(std::string(c.file) + ":3: includes " + c.include), std::string::npos)
          << out;
    }
  }
}

TEST(CheckLayers, TheSourceTreeKeepsItsLayers) {
  int status = -1;
  const std::string out = CheckLayers(Q8_SOURCE_DIR, &status);
  EXPECT_EQ(status, 0) << out;
}

}  // namespace
