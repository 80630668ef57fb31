// Whether an operation whose work note stays committed, as the settling of the note decides it,
// and what a settling does with the work folder and notes it finds. The operations run in this
// process; another process holds the paper lock that keeps a note's work waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "formparts/cqyhioformpartsattach.h"
#include "formparts/cqyhioformpartss.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippowork.h"
#include "nippo/nippo_codes.h"
#include "platform/test_env.h"
#include "tests/file_tree.h"
#include "tests/nippo/e2e_fixture.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/nippo/nippo_invariants.h"
#include "tests/sweep_sample.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

namespace fs = std::filesystem;
using std::string;
using std::vector;

// A visible form of input parts with these ids.
struct Form {
  explicit Form(const vector<int>& ids) {
    for (int id : ids) {
      EXPECT_EQ(parts.AddPart("3"), 0);
      EXPECT_EQ(parts.part(parts.count() - 1)->SetObjID(id), 0);
    }
  }
  CQYHioFormPartss parts;
};

class WorkOutcomeTest : public NippoDbTest {
 protected:
  std::string ExtraSql() const override { return kCase10Rows; }
  void SetUp() override {
    NippoDbTest::SetUp();
    for (int uid : {5, 6, 7, 8}) {
      const string id = std::to_string(uid);
      Put("data/q8user/" + id + "/info", "object " + id + "\r\nName=u" + id + "\r\nend\r\n");
    }
    Put("data/q8master/hmokuteki", "object 12\r\nName=Visit\r\nend\r\n");
    SetLogFile(dir_.Sub("q8.log").c_str());
  }
  void TearDown() override { SetLogFile(nullptr); }
  void Put(const string& relative, const string& bytes) {
    const string path = dir_.Sub(relative);
    fs::create_directories(fs::path(path).parent_path());
    WriteFileBytes(path, bytes);
  }
  bool Exists(const string& relative) const {
    std::error_code error;
    return fs::exists(fs::symlink_status(dir_.Sub(relative), error));
  }

