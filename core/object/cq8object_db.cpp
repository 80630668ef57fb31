// The database operations of persistent objects, id lists and object lists. Each builds one
// statement for its own duration, asks the object for its table, ids and values through the
// object's own operations, runs it on the application's connection, appends a line to the message
// log for each statement step that fails (with the database layer's own code, so that the log
// shows what SQLite's side said) and returns that failure translated by ToAppError. Record
// classes override the object operations, not these bodies.

#include <string>

#include "core/cq8string.h"
#include "core/db/q8cddb.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/cq8object.h"
#include "core/object/result_codes.h"

namespace {

// The operation names that begin the message-log lines.
constexpr const char* kSelectDB = "SelectDB";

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

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQ8Object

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
