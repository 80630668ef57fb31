// Reading and rewriting a 50 MB data file of schedule-like records, next to the floor: the same
// file read through the same 8192-byte reads and split into lines with memchr.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "core/object/cq8data.h"
#include "platform/platform.h"

namespace {

// Generates record text from a fixed seed, writes it to a directory named after the process, and
// times three uses of it: a bare line scan, a parse, and a rewrite of records parsed beforehand.
// GetFiles creates the data on its first call, outside the timed loops, and registers the cleanup.
// The size here is a lower limit, because the last record is always completed; the exact length is
// kept in Files::size, which the throughput figures and the check after the rewrite use. A failed
// setup step, parse or write aborts the run.
constexpr size_t kFileSize = 50u << 20;

// Shift_JIS text of n two-byte characters from the hiragana and kanji rows.
std::string Japanese(std::mt19937* rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    const bool kanji = (*rng)() % 2;
    s += static_cast<char>(kanji ? 0x88 + (*rng)() % 8 : 0x82);
    // Second bytes start at 0x9F and reach 0xF8 for kanji, 0xEE for hiragana, so no byte of this
    // text can be mistaken for a CR, LF, tab or '='.
    s += static_cast<char>(kanji ? 0x9F + (*rng)() % 90 : 0x9F + (*rng)() % 80);
  }
  return s;
}

std::string MakeRecords() {
  std::mt19937 rng(1121);
  std::string out;
  // The spare 4096 bytes hold the record that crosses the limit; one record stays well below that,
  // so the string never reallocates.
  out.reserve(kFileSize + 4096);
  for (int id = 1; out.size() < kFileSize; ++id) {
    out += "object " + std::to_string(id) + "\r\n";
    out += "sdate=2024" + std::to_string(1001 + rng() % 1200).substr(1) + "\r\n";
    out += "stime=0" + std::to_string(800 + rng() % 200) + "\r\netime=1030\r\n";
    out += "title=" + Japanese(&rng, 3 + rng() % 12) + "\r\n";
    // The count may be 0, so some records carry an empty value.
    out += "place=" + Japanese(&rng, rng() % 8) + "\r\n";
    if (rng() % 3 == 0) {
      out += "memo=" + Japanese(&rng, 5 + rng() % 30);
      // Adds 0 to 3 further lines to the memo, each begun with a tab; a line may hold nothing but
      // the tab.
      for (int lines = rng() % 4; lines > 0; --lines) out += "\r\n\t" + Japanese(&rng, rng() % 30);
      out += "\r\n";
    }
    out += "cdealer=" + std::to_string(rng() % 5000) + "\r\n";
    out += "cenduser=" + std::to_string(rng() % 50000) + "\r\n";
    out += "hmokuteki=" + std::to_string(rng() % 20) + "\r\n";
    out += "hmokutekistr=" + Japanese(&rng, 2 + rng() % 6) + "\r\n";
    out += "Rank=" + std::to_string(rng() % 3) +
           "\r\nrepeat=0\r\nowner=" + std::to_string(rng() % 900) + "\r\n";
    if (rng() % 2) {
      // Writes 1 to 5 items into the nested object, which has its own end line before the
      // record's.
      out += "object othertoid\r\n";
      for (int n = 1 + rng() % 5; n > 0; --n)
        out += "_item=" + std::to_string(rng() % 900) + "\r\n";
      out += "end\r\n";
    }
    out += "end\r\n";
  }
  return out;
}

// The data file and a second file for rewrites, made once and removed at exit.
struct Files {
  std::string dir;
  std::string data;
  std::string out;
  int64_t size = 0;
};

const Files& GetFiles() {
  // The object is never deleted, so the paths are still valid when the exit handler reads them.
  static const Files* files = [] {
    Files* f = new Files;
    f->dir = "/tmp/cq8data_bench." + std::to_string(platform::GetCurrentProcessId());
    platform::MakeDir(f->dir);
    f->data = f->dir + "/data";
    f->out = f->dir + "/out";
    const std::string bytes = MakeRecords();
    const platform::Handle h =
        platform::CreateFile(f->data, platform::kAccessWrite, platform::kShareNone,
                             platform::Disposition::kCreateAlways);
    size_t done = 0;
    if (h == platform::kInvalidHandle || !platform::WriteFile(h, bytes.data(), bytes.size(), &done))
      abort();
    platform::CloseHandle(h);
    f->size = static_cast<int64_t>(bytes.size());
    // atexit takes a plain function, so the lambda captures nothing and gets the paths through
    // GetFiles. The files go first because the directory must be empty to be removed. abort()
    // skips this handler and leaves the directory in place.
    atexit([] {
      platform::Remove(GetFiles().data);
      platform::Remove(GetFiles().out);
      platform::RemoveDir(GetFiles().dir);
    });
    return f;
  }();
  return *files;
}

