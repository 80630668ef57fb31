// A power loss at any platform call of a transaction, with the fsyncs on: whatever the disk kept
// of what no fsync covered, the next opener finds each data file byte for byte as before the
// transaction, or, once its close had begun, as before or as after it.
//
// The transaction runs under an Env that models the page cache. Before every consulted call it
// looks at the data directory (a few small files) and follows each file by its inode: an fsync of
// a file fixes the bytes it holds then, an fsync of a directory fixes the names it holds then (the
// start counts as synced). At the cut it takes down what the disk holds and what the cache held
// since, and from then on every call fails before it touches anything, so that what the
// transaction does after the cut reaches no disk (a forked child killed there would model it as
// well, at five times the cost under the sanitizers).
//
// The disk after the power loss is any mix of what the cache may have written back, at any moment
// and in any order: each name with the entry of its directory's last sync or any entry it held
// since, each file with its bytes at its last fsync, any bytes it held since, or torn between the
// synced and the cached bytes (written back up to a point, at two points). Every such disk is
// tried up to 1024 mixes a cut, more are sampled (the all-synced and the all-cached one, then 200
// random mixes); then each data file is opened, as a later process would, and checked.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/object/cq8datanote.h"
#include "core/object/cq8dataio.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

// What a name holds: nothing, a directory, or a file (its inode's number in the model, from 0).
constexpr long kAbsent = -2;
constexpr long kDirectory = -1;

// The disk and the cache at the cut, paths relative to the data directory.
struct Cut {
  bool reached = false;  // false: taken just after the close
  struct Name {
    long synced = kAbsent;     // at the last sync of its directory
    long cached = kAbsent;     // now
    std::vector<long> since;   // every entry it held since that sync
  };
  struct Inode {
    string synced;               // at its last fsync; empty when never synced
    string cached;               // now
    std::vector<string> since;   // every content it held since that fsync
  };
  std::map<string, Name> names;
  std::map<long, Inode> inodes;
  long closing = -1;  // the calls made before the close began, once known
  string error;       // what the model could not follow
};

string ParentOf(const string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == string::npos ? string() : rel.substr(0, slash);
}

// The page cache of one data directory, as seen from the calls of the platform layer.
class PowerCutEnv : public platform::TestEnv {
 public:
  PowerCutEnv(string dataDir, long cutAt) : data_dir_(std::move(dataDir)), cut_at_(cutAt) {
    Observe();
    for (const auto& [rel, binding] : now_) {
      synced_dirs_[ParentOf(rel)][rel] = binding;
      if (binding >= 0) synced_[binding] = bytes_[binding];
    }
  }

  platform::Error Inject(platform::Op op, const string& path) override {
    if (cut_.reached) return platform::Error::kIoError;  // the power is gone
    const platform::Error error = TestEnv::Inject(op, path);
    Observe();  // what the calls before this one did
    if (calls() == cut_at_) {
      TakeCut();
      cut_.reached = true;
      return platform::Error::kIoError;
    }
    if (op == platform::Op::kFlush) Flush(path);
    return error;
  }

  void set_closing(long calls) { closing_ = calls; }
  // The power loss just after the close, when the cut was never reached.
  const Cut& cut() {
    if (!cut_.reached) {
      Observe();  // what the last call did
      TakeCut();
    }
    return cut_;
  }

 private:
  void TakeCut() {
    Cut& cut = cut_;
    cut.closing = closing_;
    cut.error = error_;
    for (const auto& [dir, entries] : synced_dirs_) {
      for (const auto& [rel, binding] : entries) cut.names[rel].synced = binding;
    }
    for (const auto& [rel, since] : names_since_) {
      Cut::Name& name = cut.names[rel];
      const auto now = now_.find(rel);
      name.cached = now == now_.end() ? kAbsent : now->second;
      name.since = since;
    }
    for (const auto& [id, bytes] : bytes_) {
      const auto synced = synced_.find(id);
      cut.inodes[id] = Cut::Inode{synced == synced_.end() ? string() : synced->second, bytes,
                                  bytes_since_[id]};
    }
  }

