// The file-system helpers that walk and change trees: removing trees and files by prefix, names
// that read as other paths, sizes, copies, renames and made directories, and copying trees.
#include "core/filesys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/core/filesys_fixture.h"
#include "tests/file_tree.h"
#include "tests/test_util.h"

namespace fs = std::filesystem;
using platform::Error;
using platform::Op;
using q8test::BuildTree;
using q8test::Exists;
using q8test::FileSysTest;
using q8test::Holder;
using q8test::ReadFileBytes;
using q8test::ReadTree;
using q8test::Tree;
using q8test::TreeEntries;
using q8test::WriteFileBytes;

namespace {

// A path of exactly `length` bytes under base, made of components short enough for the file
// system.
std::string PathOfLength(const std::string& base, size_t length) {
  std::string path = base;
  while (path.size() < length) {
    const size_t room = length - path.size() - 1;  // after the separator
    // Leave no stub shorter than two bytes for the last component.
    size_t part = std::min<size_t>(200, room);
    if (room > 200 && room - 200 < 2) part = 150;
    path += "/" + std::string(part, 'n');
  }
  return path;
}

// ---------------------------------------------------------------------------------------------
// RemoveTree

struct RemoveCase {
  const char* name;
  Tree before;
  const char* target;     // relative to the test directory
  bool filterKeepsEntry;  // the filter keeps top-level entries named "keep"
  Tree after;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class RemoveTreeCases : public FileSysTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveTreeCases, RemovesWhatItShould) {
  const RemoveCase& c = GetParam();
  BuildTree(dir_.path(), c.before);
  std::vector<std::string> asked;
  RemoveFilter filter;
  if (c.filterKeepsEntry) {
    filter = [&asked](const platform::FindData& entry) {
      asked.push_back(entry.name);
      return entry.name != "keep";
    };
  }
  errno = 0;
  EXPECT_EQ(RemoveTree(P(c.target), filter), 0) << std::strerror(errno);
  EXPECT_EQ(ReadTree(dir_.path(), TreeEntries::kAll), c.after);
  if (c.filterKeepsEntry) {
    // Asked about the top level only.
    EXPECT_THAT(asked, ::testing::UnorderedElementsAre("keep", "gone.txt", "sub"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    All, RemoveTreeCases,
    ::testing::Values(
        RemoveCase{"MissingPath", {{"other.txt", "x"}}, "none", false, {{"other.txt", "x"}}},
        RemoveCase{"MissingParent", {}, "no/such/dir", false, {}},
        RemoveCase{"PlainFile", {{"f.txt", "x"}, {"g.txt", "y"}}, "f.txt", false, {{"g.txt", "y"}}},
        RemoveCase{"EmptyDirectory", {{"d/", ""}}, "d", false, {}},
        RemoveCase{"NestedTree",
                   {{"d/a.txt", "a"}, {"d/s/b.txt", "b"}, {"d/s/t/", ""}, {"e.txt", "e"}},
                   "d",
                   false,
                   {{"e.txt", "e"}}},
        RemoveCase{"TrailingSeparator", {{"d/a.txt", "a"}}, "d/", false, {}},
        RemoveCase{"FilterKeepsOneEntryAndItsParent",
                   {{"d/keep/k.txt", "k"}, {"d/gone.txt", "g"}, {"d/sub/keep", "nested"}},
                   "d",
                   true,
                   {{"d/", ""}, {"d/keep/", ""}, {"d/keep/k.txt", "k"}}},
        RemoveCase{"LinkToDirectoryGoesAsALink",
                   {{"target/t.txt", "t"}, {"link@", "target"}},
                   "link",
                   false,
                   {{"target/", ""}, {"target/t.txt", "t"}}},
        RemoveCase{"LinkToDirectoryWithTrailingSeparator",
                   {{"target/t.txt", "t"}, {"link@", "target"}},
                   "link/",
                   false,
                   {{"target/", ""}, {"target/t.txt", "t"}}},
        // The link's name ends in 0x5C as the second byte of 0x95 0x5C: no separator to trim.
        RemoveCase{"LinkNamedWithA5CSecondByteGoesAsALink",
                   {{"target/t.txt", "t"}, {"\x95\x5C@", "target"}},
                   "\x95\x5C",
                   false,
                   {{"target/", ""}, {"target/t.txt", "t"}}},
        RemoveCase{"LinkNamedWithA5CSecondByteAndASeparator",
                   {{"target/t.txt", "t"}, {"\x95\x5C@", "target"}},
                   "\x95\x5C\\",
                   false,
                   {{"target/", ""}, {"target/t.txt", "t"}}},
        RemoveCase{"LinkInsideIsNotFollowed",
                   {{"outside/o.txt", "o"}, {"d/in@", "../outside"}, {"d/f.txt", "f"}},
                   "d",
                   false,
                   {{"outside/", ""}, {"outside/o.txt", "o"}}},
        RemoveCase{"DanglingLink", {{"d/dead@", "nowhere"}}, "d", false, {}},
        RemoveCase{"DanglingLinkItself",
                   {{"dead@", "nowhere"}, {"keep.txt", "k"}},
                   "dead",
                   false,
                   {{"keep.txt", "k"}}},
        // A Shift_JIS name whose second byte is '\\' ends in what looks like a separator.
        RemoveCase{"LinkWithAShiftJisNameEndingInBackslashByte",
                   {{"target/t.txt", "t"}, {"\x95\x5C@", "target"}},
                   "\x95\x5C",
                   false,
                   {{"target/", ""}, {"target/t.txt", "t"}}},
        RemoveCase{"LinkInsideAShiftJisDirectory",
                   {{"outside/o.txt", "o"}, {"\x95\x5C/in@", "../outside"}, {"\x95\x5C/f", "f"}},
                   "\x95\x5C",
                   false,
                   {{"outside/", ""}, {"outside/o.txt", "o"}}},
        RemoveCase{"LinkWithAUtf8Name",
                   {{"target/t.txt", "t"}, {"\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF@", "target"}},
                   "\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF",
                   false,
                   {{"target/", ""}, {"target/t.txt", "t"}}},
        // Read as Shift_JIS, the dot of this UTF-8 name is the second byte of a character.
        RemoveCase{"Utf8NamesWithDots",
                   {{"d/\xE3\x83\x87.txt", "x"}, {"d/\xE3\x83\x87.d/\xE3\x83\x87.dead@", "no"}},
                   "d",
                   false,
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSysTest, RemoveTreeStopsAtAFileItCannotRemove) {
  struct Blocker {
    const char* name;
    std::function<std::unique_ptr<Holder>(const std::string&)> block;
  };
  const std::vector<Blocker> blockers = {
      {"read-only",
       [](const std::string& path) {
         fs::permissions(path,
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
         return nullptr;
       }},
      {"held by another process",
       [](const std::string& path) { return std::make_unique<Holder>(path, "r", "rw"); }},
  };
  for (const Blocker& blocker : blockers) {
    SCOPED_TRACE(blocker.name);
    const std::string root = P(std::string("t-") + (blocker.name[0] == 'r' ? "ro" : "held"));
    // Entries are searched in name order: a.txt goes first, c.txt is never reached.
    BuildTree(root, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    auto holder = blocker.block(root + "/b.txt");
    errno = 0;
    EXPECT_EQ(RemoveTree(root), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(ReadTree(root, TreeEntries::kAll), (Tree{{"b.txt", "b"}, {"c.txt", "c"}}));
    if (holder) holder->Release();
  }
}

// The search follows a link to a directory, so a link is told from a directory by a look at the
// path itself. A look that fails tells nothing: the removal fails, and the directory the link
// names keeps every entry.
TEST_F(FileSysTest, RemoveTreeFailsWhenItCannotTellALinkFromADirectory) {
  BuildTree(dir_.path(), {{"target/a.txt", "a"}, {"link@", P("target")}});
  {
    platform::ScopedTestEnv env;
    env.FailNext(Op::kStat, Error::kIoError, "link");
    errno = 0;
    EXPECT_EQ(RemoveTree(P("link")), -1);
    EXPECT_EQ(errno, EIO);
  }
  EXPECT_EQ(ReadTree(P("target")), (Tree{{"a.txt", "a"}}));
  EXPECT_EQ(RemoveTree(P("link")), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(P("link"))));
  EXPECT_EQ(ReadTree(P("target")), (Tree{{"a.txt", "a"}}));
}

TEST_F(FileSysTest, TreeOperationsRefuseEmptyPathAndRoot) {
  // Every path here names the whole file system: an empty one (the search "\*.*" lists the root),
  // the root written out, and the root reached through ".." or through a link on the way.
  BuildTree(dir_.path(), {{"src/a.txt", "a"}});
  fs::create_directory_symlink("/", P("rootlink"));
  std::string up = dir_.path();
  for (char c : dir_.path()) {
    if (c == '/') up += "/..";
  }
  const std::vector<std::string> roots = {"",
                                          "/",
                                          "\\",
                                          "//",
                                          "/.",
                                          "/..",
                                          "\\.\\..\\",
                                          up,
                                          up + "\\",
                                          P("rootlink") + "/.",
                                          P("rootlink") + "\\..\\."};
  struct Operation {
    const char* name;
    std::function<int(const std::string&)> call;
  };
  const std::vector<Operation> operations = {
      {"RemoveTree", [](const std::string& path) { return RemoveTree(path); }},
      {"DeleteFilesByPrefix",
       [](const std::string& path) { return DeleteFilesByPrefix(path, ""); }},
      {"CopyTree into",
       [this](const std::string& path) { return CopyTree(P("src"), path, nullptr, false); }},
      {"CopyTree from",
       [this](const std::string& path) { return CopyTree(path, P("copy"), nullptr, false); }},
  };
  // Should the refusal ever break, nothing may be touched: every search, removal, copy and
  // directory creation fails.
  platform::ScopedTestEnv env;
  for (Op op : {Op::kFind, Op::kRemove, Op::kRemoveDir, Op::kCopy, Op::kMakeDir, Op::kOpen})
    env.FailNext(op, Error::kIoError, "", 1 << 30);
  for (const Operation& operation : operations) {
    for (const std::string& path : roots) {
      SCOPED_TRACE(std::string(operation.name) + " " + path);
      errno = 0;
      EXPECT_EQ(operation.call(path), -1);
      EXPECT_EQ(errno, EINVAL);
    }
  }
}

TEST_F(FileSysTest, RemoveTreeRefusesChildPathsPastItsBuffer) {
  // A child path of 507 bytes fits the 508-byte buffer with its NUL; 508 bytes do not.
  const std::string parent = PathOfLength(dir_.path(), 480);
  fs::create_directories(parent);
  const std::string fits = parent + "/" + std::string(507 - parent.size() - 1, 'f');
  WriteFileBytes(fits, "x");
  ASSERT_EQ(fits.size(), 507u);
  EXPECT_EQ(RemoveTree(parent), 0);
  EXPECT_FALSE(Exists(parent));

  fs::create_directories(parent);
  const std::string tooLong = parent + "/" + std::string(508 - parent.size() - 1, 'f');
  WriteFileBytes(tooLong, "x");
  errno = 0;
  EXPECT_EQ(RemoveTree(parent), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_TRUE(Exists(tooLong));

  // The search pattern "path\*.*" itself must fit.
  errno = 0;
  EXPECT_EQ(RemoveTree(PathOfLength(dir_.path(), 504)), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

// ---------------------------------------------------------------------------------------------
// DeleteFilesByPrefix

TEST_F(FileSysTest, DeleteFilesByPrefixRemovesMatchesOnly) {
  struct Case {
    const char* prefix;
    Tree after;
  };
  const Tree before = {{"attach00001.txt", "1"}, {"ATTACH00001_b", "2"}, {"attach00001d/x", "3"},
                       {"attach00002.txt", "4"}, {"data.bak", "5"},      {"data.bak2", "6"},
                       {"data_bak", "7"},        {"xattach00001", "8"}};
  const std::vector<Case> cases = {
      {"attach00001",
       {{"attach00002.txt", "4"},
        {"data.bak", "5"},
        {"data.bak2", "6"},
        {"data_bak", "7"},
        {"xattach00001", "8"}}},
      // A prefix with a dot is searched as "prefix*": "data.ba*.*" would find nothing.
      {"data.ba",
       {{"attach00001.txt", "1"},
        {"ATTACH00001_b", "2"},
        {"attach00001d/", ""},
        {"attach00001d/x", "3"},
        {"attach00002.txt", "4"},
        {"data_bak", "7"},
        {"xattach00001", "8"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    const std::string root = P(c.prefix);
    BuildTree(root, before);
    EXPECT_EQ(DeleteFilesByPrefix(root, c.prefix), 0);
    EXPECT_EQ(ReadTree(root, TreeEntries::kAll), c.after);
  }
}

TEST_F(FileSysTest, DeleteFilesByPrefixResults) {
  BuildTree(dir_.path(), {{"d/attach00002.txt", "x"}, {"file", "x"}});
  errno = 0;
  EXPECT_EQ(DeleteFilesByPrefix(P("d"), "attach00001"), -1);  // nothing matches
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(DeleteFilesByPrefix(P("missing"), "attach00001"), 0);
  EXPECT_EQ(DeleteFilesByPrefix(P("file"), "attach00001"), 0);

  BuildTree(dir_.path(), {{"d/attach00001.txt", "x"}});
  Holder holder(P("d/attach00001.txt"), "r", "rw");
  errno = 0;
  EXPECT_EQ(DeleteFilesByPrefix(P("d"), "attach"), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(Exists(P("d/attach00001.txt")));
  holder.Release();
}

TEST_F(FileSysTest, DeleteFilesByPrefixRemovesALinkNotItsTarget) {
  BuildTree(dir_.path(), {{"outside/o.txt", "o"}, {"d/tmp_link@", "../outside"}});
  EXPECT_EQ(DeleteFilesByPrefix(P("d"), "tmp_"), 0);
  EXPECT_EQ(ReadTree(dir_.path(), TreeEntries::kAll),
            (Tree{{"d/", ""}, {"outside/", ""}, {"outside/o.txt", "o"}}));
}

TEST_F(FileSysTest, DeleteFilesByPrefixFindsTheDotEntries) {
  // "dir\*.*", "dir\.*" and "dir\..*" always find "." or "..", so an empty directory is no
  // failure for them; any other prefix finds nothing there.
  BuildTree(dir_.path(), {{"empty/", ""}});
  struct Case {
    const char* prefix;
    int result;
  };
  for (const Case& c : std::vector<Case>{{"", 0}, {".", 0}, {"..", 0}, {"...", -1}, {"a", -1}}) {
    SCOPED_TRACE(c.prefix);
    errno = 0;
    EXPECT_EQ(DeleteFilesByPrefix(P("empty"), c.prefix), c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, ENOENT);
    }
  }
  EXPECT_TRUE(fs::is_directory(P("empty")));
}

// A tree operation joins a directory and an entry name as "dir\name". An entry whose name has a
// '\' of its own would then name another file, "..\victim" the file beside the directory, so
// such a name (and a prefix with a separator) is refused, and nothing outside is read, written or
// removed.
TEST_F(FileSysTest, NamesThatReadAsOtherPathsAreRefused) {
  struct Case {
    const char* name;
    Tree tree;
    std::function<int()> call;
  };
  const std::vector<Case> cases = {
      {"RemoveTree",
       {{"victim", "v"}, {"a/..\\victim", "x"}},
       [this] { return RemoveTree(P("a")); }},
      {"DeleteFilesByPrefix",
       {{"victim", "v"}, {"a/..\\victim", "x"}},
       [this] { return DeleteFilesByPrefix(P("a"), ".."); }},
      {"DeleteFilesByPrefix with a separator in the prefix",
       {{"a/v1", "outer"}, {"a/sub/v1", "inner"}},
       [this] { return DeleteFilesByPrefix(P("a"), "sub\\v"); }},
      {"CopyTree source entry",
       {{"leak", "secret"}, {"a/..\\leak", "x"}, {"b/dst/", ""}},
       [this] { return CopyTree(P("a"), P("b/dst"), nullptr, true); }},
      {"CopyTree extra target entry",
       {{"a/f", "f"}, {"b/victim", "v"}, {"b/dst/..\\victim", "x"}},
       [this] { return CopyTree(P("a"), P("b/dst"), nullptr, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(P("a"));
    fs::remove_all(P("b"));
    fs::remove_all(P("victim"));
    fs::remove_all(P("leak"));
    BuildTree(dir_.path(), c.tree);
    const Tree before = ReadTree(dir_.path(), TreeEntries::kAll);
    errno = 0;
    EXPECT_EQ(c.call(), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(ReadTree(dir_.path(), TreeEntries::kAll), before);
  }
}

// ---------------------------------------------------------------------------------------------
// Looks

// Each look's three answers, and the errno it leaves: what it met, whatever errno held before, so
// that the log line of a step a look stops names the cause.
TEST_F(FileSysTest, LooksLeaveErrnoAtWhatTheyMet) {
  BuildTree(dir_.path(), {{"file", "x"}, {"dir/a", "a"}});
  struct Case {
    const char* name;
    const char* path;
    Error error;  // made the look's call fail, kNone for none
    Look look;
    int err;
  };
  const Case kCases[] = {
      {"missing", "missing", Error::kNone, Look::kNotThere, ENOENT},
      {"an I/O error", "dir", Error::kIoError, Look::kUnknown, EIO},
      {"access refused", "dir", Error::kAccessDenied, Look::kUnknown, EACCES},
      {"no descriptor left", "dir", Error::kTooManyFiles, Look::kUnknown, EMFILE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const int stale : {0, ENOENT, EIO}) {
      platform::ScopedTestEnv env;
      if (c.error != Error::kNone) {
        env.FailNext(Op::kStat, c.error);
        env.FailNext(Op::kFind, c.error);
      }
      errno = stale;
      EXPECT_EQ(LookAt(P(c.path)), c.look);
      EXPECT_EQ(errno, c.err) << "look, errno " << stale << " before";
      std::vector<platform::FindData> entries{platform::FindData{}};
      errno = stale;
      EXPECT_EQ(ListAt(P(c.path), &entries), c.look);
      EXPECT_EQ(errno, c.err) << "listing, errno " << stale << " before";
      EXPECT_TRUE(entries.empty());
    }
  }
  // A file is no folder to list.
  std::vector<platform::FindData> entries;
  errno = 0;
  EXPECT_EQ(ListAt(P("file"), &entries), Look::kNotThere);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(ListAt(P("dir"), &entries), Look::kThere);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a");
}

// ---------------------------------------------------------------------------------------------
// Sizes

TEST_F(FileSysTest, FileSizes) {
  BuildTree(dir_.path(), {{"empty", ""}, {"five", "12345"}, {"dir/", ""}});
  // A database of 4 GiB and more must not look small or empty (a sparse file costs no space).
  const uint64_t big = (5ull << 30) + 7;
  WriteFileBytes(P("big"), "");
  fs::resize_file(P("big"), big);

  struct Case {
    const char* name;
    int64_t size;
  };
  for (const Case& c : std::vector<Case>{{"empty", 0}, {"five", 5}, {"big", (5ll << 30) + 7}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetFileSizeByStat(P(c.name)), c.size);
    EXPECT_EQ(GetFileSizeShared(P(c.name)), static_cast<double>(c.size));
  }
  errno = 0;
  EXPECT_EQ(GetFileSizeByStat(P("missing")), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(GetFileSizeShared(P("missing")), -1.0);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(GetFileSizeShared(P("dir")), -1.0);
  EXPECT_EQ(errno, EACCES);
}

TEST_F(FileSysTest, GetFileSizeSharedKeepsTheLocksOfADatabaseConnection) {
  // Closing any descriptor of a database file drops every POSIX lock this process holds on it;
  // another process could then write while this one believes it holds the write lock.
  const std::string db = P("q8.db");
  sqlite3* conn = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &conn), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(conn, "CREATE TABLE t(x); BEGIN IMMEDIATE; INSERT INTO t VALUES(1);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_GT(GetFileSizeShared(db), 0.0);
  std::string out;
  EXPECT_NE(
      q8test::RunProgram("/bin/sh", {"-c", "sqlite3 \"$0\" 'BEGIN IMMEDIATE;' 2>&1", db}, &out), 0);
  EXPECT_THAT(out, ::testing::HasSubstr("locked"));
  sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(conn);
}

TEST_F(FileSysTest, GetFileSizeSharedOfAFileHeldForUpdate) {
  WriteFileBytes(P("held"), "123");
  Holder holder(P("held"), "rw", "none");
  EXPECT_EQ(GetFileSizeShared(P("held")), 3.0);
  holder.Release();
}

// ---------------------------------------------------------------------------------------------
// CopyFileMakeDirs, RenameReplace, MakeParentDirs, CreateNewFile

TEST_F(FileSysTest, CopyFileMakeDirs) {
  BuildTree(dir_.path(), {{"src.txt", "source bytes"}, {"dir/", ""}, {"t/old.txt", "old"}});
  for (const char* target : {"copy.txt", "t/old.txt", "new1/new2/copy.txt"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(CopyFileMakeDirs(P("src.txt"), P(target)), 0);
    EXPECT_EQ(ReadFileBytes(P(target)), "source bytes");
  }

  // A missing source counts as done and makes nothing.
  EXPECT_EQ(CopyFileMakeDirs(P("missing.txt"), P("m1/m2/copy.txt")), 0);
  EXPECT_FALSE(Exists(P("m1")));

  errno = 0;
  EXPECT_EQ(CopyFileMakeDirs(P("dir"), P("dircopy")), -1);
  EXPECT_EQ(errno, EACCES);

  Holder holder(P("src.txt"), "rw", "none");
  errno = 0;
  EXPECT_EQ(CopyFileMakeDirs(P("src.txt"), P("new3/copy.txt")), -1);
  EXPECT_EQ(errno, EACCES);
  holder.Release();
}

TEST_F(FileSysTest, RenameReplace) {
  BuildTree(dir_.path(), {{"a", "A"}, {"b", "B"}, {"c", "C"}});
  EXPECT_EQ(RenameReplace(P("a"), P("new")), 0);
  EXPECT_EQ(RenameReplace(P("new"), P("b")), 0);  // replaces
  EXPECT_EQ(ReadTree(dir_.path(), TreeEntries::kAll), (Tree{{"b", "A"}, {"c", "C"}}));

  errno = 0;
  EXPECT_EQ(RenameReplace(P("missing"), P("c")), -1);
  EXPECT_EQ(errno, ENOENT);

  Holder holder(P("c"), "r", "rw");  // a held target can be neither removed nor replaced
  errno = 0;
  EXPECT_EQ(RenameReplace(P("b"), P("c")), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadTree(dir_.path(), TreeEntries::kAll), (Tree{{"b", "A"}, {"c", "C"}}));
  holder.Release();
}

TEST_F(FileSysTest, MakeParentDirs) {
  BuildTree(dir_.path(), {{"exists/", ""}, {"file", "x"}});
  struct Case {
    const char* path;
    int result;
    int err;
    const char* made;
  };
  for (const Case& c : std::vector<Case>{
           {"exists/f.txt", -1, EEXIST, nullptr},  // callers come here for a missing directory
           {"exists/one/two/f.txt", 0, 0, "exists/one/two/"},
           {"new\\a\\f.txt", 0, 0, "new/a/"},
           {"file/sub/f.txt", -1, EEXIST, nullptr}}) {
    SCOPED_TRACE(c.path);
    errno = 0;
    EXPECT_EQ(MakeParentDirs(P(c.path)), c.result);
    if (c.result != 0) {
      EXPECT_EQ(errno, c.err);
    }
    if (c.made) {
      EXPECT_TRUE(fs::is_directory(P(c.made)));
    }
  }
  errno = 0;
  EXPECT_EQ(MakeParentDirs("nodir.txt"), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileSysTest, MakeParentDirsAcceptsADirectoryMadeMeanwhile) {
  // The first mkdir finds "a/b" missing; by the time the parents are made and it is tried again,
  // another process has made "a/b" (and "a").
  BuildTree(dir_.path(), {{"a/b/", ""}});
  platform::ScopedTestEnv env;
  env.FailNext(Op::kMakeDir, Error::kPathNotFound, "a/b");
  EXPECT_EQ(MakeParentDirs(P("a/b/f.txt")), 0);
}

TEST_F(FileSysTest, MakeParentDirsRefusesADirectoryPartPastItsBuffer) {
  // The directory part goes into a 512-byte buffer: 511 bytes fit, 512 do not.
  const std::string fits = PathOfLength(dir_.path(), 511);
  EXPECT_EQ(MakeParentDirs(fits + "/f"), 0);
  EXPECT_TRUE(fs::is_directory(fits));

  const std::string tooLong = PathOfLength(dir_.path(), 512);
  errno = 0;
  EXPECT_EQ(MakeParentDirs(tooLong + "/f"), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(Exists(tooLong));
}

TEST_F(FileSysTest, CreateNewFile) {
  EXPECT_EQ(CreateNewFile(P("new")), 0);
  EXPECT_TRUE(Exists(P("new")));
  EXPECT_EQ(ReadFileBytes(P("new")), "");

  struct Case {
    const char* path;
    Error injected;
    int err;
  };
  for (const Case& c : std::vector<Case>{{"new", Error::kNone, EEXIST},
                                         {"missing/new", Error::kNone, ENOENT},
                                         {"full", Error::kDiskFull, EIO}}) {
    SCOPED_TRACE(c.path);
    platform::ScopedTestEnv env;
    if (c.injected != Error::kNone) env.FailNext(Op::kOpen, c.injected);
    errno = ENOENT;  // a stale value must not survive an unknown failure
    EXPECT_EQ(CreateNewFile(P(c.path)), -1);
    EXPECT_EQ(errno, c.err);
  }
}

TEST(SetErrnoFromLastError, MapsErrorKinds) {
  const std::vector<std::pair<Error, int>> cases = {
      {Error::kFileNotFound, ENOENT}, {Error::kPathNotFound, ENOENT},
      {Error::kAccessDenied, EACCES}, {Error::kSharingViolation, EACCES},
      {Error::kFileExists, EEXIST},   {Error::kLockViolation, EIO},
      {Error::kDiskFull, EIO},        {Error::kOther, EIO},
  };
  for (const auto& [error, expected] : cases) {
    SCOPED_TRACE(platform::ErrorText(error));
    platform::SetLastError(error);
    errno = ENOENT;
    EXPECT_EQ(SetErrnoFromLastError(), 0);
    EXPECT_EQ(errno, expected);
  }
}

// ---------------------------------------------------------------------------------------------
// CopyTree

class CopyTreeTest : public FileSysTest {
 protected:
  void SetUp() override {
    BuildTree(P("src"), {{"a.txt", "A"},
                         {"sub/b.txt", "B"},
                         {"sub/deep/c.txt", "C"},
                         {"sub/skip.txt", "S"},
                         {"empty/", ""}});
    BuildTree(P("dst"), {{"a.txt", "old A"},
                         {"extra.txt", "E"},
                         {"sub/old.txt", "O"},
                         {"sub/deep", "a file where source has a directory"},
                         {"empty/x/y.txt", "Y"}});
  }
};

TEST_F(CopyTreeTest, WithAndWithoutKeepExtra) {
  const Tree copied = {
      {"a.txt", "A"},          {"sub/", ""},          {"sub/b.txt", "B"}, {"sub/deep/", ""},
      {"sub/deep/c.txt", "C"}, {"sub/skip.txt", "S"}, {"empty/", ""}};
  Tree kept = copied;
  kept.insert({{"extra.txt", "E"}, {"sub/old.txt", "O"}, {"empty/x/", ""}, {"empty/x/y.txt", "Y"}});
  fs::copy(P("dst"), P("dst-keep"), fs::copy_options::recursive);
  for (bool keepExtra : {false, true}) {
    SCOPED_TRACE(keepExtra ? "keepExtra" : "mirror");
    const std::string dst = P(keepExtra ? "dst-keep" : "dst");
    EXPECT_EQ(CopyTree(P("src"), dst, nullptr, keepExtra), 0);
    EXPECT_EQ(ReadTree(dst, TreeEntries::kAll), keepExtra ? kept : copied);
  }
}

TEST_F(CopyTreeTest, FilterSeesEveryLevel) {
  std::vector<std::string> seen;
  const CopyFilter filter = [&](const std::string& from, const std::string& to,
                                const platform::FindData& entry) {
    seen.push_back(from.substr(dir_.path().size()) + "|" + to.substr(dir_.path().size()) + "|" +
                   entry.name);
    return entry.name != "skip.txt" && entry.name != "empty";
  };
  EXPECT_EQ(CopyTree(P("src"), P("new"), filter, false), 0);
  EXPECT_EQ(ReadTree(P("new"), TreeEntries::kAll), (Tree{{"a.txt", "A"},
                                                         {"sub/", ""},
                                                         {"sub/b.txt", "B"},
                                                         {"sub/deep/", ""},
                                                         {"sub/deep/c.txt", "C"}}));
  EXPECT_THAT(seen, ::testing::UnorderedElementsAre(
                        "/src|/new|a.txt", "/src|/new|empty", "/src|/new|sub",
                        "/src\\sub|/new\\sub|b.txt", "/src\\sub|/new\\sub|deep",
                        "/src\\sub|/new\\sub|skip.txt", "/src\\sub\\deep|/new\\sub\\deep|c.txt"));
}

TEST_F(CopyTreeTest, SourceThatIsAFileOrMissing) {
  WriteFileBytes(P("single.txt"), "single");
  EXPECT_EQ(CopyTree(P("single.txt"), P("dst"), nullptr, true), 0);
  EXPECT_EQ(ReadFileBytes(P("dst")), "single");

  EXPECT_EQ(CopyTree(P("missing"), P("src"), nullptr, false), 0);
  EXPECT_FALSE(Exists(P("src")));
}

TEST_F(CopyTreeTest, Links) {
  BuildTree(dir_.path(), {{"outside/o.txt", "O"},
                          {"src/filelink@", "../outside/o.txt"},
                          {"dst/extralink@", "../outside"}});
  // A link to a file is copied as the file; a link in the target goes as a link.
  EXPECT_EQ(CopyTree(P("src"), P("dst"), nullptr, false), 0);
  EXPECT_EQ(ReadFileBytes(P("dst/filelink")), "O");
  EXPECT_FALSE(fs::is_symlink(P("dst/filelink")));
  EXPECT_FALSE(Exists(P("dst/extralink")));
  EXPECT_EQ(ReadTree(P("outside"), TreeEntries::kAll), (Tree{{"o.txt", "O"}}));

  // A link to a directory is not descended into.
  BuildTree(dir_.path(), {{"src/zdirlink@", "../outside"}});
  EXPECT_EQ(CopyTree(P("src"), P("dst2"), nullptr, false), -1);
  EXPECT_FALSE(Exists(P("dst2/zdirlink/o.txt")));
}

TEST_F(CopyTreeTest, StopsAtTheFirstFailure) {
  Holder holder(P("src/sub/b.txt"), "rw", "none");
  errno = 0;
  EXPECT_EQ(CopyTree(P("src"), P("new"), nullptr, false), -1);
  EXPECT_EQ(errno, EACCES);
  // a.txt came before the held file and stays copied; the rest was never reached.
  EXPECT_EQ(ReadTree(P("new"), TreeEntries::kAll), (Tree{{"a.txt", "A"}}));
  holder.Release();
}

TEST_F(CopyTreeTest, RefusesChildPathsPastItsBuffer) {
  const std::string deep = PathOfLength(dir_.path(), 490);
  BuildTree(deep, {{"short", "s"}, {std::string(30, 'z'), "too long"}});
  errno = 0;
  EXPECT_EQ(CopyTree(deep, P("copy"), nullptr, false), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(ReadTree(P("copy"), TreeEntries::kAll), (Tree{{"short", "s"}}));
}

}  // namespace
