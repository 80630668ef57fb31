#include "core/object/appdb.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/cq8string.h"
#include "core/db/cddb.h"
#include "core/db/dbcodes.h"
#include "core/db/nunvlist.h"
#include "core/db/q8cddb.h"
#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/cq8datanote.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "platform/platform.h"

namespace {

// Layer codes that no operation of this system raises keep their translations all the same.
struct Translation {
  int db;
  int app;
};

constexpr Translation kTranslations[] = {
    {kDBOpenFailed, kAppDBOpenFailed},
    {kDBUnused2, kAppDB2},
    {kDBCloseFailed, kAppDBCloseFailed},
    {kDBCommitFailed, kAppCommitFailed},
    {kDBRollbackFailed, kAppRollbackFailed},
    {kDBStatementFailed, kAppDBFailed},
    {kDBColumnName, kAppColumnName},
    {kDBStepFailed, kAppStepFailed},
    {kDBForeignKey, kAppForeignKey},
    {kDBBusy, kAppDBBusy},
    {kDBConstraint, kQ8Constraint},
    {kDBUnused13, kQ8GroupMissing},
    {kDBUnused14, kValueTooLong},
    {kDBUnused15, kAppDBBusy},
    {kDBNullArgument, kQ8NullArgument},
    {kDBNoColumn, kQ8NotFound},
    {kDBNothingOpen, kAppDBInputsMissing},
    {kDBNoMemory, kQ8NoMemory},
    {kDBBadCounter, kAppBadCounter},
    {kDBRowOutOfRange, kQ8NotFound},
    {kDBNoRowUpdated, kQ8NotFound},
    {kDBNoStoredSql, kAppNoStoredSql},
    {kDBEmptyStoredSql, kAppEmptyStoredSql},
};

bool g_dbOpen = false;

std::vector<std::unique_ptr<AppDBFollower>>& Followers() {
  static std::vector<std::unique_ptr<AppDBFollower>> followers;
  return followers;
}

// Takes the queue first: a follower may begin and end a transaction of its own.
void RunFollowers(bool committed) {
  std::vector<std::unique_ptr<AppDBFollower>> followers = std::move(Followers());
  Followers().clear();
  for (auto& follower : followers) {
    if (committed) {
      follower->Committed();
    } else {
      follower->RolledBack();
    }
  }
}

// The directory text and the file name had to fit a buffer of 1024 bytes: the name, the
// separator and the NUL take the other 14.
constexpr size_t kDBPathMax = 1024;
constexpr size_t kDBPathReserve = 14;

// The application's commit waits out readers of the file: 10 tries, a second after each busy one.
constexpr int kCommitTries = 10;
// The line of the log entry of a commit whose folder could not be synced.
constexpr char kUnit[] = "appdb";
constexpr int kLogCommitSync = 190;
constexpr int kCommitPauseSeconds = 1;

// SQLite's busy handler off: the connection does its own counted retries.
constexpr int kNoBusyTimeout = -1;

constexpr const char* kTableGroups[] = {"Q8TM_COM", "Q8TM_CUSTOM", "Q8TM_SHOHIN", "Q8TT_NIPPO",
                                        "Q8TT_INFO"};

const char* TableGroup(const char* table) {
  for (const char* group : kTableGroups) {
    if (std::strncmp(table, group, std::strlen(group)) == 0) return group;
  }
  return table;
}

bool IsBegun(const char* group) {
  const CQ8IndexString& begun = GetBegunTableList();
  for (int i = 0; i < begun.count(); ++i) {
    if (std::strcmp(begun.StringAt(i), group) == 0) return true;
  }
  return false;
}

}  // namespace

int ToAppError(int code) {
  if (code > kDBFamilyTop) return code;
  for (const Translation& t : kTranslations) {
    if (t.db == code) return t.app;
  }
  return kAppDBFailed;
}

CdDBConnection_LITE* GetAppConnection() {
  CQ8BaseApp* app = GetApp();
  return app != nullptr ? &app->connection() : nullptr;
}

bool IsAppDBOpen() { return g_dbOpen; }
void ClearAppDBOpen() { g_dbOpen = false; }