  // Reads the directory tree; a file keeps its number while its inode lives on under any name.
  void Observe() {
    std::map<string, long> now;
    std::map<ino_t, long> alive;
    Walk("", &now, &alive);
    now_ = std::move(now);
    alive_ = std::move(alive);
    for (const auto& [rel, binding] : now_) names_since_[rel];
    for (auto& [rel, since] : names_since_) {
      const auto found = now_.find(rel);
      Remember(&since, found == now_.end() ? kAbsent : found->second);
    }
  }

  template <typename T>
  static void Remember(std::vector<T>* since, const T& value) {
    if (std::find(since->begin(), since->end(), value) == since->end()) since->push_back(value);
  }

  void Walk(const string& rel, std::map<string, long>* now, std::map<ino_t, long>* alive) {
    const string dir = rel.empty() ? data_dir_ : data_dir_ + "/" + rel;
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) return;
    std::vector<string> names;
    while (const dirent* entry = readdir(stream)) {
      const string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
    for (const string& name : names) {
      const string child = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      if (lstat((data_dir_ + "/" + child).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        (*now)[child] = kDirectory;
        // A directory made since the start holds no name on the disk until it is synced.
        synced_dirs_.emplace(child, std::map<string, long>());
        Walk(child, now, alive);
        continue;
      }
      if (!S_ISREG(st.st_mode)) {
        error_ += "not a file: " + child + "\n";
        continue;
      }
      const auto known = alive_.find(st.st_ino);
      const long id = known != alive_.end() ? known->second : next_id_++;
      (*alive)[st.st_ino] = id;
      (*now)[child] = id;
      bytes_[id] = ReadFileBytes(data_dir_ + "/" + child);
      Remember(&bytes_since_[id], bytes_[id]);
    }
  }

  void Flush(const string& path) {
    const std::filesystem::path native =
        std::filesystem::path(platform::NativePath(path)).lexically_normal();
    const std::filesystem::path relative =
        native.lexically_relative(std::filesystem::path(data_dir_).lexically_normal());
    string rel = relative.generic_string();
    if (rel == ".") rel.clear();
    if (!rel.empty() && rel.back() == '/') rel.pop_back();
    if (rel.empty()) return SyncDirectory(rel);
    if (rel.compare(0, 2, "..") == 0) {
      error_ += "flush outside the data directory: " + path + "\n";
      return;
    }
    const auto found = now_.find(rel);
    if (found == now_.end()) {
      error_ += "flush of a missing name: " + path + "\n";
    } else if (found->second == kDirectory) {
      SyncDirectory(rel);
    } else {
      synced_[found->second] = bytes_[found->second];
      bytes_since_[found->second] = {bytes_[found->second]};
    }
  }

  void SyncDirectory(const string& dir) {
    std::map<string, long>& entries = synced_dirs_[dir];
    entries.clear();
    for (const auto& [rel, binding] : now_) {
      if (ParentOf(rel) == dir) entries[rel] = binding;
    }
    for (auto& [rel, since] : names_since_) {
      if (ParentOf(rel) != dir) continue;
      const auto found = now_.find(rel);
      since = {found == now_.end() ? kAbsent : found->second};
    }
  }

  string data_dir_;
  long cut_at_;
  Cut cut_;
  long closing_ = -1;
  string error_;
  long next_id_ = 0;
  std::map<string, long> now_;                           // name -> what the cache holds there
  std::map<ino_t, long> alive_;                          // inode -> number, as last seen
  std::map<long, string> bytes_;                         // number -> bytes, as last seen
  std::map<long, string> synced_;                        // number -> bytes at its last fsync
  std::map<long, std::vector<string>> bytes_since_;      // number -> bytes held since then
  std::map<string, std::vector<long>> names_since_;      // name -> entries held since its
                                                         // directory's last sync
  std::map<string, std::map<string, long>> synced_dirs_;  // directory -> its names on the disk
};

// A disk after the power loss: every file with its bytes, every directory as none.
using Disk = std::map<string, std::optional<string>>;

// The disks a cut may leave: each name as synced or as cached, each file's bytes as synced, as
// cached or torn. All of them up to kAllDisks mixes, else a sample.
std::set<Disk> DisksOf(const Cut& cut, unsigned seed, bool* sampled) {
  constexpr size_t kAllDisks = 1024;
  constexpr size_t kSampled = 200;
  struct Choice {
    const string* name = nullptr;  // a name with more than one entry, or
    long inode = -1;               // a file with more than one content
    size_t options = 0;
    size_t cached = 0;             // the option that the cache holds now
  };
  std::vector<Choice> choices;
  std::map<string, std::vector<long>> entries;
  std::map<long, std::vector<string>> contents;
  auto add = [](auto* options, const auto& option) {
    if (std::find(options->begin(), options->end(), option) == options->end()) {
      options->push_back(option);
    }
  };
  for (const auto& [name, entry] : cut.names) {
    std::vector<long> options{entry.synced};
    add(&options, entry.cached);
    for (const long binding : entry.since) add(&options, binding);
    const size_t cached = entry.cached == entry.synced ? 0 : 1;
    if (options.size() > 1) choices.push_back(Choice{&name, -1, options.size(), cached});
    entries[name] = std::move(options);
  }
  for (const auto& [id, inode] : cut.inodes) {
    const string& s = inode.synced;
    const string& c = inode.cached;
    // Torn: the cache wrote back the pages before a point and not those behind it, at two
    // points (half the shorter content; half the two sizes, which tears an append).
    auto torn = [&](size_t at) {
      return c.substr(0, std::min(at, c.size())) + (s.size() > at ? s.substr(at) : string());
    };
    std::vector<string> options{s};
    for (const string& option :
         {c, torn(std::min(s.size(), c.size()) / 2), torn((s.size() + c.size()) / 2)}) {
      add(&options, option);
    }
    for (const string& option : inode.since) add(&options, option);
    const size_t cached = c == s ? 0 : 1;
    if (options.size() > 1) choices.push_back(Choice{nullptr, id, options.size(), cached});
    contents[id] = std::move(options);
  }

  // pick[k] is the option taken at choices[k]; option 0 is the synced one.
  auto build = [&](const std::vector<size_t>& pick) {
    std::map<string, long> entry;
    std::map<long, size_t> content;
    for (const auto& [name, e] : cut.names) entry[name] = e.synced;
    for (size_t k = 0; k < choices.size(); ++k) {
      if (choices[k].name != nullptr) {
        entry[*choices[k].name] = entries[*choices[k].name][pick[k]];
      } else {
        content[choices[k].inode] = pick[k];
      }
    }
    Disk disk;
    // A name is on the disk only when every directory above it is.
    std::function<void(const string&)> fill = [&](const string& dir) {
      for (const auto& [name, binding] : entry) {
        if (ParentOf(name) != dir || binding == kAbsent) continue;
        if (binding == kDirectory) {
          disk[name] = std::nullopt;
          fill(name);
        } else {
          disk[name] = contents[binding][content[binding]];
        }
      }
    };
    fill("");
    return disk;
  };

  std::set<Disk> disks;
  size_t all = 1;
  for (const Choice& choice : choices) {
    all = all > kAllDisks ? all : all * choice.options;
  }
  std::vector<size_t> pick(choices.size(), 0);
  *sampled = all > kAllDisks;
  if (!*sampled) {
    for (;;) {
      disks.insert(build(pick));
      size_t k = 0;
      while (k < pick.size() && ++pick[k] == choices[k].options) pick[k++] = 0;
      if (k == pick.size()) break;
    }
    return disks;
  }
  disks.insert(build(pick));  // nothing unsynced kept
  for (size_t k = 0; k < pick.size(); ++k) pick[k] = choices[k].cached;
  disks.insert(build(pick));  // everything kept
  std::mt19937 random(seed);
  for (size_t n = 0; n < kSampled; ++n) {
    for (size_t k = 0; k < pick.size(); ++k) pick[k] = random() % choices[k].options;
    disks.insert(build(pick));
  }
  return disks;
}

// Moves record id of the object's slot to current and rewrites it in place with text.
int SetInPlace(CQ8DataIO* io, Note* note, int id, const string& text) {
  CQ8Data* data = io->GetRecordSet(note);
  if (data == nullptr || data->MoveToId(std::to_string(id).c_str(), 0) <= 0) return -1;
  note->text = text;
  return io->Update(note, id);
}

const char* const kStores[] = {"notes", "other", "new", "sub/new"};

struct PowerLossCase {
  const char* name;
  Files before;
  bool tmp;  // the temporary directory exists (every transaction but the first one)
  std::function<int(CQ8DataIO*)> run;
  bool rollsBack = false;  // its close puts everything back
};

string Show(const std::optional<string>& bytes) { return bytes ? "[" + *bytes + "]" : "missing"; }

// The failures reported so far in this test, so that a sweep stops at its first.
int Failures() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int k = 0; k < result->total_part_count(); ++k) {
    if (result->GetTestPartResult(k).failed()) ++failures;
  }
  return failures;
}

