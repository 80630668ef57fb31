#include <gtest/gtest.h>

#include "tests/test_util.h"

namespace {

TEST(Q8NippoDel, FewerThanTwoArgumentsGive99) {
  EXPECT_EQ(q8test::RunProgram(q8test::ToolPath(), {}), 99);
  EXPECT_EQ(q8test::RunProgram(q8test::ToolPath(), {"/tmp"}), 99);
}

}  // namespace
