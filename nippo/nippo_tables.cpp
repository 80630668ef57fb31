/*
 * Sets the keys one by one on a single statement, then runs the count; the first failing step ends
 * it.
 */
#include "nippo/nippo_tables.h"

#include "core/object/appdb.h"
#include "core/object/cq8app.h"

int CountNippoRows(const char* table, std::initializer_list<std::pair<const char*, int>> keys) {
  Q8CdDB statement(GetAppConnection(), BeginTable);
  statement.SetTableName(table);
  for (const auto& [column, id] : keys) {
    if (int rc = statement.SetKeyVal(column, id)) {
      AppendLog("SetKeyVal GetCount ret[%d]", rc);
      return ToAppError(rc);
    }
  }
  const int count = statement.GetCount_Sql();
  // Negative results are error codes; zero is a valid count.
  if (count < 0) {
    AppendLog("GetCount_Sql GetCount ret[%d]", count);
    return ToAppError(count);
  }
  return count;
}