class PowerLoss : public StoreSetTest {
 protected:
  PowerLoss() : StoreSetTest({std::begin(kStores), std::end(kStores)}) {}
  void SetUp() override { SetDataIOSync(true); }
  void TearDown() override { SetDataIOSync(false); }

  string DataDir() const { return dir_.Sub("data"); }

  void Reset(const Files& files, bool tmp) {
    StoreSetTest::Reset(files);
    std::filesystem::create_directories(DataDir());
    if (tmp) std::filesystem::create_directories(TmpDir());
  }
  void Lay(const Disk& disk) {
    std::filesystem::remove_all(DataDir());
    std::filesystem::create_directories(DataDir());
    for (const auto& [rel, bytes] : disk) {
      const string path = DataDir() + "/" + rel;
      if (!bytes) {
        std::filesystem::create_directories(path);
      } else {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteFileBytes(path, *bytes);
      }
    }
  }

  // Runs the transaction with the power going at consulted call `cut` (0: never); the disk and
  // the cache then go to *out. False when the transaction ran to its end.
  bool Run(const std::function<int(CQ8DataIO*)>& transaction, long cut, Cut* out) {
    platform::Installed<PowerCutEnv> env(DataDir(), cut);
    int r = 0;
    {
      CQ8DataIO io;
      r = transaction(&io);
      env.set_closing(env.calls());
      const int closed = io.CloseAll();
      if (r == 0) r = closed;
    }
    *out = env.cut();
    EXPECT_EQ(out->error, "") << "cut " << cut;
    if (!out->reached) {
      EXPECT_EQ(r, 0) << "cut " << cut;
    }
    return out->reached;
  }