  // A report of person in charge 5 in case 10, to user 7 with copy user 8, at a start time.
  static Values Report(const char* start) {
    return {{"tanto", "5"},    {"tantoname", "Five"}, {"cdealer", "2"},
            {"cenduser", "4"}, {"shohin", "7"},       {"sdate", "20240110"},
            {"stime", start},  {"otherto", "7"},      {"copyto", "8"}};
  }
  // Adds and commits a report after report previous with the form given; its id.
  int AddCommitted(const Values& values, int previous, const vector<int>& form) {
    Form parts(form);
    CQ8Nippo report;
    SetAll(&report, values);
    report.SetFormSources(&parts.parts, nullptr);
    EXPECT_EQ(report.AddNippo(nullptr, previous), 0);
    EXPECT_EQ(CommitAppDB(), 0);
    return report.GetObjID();
  }
  // A modify of the form alone, committed or rolled back; the work after a commit runs in it.
  // meanwhile runs between the operation and its end.
  void ModifyForm(int id, const vector<int>& form, bool commit,
                  const std::function<void()>& meanwhile = nullptr) {
    Form parts(form);
    CQ8Nippo changed;
    SetAll(&changed, Report("1001"));
    changed.SetFormSources(&parts.parts, nullptr);
    ASSERT_EQ(changed.ModifyNippo(id, nullptr, false), 0);
    if (meanwhile) meanwhile();
    if (commit) {
      ASSERT_EQ(CommitAppDB(), 0);
    } else {
      RollbackAppDB();
    }
  }
  // The ids of the parts in a report's visible parts file.
  std::set<int> PartsOf(int id) const {
    const string text = ReadFileBytes(dir_.Sub("data/q8nippo/1/" + std::to_string(id) +
                                               "/formparts"));
    std::set<int> ids;
    static const std::regex kObject(R"(object (-?\d+)\r\n)");
    for (std::sregex_iterator it(text.begin(), text.end(), kObject), end; it != end; ++it) {
      ids.insert(std::stoi((*it)[1]));
    }
    return ids;
  }
  // Whether user uid's first notice box holds the report.
  bool Notified(int uid, int id) const {
    const string box = dir_.Sub("data/q8user/" + std::to_string(uid) + "/q8notice/1/notice");
    if (!fs::exists(box)) return false;
    return ReadFileBytes(box).find("object " + std::to_string(id) + "\r\n") != string::npos;
  }
  vector<string> Notes() const {
    vector<string> names;
    const string dir = dir_.Sub("data/q8nippo/work");
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
  vector<string> Log() const { return LogFileLines(dir_.Sub("q8.log")); }
  // An operation on other users that settles what is left: a report of user 5 in a case of its
  // own, committed.
  void NextOperation() {
    CQ8Nippo next;
    SetAll(&next, {{"tanto", "5"}, {"cdealer", "9"}, {"sdate", "20240401"}});
    ASSERT_EQ(next.AddNippo(nullptr, 0), 0);
    ASSERT_EQ(CommitAppDB(), 0);
  }
};

// A modify that changes the form alone leaves every row as it was. Its work after the commit
// meets a user locked by another request and waits, then stays for the next operation, which must
// take the modify as committed: the caller was told it succeeded. The table of the records may be
// there already under another letter case, which SQLite takes for the same table.
TEST_F(WorkOutcomeTest, AFormOnlyModifyWhoseWorkWaitsKeepsItsForm) {
  const char* kTables[] = {nullptr, "q8tt_nippo_workdone", "Q8TT_Nippo_WorkDone",
                           "\"q8tt_nippo_workdone\""};
  // Each report later in case 10 than the one before.
  const char* kStarts[] = {"1001", "1101", "1201", "1301"};
  for (size_t k = 0; k < std::size(kTables); ++k) {
    const char* table = kTables[k];
    SCOPED_TRACE(table != nullptr ? table : "made by the seal");
    Shell("DROP TABLE IF EXISTS Q8TT_NIPPO_WORKDONE;");
    if (table != nullptr) {
      Shell(string("CREATE TABLE ") + table + " (note TEXT PRIMARY KEY NOT NULL);");
    }
    fs::remove(dir_.Sub("q8.log"));
    const int id = AddCommitted(Report(kStarts[k]), 10, {4, 5});
    ASSERT_EQ(PartsOf(id), (std::set<int>{4, 5}));
    {
      Form parts({8});
      CQ8Nippo changed;
      SetAll(&changed, Report(kStarts[k]));
      changed.SetFormSources(&parts.parts, nullptr);
      ASSERT_EQ(changed.ModifyNippo(id, nullptr, false), 0);
    }
    {
      Child holder(ProbePath(), {"paperlock", dir_.path(), "7"});
      ASSERT_EQ(holder.ReadLine(), "locked");
      clock_.ClearPauses();
      EXPECT_EQ(CommitAppDB(), 0);
      // The work waited with the report tables' tries, then gave up and said so.
      EXPECT_EQ(clock_.pauses(), vector<uint32_t>(4, 1000));
      ASSERT_EQ(Notes().size(), 1u);
      const string note = Notes()[0];
      EXPECT_EQ(note.rfind(std::to_string(id) + ".", 0), 0u) << note;
      EXPECT_EQ(Log(), vector<string>{"[cq8nippowork:410] ret[-101] id=[" + std::to_string(id) +
                                      "] note=[" + note + "] committed=[1] errno=[*]"});
      EXPECT_EQ(PartsOf(id), (std::set<int>{4, 5}));
      holder.CloseInput();
      EXPECT_EQ(holder.Wait(), 0);
    }
    NextOperation();
    EXPECT_EQ(PartsOf(id), (std::set<int>{8}));
    EXPECT_TRUE(Notes().empty());
    EXPECT_TRUE(Notified(7, id));
    // The record of the settled note went with that settling; the next one's goes with the next.
    EXPECT_EQ(Shell("select count(*) from Q8TT_NIPPO_WORKDONE;"), "1\n");
  }
}

// Only a plain table of the one text column note holds the records as the seal writes them and
// the settling reads them. Anything else of that name refuses every operation before anything
// changes: a view, even one whose triggers keep the records in a table it shows, or a table with
// other columns, another type of note, a CHECK that would refuse the seal's record or a trigger
// of its own.
TEST_F(WorkOutcomeTest, ARecordTableOfAnotherShapeRefusesEveryOperation) {
  const int id = AddCommitted(Report("1001"), 10, {4});
  Shell("DROP TABLE Q8TT_NIPPO_WORKDONE;");
  struct Shape {
    const char* make;
    const char* drop;
  };
  constexpr const char* kDropTable = "DROP TABLE Q8TT_NIPPO_WORKDONE;";
  constexpr const char* kDropView = "DROP VIEW Q8TT_NIPPO_WORKDONE;";
  const Shape kShapes[] = {
      {"CREATE TABLE Q8TT_NIPPO_WORKDONE (done INTEGER, name TEXT);", kDropTable},
      {"CREATE TABLE q8tt_nippo_workdone (note INTEGER PRIMARY KEY);", kDropTable},
      {"CREATE TABLE Q8TT_NIPPO_WORKDONE (note TEXT, made TEXT NOT NULL);", kDropTable},
      {"CREATE TABLE Q8TT_NIPPO_WORKDONE (note TEXT PRIMARY KEY NOT NULL CHECK (note = ''));",
       kDropTable},
      {"CREATE TABLE Q8TT_NIPPO_WORKDONE (note TEXT, Check (length(note) < 5));", kDropTable},
      {"CREATE TABLE Q8TT_NIPPO_WORKDONE (note TEXT PRIMARY KEY NOT NULL);"
       "CREATE TRIGGER forget AFTER INSERT ON Q8TT_NIPPO_WORKDONE BEGIN"
       "  DELETE FROM Q8TT_NIPPO_WORKDONE WHERE note = new.note; END;",
       kDropTable},
      {"CREATE VIEW Q8TT_NIPPO_WORKDONE AS SELECT 'x' AS note;", kDropView},
      {"CREATE VIEW Q8TT_NIPPO_WORKDONE AS SELECT 'x' AS note WHERE 0;"
       "CREATE TRIGGER nowhere INSTEAD OF INSERT ON Q8TT_NIPPO_WORKDONE BEGIN SELECT 1; END;",
       kDropView},
      {"CREATE TABLE Q8TT_NIPPO_ELSEWHERE (note TEXT);"
       "CREATE VIEW q8tt_nippo_workdone AS SELECT note FROM Q8TT_NIPPO_ELSEWHERE;"
       "CREATE TRIGGER keep INSTEAD OF INSERT ON q8tt_nippo_workdone BEGIN"
       "  INSERT INTO Q8TT_NIPPO_ELSEWHERE VALUES (new.note); END;"
       "CREATE TRIGGER clear INSTEAD OF DELETE ON q8tt_nippo_workdone BEGIN"
       "  DELETE FROM Q8TT_NIPPO_ELSEWHERE WHERE note = old.note; END;",
       "DROP VIEW Q8TT_NIPPO_WORKDONE; DROP TABLE Q8TT_NIPPO_ELSEWHERE;"},
  };
  // The data and file directories.
  const auto files = [this] {
    Tree tree = ReadTree(dir_.Sub("data"), TreeEntries::kAll);
    for (const auto& [path, bytes] : ReadTree(dir_.Sub("file"), TreeEntries::kAll)) {
      tree["file/" + path] = bytes;
    }
    return tree;
  };
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.make);
    Shell(shape.make);
    const string rows = Shell(".dump");
    const Tree before = files();
    const auto refused = [&](const char* operation, int rc) {
      SCOPED_TRACE(operation);
      EXPECT_EQ(rc, kAppDBFailed);
      EXPECT_NE(DecodeLog(GetApp()->message_log().Get())
                    .find("[cq8nippowork:530] ret[-1000006] table=[Q8TT_NIPPO_WORKDONE]"),
                string::npos);
      GetApp()->message_log().Clear();
      EXPECT_EQ(TreeDiff(before, files()), vector<string>{});
      RollbackAppDB();
      EXPECT_EQ(Shell(".dump"), rows);
    };
    CQ8Nippo added;
    SetAll(&added, Report("1101"));
    refused("add", added.AddNippo(nullptr, id));
    Form parts({8});
    CQ8Nippo changed;
    SetAll(&changed, Report("1001"));
    changed.SetFormSources(&parts.parts, nullptr);
    refused("modify", changed.ModifyNippo(id, nullptr, false));
    CQ8Nippo deleted;
    refused("delete", deleted.DeleteNippo(id));
    EXPECT_EQ(TreeDiff(before, files()), vector<string>{});
    Shell(shape.drop);
  }
}

