/*
 * Loads and replaces the user rows of a report. The list holds the report id in nid, and its
 * select, its keys and its new rows all take it from there, so Read and Save set it before they
 * touch the database. A row adds that id to a user record and supplies the name columns of an
 * insert. The copy-recipient list runs through the same code and changes only the table it works
 * on.
 */
#include "nippo/cq8dbnippousers.h"

#include <memory>
#include <new>
#include <string>

#include "core/db/q8cddb.h"
#include "core/object/result_codes.h"
#include "nippo/nippo_tables.h"

namespace {

constexpr const char* kNidColumn = "nid";
constexpr const char* kNameColumn = "Name";
constexpr const char* kKanaColumn = "Kana";

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQ8DBNippoUser

int CQ8DBNippoUser::SetFieldValues(Q8CdDB* statement) {
  if (statement == nullptr) return kQ8NullArgument;
  const int rc = statement->SetColumn(kNameColumn, name().Get());
  if (rc != 0) return rc;
  return statement->SetColumn(kKanaColumn, kana().Get());
}

// Selects pass through with no key bound; only a write needs the report id, and 0 is refused
// there.
int CQ8DBNippoUser::SetKeyValues(Q8CdDB* statement) {
  if (statement == nullptr) return kQ8NullArgument;
  if (!IsNippoWriteStatement(statement)) return 0;
  if (GetNid() == 0) return kQ8Missing;
  return statement->SetKeyVal(kNidColumn, GetNid());
}

// The row's columns: the report id and the user record's name and reading.
std::array<CQ8Member, 3> CQ8DBNippoUser::Members() {
  // The entries point at members of this object, so the table must not be used after the row is
  // gone.
  return {{
      {kNidColumn, &nid_},
      {kNameColumn, &name()},
      {kKanaColumn, &kana()},
  }};
}

int CQ8DBNippoUser::SetDBValue(const char* column, const char* value) {
  return SetMemberDB(Members(), column, value);
}

int CQ8DBNippoUser::Insert(int reportId, int userId) {
  int rc = nid_.SetInt(reportId);
  if (rc == 0) rc = SetObjID(userId);
  if (rc != 0) return rc;
  return InsertDB(userId, nullptr);
}

// ---------------------------------------------------------------------------------------------
// CQ8DBNippoUsers

CQ8DBNippoUsers::~CQ8DBNippoUsers() { DeleteItems(); }

int CQ8DBNippoUsers::Read(int reportId) {
  // Emptied before nid is set, so a refused report id leaves an empty list and not the rows of
  // another report.
  Clear();
  const int rc = nid_.SetInt(reportId);
  if (rc != 0) return rc;
  const int selected = SelectDB();
  return selected == kQ8NotFound ? 0 : selected;
}

int CQ8DBNippoUsers::GetStoreName(std::string* out) { return PutNippoName(out, kNippoUserTable); }

int CQ8DBNippoUsers::GetSyntaxTableName(std::string* out) {
  return PutNippoName(out, kNippoSyntaxTable);
}

int CQ8DBNippoUsers::GetTableID(std::string* out) { return PutNippoName(out, kNippoUserTableId); }

int CQ8DBNippoUsers::GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) {
  if (statement == nullptr || out == nullptr) return kQ8NullArgument;
  const int nid = nid_.GetInt();
  if (nid == 0) return kQ8Missing;
  // The report id is the select's only place value; it is added before the suffix is given out, so
  // *out stays unchanged on failure.
  const int rc = statement->AddID(nid);
  if (rc != 0) return rc;
  *out = kNippoFirstQuery;
  return 0;
}

// Unlike the row's version, this one does not ask what kind of statement it is: selects get "nid"
// too.
int CQ8DBNippoUsers::SetKeyValues(Q8CdDB* statement) {
  if (statement == nullptr) return kQ8NullArgument;
  const int nid = nid_.GetInt();
  if (nid == 0) return kQ8Missing;
  return statement->SetKeyVal(kNidColumn, nid);
}

const char* CQ8DBNippoUsers::GetParamID(std::string* out) {
  if (out == nullptr) return nullptr;
  *out = std::to_string(nid_.GetInt());
  return out->c_str();
}

void CQ8DBNippoUsers::DeleteItem(CQ8Object* element) { delete element; }

CQ8Object* CQ8DBNippoUsers::NewItem() {
  auto* user = new (std::nothrow) CQ8DBNippoUser();
  if (user == nullptr) return nullptr;
  // Each new row carries the list's report id. If the copy is refused, the row is deleted here,
  // because the caller has not received it yet, and the null returned looks to Save like a lack of
  // memory.
  if (user->nid().Set(nid_.Get()) != 0) {
    DeleteItem(user);
    return nullptr;
  }
  return user;
}

// nid is set first because NewItem and the delete by key both read it.
int CQ8DBNippoUsers::Save(int reportId, CQ8Users* users) {
  int rc = nid_.SetInt(reportId);
  if (rc != 0) return rc;
  // The work item carries one user's names into the insert as the source of its columns.
  std::unique_ptr<CQ8DBNippoUser> work(static_cast<CQ8DBNippoUser*>(NewItem()));
  // Tested before DeleteDB, so that a lack of memory leaves the stored rows as they were.
  if (!work) return kQ8NoMemory;
  rc = DeleteDB();
  if (rc != 0) return rc;
  if (users == nullptr) return 0;
  for (int i = 0; i < users->count(); ++i) {
    CQ8User* user = users->user(i);
    if (user == nullptr) continue;
    // One work item serves all users. Without this, a user with no reading would be stored with
    // the reading of the user before.
    work->Clear();
    if (!user->name().IsEmpty()) {
      rc = work->name().Set(user->name().Get());
      if (rc != 0) return rc;
    }
    if (!user->kana().IsEmpty()) {
      rc = work->kana().Set(user->kana().Get());
      if (rc != 0) return rc;
    }
    // The user id is passed separately, as the row's "ID"; the work item only supplies the
    // columns. The same user twice in the list means two inserts, as nothing here filters
    // duplicates.
    rc = InsertDB(user->GetObjID(), work.get());
    if (rc != 0) return rc;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// CQ8DBNippoCopyUsers

int CQ8DBNippoCopyUsers::GetStoreName(std::string* out) {
  // With this name and the table id replaced, the inherited Read and Save work on the
  // copy-recipient table.
  return PutNippoName(out, kNippoCopyUserTable);
}

int CQ8DBNippoCopyUsers::GetTableID(std::string* out) {
  return PutNippoName(out, kNippoCopyUserTableId);
}