platform::Handle OpenData(const std::string& path, platform::Disposition disposition) {
  const platform::Handle h =
      platform::CreateFile(path, platform::kAccessReadWrite, platform::kShareNone, disposition);
  if (h == platform::kInvalidHandle) abort();
  return h;
}

void BM_LineSplit(benchmark::State& state) {
  const Files& files = GetFiles();
  const platform::Handle h = OpenData(files.data, platform::Disposition::kOpenExisting);
  std::unique_ptr<char[]> buffer(new char[cq8data::kReadChunk]);
  for (auto _ : state) {
    // Without the rewind, every pass after the first would start at the end of the file and read
    // nothing.
    platform::SetFilePointer(h, 0, platform::Whence::kBegin);
    size_t lines = 0;
    size_t longest = 0;
    size_t partial = 0;  // bytes of a line begun in an earlier chunk
    size_t got = 0;
    while (platform::ReadFile(h, buffer.get(), cq8data::kReadChunk, &got) && got > 0) {
      const char* p = buffer.get();
      const char* end = p + got;
      while (const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p))) {
        // If a chunk ends 30 bytes into a line and the next has its line feed at offset 50, the
        // length is 80. The CR is counted.
        const size_t length = partial + (lf - p);
        if (length > longest) longest = length;
        partial = 0;
        ++lines;
        p = lf + 1;
      }
      // Adds rather than assigns, so a line that spans several chunks keeps its full length.
      partial += end - p;
    }
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(longest);
  }
  platform::CloseHandle(h);
  state.SetBytesProcessed(state.iterations() * files.size);
}
BENCHMARK(BM_LineSplit)->Unit(benchmark::kMillisecond);

void BM_ParseFile(benchmark::State& state) {
  const Files& files = GetFiles();
  const platform::Handle h = OpenData(files.data, platform::Disposition::kOpenExisting);
  CQ8ReadBuffer buffer;
  buffer.bytes.reset(new char[cq8data::kReadChunk]);
  for (auto _ : state) {
    auto data = std::make_unique<CQ8Data>();
    data->set_handle(h);
    if (data->ParseFile(&buffer, nullptr) != 0) abort();
    state.PauseTiming();  // freeing the records is not reading them
    data.reset();
    state.ResumeTiming();
  }
  platform::CloseHandle(h);
  state.SetBytesProcessed(state.iterations() * files.size);
}
BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);

void BM_FullRewrite(benchmark::State& state) {
  const Files& files = GetFiles();
  const platform::Handle in = OpenData(files.data, platform::Disposition::kOpenExisting);
  const platform::Handle out = OpenData(files.out, platform::Disposition::kCreateAlways);
  CQ8ReadBuffer buffer;
  buffer.bytes.reset(new char[cq8data::kReadChunk]);
  CQ8Data data;
  data.set_handle(in);
  if (data.ParseFile(&buffer, nullptr) != 0) abort();
  // The records came from the input file; from here on the same object writes to the output file.
  data.set_handle(out);
  for (auto _ : state) {
    platform::SetFilePointer(out, 0, platform::Whence::kBegin);
    data.MoveFirstSorted();
    if (data.WriteRecords(nullptr, nullptr) != 0) abort();
    // Cuts the file at the current position, so a shorter pass would leave no tail from the one
    // before and the size check below sees the last pass alone.
    platform::SetEndOfFile(out);
  }
  // Compares lengths only, not contents.
  if (platform::GetFileSize(out) != files.size) abort();  // the file was in the writer's form
  // data is destroyed after both handles are closed, so it must not still hold one of them.
  data.set_handle(platform::kInvalidHandle);
  platform::CloseHandle(in);
  platform::CloseHandle(out);
  state.SetBytesProcessed(state.iterations() * files.size);
}
BENCHMARK(BM_FullRewrite)->Unit(benchmark::kMillisecond);

}  // namespace
