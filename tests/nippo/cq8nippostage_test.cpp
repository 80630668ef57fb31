// The swap of a report's form division, as a modify's settling meets it: the room its stages take,
// and the stages of a note an earlier build wrote, among a person's entries of the same names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/filesys.h"
#include "core/log.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "formparts/cqyhioformpartss.h"
#include "nippo/cq8nippo.h"
#include "tests/file_tree.h"
#include "tests/nippo/e2e_fixture.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

class StageTest : public NippoDbTest {
 protected:
  std::string ExtraSql() const override { return kCase10Rows; }
  void SetUp() override {
    NippoDbTest::SetUp();
    for (int uid : {5, 7, 8}) {
      const string id = std::to_string(uid);
      WriteAt("data/q8user/" + id + "/info", "object " + id + "\r\nName=u" + id + "\r\nend\r\n");
    }
    WriteAt("data/q8master/hmokuteki", "object 12\r\nName=Visit\r\nend\r\n");
    SetLogFile(dir_.Sub("q8.log").c_str());
    id_ = Modified(kAdd, {4});
    ASSERT_EQ(CommitAppDB(), 0);
  }
  void TearDown() override { SetLogFile(nullptr); }

  void WriteAt(const string& relative, const string& bytes) {
    fs::create_directories(fs::path(dir_.Sub(relative)).parent_path());
    WriteFileBytes(dir_.Sub(relative), bytes);
  }
  // A report of person in charge 5 in case 10, to user 7 with copy user 8, with a visible form of
  // input parts with these ids: added (kAdd) or modified; the operation's code.
  static constexpr int kAdd = 0;
  int Modified(int id, const vector<int>& form) {
    CQYHioFormPartss parts;
    for (int part : form) {
      EXPECT_EQ(parts.AddPart("3"), 0);
      EXPECT_EQ(parts.part(parts.count() - 1)->SetObjID(part), 0);
    }
    CQ8Nippo report;
    SetAll(&report, {{"tanto", "5"},
                     {"tantoname", "Five"},
                     {"cdealer", "2"},
                     {"cenduser", "4"},
                     {"shohin", "7"},
                     {"sdate", "20240110"},
                     {"stime", "1001"},
                     {"otherto", "7"},
                     {"copyto", "8"}});
    report.SetFormSources(&parts, nullptr);
    if (id == kAdd) {
      const int rc = report.AddNippo(nullptr, 10);
      return rc == 0 ? report.GetObjID() : rc;
    }
    return report.ModifyNippo(id, nullptr, false);
  }
  // The ids of the report's visible parts file.
  std::set<int> Parts() const {
    const string text =
        ReadFileBytes(dir_.Sub("data/q8nippo/1/" + std::to_string(id_) + "/formparts"));
    std::set<int> ids;
    for (size_t at = text.find("object "); at != string::npos; at = text.find("object ", at + 1)) {
      ids.insert(std::stoi(text.substr(at + 7)));
    }
    return ids;
  }
  vector<string> Notes() const {
    vector<string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir_.Sub("data/q8nippo/work"), error)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  // The bucket folder of the report's form division, with the division and what lies beside it;
  // in a tree, "D" stands for the division's name.
  string Bucket() const { return dir_.Sub("file/q8nippo/formdiv/1"); }
  // A tree written with "D" for the division, with the division's real name in its place.
  Tree Named(const Tree& withD) const {
    Tree tree;
    for (const auto& [path, bytes] : withD) tree[std::to_string(id_) + path.substr(1)] = bytes;
    return tree;
  }
  Tree OnDisk() const { return ReadTree(Bucket(), TreeEntries::kFilesAndEmptyDirs); }
  // An operation in a case of its own, which settles what is left first.
  void NextOperation() {
    CQ8Nippo next;
    SetAll(&next, {{"tanto", "5"}, {"cdealer", "9"}, {"sdate", "20240401"}});
    ASSERT_EQ(next.AddNippo(nullptr, 0), 0);
    ASSERT_EQ(CommitAppDB(), 0);
  }

