/*
 * Maps one daily report to its row, its child rows and its files. One member table drives setting
 * by key, loading by column, clearing and binding, so a field is described in one place. A select
 * fills the members through SetDBValue, and SelectSubDB then adds users, attachments and the
 * case's products; on a save, SetFieldValues checks and binds the row and InsertSubDB replaces the
 * children. Form parts live in files and have their own calls, which work from the report id and
 * so need it set first.
 */
#include "nippo/cq8nippo.h"

#include <string>

#include "core/db/q8cddb.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "nippo/cq8dbattach.h"
#include "nippo/cq8dbnippousers.h"
#include "nippo/cq8hmokuteki.h"
#include "nippo/cq8nippodirs.h"
#include "nippo/cq8nippomanage.h"
#include "nippo/nippo_codes.h"
#include "nippo/nippo_tables.h"
#include "nippo/schedule_codes.h"

namespace {

constexpr const char* kModuleName = "q8nippo";
// The parts of a form source replace the report's whole parts file.
constexpr int kFormSaveMode = 6;

// Defaults a report is saved with.
constexpr const char* kDefaultPurpose = "12";
constexpr const char* kDefaultResult = "-1";
constexpr const char* kDefaultProspect = "-1";

// The suffixes of the report's own selects.
constexpr const char* kByIdJoined = "00002";
constexpr const char* kById = "00001";
constexpr const char* kLastInCase = "00003";
constexpr const char* kPrevInCase = "00004";
constexpr const char* kNextInCase = "00005";

}  // namespace

CQ8Nippo::CQ8Nippo() { module_name().Set(kModuleName); }

CQ8Nippo::~CQ8Nippo() = default;

// The keys of a report. The row's 32 columns come first, in the order in which SetFieldValues
// binds them; each key is also the column SetDBValue takes, except "shohin" (the products come
// from their own rows). The lists add the id a text names; "cdealer", "cenduser", "manageid" and
// "managename" are the joined case row's. Clear leaves "hmokutekistr" and the schedule's members
// that a report has no key for.
std::array<CQ8Member, 39> CQ8Nippo::Members() {
  using Bind = CQ8MemberBind;
  // The pointers lead into this object, so the table is built anew for a call and not kept. The
  // seven entries from "otherto" on have no bind kind: they can be set by key but are not part of
  // the row that is written.
  return {{
      {"sdate", &start_date(), Bind::kText},
      {"stime", &start_time(), Bind::kText},
      {"etime", &end_time(), Bind::kText},
      {"nmctanto1", &nmctanto1_, Bind::kText},
      {"nmctanto2", &nmctanto2_, Bind::kText},
      {"hmokuteki", &purpose(), Bind::kInt},
      {"hmokutekistr", &purpose_name(), Bind::kText, kMemberKeptByClear},
      {"hmokutekif", &hmokutekif_, Bind::kText},
      {"shohinf", &shohinf_, Bind::kText},
      {"shohindtl", &shohindtl_, Bind::kText},
      {"sresult", &sresult_, Bind::kText},
      {"sresultf", &sresultf_, Bind::kText},
      {"mikomi", &mikomi_, Bind::kInt},
      {"mikomif", &mikomif_, Bind::kText},
      {"Note", &note_, Bind::kText},
      {"mitsumori", &mitsumori_, Bind::kIntOrNull},
      {"jutyu", &jutyu_, Bind::kIntOrNull},
      {"ararigaku", &ararigaku_, Bind::kIntOrNull},
      {"mmemo", &mmemo_, Bind::kText},
      {"jmemo", &jmemo_, Bind::kText},
      {"num", &num_, Bind::kIntOrNull},
      {"jutyuyotei", &jutyuyotei_, Bind::kText},
      {"noki", &noki_, Bind::kText},
      {"nmdoko", &nmdoko_, Bind::kText},
      {"tantogroup", &tantogroup_, Bind::kIntOrNull},
      {"tantogroupname", &tantogroupname_, Bind::kText},
      {"tanto", &tanto_, Bind::kInt},
      {"tantoname", &tantoname_, Bind::kText},
      {"tantokana", &tantokana_, Bind::kText},
      {"entry", &entry(), Bind::kIntUnlessZero},
      {"nmid", &nmid_, Bind::kIntUnlessZero},
      {"formname", &formname_, Bind::kText},
      {"otherto", &other_to()},
      {"copyto", &copyto_},
      {"cdealer", &dealer()},
      {"cenduser", &end_user()},
      {"shohin", &shohin_, kMemberNoColumn},
      {"manageid", &manageid_},
      {"managename", &managename_},
  }};
}

