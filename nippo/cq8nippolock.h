// The paper locks of the report module: each user's lock file is "q8user/<uid>/q8nippo/locksts".
// The report locks the users it concerns through a CQ8NippoLock before it changes their notices
// and files, and releases them all afterwards.
#pragma once

#include "core/object/cq8index.h"
#include "nippo/cxiopaperlock.h"
#include "nippo/cxiopaperlockstatus.h"

// The lock status of a user in the report module.
class CQ8NippoLockStatus : public CXioPaperLockStatus {
 public:
  CQ8NippoLockStatus() : CXioPaperLockStatus("q8nippo") {}
};

// The status index of a report lock set: user ids whose elements are CQ8NippoLockStatus records.
class CQ8IndexNippoLockStatus : public CQ8Index {
 public:
  CQ8IndexNippoLockStatus() = default;
  // A new CQ8NippoLockStatus; null when memory runs out.
  CQ8Object* NewItem() override;
};

class CQ8NippoLock : public CXioPaperLock {
 public:
  CQ8NippoLock() = default;
  // The status index goes first, then the lock set closes its files.
  ~CQ8NippoLock() override;

  // Makes a CQ8IndexNippoLockStatus when there is none: 0, or kQ8NoMemory with a line in the
  // message log.
  int CreateStatusIndex() override;
  void DeleteStatusIndex() override;
};
