// The sample report database opened as the application's, for the tests of the report record
// classes; what the database holds afterwards is read by another process, the sqlite3 shell.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/cq8object.h"
#include "tests/core/object/appdb_fixture.h"
#include "tests/db_fixture.h"

namespace q8test {

// Key and value pairs set on an object in order, as a form posts them.
using Values = std::vector<std::pair<const char*, const char*>>;

inline void SetAll(CQ8Object* object, const Values& values) {
  for (const auto& [key, value] : values) {
    ASSERT_EQ(object->SetValue(key, value), 0) << key << "=" << value;
  }
}

// Case 10 of the sample rows, managed by user 5, with a report of 20240110 and product 7: a report
// of its own for the work and staging tests to modify and delete.
constexpr const char* kCase10Rows = R"(
UPDATE Q8TT_NIPPO_INDEX SET lastid = 20;
INSERT INTO Q8TT_NIPPO_MANAGE (ID, cdealer, cenduser, manageid, managename) VALUES
  (10, 2, 4, 5, 'Five');
INSERT INTO Q8TT_NIPPO (ID, sdate, stime, etime, hmokuteki, tanto, nmid) VALUES
  (10, '20240110', '0900', '1000', 12, 5, 10);
INSERT INTO Q8TT_NIPPO_SHOHIN (ID, nmid) VALUES (7, 10);
)";

class NippoDbTest : public AppDbTest {
 protected:
  void SetUp() override {
    AppDbTest::SetUp();
    MakeDb(ReportDbRows::kSample, ExtraSql());
    ASSERT_EQ(OpenAppDB(), 0);
  }
  // SQL run on the sample database before it is opened.
  virtual std::string ExtraSql() const { return ""; }
  static void ClearLog() { GetApp()->message_log().Clear(); }
  // The rows of a query on the application's connection, which sees its own uncommitted writes,
  // written as the sqlite3 shell writes them (columns joined by '|', NULL as nothing).
  static std::string Rows(const char* sql) {
    CdDBConnection_LITE* conn = GetAppConnection();
    const int rc = conn->Query(sql, nullptr);
    if (rc != 0) return "(" + std::to_string(rc) + ")";
    std::string rows;
    const int n = conn->GetColumnCount();
    while (!conn->IsEOF()) {
      for (int i = 0; i < n; ++i) {
        std::optional<std::string> value;
        if (conn->GetColumnValue(&value, i) != 0) return rows + "(value)";
        if (i > 0) rows += '|';
        rows += value.value_or("");
      }
      rows += '\n';
      if (conn->Next() != 0) return rows + "(step)";
    }
    conn->FreeStmt();
    return rows;
  }
  // What another process sees once the application's transaction is committed.
  std::string Committed(const std::string& sql) {
    EXPECT_EQ(CommitAppDB(), 0);
    return Shell(sql);
  }
};

}  // namespace q8test
