// The process-wide state a settings object brings with it: the object itself, the database-open
// flag, the begun table groups, the log target and the store's reporter. A fixture that makes a
// settings object holds a ScopedAppState, so that no test finds one another test left and none
// leaves one behind.
#pragma once

#include "core/log.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/cq8dataio.h"

namespace q8test {

class ScopedAppState {
 public:
  ScopedAppState() { Reset(); }
  ~ScopedAppState() { Reset(); }
  ScopedAppState(const ScopedAppState&) = delete;
  ScopedAppState& operator=(const ScopedAppState&) = delete;

  // As at the start of the process: no settings object, no database open, nothing begun, no log.
  static void Reset() {
    CloseApp();
    ClearAppDBOpen();  // set by a test without a settings object too
    GetBegunTableList().Clear();
    SetLogFile(nullptr);
    SetDataIOReporter(nullptr);
  }
};

}  // namespace q8test
