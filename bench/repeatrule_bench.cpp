// The occurrence test where it walks longest: the interval codes step one day (every n days and
// weeks) or one month (every n months) at a time from the start to the end date when every
// candidate on the way is excluded. Rules of one and of ten years, every candidate excluded, so
// that the answer is 0 only after the whole walk.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/cq8date.h"
#include "nippo/cq8repeatrule.h"

namespace {

constexpr int kStart = 20240101;

// Every date from the start that the rule yields, up to the end.
std::vector<int> Candidates(int code, int n, int end) {
  std::vector<int> dates;
  std::string day = std::to_string(kStart);
  for (int k = 0;; ++k) {
    std::string next = code == 1002 ? AddMonths(day.c_str(), k * n)
                                    : AddDays(day.c_str(), k * (code == 1001 ? 7 * n : n));
    const int date = std::stoi(next);
    if (date > end) break;
    dates.push_back(date);
  }
  return dates;
}

void Walk(benchmark::State& state, int code, int n) {
  const int years = static_cast<int>(state.range(0));
  const int end = kStart + years * 10000 - 1;  // 31 December of the last year
  const std::vector<int> excluded = Candidates(code, n, end);
  int result = 0;
  for (auto _ : state) {
    result = HasOccurrence(nullptr, kStart, code, 2, end, 0, excluded.data(),
                           static_cast<int>(excluded.size()), kStart, n, nullptr);
    benchmark::DoNotOptimize(result);
  }
  if (result != 0) state.SkipWithError("a candidate was left");
  state.counters["excluded"] = static_cast<double>(excluded.size());
}

void EveryNDays(benchmark::State& state) { Walk(state, 1000, 3); }
void EveryNWeeks(benchmark::State& state) { Walk(state, 1001, 1); }
void EveryNMonths(benchmark::State& state) { Walk(state, 1002, 1); }
void Daily(benchmark::State& state) { Walk(state, 1, 1); }

BENCHMARK(EveryNDays)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(EveryNWeeks)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(EveryNMonths)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(Daily)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