// Report A of a case is re-addressed from user 7 to user 6 and told it succeeded; its work waits
// for user 6, locked elsewhere. Meanwhile the case's manager changes the case's dealer through
// report B. The change of the case is no sign that A rolled back: A goes to user 6 with its new
// form, and user 7 loses it.
TEST_F(WorkOutcomeTest, AReaddressedReportStaysReaddressedWhenItsCaseChangesFirst) {
  const int a = AddCommitted(Report("1001"), 10, {4});
  const int b = AddCommitted(Report("1100"), a, {5});
  ASSERT_TRUE(Notified(7, a));
  {
    {
      Form parts({9});
      CQ8Nippo changed;
      SetAll(&changed, Report("1001"));
      changed.other_to().Clear();
      changed.copyto().Clear();
      SetAll(&changed, {{"otherto", "6"}});
      changed.SetFormSources(&parts.parts, nullptr);
      ASSERT_EQ(changed.ModifyNippo(a, nullptr, false), 0);
    }
    // Another request takes user 6 between the modify's own locks and its commit.
    Child again(ProbePath(), {"paperlock", dir_.path(), "6"});
    ASSERT_EQ(again.ReadLine(), "locked");
    ASSERT_EQ(CommitAppDB(), 0);
    ASSERT_EQ(Notes().size(), 1u);
    {
      CQ8Nippo dealer;
      SetAll(&dealer, Report("1100"));
      SetAll(&dealer, {{"cdealer", "3"}});
      ASSERT_EQ(dealer.ModifyNippo(b, nullptr, false), 0);
      ASSERT_EQ(CommitAppDB(), 0);
    }
    EXPECT_EQ(Shell("select cdealer from Q8TT_NIPPO_MANAGE where ID = 10;"), "3\n");
    again.CloseInput();
    EXPECT_EQ(again.Wait(), 0);
  }
  NextOperation();
  EXPECT_TRUE(Notes().empty());
  EXPECT_TRUE(Notified(6, a));
  EXPECT_FALSE(Notified(7, a));
  EXPECT_TRUE(Notified(7, b));
  EXPECT_EQ(ReadFileBytes(dir_.Sub("data/q8nippo/1/" + std::to_string(a) + "/noticeto")),
            "object 1\r\n_item=6\r\nend\r\n");
  EXPECT_EQ(PartsOf(a), (std::set<int>{9}));
}

// An entry of a form division as it stands: "file:" or "dir:" with the bytes of the file or of
// the directory's f.txt, "link:" with the link's target, or "none".
string Entry(const string& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_symlink(status)) return "link:" + fs::read_symlink(path).string();
  if (fs::is_directory(status)) return "dir:" + ReadFileBytes(path + "/f.txt");
  if (fs::is_regular_file(status)) return "file:" + ReadFileBytes(path);
  return "none";
}

// The form division of a report holds more than its part folders. A part folder is a directory,
// or a file an attachment copy wrote from a file source, named as a part names its own, the
// decimal form of a non-zero int; a modify swaps those of the form it saves and leaves every other
// entry as it is, whether it commits or rolls back, but for one that holds the name of a new
// part's folder, which the folder replaces as a save in place would. The names a swap stages under
// carry its note, so that a person's folder named like a stage of an earlier build is one more
// entry.
TEST_F(WorkOutcomeTest, AModifyKeepsWhatElseTheFormDivisionHolds) {
  const int id = AddCommitted(Report("1001"), 10, {4});
  const string div = "file/q8nippo/formdiv/1/" + std::to_string(id);
  TempDir outside;
  WriteFileBytes(outside.Sub("f.txt"), "outside");
  TempDir upload;
  WriteFileBytes(upload.Sub("f.txt"), "new 5");
  struct Case {
    const char* name;
    char kind;              // 'f' a file, 'd' a directory, 'l' a link to a folder elsewhere
    const char* committed;  // the entry once the modify committed; null: as it was
  };
  const Case kCases[] = {
      // A visible part folder, which the new form does not have.
      {"4", 'd', "none"},
      // Hidden: no hidden source, so never touched.
      {"-4", 'd', nullptr},
      // The name of the new form's attachment part.
      {"5", 'f', "dir:new 5"},
      // A visible part's file, which goes with its part; a hidden one's stays with its form.
      {"12", 'f', "none"},
      {"-7", 'f', nullptr},
      {"~new", 'd', nullptr},
      {"~in", 'd', nullptr},
      {"~old", 'd', nullptr},
      {"~in.1.2.3.0123456789abcdef", 'd', nullptr},
      {"keep.txt", 'f', nullptr},
      {"05", 'd', nullptr},
      {"-05", 'd', nullptr},
      {"+4", 'd', nullptr},
      {"-0", 'd', nullptr},
      {"0", 'd', nullptr},
      {"007", 'd', nullptr},
      {"7 ", 'd', nullptr},
      {"2147483648", 'd', nullptr},
      {"-2147483649", 'd', nullptr},
      {"notes", 'd', nullptr},
      {"6", 'l', nullptr},
  };
  for (const Case& c : kCases) {
    const string path = dir_.Sub(div + "/" + c.name);
    if (c.kind == 'f') Put(div + "/" + c.name, c.name);
    if (c.kind == 'd') Put(div + "/" + c.name + "/f.txt", c.name);
    if (c.kind == 'l') fs::create_directory_symlink(outside.path(), path);
  }
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    Form parts({8});
    ASSERT_EQ(parts.parts.AddPart("10"), 0);
    auto* attach = dynamic_cast<CQYHioFormPartsAttach*>(parts.parts.part(1));
    ASSERT_NE(attach, nullptr);
    ASSERT_EQ(attach->SetObjID(5), 0);
    ASSERT_EQ(attach->AddAttachment("f.txt", "text/plain", "f.txt"), 0);
    attach->SetAttachSourceDir(upload.path());
    CQ8Nippo changed;
    SetAll(&changed, Report("1001"));
    changed.SetFormSources(&parts.parts, nullptr);
    ASSERT_EQ(changed.ModifyNippo(id, nullptr, false), 0);
    if (commit) {
      ASSERT_EQ(CommitAppDB(), 0);
    } else {
      RollbackAppDB();
    }
    EXPECT_TRUE(Notes().empty());
    for (const Case& c : kCases) {
      const string was = c.kind == 'f'   ? string("file:") + c.name
                         : c.kind == 'd' ? string("dir:") + c.name
                                         : "link:" + outside.path();
      EXPECT_EQ(Entry(dir_.Sub(div + "/" + c.name)), commit && c.committed ? c.committed : was)
          << c.name;
    }
    EXPECT_EQ(ReadFileBytes(outside.Sub("f.txt")), "outside");
    EXPECT_EQ(invariants::Names(dir_.Sub(div)).size(), std::size(kCases) - (commit ? 2 : 0));
    for (const char* stage : {"~new", "~in", "~old"}) EXPECT_FALSE(Exists(div + stage)) << stage;
    EXPECT_EQ(PartsOf(id), commit ? (std::set<int>{5, 8}) : std::set<int>{4});
  }
}