int CQ8Nippo::SetValue(const char* key, const char* value) {
  return SetMember(Members(), key, value);
}

int CQ8Nippo::SetDBValue(const char* column, const char* value) {
  return SetMemberDB(Members(), column, value);
}

int CQ8Nippo::Read(int id) {
  // The row is read whole even for a list element that keeps only ids.
  const bool detail = this->detail();
  // Switched on for the select only. The caller's setting returns right after it, on failure too,
  // and then decides whether the form parts are loaded.
  set_detail(true);
  int rc = SelectDB(id);
  set_detail(detail);
  if (rc != 0 || !detail) return rc;
  rc = formParts_.owner_id().SetInt(GetObjID());
  if (rc != 0) return rc;
  formParts_.set_load_both(includeHidden_);
  rc = formParts_.LoadParts();
  // A report without form parts has no parts file, which is no failure of the read.
  return rc == kQ8NotFound ? 0 : rc;
}

void CQ8Nippo::Clear() {
  ClearMembers(Members());
  attachs_.Clear();
  formParts_.ClearItems();
  retire_.Clear();
  // The sources are borrowed, so they are forgotten and not deleted. SetFormSources must therefore
  // be called after Clear, not before it.
  visibleSource_ = nullptr;
  hiddenSource_ = nullptr;
}

int CQ8Nippo::GetStoreName(std::string* out) { return PutNippoName(out, kNippoTable); }

int CQ8Nippo::GetIndexTableName(std::string* out) { return PutNippoName(out, kNippoIndexTable); }

int CQ8Nippo::GetSyntaxTableName(std::string* out) { return PutNippoName(out, kNippoSyntaxTable); }

int CQ8Nippo::GetTableID(std::string* out) { return PutNippoName(out, kNippoTableId); }

// All checks come before the first default is written, so a refused report keeps its values as
// they were. The first failing check gives the result.
int CQ8Nippo::SetFieldValues(Q8CdDB* statement) {
  if (statement == nullptr) return kQ8NullArgument;
  if (tanto_.IsEmpty()) return kValueRequired;
  // One of the two is enough; an empty value and 0 both count as no customer.
  if (dealer().GetInt() == 0 && end_user().GetInt() == 0) return kNippoNoCustomer;
  if (start_date().IsEmpty()) return kValueRequired;
  // The times compare as numbers: a start of 1000 with an end of 900 is refused, while equal times
  // pass. The test is skipped when either time is empty or the end is the star marker.
  if (!start_time().IsEmpty() && !end_time().IsEmpty() &&
      end_time().GetInt() < start_time().GetInt() && !end_time().IsStarMarker()) {
    return kSchEndTimeBeforeStart;
  }

  // The defaults stay in the report: what was saved is what the caller sees afterwards.
  if (purpose().IsEmpty()) purpose().Set(kDefaultPurpose);
  if (sresult_.IsEmpty()) sresult_.Set(kDefaultResult);
  if (mikomi_.IsEmpty()) mikomi_.Set(kDefaultProspect);

  return BindMembers(statement, Members());
}

