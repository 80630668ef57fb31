// The application settings of the process, the in-memory message log and the process-wide
// globals.
//
// InitApp creates the one settings object, fills it with defaults and with record 1 of the data
// file "q8app", and points the log file at its "logpath". The settings object owns the report
// database connection and the message log: a failing operation appends one entry with
// AppendLog, and after a failed run the entry function writes the whole log out with WriteLog.
//
// Message-log entries are stored hex-encoded, so that a message carrying any byte (Shift_JIS
// text, a stray CR, a name from a file) reaches the log file as plain ASCII: every byte becomes
// two lower-case hex digits, except that a LF is kept as CR LF and a CR is dropped; each entry
// ends with CR LF.
//
// Beside the settings object, two globals exist from before the entry function to process exit:
// the list of table groups with a write transaction begun on the connection, and the CQ8App
// object, which nothing in the tool reads. Every process-wide setting is listed at the end of this
// header.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>

#include "core/cq8string.h"
#include "core/db/cddbconnection.h"
#include "core/object/cq8index.h"
#include "core/object/cq8members.h"
#include "core/object/cq8object.h"
#include "core/object/cq8user.h"

class CQ8Data;

class CQ8BaseApp : public CQ8Object {
 public:
  // The connection and every member built empty, then Clear.
  CQ8BaseApp();
  // Deletes the current user, then the members and the connection.
  ~CQ8BaseApp() override;

  // The defaults: "cid" from the "cid" cookie (else "1"), "maxuser" and "maxdir" 1000, "deluser"
  // 100, "kzqserver" the CGI "SCRIPT_NAME", "Url" kDefaultUrl, "maxselopt" 5000, the other keys
  // empty; "copyright" and the message log keep what they hold; no current user.
  void Clear() override;
  // "q8app", directly in the data directory.
  int GetStoreName(std::string* out) override;
  // Every key from "cid" to "copyright" into the current record, empty ones removing their items;
  // the first failure. "commitunit" and "maxselopt" are not written.
  int WriteData(CQ8Data* data) override;
  // The keys of the current record into their members, in the order of WriteData and then
  // "commitunit" and "maxselopt"; a key the record lacks leaves its member. "kzqserver" becomes
  // the stored text followed by "SCRIPT_NAME". The first refused value among the keys up to
  // "copyright" ends the read and is returned; refusals of the last two are ignored.
  int ReadData(CQ8Data* data) override;

  static constexpr const char* kDefaultUrl = "http://localhost/";

  CdDBConnection_LITE& connection() { return connection_; }
  CQ8Id& cid() { return cid_; }
  CQ8Int& maxuser() { return maxuser_; }
  CQ8Int& maxdir() { return maxdir_; }
  // The log file; empty leaves the log off.
  CQ8LongStr& logpath() { return logpath_; }
  // The directory of the database files; empty means the default one.
  CQ8String& dbdirdata() { return dbdirdata_; }
  // The SQL trace file; empty means no trace.
  CQ8LongStr& sqlpath() { return sqlpath_; }
  CQ8String& message_log() { return messageLog_; }
  CQ8Int& deluser() { return deluser_; }
  CQ8LongStr& kzqserver() { return kzqserver_; }
  CQ8String& url() { return url_; }
  CQ8LongStr& copyright() { return copyright_; }
  CQ8Int& commitunit() { return commitunit_; }
  CQ8Int& maxselopt() { return maxselopt_; }
  // The signed-in user of a web request; the tool never has one.
  CQ8User* current_user() { return currentUser_.get(); }
  void set_current_user(std::unique_ptr<CQ8User> user) { currentUser_ = std::move(user); }

 protected:
  // The stored settings by key (cq8app.cpp).
  std::array<CQ8Member, 12> Members();

 private:

  CdDBConnection_LITE connection_;
  CQ8Id cid_;
  CQ8Int maxuser_;
  CQ8Int maxdir_;
  CQ8LongStr logpath_;
  CQ8String dbdirdata_;
  CQ8LongStr sqlpath_;
  CQ8String messageLog_;
  CQ8Int deluser_;
  CQ8LongStr kzqserver_;
  CQ8String url_;
  CQ8LongStr copyright_;
  std::unique_ptr<CQ8User> currentUser_;
  CQ8Int commitunit_;
  CQ8Int maxselopt_;
};

// The application object: an id-type value and two texts, no store. One instance lives for the
// process.
class CQ8App : public CQ8Object {
 public:
  CQ8App() = default;
  void Clear() override;

 private:
  CQ8Id value_;
  CQ8LongStr text1_;
  CQ8LongStr text2_;
};