// A division that holds visible part folders alone: nothing of the hidden form is staged, and the
// new form has no attachment part, so that no part folder comes in. The old ones go all the same,
// and so does the division they leave empty.
TEST_F(WorkOutcomeTest, AModifyEmptiesADivisionOfOldPartFolders) {
  const int id = AddCommitted(Report("1001"), 10, {4});
  const string div = "file/q8nippo/formdiv/1/" + std::to_string(id);
  Put(div + "/4/f.txt", "old part folder");
  Form parts({8});
  CQ8Nippo changed;
  SetAll(&changed, Report("1001"));
  changed.SetFormSources(&parts.parts, nullptr);
  ASSERT_EQ(changed.ModifyNippo(id, nullptr, false), 0);
  ASSERT_EQ(CommitAppDB(), 0);
  EXPECT_TRUE(Notes().empty());
  EXPECT_EQ(PartsOf(id), std::set<int>{8});
  EXPECT_FALSE(Exists(div));
}

// A modify that saves the visible form alone leaves the hidden part folders as they are, never
// copied nor moved: links in them stay links, what they name is neither copied into the report
// nor a reason to refuse the modify.
TEST_F(WorkOutcomeTest, AVisibleModifyLeavesTheHiddenPartFoldersAlone) {
  const int id = AddCommitted(Report("1001"), 10, {4});
  const string div = "file/q8nippo/formdiv/1/" + std::to_string(id);
  TempDir outside;
  WriteFileBytes(outside.Sub("secret.txt"), "outside the root");
  Put(div + "/-3/h.txt", "hidden");
  fs::create_directory_symlink(outside.path(), dir_.Sub(div + "/-3/folder"));
  fs::create_symlink(outside.Sub("secret.txt"), dir_.Sub(div + "/-3/file"));
  const Tree hidden = ReadTree(dir_.Sub(div + "/-3"), TreeEntries::kAll);
  struct stat before;
  ASSERT_EQ(::stat(dir_.Sub(div + "/-3").c_str(), &before), 0);
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    ModifyForm(id, {8}, commit);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(PartsOf(id), commit ? std::set<int>{8} : std::set<int>{4});
    EXPECT_EQ(ReadTree(dir_.Sub(div + "/-3"), TreeEntries::kAll), hidden);
    struct stat after;
    ASSERT_EQ(::stat(dir_.Sub(div + "/-3").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
}

// The form division may be a link to a folder on another file system, where an installation keeps
// the parts' files: the swap of a committed modify finishes there all the same, and the link
// stays, also once the folder it names is left empty.
TEST_F(WorkOutcomeTest, AFormDivisionOnAnotherFileSystemIsSwapped) {
  struct stat here;
  struct stat shm;
  if (::stat(dir_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system: /dev/shm is missing or on the test directory's";
  }
  TempDir elsewhere("/dev/shm");
  const int id = AddCommitted(Report("1001"), 10, {4});
  const string div = "file/q8nippo/formdiv/1/" + std::to_string(id);
  fs::create_directories(fs::path(dir_.Sub(div)).parent_path());
  fs::create_directory_symlink(elsewhere.path(), dir_.Sub(div));
  WriteFileBytes(elsewhere.Sub("keep.txt"), "not a part's");
  for (const char* part : {"4", "-4"}) {
    fs::create_directory(elsewhere.Sub(part));
    WriteFileBytes(elsewhere.Sub(part) + "/f.txt", part);
  }
  const auto stagesLeft = [&] {
    string left;
    for (const char* stage : {"~new", "~in", "~old"}) {
      if (Exists(div + stage)) left += div + stage + " ";
      if (fs::exists(elsewhere.Sub(stage))) left += elsewhere.Sub(stage) + " ";
    }
    return left;
  };
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    ModifyForm(id, {8}, commit);
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(PartsOf(id), commit ? std::set<int>{8} : std::set<int>{4});
    EXPECT_EQ(Entry(elsewhere.Sub("4")), commit ? "none" : "dir:4");
    EXPECT_EQ(Entry(elsewhere.Sub("-4")), "dir:-4");
    EXPECT_EQ(ReadFileBytes(elsewhere.Sub("keep.txt")), "not a part's");
    EXPECT_EQ(stagesLeft(), "");
    EXPECT_EQ(Entry(dir_.Sub(div)), "link:" + elsewhere.path());
  }
  // The last old part folder goes and leaves the folder empty; the report can still be changed.
  fs::remove_all(elsewhere.Sub("-4"));
  fs::remove(elsewhere.Sub("keep.txt"));
  fs::create_directory(elsewhere.Sub("8"));
  ModifyForm(id, {9}, true);
  EXPECT_TRUE(Notes().empty());
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
  EXPECT_EQ(Entry(dir_.Sub(div)), "link:" + elsewhere.path());
  ModifyForm(id, {5}, true);
  EXPECT_EQ(PartsOf(id), std::set<int>{5});
  EXPECT_TRUE(Notes().empty());
}

// The division's file system goes away between a modify and its end (here the folder its link
// names is moved aside): neither a rollback that cannot see its stage takes the stage for gone,
// nor a commit its swap for done. The note stays, the folder is named in the log, and the next
// operation once the file system is back finishes the one or the other.
TEST_F(WorkOutcomeTest, AModifyEndedWhileItsDivisionIsAwayFinishesOnceItIsBack) {
  const int id = AddCommitted(Report("1001"), 10, {4});
  const string div = "file/q8nippo/formdiv/1/" + std::to_string(id);
  TempDir elsewhere;
  const string target = elsewhere.Sub("div");
  fs::create_directories(target + "/4");
  WriteFileBytes(target + "/4/f.txt", "4");
  fs::create_directories(fs::path(dir_.Sub(div)).parent_path());
  fs::create_directory_symlink(target, dir_.Sub(div));
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "committed" : "rolled back");
    ModifyForm(id, {8}, commit, [&] { fs::rename(target, elsewhere.Sub("aside")); });
    const vector<string> notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    const vector<string> log = Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const string& line) {
      return line.find("[cq8nippostage:580] ret[-100] id=[" + std::to_string(id) + "] note=[" +
                       notes[0] + "] folder=[" + dir_.Sub(div) + "]") != string::npos;
    })) << ::testing::PrintToString(log);
    fs::rename(elsewhere.Sub("aside"), target);
    NextOperation();
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(PartsOf(id), commit ? std::set<int>{8} : std::set<int>{4});
    EXPECT_EQ(invariants::Names(target), commit ? vector<string>{} : vector<string>{"4"});
    EXPECT_EQ(Entry(dir_.Sub(div)), "link:" + target);
  }
}

