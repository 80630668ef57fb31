// The web-side operations of a report and the rules that keep it in step with its case and with
// the reports before and after it in that case.
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippomanage.h"
#include "nippo/cq8nippos.h"
#include "nippo/cq8nippostage.h"
#include "nippo/cq8nippowork.h"
#include "nippo/cq8notice.h"
#include "nippo/nippo_codes.h"
#include "nippo/nippo_tables.h"

namespace {

// Customers compare as numbers: an id stored as "" and one stored as "0" are the same customer,
// and a text comparison would call them a change.
bool SameCustomer(const CQ8String& a, const CQ8String& b) { return a.GetInt() == b.GetInt(); }

// The source unit and the lines of the operations' messages.
constexpr const char* kUnit = "cq8nippo";
constexpr int kLogAddLock = 2231;
constexpr int kLogModifyRecipients = 2524;
constexpr int kLogModifyLock = 2533;
constexpr int kLogDeleteRecipients = 2853;
constexpr int kLogDeleteLock = 2862;

// A lock held by another process is the operation's busy code.
int LockFailure(int rc, int busyCode) { return rc == kQ8FileBusy ? busyCode : rc; }

// The message lines and busy code of one operation's lock of a stored report.
struct LockSteps {
  int recipientsLine;
  int lockLine;
  int busyCode;
};

// Locks every user a stored report concerns before anything of it changes: its lists, the
// recipients of its notices (read from the recipient index into *recipients, which the caller
// keeps for the notice removal; no index is no recipient) and its person in charge.
int LockStoredReport(CQ8Nippo* report, int id, const LockSteps& steps, CQ8NoticeTo* recipients) {
  errno = 0;
  int rc = recipients->Read(id);
  if (rc != 0 && rc != kQ8NotFound) {
    AppendLog("[%s:%d] ret[%d] id=[%d] errno=[%d]", kUnit, steps.recipientsLine, rc, id, errno);
    return rc;
  }
  const int tanto = report->tanto().GetInt();
  rc = report->Lock(&report->other_to(), &report->copyto(), recipients, tanto);
  if (rc != 0) {
    AppendLog("[%s:%d] ret[%d] id=[%d] tanto=[%d] errno=[%d]", kUnit, steps.lockLine, rc, id, tanto,
              errno);
    return LockFailure(rc, steps.busyCode);
  }
  return 0;
}

// A report operation from the moment OpenOperation has locked its users. Every way out but
// Commit undoes the work note the operation opened, if it opened one, and lets the users go; the
// transaction stays open for the caller, who rolls it back.
class ReportOperation {
 public:
  explicit ReportOperation(CQ8Nippo* report) : report_(report) {}
  ReportOperation(const ReportOperation&) = delete;
  ReportOperation& operator=(const ReportOperation&) = delete;
  ~ReportOperation() {
    if (report_ == nullptr) return;
    int undone = 0;
    int error = 0;
    if (work_) {
      undone = work_->Complete(false, 0);
      error = errno;
    }
    report_->Unlock();
    // Logged once the locks are gone: an undo that ran out of descriptors, holding one lock file
    // for each user, would leave none for the log either. The note stays for the next settling.
    if (undone != 0) work_->LogUnfinished(undone, false, error);
  }

  // Writes the note of the work after the commit, before the first file of the report changes:
  // the report's users, and the recipients of its notices before (none for an add).
  int OpenWork(CQ8NippoWork::Kind kind, int id, CQ8NoticeTo* recipients) {
    work_ = std::make_unique<CQ8NippoWork>(kind, id);
    work_->SetUsers(report_);
    if (recipients != nullptr) work_->SetRecipients(recipients);
    const int rc = work_->Open();
    if (rc != 0) work_.reset();  // nothing written: nothing to undo
    return rc;
  }

  // What the modify's swap replaces and where it stages, once the note is open.
  CQ8NippoStage::FormSwap swap() const { return work_->swap(); }

  // Seals the note, queues its work on the transaction and lets the users go: the caller may
  // commit.
  int Commit() {
    if (int rc = work_->Seal()) return rc;
    CQ8NippoWork::Queue(std::move(work_));
    report_->Unlock();
    report_ = nullptr;
    return 0;
  }

