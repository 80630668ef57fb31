// The store forms of persistent objects: the reads from the object's data file, and the database
// operations of persistent objects, id lists and object lists. Each database operation builds one
// statement for its own duration, asks the object for its table, ids and values through the
// object's own operations, runs it on the application's connection, appends a line to the message
// log for each statement step that fails (with the database layer's own code, so that the log
// shows what SQLite's side said) and returns that failure translated by ToAppError. Record
// classes override the object operations, not these bodies.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/cq8string.h"
#include "core/db/q8cddb.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8index.h"
#include "core/object/cq8object.h"
#include "core/object/cq8objects.h"
#include "core/object/result_codes.h"

namespace {

using Items = std::vector<std::unique_ptr<CQ8Object>>;

// The operation names that begin the message-log lines.
constexpr const char* kSelectDB = "SelectDB";
constexpr const char* kSelectDBArray = "SelectDBArray";

// Logs a failed step with the layer's code and hands the application's code back.
int StepFailed(const char* operation, const char* step, int rc) {
  AppendLog("%s %s ret[%d]", operation, step, rc);
  return ToAppError(rc);
}

// A non-empty id column name of the object replaces the statement's "ID".
void ApplyIDFieldName(CQ8Object* object, Q8CdDB* db) {
  std::string name;
  object->GetIDFieldName(&name);
  if (!name.empty()) db->SetKeyColumn(name.c_str());
}

// The steps every select shares: the table of stored texts, the syntax id of the object's current
// query (table id and query number), its stored text as the statement's SQL text, and the query's
// extra select fields. 0, or the code the select returns.
int PrepareSelect(CQ8Object* object, Q8CdDB* db, const char* operation, std::string* suffix) {
  std::string table;
  int rc = object->GetSyntaxTableName(&table);
  if (rc != 0) return rc;
  if (table.empty()) return kQ8Missing;
  db->SetTable(table.c_str());

  std::string tableId;
  rc = object->GetTableID(&tableId);
  if (rc != 0) return rc;
  if (tableId.empty()) return kQ8Missing;

  suffix->clear();
  rc = object->GetSelectSqlSyntaxID(db, suffix);
  if (rc != 0) return StepFailed(operation, "GetSelectSqlSyntaxID", rc);
  if (suffix->empty()) return kQ8Missing;

  const std::string syntaxId = tableId + *suffix;
  std::string sql;
  rc = db->Select_SQL_Real(syntaxId.c_str(), &sql);
  if (rc != 0) {
    AppendLog("%s Select_SQL_Real ret[%d]syntaxid[%s]", operation, rc, syntaxId.c_str());
    return ToAppError(rc);
  }
  db->SetSql(sql.c_str());

  rc = object->SetSaveFieldName(db, suffix->c_str());
  if (rc != 0) return StepFailed(operation, "SetSaveFieldName", rc);
  return 0;
}

// The page a list asks for, as the statement's first and last row (counted from 0); 0 and 0 load
// every row unpaged.
void PageWindow(int firstRow, int rowCount, int* start, int* end) {
  *start = firstRow >= 1 ? firstRow : 0;
  const int64_t last = static_cast<int64_t>(*start) + rowCount - 1;
  *end = rowCount > 0 ? static_cast<int>(std::min<int64_t>(last, INT_MAX)) : 0;
}

// The select of a list: the prepared statement, then its rows loaded into the list.
template <typename List>
int SelectList(List* list, const char* operation) {
  Q8CdDB db(GetAppConnection(), BeginTable);
  std::string suffix;
  int rc = PrepareSelect(list, &db, operation, &suffix);
  if (rc != 0) return rc;
  int start = 0;
  int end = 0;
  PageWindow(list->first_row(), list->row_count(), &start, &end);
  rc = db.Select_Sql(list, start, end);
  if (rc != 0) return StepFailed(operation, "Select_Sql", rc);
  return 0;
}

// What the select by ids needs of a list besides its items.
struct ListOps {
  std::function<void()> clear;
  std::function<int(const char*)> selectByKey;
  std::function<void(CQ8Object*)> deleteItem;
  std::function<void(int)> setTotal;
};

// The operations of a list of either kind: its own clear and its own select by key, the rest as
// every list has them.
template <typename List, typename Clear, typename SelectByKey>
ListOps OpsOf(List* list, Clear clear, SelectByKey selectByKey) {
  return ListOps{[list, clear] { (list->*clear)(); },
                 [list, selectByKey](const char* key) { return (list->*selectByKey)(key); },
                 [list](CQ8Object* item) { list->DeleteItem(item); },
                 [list](int total) { list->set_total(total); }};
}

void DeleteAll(Items* items, const ListOps& ops) {
  for (auto& item : *items) {
    if (item) ops.deleteItem(item.release());
  }
  items->clear();
}

// The select by ids of either kind of list. The ids go in comma lists of at most kIdsPerList (an
// IN list of a statement has its limits); the lists run from the last to the first, and each
// run's items are placed before those of the later lists, so that the items come in the order of
// the lists and, within each, in the order the statement returns them.
int SelectByIDs(Items* items, const ListOps& ops, CQ8Object** objects, int count) {
  ops.clear();
  if (objects == nullptr || count <= 0) return 0;
  std::vector<std::string> lists;
  int rc = SplitIDList(count, objects, &lists);
  if (rc != 0) return rc;
  if (lists.empty()) return 0;

  // runs[k] holds the items of the k-th run, which selected lists[lists.size() - 1 - k].
  std::vector<Items> runs;
  try {
    runs.reserve(lists.size());
    for (auto key = lists.rbegin(); key != lists.rend(); ++key) {
      rc = ops.selectByKey(key->c_str());
      if (rc != 0) {
        for (Items& run : runs) DeleteAll(&run, ops);
        return rc;
      }
      runs.emplace_back();
      Items& run = runs.back();
      for (auto& item : *items) {
        if (item) run.push_back(std::move(item));
      }
      items->clear();
    }
    Items gathered;
    size_t total = 0;
    for (const Items& run : runs) total += run.size();
    gathered.reserve(total);
    for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
      for (auto& item : *run) gathered.push_back(std::move(item));
    }
    *items = std::move(gathered);
  } catch (const std::bad_alloc&) {
    for (Items& run : runs) DeleteAll(&run, ops);
    DeleteAll(items, ops);
    return kQ8NoMemory;
  }
  ops.setTotal(static_cast<int>(items->size()));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQ8Object: the data file

int CQ8Object::Read(int id) {
  CQ8DataIO io;
  Clear();
  const int r = io.ReadById(this, id);
  if (r != 0) return r;
  return io.GetCurrent(this);
}

int CQ8Object::Read() {
  CQ8DataIO io;
  Clear();
  const int r = io.Read(this);
  if (r != 0) return r;
  return io.GetCurrent(this);
}

// ---------------------------------------------------------------------------------------------
// CQ8Object: the database

int CQ8Object::SelectDB() {
  Q8CdDB db(GetAppConnection(), BeginTable);
  ApplyIDFieldName(this, &db);
  std::string suffix;
  int rc = PrepareSelect(this, &db, kSelectDB, &suffix);
  if (rc != 0) return rc;
  rc = db.Select_Sql(this);
  if (rc != 0) return StepFailed(kSelectDB, "Select_Sql", rc);
  return select_sub() ? SelectSubDB() : 0;
}

int CQ8Object::SelectDB(int id) {
  Q8CdDB db(GetAppConnection(), BeginTable);
  ApplyIDFieldName(this, &db);
  std::string suffix;
  int rc = PrepareSelect(this, &db, kSelectDB, &suffix);
  if (rc != 0) return rc;

  CQ8Int idText;
  rc = idText.SetInt(id);
  if (rc != 0) return rc;
  rc = db.SetID(idText.Get(), false, -1);
  if (rc != 0) {
    AppendLog("SelectDB SetID ret[%d]id[%d]", rc, id);
    return ToAppError(rc);
  }
  SetObjID(id);
  rc = db.Select_Sql(this);
  if (rc != 0) return StepFailed(kSelectDB, "Select_Sql", rc);
  return select_sub() ? SelectSubDB() : 0;
}

int CQ8Object::InsertDB(int id, CQ8Object* values) {
  Q8CdDB db(GetAppConnection(), BeginTable);
  ApplyIDFieldName(this, &db);
  const int rc = db.Insert_Sql(this, id, values);
  if (rc != 0) return StepFailed("InsertDB", "Insert_Sql", rc);
  return InsertSubDB();
}

int CQ8Object::UpdateDB() {
  Q8CdDB db(GetAppConnection(), BeginTable);
  const int rc = db.Update_Sql(this);
  if (rc != 0) return StepFailed("UpdateDB", "Update_Sql", rc);
  return 0;
}

int CQ8Object::UpdateDB(int id) {
  Q8CdDB db(GetAppConnection(), BeginTable);
  ApplyIDFieldName(this, &db);
  int rc = db.Update_Sql(this, id);
  if (rc != 0) return StepFailed("UpdateDB", "Update_Sql", rc);
  if (update_sub()) {
    rc = UpdateSubDB();
    if (rc != 0) return rc;
  }
  return 0;
}

int CQ8Object::DeleteDB() {
  Q8CdDB db(GetAppConnection(), BeginTable);
  const int rc = db.Delete_Sql(this);
  if (rc != 0) return StepFailed("DeleteDB", "Delete_Sql", rc);
  return 0;
}

int CQ8Object::DeleteDB(int id) {
  Q8CdDB db(GetAppConnection(), BeginTable);
  ApplyIDFieldName(this, &db);
  const int rc = db.Delete_Sql(this, id);
  if (rc != 0) return StepFailed("DeleteDB", "Delete_Sql", rc);
  return DeleteSubDB();
}

// Dependent rows are saved by replacing them, so an update writes them as an insert does.
int CQ8Object::UpdateSubDB() { return InsertSubDB(); }

// ---------------------------------------------------------------------------------------------
// CQ8Index

int CQ8Index::SelectDB() { return SelectList(this, kSelectDB); }

int CQ8Index::SelectDBByKey(const char* key) {
  Clear();
  if (key == nullptr || *key == '\0') return 0;
  const int rc = this->key().Set(key);
  if (rc != 0) return rc;
  return SelectDB();
}

int CQ8Index::SelectDBByIDs(CQ8Object** objects, int count) {
  return SelectByIDs(&items_, OpsOf(this, &CQ8Index::Clear, &CQ8Index::SelectDBByKey), objects,
                     count);
}

// ---------------------------------------------------------------------------------------------
// CQ8Objects

int CQ8Objects::SelectDBArray() { return SelectList(this, kSelectDBArray); }

int CQ8Objects::SelectDBArrayByKey(const char* key) {
  ClearItems();
  if (key == nullptr || *key == '\0') return 0;
  const int rc = this->key().Set(key);
  if (rc != 0) return rc;
  return SelectDBArray();
}

int CQ8Objects::SelectDBArrayByIDs(CQ8Object** objects, int count) {
  return SelectByIDs(&items_, OpsOf(this, &CQ8Objects::ClearItems, &CQ8Objects::SelectDBArrayByKey),
                     objects, count);
}