// The same for an add's rollback, which removes what the add wrote under its id: with the file
// directory a link that names nothing, its attachment folder is not seen. The note stays, the
// folder is named in the log, and once the file system is back the next add, which takes the id
// again, finds nothing of the rolled-back one under it.
TEST_F(WorkOutcomeTest, AnAddRolledBackWhileTheFileDirectoryIsAwayFinishesOnceItIsBack) {
  TempDir upload;
  WriteFileBytes(upload.Sub("a.txt"), "bytes of a.txt");
  TempDir elsewhere;
  const string target = elsewhere.Sub("file");
  fs::create_directory(target);
  fs::remove_all(dir_.Sub("file"));
  fs::create_directory_symlink(target, dir_.Sub("file"));
  CQ8Nippo report;
  SetAll(&report, Report("1001"));
  ASSERT_EQ(report.AddAttach("a.txt", "a.txt", "text/plain"), 0);
  ASSERT_EQ(report.AddNippo(upload.path().c_str(), 10), 0);
  const string id = std::to_string(report.GetObjID());
  ASSERT_TRUE(Exists("file/q8nippo/1/" + id));
  fs::rename(target, elsewhere.Sub("aside"));
  RollbackAppDB();
  const vector<string> notes = Notes();
  ASSERT_EQ(notes.size(), 1u);
  const vector<string> log = Log();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const string& line) {
    return line.find("[cq8nippostage:580] ret[-100] id=[" + id + "] note=[" + notes[0] +
                     "] folder=[" + dir_.Sub("file") + "]") != string::npos;
  })) << ::testing::PrintToString(log);
  fs::rename(elsewhere.Sub("aside"), target);
  NextOperation();
  EXPECT_TRUE(Notes().empty());
  EXPECT_FALSE(Exists("file/q8nippo/1/" + id));
  EXPECT_EQ(Entry(dir_.Sub("file")), "link:" + target);
}

// What the swap of a division finds at its stages when it starts. A link at one of its own stages
// was not made by it: the link goes as a link and what it names is never touched. A note of an
// earlier build names no stages: the staging it left in the division or beside it, whole or with
// the old part folders moved out, is finished by the settling of that note, and its swap replaces
// the part folders of both forms, as its staging held a copy of those it kept.
TEST_F(WorkOutcomeTest, WhatTheSwapFindsAtItsStagesWhenItStarts) {
  const int id = AddCommitted(Report("1001"), 10, {4});
  const string div = "file/q8nippo/formdiv/1/" + std::to_string(id);
  const auto swapped = [&] {
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(Entry(dir_.Sub(div + "/4")), "none");
    EXPECT_EQ(Entry(dir_.Sub(div + "/-4")), "dir:-4");
    EXPECT_EQ(PartsOf(id), std::set<int>{8});
    EXPECT_EQ(invariants::Names(dir_.Sub(div)), vector<string>{"-4"});
    for (const char* stage : {"~new", "~in", "~old"}) EXPECT_FALSE(Exists(div + stage)) << stage;
    return Notes().empty() && !HasFailure();
  };
  for (const char* stage : {"~old", "~in"}) {
    SCOPED_TRACE(stage);
    TempDir outside;
    WriteFileBytes(outside.Sub("keep.txt"), "outside");
    fs::create_directory(outside.Sub("4"));
    WriteFileBytes(outside.Sub("4/f.txt"), "outside's 4");
    Put(div + "/4/f.txt", "4");
    Put(div + "/-4/f.txt", "-4");
    ModifyForm(id, {8}, true, [&] {
      ASSERT_EQ(Notes().size(), 1u);
      const string link = dir_.Sub(div + "/" + stage + "." + Notes()[0]);
      fs::create_directory_symlink(outside.path(), link);
    });
    EXPECT_EQ(invariants::Names(outside.path()).size(), 2u);
    EXPECT_EQ(ReadFileBytes(outside.Sub("keep.txt")), "outside");
    EXPECT_EQ(Entry(outside.Sub("4")), "dir:outside's 4");
    if (!swapped()) return;
  }
  for (const char* at : {"/", ""}) {
    for (const bool movedOut : {false, true}) {
      SCOPED_TRACE(string(at) + (movedOut ? " old part folders moved out" : " staged"));
      Put(div + "/4/f.txt", "4");
      Put(div + "/-4/f.txt", "-4");
      std::optional<Child> holder;
      ModifyForm(id, {8}, true, [&] {
        holder.emplace(ProbePath(), vector<string>{"paperlock", dir_.path(), "7"});
        ASSERT_EQ(holder->ReadLine(), "locked");
      });
      holder->CloseInput();
      EXPECT_EQ(holder->Wait(), 0);
      // The note and staging an earlier build would have left.
      ASSERT_EQ(Notes().size(), 1u);
      const string note = dir_.Sub("data/q8nippo/work/" + Notes()[0]);
      const string text = ReadFileBytes(note);
      const size_t forms = text.find("forms=");
      ASSERT_NE(forms, string::npos);
      WriteFileBytes(note, text.substr(0, forms) + text.substr(text.find("\r\n", forms) + 2));
      const string base = dir_.Sub(div);
      const string legacy = base + at;
      fs::copy(base + "/-4", base + "/~new." + Notes()[0] + "/-4", fs::copy_options::recursive);
      fs::rename(base + "/~new." + Notes()[0], legacy + (movedOut ? "~in" : "~new"));
      if (movedOut) {
        fs::create_directory(legacy + "~old");
        for (const char* part : {"/4", "/-4"}) fs::rename(base + part, legacy + "~old" + part);
      }
      NextOperation();
      if (!swapped()) return;
    }
  }
}