// Creates the settings object and reads record 1 of "q8app" into it, the file tried 10 times one
// second apart while another process holds it. 0 also when the file or the record is missing
// (the defaults stand) and, without reading anything, when the object exists already;
// kQ8NoMemory; or the read's code (kQ8FileBusy, kQ8OpenFailed, a refused value's code), with the
// object kept and holding what was read before the failure. On success the log points at
// "logpath".
int InitApp();
// The settings object; null before InitApp and after DestroyApp.
CQ8BaseApp* GetApp();
// Destroys the settings object (closing nothing first: the caller closes the connection) and
// leaves the pointer null.
void DestroyApp();

// The longest message AppendLog keeps; a longer one is cut there.
constexpr size_t kAppendLogMax = 8191;

// Formats a message and appends it to the message log, hex-encoded as described above. 0, also
// when no settings object exists (nothing appended); kQ8NoMemory with the earlier entries kept.
int AppendLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes the whole message log as one log entry ("%s\n") when a settings object exists and the
// log is not empty. The message log is not emptied.
void WriteLog();
// Formats one message and writes it out at once as WriteLog would write a message log of that
// entry alone, leaving the message log as it is: for work that fails after its run has succeeded
// (an operation's work after its commit), whose entry function never writes the log out.
void WriteLogEntry(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The table groups with a write transaction begun since the last commit or rollback.
CQ8IndexString& GetBegunTableList();
// The application object.
CQ8App& GetGlobalApp();

// ---------------------------------------------------------------------------------------------
// Process-wide state
//
// Every setting that is one per process above the platform layer (whose own are listed at the end
// of platform/platform.h), where it is set, who reads it and how a test puts it back. The entry
// function sets them in this order: data root, settings object (and with it the log target and
// the store's reporter), report database.
//
//   data root          basepaths.cpp   SetBasePaths: the entry function, q8probe, q8sample and
//                                      tests; it also sets the platform's native root. Read by
//                                      GetFileDir, GetDataDir, GetTmpDir and every store name.
//                                      Tests: ScopedDataRoot (tests/core/object/data_root.h).
//   log target         core/log.cpp    SetLogFile: InitApp ("logpath"), and the SQL trace, which
//                                      points it at "sqlpath" before each trace line and leaves
//                                      it there. Read by LogPrintf. Tests: ScopedAppState, or
//                                      SetLogFile(nullptr) after a test of the log itself.
//   settings object    cq8app.cpp      InitApp creates it, DestroyApp deletes it (dropping the
//                                      queued commit followers). Read through GetApp: AppendLog,
//                                      WriteLog, the report database's connection. Tests:
//                                      ScopedAppState (tests/app_state.h).
//   store reporter     cq8dataio.cpp   SetDataIOReporter: InitApp installs the message log. Read
//                                      when a rollback cannot be completed. Tests: ScopedAppState.
//   application object cq8app.cpp      Built before main, never changed; nothing in the tool
//                                      reads it.
//   database-open flag appdb.cpp       OpenAppDB sets it, ClearAppDBOpen clears it; read by
//                                      IsAppDBOpen, so that the entry function closes only an
//                                      open connection. Tests: ScopedAppState.
//   begun tables       cq8app.cpp      BeginTable adds a group, CommitAppDB and RollbackAppDB
//                                      empty the list; read by BeginTable. Tests: ScopedAppState.
//   commit followers   appdb.cpp       QueueAppDBFollower adds; the commit or the rollback runs and
//                                      empties the queue, DestroyApp drops it.
//   sync flag          cq8datanote.cpp SetDataIOSync (off by default): benchmarks and tests; read
//                                      by every transaction's close and by CommitAppDB. Tests
//                                      reset it to off by a scoped object of their own.
//   notes flag         cq8datanote.cpp SetDataIONotes (on by default): the store benchmark alone.
//   held notes         cq8datanote.cpp The notes this process's open transactions hold, by path;
//                                      added and removed by the transactions themselves.
//   counters           cq8dataio.cpp   Transaction tags and backup names; the report work notes
//                                      (nippo/cq8nippowork.cpp) number theirs the same way. Only
//                                      ever counted up, never restored: a name once used is not
//                                      handed out again in the process.
//   CGI variables      environment     Set by the web server: SCRIPT_NAME and HTTP_COOKIE, read
//                                      by the settings' defaults (core/cgi.cpp); HTTP_USER_AGENT,
//                                      by a number part's HTML. Tests set and put back each one
//                                      by a scoped variable of their own.
//
// Threads: the tool runs one thread. Only the tags, the backup counter (atomic) and the held
// notes (under a mutex) may be touched from two threads at once; everything else is set before a
// second thread starts and only read after.
// Ownership: the settings object owns the database connection, the message log and the current
// user; the process owns the settings object through InitApp and DestroyApp, and the begun-table
// list and the application object for its whole life. The held-notes set is never destroyed, so
// that static destructors still find it.
