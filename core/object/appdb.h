// The report database of the application: the one connection, which the settings object embeds,
// opened on "q8nippo.db", committed and rolled back with the application's tries, and its write
// transactions begun once per table group.
//
// Table groups: a table belongs to the first of "Q8TM_COM", "Q8TM_CUSTOM", "Q8TM_SHOHIN",
// "Q8TT_NIPPO" and "Q8TT_INFO" that prefixes its name; a table of none is its own group. The
// groups on which "BEGIN IMMEDIATE" has succeeded are kept in the global begun-table list
// (GetBegunTableList) until the next successful commit or the next rollback, so that each is
// begun once per transaction: SQLite refuses a second "BEGIN IMMEDIATE" on a file already in one.
//
// Without the settings object every operation gives kQ8NoApp, or does nothing.
#pragma once

#include <memory>

#include "core/db/appcodes.h"
#include "core/db/cddbconnection.h"

// Translates a database-layer code (-10010xxx) into the application's: the table in appdb.cpp,
// a few to the store's own codes for not found, constraint, memory, null argument and too long;
// every other code of -10010000 or below gives kAppDBFailed. Codes above -10010000 come back
// unchanged. Object-level operations translate every layer code before returning it.
int ToAppError(int code);

// The database file and the one route of the report database: every statement must name a table
// whose name contains the prefix.
constexpr const char* kNippoDBFile = "q8nippo.db";
constexpr const char* kNippoRoutePrefix = "Q8TT_NIPPO";

// Opens kNippoDBFile in directory (which may end in '\' or '/', or in neither). 0; kQ8NoApp;
// kAppDBOpenFailed for an empty directory or a failed open; kAppNoDBFile for a directory of
// 1010 bytes or more, or a missing or empty file (which is never created here); or the route
// list's code. On success the database-open flag is set.
int OpenNippoDB(const char* directory);
// Points the connection's trace at the setting "sqlpath" when it is set, fills an empty
// "dbdirdata" with the default database directory, and opens the report database there.
int OpenAppDB();
// COMMIT with 10 tries, pausing a second after each busy one. 0 clears the begun-table list and
// then runs the followers; kAppCommitFailed (logged as "ret[%d]" with the connection's code)
// leaves the list and the followers for the rollback that must follow. kQ8NoApp. With the store's
// sync on (SetDataIOSync) the database's folder is synced before the followers run; when that
// sync fails the commit is still 0, but the followers are dropped (DropAppDBFollowers) and the
// failure written to the log.
int CommitAppDB();
// ROLLBACK of every file in a transaction, whatever it gives, the begun-table list cleared, and
// the followers told.
void RollbackAppDB();

// Work on files that has to wait for the end of the current transaction, because the files must
// agree with rows the transaction changes. CommitAppDB calls Committed on each follower, in the
// order queued, once the commit has succeeded; RollbackAppDB calls RolledBack. Either way the
// queue is emptied and the followers destroyed. Their outcome is their own: a commit that
// succeeded stays a success.
class AppDBFollower {
 public:
  virtual ~AppDBFollower() = default;
  virtual void Committed() = 0;
  virtual void RolledBack() = 0;
};
void QueueAppDBFollower(std::unique_ptr<AppDBFollower> follower);
// Destroys the queued followers without calling them, as the end of the process would (DestroyApp
// does): whatever they held is left for whoever settles it next.
void DropAppDBFollowers();
// The followers queued.
int AppDBFollowerCount();
// "BEGIN IMMEDIATE" for table's group unless the group is begun already (0). 0; kQ8NoApp;
// kAppDBBusy when the begin stays busy or fails (a group whose name holds no route prefix
// cannot be begun); or the list's code. A null or empty name begins nothing (0).
int BeginTable(const char* table);

// Whether the report database was opened; the entry function closes the connection while it is.
bool IsAppDBOpen();
void ClearAppDBOpen();
// The end of a run: the report database's connection closed as it stands (the caller has
// committed or rolled back) while the settings object that owns it still exists, then the
// settings object destroyed. Nothing to do without a settings object.
void CloseApp();

// The settings object's connection; null without the settings object.
CdDBConnection_LITE* GetAppConnection();
