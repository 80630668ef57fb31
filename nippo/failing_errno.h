// The error number a message-log line names: the one the failing call left, kept through the
// clean-up that follows the failure. Releasing locks and rolling files back make calls of their
// own, and each may leave errno behind (a removal that finds its file gone already leaves ENOENT
// and still succeeds), so errno read after them would name one of those calls instead.
//
//   if ((rc = Step()) != 0) {
//     const FailingErrno failing;  // taken before anything else runs
//     AppendLog("... errno=[%d]", ..., failing.value());
//     CleanUp();
//     return rc;  // errno is the failing call's again, for the caller's own line
//   }
#pragma once

#include <cerrno>

class FailingErrno {
 public:
  FailingErrno() : value_(errno) {}
  ~FailingErrno() { errno = value_; }
  FailingErrno(const FailingErrno&) = delete;
  FailingErrno& operator=(const FailingErrno&) = delete;

  int value() const { return value_; }

 private:
  int value_;
};
