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
#include "core/db/cddbconnection.h"
#include "core/db/nunvlist.h"
#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippodelstatus.h"
#include "nippo/nippo_tables.h"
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

// Whether the report database in dbDir may hold a report: false only where it surely holds none
// (no file, an empty one, or one read and found without a report row). A database that cannot be
// read may hold any. The look opens it for reading only, so that it changes nothing and makes
// nothing beside it.
bool MayHoldReports(const std::string& dbDir) {
  platform::FileStat st;
  const Look look = LookAt(dbDir + "\\" + kNippoDBFile, &st);
  if (look == Look::kNotThere || (look == Look::kThere && (st.isDirectory || st.size == 0))) {
    return false;
  }
  CdDBConnection_LITE db;
  db.set_read_only(true);
  NUNVList routes(NUNVList::kDefaultCapacity);
  constexpr int kNoBusyTimeout = -1;  // the connection's own tries, as the purge's open
  if (routes.AddString(kNippoRoutePrefix, kNippoDBFile) != 0 ||
      db.Open(dbDir.c_str(), 0, &routes, 0, kNoBusyTimeout) != 0) {
    return true;
  }
  const std::string sql = std::string("SELECT 1 FROM ") + kNippoTable + " LIMIT 1";
  const bool none = db.Query(sql.c_str(), "") == 0 && db.IsEOF();
  db.Close();
  return !none;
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
  // A data directory that is away (an unmounted volume) while the database holds reports: the
  // purge would take their rows, never reach their files and notices, which would stay for good
  // once the volume is back, and make an empty data directory in its place. Without the data
  // directory there are no settings to move the database, so it is the default one.
  if (data == Look::kNotThere && MayHoldReports(GetDefaultDBDir())) return kExitUsage;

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
