#include "nippo/cq8nippomanage.h"

#include <string>

#include "core/db/q8cddb.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "nippo/cq8dbnipposhohin.h"
#include "nippo/nippo_codes.h"
#include "nippo/nippo_tables.h"

namespace {

constexpr const char* kDealer = "cdealer";
constexpr const char* kEndUser = "cenduser";
constexpr const char* kManager = "manageid";
constexpr const char* kManagerName = "managename";
constexpr const char* kProducts = "shohin";

// A customer id column: NULL when the member is empty, otherwise its number.
int BindCustomer(Q8CdDB* statement, const char* column, const CQ8Id& id) {
  if (id.IsEmpty()) return statement->SetColumn(column, "");
  return statement->SetColumn(column, id.GetInt());
}

}  // namespace

int CQ8NippoManage::SetValue(const char* key, const char* value) {
  if (key == nullptr) return kQ8UnknownKey;
  if (EqualsAsciiNoCase(key, kDealer)) return cdealer_.Set(value);
  if (EqualsAsciiNoCase(key, kEndUser)) return cenduser_.Set(value);
  if (EqualsAsciiNoCase(key, kProducts)) {
    CQ8Id id;
    const int rc = id.Set(value);
    if (rc != 0) return rc;
    return shohin_.AddID(id.GetInt(), false);
  }
  if (EqualsAsciiNoCase(key, kManager)) return manageid_.Set(value);
  if (EqualsAsciiNoCase(key, kManagerName)) return managename_.Set(value);
  return kQ8UnknownKey;
}

int CQ8NippoManage::Read(int id) { return SelectDB(id); }

void CQ8NippoManage::Clear() {
  cdealer_.Clear();
  cenduser_.Clear();
  shohin_.Clear();
  manageid_.Clear();
  managename_.Clear();
}

int CQ8NippoManage::GetStoreName(std::string* out) { return PutNippoName(out, kNippoManageTable); }

int CQ8NippoManage::GetIndexTableName(std::string* out) {
  return PutNippoName(out, kNippoIndexTable);
}

int CQ8NippoManage::SetFieldValues(Q8CdDB* statement) {
  if (statement == nullptr) return kQ8NullArgument;
  if (cdealer_.GetInt() == 0 && cenduser_.GetInt() == 0) return kNippoNoCustomer;
  int rc = BindCustomer(statement, kDealer, cdealer_);
  if (rc == 0) rc = BindCustomer(statement, kEndUser, cenduser_);
  if (rc != 0) return rc;
  if (manageid_.IsEmpty()) return 0;
  rc = statement->SetColumn(kManager, manageid_.GetInt());
  if (rc != 0) return rc;
  return statement->SetColumn(kManagerName, managename_.Get());
}

int CQ8NippoManage::GetSyntaxTableName(std::string* out) {
  return PutNippoName(out, kNippoSyntaxTable);
}

int CQ8NippoManage::GetTableID(std::string* out) { return PutNippoName(out, kNippoManageTableId); }

int CQ8NippoManage::GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) {
  if (statement == nullptr || out == nullptr) return kQ8NullArgument;
  *out = kNippoFirstQuery;
  return 0;
}

const char* CQ8NippoManage::GetParamID(std::string* out) {
  if (out == nullptr) return nullptr;
  *out = std::to_string(GetObjID());
  return out->c_str();
}

int CQ8NippoManage::SetDBValue(const char* column, const char* value) {
  if (column == nullptr) return kQ8UnknownKey;
  if (EqualsAsciiNoCase(column, kDealer)) return cdealer_.SetDBValue(value);
  if (EqualsAsciiNoCase(column, kEndUser)) return cenduser_.SetDBValue(value);
  if (EqualsAsciiNoCase(column, kManager)) return manageid_.SetDBValue(value);
  if (EqualsAsciiNoCase(column, kManagerName)) return managename_.SetDBValue(value);
  return kQ8UnknownKey;
}

int CQ8NippoManage::SelectSubDB() { return SelectShohin(GetObjID()); }

int CQ8NippoManage::InsertSubDB() { return SaveShohin(GetObjID(), &shohin_); }

int CQ8NippoManage::GetCount(int managerId, const char* kind, int customerId) {
  if (managerId <= 0 || customerId <= 0) return kQ8NotFound;
  CQ8CKindFlg kindFlag;
  int rc = kindFlag.Set(kind);
  if (rc != 0) return rc;
  // Dealers are kinds B and D; every other kind is an end user.
  const char first = kindFlag.Get()[0];
  const char* customerColumn = first == 'B' || first == 'D' ? kDealer : kEndUser;

  return CountNippoRows(kNippoManageTable, {{kManager, managerId}, {customerColumn, customerId}});
}

int CQ8NippoManage::Insert() {
  if (manageid_.IsEmpty()) return kValueRequired;
  return InsertDB(0, nullptr);
}

int CQ8NippoManage::Update(int caseId) { return UpdateDB(caseId); }

int CQ8NippoManage::Delete(int caseId) { return DeleteDB(caseId); }

int CQ8NippoManage::SelectShohin(int caseId) {
  if (caseId == 0) return kQ8Missing;
  CQ8DBIndexNippoShohin rows;
  const int rc = rows.Read(caseId);
  if (rc != 0 && rc != kQ8NotFound) return rc;
  for (int i = 0; i < rows.count(); ++i) {
    const CQ8Object* row = rows.item(i);
    if (row == nullptr) continue;
    if (shohin_.AddID(row->GetObjID(), false) != 0) return kQ8NoMemory;
  }
  return 0;
}

int CQ8NippoManage::SaveShohin(int caseId, CQ8Index* products) {
  CQ8DBIndexNippoShohin rows;
  return rows.Save(caseId, products);
}
