// The web-side operations of a report and the rules that keep it in step with its case and with
// the reports before and after it in that case.
#include <string>

#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippomanage.h"
#include "nippo/nippo_codes.h"

namespace {

// Customers compare as numbers: an id stored as "" and one stored as "0" are the same customer,
// and a text comparison would call them a change.
bool SameCustomer(const CQ8String& a, const CQ8String& b) { return a.GetInt() == b.GetInt(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Selects within a case

int CQ8Nippo::SelectInManage(int caseId, int mode) {
  if (caseId < 1) return kQ8NotFound;
  if (mode < 1) return kQ8NullArgument;

  // Child rows only when the caller asked for detail; the select-sub flag keeps that value.
  const bool detail = this->detail();
  SetSelectSub(detail);
  set_detail(true);
  selectMode_ = mode;
  // The mode and the flag go back on every path: a mode left at 1 would turn the next read by id
  // into a read of the case's last report.
  auto restore = [this, detail] {
    selectMode_ = kSelectById;
    set_detail(detail);
  };
  int rc = nmid_.SetInt(caseId);
  if (rc == 0) rc = SelectDB();
  restore();
  if (rc != 0) return rc;
  if (!detail) return 0;
  return LoadFormParts();
}

int CQ8Nippo::SelectLastInManage(int caseId, bool detail) {
  set_detail(detail);
  return SelectInManage(caseId, kSelectLast);
}

int CQ8Nippo::SelectPrevInManage(int caseId, int id, bool detail) {
  const int rc = referenceId_.SetInt(id);
  if (rc != 0) return rc;
  set_detail(detail);
  return SelectInManage(caseId, kSelectPrev);
}

int CQ8Nippo::SelectNextInManage(int caseId, int id, bool detail) {
  const int rc = referenceId_.SetInt(id);
  if (rc != 0) return rc;
  set_detail(detail);
  return SelectInManage(caseId, kSelectNext);
}

// ---------------------------------------------------------------------------------------------
// Rules against the case

int CQ8Nippo::CheckManageForAdd(CQ8NippoManage* manage) {
  if (manage == nullptr) return 0;
  const int manager = manage->manageid().GetInt();
  if (manager != 0 && manager != tanto_.GetInt()) return kNippoTantoMismatch;
  // Reports of one case may go through different dealers; the end user is the case's.
  if (!SameCustomer(end_user(), manage->cenduser())) return kNippoEndUserDiffers;
  if (manage->shohin().Compare(&shohin_) != 0) return kNippoProductsDiffer;
  return 0;
}

int CQ8Nippo::CheckManageForModify(CQ8NippoManage* manage) {
  if (manage == nullptr) return 0;
  const int manager = manage->manageid().GetInt();
  if (manager == 0 || manager == tanto_.GetInt()) return 0;
  if (!SameCustomer(dealer(), manage->cdealer()) || !SameCustomer(end_user(), manage->cenduser()))
    return kNippoCustomerChange;
  if (manage->shohin().Compare(&shohin_) != 0) return kNippoProductsChange;
  return 0;
}

int CQ8Nippo::SetManageValues(CQ8NippoManage* manage) {
  if (manage == nullptr) return 0;
  int rc = manage->SetValue("cdealer", dealer().Get());
  if (rc == 0) rc = manage->SetValue("cenduser", end_user().Get());
  if (rc != 0) return rc;
  manage->shohin().Clear();
  for (int i = 0; i < shohin_.count(); ++i) {
    const CQ8Object* product = shohin_.item(i);
    if (product == nullptr || product->GetObjID() <= 0) continue;
    rc = manage->shohin().AddID(product->GetObjID(), false);
    if (rc != 0) return rc;
  }
  rc = manage->SetValue("manageid", tanto_.Get());
  if (rc != 0) return rc;
  return manage->SetValue("managename", tantoname_.Get());
}

// ---------------------------------------------------------------------------------------------
// Rules against the neighbours in the case. Dates and times read as numbers, an empty text as 0.
// An end time decides only when it is set: read as 0, a missing one would put every report of
// the same day after it.

int CQ8Nippo::CheckAfterPrev(CQ8Nippo* previous) {
  if (previous == nullptr) return 0;
  const int date = start_date().GetInt();
  const int previousDate = previous->start_date().GetInt();
  if (previousDate > date) return kNippoBeforePrevDate;
  if (previousDate < date) return 0;
  // Open-ended: nothing more may follow that day.
  if (previous->end_time().IsStarMarker()) return kNippoBeforePrevTime;
  const int start = start_time().GetInt();
  if (!previous->end_time().IsEmpty()) {
    return previous->end_time().GetInt() < start ? 0 : kNippoBeforePrevTime;
  }
  if (previous->start_time().IsEmpty()) return 0;
  return previous->start_time().GetInt() < start ? 0 : kNippoBeforePrevTime;
}

int CQ8Nippo::CheckBeforeNext(CQ8Nippo* next) {
  if (next == nullptr) return 0;
  const int date = start_date().GetInt();
  const int nextDate = next->start_date().GetInt();
  if (nextDate < date) return kNippoAfterNextDate;
  if (nextDate > date) return 0;
  // An end time "*" reads as 0 here, before any later start.
  const int nextStart = next->start_time().GetInt();
  if (!end_time().IsEmpty()) return end_time().GetInt() < nextStart ? 0 : kNippoAfterNextTime;
  if (start_time().IsEmpty()) return 0;
  return start_time().GetInt() < nextStart ? 0 : kNippoAfterNextTime;
}

int CQ8Nippo::LoadFormParts() {
  const int rc = formParts_.owner_id().SetInt(GetObjID());
  if (rc != 0) return rc;
  formParts_.set_load_both(includeHidden_);
  const int loaded = formParts_.LoadParts();
  return loaded == kQ8NotFound ? 0 : loaded;
}
