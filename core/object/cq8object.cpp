/*
 * Supplies the defaults a persistent object falls back on when its class overrides nothing, plus
 * the id and sub-operation switches. The defaults are of two kinds: a 0 lets the calling operation
 * carry on as if the step had nothing to do, while an error code stops it. A select therefore
 * needs the class's own table name, table id and query number, but not its own dependent-row
 * steps.
 */
#include "core/object/cq8object.h"

#include "core/object/result_codes.h"

CQ8Object::~CQ8Object() = default;

int CQ8Object::SetValue(const char*, const char*) { return kQ8NotOffered; }

// The store forms (Read from the data file; SelectDB, InsertDB, UpdateDB, DeleteDB, UpdateSubDB
// from the database) are in cq8object_db.cpp, with those of the lists.

void CQ8Object::SetSelectSub(bool on) { select_sub_ = on; }
void CQ8Object::SetUpdateSub(bool on) { update_sub_ = on; }

const char* CQ8Object::GetName() { return nullptr; }
void CQ8Object::Clear() {}
int CQ8Object::GetStoreName(std::string*) { return kQ8NoStore; }
int CQ8Object::GetIndexTableName(std::string*) { return kQ8NoStore; }
int CQ8Object::SetFieldValues(Q8CdDB*) { return 0; }
int CQ8Object::WriteData(CQ8Data*) { return kQ8NotOffered; }
int CQ8Object::ReadData(CQ8Data*) { return 0; }
bool CQ8Object::IsSkipRecord(CQ8Data*) { return false; }
int CQ8Object::SetSaveFieldName(Q8CdDB*, const char*) { return 0; }
int CQ8Object::InitData(CQ8Data*) { return 0; }
int CQ8Object::GetSyntaxTableName(std::string*) { return kQ8Missing; }
int CQ8Object::GetTableID(std::string*) { return kQ8Missing; }
// The text stays empty as PrepareSelect cleared it, so despite this 0 the select ends with
// kQ8Missing.
int CQ8Object::GetSelectSqlSyntaxID(Q8CdDB*, std::string*) { return 0; }

const char* CQ8Object::GetIDFieldName(std::string* out) {
  if (out == nullptr) return nullptr;
  out->clear();
  return out->c_str();
}

int CQ8Object::SetKeyValues(Q8CdDB*) { return 0; }
// The qualified call bypasses virtual dispatch: a class that overrides only GetIDFieldName still
// gets the empty text here.
const char* CQ8Object::GetParamID(std::string* out) { return CQ8Object::GetIDFieldName(out); }
int CQ8Object::SetDBValue(const char*, const char*) { return kQ8UnknownKey; }
int CQ8Object::SelectSubDB() { return 0; }
int CQ8Object::InsertSubDB() { return 0; }
int CQ8Object::DeleteSubDB() { return 0; }

int CQ8Object::SetObjID(int id) { return id_.SetInt(id); }

int CQ8Object::GetObjID() const { return id_.GetInt(); }
