// Directory search: Windows matching, entry kinds, and the errors of a failed search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/test_util.h"

namespace {

using platform::Error;
using platform::FindData;
using ::testing::UnorderedElementsAreArray;

// A katakana small A: lead byte 0x83, second byte 0x41 ('A').
const char kSjisName[] = "\x83\x41z";

// Each test gets a freshly filled temporary directory: seven names at the top level, covering
// plain files, a read-only file, a Shift_JIS name, a folder and a link, and one file inside the
// folder. Names runs a mask over it and leaves the error of a failed search in last_. A name added
// at the top level here must also be added to kAll.
class Find : public ::testing::Test {
 protected:
  Find() {
    q8test::WriteFileBytes(dir_.Sub("Attach0001.txt"), "");
    q8test::WriteFileBytes(dir_.Sub("attach0002"), "");
    q8test::WriteFileBytes(dir_.Sub("other.dat"), "");
    q8test::WriteFileBytes(dir_.Sub("readonly"), "");
    chmod(dir_.Sub("readonly").c_str(), 0444);
    q8test::WriteFileBytes(dir_.Sub(kSjisName), "");
    mkdir(dir_.Sub("sub").c_str(), 0777);
    // One level down, so it must not show up in a search of the top directory; only a search of
    // sub itself finds it.
    q8test::WriteFileBytes(dir_.Sub("sub/inner"), "");
    // The relative target is resolved from the link's own folder, so the link leads to a real
    // directory. That is what gives the isDirectory check on the link its meaning.
    symlink("sub", dir_.Sub("link").c_str());
  }

  // Returns the bare names in the order the search gave them. A failed search returns an empty
  // list and stores its error in last_, so a caller that gets nothing has to look there for the
  // reason.
  std::vector<std::string> Names(const std::string& mask) {
    std::vector<FindData> entries;
    std::vector<std::string> names;
    if (!platform::FindFiles(dir_.path() + "\\" + mask, &entries)) {
      last_ = platform::GetLastError();
      return names;
    }
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }

  q8test::TempDir dir_;
  // Written only when a search fails; after a successful one it still holds kNone.
  Error last_ = Error::kNone;
};

// The name becomes the suffix of the test's name, so it must be unique in the table and made of
// letters, digits and underscores.
struct MaskCase {
  const char* name;
  const char* mask;
  std::vector<std::string> expected;  // empty: no match
};

// googletest finds this by argument type; without it a failing case would be printed as the raw
// bytes of the struct.
void PrintTo(const MaskCase& x, std::ostream* os) { *os << x.name; }

// Must stand before kMasks, which copies it: objects in one source file are initialized from top
// to bottom.
const std::vector<std::string> kAll = {"Attach0001.txt", "attach0002", "other.dat", "readonly",
                                       kSjisName,        "sub",        "link"};

const MaskCase kMasks[] = {
    {"StarDotStarMatchesAll", "*.*", kAll},
    {"StarMatchesAll", "*", kAll},
    {"PrefixIgnoresCase", "ATTACH*", {"Attach0001.txt", "attach0002"}},
    {"PrefixDotStarTakesNamesWithoutDot", "attach*.*", {"Attach0001.txt", "attach0002"}},
    {"NameDotStarTakesTheBareName", "attach0002.*", {"attach0002"}},
    {"Extension", "*.TXT", {"Attach0001.txt"}},
    {"QuestionMark", "?ther.dat", {"other.dat"}},
    {"ExactName", "Other.Dat", {"other.dat"}},
    {"StarInTheMiddle", "a*2", {"attach0002"}},
    {"TwoByteCharacterExact", "\x83\x41*", {kSjisName}},
    // The second byte of a two-byte character is no letter to fold or to match alone.
    {"TwoByteCharacterHasNoCase", "\x83\x61*", {}},
    {"LetterIsNotASecondByte", "*A*", {"Attach0001.txt", "attach0002", "other.dat", "readonly"}},
    {"QuestionMarkTakesAWholeCharacter", "??z", {}},
    {"NoMatch", "nomatch*", {}},
};

class FindMask : public Find, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(FindMask, MatchesAsWindows) {
  const MaskCase& c = GetParam();
  const std::vector<std::string> names = Names(c.mask);
  // Compared without regard to order, but exactly: a surplus entry such as "." or ".." fails the
  // test as surely as a missing one.
  EXPECT_THAT(names, UnorderedElementsAreArray(c.expected));
  // An empty list alone would also result from a bad path, so the error must say that the
  // directory was found and nothing in it matched.
  if (c.expected.empty()) {
    EXPECT_EQ(last_, Error::kFileNotFound);
  }
}

INSTANTIATE_TEST_SUITE_P(Masks, FindMask, ::testing::ValuesIn(kMasks),
                         [](const ::testing::TestParamInfo<MaskCase>& info) {
                           return std::string(info.param.name);
                         });

// "*" and "*.*" list every name, also those the character walk would read oddly: a UTF-8 name
// whose dot it takes for the second byte of a character, a name of dots and a bare lead byte.
TEST(FindEvery, StarAndStarDotStarTakeEveryName) {
  // Uses a directory of its own, so the list below is all that it holds.
  q8test::TempDir dir;
  const std::vector<std::string> names = {"\xE3\x83\x87.txt", ".hidden", "trailing.", "..x",
                                          "\x95\x5C", "\x83", "plain"};
  for (const std::string& name : names) q8test::WriteFileBytes(dir.Sub(name), "");
  for (const char* mask : {"*", "*.*"}) {
    SCOPED_TRACE(mask);
    std::vector<FindData> entries;
    ASSERT_TRUE(platform::FindFiles(dir.path() + "\\" + mask, &entries));
    std::vector<std::string> found;
    for (const FindData& e : entries) found.push_back(e.name);
    EXPECT_THAT(found, UnorderedElementsAreArray(names));
  }
}

// The mask has two characters and the name three bytes: '?' must take 0x83 0x41 together to leave
// z for the z. Counted by bytes, nothing would match.
TEST_F(Find, QuestionMarkMatchesOneTwoByteCharacter) {
  EXPECT_THAT(Names("?z"), UnorderedElementsAreArray({std::string(kSjisName)}));
}

TEST_F(Find, EntryKindsAndLinksNotFollowed) {
  std::vector<FindData> entries;
  ASSERT_TRUE(platform::FindFiles(dir_.path() + "/*.*", &entries));
  // A name that was not found is reported as a failure and answered with a default entry, so end()
  // is never dereferenced.
  auto entry = [&entries](const std::string& name) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&name](const FindData& e) { return e.name == name; });
    EXPECT_NE(it, entries.end()) << name;
    return it == entries.end() ? FindData{} : *it;
  };
  EXPECT_TRUE(entry("sub").isDirectory);
  EXPECT_FALSE(entry("sub").isSymlink);
  EXPECT_TRUE(entry("link").isSymlink);
  EXPECT_FALSE(entry("link").isDirectory);  // a tree walk must not descend into it
  EXPECT_TRUE(entry("readonly").isReadOnly);
  EXPECT_FALSE(entry("other.dat").isReadOnly);
  EXPECT_FALSE(entry("other.dat").isDirectory);
}