  // A note an earlier build wrote, the nth of process 1 (a process gone), as its text was: no
  // forms, so its stages have the plain names, in the division or beside it. committed: its record
  // is there.
  void WriteEarlierNote(bool committed, int n) {
    const string name = std::to_string(id_) + ".1." + std::to_string(n) + ".0123456789abcdef";
    const string path = dir_.Sub("data/q8nippo/work/" + name);
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path,
                   "op=modify\r\nid=" + std::to_string(id_) +
                       "\r\ntanto=5\r\nto=7\r\ncopy=8\r\nrecipients=7,8\r\nhead=end\r\nend\r\n");
    if (committed) Shell("INSERT INTO Q8TT_NIPPO_WORKDONE (note) VALUES ('" + name + "');");
  }

  int id_ = 0;
};

// A path of exactly length bytes under dir: folders of 100-byte names, then a file.
string DeepPath(const string& dir, size_t length) {
  string path = dir;
  while (length - path.size() > 150) path += "/" + string(99, 'd');
  return path + "/" + string(length - path.size() - 1, 'f');
}

// The swap retires the old part folders into a stage in the division named by its note, some 30
// bytes longer than their place, and removes it whole once the new ones are in. A modify that
// would retire a folder holding a path that fits in place but not at the stage is refused before
// its commit, nothing changed; otherwise its retired folder could never go, and its note would stay
// for good. What the modify does not retire (the hidden form's folders) is not its concern.
TEST_F(StageTest, AnOldPartFolderThatWouldNotFitItsStageRefusesTheModify) {
  const string div = Bucket() + "/" + std::to_string(id_);
  struct Case {
    const char* folder;
    size_t below;  // how far its deepest path stays below the tree functions' limit
    bool refused;
  };
  const Case kCases[] = {{"4", 5, true}, {"4", 1, true}, {"-4", 1, false}, {"4", 64, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.folder) + ", " + std::to_string(c.below) + " bytes below the limit");
    const string deep = DeepPath(div + "/" + c.folder, kRemoveTreePathSize - 1 - c.below);
    ASSERT_EQ(deep.size(), kRemoveTreePathSize - 1 - c.below);
    fs::create_directories(fs::path(deep).parent_path());
    WriteFileBytes(deep, "deep");
    const std::set<int> parts = Parts();
    const Tree before = OnDisk();
    const int rc = Modified(id_, {static_cast<int>(&c - kCases) + 8});
    if (c.refused) {
      EXPECT_EQ(rc, kQ8RemoveFailed);
      RollbackAppDB();
      EXPECT_EQ(Parts(), parts);
      EXPECT_EQ(TreeDiff(before, OnDisk()), vector<string>{});
    } else {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(CommitAppDB(), 0);
      EXPECT_NE(Parts(), parts);
      EXPECT_EQ(fs::exists(deep), c.folder[0] == '-');
    }
    EXPECT_EQ(Notes(), vector<string>{});
    fs::remove_all(div);
  }
}

