#include "core/db/appdb.h"

#include <cstdint>

#include "core/cq8string.h"
#include "core/db/cddb.h"
#include "core/db/dbcodes.h"
#include "core/db/q8cddb.h"
#include "core/object/result_codes.h"

namespace {

// Layer codes that no operation of this system raises any more. Their translations stay in the
// table so that a code from an older peer of the database files still reads the same.
constexpr int kDBUnused2 = -10010002;
constexpr int kDBUnused13 = -10010013;  // translated like a missing named group
constexpr int kDBUnused14 = -10010014;  // translated like a value too long
constexpr int kDBUnused15 = -10010015;  // translated like busy

// Everything above this is not a code of the database layer.
constexpr int kDBFamilyTop = -10010000;

struct Translation {
  int db;
  int app;
};

constexpr Translation kTranslations[] = {
    {kDBOpenFailed, kAppDBOpenFailed},
    {kDBUnused2, kAppDB2},
    {kDBCloseFailed, kAppDBCloseFailed},
    {kDBCommitFailed, kAppCommitFailed},
    {kDBRollbackFailed, kAppRollbackFailed},
    {kDBStatementFailed, kAppDBFailed},
    {kDBColumnName, kAppColumnName},
    {kDBStepFailed, kAppStepFailed},
    {kDBForeignKey, kAppForeignKey},
    {kDBBusy, kAppDBBusy},
    {kDBConstraint, kQ8Constraint},
    {kDBUnused13, kQ8GroupMissing},
    {kDBUnused14, kValueTooLong},
    {kDBUnused15, kAppDBBusy},
    {kDBNullArgument, kQ8NullArgument},
    {kDBNoColumn, kQ8NotFound},
    {kDBNothingOpen, kAppDBInputsMissing},
    {kDBNoMemory, kQ8NoMemory},
    {kDBBadCounter, kAppBadCounter},
    {kDBRowOutOfRange, kQ8NotFound},
    {kDBNoRowUpdated, kQ8NotFound},
    {kDBNoStoredSql, kAppNoStoredSql},
    {kDBEmptyStoredSql, kAppEmptyStoredSql},
};

}  // namespace

int ToAppError(int code) {
  if (code > kDBFamilyTop) return code;
  for (const Translation& t : kTranslations) {
    if (t.db == code) return t.app;
  }
  return kAppDBFailed;
}

int ClampPageStart(int total, int pageSize, int start) {
  if (total == 0 || pageSize == 0) return 0;
  // In 64 bits, so that no pair of ints (INT_MIN over -1 among them) can overflow the division.
  const int64_t t = total;
  const int64_t size = pageSize;
  const int64_t pages = (t % size == 0) ? t / size - 1 : t / size;
  const int64_t last = size * pages;
  if (start <= last) return start;
  return last < 0 ? 0 : static_cast<int>(last);
}
