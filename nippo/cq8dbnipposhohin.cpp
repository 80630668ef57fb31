/*
 * Ties product ids to cases through one table: the row object receives "nmid" from a fetched row,
 * and the list names the table, chooses the stored select and makes the rows. The list can be
 * filled by its nmid (Read) or by its key, a comma list of case ids (SelectDBByList). A key that
 * is set takes precedence over nmid in the choice of select. Save works by nmid alone, deleting
 * the case's rows before it inserts the new ones.
 */
#include "nippo/cq8dbnipposhohin.h"

#include <new>
#include <string>
#include <vector>

#include "core/db/q8cddb.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "nippo/nippo_tables.h"

namespace {

constexpr const char* kNmidColumn = "nmid";

// Shared by the row and the list. A statement that does not write succeeds with nothing bound,
// since a select gets its case ids by other ways. For a write, nmid 0 is refused before anything
// is bound, so no row is stored or deleted under an empty case id.
int SetNmidKey(Q8CdDB* statement, int nmid) {
  if (statement == nullptr) return kQ8NullArgument;
  if (!IsNippoWriteStatement(statement)) return 0;
  if (nmid == 0) return kQ8Missing;
  return statement->SetKeyVal(kNmidColumn, nmid);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQ8DBNippoShohin

int CQ8DBNippoShohin::GetStoreName(std::string* out) {
  return PutNippoName(out, kNippoShohinTable);
}

int CQ8DBNippoShohin::SetKeyValues(Q8CdDB* statement) {
  return SetNmidKey(statement, nmid_.GetInt());
}

int CQ8DBNippoShohin::SetDBValue(const char* column, const char* value) {
  if (column != nullptr && EqualsAsciiNoCase(column, kNmidColumn)) return nmid_.SetDBValue(value);
  return kQ8UnknownKey;
}

// ---------------------------------------------------------------------------------------------
// CQ8DBIndexNippoShohin

CQ8DBIndexNippoShohin::~CQ8DBIndexNippoShohin() { DeleteItems(); }

int CQ8DBIndexNippoShohin::Read(int caseId) {
  if (caseId == 0) return kQ8Missing;
  Clear();
  // A key still in the list would make GetSelectSqlSyntaxID choose the comma-list select and pass
  // over nmid.
  key().Clear();
  const int rc = nmid_.SetInt(caseId);
  if (rc != 0) return rc;
  return SelectDB();
}

int CQ8DBIndexNippoShohin::GetStoreName(std::string* out) {
  return PutNippoName(out, kNippoShohinTable);
}

int CQ8DBIndexNippoShohin::GetSyntaxTableName(std::string* out) {
  return PutNippoName(out, kNippoSyntaxTable);
}

int CQ8DBIndexNippoShohin::GetTableID(std::string* out) {
  return PutNippoName(out, kNippoShohinTableId);
}

int CQ8DBIndexNippoShohin::GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) {
  if (statement == nullptr || out == nullptr) return kQ8NullArgument;
  if (!key().IsEmpty()) {
    // The key goes into "in (%s)" as it is: only a comma list of ids may.
    const int rc = statement->AddIDList(key().Get());
    if (rc != 0) return rc;
    *out = kNippoSecondQuery;
    return 0;
  }
  // Here no id is added to the statement: the single case id reaches this select through
  // GetParamID.
  if (nmid_.GetInt() == 0) return kQ8Missing;
  *out = kNippoFirstQuery;
  return 0;
}

int CQ8DBIndexNippoShohin::SetKeyValues(Q8CdDB* statement) {
  return SetNmidKey(statement, nmid_.GetInt());
}

const char* CQ8DBIndexNippoShohin::GetParamID(std::string* out) {
  if (out == nullptr) return nullptr;
  const int nmid = nmid_.GetInt();
  *out = nmid != 0 ? std::to_string(nmid) : std::string();
  // The pointer leads into *out and holds only as long as that string is neither changed nor
  // destroyed.
  return out->c_str();
}

void CQ8DBIndexNippoShohin::DeleteItem(CQ8Object* element) { delete element; }

CQ8Object* CQ8DBIndexNippoShohin::NewItem() { return new (std::nothrow) CQ8DBNippoShohin(); }

int CQ8DBIndexNippoShohin::SelectDBByList(CQ8Index* caseIds) {
  Clear();
  if (caseIds == nullptr || caseIds->count() == 0) return 0;
  set_detail(true);
  // Only the pointers are gathered, as an array for SelectDBByIDs; the case objects still belong
  // to caseIds.
  std::vector<CQ8Object*> ids;
  ids.reserve(static_cast<size_t>(caseIds->count()));
  for (int i = 0; i < caseIds->count(); ++i) ids.push_back(caseIds->item(i));
  const int rc = SelectDBByIDs(ids.data(), static_cast<int>(ids.size()));
  // Cases without products are an ordinary outcome, so the caller gets 0 and an empty list.
  return rc == kQ8NotFound ? 0 : rc;
}

// A null list still deletes the case's rows. With product ids 5, 0 and 9, rows for 5 and 9 are
// inserted and the 0 is skipped. A failing insert ends the save with the old rows already deleted
// and the earlier inserts done.
int CQ8DBIndexNippoShohin::Save(int caseId, CQ8Index* products) {
  if (caseId == 0) return kQ8Missing;
  int rc = nmid_.SetInt(caseId);
  if (rc != 0) return rc;
  rc = DeleteDB();
  // Not found only means that the case had no rows yet, as on its first save.
  if (rc != 0 && rc != kQ8NotFound) return rc;
  if (products == nullptr) return 0;
  for (int i = 0; i < products->count(); ++i) {
    const CQ8Object* product = products->item(i);
    if (product == nullptr || product->GetObjID() <= 0) continue;
    rc = InsertDB(product->GetObjID(), nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}