// Fails one call, the at-th (0-based) of op whose path holds part, with an I/O error, and lets
// the run go on, as a disk would fail it there.
class FailOne : public platform::TestEnv {
 public:
  FailOne(platform::Op op, string part, int at) : op_(op), part_(std::move(part)), at_(at) {}
  platform::Error Inject(platform::Op op, const string& path) override {
    if (op == op_ && path.find(part_) != string::npos && matched_++ == at_) {
      return platform::Error::kIoError;
    }
    return TestEnv::Inject(op, path);
  }
  int matched() const { return matched_; }

 private:
  platform::Op op_;
  string part_;
  int at_;
  int matched_ = 0;
};

// One look, listing or read in a modify's staging, in its work after the commit or in the
// settling that finishes that work, failing once: only "not found" is absence, so each failure
// fails its step. Before the commit the modify fails and nothing changed; after it, the note
// stays and the next settling does the work whole. The report is re-addressed, gets another form
// and two new attachments, and its division holds a visible and a hidden part folder and entries
// that are no part folders.
TEST_F(WorkOutcomeTest, ALookThatCannotTellFailsItsStep) {
  TempDir upload;
  for (const char* name : {"old.txt", "a.txt", "b.txt"}) {
    WriteFileBytes(upload.Sub(name), string("bytes of ") + name);
  }
  // A report with form 4 and attachment old.txt, in a case of its own.
  const auto fresh = [&] {
    Form parts({4});
    CQ8Nippo report;
    SetAll(&report, Report("1001"));
    report.SetFormSources(&parts.parts, nullptr);
    EXPECT_EQ(report.AddAttach("old.txt", "old.txt", "text/plain"), 0);
    EXPECT_EQ(report.AddNippo(upload.path().c_str(), 0), 0);
    EXPECT_EQ(CommitAppDB(), 0);
    const string div = "file/q8nippo/formdiv/1/" + std::to_string(report.GetObjID());
    for (const char* entry : {"/5/f.txt", "/-3/h.txt", "/0/z.txt", "/keep.txt", "/notes/n.txt"}) {
      Put(div + entry, entry);
    }
    return report.GetObjID();
  };
  // What of the report a modify changes, its files and who is notified, by paths without its id.
  const auto state = [&](int id) {
    Tree tree;
    const string sub = "1/" + std::to_string(id);
    for (const string dir : {"data/q8nippo/", "file/q8nippo/", "file/q8nippo/formdiv/"}) {
      for (const auto& [path, bytes] : ReadTree(dir_.Sub(dir + sub), TreeEntries::kAll)) {
        tree[dir + path] = bytes;
      }
    }
    for (int uid : {5, 6, 7, 8}) tree["notified/" + std::to_string(uid)] = Notified(uid, id);
    return tree;
  };
  // Re-addressed from 7 (copy 8) to 6 (copy 7), with form 8 and attachments a.txt and b.txt.
  // meanwhile runs between the operation and its commit.
  const auto modify = [&](int id, const std::function<void()>& meanwhile = nullptr) {
    Form parts({8});
    CQ8Nippo changed;
    Values values = Report("1001");
    for (auto& [key, value] : values) {
      if (string(key) == "otherto") value = "6";
      if (string(key) == "copyto") value = "7";
    }
    SetAll(&changed, values);
    changed.SetFormSources(&parts.parts, nullptr);
    EXPECT_EQ(changed.AddAttach("a.txt", "a.txt", "text/plain"), 0);
    EXPECT_EQ(changed.AddAttach("b.txt", "b.txt", "text/plain"), 0);
    const int rc = changed.ModifyNippo(id, upload.path().c_str(), true);
    if (rc != 0) {
      RollbackAppDB();
      return rc;
    }
    if (meanwhile) meanwhile();
    return CommitAppDB();
  };
  // An add in a case of its own settles what is left.
  const auto settle = [&] {
    CQ8Nippo next;
    SetAll(&next, {{"tanto", "5"}, {"cdealer", "9"}, {"sdate", "20240401"}});
    if (next.AddNippo(nullptr, 0) != 0 || CommitAppDB() != 0) RollbackAppDB();
  };

  Tree changed;
  {
    const int id = fresh();
    ASSERT_EQ(modify(id), 0);
    changed = state(id);
    ASSERT_EQ(changed.count("file/q8nippo/formdiv/5/"), 0u);
    ASSERT_EQ(changed.count("file/q8nippo/formdiv/-3/"), 1u);
  }
  using platform::Op;
  const std::pair<Op, const char*> kSites[] = {
      {Op::kStat, "formdiv"},   {Op::kFind, "formdiv"},   {Op::kStat, "~new"},
      {Op::kFind, "~new"},      {Op::kStat, "~in"},       {Op::kFind, "~in"},
      {Op::kStat, "~old"},      {Op::kFind, "~old"},      {Op::kStat, "formparts"},
      {Op::kOpen, "formparts"}, {Op::kRead, "formparts"},
  };
  // Every call of each site in the plain build; under the sanitizers, where a point costs several
  // times as much, every sixth from a start drawn anew (the seed is printed).
  SweepSample sweep("look sweep");
  const int every = static_cast<int>(SweepSample::Every({1, 6}));
  for (const bool held : {false, true}) {
    for (const auto& [op, part] : kSites) {
      const int first = std::uniform_int_distribution<int>(0, every - 1)(sweep.random());
      for (int at = first;; at += every) {
        SCOPED_TRACE(string(held ? "settling, " : "modify, ") + part + " call " +
                     std::to_string(at) + " of op " + std::to_string(static_cast<int>(op)));
        const int id = fresh();
        const Tree before = state(id);
        int rc = 0;
        int matched = 0;
        if (!held) {
          platform::Installed<FailOne> env(op, part, at);
          rc = modify(id);
          matched = env.matched();
        } else {
          {
            // The work after the commit meets a user locked elsewhere and leaves its note.
            std::optional<Child> holder;
            const auto hold = [&] {
              holder.emplace(ProbePath(), vector<string>{"paperlock", dir_.path(), "7"});
              EXPECT_EQ(holder->ReadLine(), "locked");
            };
            ASSERT_EQ(modify(id, hold), 0);
            holder->CloseInput();
            EXPECT_EQ(holder->Wait(), 0);
          }
          ASSERT_EQ(Notes().size(), 1u);
          platform::Installed<FailOne> env(op, part, at);
          settle();
          matched = env.matched();
        }
        settle();
        EXPECT_TRUE(Notes().empty());
        EXPECT_EQ(TreeDiff(rc == 0 ? changed : before, state(id)), vector<string>{});
        if (HasFailure()) return;
        if (matched <= at) break;
      }
    }
  }
}

