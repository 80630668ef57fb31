#include "nippo/cq8dbattach.h"

#include <string>

#include "core/db/q8cddb.h"
#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/cq8attachs.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "nippo/nippo_tables.h"
#include "platform/platform.h"

namespace {

constexpr const char* kFileName = "filename";
constexpr const char* kDispName = "dispname";
constexpr const char* kMimeType = "mimetype";
constexpr const char* kIdColumn = "SID_ATTACH";
constexpr const char* kReportColumn = "id";
// A name that must fit a long string when set by key.
constexpr unsigned kLongStrSize = kMemberOwnFlag;

// Beside the target directory: the copies being made, and the target while it is swapped out.
// Report directories are named by number, so no report's directory can take these names.
constexpr const char* kStagingSuffix = "~new";
constexpr const char* kRetiredSuffix = "~old";

int Failed(const char* step, int rc) {
  AppendLog("Get %s ret[%d]", step, rc);
  return ToAppError(rc);
}

// Puts staging in the place of target; target, when there was one, goes. On failure target is
// as it was and staging is removed. A look that cannot tell whether either is there fails it.
int SwapIn(const std::string& staging, const std::string& target) {
  const std::string retired = target + kRetiredSuffix;
  const Look targetLook = LookAt(target);
  const Look stagingLook = LookAt(staging);
  if (targetLook == Look::kUnknown || stagingLook == Look::kUnknown) {
    RemoveTree(staging);
    return kQ8AttachCopyFailed;
  }
  const bool hadTarget = targetLook == Look::kThere;
  if (hadTarget && platform::Rename(target, retired) != 0) {
    RemoveTree(staging);
    return kQ8AttachCopyFailed;
  }
  if (stagingLook == Look::kThere && platform::Rename(staging, target) != 0) {
    if (hadTarget) platform::Rename(retired, target);
    RemoveTree(staging);
    return kQ8AttachCopyFailed;
  }
  // The swap is done; an old copy that stays behind is removed by the next save.
  if (hadTarget) RemoveTree(retired);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQ8DBAttach

// The three names of a row. Beyond the table: the file and display names were kept in columns of
// a long string's size, so a key sets them only when they fit one (the members hold any length).
std::array<CQ8Member, 3> CQ8DBAttach::Members() {
  return {{
      {kFileName, &filename_, kLongStrSize},
      {kDispName, &dispname_, kLongStrSize},
      {kMimeType, &mimetype_},
  }};
}

int CQ8DBAttach::SetValue(const char* key, const char* value) {
  const auto members = Members();
  const CQ8Member* member = FindMember(members, key);
  if (member == nullptr) return kQ8UnknownKey;
  if ((member->flags & kLongStrSize) != 0) {
    CQ8LongStr check;
    if (int rc = check.Set(value)) return rc;
  }
  return SetMember(*member, value);
}

void CQ8DBAttach::Clear() { ClearMembers(Members()); }

int CQ8DBAttach::SetFieldValues(Q8CdDB* statement) {
  if (statement == nullptr) return kQ8NullArgument;
  int rc = statement->SetColumn(kFileName, filename_.Get());
  if (rc == 0) rc = statement->SetColumn(kDispName, dispname_.Get());
  if (rc == 0) rc = statement->SetColumn(kMimeType, mimetype_.Get());
  return rc;
}

int CQ8DBAttach::SetDBValue(const char* column, const char* value) {
  return SetMemberDB(Members(), column, value);
}

int CQ8DBAttach::Get(CQ8Attachs* list) {
  if (list == nullptr) return kQ8NullArgument;
  std::string table;
  int rc = GetSyntaxTableName(&table);
  if (rc != 0) return rc;
  std::string tableId;
  rc = GetTableID(&tableId);
  if (rc != 0) return rc;
  if (table.empty() || tableId.empty()) return kQ8Missing;

  Q8CdDB statement(GetAppConnection(), BeginTable);
  statement.SetTable(table.c_str());
  std::string suffix;
  rc = GetSelectSqlSyntaxID(&statement, &suffix);
  if (rc != 0) return Failed("GetSelectSqlSyntaxID", rc);
  if (suffix.empty()) return kQ8Missing;
  const std::string syntaxId = tableId + suffix;
  std::string sql;
  rc = statement.Select_SQL_Real(syntaxId.c_str(), &sql);
  if (rc != 0) {
    AppendLog("Get Select_SQL_Real ret[%d]syntaxid[%s]", rc, syntaxId.c_str());
    return ToAppError(rc);
  }
  statement.SetSql(sql.c_str());
  std::string param;
  GetParamID(&param);
  rc = statement.SetParamID(param.c_str());
  if (rc != 0) return Failed("SetParamID", rc);
  rc = statement.Select_Sql(0, 0);
  if (rc != 0 && rc != kQ8NotFound) return Failed("Select_Sql", rc);

  const auto& rows = statement.rows();
  if (rows.empty()) return 0;
  const NUNVList* names = rows[0].get();
  for (int row = 1; row <= statement.held_count(); ++row) {
    // A value this row refuses must not read as the row before's.
    Clear();
    for (int column = 0; names != nullptr && column < names->count(); ++column) {
      const char* name = nullptr;
      const char* value = nullptr;
      if (names->GetValueAt(column, &name) != 0 || name == nullptr || *name == '\0') continue;
      if (EqualsAsciiNoCase(name, kIdColumn)) continue;
      if (statement.GetValue(row, column, &value) != 0) continue;
      SetDBValue(name, value != nullptr ? value : "");
    }
    rc = list->Add(filename_.Get(), mimetype_.Get(), dispname_.Get());
    if (rc == kQ8NoMemory) return rc;
    if (rc != 0) AppendLog("Get Add ret[%d]", rc);
  }
  return 0;
}

int CQ8DBAttach::Save(CQ8Attachs* list, const char* directory) {
  if (list == nullptr) return kQ8NullArgument;
  std::string staging;
  if (copyFiles_) {
    if (directory == nullptr || *directory == '\0') return kQ8NoStore;
    const int rc = directory_.Set(directory);
    if (rc != 0) return rc;
    staging = std::string(directory_.Get()) + kStagingSuffix;
  }
  int rc = DeleteDB();
  if (rc != 0) return rc;

  if (copyFiles_) {
    // A copy a crashed save left behind would otherwise be taken for this one's.
    RemoveTree(staging);
    RemoveTree(std::string(directory_.Get()) + kRetiredSuffix);
    rc = CopyFilesTo(list, staging);
    if (rc != 0) {
      RemoveTree(staging);
      return rc;
    }
  }
  for (int i = 0; i < list->count(); ++i) {
    const CQ8AttachItem* item = list->item(i);
    if (item == nullptr) continue;
    rc = SetValue(kFileName, item->file_name().Get());
    if (rc == 0) rc = SetValue(kDispName, item->display_name().Get());
    if (rc == 0) rc = SetValue(kMimeType, item->mime_type().Get());
    if (rc == 0) rc = InsertDB(i + 1, nullptr);
    if (rc != 0) {
      if (copyFiles_) RemoveTree(staging);
      return rc;
    }
  }
  if (!copyFiles_) return 0;
  if (keepStaged_) {
    // The staging folder itself says that the list was saved, an empty one included.
    const Look look = LookAt(staging);
    if (look == Look::kUnknown) return kQ8AttachDirsFailed;
    if (look == Look::kNotThere && MakeParentDirs(staging + "/x") != 0) return kQ8AttachDirsFailed;
    return 0;
  }
  return SwapIn(staging, directory_.Get());
}

std::string CQ8DBAttach::StagingDir(const std::string& directory) {
  return directory + kStagingSuffix;
}

int CQ8DBAttach::CopyFiles(CQ8Attachs* list) {
  if (list == nullptr) return kQ8NullArgument;
  return CopyFilesTo(list, directory_.Get());
}

int CQ8DBAttach::CopyFilesTo(CQ8Attachs* list, const std::string& directory) {
  if (!copyFiles_) return 0;
  return list->CopyTo(directory.c_str());
}

// ---------------------------------------------------------------------------------------------
// CQ8DBNippoAttach

int CQ8DBNippoAttach::GetStoreName(std::string* out) {
  return PutNippoName(out, kNippoAttachTable);
}

int CQ8DBNippoAttach::GetSyntaxTableName(std::string* out) {
  return PutNippoName(out, kNippoSyntaxTable);
}

int CQ8DBNippoAttach::GetTableID(std::string* out) {
  return PutNippoName(out, kNippoAttachTableId);
}

int CQ8DBNippoAttach::GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) {
  if (statement == nullptr || out == nullptr) return kQ8NullArgument;
  const int id = reportId_.GetInt();
  if (id == 0) return kQ8Missing;
  const int rc = statement->AddID(id);
  if (rc != 0) return rc;
  *out = kNippoFirstQuery;
  return 0;
}

const char* CQ8DBNippoAttach::GetIDFieldName(std::string* out) {
  if (out == nullptr) return nullptr;
  *out = kIdColumn;
  return out->c_str();
}

int CQ8DBNippoAttach::SetKeyValues(Q8CdDB* statement) {
  if (statement == nullptr) return kQ8NullArgument;
  if (!IsNippoWriteStatement(statement)) return 0;
  const int id = reportId_.GetInt();
  if (id == 0) return kQ8Missing;
  return statement->SetKeyVal(kReportColumn, id);
}

const char* CQ8DBNippoAttach::GetParamID(std::string* out) {
  if (out == nullptr) return nullptr;
  *out = std::to_string(reportId_.GetInt());
  return out->c_str();
}

int CQ8DBNippoAttach::GetByID(const char* reportId, CQ8Attachs* list) {
  const int rc = reportId_.Set(reportId);
  return rc != 0 ? rc : Get(list);
}

int CQ8DBNippoAttach::SaveByID(const char* reportId, CQ8Attachs* list, const char* directory) {
  const int rc = reportId_.Set(reportId);
  return rc != 0 ? rc : Save(list, directory);
}
