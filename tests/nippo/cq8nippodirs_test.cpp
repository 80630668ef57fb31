// Where a report's files lie.
#include "nippo/cq8nippodirs.h"

#include <gtest/gtest.h>

#include <string>

namespace q8test {
namespace {

using std::string;

// The bucket follows id / 1000 + 1 in whole numbers, so 1999 gives 1 + 1 = 2. Bucket 1 has 999 ids
// from 1 up, plus id 0, which is accepted too.
TEST(NippoDirsTest, ReportsLieInBucketsOfAThousand) {
  struct Case {
    int id;
    int bucket;
    const char* dir;
  };
  const Case kCases[] = {{1, 1, "q8nippo/1/1"},       {999, 1, "q8nippo/1/999"},
                         {1000, 2, "q8nippo/2/1000"}, {1999, 2, "q8nippo/2/1999"},
                         {2000, 3, "q8nippo/3/2000"}, {0, 1, "q8nippo/1/0"}};
  for (const Case& c : kCases) {
    EXPECT_EQ(NippoBucket(c.id), c.bucket) << c.id;
    EXPECT_EQ(NippoReportDir(c.id), c.dir);
  }
}

}  // namespace
}  // namespace q8test
