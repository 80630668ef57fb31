// The cost of opening a data file for update, whose backup copy grows with the file, next to a
// plain copy of the same file in the same run: /bin/cp as a user would run it (a process and its
// start-up included) and copy_file_range into a fresh file, the floor that any copy of the bytes
// pays. Files of 1 KB, 1 MB and 50 MB made of records of about a kilobyte.
//
//   Cp, CopyFileRange    the references
//   WorkCopy             the backup copy alone: OpenWithWorkCopy, close, remove the copy
//   ReadWriteLoop        the same copy through ReadFile and WriteFile in blocks of a megabyte
//   StoreUpdate          a whole update of one record through the store: OpenUpdateById, Update,
//                        close; the record is the first, a middle or the last one, since the
//                        rewrite copies everything behind it back from the backup; with the
//                        transaction's note (note:1, the default), without it (note:0), and with
//                        the note and every fsync that makes it survive a power loss (note:2)
//
// Every copy is removed again inside the timing, as the store removes its backup at the close.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8data.h"
#include "core/object/cq8datanote.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8object.h"
#include "platform/platform.h"

extern char** environ;

namespace {

constexpr int64_t kKB = 1024;
constexpr int64_t kMB = 1024 * kKB;
constexpr size_t kTextSize = 1000;  // the item of every record: records of about a kilobyte

// One record of a bench file, with the item "text".
class BenchNote : public CQ8Object {
 public:
  explicit BenchNote(std::string store) : store_(std::move(store)) {}
  int GetStoreName(std::string* out) override {
    *out = store_;
    return 0;
  }
  int WriteData(CQ8Data* data) override { return data->SetItem("text", text.c_str()); }
  int ReadData(CQ8Data* data) override { return data->GetItem("text", &text); }
  void Clear() override { text.clear(); }

  std::string text;

 private:
  std::string store_;
};

std::string Text(char fill) { return std::string(kTextSize, fill); }

std::string Record(int id, char fill) {
  return "object " + std::to_string(id) + "\r\ntext=" + Text(fill) + "\r\nend\r\n";
}

// A data root in the temporary directory with one data file of each size, made at the first use
// and removed at exit.
class BenchRoot {
 public:
  static BenchRoot& Get() {
    static BenchRoot root;
    return root;
  }

  // The store name of the file of about `size` bytes; its record count to *records.
  std::string Store(int64_t size, int* records) {
    auto it = files_.find(size);
    if (it == files_.end()) it = files_.emplace(size, Make(size)).first;
    *records = it->second;
    return "bench" + std::to_string(size);
  }
  std::string DataPath(const std::string& store) const { return root_ + "/data/" + store; }
  std::string Scratch(const char* name) const { return root_ + "/" + name; }

 private:
  BenchRoot() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/q8bench.XXXXXX";
    std::vector<char> buffer(templ.begin(), templ.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
    root_ = buffer.data();
    std::filesystem::create_directories(root_ + "/data/tmp");
    if (SetBasePaths(root_.c_str()) != 0) throw std::runtime_error("SetBasePaths failed");
  }
  ~BenchRoot() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  int Make(int64_t size) {
    const std::string one = Record(1, 'a');
    const int records = static_cast<int>((size + one.size() - 1) / one.size());
    std::string bytes;
    bytes.reserve(static_cast<size_t>(records) * (one.size() + 8));
    for (int id = 1; id <= records; ++id) bytes += Record(id, 'a');
    const std::string path = DataPath("bench" + std::to_string(size));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        close(fd) != 0) {
      throw std::runtime_error("cannot write " + path);
    }
    return records;
  }

  std::string root_;
  std::map<int64_t, int> files_;
};

int64_t FileBytes(const std::string& path) {
  platform::FileStat st;
  return platform::Stat(path, &st) == 0 ? st.size : -1;
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t size : {kKB, kMB, 50 * kMB}) b->Arg(size);
  // Wall time: cp's work happens in a child process, outside this process's CPU time.
  b->Unit(benchmark::kMicrosecond)->UseRealTime();
}

void BM_Cp(benchmark::State& state) {
  BenchRoot& root = BenchRoot::Get();
  int records = 0;
  const std::string from = root.DataPath(root.Store(state.range(0), &records));
  const std::string to = root.Scratch("cp-copy");
  std::vector<std::string> args = {"cp", from, to};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("cp failed");
      break;
    }
    unlink(to.c_str());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(from));
}
BENCHMARK(BM_Cp)->Apply(Sizes);

