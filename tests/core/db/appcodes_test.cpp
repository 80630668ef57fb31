#include "core/db/appcodes.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(ClampPageStartTest, MovesAStartBeyondTheLastPageToItsStart) {
  struct Case {
    int total;
    int size;
    int start;
    int want;
  };
  const Case kCases[] = {
      {25, 10, 30, 20},  // last page 20-24
      {20, 10, 30, 10},  // a full last page starts at 10, not at 20
      {20, 10, 5, 5},    // inside the rows: unchanged
      {20, 10, 10, 10},  // exactly the last page's start
      {20, 10, 11, 10},
      {0, 10, 30, 0},  // nothing to page
      {25, 0, 30, 0},
      {5, 10, 7, 0},  // fewer rows than a page: the only page starts at 0
      {10, 10, 0, 0},
      {10, 10, 3, 0},  // one full page: its start is 0
      {1, 1, 5, 0},
      {3, 1, 5, 2},
      {25, 10, -4, -4},  // a start before the rows is not moved
      {INT_MAX, 1, INT_MAX, INT_MAX - 1},
      {INT_MAX, INT_MAX, 1, 0},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(ClampPageStart(c.total, c.size, c.start), c.want)
        << c.total << " " << c.size << " " << c.start;
  }
}

TEST(ClampPageStartTest, NegativeInputsNeverOverflow) {
  // Nothing pages with negative counts; these only must not trap (UBSan watches the division).
  EXPECT_EQ(ClampPageStart(INT_MIN, -1, 0), 0);
  EXPECT_EQ(ClampPageStart(-5, 3, 0), 0);  // the "last page" starts at -3: 0 instead
  EXPECT_EQ(ClampPageStart(-5, 3, -7), -7);
}

}  // namespace