// An earlier build's note is finished by that build's rules. Its part folders are directories:
// files at part names stay. Its stages lie in one place, beside the division when its staged or
// moving folder is there, else in it, and are folders that build could have made: nothing in them
// but entries named as parts, never a "~in" while its "~new" stands, none in the division when
// they are beside it. Any other entry at those names is a person's and stays as it is, also where
// it holds the name the swap goes on to (a "~in" that wedged that build's own settling). A
// rolled-back note removes only a staged folder that build could have made.
TEST_F(StageTest, AnEarlierBuildsNoteIsFinishedByItsRules) {
  // The report's part folders, files at part names and a person's folders at stage names.
  const Tree kDivision = {
      {"D/4/f.txt", "old 4"}, {"D/-4/f.txt", "old -4"},       {"D/12", "file 12"},
      {"D/-7", "file -7"},    {"D/~in/u.txt", "person's in"}, {"D/~old/u.txt", "person's old"}};
  // The same once swapped: a new part folder in, and the copy of the hidden one the staging kept.
  Tree swapped = kDivision;
  swapped.erase("D/4/f.txt");
  swapped["D/8/f.txt"] = "new 8";
  swapped["D/-4/f.txt"] = "copy -4";
  struct Case {
    const char* what;
    bool committed;
    Tree add;            // laid beside the division's entries
    vector<string> out;  // entries of the division moved out already, or never there
    Tree left;  // what stays beside the swapped division (or, rolled back, the old one); "-": not
  };
  const Tree kStagedIn = {{"D/~new/8/f.txt", "new 8"}, {"D/~new/-4/f.txt", "copy -4"}};
  const Case kCases[] = {
      {"staged in the division", true, kStagedIn, {}, {}},
      {"in the division, wedged on a person's ~in, the old part folders out",
       true,
       {{"D/~new/8/f.txt", "new 8"},
        {"D/~new/-4/f.txt", "copy -4"},
        {"D/~old/4/f.txt", "old 4"},
        {"D/~old/-4/f.txt", "old -4"}},
       {"D/4/f.txt", "D/-4/f.txt", "D/~old/u.txt"},
       {{"D/~old/u.txt", "-"}}},
      {"staged beside the division, a person's ~new in it",
       true,
       {{"D~new/8/f.txt", "new 8"}, {"D~new/-4/f.txt", "copy -4"}, {"D/~new/5/f.txt", "p"}},
       {},
       {{"D/~new/5/f.txt", "p"}}},
      {"beside, half moved in, a person's ~new in the division",
       true,
       {{"D~in/8/f.txt", "new 8"},
        {"D/-4/f.txt", "copy -4"},
        {"D~old/4/f.txt", "old 4"},
        {"D~old/-4/f.txt", "old -4"},
        {"D/~new/u.txt", "person's new"}},
       {"D/4/f.txt"},
       {{"D/~new/u.txt", "person's new"}}},
      {"rolled back, staged beside, a person's ~new in the division",
       false,
       {{"D~new/8/f.txt", "new 8"}, {"D/~new/u.txt", "person's new"}},
       {},
       {{"D/~new/u.txt", "person's new"}}},
      {"rolled back, a person's ~new in the division",
       false,
       {{"D/~new/u.txt", "person's new"}, {"D/~new/5/f.txt", "p"}},
       {},
       {{"D/~new/u.txt", "person's new"}, {"D/~new/5/f.txt", "p"}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Bucket());
    fs::remove_all(dir_.Sub("data/q8nippo/work"));
    Tree laid = kDivision;
    for (const string& path : c.out) laid.erase(path);
    for (const auto& [path, bytes] : c.add) laid[path] = bytes;
    BuildTree(Bucket(), Named(laid));
    WriteEarlierNote(c.committed, static_cast<int>(&c - kCases) + 1);
    NextOperation();
    EXPECT_EQ(Notes(), vector<string>{});
    Tree expected = c.committed ? swapped : kDivision;
    for (const auto& [path, bytes] : c.left) {
      if (bytes == "-") {
        expected.erase(path);
      } else {
        expected[path] = bytes;
      }
    }
    EXPECT_EQ(TreeDiff(Named(expected), OnDisk()), vector<string>{});
  }
}

// Where a retired folder lies beside the division while the division holds a staging, the disk
// tells neither place: the settling fails, names the entry in the log and changes nothing, and
// the note stays. A person who takes the entry away lets the next settling finish.
TEST_F(StageTest, AnEarlierBuildsNoteThatTheDiskCannotPlaceStays) {
  const Tree laid = {{"D/4/f.txt", "old 4"},
                     {"D/-4/f.txt", "old -4"},
                     {"D/~new/8/f.txt", "new 8"},
                     {"D/~new/-4/f.txt", "copy -4"},
                     {"D~old/5/f.txt", "whose?"}};
  BuildTree(Bucket(), Named(laid));
  WriteEarlierNote(true, 1);
  const Tree before = OnDisk();
  NextOperation();
  EXPECT_EQ(TreeDiff(before, OnDisk()), vector<string>{});
  ASSERT_EQ(Notes().size(), 1u);
  const string div = Bucket() + "/" + std::to_string(id_);
  // The log names paths as the data root was given, with '\\' for a separator.
  vector<string> log = LogFileLines(dir_.Sub("q8.log"));
  for (string& line : log) std::replace(line.begin(), line.end(), '\\', '/');
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0],
            "[cq8nippostage:610] ret[-301] entry=[" + div + "~old] staging=[" + div + "/~new]");
  EXPECT_EQ(log[1], "[cq8nippowork:560] ret[-301] id=[" + std::to_string(id_) + "] note=[" +
                        Notes()[0] + "] errno=[*]");
  fs::remove_all(div + "~old");
  NextOperation();
  EXPECT_EQ(Notes(), vector<string>{});
  EXPECT_EQ(TreeDiff(Named({{"D/8/f.txt", "new 8"}, {"D/-4/f.txt", "copy -4"}}), OnDisk()),
            vector<string>{});
}

}  // namespace
}  // namespace q8test