void CloseApp() {
  CQ8BaseApp* app = GetApp();
  if (app == nullptr) return;
  if (IsAppDBOpen()) {
    ClearAppDBOpen();
    app->connection().Close();
  }
  DestroyApp();
}

int OpenNippoDB(const char* directory) {
  CdDBConnection_LITE* conn = GetAppConnection();
  if (conn == nullptr) return kQ8NoApp;
  if (directory == nullptr || *directory == '\0') return kAppDBOpenFailed;
  if (std::strlen(directory) + kDBPathReserve >= kDBPathMax) return kAppNoDBFile;

  std::string path = directory;
  if (!EndsInSeparator(directory)) path += '\\';
  path += kNippoDBFile;
  // Never created here: an empty file would be a database without the report tables.
  if (GetFileSizeShared(path) <= 0) return kAppNoDBFile;

  NUNVList routes(NUNVList::kDefaultCapacity);
  const int rc = routes.AddString(kNippoRoutePrefix, kNippoDBFile);
  if (rc != 0) return rc;
  if (conn->Open(directory, 0, &routes, 0, kNoBusyTimeout) != 0) return kAppDBOpenFailed;
  g_dbOpen = true;
  return 0;
}

int OpenAppDB() {
  CQ8BaseApp* app = GetApp();
  if (app == nullptr) return kQ8NoApp;
  // The setting holds fewer bytes than the trace path, so the copy always fits.
  if (!app->sqlpath().IsEmpty()) app->connection().SetTracePath(app->sqlpath().Get());
  if (app->dbdirdata().IsEmpty()) {
    const int rc = app->dbdirdata().Set(GetDefaultDBDir().c_str());
    if (rc != 0) return rc;
  }
  return OpenNippoDB(app->dbdirdata().Get());
}

int CommitAppDB() {
  CdDBConnection_LITE* conn = GetAppConnection();
  if (conn == nullptr) return kQ8NoApp;
  conn->set_commit_tries(kCommitTries);
  conn->set_commit_pause(kCommitPauseSeconds);
  const int rc = conn->Commit();
  if (rc != 0) {
    AppendLog("ret[%d]", rc);
    return kAppCommitFailed;
  }
  GetBegunTableList().Clear();
  // SQLite's full sync leaves the removal of the rollback journal, its commit point, to the disk's
  // own time: a power loss can bring the journal back and the next open roll the commit back
  // under files its followers had changed. The folder's sync makes the removal last first. (A
  // database in WAL mode, which this connection never asks for, needs none: SQLite syncs its log.)
  if (DataIOSync() && *conn->directory() != '\0' &&
      platform::FlushDirectory(conn->directory()) != 0) {
    // The rows are committed for every reader but may not outlast a power loss: the followers
    // are dropped, not run, so that their work is left to its notes and done by whoever settles
    // them with what the database then holds. The commit stays a success; it cannot be undone.
    WriteLogEntry("[%s:%d] dir=[%s] errno=[%d]", kUnit, kLogCommitSync, conn->directory(), errno);
    DropAppDBFollowers();
    return 0;
  }
  RunFollowers(true);
  return 0;
}

void RollbackAppDB() {
  CdDBConnection_LITE* conn = GetAppConnection();
  if (conn == nullptr) return;
  conn->Rollback();
  GetBegunTableList().Clear();
  RunFollowers(false);
}

void QueueAppDBFollower(std::unique_ptr<AppDBFollower> follower) {
  if (follower) Followers().push_back(std::move(follower));
}

void DropAppDBFollowers() { Followers().clear(); }

int AppDBFollowerCount() { return static_cast<int>(Followers().size()); }

int BeginTable(const char* table) {
  CdDBConnection_LITE* conn = GetAppConnection();
  if (conn == nullptr) return kQ8NoApp;
  if (table == nullptr || *table == '\0') return 0;
  const char* group = TableGroup(table);
  if (IsBegun(group)) return 0;
  if (conn->BeginImmediate(group) != 0) return kAppDBBusy;
  return GetBegunTableList().AddString(group);
}
