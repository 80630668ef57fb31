/*
 * Runs the stored searches of a report list. A search method such as SelectByDate stores its
 * criteria in the key, date and number members, sets the mode with SetSearch and starts the select
 * through SelectList or SelectIds. The search type then decides in GetSelectSqlSyntaxID which
 * values go into the statement and which suffix names the stored select. The list takes its table
 * names from a prototype report, so one must exist while SelectList runs its select. Products,
 * form parts and sub rows are loaded once the rows are in, and reports with the results 9 to 11
 * are dropped in memory.
 */
#include "nippo/cq8nippos.h"

#include <new>
#include <string>
#include <vector>

#include "core/db/q8cddb.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8dbnipposhohin.h"
#include "nippo/cq8nippo.h"
#include "nippo/nippo_codes.h"
#include "nippo/nippo_tables.h"

namespace {

constexpr const char* kDateColumn = "sdate";

// The case columns every field set begins with, then the report columns of each set.
constexpr const char* kCaseFields[] = {"cdealer", "cenduser", "manageid"};
// Joined with the prefix this becomes "a.*", the whole report row.
constexpr const char* kAllFields[] = {"*"};
constexpr const char* kListFields[] = {"id",      "nmid",         "sdate", "stime", "etime",
                                       "sresult", "hmokutekistr", "entry", "tanto"};
constexpr const char* kManageFields[] = {
    "id",        "nmid",       "sdate",     "stime",     "etime",      "sresult",
    "hmokuteki", "hmokutekif", "shohinf",   "sresultf",  "mikomi",     "mikomif",
    "entry",     "tanto",      "tantoname", "tantokana", "tantogroup", "tantogroupname"};
constexpr const char* kDefaultFields[] = {"id",      "nmid",  "sdate", "stime",     "etime",
                                          "sresult", "entry", "tanto", "tantogroup"};

// N is deduced from the array, so a field set can grow without a count to keep in step. The first
// failure ends the loop, and the names added before it stay in the statement.
template <size_t N>
int AddFields(Q8CdDB* statement, const char* prefix, const char* const (&fields)[N]) {
  for (const char* field : fields) {
    const int rc = statement->AddFieldName((std::string(prefix) + field).c_str());
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

CQ8Nippos::CQ8Nippos() { ResetCondition(); }

// The items go here, while this class's DeleteItem is still the active override; a virtual call
// made from the base destructor would no longer reach it.
CQ8Nippos::~CQ8Nippos() { DeleteItems(); }

// The cast is unchecked: it relies on the elements being the CQ8Nippo objects that NewItem makes.
// A null item stays null, which is why the loops below test for it.
CQ8Nippo* CQ8Nippos::report(int position) const { return static_cast<CQ8Nippo*>(item(position)); }

// Only the criteria, the field set and include-hidden are reset; the flags for form parts,
// products, attachments, sub rows and detail keep their values, as do the rows.
void CQ8Nippos::ResetCondition() {
  from_.Clear();
  to_.Clear();
  key().Clear();
  keyText_.Clear();
  first_.Clear();
  second_.Clear();
  prototype_.reset();
  searchType_ = kSearchAll;
  fieldSet_ = -1;
  includeHidden_ = true;
}

// The mode overwrites the list's own settings, the same ones KeptMode reads back. After
// SelectByUsers, for example, products_ is false until a caller or another mode turns it on again.
void CQ8Nippos::SetSearch(const SearchMode& mode) {
  searchType_ = mode.type;
  SetSelectSub(mode.subRows);
  formParts_ = mode.formParts;
  products_ = mode.products;
  set_detail(mode.detail);
}

CQ8Nippos::SearchMode CQ8Nippos::KeptMode(int type) const {
  // The values are matched to SearchMode by position, and four of them are bool: reordering the
  // struct's members would swap flags here without a compile error.
  return {type, select_sub(), formParts_, products_, detail()};
}

// An existing prototype is reused, so calling this twice is harmless; SelectList and GetCount drop
// it when they are done.
int CQ8Nippos::MakePrototype() {
  if (prototype_) return 0;
  prototype_.reset(static_cast<CQ8Nippo*>(NewItem()));
  return prototype_ ? 0 : kQ8NoMemory;
}

int CQ8Nippos::GetStoreName(std::string* out) {
  return prototype_ ? prototype_->GetStoreName(out) : kQ8Missing;
}

int CQ8Nippos::GetSyntaxTableName(std::string* out) {
  return prototype_ ? prototype_->GetSyntaxTableName(out) : kQ8Missing;
}

int CQ8Nippos::GetTableID(std::string* out) {
  return prototype_ ? prototype_->GetTableID(out) : kQ8Missing;
}

int CQ8Nippos::SetSaveFieldName(Q8CdDB* statement, const char* suffix) {
  if (statement == nullptr) return kQ8NullArgument;
  if (fieldSet_ < 0 || suffix == nullptr || *suffix == '\0') return 0;
  // The prefixes are table aliases: "b." for the case row, "a." for the report row. Field set 2,
  // for example, gives 12 names, from b.cdealer to a.tanto.
  int rc = AddFields(statement, "b.", kCaseFields);
  if (rc != 0) return rc;
  switch (fieldSet_) {
    case 1:
      return AddFields(statement, "a.", kAllFields);
    case 2:
      return AddFields(statement, "a.", kListFields);
    case 3:
      return AddFields(statement, "a.", kManageFields);
    default:
      return AddFields(statement, "a.", kDefaultFields);
  }
}

std::string CQ8Nippos::DateClause() const {
  const std::string column = kDateColumn;
  // The dates are compared as numbers, and equal ones become a single "=" test. Otherwise both
  // bounds are inclusive, and with neither date the clause is empty, which the callers test for.
  if (!from_.IsEmpty() && !to_.IsEmpty() && from_.GetInt() == to_.GetInt()) {
    return column + "='" + from_.Get() + "'";
  }
  std::string clause;
  if (!from_.IsEmpty()) clause = column + ">='" + from_.Get() + "'";
  if (!to_.IsEmpty()) {
    if (!clause.empty()) clause += " and ";
    clause += column + "<='" + to_.Get() + "'";
  }
  return clause;
}

int CQ8Nippos::GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) {
  if (statement == nullptr || out == nullptr) return kQ8NullArgument;
  int rc = 0;
  switch (searchType_) {
    case kSearchByDate: {
      if (key().IsEmpty()) return kQ8Missing;
      // The id list goes in before the date clause; keep this order, as the values are added to
      // the statement one after another.
      rc = statement->AddIDList(key().Get());
      if (rc != 0) return rc;
      const std::string clause = DateClause();
      // Without dates the suffix stays empty: the select fails for want of a query.
      if (clause.empty()) return 0;
      rc = statement->AddDateClause(clause.c_str());
      if (rc != 0) return rc;
      *out = "00008";
      return 0;
    }
    case kSearchByUsers:
    case kSearchOfCases:
      if (key().IsEmpty()) return kQ8Missing;
      rc = statement->AddIDList(key().Get());
      if (rc != 0) return rc;
      *out = searchType_ == kSearchByUsers ? "00014" : "03002";
      return 0;
    case kSearchBefore: {
      const std::string clause = DateClause();
      if (clause.empty()) {
        *out = "00009";
        return 0;
      }
      rc = statement->AddDateClause(clause.c_str());
      if (rc != 0) return rc;
      *out = "00010";
      return 0;
    }
    case kSearchByManage: {
      if (keyText_.IsEmpty()) return kQ8Missing;
      const bool first = first_.GetInt() != 0;
      const bool second = second_.GetInt() != 0;
      if (!first && !second) return kQ8Missing;
      // The manager goes first, then the dealer, then the end user, a number of 0 being skipped.
      // The suffix has to match what was added: first 5 and second 0 add two values and take
      // "00012".
      rc = statement->AddID(keyText_.Get(), true);
      if (rc == 0 && first) rc = statement->AddID(first_.Get(), true);
      if (rc == 0 && second) rc = statement->AddID(second_.Get(), true);
      if (rc != 0) return rc;
      *out = first && second ? "00011" : first ? "00012" : "00013";
      return 0;
    }
    case kSearchToDelete:
      // Refused without a day, so that the purge's search is never run without its limit.
      if (to_.IsEmpty()) return kNippoNoDay;
      rc = statement->AddID(to_.Get(), true);
      if (rc != 0) return rc;
      *out = "03001";
      return 0;
    default:
      *out = "00006";
      return 0;
  }
}

int CQ8Nippos::SelectDBArrayByKey(const char* key) {
  ClearItems();
  if (key == nullptr || *key == '\0') return 0;
  // The parameter hides the member function of the same name, hence this->. The select that
  // follows runs under whatever search type and mode are set at the time.
  const int rc = this->key().Set(key);
  if (rc != 0) return rc;
  const int selected = SelectList();
  return selected == kQ8NotFound ? 0 : selected;
}

void CQ8Nippos::DeleteItem(CQ8Object* element) { delete element; }

CQ8Object* CQ8Nippos::NewItem() {
  auto* report = new (std::nothrow) CQ8Nippo();
  // Detail starts off here; SelectList switches it on for the addressees and copy recipients when
  // it loads the sub rows.
  if (report != nullptr) report->set_detail(false);
  return report;
}

int CQ8Nippos::GetCount(int caseId) {
  if (caseId <= 0) return kQ8NotFound;
  int rc = MakePrototype();
  if (rc != 0) return rc;
  std::string table;
  // The prototype serves only to name the table. The count is a query of its own on the report's
  // case column and leaves the loaded rows alone.
  prototype_->GetStoreName(&table);
  prototype_.reset();
  return CountNippoRows(table.c_str(), {{"nmid", caseId}});
}

int CQ8Nippos::SelectList() {
  ClearItems();
  int rc = MakePrototype();
  if (rc != 0) return rc;
  rc = SelectDBArray();
  // No matching row is a success with an empty list.
  if (rc == kQ8NotFound) rc = 0;
  // Nothing beside the rows is loaded for an empty list or one without detail. Products come
  // first, in one query for the whole list, whereas form parts and sub rows are loaded report by
  // report.
  if (rc == 0 && count() > 0 && detail()) {
    if (products_) rc = LoadShohin();
    for (int i = 0; rc == 0 && (formParts_ || select_sub()) && i < count(); ++i) {
      CQ8Nippo* element = report(i);
      if (element == nullptr) continue;
      if (formParts_) {
        CQ8QYHioNippoFormPartss& parts = element->form_parts();
        // The parts are found by their owner, so the report's id has to be set before LoadParts.
        rc = parts.owner_id().SetInt(element->GetObjID());
        if (rc != 0) break;
        parts.set_load_both(includeHidden_);
        parts.set_hidden(false);
        rc = parts.LoadParts();
        // A report without form parts is normal and must not end the loop.
        if (rc == kQ8NotFound) rc = 0;
        if (rc != 0) break;
      }
      if (select_sub()) {
        element->set_manage_join(false);
        element->set_load_attachs(loadAttachs_);
        element->other_to().set_detail(true);
        element->copyto().set_detail(true);
        rc = element->SelectSubDB();
      }
    }
  }
  // The breaks above leave only the loop, so a failed load also passes here and the prototype does
  // not outlive the select.
  prototype_.reset();
  return rc;
}

// The vector borrows the list's elements without owning them; the list must stay unchanged until
// the select returns.
int CQ8Nippos::SelectIds(CQ8Index* list) {
  std::vector<CQ8Object*> ids;
  if (list != nullptr) {
    ids.reserve(static_cast<size_t>(list->count()));
    for (int i = 0; i < list->count(); ++i) ids.push_back(list->item(i));
  }
  return SelectDBArrayByIDs(ids.data(), static_cast<int>(ids.size()));
}

int CQ8Nippos::SelectByDate(const char* from, const char* to, CQ8Index* users) {
  int rc = from_.Set(from);
  if (rc != 0) return rc;
  rc = to_.Set(to);
  if (rc != 0) return rc;
  if (!from_.IsEmpty() && !to_.IsEmpty() && from_.GetInt() > to_.GetInt()) {
    ClearItems();
    return 0;
  }
  // A list that is not detailed reads whole rows for this search but loads nothing beside them.
  const bool detail = this->detail();
  // The default SearchMode has detail on and the extras off, so the caller's detail setting is
  // kept aside and put back after the select.
  SetSearch(detail ? KeptMode(kSearchByDate) : SearchMode{kSearchByDate});
  fieldSet_ = 2;
  rc = SelectIds(users);
  if (rc != 0) return rc;
  set_detail(detail);
  searchType_ = kSearchAll;
  return 0;
}

int CQ8Nippos::SelectByUsers(CQ8Index* users) {
  ClearItems();
  // Without users there is no key to search by, so the answer is an empty list and no query.
  if (users == nullptr || users->count() == 0) return 0;
  SetSearch({kSearchByUsers});
  const int rc = SelectIds(users);
  if (rc != 0) return rc;
  searchType_ = kSearchAll;
  return 0;
}

void CQ8Nippos::DropClosed(const int* tanto) {
  // Going backwards keeps the positions still to be visited valid: removing item 2 of 4 moves item
  // 3 down to 2, which has already been looked at.
  for (int i = count() - 1; i >= 0; --i) {
    CQ8Nippo* element = report(i);
    if (element == nullptr || !element->sresult().IsIn9To11()) continue;
    if (tanto != nullptr && element->tanto().GetInt() != *tanto) continue;
    RemoveAt(i);
  }
}

int CQ8Nippos::SelectBefore(const char* date, bool dropClosed) {
  int rc = to_.Set(date);
  if (rc != 0) return rc;
  SetSearch({kSearchBefore});
  rc = SelectList();
  if (rc != 0 && rc != kQ8NotFound) return rc;
  searchType_ = kSearchAll;
  if (dropClosed) DropClosed(nullptr);
  return 0;
}

int CQ8Nippos::SelectByManage(int key, int first, int second) {
  int rc = keyText_.SetInt(key);
  if (rc == 0) rc = first_.SetInt(first);
  if (rc == 0) rc = second_.SetInt(second);
  if (rc != 0) return rc;
  SetSearch(KeptMode(kSearchByManage));
  fieldSet_ = 3;
  rc = SelectList();
  if (rc != 0 && rc != kQ8NotFound) return rc;
  searchType_ = kSearchAll;
  // The filter compares the person in charge with the manager. With key 7, a report with result 9
  // is dropped when its tanto is 7 and stays when it is 8.
  DropClosed(&key);
  return 0;
}

int CQ8Nippos::SelectForDelete(const char* day, CQ8Index* caseIds) {
  if (day == nullptr || *day == '\0') return kNippoNoDay;
  CQ8Index local;
  // The second select needs the case ids even when the caller does not want them.
  if (caseIds == nullptr) caseIds = &local;
  caseIds->Clear();
  ClearItems();
  int rc = to_.Set(day);
  if (rc != 0) return rc;

  // The reports up to the day name the cases; then every report of those cases goes, of any
  // date, with the addressees and copy recipients whose notices the purge removes.
  SetSearch({kSearchToDelete});
  rc = SelectList();
  if (rc != 0 && rc != kQ8NotFound) return rc;
  if (count() == 0) return 0;
  for (int i = 0; i < count(); ++i) {
    const CQ8Nippo* element = report(i);
    // A report without a case has no case row to delete, and the reports of "case 0" are
    // every such report, of any date: none of them is purged.
    if (element == nullptr || element->GetNmid() == 0) continue;
    rc = caseIds->AddID(element->GetNmid(), false);
    if (rc != 0) return rc;
  }

  // The case ids have been copied out by now, so the first result can make way for the second.
  ClearItems();
  SetSearch({kSearchOfCases, /*subRows=*/true});
  rc = SelectIds(caseIds);
  if (rc != 0 && rc != kQ8NotFound) return rc;
  searchType_ = kSearchAll;
  return 0;
}

int CQ8Nippos::LoadShohin() {
  const int rc = SelectShohin();
  return rc == kQ8NotFound ? 0 : rc;
}

int CQ8Nippos::SelectShohin() {
  if (count() == 0) return 0;
  // Reports of one case share its products, so each case is asked for once and the rows are
  // matched to the reports in memory.
  CQ8Index cases;
  for (int i = 0; i < count(); ++i) {
    const CQ8Nippo* element = report(i);
    if (element == nullptr || element->GetNmid() == 0) continue;
    const int rc = cases.AddID(element->GetNmid(), false);
    if (rc != 0) return rc;
  }
  if (cases.count() == 0) return 0;

  CQ8DBIndexNippoShohin rows;
  int rc = rows.SelectDBByList(&cases);
  if (rc != 0 && rc != kQ8NotFound) return rc;
  for (int i = 0; i < count(); ++i) {
    CQ8Nippo* element = report(i);
    if (element == nullptr) continue;
    const int caseId = element->GetNmid();
    // The rows come grouped by case: the first row of another case after the report's own ends
    // its scan.
    for (int r = 0; r < rows.count(); ++r) {
      const CQ8DBNippoShohin* row = rows.row(r);
      if (row == nullptr) continue;
      if (row->GetNmid() == caseId) {
        rc = element->shohin().AddID(row->GetObjID(), false);
        if (rc != 0) return rc;
      } else if (element->shohin().count() > 0) {
        break;
      }
    }
  }
  return 0;
}