// The work folder and what lies in it come from outside the process: a folder that is a link or no
// directory is refused before anything is touched, and of its entries only the notes are read or
// removed, each opened without following a link or waiting on a FIFO.
TEST_F(WorkOutcomeTest, TheWorkFolderIsRefusedWhenItIsNoDirectoryOfItsOwn) {
  TempDir outside;
  WriteFileBytes(outside.Sub("1.2.3.0123456789abcdef"), "op=delete\r\nhead=end\r\nend\r\n");
  struct Case {
    const char* name;
    void (*make)(const string& work, const string& outside);
  };
  const Case kCases[] = {
      {"a link to a folder elsewhere",
       [](const string& work, const string& outside) {
         fs::create_directory_symlink(outside, work);
       }},
      {"a file", [](const string& work, const string&) { WriteFileBytes(work, "x"); }},
  };
  const string reports = Shell("select count(*) from Q8TT_NIPPO;");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const string work = dir_.Sub("data/q8nippo/work");
    fs::remove_all(work);
    fs::create_directories(fs::path(work).parent_path());
    c.make(work, outside.path());
    CQ8Nippo report;
    SetAll(&report, Report("1001"));
    EXPECT_EQ(report.AddNippo(nullptr, 10), kNippoWorkFolder);
    EXPECT_EQ(report.lock(), nullptr);
    RollbackAppDB();
    CQ8Nippo owner;
    EXPECT_EQ(owner.DeleteBefore("20240131"), kNippoWorkFolder);
    RollbackAppDB();
    EXPECT_TRUE(fs::exists(outside.Sub("1.2.3.0123456789abcdef")));
    EXPECT_EQ(Shell("select count(*) from Q8TT_NIPPO;"), reports);
  }
}

// A note that cannot be settled is named by a line written straight to the log, once for each run
// that meets it, by a run that succeeds too: nothing else would tell of it.
TEST_F(WorkOutcomeTest, OnlyNotesAreReadAndAnOddNoteIsNamedAndLeft) {
  const string work = dir_.Sub("data/q8nippo/work");
  fs::create_directories(work);
  TempDir outside;
  WriteFileBytes(outside.Sub("target"), "op=delete\r\nid=10\r\nhead=end\r\nend\r\n");
  // Not notes by their names: left alone. Report 10 is the case's; 4294967306 read as an int
  // would be report 10, and 010 or 0 no id written here.
  WriteFileBytes(work + "/README", "not a note");
  WriteFileBytes(work + "/10.1.1", "op=delete\r\nhead=end\r\nend\r\n");
  fs::create_directory(work + "/11.1.1.0123456789abcdef");
  const string committedDelete = "op=delete\r\ntanto=5\r\nto=7\r\nhead=end\r\nend\r\n";
  const vector<string> foreign = {"4294967306.1.1.0123456789abcdef",
                                  "010.1.1.0123456789abcdef", "0.1.1.0123456789abcdef",
                                  "10.12345678901.1.0123456789abcdef"};
  for (const string& name : foreign) {
    WriteFileBytes(work + "/" + name, committedDelete);
    Shell("CREATE TABLE IF NOT EXISTS Q8TT_NIPPO_WORKDONE (note TEXT PRIMARY KEY NOT NULL);"
          "INSERT INTO Q8TT_NIPPO_WORKDONE VALUES ('" + name + "');");
  }
  // Notes by their names that are no regular files, or too large to be one of ours.
  const string fifo = "12.1.1.0123456789abcdef";
  ASSERT_EQ(::mkfifo((work + "/" + fifo).c_str(), 0600), 0);
  const string link = "13.1.1.0123456789abcdef";
  fs::create_symlink(outside.Sub("target"), work + "/" + link);
  const string zero = "14.1.1.0123456789abcdef";
  fs::create_symlink("/dev/zero", work + "/" + zero);
  const string large = "15.1.1.0123456789abcdef";
  WriteFileBytes(work + "/" + large, string(CQ8NippoWork::kMaxNoteBytes + 1, 'x'));
  // A note of a delete whose users are gone but one, and whose transaction rolled back (no
  // record): settled, for the user there is.
  const string gone = "16.1.1.0123456789abcdef";
  WriteFileBytes(work + "/" + gone,
                 "op=delete\r\nid=16\r\ntanto=5\r\nto=901,902\r\ncopy=903\r\nrecipients=901\r\n"
                 "head=end\r\nend\r\n");
  const string form = "data/q8nippo/1/10/formparts";
  Put(form, "object 1\r\nend\r\n");

  struct Run {
    const char* name;
    int (*run)(const Values& values);
  };
  const Run kRuns[] = {
      {"an add",
       [](const Values& values) {
         CQ8Nippo report;
         SetAll(&report, values);
         return report.AddNippo(nullptr, 10);
       }},
      {"a purge that finds nothing", [](const Values&) {
         CQ8Nippo owner;
         return owner.DeleteBefore("20231231");
       }}};
  for (const Run& run : kRuns) {
    SCOPED_TRACE(run.name);
    fs::remove(dir_.Sub("q8.log"));
    ASSERT_EQ(run.run(Report("1001")), 0);
    ASSERT_EQ(CommitAppDB(), 0);
    std::set<string> left;
    for (const string& name : Notes()) left.insert(name);
    std::set<string> expected = {"README", "10.1.1", "11.1.1.0123456789abcdef", fifo, link, zero,
                                 large};
    expected.insert(foreign.begin(), foreign.end());
    EXPECT_EQ(left, expected);
    EXPECT_EQ(ReadFileBytes(outside.Sub("target")),
              "op=delete\r\nid=10\r\nhead=end\r\nend\r\n");
    EXPECT_EQ(ReadFileBytes(dir_.Sub(form)), "object 1\r\nend\r\n");
    // Each note that could not be settled is named once, in the log file, though the run
    // succeeded and wrote out no message log.
    const vector<string> logged = Log();
    for (const string& name : {fifo, link, zero, large}) {
      const auto named = std::count_if(logged.begin(), logged.end(), [&](const string& line) {
        return line.rfind("[cq8nippowork:560] ", 0) == 0 &&
               line.find("note=[" + name + "]") != string::npos;
      });
      EXPECT_EQ(named, 1) << name;
    }
    EXPECT_EQ(logged.size(), 4u);
  }
}

