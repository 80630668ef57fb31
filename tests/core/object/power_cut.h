// A power cut under a test: an Env that models the page cache of one directory, as seen from the
// calls of the platform layer, and the disks that the cache may leave behind.
//
// Before every consulted call the Env looks at the directory (a few small files) and follows each
// file by its inode: an fsync of a file fixes the bytes it holds then, an fsync of a directory
// fixes the names it holds then (the start counts as synced). At the cut it takes down what the
// disk holds and what the cache held since, and from then on every call fails before it touches
// anything, so that what the process does after the cut reaches no disk (a forked child killed
// there would model it as well, at five times the cost under the sanitizers).
//
// The disk after the power loss is any mix of what the cache may have written back, at any moment
// and in any order: each name with the entry of its directory's last sync or any entry it held
// since, each file with its bytes at its last fsync, any bytes it held since, or torn between the
// synced and the cached bytes (written back up to a point, at two points). DisksOf gives every
// such disk up to a number of mixes, more are sampled (the all-synced and the all-cached one, then
// random mixes).
#pragma once

#include <dirent.h>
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

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/test_util.h"

namespace q8test {

// The failures reported so far in the running test, so that a sweep stops at its first.
inline int Failures() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failures = 0;
  for (int k = 0; k < result->total_part_count(); ++k) {
    if (result->GetTestPartResult(k).failed()) ++failures;
  }
  return failures;
}

// What a name holds: nothing, a directory, or a file (its inode's number in the model, from 0).
inline constexpr long kAbsent = -2;
inline constexpr long kDirectory = -1;

// The disk and the cache at the cut, paths relative to the data directory.
struct Cut {
  bool reached = false;  // false: taken just after the close
  struct Name {
    long synced = kAbsent;    // at the last sync of its directory
    long cached = kAbsent;    // now
    std::vector<long> since;  // every entry it held since that sync
  };
  struct Inode {
    std::string synced;              // at its last fsync; empty when never synced
    std::string cached;              // now
    std::vector<std::string> since;  // every content it held since that fsync
  };
  std::map<std::string, Name> names;
  std::map<long, Inode> inodes;
  long closing = -1;  // the calls made before the close began, once known
  std::string error;  // what the model could not follow
};

