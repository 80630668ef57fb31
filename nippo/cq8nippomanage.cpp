/*
 * Maps a case to its database row and its list of products. One member table serves setting by
 * key, clearing, binding for a write and loading from columns, so a change to it reaches all four.
 * The products have no column in that table: SelectSubDB and InsertSubDB carry them through a
 * separate index under the case id, which must therefore be set first.
 */
#include "nippo/cq8nippomanage.h"

#include <string>

#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8dbnipposhohin.h"
#include "nippo/nippo_codes.h"
#include "nippo/nippo_tables.h"

namespace {

constexpr const char* kDealer = "cdealer";
constexpr const char* kEndUser = "cenduser";
constexpr const char* kManager = "manageid";
constexpr const char* kManagerName = "managename";
constexpr const char* kProducts = "shohin";

// The manager's columns are bound only with a manager, so that an update without one leaves the
// row's manager as it is.
constexpr unsigned kManagerColumn = kMemberOwnFlag;

}  // namespace

// The case's keys. Beyond the table: a product id is checked as an id before it is added.
std::array<CQ8Member, 5> CQ8NippoManage::Members() {
  return {{
      {kDealer, &cdealer_, CQ8MemberBind::kIntOrNull},
      {kEndUser, &cenduser_, CQ8MemberBind::kIntOrNull},
      {kProducts, &shohin_, kMemberNoColumn},
      {kManager, &manageid_, CQ8MemberBind::kInt, kManagerColumn},
      {kManagerName, &managename_, CQ8MemberBind::kText, kManagerColumn},
  }};
}

int CQ8NippoManage::SetValue(const char* key, const char* value) {
  const auto members = Members();
  const CQ8Member* member = FindMember(members, key);
  if (member == nullptr) return kQ8UnknownKey;
  // The parsed id is thrown away: SetMember gets the original text, and a refused value returns
  // before the list is touched.
  if (member->list == &shohin_) {
    CQ8Id id;
    if (int rc = id.Set(value)) return rc;
  }
  return SetMember(*member, value);
}

int CQ8NippoManage::Read(int id) { return SelectDB(id); }

void CQ8NippoManage::Clear() { ClearMembers(Members()); }

int CQ8NippoManage::GetStoreName(std::string* out) { return PutNippoName(out, kNippoManageTable); }

int CQ8NippoManage::GetIndexTableName(std::string* out) {
  return PutNippoName(out, kNippoIndexTable);
}

int CQ8NippoManage::SetFieldValues(Q8CdDB* statement) {
  if (statement == nullptr) return kQ8NullArgument;
  // Either customer is enough: dealer 0 with end user 7 passes, while 0 with 0 is refused before
  // anything is bound.
  if (cdealer_.GetInt() == 0 && cenduser_.GetInt() == 0) return kNippoNoCustomer;
  return BindMembers(statement, Members(), 0, manageid_.IsEmpty() ? kManagerColumn : 0);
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
  // The pointer refers to the caller's string and holds only until that string changes or goes.
  return out->c_str();
}

int CQ8NippoManage::SetDBValue(const char* column, const char* value) {
  return SetMemberDB(Members(), column, value);
}

int CQ8NippoManage::SelectSubDB() { return SelectShohin(GetObjID()); }

int CQ8NippoManage::InsertSubDB() { return SaveShohin(GetObjID(), &shohin_); }

int CQ8NippoManage::GetCount(int managerId, const char* kind, int customerId) {
  // Checked before the kind, so an id of 0 or less gives kQ8NotFound even with a kind that would
  // be refused.
  if (managerId <= 0 || customerId <= 0) return kQ8NotFound;
  CQ8CKindFlg kindFlag;
  int rc = kindFlag.Set(kind);
  if (rc != 0) return rc;
  // Dealers are kinds B and D; every other kind is an end user.
  const char first = kindFlag.Get()[0];
  // Kind D with manager 4 and customer 9 asks for manageid 4 and cdealer 9.
  const char* customerColumn = first == 'B' || first == 'D' ? kDealer : kEndUser;

  return CountNippoRows(kNippoManageTable, {{kManager, managerId}, {customerColumn, customerId}});
}

int CQ8NippoManage::Insert() {
  // An empty manager is skipped when the columns are bound, which suits an update but would leave
  // a new row without one.
  if (manageid_.IsEmpty()) return kValueRequired;
  return InsertDB(0, nullptr);
}

int CQ8NippoManage::Update(int caseId) { return UpdateDB(caseId); }

int CQ8NippoManage::Delete(int caseId) { return DeleteDB(caseId); }

int CQ8NippoManage::SelectShohin(int caseId) {
  if (caseId == 0) return kQ8Missing;
  CQ8DBIndexNippoShohin rows;
  const int rc = rows.Read(caseId);
  // No rows means a case without products, which is a success with nothing added.
  if (rc != 0 && rc != kQ8NotFound) return rc;
  for (int i = 0; i < rows.count(); ++i) {
    const CQ8Object* row = rows.item(i);
    if (row == nullptr) continue;
    // The ids join whatever shohin_ already holds, as nothing here clears it.
    if (shohin_.AddID(row->GetObjID(), false) != 0) return kQ8NoMemory;
  }
  return 0;
}

int CQ8NippoManage::SaveShohin(int caseId, CQ8Index* products) {
  // Stores the list passed in, which need not be shohin_.
  CQ8DBIndexNippoShohin rows;
  return rows.Save(caseId, products);
}
