#include "nippo/cxiopaperlock.h"

#include <cerrno>
#include <string>

#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cxiopaperlockstatus.h"

namespace {

// The message log names a failure by its unit and its place in it; operators and their scripts
// know these places by number.
constexpr char kUnit[] = "cxiopaperlock";
constexpr int kLogUsersIndexFailed = 189;
constexpr int kLogUsersNoIndex = 198;
constexpr int kLogUsersUser = 218;
constexpr int kLogUserIndexFailed = 301;
constexpr int kLogUserNoIndex = 310;
constexpr int kLogUserList = 327;
constexpr int kLogUserRecord = 351;
constexpr int kLogUserStatusAdd = 362;
constexpr int kLogUserStatusId = 378;
constexpr int kLogUserOpen = 391;

void LogUser(int line, int code, int uid) {
  AppendLog("[%s:%d] ret[%d] uid=[%d] errno=[%d]", kUnit, line, code, uid, errno);
}

// The user list's element with the id; null when none has it.
CQ8User* FindUser(CQ8Users* users, int uid) {
  for (int k = users->count() - 1; k >= 0; --k) {
    CQ8User* user = users->user(k);
    if (user != nullptr && user->GetObjID() == uid) return user;
  }
  return nullptr;
}

}  // namespace

CXioPaperLock::CXioPaperLock() {
  // The users are read one by one as they are locked; the list itself is never read whole.
  users_.set_detail(false);
}

CXioPaperLock::~CXioPaperLock() = default;

int CXioPaperLock::CreateStatusIndex() { return 0; }

void CXioPaperLock::DeleteStatusIndex() {}

int CXioPaperLock::LockUsers(CQ8Index* users) {
  used_ = true;
  if (!status_index_) {
    if (int rc = CreateStatusIndex()) {
      AppendLog("[%s:%d] ret[%d] errno=[%d]", kUnit, kLogUsersIndexFailed, rc, errno);
      return rc;
    }
    if (!status_index_) {
      AppendLog("[%s:%d] errno=[%d]", kUnit, kLogUsersNoIndex, errno);
      return kQ8NoMemory;
    }
  }
  if (users == nullptr) return 0;
  const int all = users->count();
  for (int cnt = 0; cnt < all; ++cnt) {
    const CQ8Object* user = users->item(cnt);
    if (user == nullptr) continue;
    const int uid = user->GetObjID();
    const int rc = LockUser(uid);
    if (rc == 0 || rc == kQ8NotFound) continue;
    AppendLog("[%s:%d] ret[%d] uid=[%d] cnt_all=[%d] cnt=[%d] errno=[%d]", kUnit, kLogUsersUser, rc,
              uid, all, cnt, errno);
    return rc;
  }
  return 0;
}

int CXioPaperLock::LockUser(int uid) {
  used_ = true;
  if (!status_index_) {
    if (int rc = CreateStatusIndex()) {
      AppendLog("[%s:%d] ret[%d] errno=[%d]", kUnit, kLogUserIndexFailed, rc, errno);
      return rc;
    }
    if (!status_index_) {
      LogUser(kLogUserNoIndex, 0, uid);
      return kQ8NoMemory;
    }
  }
  if (!status_index_->NotContains(uid)) return 0;

  int rc = users_.AddID(uid, false);
  if (rc != 0) {
    LogUser(kLogUserList, rc, uid);
    return rc;
  }
  CQ8User* user = FindUser(&users_, uid);
  rc = user != nullptr ? user->Read(uid) : kQ8NoMemory;
  if (rc != 0) {
    users_.RemoveByID(uid);
    // A user id that names no user (a user deleted since the report was written) needs no lock.
    if (rc == kQ8NotFound) return 0;
    LogUser(kLogUserRecord, rc, uid);
    return rc;
  }

  if ((rc = status_index_->AddID(uid, false)) != 0) {
    LogUser(kLogUserStatusAdd, rc, uid);
    DeleteStatusIndex();
    return rc;
  }
  auto* status = static_cast<CXioStatus*>(status_index_->item(status_index_->count() - 1));
  if ((rc = status->uid().Set(std::to_string(uid).c_str())) != 0) {
    LogUser(kLogUserStatusId, rc, uid);
    DeleteStatusIndex();
    return rc;
  }
  if ((rc = status->Open(&work_)) != 0) {
    // The open's own cause (EMFILE when descriptors ran out), kept past the clean-up for the
    // callers' lines too.
    const int error = errno;
    LogUser(kLogUserOpen, rc, uid);
    DeleteStatusIndex();
    errno = error;
    return rc;
  }
  return 0;
}

void CXioPaperLock::UnlockAll() {
  if (status_index_) {
    // Last first, so that the transaction's slots shrink away with the locks.
    for (int k = status_index_->count() - 1; k >= 0; --k) {
      CQ8Object* status = status_index_->item(k);
      if (status != nullptr && work_.GetRecordSet(status) != nullptr) work_.CloseSlot(status);
    }
  }
  // With every lock released, a failure recorded while taking them concerns no open file: left
  // recorded, it would roll back the locks this set takes later.
  if (work_.slot_count() == 0) work_.set_failure(0);
  DeleteStatusIndex();
}
