// A disk that fails one call of a transaction: the Nth platform call the transaction consults
// fails with an I/O error, for every N until the transaction runs to its end without reaching N.
// Whatever the run reports, once the next opener has been at the files each one is byte for
// byte as before the transaction or as after it (as before when the run failed before its close
// began, as after when it reported success), nothing of the transaction is left in the
// temporary directory, and the same transaction run again without a fault ends where an
// undisturbed run ends. Each transaction is a few dozen calls, so every point is run.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/object/cq8dataio.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

const char* const kStores[] = {"notes", "other", "list", "made/new"};

// Whether record id is in the object's open slot (and then the current record).
bool Has(CQ8DataIO* io, Note* note, int id) {
  CQ8Data* data = io->GetRecordSet(note);
  return data != nullptr && data->MoveToId(std::to_string(id).c_str(), 0) > 0;
}

// Rewrites record id in place with text.
int Set(CQ8DataIO* io, Note* note, int id, const string& text) {
  if (!Has(io, note, id)) return -1;
  note->text = text;
  return io->Update(note, id);
}

// One transaction of each kind the store has. Each is written as an application writes a step it
// may have to repeat: what is already done is not done twice, so a run after a failed one that
// left some files as after ends as one run would.
struct Kind {
  const char* name;
  std::function<int(CQ8DataIO*)> run;
  Files before;
};

class IoErrorSweepStore : public StoreSetTest {
 protected:
  IoErrorSweepStore() : StoreSetTest({std::begin(kStores), std::end(kStores)}) {}
  // Runs the transaction under env, closing it as its destructor would. *closing: the calls made
  // before the close began.
  static int Run(const Kind& kind, platform::TestEnv* env, long* closing) {
    platform::ScopedEnv scoped(env);
    CQ8DataIO io;
    const int r = kind.run(&io);
    *closing = env->calls();
    const int closed = io.CloseAll();
    return r != 0 ? r : closed;
  }
  // The next process's look at every file, which settles what a failed close left noted.
};

string Show(const std::optional<string>& bytes) { return bytes ? "[" + *bytes + "]" : "missing"; }