// The pattern has two separators between the directory and sub, as when one is appended to a root
// that already ends in one. They must count as one.
TEST_F(Find, DoubledSeparatorOfARoot) {
  std::vector<FindData> entries;
  ASSERT_TRUE(platform::FindFiles(dir_.path() + "\\\\sub\\*.*", &entries));
  // Stops the test here on any other count, as the next line indexes the first entry.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "inner");
}

struct FailCase {
  const char* name;
  const char* pattern;  // under the test directory
  Error error;
};

void PrintTo(const FailCase& x, std::ostream* os) { *os << x.name; }

// A file in the place of the searched directory gives kDirectory, but a file further up the path
// gives kPathNotFound, just like a missing folder. An empty folder gives the same error as a mask
// without a match.
const FailCase kFailures[] = {
    {"MissingDirectory", "missing\\*.*", Error::kPathNotFound},
    {"MissingParent", "missing\\sub\\*.*", Error::kPathNotFound},
    {"PathIsAFile", "other.dat\\*.*", Error::kDirectory},
    {"PathThroughAFile", "other.dat\\sub\\*.*", Error::kPathNotFound},
    {"EmptyDirectoryHasNoMatch", "empty\\*.*", Error::kFileNotFound},
};

class FindFailure : public Find, public ::testing::WithParamInterface<FailCase> {};

TEST_P(FindFailure, ReportsTheKind) {
  // Made here and not in the fixture, where it would be one more name for "*" to match.
  mkdir(dir_.Sub("empty").c_str(), 0777);
  // The list starts with a leftover entry to show that a failed search empties it.
  std::vector<FindData> entries{FindData{"stale"}};
  EXPECT_FALSE(platform::FindFiles(dir_.path() + "\\" + GetParam().pattern, &entries));
  EXPECT_EQ(platform::GetLastError(), GetParam().error);
  EXPECT_TRUE(entries.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, FindFailure, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                           return std::string(info.param.name);
                         });

// Names in UTF-8: the '.' after あ (E3 81 82) is a character of its own, not a second byte of
// 0x82, so the extension matches.
TEST(FindUtf8, MaskMatchesAfterAUtf8Character) {
  q8test::TempDir dir;
  q8test::WriteFileBytes(dir.Sub("あ.txt"), "");
  q8test::WriteFileBytes(dir.Sub("データ"), "");
  const struct {
    const char* mask;
    std::vector<std::string> names;
  } cases[] = {
      {"*.txt", {"あ.txt"}},
      {"?.txt", {"あ.txt"}},
      {"あ.*", {"あ.txt"}},
      {"*.*", {"あ.txt", "データ"}},
      {"???", {"データ"}},
  };
  for (const auto& c : cases) {
    std::vector<FindData> entries;
    ASSERT_TRUE(platform::FindFiles(dir.path() + "\\" + c.mask, &entries)) << c.mask;
    std::vector<std::string> names;
    for (const FindData& e : entries) names.push_back(e.name);
    EXPECT_THAT(names, UnorderedElementsAreArray(c.names)) << c.mask;
  }
}

}  // namespace
