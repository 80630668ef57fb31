// The purge by month: every case with a report dated up to a day goes, with all its reports and
// what hangs off them in the data-file tree.
//
// The database changes only by the case rows; the schema's triggers take the reports and their
// rows with them. All of it happens in one write transaction that the caller ends, so a failure
// restores every row. Files cannot be rolled back: they are removed last, after every row is
// deleted and every user concerned is locked, and a failure among them leaves what was removed
// before it removed. The next run finds the same cases again and finishes the job.
#include <cerrno>
#include <string>

#include "core/cq8date.h"
#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/cq8index.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippomanage.h"
#include "nippo/cq8nippos.h"
#include "nippo/failing_errno.h"
#include "nippo/nippo_codes.h"
#include "nippo/nippo_tables.h"

namespace {

constexpr char kUnit[] = "cq8nippo";
constexpr int kLogLock = 3031;

}  // namespace

int CQ8Nippo::DeleteBefore(const char* day) {
  if (day == nullptr || *day == '\0') return kNippoNoDay;
  CQ8DateStr date;
  int rc = date.Set(day);
  if (rc != 0) return rc;

  rc = BeginTable(kNippoTable);
  if (rc != 0) return rc == kAppDBBusy ? kNippoDeleteBusy : rc;

  CQ8Nippos reports;
  CQ8Index cases;
  rc = reports.SelectForDelete(date.Get(), &cases);
  if (rc != 0 && rc != kQ8NotFound) return rc;
  if (reports.count() == 0) return 0;

  // Every user any of the reports concerns, before anything changes: a user another process has
  // locked ends the purge with nothing done.
  rc = LockList(&reports);
  if (rc != 0) {
    const FailingErrno failing;
    AppendLog("[%s:%d] ret[%d] date=[%s] errno=[%d]", kUnit, kLogLock, rc, day, failing.value());
    if (rc == kQ8FileBusy) rc = kNippoDeleteBusy;
    Unlock();
    return rc;
  }

  for (int k = 0; k < cases.count(); ++k) {
    const CQ8Object* item = cases.item(k);
    if (item == nullptr) continue;
    CQ8NippoManage manage;
    rc = manage.Delete(item->GetObjID());
    if (rc != 0 && rc != kQ8NotFound) {
      Unlock();
      return rc;
    }
  }

  const bool haveFileDir = !::GetFileDir().empty();
  for (int k = 0; k < reports.count(); ++k) {
    CQ8Nippo* report = reports.report(k);
    if (report == nullptr) continue;
    if ((rc = DeleteNotice(report, nullptr)) != 0 || (rc = DeleteTantoNotice(report)) != 0) {
      Unlock();
      return rc;
    }
    // A directory that stays (a file held open by a reader) is no reason to stop: its report
    // is gone from the database, and nothing refers to the directory any more.
    report->DeleteFormParts();
    std::string attachments;
    // Without a file directory the path would start at the file-system root.
    if (haveFileDir && report->GetFileDir(&attachments) == 0 && !attachments.empty()) {
      RemoveTree(attachments);
    }
  }
  Unlock();
  return 0;
}
