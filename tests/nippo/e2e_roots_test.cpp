// The purge on data roots whose names are not ASCII, in UTF-8 and in Shift_JIS, each beside a
// decoy "datadb" directory in its parent that holds another database. The database directory is
// derived from the root's own path, so a separator lost inside the root's name would send the
// tool to the parent's.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "tests/nippo/e2e_fixture.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMonth = "202402";
constexpr const char* kLastDay = "20240229";

// Small: the names are what matters here, not the amount of data.
const std::vector<std::string> kSample = SampleOptions(12, 7, 3);

struct NamedRoot {
  const char* label;
  const char* utf8;  // the name in UTF-8
  bool sjis;         // made and passed in its Shift_JIS form (from iconv)
};

void PrintTo(const NamedRoot& c, std::ostream* os) { *os << c.label; }

std::set<std::string> Entries(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

class E2ENamedRoot : public ::testing::TestWithParam<NamedRoot> {};

TEST_P(E2ENamedRoot, PurgeUsesTheRootsOwnDatabase) {
  const NamedRoot& c = GetParam();
  const std::string name = c.sjis ? SjisByIconv(c.utf8) : std::string(c.utf8);
  SampleRoot sample(kSample, name);
  ASSERT_TRUE(fs::exists(sample.Db()));

  // The decoy: the same database with every report moved into January, so that a purge of it
  // would take every case.
  const std::string parent = sample.temp().path();
  fs::create_directories(parent + "/datadb");
  const std::string decoy = parent + "/datadb/q8nippo.db";
  fs::copy_file(sample.Db(), decoy, fs::copy_options::overwrite_existing);
  Sqlite3Output(decoy, "UPDATE Q8TT_NIPPO SET sdate = '20240110';");
  const std::string decoyBefore = DbContent(decoy);
  ASSERT_NE(decoyBefore, DbContent(sample.Db()));

  const Tree before = sample.Files();
  const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
  const std::string expectedDb = sample.ExpectDbAfter(purge);
  ASSERT_FALSE(purge.reports.empty());
  const std::set<std::string> parentBefore = Entries(parent);

  std::string arg = sample.root();
  std::replace(arg.begin(), arg.end(), ' ', '*');
  ASSERT_EQ(sample.Run(kMonth, arg), 0);

  EXPECT_EQ(DbContent(sample.Db()), expectedDb);
  EXPECT_EQ(DbContent(decoy), decoyBefore);
  EXPECT_EQ(TreeDiff(WithoutDb(ExpectFilesAfter(before, purge)), WithoutDb(sample.Files())),
            std::vector<std::string>{});
  // Nothing was made beside the root.
  EXPECT_EQ(Entries(parent), parentBefore);
}

INSTANTIATE_TEST_SUITE_P(Names, E2ENamedRoot,
                         ::testing::Values(NamedRoot{"A_Utf8", "あ", false},
                                           NamedRoot{"A_Sjis", "あ", true},
                                           NamedRoot{"Data_Utf8", "データ", false},
                                           NamedRoot{"Data_Sjis", "データ", true},
                                           NamedRoot{"Eigyo_Utf8", "営業", false},
                                           NamedRoot{"Eigyo_Sjis", "営業", true},
                                           NamedRoot{"Hyo_Utf8", "表", false},
                                           NamedRoot{"Hyo_Sjis", "表", true},
                                           NamedRoot{"NippoBlankA_Utf8", "日報 あ", false},
                                           NamedRoot{"NippoBlankA_Sjis", "日報 あ", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// A root that is not well-formed UTF-8 is read as Shift_JIS, yet a '/' given in it separates
// whatever byte comes before: a lead byte there takes no separator as its second byte. The purge
// and a web add must both find the root's own database and write only under the root.
TEST(E2ELeadByteRoot, SeparatorAfterALeadByteStaysOne) {
  struct Case {
    const char* label;
    std::string name;
  };
  const Case kCases[] = {
      {"UTF-8 folder above a Shift_JIS one", "\xE3\x81\x82/" + SjisByIconv("表")},
      {"Latin-1 name", "caf\xE9/x"},
      {"lone lead byte", "x\x81/y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    SampleRoot sample(kSample, c.name);
    ASSERT_TRUE(fs::exists(sample.Db()));
    const std::string parent = fs::path(sample.root()).parent_path();
    const std::set<std::string> parentBefore = Entries(parent);
    const std::set<std::string> tempBefore = Entries(sample.temp().path());

    const PurgeSet purge = ExpectPurge(sample.Db(), kLastDay);
    ASSERT_FALSE(purge.reports.empty());
    const std::string expectedDb = sample.ExpectDbAfter(purge);
    EXPECT_EQ(sample.Run(kMonth), 0);
    EXPECT_EQ(sample.Status(), StatusBytes(0));
    EXPECT_EQ(DbContent(sample.Db()), expectedDb);

    std::string out;
    ASSERT_EQ(RunProgram(ProbePath(), {"nippo", sample.root(), "add"}, &out,
                         "tanto=1\ncdealer=5\nsdate=20240305\n"),
              0)
        << out;
    const std::string id = out.substr(0, out.find('\n'));
    EXPECT_EQ(sample.Sql("SELECT sdate FROM Q8TT_NIPPO WHERE ID = " + id + ";"), "20240305\n");

    EXPECT_EQ(Entries(parent), parentBefore);
    // expected.db is the test's own copy.
    std::set<std::string> tempAfter = Entries(sample.temp().path());
    tempAfter.erase("expected.db");
    EXPECT_EQ(tempAfter, tempBefore);
  }
}

}  // namespace
}  // namespace q8test
