// Loading and rendering a form of 200 parts, every kind among them, next to a plain read of the
// same parts file through the store into records in the same run: the part classes' own cost
// (the factory, each part reading its keys and its stored definition back, the HTML) is what
// lies between the two.
//
//   ReadRecords       the parts file parsed into records (a read-only open of the store)
//   LoadParts         the collection loaded: one part per record, each read and analysed
//   LoadAndRender     the load, the calculated parts recalculated and every part's full HTML
//   RenderOverRead    the two above in turn: "ratio" is what loading and rendering the form
//                     costs in plain reads of its records on the thread's CPU clock (what other
//                     processes on a shared machine do not move), "wall_ratio" on the wall clock
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/object/basepaths.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8object.h"
#include "formparts/cqyhioformpartsautocal.h"
#include "formparts/cqyhioformpartss.h"

namespace {

constexpr int kParts = 200;
constexpr char kFormDir[] = "forms/bench";

// The form's parts file as any object of the store reads it.
class PartsFile : public CQ8Object {
 public:
  int GetStoreName(std::string* out) override {
    *out = std::string(kFormDir) + "/formparts";
    return 0;
  }
};

// A data root holding the form, made once for the whole run.
class BenchForm {
 public:
  static BenchForm& Get() {
    static BenchForm form;
    // Another bench file may have pointed the process at its own root meanwhile.
    SetBasePaths(form.root_.c_str());
    return form;
  }
  ~BenchForm() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  BenchForm() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/q8fpbenchXXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    if (SetBasePaths(root_.c_str()) != 0) throw std::runtime_error("SetBasePaths failed");
    CQYHioFormPartss source;
    for (int k = 0; k < kParts; ++k) {
      const int kind = k % 11 + 1;
      source.AddPart(std::to_string(kind).c_str());
      CQYHioFormParts* part = source.part(k);
      const std::string id = std::to_string(k + 1);
      part->SetValue("Name", ("label of part " + id + " \x93\xFA\x95\xF1").c_str());
      part->SetValue("namehide", "0");
      switch (kind) {
        case 3:
        case 4:
          part->SetValue("preval", "a line of \"report\" text <with> & marks\nand a second line");
          break;
        case 5:
          part->SetValue("preval", std::to_string(k * 7).c_str());
          part->SetValue("unit", "kg");
          break;
        case 6:
          part->SetValue("year4", "2024");
          part->SetValue("selmonth", "3");
          part->SetValue("selday", "15");
          break;
        case 7:
          part->SetValue("selval", "checked caption");
          part->SetValue("preval", "#");
          break;
        case 8:
        case 9:
          for (const char* option : {"one", "two", "\x93\x8C\x8B\x9E", "four & five"}) {
            part->SetValue("selval", option);
          }
          part->SetValue("preval", "two");
          break;
        case 11:  // the number part just before it, times 3
          part->SetValue("selval1", std::to_string(k - 5).c_str());
          part->SetValue("valtype2", "1");
          part->SetValue("constval2", "3");
          part->SetValue("calopt", "2");
          break;
      }
    }
    CQYHioFormPartssInDir target(kFormDir, "");
    if (target.SaveFrom(&source, 4, false) != 0) throw std::runtime_error("save failed");
  }

  std::string root_;
};

void BM_ReadRecords(benchmark::State& state) {
  BenchForm::Get();
  for (auto _ : state) {
    CQ8DataIOFile io;
    PartsFile file;
    if (io.Read(&file) != 0) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(io.GetRecordSet(&file)->GetRecordCount());
  }
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMicrosecond);

void BM_LoadParts(benchmark::State& state) {
  BenchForm::Get();
  for (auto _ : state) {
    CQYHioFormPartssInDir form(kFormDir, "");
    if (form.LoadParts() != 0 || form.count() != kParts) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(form.count());
  }
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_LoadParts)->Unit(benchmark::kMicrosecond);

// One load of the form and the full HTML of every part; the bytes rendered, or -1 when the load
// failed.
long LoadAndRender() {
  CQYHioFormPartssInDir form(kFormDir, "");
  if (form.LoadParts() != 0 || form.count() != kParts) return -1;
  long bytes = 0;
  for (int k = 0; k < form.count(); ++k) {
    if (auto* calculated = dynamic_cast<CQYHioFormPartsAutoCal*>(form.part(k))) {
      calculated->Recalculate(&form);
    }
    bytes += static_cast<long>(std::string_view(form.part(k)->GetHtml()).size());
  }
  return bytes;
}

void BM_LoadAndRender(benchmark::State& state) {
  BenchForm::Get();
  long bytes = 0;
  for (auto _ : state) {
    bytes = LoadAndRender();
    if (bytes < 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["html_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * kParts);
}
BENCHMARK(BM_LoadAndRender)->Unit(benchmark::kMicrosecond);

// The thread's CPU time in nanoseconds: other processes on a shared machine do not count.
int64_t ThreadCpuNanos() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void BM_RenderOverRead(benchmark::State& state) {
  BenchForm::Get();
  int64_t readNanos = 0;
  int64_t renderNanos = 0;
  std::chrono::steady_clock::duration readWall{};
  std::chrono::steady_clock::duration renderWall{};
  for (auto _ : state) {
    const auto wallStart = std::chrono::steady_clock::now();
    const int64_t start = ThreadCpuNanos();
    {
      CQ8DataIOFile io;
      PartsFile file;
      if (io.Read(&file) != 0) state.SkipWithError("read failed");
      benchmark::DoNotOptimize(io.GetRecordSet(&file)->GetRecordCount());
    }
    const int64_t read = ThreadCpuNanos();
    const auto wallRead = std::chrono::steady_clock::now();
    const long bytes = LoadAndRender();
    if (bytes < 0) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(bytes);
    readNanos += read - start;
    renderNanos += ThreadCpuNanos() - read;
    renderWall += std::chrono::steady_clock::now() - wallRead;
    readWall += wallRead - wallStart;
  }
  state.counters["ratio"] =
      readNanos > 0 ? static_cast<double>(renderNanos) / static_cast<double>(readNanos) : 0;
  state.counters["wall_ratio"] = readWall.count() > 0 ? static_cast<double>(renderWall.count()) /
                                                            static_cast<double>(readWall.count())
                                                      : 0;
}
BENCHMARK(BM_RenderOverRead)->Unit(benchmark::kMicrosecond);

}  // namespace