inline std::string ParentOf(const std::string& rel) {
  const size_t slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

// The page cache of one data directory, as seen from the calls of the platform layer.
class PowerCutEnv : public platform::TestEnv {
 public:
  PowerCutEnv(std::string dataDir, long cutAt) : data_dir_(std::move(dataDir)), cut_at_(cutAt) {
    Observe();
    for (const auto& [rel, binding] : now_) {
      synced_dirs_[ParentOf(rel)][rel] = binding;
      if (binding >= 0) synced_[binding] = bytes_[binding];
    }
  }

  platform::Error Inject(platform::Op op, const std::string& path) override {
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
  // A folder outside the model whose syncs are none of its business (the database's).
  void PassOver(const std::string& dir) { passed_over_ = Normal(dir); }
  // Whether the power is gone.
  bool reached() const { return cut_.reached; }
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
      cut.inodes[id] = Cut::Inode{synced == synced_.end() ? std::string() : synced->second, bytes,
                                  bytes_since_[id]};
    }
  }

  // Reads the directory tree; a file keeps its number while its inode lives on under any name.
  void Observe() {
    std::map<std::string, long> now;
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

  void Walk(const std::string& rel, std::map<std::string, long>* now,
            std::map<ino_t, long>* alive) {
    const std::string dir = rel.empty() ? data_dir_ : data_dir_ + "/" + rel;
    DIR* stream = opendir(dir.c_str());
    if (stream == nullptr) return;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(stream)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(stream);
    for (const std::string& name : names) {
      const std::string child = rel.empty() ? name : rel + "/" + name;
      struct stat st;
      if (lstat((data_dir_ + "/" + child).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        (*now)[child] = kDirectory;
        // A directory made since the start holds no name on the disk until it is synced.
        synced_dirs_.emplace(child, std::map<std::string, long>());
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

  static std::string Normal(const std::string& path) {
    std::string normal =
        std::filesystem::path(platform::NativePath(path)).lexically_normal().generic_string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
  }

  void Flush(const std::string& path) {
    if (!passed_over_.empty() && Normal(path) == passed_over_) return;
    const std::filesystem::path native =
        std::filesystem::path(platform::NativePath(path)).lexically_normal();
    const std::filesystem::path relative =
        native.lexically_relative(std::filesystem::path(data_dir_).lexically_normal());
    std::string rel = relative.generic_string();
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

  void SyncDirectory(const std::string& dir) {
    std::map<std::string, long>& entries = synced_dirs_[dir];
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

  std::string data_dir_;
  long cut_at_;
  Cut cut_;
  long closing_ = -1;
  std::string error_;
  std::string passed_over_;
  long next_id_ = 0;
  std::map<std::string, long> now_;                       // name -> what the cache holds there
  std::map<ino_t, long> alive_;                           // inode -> number, as last seen
  std::map<long, std::string> bytes_;                     // number -> bytes, as last seen
  std::map<long, std::string> synced_;                    // number -> bytes at its last fsync
  std::map<long, std::vector<std::string>> bytes_since_;  // number -> bytes held since then
  std::map<std::string, std::vector<long>> names_since_;  // name -> entries held since its
                                                          // directory's last sync
  std::map<std::string, std::map<std::string, long>>
      synced_dirs_;  // directory -> its names on the disk
};

// A disk after the power loss: every file with its bytes, every directory as none.
using Disk = std::map<std::string, std::optional<std::string>>;

// The disks a cut may leave: each name as synced or as cached, each file's bytes as synced, as
// cached or torn. All of them up to kAllDisks mixes, else a sample.
inline std::set<Disk> DisksOf(const Cut& cut, unsigned seed, bool* sampled, size_t kAllDisks = 1024,
                              size_t kSampled = 200) {
  struct Choice {
    const std::string* name = nullptr;  // a name with more than one entry, or
    long inode = -1;                    // a file with more than one content
    size_t options = 0;
    size_t cached = 0;  // the option that the cache holds now
  };
  std::vector<Choice> choices;
  std::map<std::string, std::vector<long>> entries;
  std::map<long, std::vector<std::string>> contents;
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
    const std::string& s = inode.synced;
    const std::string& c = inode.cached;
    // Torn: the cache wrote back the pages before a point and not those behind it, at two
    // points (half the shorter content; half the two sizes, which tears an append).
    auto torn = [&](size_t at) {
      return c.substr(0, std::min(at, c.size())) + (s.size() > at ? s.substr(at) : std::string());
    };
    std::vector<std::string> options{s};
    for (const std::string& option :
         {c, torn(std::min(s.size(), c.size()) / 2), torn((s.size() + c.size()) / 2)}) {
      add(&options, option);
    }
    for (const std::string& option : inode.since) add(&options, option);
    const size_t cached = c == s ? 0 : 1;
    if (options.size() > 1) choices.push_back(Choice{nullptr, id, options.size(), cached});
    contents[id] = std::move(options);
  }

  // pick[k] is the option taken at choices[k]; option 0 is the synced one.
  auto build = [&](const std::vector<size_t>& pick) {
    std::map<std::string, long> entry;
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
    std::function<void(const std::string&)> fill = [&](const std::string& dir) {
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

// Lays a disk into dir, which is emptied first.
inline void LayDisk(const std::string& dir, const Disk& disk) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const auto& [rel, bytes] : disk) {
    const std::string path = dir + "/" + rel;
    if (!bytes) {
      std::filesystem::create_directories(path);
    } else {
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      WriteFileBytes(path, *bytes);
    }
  }
}

}  // namespace q8test
