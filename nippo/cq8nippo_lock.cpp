// The paper locks of a report: the users it concerns are locked on the report's lock set before
// their notices and files change (nippo/cxiopaperlock.h).
#include <cerrno>
#include <new>
#include <unordered_set>

#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippos.h"
#include "nippo/cq8notice.h"
#include "nippo/failing_errno.h"

namespace {

// The message log names a failure by its unit and its place in it; operators and their scripts
// know these places by number.
constexpr char kUnit[] = "cq8nippo_lock";
constexpr int kLogCreateNoMemory = 53;
constexpr int kLogLockCreate = 119;
constexpr int kLogLockNoSet = 124;
constexpr int kLogLockTo = 135;
constexpr int kLogLockRecipients = 150;
constexpr int kLogLockCopy = 165;
constexpr int kLogLockTanto = 180;
constexpr int kLogListRecipients = 256;
constexpr int kLogListLock = 266;

void LogLock(int line, int code, int tanto, const FailingErrno& failing) {
  AppendLog("[%s:%d] ret[%d] uid=[%d] errno=[%d]", kUnit, line, code, tanto, failing.value());
}

// The lock set of a purge. A lock asks for the user's record, and a purge meets the same users
// report after report: a user once locked, or found without a record, is answered at once for as
// long as the set holds its locks.
class PurgeLock : public CQ8NippoLock {
 public:
  int LockUser(int uid) override {
    if (status_index() != nullptr && tried_.count(uid) != 0) return 0;
    const int rc = CQ8NippoLock::LockUser(uid);
    if (rc == 0 && status_index() != nullptr) tried_.insert(uid);
    return rc;
  }
  void DeleteStatusIndex() override {
    tried_.clear();
    CQ8NippoLock::DeleteStatusIndex();
  }

 private:
  std::unordered_set<int> tried_;
};

}  // namespace

int CQ8Nippo::CreateLock() {
  if (lock_) return 0;
  lock_.reset(new (std::nothrow) CQ8NippoLock);
  if (!lock_) {
    AppendLog("[%s:%d] errno=[%d]", kUnit, kLogCreateNoMemory, errno);
    return kQ8NoMemory;
  }
  return 0;
}

void CQ8Nippo::DeleteLock() { lock_.reset(); }

void CQ8Nippo::Unlock() {
  if (!lock_) return;
  lock_->UnlockAll();
  DeleteLock();
}

int CQ8Nippo::Lock(CQ8Index* to, CQ8Index* copy, CQ8Index* recipients, int tanto) {
  if (!lock_) {
    if (int rc = CreateLock()) {
      LogLock(kLogLockCreate, rc, tanto, FailingErrno());
      return rc;
    }
    if (!lock_) {
      AppendLog("[%s:%d] errno=[%d]", kUnit, kLogLockNoSet, errno);
      return kQ8NoMemory;
    }
  }

  // Everyone whose files the operation may touch, the person in charge last.
  struct Step {
    CQ8Index* list;
    int line;
  };
  const Step kSteps[] = {{to, kLogLockTo}, {recipients, kLogLockRecipients}, {copy, kLogLockCopy}};
  int rc = 0;
  int line = 0;
  for (const Step& step : kSteps) {
    if (step.list == nullptr) continue;
    if ((rc = lock_->LockUsers(step.list)) != 0) {
      line = step.line;
      break;
    }
  }
  if (rc == 0 && tanto > 0 && (rc = lock_->LockUser(tanto)) != 0) line = kLogLockTanto;
  if (rc != 0) {
    const FailingErrno failing;
    LogLock(line, rc, tanto, failing);
    lockFailure_ = rc;
    // Dropping the set releases the locks of earlier reports too, and its transaction removes
    // the lock files this failure left new or empty.
    DeleteLock();
    return rc;
  }
  lock_->set_locked(true);
  return 0;
}

int CQ8Nippo::LockList(CQ8Nippos* reports) {
  if (reports == nullptr) return 0;
  if (!lock_) {
    lock_.reset(new (std::nothrow) PurgeLock);
    if (!lock_) {
      AppendLog("[%s:%d] errno=[%d]", kUnit, kLogCreateNoMemory, errno);
      return kQ8NoMemory;
    }
  }
  const int all = reports->count();
  for (int cnt = 0; cnt < all; ++cnt) {
    CQ8Nippo* report = reports->report(cnt);
    if (report == nullptr) continue;
    const int id = report->GetObjID();
    CQ8NoticeTo recipients;
    errno = 0;
    int rc = recipients.Read(id);
    if (rc != 0 && rc != kQ8NotFound) {
      const FailingErrno failing;
      AppendLog("[%s:%d] ret[%d] id=[%d] cnt_all=[%d] cnt=[%d] errno=[%d]", kUnit,
                kLogListRecipients, rc, id, all, cnt, failing.value());
      Unlock();
      return rc;
    }
    // A report without an index notified no one: Read leaves the list empty.
    const int tanto = report->tanto().GetInt();
    rc = Lock(&report->other_to(), &report->copyto(), &recipients, tanto);
    if (rc != 0) {
      const FailingErrno failing;
      AppendLog("[%s:%d] ret[%d] id=[%d] tanto=[%d] cnt_all=[%d] cnt=[%d] errno=[%d]", kUnit,
                kLogListLock, rc, id, tanto, all, cnt, failing.value());
      Unlock();
      return rc;
    }
  }
  return 0;
}
