// Paper locks: the lock set of one operation. Before an operation changes the notices and files
// that concern some users, it locks each of them: the user's lock file
// (nippo/cxiopaperlockstatus.h) is held open for update with reads shared, in one transaction of
// the lock set, until UnlockAll. Other processes (the web application, another run of the tool) can
// still read the file but cannot take it, and a lock that another process holds fails at once:
// nothing ever waits for a paper lock, so two operations can never wait for each other.
//
// Within one lock set a user is locked once, however many lists name it. A user without a user
// record is passed over. Lock files are created empty, never written, and never removed by an
// unlock. A lock set destroyed without UnlockAll closes its files through its transaction: when a
// failure was recorded there (a lock file that was missing or empty when taken in any slot but
// the first, or a refused open in such a slot), the files that were new or empty are removed and
// the others left as they were.
//
// The status records live in a status index that a subclass makes (CreateStatusIndex); its
// elements must be CXioStatus records. The base class makes none, so it locks nothing.
#pragma once

#include <memory>

#include "core/object/cq8dataio.h"
#include "core/object/cq8index.h"
#include "core/object/cq8object.h"
#include "core/object/cq8user.h"

class CXioPaperLock : public CQ8Object {
 public:
  CXioPaperLock();
  // Closes every lock file still held (see above).
  ~CXioPaperLock() override;

  // Locks the user of every element of the list, in order. A user without a record is passed
  // over; the first other failure is logged and returned, the users locked before it staying
  // locked. A null list locks nothing.
  virtual int LockUsers(CQ8Index* users);
  // Locks one user: 0 when it is locked already in this set, or has no user record; kQ8FileBusy
  // at once when another process holds its lock file; another failure after logging it, in which
  // case the status index is dropped (the lock files stay held until the set goes).
  virtual int LockUser(int uid);
  // Releases every lock of the status index without any rollback and drops the index. The lock
  // files stay as they are; the user list keeps its entries.
  virtual void UnlockAll();
  // Makes the status index when there is none. Base: makes none, 0.
  virtual int CreateStatusIndex();
  // Drops the status index. Base: nothing.
  virtual void DeleteStatusIndex();

  // Set by the report once every user of its lists is locked; nothing reads it.
  bool locked() const { return locked_; }
  void set_locked(bool on) { locked_ = on; }
  // Set by the first lock attempt; nothing reads it.
  bool used() const { return used_; }
  // Every user for which a lock was tried and whose record exists, with that record.
  CQ8Users& users() { return users_; }
  // The status records of the users locked now; null before the first lock and after a release.
  CQ8Index* status_index() const { return status_index_.get(); }
  // The transaction that holds the lock files.
  const CQ8DataIO& work() const { return work_; }

 protected:
  std::unique_ptr<CQ8Index> status_index_;

 private:
  bool locked_ = false;
  CQ8Users users_{true};
  CQ8DataIO work_;
  bool used_ = false;
};