void BM_CopyFileRange(benchmark::State& state) {
  BenchRoot& root = BenchRoot::Get();
  int records = 0;
  const std::string from = root.DataPath(root.Store(state.range(0), &records));
  const std::string to = root.Scratch("floor-copy");
  for (auto _ : state) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ssize_t n = 1;
    while (in >= 0 && out >= 0 && n > 0) {
      n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(1) << 30, 0);
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    if (n != 0) {
      state.SkipWithError("copy_file_range failed");
      break;
    }
    unlink(to.c_str());
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(from));
}
BENCHMARK(BM_CopyFileRange)->Apply(Sizes);

void BM_WorkCopy(benchmark::State& state) {
  BenchRoot& root = BenchRoot::Get();
  int records = 0;
  const std::string from = root.DataPath(root.Store(state.range(0), &records));
  const std::string work = root.Scratch("work-copy");
  for (auto _ : state) {
    const platform::Handle h = OpenWithWorkCopy(from, work, 1, 0, false);
    if (h == platform::kInvalidHandle) {
      state.SkipWithError("OpenWithWorkCopy failed");
      break;
    }
    platform::CloseHandle(h);
    platform::Remove(work);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(from));
}
BENCHMARK(BM_WorkCopy)->Apply(Sizes);

void BM_ReadWriteLoop(benchmark::State& state) {
  BenchRoot& root = BenchRoot::Get();
  int records = 0;
  const std::string from = root.DataPath(root.Store(state.range(0), &records));
  const std::string to = root.Scratch("loop-copy");
  std::unique_ptr<char[]> buffer(new char[kMB]);
  for (auto _ : state) {
    const platform::Handle in = platform::CreateFile(
        from, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kOpenAlways);
    const platform::Handle out = platform::CreateFile(
        to, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kCreateAlways);
    bool ok = in != platform::kInvalidHandle && out != platform::kInvalidHandle;
    for (size_t got = 1; ok && got > 0;) {
      size_t put = 0;
      ok = platform::ReadFile(in, buffer.get(), kMB, &got) &&
           (got == 0 || (platform::WriteFile(out, buffer.get(), got, &put) && put == got));
    }
    if (in != platform::kInvalidHandle) platform::CloseHandle(in);
    if (out != platform::kInvalidHandle) platform::CloseHandle(out);
    if (!ok) {
      state.SkipWithError("read/write loop failed");
      break;
    }
    platform::Remove(to);
  }
  state.SetBytesProcessed(state.iterations() * FileBytes(from));
}
BENCHMARK(BM_ReadWriteLoop)->Apply(Sizes);

// Arguments: the file size, which record is updated (0 first, 1 a middle one, 2 the last), and
// the note (0 none, 1 the note, 2 the note and its fsyncs).
void BM_StoreUpdate(benchmark::State& state) {
  BenchRoot& root = BenchRoot::Get();
  SetDataIONotes(state.range(2) != 0);
  SetDataIOSync(state.range(2) == 2);
  int records = 0;
  const std::string store = root.Store(state.range(0), &records);
  const int id = state.range(1) == 0 ? 1 : state.range(1) == 1 ? records / 2 + 1 : records;
  const int64_t size = FileBytes(root.DataPath(store));
  char fill = 'a';
  for (auto _ : state) {
    fill = fill == 'a' ? 'b' : 'a';  // same length: the file keeps its size
    int r = 0;
    {
      CQ8DataIO io;
      io.set_tries(1);
      io.set_wait(0);
      BenchNote note(store);
      r = io.OpenUpdateById(&note, id);
      if (r == 0) {
        note.text = Text(fill);
        r = io.Update(&note, id);
      }
      if (r == 0) r = io.CloseAll();
    }
    if (r != 0) {
      state.SkipWithError(("store update failed: " + std::to_string(r)).c_str());
      break;
    }
  }
  // The update must have landed where it was meant to, and nowhere else.
  if (FileBytes(root.DataPath(store)) != size) state.SkipWithError("the file changed its size");
  BenchNote check(store);
  if (check.Read(id) != 0 || check.text != Text(fill)) state.SkipWithError("update not found");
  state.SetBytesProcessed(state.iterations() * size);
  SetDataIONotes(true);
  SetDataIOSync(false);
}
BENCHMARK(BM_StoreUpdate)
    ->ArgNames({"size", "record", "note"})
    ->Args({kKB, 0, 1})
    ->Args({kKB, 0, 0})
    ->Args({kMB, 0, 1})
    ->Args({kMB, 0, 0})
    ->Args({kMB, 1, 1})
    ->Args({kMB, 1, 0})
    ->Args({kMB, 2, 1})
    ->Args({kMB, 2, 0})
    ->Args({kMB, 0, 2})
    ->Args({50 * kMB, 0, 1})
    ->Args({50 * kMB, 1, 1})
    ->Args({50 * kMB, 2, 1})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