// The selects within a case add their ids to the statement here. The select by id adds none,
// because its id comes from GetParamID. An unknown mode counts as the select by id.
int CQ8Nippo::GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) {
  if (statement == nullptr || out == nullptr) return kQ8NullArgument;
  const int caseId = nmid_.GetInt();
  const int referenceId = referenceId_.GetInt();
  int rc = 0;
  switch (selectMode_) {
    case kSelectLast:
      if (caseId == 0) return kQ8Missing;
      rc = statement->AddID(caseId);
      if (rc != 0) return rc;
      *out = kLastInCase;
      return 0;
    case kSelectPrev:
    case kSelectNext:
      if (caseId == 0 || referenceId == 0) return kQ8Missing;
      // The order is fixed by the stored selects' places: the case id first, then the reference
      // report's id.
      rc = statement->AddID(caseId);
      if (rc == 0) rc = statement->AddID(referenceId);
      if (rc != 0) return rc;
      *out = selectMode_ == kSelectPrev ? kPrevInCase : kNextInCase;
      return 0;
    default:
      *out = manageJoin_ ? kByIdJoined : kById;
      return 0;
  }
}

const char* CQ8Nippo::GetParamID(std::string* out) {
  if (out == nullptr) return nullptr;
  // These are the modes that GetSelectSqlSyntaxID serves with ids of its own. A mode added to that
  // switch has to be considered here as well, or the report id is handed out for it.
  const bool inCase =
      selectMode_ == kSelectLast || selectMode_ == kSelectPrev || selectMode_ == kSelectNext;
  *out = inCase ? std::string() : std::to_string(GetObjID());
  return out->c_str();
}

