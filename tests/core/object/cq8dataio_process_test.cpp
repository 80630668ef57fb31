// Data-file transactions between processes: a file held open for update by another process's
// transaction, and a process killed while its transaction is open.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippodelstatus.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

class ProcessTest : public StoreTest {
 protected:
  // A q8probe transaction on a store of this test's data root.
  std::vector<string> Datafile(const string& store, std::vector<string> rest) const {
    std::vector<string> args{"datafile", dir_.path(), store};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  }
  string BackupBytes() const {
    const std::vector<string> names = Backups();
    return names.size() == 1 ? ReadFileBytes(TmpDir() + "/" + names[0]) : "";
  }
};

// The other process's transaction holds the file from its open to its close: an update open
// tries ten times with a pause after each, a shared open gives up at once.
TEST_F(ProcessTest, TransactionOfAnotherProcessHoldsTheFile) {
  const string before = NoteRecord("1", "0") + NoteRecord("2", "b");
  Put("q8nippo/status", before);
  Child holder(ProbePath(), Datafile("q8nippo/status", {"set", "2", "text", "new", "--hold-open"}));
  ASSERT_EQ(holder.ReadLine(), "held");

  struct Case {
    const char* name;
    int (*run)();
    int code;
    size_t pauses;
  };
  const Case kCases[] = {
      {"update",
       [] {
         CQ8DataIO io;
         Note note("q8nippo/status");
         return io.OpenUpdate(&note);
       },
       kQ8FileBusy, 10},
      {"create",
       [] {
         CQ8DataIO io;
         Note note("q8nippo/status");
         return io.OpenCreate(&note);
       },
       kQ8FileBusy, 10},
      {"shared update",
       [] {
         CQ8DataIO io;
         io.set_shared(true);
         Note note("q8nippo/status");
         return io.OpenUpdate(&note);
       },
       kQ8FileBusy, 0},
      {"run status",
       [] {
         CQ8NippoDelStatus status;
         return status.WriteStatus(1);
       },
       kQ8FileBusy, 10},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::ScopedTestEnv env;
    EXPECT_EQ(c.run(), c.code);
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(c.pauses, 1000u));
  }
  EXPECT_EQ(Get("q8nippo/status"), before);
  // The holder has changed nothing yet: it holds the file alone, without a backup or a note.
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(Notes().empty());

  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_EQ(Get("q8nippo/status"), NoteRecord("1", "0") + NoteRecord("2", "new"));
  EXPECT_TRUE(Backups().empty());
}

// A process killed inside its transaction releases the file at once (the lock goes with the
// process) and, once it had changed the file, leaves its note hot: the file stays as the kill left
// it until the next opener, which puts it back as it was before the transaction and removes the
// backup and the note before it reads a byte. Killed before its first change, it leaves neither.
TEST_F(ProcessTest, KilledHolderIsRolledBackByTheNextOpener) {
  const string r1 = NoteRecord("1", "a"), r2 = NoteRecord("2", "b");
  const string lf = "object 1\ntext=a\nend\nobject 2\ntext=b\nend\n";
  struct Case {
    const char* name;
    string before;
    std::vector<string> command;
    string at_kill;
  };
  const Case kCases[] = {
      {"after the open", r1 + r2, {"set", "2", "text", "new", "--hold-open"}, r1 + r2},
      {"after an in-place save",
       r1 + r2,
       {"set", "1", "text", "new", "--hold"},
       NoteRecord("1", "new") + r2},
      {"after an append",
       r1 + r2,
       {"set", "3", "text", "c", "--hold"},
       r1 + r2 + NoteRecord("3", "c")},
      {"after a delete", r1 + r2, {"delete", "1", "--hold"}, r2},
      {"after a rewrite", lf, {"rewrite", "--hold"}, r1 + r2},
      {"after a save, failure recorded",
       r1 + r2,
       {"set", "2", "text", "new", "--fail", "--hold"},
       r1 + NoteRecord("2", "new")},
  };
  for (const Case& c : kCases) {
    for (bool update : {true, false}) {
      SCOPED_TRACE(string(c.name) + (update ? ", opened for update" : ", read"));
      std::filesystem::remove_all(TmpDir());
      Put("notes", c.before);
      Child holder(ProbePath(), Datafile("notes", c.command));
      ASSERT_EQ(holder.ReadLine(), "held");
      holder.Kill(SIGKILL);
      EXPECT_EQ(holder.Wait(), 128 + SIGKILL);

      EXPECT_EQ(Get("notes"), c.at_kill);
      const bool changed = c.at_kill != c.before;
      EXPECT_EQ(BackupBytes(), changed ? c.before : "");
      EXPECT_EQ(Notes().size(), changed ? 1u : 0u);
      platform::ScopedTestEnv env;
      CQ8DataIO io;
      Note note;
      EXPECT_EQ(update ? io.OpenUpdate(&note) : io.Read(&note), 0);
      EXPECT_TRUE(env.pauses().empty());
      EXPECT_EQ(Get("notes"), c.before);
      EXPECT_EQ(io.CloseAll(), 0);
      EXPECT_EQ(Get("notes"), c.before);
      EXPECT_TRUE(Backups().empty());
      EXPECT_TRUE(Notes().empty());
    }
  }
}

// Two writers and a reader, each a process of its own, on one file. A writer takes the file before
// its note, and its note appears whole and already held; so a reader, which settles any note it
// can take, never finds one unheld under its live writer and removes it, nobody fails where it
// should have waited, and no count is lost. (The note's creation used to be open to a settler for
// a moment, and the writer then failed instead of waiting: with that moment open, three runs in
// four of this many rounds failed. A few seconds of CPU in all.)
TEST_F(ProcessTest, TwoWritersAndAReaderNeverFailNorLoseACount) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kRounds = 150;  // the plain build's run is the one long enough to meet the moment
#else
  constexpr int kRounds = 4000;
#endif
  Put("counter", "object 1\r\ncount=0\r\nend\r\n");
  std::vector<std::unique_ptr<Child>> children;
  for (const char* verb : {"count", "read", "count"}) {
    children.push_back(std::make_unique<Child>(
        ProbePath(),
        std::vector<string>{"churn", dir_.path(), "counter", verb, std::to_string(kRounds)}));
  }
  for (auto& child : children) {
    const string line = child->ReadLine();
    EXPECT_EQ(line.rfind("done ", 0), 0u) << line;
    EXPECT_EQ(child->Wait(), 0);
  }
  EXPECT_EQ(Get("counter"), "object 1\r\ncount=" + std::to_string(2 * kRounds) + "\r\nend\r\n");
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(Notes().empty());
}

}  // namespace
}  // namespace q8test