TEST_F(IoErrorSweepStore, EveryFailedCallLeavesEachFileAsBeforeOrAfter) {
  const string notes = NoteRecord("1", "aaaa") + NoteRecord("2", "bbbb") + NoteRecord("3", "cccc");
  const string list = "object 1\r\n_item=4\r\n_item=7\r\nend\r\n";
  const string longer(40, 'L');
  const Kind kKinds[] = {
      {"in-place update, longer then shorter",
       [&](CQ8DataIO* io) {
         Note n;
         int r = io->OpenUpdate(&n);
         if (r == 0) r = Set(io, &n, 1, longer);
         if (r == 0) r = Set(io, &n, 2, "s");
         return r;
       },
       {{"notes", notes}}},
      {"in-place delete",
       [](CQ8DataIO* io) {
         Note n;
         int r = io->OpenUpdate(&n);
         if (r == 0 && Has(io, &n, 2)) r = io->Delete(&n, 2);
         return r;
       },
       {{"notes", notes}}},
      {"append",
       [](CQ8DataIO* io) {
         Note n("notes", "appended");
         int r = io->OpenCreate(&n);
         if (r == 0 && !Has(io, &n, 9)) r = io->AppendWithId(&n, 9);
         return r;
       },
       {{"notes", notes}}},
      {"create of a missing file and its folder",
       [](CQ8DataIO* io) {
         Note n("made/new", "first");
         int r = io->OpenCreate(&n);
         if (r == 0 && !Has(io, &n, 1)) r = io->AppendWithId(&n, 1);
         return r;
       },
       {}},
      {"full rewrite that drops a record",
       [](CQ8DataIO* io) {
         Note n;
         n.skip = {2};
         int r = io->OpenUpdate(&n);
         if (r == 0) r = io->SaveAll(&n);
         return r;
       },
       {{"notes", notes}}},
      {"insert between records",
       [](CQ8DataIO* io) {
         Note n("notes", "inserted");
         CQ8DataIO probe;
         Note seen;
         if (probe.ReadById(&seen, 4) == 0) return 0;
         probe.CloseAll();
         return io->InsertAt(&n, "2", true);
       },
       {{"notes", notes}}},
      {"list id added",
       [](CQ8DataIO* io) {
         Note n("list");
         int r = io->OpenCreate(&n);
         if (r == 0) r = io->AddListId(&n, 9);
         return r;
       },
       {{"list", list}}},
      {"list id removed",
       [](CQ8DataIO* io) {
         Note n("list");
         int r = io->OpenUpdate(&n);
         if (r == 0) r = io->RemoveListId(&n, 4);
         return r;
       },
       {{"list", list}}},
      {"single-record write",
       [](CQ8DataIO* io) {
         Note n("other", "single");
         return io->UpdateSingle(&n);
       },
       {{"other", NoteRecord("1", "old")}}},
      {"single-record write, new file",
       [](CQ8DataIO* io) {
         Note n("other", "single");
         return io->UpdateSingle(&n);
       },
       {}},
      {"file removed",
       [](CQ8DataIO* io) {
         Note n;
         return io->RemoveFile(&n);
       },
       {{"notes", notes}}},
      {"two files changed",
       [&](CQ8DataIO* io) {
         Note n;
         Note o("other");
         int r = io->OpenUpdate(&n);
         if (r == 0) r = Set(io, &n, 1, longer);
         if (r == 0) r = io->OpenUpdate(&o);
         if (r == 0 && Has(io, &o, 2)) r = io->Delete(&o, 2);
         return r;
       },
       {{"notes", notes}, {"other", notes}}},
      {"a file removed, another changed",
       [&](CQ8DataIO* io) {
         Note o("other");
         Note n;
         int r = io->RemoveFile(&o);
         if (r == 0) r = io->OpenUpdate(&n);
         if (r == 0) r = Set(io, &n, 3, longer);
         return r;
       },
       {{"notes", notes}, {"other", notes}}},
      {"changes rolled back",
       [&](CQ8DataIO* io) {
         Note n;
         Note l("list");
         int r = io->OpenUpdate(&n);
         if (r == 0) r = Set(io, &n, 2, longer);
         if (r == 0) r = io->OpenCreate(&l);
         if (r == 0) r = io->AddListId(&l, 9);
         if (r == 0) io->set_failure(-1);
         return r;
       },
       {{"notes", notes}, {"list", list}}},
  };
  long points = 0;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    Files before = kind.before;
    for (const char* store : kStores) before.emplace(store, std::nullopt);

    Reset(before);
    platform::TestEnv undisturbed;
    long closing = 0;
    ASSERT_EQ(Run(kind, &undisturbed, &closing), 0);
    const Files after = Snapshot();
    if (string(kind.name) != "changes rolled back") {
      ASSERT_NE(after, before);
    }
    ASSERT_TRUE(TmpFiles("").empty());

    long n = 1;
    for (;; ++n) {
      Reset(before);
      platform::TestEnv env;
      env.FailAt(n, platform::Error::kIoError);
      const int r = Run(kind, &env, &closing);
      if (env.calls() < n) {  // no call n: the transaction ran to its end
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Snapshot(), after);
        break;
      }
      ++points;
      OpenEach(false);
      const Files now = Snapshot();
      for (const char* store : kStores) {
        const std::optional<string>& got = now.at(store);
        // Failed before the close: rolled back; reported done: committed; else either.
        const bool ok = r != 0 && n <= closing ? got == before.at(store)
                        : r == 0               ? got == after.at(store)
                                               : got == before.at(store) || got == after.at(store);
        EXPECT_TRUE(ok) << "call " << n << " failed, the run gave " << r << " (close from call "
                        << closing + 1 << "), " << store << ": " << Show(got) << "\n  before "
                        << Show(before.at(store)) << "\n  after " << Show(after.at(store));
      }
      EXPECT_TRUE(TmpFiles("").empty()) << "call " << n << " failed";

      // The same transaction again, undisturbed, finishes the job.
      platform::TestEnv again;
      EXPECT_EQ(Run(kind, &again, &closing), 0) << "rerun after call " << n << " failed";
      EXPECT_EQ(Snapshot(), after) << "rerun after call " << n << " failed";
      EXPECT_TRUE(TmpFiles("").empty()) << "rerun after call " << n << " failed";
      if (HasFailure()) return;
    }
    EXPECT_GT(n, 10);
    std::printf("%s: %ld calls\n", kind.name, n - 1);
  }
  RecordProperty("points", static_cast<int>(points));
  std::printf("%ld failed calls in all\n", points);
}

}  // namespace
}  // namespace q8test