  // Every cut of the transaction, from its first call to just after its close, and every disk
  // each cut may leave.
  void Sweep(const PowerLossCase& c) {
    const int failures = Failures();
    Files before = c.before;
    for (const char* store : kStores) before.emplace(store, std::nullopt);

    Reset(before, c.tmp);
    Cut whole;
    ASSERT_FALSE(Run(c.run, 0, &whole));
    ASSERT_GE(whole.closing, 0);
    const Files after = Snapshot();
    if (c.rollsBack) {
      ASSERT_EQ(after, before);
    } else {
      ASSERT_NE(after, before);
    }

    long cuts = 0, sampled = 0;
    size_t disks = 0;
    for (long n = 1;; ++n) {
      Reset(before, c.tmp);
      Cut cut;
      const bool stopped = Run(c.run, n, &cut);
      if (Failures() > failures) return;
      ++cuts;
      // Call whole.closing + 1 is the close's first; a child that ran to its end lost its power
      // just after the close.
      const bool closing = !stopped || n > whole.closing + 1;
      bool some = false;
      const std::set<Disk> each = DisksOf(cut, static_cast<unsigned>(n), &some);
      sampled += some;
      for (const Disk& disk : each) {
        ++disks;
        Lay(disk);
        OpenEach(disks % 2 == 0);
        const Files now = Snapshot();
        for (const char* store : kStores) {
          const bool ok = now.at(store) == before.at(store) ||
                          (closing && now.at(store) == after.at(store));
          EXPECT_TRUE(ok) << "power lost at call " << n << (closing ? " (in the close)" : "")
                          << ", " << store << ": " << Show(now.at(store)) << "\n  before "
                          << Show(before.at(store)) << "\n  after " << Show(after.at(store));
        }
        // A hot note is settled by the first opener. A backup may outlive its note: the cache
        // can have written back the note's removal and not the backup's.
        EXPECT_TRUE(Notes().empty()) << "power lost at call " << n;
        if (Failures() > failures) return;
      }
      if (!stopped) break;
    }
    std::printf("[ %s ] %ld cuts (%ld sampled), %zu disks\n", c.name, cuts, sampled, disks);
    EXPECT_GT(cuts, 10);
  }

};

