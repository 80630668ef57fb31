// Which points of a fault sweep a run tries. A sweep that tries every platform call of a run (or
// every round of a kill test) can take many CPU minutes, several times more under the sanitizers,
// so CI samples it: one point every `step`, from a start drawn anew each run, so that runs over
// time cover every point. The seed is Q8_SWEEP_SEED when set, else the process id, and is printed
// so that a failing sample can be run again; Q8_FULL_SWEEP=1 takes the whole sweep.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace q8test {

// How thinly a range of points is sampled: one every `plain` points in the plain build, one every
// `sanitized` under AddressSanitizer, one every `full` with Q8_FULL_SWEEP=1 (1: all of them).
struct SweepStep {
  long plain;
  long sanitized;
  long full = 1;
};

class SweepSample {
 public:
  // Reads the seed and prints "<what> seed <seed>" (with " (full sweep)" under Q8_FULL_SWEEP=1).
  explicit SweepSample(const std::string& what);
  SweepSample(const SweepSample&) = delete;
  SweepSample& operator=(const SweepSample&) = delete;

  static bool Full();       // Q8_FULL_SWEEP is set (to anything)
  static bool Sanitized();  // this build runs under AddressSanitizer
  // The step this build and environment take: step.full, step.sanitized or step.plain (at least 1).
  static long Every(const SweepStep& step);

  unsigned seed() const { return seed_; }
  // The points of [first, last] (none when last < first), one every Every(step) from a start drawn
  // from the seed in [first, first + Every(step)). Ranges drawn in the same order on the same seed
  // give the same points.
  std::vector<long> Points(long first, long last, const SweepStep& step);
  // The seeded generator, for what else a sampled point draws (a kill's moment, say).
  std::mt19937& random() { return random_; }

 private:
  unsigned seed_;
  std::mt19937 random_;
};

}  // namespace q8test
