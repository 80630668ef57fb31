// Lock-status records: the lock file of one user and module, "q8user/<uid>/<module>/locksts".
//
// A paper lock is the lock file held open for update with reads shared (nippo/cxiopaperlock.h).
// Holding the open file is the lock; what the file holds plays no part in it. The file is created
// empty when its user is first locked and is never removed by an unlock. When something writes it
// (Save, which the purge never calls) it holds record 1 with "status", "pid" and "msg".
#pragma once

#include <array>
#include <string>

#include "core/cq8string.h"
#include "core/object/cq8members.h"
#include "core/object/cq8object.h"

class CQ8Data;
class CQ8DataIO;

class CXioStatus : public CQ8Object {
 public:
  CXioStatus() = default;

  // "status", "pid", "msg" (ASCII case ignored): the member's result; kQ8UnknownKey for any
  // other key.
  int SetValue(const char* key, const char* value) override;
  // Clears status and pid; the user id and the message stay.
  void Clear() override;
  // "status", "pid" (always, as a number) and "msg", empty ones left out; the first failure.
  int WriteData(CQ8Data* data) override;
  // The three keys present in the record. Always 0.
  int ReadData(CQ8Data* data) override;

  // Takes the lock: switches io to its shared mode and opens the lock file for update in it,
  // creating the file and its folders when missing. The file stays held in io. kQ8FileBusy at
  // once, without a retry, when another handle holds the file open for update.
  virtual int Open(CQ8DataIO* io);
  // Writes the record as record 1 of the file held in io, in place.
  virtual int Save(CQ8DataIO* io);
  // True when another handle (another process, or this one through another object) holds the
  // lock file open for update. A free or missing file is not locked. This object's own binding
  // to a transaction is left alone.
  virtual bool IsLocked();

  CQ8Int& status() { return status_; }
  CQ8Int& pid() { return pid_; }
  CQ8Id& uid() { return uid_; }
  CQ8String& msg() { return msg_; }

 protected:
  // The status members by key (cxiopaperlockstatus.cpp).
  std::array<CQ8Member, 3> Members();

 private:
  CQ8Int status_;
  CQ8Int pid_;
  CQ8Id uid_;
  CQ8String msg_;
};

// The lock status of a user in one module.
class CXioPaperLockStatus : public CXioStatus {
 public:
  // The module name is cut to 63 bytes.
  explicit CXioPaperLockStatus(const char* module = "");

  // "q8user/<uid as a number>/<module>/locksts". kQ8Missing, with a line in the message log, when
  // the user id is empty or 0 or the module name is empty.
  int GetStoreName(std::string* out) override;

  const std::string& module_name() const { return module_; }

 private:
  std::string module_;
};
