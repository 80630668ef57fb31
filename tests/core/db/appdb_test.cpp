#include "core/db/appdb.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// Written out as numbers, not through the named constants, so that a constant with a wrong value
// shows up here.
TEST(ToAppErrorTest, TranslatesTheWholeTable) {
  struct Case {
    int db;
    int app;
  };
  const Case kCases[] = {
      {-10010001, -1000001}, {-10010002, -1000002}, {-10010003, -1000003}, {-10010004, -1000004},
      {-10010005, -1000005}, {-10010006, -1000006}, {-10010007, -1000007}, {-10010008, -1000008},
      {-10010009, -1000009}, {-10010010, -1000010}, {-10010012, -108},     {-10010013, -109},
      {-10010014, -202},     {-10010015, -1000010}, {-10010099, -99},      {-10010100, -100},
      {-10010101, -1000025}, {-10010102, -10},      {-10010103, -1000028}, {-10010107, -100},
      {-10010110, -100},     {-10010500, -1000026}, {-10010501, -1000027},
  };
  for (const Case& c : kCases) EXPECT_EQ(ToAppError(c.db), c.app) << c.db;
}

TEST(ToAppErrorTest, UnlistedLayerCodesBecomeTheGenericFailure) {
  // Gaps between listed codes, codes the layer raises without an entry of their own, the family's
  // top and the far end of the int range.
  const int kCodes[] = {-10010000, -10010011, -10010016, -10010019, -10010023, -10010030, -10010033,
                        -10010104, -10010106, -10010111, -10010499, -10010502, -10020000, INT_MIN};
  for (int code : kCodes) EXPECT_EQ(ToAppError(code), -1000006) << code;
}

TEST(ToAppErrorTest, OtherCodesPassUnchanged) {
  const int kCodes[] = {0, 1, 7, INT_MAX, -1, -100, -301, -1000010, -2000001, -10009999};
  for (int code : kCodes) EXPECT_EQ(ToAppError(code), code) << code;
}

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