// An add that fails after its note is written undoes what it wrote; when the undo fails too (a
// process out of descriptors, here every open and removal under the report's directory refused),
// one line names the report and the note, written once the add's own locks are gone, and the
// note stays for the next settling, which finishes it.
TEST_F(WorkOutcomeTest, AnAddWhoseUndoFailsSaysSoAndIsSettledLater) {
  fs::remove(dir_.Sub("q8.log"));
  Form parts({4});
  CQ8Nippo report;
  SetAll(&report, Report("1001"));
  report.SetFormSources(&parts.parts, nullptr);
  for (platform::Op op : {platform::Op::kOpen, platform::Op::kMakeDir, platform::Op::kRename,
                          platform::Op::kRemove, platform::Op::kRemoveDir}) {
    clock_.FailNext(op, platform::Error::kTooManyFiles, "q8nippo/1/", 1000);
  }
  EXPECT_NE(report.AddNippo(nullptr, 10), 0);
  EXPECT_EQ(report.lock(), nullptr);
  clock_.ClearFailures();
  RollbackAppDB();
  const int id = report.GetObjID();
  ASSERT_GT(id, 0);
  ASSERT_EQ(Notes().size(), 1u);
  const string note = Notes()[0];
  EXPECT_EQ(note.rfind(std::to_string(id) + ".", 0), 0u) << note;
  const vector<string> logged = Log();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].rfind("[cq8nippowork:410] ret[", 0), 0u) << logged[0];
  EXPECT_NE(logged[0].find("] id=[" + std::to_string(id) + "] note=[" + note +
                           "] committed=[0] errno=[*]"),
            string::npos)
      << logged[0];
  NextOperation();
  EXPECT_TRUE(Notes().empty());
  EXPECT_FALSE(Exists("data/q8nippo/1/" + std::to_string(id)));
}

// The states of a note on each path of its own process, what each leaves in the work folder and
// the records, and the debug build's refusal of a move the table does not hold.
TEST_F(WorkOutcomeTest, NoteStatesOnEachPath) {
  using State = CQ8NippoWork::State;
  struct Case {
    const char* name;
    bool seal;
    bool committed;
    State end;
  };
  const Case kCases[] = {
      {"failed before the seal", false, false, State::kUndone},
      {"rolled back after the seal", true, false, State::kUndone},
      {"committed", true, true, State::kDone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(BeginTable("Q8TT_NIPPO"), 0);
    CQ8NippoWork work(CQ8NippoWork::Kind::kDelete, 10);
    CQ8Nippo users;
    ASSERT_EQ(users.tanto().SetInt(5), 0);
    work.SetUsers(&users);
    EXPECT_EQ(work.state(), State::kNew);
    ASSERT_EQ(work.Open(), 0);
    EXPECT_EQ(work.state(), State::kWritten);
    EXPECT_EQ(Notes(), vector<string>{work.name()});
    if (c.seal) {
      ASSERT_EQ(work.Seal(), 0);
      EXPECT_EQ(work.state(), State::kSealed);
      EXPECT_EQ(Rows("select note from Q8TT_NIPPO_WORKDONE;"), work.name() + "\n");
    }
    EXPECT_EQ(work.Complete(c.committed, 0), 0);
    EXPECT_EQ(work.state(), c.end);
    EXPECT_TRUE(Notes().empty());
    RollbackAppDB();
  }
#ifndef NDEBUG
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ASSERT_EQ(BeginTable("Q8TT_NIPPO"), 0);
        CQ8NippoWork work(CQ8NippoWork::Kind::kDelete, 10);
        work.Open();
        work.Complete(true, 0);
      },
      "work note .*: no move from written to done");
#endif
}

// A note may name users removed since it was written: its work is done for the users there are,
// and no box is made for one that is gone.
TEST_F(WorkOutcomeTest, ANoteNamingUsersThatAreGoneIsSettledForTheOthers) {
  for (const bool add : {true, false}) {
    SCOPED_TRACE(add ? "add" : "delete");
    const int id = AddCommitted(Report(add ? "1001" : "1101"), 10, {4});
    ASSERT_TRUE(Notified(7, id));
    // The operation committed (its record is there) and died before its work. Users 901, 902
    // and the person in charge 903 are gone.
    const string note = std::to_string(id) + ".1.1.00000000000000ab";
    Put("data/q8nippo/work/" + note, string("op=") + (add ? "add" : "delete") +
                                         "\r\nid=" + std::to_string(id) +
                                         "\r\ntanto=903\r\nto=7,901\r\ncopy=902\r\n"
                                         "recipients=7,901\r\nhead=end\r\nend\r\n");
    string sql = "CREATE TABLE IF NOT EXISTS Q8TT_NIPPO_WORKDONE (note TEXT PRIMARY KEY NOT NULL);"
                 "INSERT INTO Q8TT_NIPPO_WORKDONE VALUES ('" + note + "');";
    if (!add) sql += "DELETE FROM Q8TT_NIPPO WHERE ID = " + std::to_string(id) + ";";
    Shell(sql);
    NextOperation();
    EXPECT_TRUE(Notes().empty());
    EXPECT_EQ(Notified(7, id), add);
    EXPECT_EQ(Exists("data/q8nippo/1/" + std::to_string(id)), add);
    for (const char* gone : {"901", "902", "903"}) {
      EXPECT_FALSE(Exists(string("data/q8user/") + gone)) << gone;
    }
  }
}

}  // namespace
}  // namespace q8test
