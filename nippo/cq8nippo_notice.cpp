// Delivery and removal of a report's notices (nippo/cq8notice.h). Callers hold the paper locks of
// the users concerned. Each file change is closed in its own transaction, so a failure halfway
// leaves what was done before it: the callers log it and the next removal finishes the job.
#include <cerrno>

#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8notice.h"
#include "nippo/nippo_codes.h"

namespace {

constexpr char kUnit[] = "cq8nippo_notice";
constexpr int kLogRecipients = 192;

constexpr int kBoxDelivered = 1;
constexpr int kBoxOther = 2;

// Whether the list holds the id.
bool Holds(CQ8Index* list, int id) {
  for (int k = 0; k < list->count(); ++k) {
    const CQ8Object* item = list->item(k);
    if (item != nullptr && item->GetObjID() == id) return true;
  }
  return false;
}

// The report's record into box 1 of the user, last, and the report into the user's count.
int Deliver(const char* uid, int reportId, CQ8NoticePrivate* notice) {
  if (int rc = notice->SaveToBox(uid, kBoxDelivered, reportId, true)) return rc;
  CQ8NoticeCount count;
  return count.Add(uid, reportId);
}

// The report out of both boxes and the count of the user. Missing files and records are no
// failure: a user may never have opened a box, and a removal may be finishing an earlier one.
int Withdraw(const char* uid, int reportId) {
  CQ8NoticePrivate box;
  int rc = box.DeleteFromBox(uid, kBoxDelivered, reportId);
  if (rc != 0 && rc != kQ8NotFound) return rc;
  rc = box.DeleteFromBox(uid, kBoxOther, reportId);
  if (rc != 0 && rc != kQ8NotFound) return rc;
  CQ8NoticeCount count;
  rc = count.Remove(uid, reportId);
  return rc == kQ8NotFound ? 0 : rc;
}

}  // namespace

int CQ8Nippo::SetNoticeKind(CQ8NoticePrivate* notice, CQ8Nippo* report) {
  notice->Clear();
  if (report->other_to().count() > 0 || report->copyto().count() > 0) {
    if (notice->SetValue("kind", "1") != 0) return kNippoNoticeKind;
  }
  return 0;
}

int CQ8Nippo::AddNotice(int reportId, CQ8Nippo* report, CQ8NoticePrivate* notice) {
  CQ8UserItems& to = report->other_to();
  CQ8UserItems& copy = report->copyto();
  // The recipient index first: it is what a later removal goes by, so it must name every user a
  // box or count was written for, also when this stops halfway.
  CQ8NoticeTo index;
  if (int rc = index.AddUsers(reportId, &to)) return rc;
  if (int rc = index.AddUsers(reportId, &copy)) return rc;
  for (int k = 0; k < to.count(); ++k) {
    const CQ8Object* user = to.item(k);
    if (user == nullptr) continue;
    if (int rc = Deliver(user->id().Get(), reportId, notice)) return rc;
  }
  if (int rc = notice->copyflg().Set("1")) return rc;
  for (int k = 0; k < copy.count(); ++k) {
    const CQ8Object* user = copy.item(k);
    // A copy user who is a to-user has the report as a to-user already.
    if (user == nullptr || Holds(&to, user->GetObjID())) continue;
    if (int rc = Deliver(user->id().Get(), reportId, notice)) return rc;
  }
  return 0;
}

int CQ8Nippo::DeleteNotice(CQ8Nippo* report, CQ8NoticeTo* recipients) {
  const int reportId = report->GetObjID();
  CQ8NoticeTo read;
  if (recipients == nullptr) {
    recipients = &read;
    errno = 0;
    const int rc = read.Read(reportId);
    if (rc != 0 && rc != kQ8NotFound) {
      AppendLog("[%s:%d] ret[%d] id=[%d] errno=[%d]", kUnit, kLogRecipients, rc, reportId, errno);
      return rc;
    }
  }
  if (recipients->count() == 0) return 0;
  for (int k = 0; k < recipients->count(); ++k) {
    const CQ8Object* user = recipients->item(k);
    if (user == nullptr) continue;
    if (int rc = Withdraw(user->id().Get(), reportId)) return rc;
  }
  report->other_to().Clear();
  report->copyto().Clear();
  // An index left behind is no idle leftover: a modify's delivery adds its new users to it, and it
  // would go on naming the users just withdrawn.
  CQ8NoticeTo index;
  return index.RemoveFile(reportId);
}

int CQ8Nippo::DeleteTantoNotice(CQ8Nippo* report) {
  return Withdraw(report->tanto().Get(), report->GetObjID());
}