 private:
  CQ8Nippo* report_;
  std::unique_ptr<CQ8NippoWork> work_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// The opening of an operation

int CQ8Nippo::OpenOperation(int busyCode, const std::function<int()>& readAndLock,
                            const std::function<std::vector<int>()>& ids, CQ8NippoWorkLeft* left,
                            std::string* staying) {
  int rc = BeginTable(kNippoTable);
  if (rc != 0) return rc == kAppDBBusy ? busyCode : rc;
  // With the write transaction held the database's word on a dead operation is final, so what
  // killed or failed operations left is settled before anything is read.
  if ((rc = CQ8NippoWork::SettleAll(left)) != 0) return rc;
  if ((rc = readAndLock()) != 0) return rc;
  // Checked with the users locked: a note's own process does its work under these locks, so a note
  // still there now is one it has not finished, or one waiting for users locked elsewhere. Either
  // would race this operation, or bring back what it removes.
  const std::string stays = left->AnyOf(ids());
  if (stays.empty()) return 0;
  if (staying != nullptr) *staying = stays;
  Unlock();
  return busyCode;
}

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
  int rc = nmid_.SetInt(caseId);
  if (rc == 0) rc = SelectDB();
  // The mode and the flag go back on every path: a mode left at 1 would turn the next read by id
  // into a read of the case's last report.
  selectMode_ = kSelectById;
  set_detail(detail);
  if (rc != 0) return rc;
  if (!detail) return 0;
  return LoadFormParts();
}

int CQ8Nippo::LoadFormParts() {
  const int rc = formParts_.owner_id().SetInt(GetObjID());
  if (rc != 0) return rc;
  formParts_.set_load_both(includeHidden_);
  const int loaded = formParts_.LoadParts();
  return loaded == kQ8NotFound ? 0 : loaded;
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

// ---------------------------------------------------------------------------------------------
// Add, modify and delete. Once the users are locked every way out goes through the operation's
// guard (ReportOperation); the transaction stays open for the caller.

int CQ8Nippo::PrepareSave(const char* attachSourceDir, bool saveAttachs) {
  if (tanto_.IsEmpty()) return kValueRequired;
  if (dealer().IsEmpty() && end_user().IsEmpty()) return kNippoNoCustomer;
  int rc = SetDefaults();
  if (rc != 0) return rc;
  nmid_.Clear();
  // Saving empties the attachment directory only once the new files are all in, so a source that
  // is the report's own directory loses nothing.
  attachs_.set_source_dir(attachSourceDir != nullptr ? attachSourceDir : "");
  saveAttachs_ = saveAttachs;
  return 0;
}

int CQ8Nippo::AddNippo(const char* attachSourceDir, int previousId) {
  int rc = PrepareSave(attachSourceDir, true);
  if (rc != 0) return rc;

  CQ8NippoWorkLeft left;
  rc = OpenOperation(
      kNippoAddBusy,
      [this] {
        const int locked = Lock(&other_to(), &copyto_, nullptr, tanto_.GetInt());
        if (locked == 0) return 0;
        AppendLog("[%s:%d] ret[%d] tanto=[%d] errno=[%d]", kUnit, kLogAddLock, locked,
                  tanto_.GetInt(), errno);
        return LockFailure(locked, kNippoAddBusy);
      },
      [] { return std::vector<int>(); }, &left);
  if (rc != 0) return rc;
  ReportOperation operation(this);

  CQ8NippoManage manage;
  if (previousId > 0) {
    CQ8Nippo previous;
    previous.set_detail(false);
    rc = previous.Read(previousId);
    if (rc == kQ8NotFound) return kNippoNoPrevious;
    if (rc != 0) return rc;
    rc = manage.Read(previous.GetNmid());
    if (rc != 0) return rc;
    rc = CheckManageForAdd(&manage);
    if (rc != 0) return rc;
    rc = nmid_.Set(previous.nmid().Get());
    if (rc != 0) return rc;
    // The case's last report, which the new one must follow in time.
    previous.set_detail(false);
    rc = previous.SelectInManage(GetNmid(), kSelectLast);
    if (rc != 0 && rc != kQ8NotFound) return rc;
    if (!previous.start_date().IsEmpty()) {
      rc = CheckAfterPrev(&previous);
      if (rc != 0) return rc;
    }
  } else {
    rc = SetManageValues(&manage);
    if (rc == 0) rc = manage.Insert();
    if (rc == 0) rc = nmid_.SetInt(manage.GetObjID());
    if (rc != 0) return rc;
  }
  rc = manageid_.Set(manage.manageid().Get());
  if (rc != 0) return rc;

  rc = PurgeUserLists();
  if (rc != 0) return rc;
  CQ8NoticePrivate notice;
  if (SetNoticeKind(&notice, this) != 0) return kNippoNoticeKind;

  // The rows first, the attachment rows and files last: no file goes under the new id before the
  // work note names it.
  saveAttachs_ = false;
  rc = InsertDB(0, nullptr);
  saveAttachs_ = true;
  if (rc != 0) return rc;
  // The id may be one a killed or rolled-back add gave back, whose note is still there: its users
  // were locked elsewhere when the settling above came to it, or its process is still undoing it.
  // Its undoing would remove this report's files. This add waits for it to be settled.
  if (left.For(GetObjID())) return kNippoAddBusy;
  // A rollback gives the id back and the next add takes it: until the commit the note stands for
  // everything written under it, and the notices wait for the commit.
  rc = operation.OpenWork(CQ8NippoWork::Kind::kAdd, GetObjID(), nullptr);
  if (rc != 0) return rc;
  rc = SaveAttachs();
  if (rc != 0) return rc;
  rc = SaveFormParts();
  if (rc != 0) {
    DeleteFormPartsFiles();
    return rc;
  }
  return operation.Commit();
}

int CQ8Nippo::ModifyNippo(int id, const char* attachSourceDir, bool saveAttachs) {
  if (id < 1) return kQ8NotFound;
  int rc = PrepareSave(attachSourceDir, saveAttachs);
  if (rc != 0) return rc;

  // The stored report; the locks and the new user rows follow this report's lists.
  CQ8Nippo old;
  CQ8NoticeTo recipients;
  CQ8NippoWorkLeft left;
  rc = OpenOperation(
      kNippoModifyBusy,
      [&] {
        old.set_detail(false);
        int read = old.Read(id);
        if (read != 0) return read;
        if (old.tanto().GetInt() != tanto_.GetInt()) return kNippoTantoMismatch;
        return LockStoredReport(this, id, {kLogModifyRecipients, kLogModifyLock, kNippoModifyBusy},
                                &recipients);
      },
      [id] { return std::vector<int>{id}; }, &left);
  if (rc != 0) return rc;
  ReportOperation operation(this);

  const int caseId = old.GetNmid();
  {
    CQ8NippoManage manage;
    rc = manage.Read(caseId);
    if (rc == 0) rc = CheckManageForModify(&manage);
    if (rc != 0) return rc;
  }
  {
    CQ8Nippo previous;
    rc = previous.SelectPrevInManage(caseId, id, false);
    if (rc != 0 && rc != kQ8NotFound) return rc;
    if (!previous.start_date().IsEmpty()) {
      rc = CheckAfterPrev(&previous);
      if (rc != 0) return rc;
    }
    CQ8Nippo next;
    rc = next.SelectNextInManage(caseId, id, false);
    if (rc != 0 && rc != kQ8NotFound) return rc;
    if (!next.start_date().IsEmpty()) {
      rc = CheckBeforeNext(&next);
      if (rc != 0) return rc;
    }
  }

  rc = PurgeUserLists();
  if (rc != 0) return rc;
  CQ8NoticePrivate notice;
  if (SetNoticeKind(&notice, this) != 0) return kNippoNoticeKind;

  // The old form parts and attachments must outlive a rollback: the new ones are staged beside
  // them and swapped in after the commit, with the notices (nippo/cq8nippowork.h).
  rc = operation.OpenWork(CQ8NippoWork::Kind::kModify, id, &recipients);
  if (rc != 0) return rc;
  stageAttachs_ = true;
  rc = UpdateDB(id);
  stageAttachs_ = false;
  if (rc == 0) rc = CQ8NippoStage::StageFormParts(this, operation.swap());
  if (rc == 0) rc = manageid_.Set(old.manageid().Get());
  if (rc != 0) return rc;

  if (!SameCustomer(dealer(), old.dealer()) || !SameCustomer(end_user(), old.end_user())) {
    // Without a manager after the clear only the customers are written; the product rows stay.
    CQ8NippoManage manage;
    manage.Clear();
    rc = manage.cdealer().Set(dealer().Get());
    if (rc == 0) rc = manage.cenduser().Set(end_user().Get());
    manage.SetUpdateSub(false);
    if (rc == 0) rc = manage.Update(caseId);
    if (rc != 0) return rc;
  }
  if (old.shohin().Compare(&shohin_) != 0) {
    CQ8NippoManage manage;
    rc = manage.SaveShohin(caseId, &shohin_);
    if (rc != 0) return rc;
  }

  rc = SetObjID(id);
  if (rc != 0) return rc;
  return operation.Commit();
}

int CQ8Nippo::DeleteNippo(int id) {
  Clear();
  if (id < 1) return kQ8NotFound;
  CQ8NoticeTo recipients;
  CQ8NippoWorkLeft left;
  int rc = OpenOperation(
      kNippoDeleteBusy,
      [&] {
        set_detail(false);
        const int read = Read(id);
        if (read != 0) return read;
        return LockStoredReport(this, id, {kLogDeleteRecipients, kLogDeleteLock, kNippoDeleteBusy},
                                &recipients);
      },
      [id] { return std::vector<int>{id}; }, &left);
  if (rc != 0) return rc;
  ReportOperation operation(this);

  std::string fileDir;
  rc = GetFileDir(&fileDir);
  if (rc != 0) return rc;
  CQ8Nippos reports;
  const int count = reports.GetCount(GetNmid());
  if (count < 0) return count;
  // The last report of a case goes with its case row; the schema removes the dependent rows.
  if (count <= 1) {
    CQ8NippoManage manage;
    rc = manage.Delete(GetNmid());
  } else {
    rc = DeleteDB(id);
  }
  if (rc != 0) return rc;

  // Nothing of the report's files goes before the commit: a rollback brings the rows back.
  rc = operation.OpenWork(CQ8NippoWork::Kind::kDelete, id, &recipients);
  if (rc != 0) return rc;
  return operation.Commit();
}
