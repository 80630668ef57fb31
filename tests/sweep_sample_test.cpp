// The sample a fault sweep takes: the points of a range one step apart, the same for the same
// seed, every point over enough seeds, and all of them under Q8_FULL_SWEEP.
#include "tests/sweep_sample.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace q8test {
namespace {

// Sets an environment variable (or unsets it) for a scope, putting back what was there.
class ScopedEnvVar {
 public:
  ScopedEnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* was = std::getenv(name)) was_ = was;
    Set(value);
  }
  ~ScopedEnvVar() { Set(was_); }

 private:
  void Set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  const char* name_;
  std::optional<std::string> was_;
};

TEST(SweepSample, PointsAreOneStepApartFromAStartInTheFirstStep) {
  const ScopedEnvVar full("Q8_FULL_SWEEP", std::nullopt);
  struct Case {
    long first, last;
    SweepStep step;
  };
  const Case kCases[] = {
      {1, 1126, {20, 60}}, {1, 35, {1, 3}}, {5, 7, {20, 60}}, {1, 0, {20, 60}}, {10, 10, {1, 1}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
    const long every = SweepSample::Every(c.step);
    EXPECT_EQ(every, SweepSample::Sanitized() ? c.step.sanitized : c.step.plain);
    for (unsigned seed = 1; seed <= 50; ++seed) {
      const ScopedEnvVar seeded("Q8_SWEEP_SEED", std::to_string(seed));
      ::testing::internal::CaptureStdout();
      SweepSample sample("crash sweep");
      ASSERT_EQ(::testing::internal::GetCapturedStdout(),
                "crash sweep seed " + std::to_string(seed) + "\n");
      ASSERT_EQ(sample.seed(), seed);
      const std::vector<long> points = sample.Points(c.first, c.last, c.step);
      if (points.empty()) {
        // Only a range that ends before its first step is done may be passed over.
        EXPECT_LT(c.last, c.first + every - 1);
        continue;
      }
      EXPECT_GE(points.front(), c.first);
      EXPECT_LT(points.front(), c.first + every);
      EXPECT_LE(points.back(), c.last);
      EXPECT_GT(points.back() + every, c.last);
      for (size_t k = 1; k < points.size(); ++k) EXPECT_EQ(points[k] - points[k - 1], every);
    }
  }
}

// A printed seed given back repeats the sample, ranges drawn after the first included; runs over
// many seeds try every point of the range.
TEST(SweepSample, ASeedRepeatsItsSampleAndSeedsTogetherCoverEveryPoint) {
  const ScopedEnvVar full("Q8_FULL_SWEEP", std::nullopt);
  const SweepStep before{60, 120}, after{16, 32};
  std::set<long> covered;
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    const ScopedEnvVar seeded("Q8_SWEEP_SEED", std::to_string(seed));
    ::testing::internal::CaptureStdout();
    SweepSample one("test"), again("test");
    ::testing::internal::GetCapturedStdout();
    const std::vector<long> a = one.Points(1, 300, before), b = one.Points(301, 400, after);
    EXPECT_EQ(again.Points(1, 300, before), a);
    EXPECT_EQ(again.Points(301, 400, after), b);
    covered.insert(a.begin(), a.end());
    covered.insert(b.begin(), b.end());
  }
  EXPECT_EQ(covered.size(), 400u);
  EXPECT_EQ(*covered.begin(), 1);
  EXPECT_EQ(*covered.rbegin(), 400);
}

TEST(SweepSample, AFullSweepTakesItsOwnStep) {
  const ScopedEnvVar full("Q8_FULL_SWEEP", std::string("1"));
  EXPECT_TRUE(SweepSample::Full());
  ::testing::internal::CaptureStdout();
  SweepSample sample("test");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "test seed " + std::to_string(sample.seed()) + " (full sweep)\n");
  EXPECT_EQ(sample.Points(1, 5, {20, 60}), (std::vector<long>{1, 2, 3, 4, 5}));
  const std::vector<long> fifths = sample.Points(1, 100, {60, 120, 5});
  EXPECT_EQ(fifths.size(), 20u);
  EXPECT_EQ(SweepSample::Every({60, 120, 5}), 5);
}

}  // namespace
}  // namespace q8test