TEST_F(PowerLoss, EachFileAsBeforeOrAfterWhateverTheCacheKept) {
  const string notes = NoteRecord("1", "aaaa") + NoteRecord("2", "bbbb") + NoteRecord("3", "cccc");
  const string longer(40, 'L');
  const PowerLossCase kCases[] = {
      {"in-place set, longer then shorter", {{"notes", notes}}, true,
       [&](CQ8DataIO* io) {
         Note note("notes");
         int r = io->OpenUpdate(&note);
         if (r == 0) r = SetInPlace(io, &note, 1, longer);
         if (r == 0) r = SetInPlace(io, &note, 3, "c");
         return r;
       }},
      {"in-place set, rolled back", {{"notes", notes}}, true,
       [&](CQ8DataIO* io) {
         Note note("notes");
         int r = io->OpenUpdate(&note);
         if (r == 0) r = SetInPlace(io, &note, 1, longer);
         if (r == 0) io->set_failure(-1);
         return r;
       },
       true},
      {"in-place set, first transaction (no temporary directory yet)", {{"notes", notes}}, false,
       [&](CQ8DataIO* io) {
         Note note("notes");
         int r = io->OpenUpdate(&note);
         if (r == 0) r = SetInPlace(io, &note, 2, longer);
         return r;
       }},
      {"full rewrite dropping a record", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("notes");
         note.skip = {2};
         const int r = io->OpenUpdate(&note);
         return r == 0 ? io->SaveAll(&note) : r;
       }},
      {"add", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("notes", "added");
         const int r = io->OpenUpdate(&note);
         return r == 0 ? io->Insert(&note) : r;
       }},
      {"entry removal", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("notes");
         const int r = io->OpenUpdate(&note);
         return r == 0 ? io->Delete(&note, 2) : r;
       }},
      {"file removal", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("notes");
         return io->RemoveFile(&note);
       }},
      {"create of a missing file", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("new", "first");
         const int r = io->OpenCreate(&note);
         return r == 0 ? io->Insert(&note) : r;
       }},
      {"create of a missing file in a missing folder", {{"notes", notes}}, true,
       [](CQ8DataIO* io) {
         Note note("sub/new", "first");
         const int r = io->OpenCreate(&note);
         return r == 0 ? io->Insert(&note) : r;
       }},
      {"two files", {{"notes", notes}, {"other", notes}}, true,
       [&](CQ8DataIO* io) {
         Note note("notes"), other("other");
         int r = io->OpenUpdate(&note);
         if (r == 0) r = SetInPlace(io, &note, 2, longer);
         if (r == 0) r = io->OpenUpdate(&other);
         if (r == 0) r = io->Delete(&other, 1);
         return r;
       }},
  };
  for (const PowerLossCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Sweep(c);
  }
}

// The empty backup of a file about to be created is flushed before the file exists; when that
// flush fails the file is not created, and nothing of the attempt stays.
TEST_F(PowerLoss, FailedBackupFlushStopsACreate) {
  Reset({}, true);
  {
    platform::ScopedTestEnv env;
    env.FailNext(platform::Op::kFlush, platform::Error::kIoError, "vyrtmp");
    CQ8DataIO io;
    Note note("new", "first");
    EXPECT_EQ(io.OpenCreate(&note), kQ8OpenFailed);
    EXPECT_EQ(io.CloseAll(), 0);
  }
  EXPECT_FALSE(Exists("new"));
  EXPECT_TRUE(Backups().empty());
  EXPECT_TRUE(Notes().empty());
  CQ8DataIO io;
  Note note("new", "first");
  ASSERT_EQ(io.OpenCreate(&note), 0);
  ASSERT_EQ(io.Insert(&note), 0);
  EXPECT_EQ(io.CloseAll(), 0);
  EXPECT_EQ(Get("new"), NoteRecord("1", "first"));
}

}  // namespace
}  // namespace q8test