int CQ8Nippo::SelectSubDB() {
  CQ8DBNippoUsers users;
  // The temporary list loads with the same detail setting as the list it is copied into.
  users.set_detail(other_to().detail());
  int rc = users.Read(GetObjID());
  if (rc != 0) return rc;
  // Copying adds to the report's list and does not empty it, so users already held stay in front
  // of the loaded ones.
  rc = CopyUserList(&users, &other_to());
  if (rc != 0) return rc;

  CQ8DBNippoCopyUsers copies;
  copies.set_detail(copyto_.detail());
  rc = copies.Read(GetObjID());
  if (rc != 0) return rc;
  rc = CopyUserList(&copies, &copyto_);
  if (rc != 0) return rc;

  if (loadAttachs_) {
    rc = LoadAttachs();
    if (rc != 0) return rc;
  }

  // The products belong to the case, not to the report. A temporary case object gets the case id
  // and loads only its child rows; the case row itself is not read again.
  if (manageJoin_ && nmid_.GetInt() > 0) {
    CQ8NippoManage manage;
    rc = manage.SetObjID(nmid_.GetInt());
    if (rc == 0) rc = manage.SelectSubDB();
    if (rc != 0) return rc;
    // Unlike the user lists, the products are replaced by those of the case.
    shohin_.Clear();
    for (int i = 0; i < manage.shohin().count(); ++i) {
      const CQ8Object* product = manage.shohin().item(i);
      if (product == nullptr) continue;
      rc = shohin_.AddID(product->GetObjID(), false);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// Runs with the report's id already set, since the child rows are stored under it. An empty user
// list still deletes the old rows. With the save-attachments flag off, the stored attachments are
// not touched.
int CQ8Nippo::InsertSubDB() {
  CQ8DBNippoUsers users;
  int rc = users.Save(GetObjID(), &other_to());
  if (rc != 0) return rc;
  CQ8DBNippoCopyUsers copies;
  rc = copies.Save(GetObjID(), &copyto_);
  if (rc != 0) return rc;
  return saveAttachs_ ? SaveAttachs() : 0;
}

int CQ8Nippo::AddAttach(const char* filePath, const char* sourceName, const char* mimeType) {
  // Add takes the type before the source name, the reverse of this method's own order.
  return attachs_.Add(filePath, mimeType, sourceName);
}

// The key finds the member in the table; only the date and time members take parts.
int CQ8Nippo::SetDateParts(const char* key, const char* year, const char* month, const char* day) {
  const auto members = Members();  // the entry found points into it
  const CQ8Member* member = FindMember(members, key);
  if (member == nullptr) return kQ8UnknownKey;
  // The address of the member found tells which one it is, so the key names and their case rule
  // stay in the member table. A known key of another kind, such as "mmemo", falls through to
  // kQ8UnknownKey.
  if (member->value == &start_date()) return start_date().SetYMD(year, month, day);
  if (member->value == &jutyuyotei_) return jutyuyotei_.SetYMD(year, month, day);
  if (member->value == &noki_) return noki_.SetYMD(year, month, day);
  return kQ8UnknownKey;
}

int CQ8Nippo::SetTimeParts(const char* key, const char* hour, const char* minute) {
  const auto members = Members();
  const CQ8Member* member = FindMember(members, key);
  if (member == nullptr) return kQ8UnknownKey;
  if (member->value == &start_time()) return start_time().SetHM(hour, minute);
  if (member->value == &end_time()) return end_time().SetHM(hour, minute);
  return kQ8UnknownKey;
}

void CQ8Nippo::SetFormSources(CQYHioFormPartss* visible, CQYHioFormPartss* hidden) {
  visibleSource_ = visible;
  hiddenSource_ = hidden;
}

// *out is set to 0 before the case id is tested, so a failure after that point leaves 0 and not an
// old value.
int CQ8Nippo::GetNewID(int caseId, int* out) {
  if (out == nullptr) return kQ8NullArgument;
  *out = 0;
  if (caseId < 1) return kQ8NotFound;
  Q8CdDB statement(GetAppConnection(), BeginTable);
  statement.SetTableName(kNippoTable);
  // Limits the search for the largest id to the reports of this case.
  int rc = statement.SetKeyVal("nmid", caseId);
  if (rc != 0) {
    AppendLog("SetKeyVal GetNewID ret[%d]", rc);
    return ToAppError(rc);
  }
  std::string largest;
  rc = statement.GetNewSeq_Sql("id", &largest);
  if (rc != 0) {
    AppendLog("GetNewSeq_Sql GetNewID ret[%d]", rc);
    return ToAppError(rc);
  }
  // The id arrives as text and is turned into a number through CQ8Int.
  CQ8Int id;
  id.Set(largest.c_str());
  *out = id.GetInt();
  return 0;
}

int CQ8Nippo::PurgeUserList(CQ8Users* users) {
  if (users == nullptr) return 0;
  // Goes backwards because RemoveAt moves the later users down. Of positions 0 to 2, removing 1
  // brings the user from 2 to 1, and that one has already been looked at.
  for (int i = users->count() - 1; i >= 0; --i) {
    CQ8User* user = users->user(i);
    if (user == nullptr) continue;
    const int rc = user->Read(user->GetObjID());
    // A missing user record does not end the purge; the name test below decides whether that user
    // goes.
    if (rc != 0 && rc != kQ8NotFound) return rc;
    if (user->name().IsEmpty()) users->RemoveAt(i);
  }
  return 0;
}

int CQ8Nippo::PurgeUserLists() {
  const int rc = PurgeUserList(&other_to());
  return rc != 0 ? rc : PurgeUserList(&copyto_);
}

int CQ8Nippo::LoadAttachs() {
  CQ8DBNippoAttach rows;
  int rc = rows.report_id().SetInt(GetObjID());
  if (rc == 0) rc = rows.Get(&attachs_);
  if (rc != 0) return rc;
  // The source directory is needed only to find the files of attachments, so an empty list gets
  // none.
  if (attachs_.count() > 0) {
    std::string dir;
    GetFileDir(&dir);
    attachs_.set_source_dir(dir);
  }
  return 0;
}

int CQ8Nippo::GetFileDir(std::string* out) {
  // For report 2345 the bucket is 2345 / 1000 + 1 = 3, so the path ends in q8nippo/3/2345.
  if (out == nullptr) return kQ8NullArgument;
  *out = UnderFileDir(NippoReportDir(GetObjID()));
  return out->empty() ? kQ8Missing : 0;
}

// One parts object writes both files, and its hidden flag chooses which. The visible parts go
// first, and a failure there leaves the hidden file unwritten. The flag is put back on either
// outcome, because later loads use the same object.
int CQ8Nippo::SaveFormParts() {
  if (visibleSource_ == nullptr && hiddenSource_ == nullptr) return DeleteFormPartsFiles();
  int rc = formParts_.owner_id().SetInt(GetObjID());
  if (rc != 0) return rc;
  const bool hidden = formParts_.hidden();
  formParts_.set_hidden(false);
  rc = formParts_.SaveFrom(visibleSource_, kFormSaveMode, true);
  if (rc == 0) {
    formParts_.set_hidden(true);
    rc = formParts_.SaveFrom(hiddenSource_, kFormSaveMode, true);
  }
  formParts_.set_hidden(hidden);
  return rc;
}

int CQ8Nippo::DeleteFormPartsFiles() {
  int rc = formParts_.owner_id().SetInt(GetObjID());
  if (rc != 0) return rc;
  const bool hidden = formParts_.hidden();
  formParts_.set_hidden(false);
  rc = formParts_.DeletePartsFile();
  // A missing visible file must not keep the hidden one from being removed, as a report may have
  // either without the other.
  if (rc == 0 || rc == kQ8NotFound) {
    formParts_.set_hidden(true);
    rc = formParts_.DeletePartsFile();
  }
  formParts_.set_hidden(hidden);
  return rc == kQ8NotFound ? 0 : rc;
}

int CQ8Nippo::DeleteFormParts() {
  const int rc = formParts_.owner_id().SetInt(GetObjID());
  if (rc != 0) return rc;
  // Removes the directory as a whole, so the hidden flag plays no part here.
  const int removed = formParts_.RemoveDir();
  return removed == kQ8NotFound ? 0 : removed;
}

// Applies the same defaults as SetFieldValues, but early enough for the purpose's name to be
// looked up before the row is bound. An empty purpose becomes 12, and entry 12 of the master then
// supplies the name.
int CQ8Nippo::SetDefaults() {
  if (purpose().IsEmpty()) purpose().Set(kDefaultPurpose);
  if (sresult_.IsEmpty()) sresult_.Set(kDefaultResult);
  if (mikomi_.IsEmpty()) mikomi_.Set(kDefaultProspect);
  // A purpose of 0 or below is not looked up, and the purpose name stays as it is.
  if (purpose().GetInt() <= 0) return 0;
  CQ8HMokuteki entry;
  // The reason for a failed read is not passed on: a missing entry and an unreadable file give the
  // same code.
  if (entry.Read(purpose().GetInt()) != 0) return kQ8UnknownPurpose;
  return purpose_name().Set(entry.name().Get());
}

int CQ8Nippo::SaveAttachs() {
  std::string dir;
  GetFileDir(&dir);
  CQ8DBNippoAttach rows;
  const int rc = rows.report_id().SetInt(GetObjID());
  if (rc != 0) return rc;
  // Passes on whether the files are to stay staged until the commit, as they do while a modify
  // saves.
  rows.set_keep_staged(stageAttachs_);
  return rows.Save(&attachs_, dir.c_str());
}

int CQ8Nippo::CopyUserList(CQ8Users* from, CQ8Users* to) {
  if (to == nullptr) return kQ8NullArgument;
  if (from == nullptr) return 0;
  for (int i = 0; i < from->count(); ++i) {
    CQ8User* source = from->user(i);
    if (source == nullptr) continue;
    const int id = source->GetObjID();
    // Asked before AddID, since afterwards the list holds the id in either case and a new user
    // could not be told from an old one.
    const bool added = to->NotContains(id);
    const int rc = to->AddID(id, false);
    if (rc != 0) return rc;
    // A user held already keeps the name and reading it has. With 5 in the target and 5 and 8 in
    // the source, only 8 is appended and given its names.
    if (!added) continue;
    // Relies on AddID putting a new user at the end of the list.
    CQ8User* target = to->user(to->count() - 1);
    target->name().Set(source->name().Get());
    target->kana().Set(source->kana().Get());
  }
  return 0;
}
