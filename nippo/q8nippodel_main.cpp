// q8nippodel DATAROOT YYYYMM: purges every report case with a report dated up to the last day of
// the month, run by an administrator or a scheduler while the web application keeps working on
// the same data root.
//
// The run-status record ("q8nippo/status" under the data directory) holds 1 while a run is under
// way and 0 or the failing code when it has ended; a 1 left behind is a run that stopped during
// its set-up or was killed. The process exit code is 0 for success and 1 for a failed run; the
// set-up failures return their own negative codes, of which the shell sees the low byte.
#include <cstring>
#include <string>

#include "core/cq8date.h"
#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippodelstatus.h"
#include "platform/platform.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitStatusBusy = 98;
constexpr int kExitUsage = 99;

constexpr int kStatusRunning = 1;

// Schedulers cannot always pass a blank inside an argument; '*' stands for one.
void UnmaskBlanks(char* root) {
  for (char* c = root; *c != '\0'; ++c) {
    if (*c == '*') *c = ' ';
  }
}

// The last day of the month YYYYMM as YYYYMMDD into *out; a month that is no date gives the
// date check's code.
int LastDayOf(const char* month, std::string* out) {
  CQ8DateStr first;
  const std::string text = std::string(month) + "01";
  if (int rc = first.Set(text.c_str())) return rc;
  // The 31st clamped to the month's length. Going to the first of the next month and back one
  // day gives the same day, except after December 9999, whose next month has a five-digit year
  // that the date arithmetic reads as some day of the year 999.
  std::string last = first.Get();
  last.replace(6, 2, "31");
  *out = AddMonths(last.c_str(), 0);
  return 0;
}

// kThere for a directory, kNotThere for nothing or something else at path, kUnknown when the
// look failed.
Look DirectoryAt(const std::string& path) {
  platform::FileStat st;
  const Look look = LookAt(path, &st);
  return look == Look::kThere && !st.isDirectory ? Look::kNotThere : look;
}

}  // namespace

int main(int argc, char** argv) {
  // Every user a purge concerns keeps a lock file open until the end of the run.
  platform::RaiseHandleLimit();
  CQ8Nippo owner;
  CQ8NippoDelStatus status;
  if (argc < 3) return kExitUsage;
  // An empty root would put every directory at the file-system root.
  if (argv[1][0] == '\0') return kExitUsage;
  UnmaskBlanks(argv[1]);
  // A mistyped root must not become a new tree: the first status write would make its folders.
  if (DirectoryAt(argv[1]) != Look::kThere) return kExitUsage;
  // Too long for the derived directories: the settings file cannot be named, a settings failure.
  if (SetBasePaths(argv[1]) != 0) return kQ8OpenFailed;
  // A directory with neither a data directory nor the default database directory (a parent
  // typed for the root) is no root either. Without the data directory there are no settings to
  // move the database elsewhere, so these two are all a root can show.
  // A look that fails shows nothing: no root is taken on it.
  const Look data = DirectoryAt(GetDataDir());
  if (data == Look::kUnknown) return kExitUsage;
  if (data == Look::kNotThere && DirectoryAt(GetDefaultDBDir()) != Look::kThere) {
    return kExitUsage;
  }

  if (int rc = InitApp()) return rc;

  int result = status.WriteStatus(kStatusRunning);
  if (result == kQ8FileBusy) return kExitStatusBusy;
  if (result == 0) {
    if (int rc = OpenAppDB()) return rc;
    std::string lastDay;
    if (int rc = LastDayOf(argv[2], &lastDay)) return rc;
    result = owner.DeleteBefore(lastDay.c_str());
  }

  if (result < 0) {
    RollbackAppDB();
    WriteLog();
  } else {
    result = CommitAppDB();
    if (result != 0) RollbackAppDB();
  }
  CloseApp();
  status.WriteStatus(result);
  return result == 0 ? kExitOk : kExitFailed;
}
