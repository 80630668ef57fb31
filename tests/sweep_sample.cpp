/*
 * Derives a sweep's points from one seed: the constructor seeds the generator once and prints the
 * seed, and each Points call takes one draw from it.
 */
#include "tests/sweep_sample.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace q8test {

SweepSample::SweepSample(const std::string& what) {
  const char* text = std::getenv("Q8_SWEEP_SEED");
  // An empty variable counts as unset; text that does not begin with a number gives seed 0.
  seed_ = text != nullptr && *text != '\0' ? static_cast<unsigned>(std::strtoul(text, nullptr, 10))
                                           : static_cast<unsigned>(::getpid());
  random_.seed(seed_);
  std::printf("%s seed %u%s\n", what.c_str(), seed_, Full() ? " (full sweep)" : "");
  // Flushed at once so that the seed is not lost in the buffer if the sweep crashes.
  std::fflush(stdout);
}

bool SweepSample::Full() {
  return std::getenv("Q8_FULL_SWEEP") != nullptr;
}

bool SweepSample::Sanitized() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

long SweepSample::Every(const SweepStep& step) {
  // A step of 0 would make Points divide by zero.
  return std::max(1L, Full() ? step.full : Sanitized() ? step.sanitized : step.plain);
}

std::vector<long> SweepSample::Points(long first, long last, const SweepStep& step) {
  const long every = Every(step);
  // Drawn even for an empty range, so that the ranges after it keep their points.
  const long start = first + static_cast<long>(random_() % static_cast<unsigned long>(every));
  std::vector<long> points;
  // With first 1, last 10 and a step of 4, a draw of 6 gives start 3 and the points 3 and 7.
  for (long n = start; n <= last; n += every) points.push_back(n);
  return points;
}

}  // namespace q8test
