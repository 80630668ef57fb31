// Why a step of the store failed, as the platform said it at the call that failed.
//
// A rollback or a recovery that cannot complete reports its cause. By the time it reports, the
// step has closed handles and removed files on its way out, and each of those calls may leave
// errno or the platform error behind: read then, either names a cleanup call's outcome, not the
// failure's. So the failing call saves its own error channel at once (the platform error for the
// handle calls, errno for the runtime-style ones), with its name and the path it was given, and
// the report reads only what was saved.
#pragma once

#include <string>

#include "platform/platform.h"

struct CQ8DataFault {
  // The first failure of a step is its cause: a later save keeps it.
  // A handle call (CreateFile, SetFilePointer, CopyHandle, ...): the platform error.
  void SaveError(const char* call, const std::string& path);
  void SaveError(const char* call, const std::string& path, platform::Error kind);
  // A runtime-style call (Remove, MakeParentDirs, ...): errno.
  void SaveErrno(const char* call, const std::string& path);
  bool failed() const { return call != nullptr; }
  // "call=[...] path=[...] errno=[...] error=[...]", or "call=[]" when no call failed (a step
  // that found nothing to work with).
  std::string Describe() const;

  const char* call = nullptr;
  std::string path;
  int err = 0;  // errno of a runtime-style call, 0 for a handle call
  platform::Error error = platform::Error::kNone;
};

// Reports a step of a rollback or recovery that could not complete to the store's reporter.
void ReportDataIO(const char* step, int code, const std::string& dataPath,
                  const std::string& backupPath, const CQ8DataFault& fault);
