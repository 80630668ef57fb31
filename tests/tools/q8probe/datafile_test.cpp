// q8probe datafile and q8probe status, run as programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

class ProbeTest : public StoreTest {
 protected:
  // Runs q8probe with standard error joined to standard output; the exit status.
  int Probe(std::vector<string> args, string* out) const {
    // After -c and its script, sh takes the next argument as $0 and the rest as "$@". The probe's
    // path is thus the program, its arguments pass through unsplit, and exec makes the exit status
    // the probe's own.
    std::vector<string> shell{"-c", "exec \"$0\" \"$@\" 2>&1", ProbePath()};
    shell.insert(shell.end(), args.begin(), args.end());
    return RunProgram("/bin/sh", shell, out);
  }
  int Datafile(const string& store, std::vector<string> rest, string* out) const {
    std::vector<string> args{"datafile", dir_.path(), store};
    args.insert(args.end(), rest.begin(), rest.end());
    return Probe(args, out);
  }
};

// The stored text has bare line feeds, an indented header and a word after the id; the output has
// CR LF and a plain "object 2". The continuation line keeps its tab, and the nested object keeps
// its own end, so the record closes with two. An id that is not there exits with 1 and prints the
// code.
TEST_F(ProbeTest, GetPrintsTheRecordAsWritten) {
  Put("sub/notes",
      "object 1\nname=a\nend\n"
      "  object 2 extra\nmemo=x\n\ty\nkind=\nobject users\n_item=5\n_item=7\nend\nend\n");
  const struct {
    const char* id;
    int status;
    string out;
  } kCases[] = {
      {"1", 0, "object 1\r\nname=a\r\nend\r\n"},
      {"2", 0,
       "object 2\r\nmemo=x\r\n\ty\r\nkind=\r\nobject "
       "users\r\n_item=5\r\n_item=7\r\nend\r\nend\r\n"},
      {"3", 1, "code -100\n"},
  };
  for (const auto& c : kCases) {
    string out;
    EXPECT_EQ(Datafile("sub/notes", {"get", c.id}, &out), c.status) << c.id;
    EXPECT_EQ(out, c.out) << c.id;
  }
  // A missing file answers just like a missing id, and reading leaves no backup behind.
  string out;
  EXPECT_EQ(Datafile("absent", {"get", "1"}, &out), 1);
  EXPECT_EQ(out, "code -100\n");
  EXPECT_TRUE(Backups().empty());
}

// Each change commits, or with --fail is rolled back: the file as before, or gone when the
// transaction made it.
TEST_F(ProbeTest, ChangesCommitOrRollBack) {
  const string r1 = NoteRecord("1", "a"), r2 = NoteRecord("2", "b");
  struct Case {
    const char* name;
    string before;  // "" for no file
    std::vector<string> command;
    int status;
    string out;
    string after;  // "" for no file
  };
  // The plain rewrite starts from bare line feeds and a last object without its end, and must give
  // complete CR LF records. Its failed twin keeps the bare line feeds, which shows that the old
  // bytes came back. A run with --fail still exits with 0, because the rollback was asked for; 1
  // is for a change that could not be made, such as deleting an absent id.
  const Case kCases[] = {
      {"set makes the file", "", {"set", "4", "text", "x"}, 0, "", NoteRecord("4", "x")},
      {"set in place",
       r1 + r2,
       {"set", "1", "text", "longer"},
       0,
       "",
       NoteRecord("1", "longer") + r2},
      {"set appends", r1, {"set", "2", "text", "b"}, 0, "", r1 + r2},
      {"set of an empty value removes the item",
       r1 + r2,
       {"set", "1", "text", ""},
       0,
       "",
       "object 1\r\nend\r\n" + r2},
      {"delete", r1 + r2, {"delete", "1"}, 0, "", r2},
      {"delete of an absent id", r1, {"delete", "2"}, 1, "code -100\n", r1},
      {"delete without a file", "", {"delete", "1"}, 1, "code -100\n", ""},
      {"rewrite", "object 1\ntext=a\nend\nobject 2\ntext=b\n", {"rewrite"}, 0, "", r1 + r2},
      {"rewrite without a file", "", {"rewrite"}, 1, "code -100\n", ""},
      {"set, failed", r1 + r2, {"set", "1", "text", "x", "--fail"}, 0, "", r1 + r2},
      {"set of a new file, failed", "", {"set", "1", "text", "x", "--fail"}, 0, "", ""},
      {"delete, failed", r1 + r2, {"delete", "2", "--fail"}, 0, "", r1 + r2},
      {"rewrite, failed",
       "object 1\ntext=a\nend\n",
       {"rewrite", "--fail"},
       0,
       "",
       "object 1\ntext=a\nend\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Clears what the case before left, so that an empty before really means no file.
    platform::Remove(File("notes"));
    if (!c.before.empty()) Put("notes", c.before);
    string out;
    EXPECT_EQ(Datafile("notes", c.command, &out), c.status);
    EXPECT_EQ(out, c.out);
    // Checked apart from the content, so that a file left behind empty does not pass for one that
    // is gone.
    EXPECT_EQ(Exists("notes"), !c.after.empty());
    EXPECT_EQ(Get("notes"), c.after);
    EXPECT_TRUE(Backups().empty());
  }
}

TEST_F(ProbeTest, HoldWaitsForTheInputToClose) {
  Put("notes", NoteRecord("1", "a"));
  Child holder(ProbePath(), {"datafile", dir_.path(), "notes", "set", "1", "text", "b", "--hold"});
  // Blocks until the probe reports that it holds, so the checks below see the change saved and the
  // transaction still open. If this fails, the Child destructor kills the waiting probe.
  ASSERT_EQ(holder.ReadLine(), "held");
  EXPECT_EQ(Get("notes"), NoteRecord("1", "b"));  // saved, not yet closed
  // The backup lasts as long as the transaction is open and is gone once the probe has ended.
  EXPECT_EQ(Backups().size(), 1u);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(Backups().empty());
}

// In turn: no command, get without an id, set without a value, an unknown command, and status
// without a number. Each must exit with 2, apart from the 1 of a command that ran and failed.
TEST_F(ProbeTest, UsageErrors) {
  for (const std::vector<string>& args : std::vector<std::vector<string>>{
           {"datafile", dir_.path(), "notes"},
           {"datafile", dir_.path(), "notes", "get"},
           {"datafile", dir_.path(), "notes", "set", "1", "text"},
           {"datafile", dir_.path(), "notes", "move", "1"},
           {"status", dir_.path()},
       }) {
    string out;
    // The last argument tells the cases apart when one fails.
    EXPECT_EQ(Probe(args, &out), 2) << args.back();
  }
}

TEST_F(ProbeTest, StatusWritesTheRunStatus) {
  string out;
  EXPECT_EQ(Probe({"status", dir_.path(), "1"}, &out), 0);
  EXPECT_EQ(Get("q8nippo/status"), "object 1\r\nstatus=1\r\nend\r\n");
  // A negative number is taken as the value, not as an option, and the new status replaces the old
  // one rather than adding a second record.
  EXPECT_EQ(Probe({"status", dir_.path(), "-1116"}, &out), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(Get("q8nippo/status"), "object 1\r\nstatus=-1116\r\nend\r\n");
  // A data directory that is a file leaves no place for the status file.
  TempDir other;
  WriteFileBytes(other.Sub("data"), "");
  EXPECT_EQ(Probe({"status", other.path(), "0"}, &out), 1);
  EXPECT_EQ(out, "code -103\n");
}

}  // namespace
}  // namespace q8test
