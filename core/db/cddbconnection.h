// The database connection: SQL texts run against a set of SQLite files in one directory, each
// statement routed to its file by a table-name prefix that it contains. A write statement opens a
// transaction on its file; Commit and Rollback end the transactions of all files together.
//
// SQLite's own busy handler is off (the opener passes a negative busy timeout), so a busy prepare,
// step or "BEGIN IMMEDIATE" is retried here, busy_tries times with busy_pause seconds before each
// repeat, and a busy COMMIT commit_tries times with commit_pause seconds after each busy try.
// Waiting inside SQLite would hide the tries from the trace and keep the single thread in an
// unbounded wait.
//
// Whether a file is inside a transaction is SQLite's answer, not only the connection's memory:
// SQLite may end a transaction by itself after a failure. A write then begins a new one, and a
// rollback that finds none has nothing to fail. A commit still goes by what the connection began,
// so that a transaction SQLite threw away is reported as not committed.
//
// With a trace path set, every statement, its parameter, its file, its duration and every commit
// and rollback go to the log as trace lines, the log being pointed at the trace path before each
// line (so later entries of the process land there too). Database errors are written as error
// blocks wherever the log points. The trace writes statements and parameters in the clear.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/db/dbcodes.h"
#include "core/db/nunvlist.h"

struct sqlite3_stmt;
struct DbEntry;             // one open file: its handle and whether it is in a transaction
class CdDBNUNVListConnect;  // the open files, one entry per file name

class CdDBConnection {
 public:
  CdDBConnection() = default;
  virtual ~CdDBConnection();
  CdDBConnection(const CdDBConnection&) = delete;
  CdDBConnection& operator=(const CdDBConnection&) = delete;

  // Opens every file named by routes (name: table-name prefix, value: file name in directory).
  virtual int Open(const char* directory, int reserved1, const NUNVList* routes, int reserved2,
                   int busyTimeoutSeconds) = 0;
  // Ends the statement, rolls back, closes every file. The close status (kDBCloseFailed once any
  // close failed).
  virtual int Close() = 0;
  // Routes, begins a write's transaction, prepares, binds param (when not empty) to the one "?"
  // and steps once. A query stays on its first row; a write is finished here.
  virtual int Query(const char* sql, const char* param, int reserved1 = 0, int reserved2 = 0,
                    int reserved3 = 0) = 0;
  virtual int GetColumnCount() = 0;
  // The name of column index; names longer than kColumnNameMax bytes are refused.
  virtual int GetColumnName(std::string* name, int index) = 0;
  // The value of column index as a text; nothing for SQL NULL. Text columns lose trailing blanks.
  virtual int GetColumnValue(std::optional<std::string>* value, int index) = 0;
  // The value of column index when it is an SQL integer, read without making its text; false for
  // any other type and without a row. Base: always false.
  virtual bool GetColumnInteger(int index, long long* value);
  virtual int CopyDir(const char* source, const char* target) = 0;
  virtual int Next() = 0;      // one step, with busy retries
  virtual bool IsEOF() = 0;    // true unless the last step produced a row
  virtual int FreeStmt() = 0;  // ends the current statement
  virtual int Commit() = 0;
  virtual int Rollback() = 0;
  // A memo of values read under this connection's write transaction, for texts that a run reads
  // again and again (the stored SQL texts). KeepValue keeps value under sql and key when the
  // connection holds the write transaction of the file that sql routes to; FindValue gives it back
  // while that very transaction lasts and this connection has changed no row of the file since. No
  // other process can change the file meanwhile, so the value is what a new read would give;
  // outside a write transaction nothing is kept, as a reader of the file cannot know who writes.
  // Base: no memo.
  virtual bool FindValue(const char* sql, const std::string& key, std::string* value);
  virtual void KeepValue(const char* sql, const std::string& key, const std::string& value);
  virtual int GetErrorCode() const { return errorCode_; }
  virtual const char* GetErrorMsg() const { return errorText_.c_str(); }

  static constexpr size_t kColumnNameMax = 255;  // callers read names into 256 bytes
  static constexpr size_t kErrorTextMax = 255;

 protected:
  // Stores the code and the text (cut to kErrorTextMax bytes) of the last error.
  void SetError(int code, const char* text);

  int errorCode_ = 0;
  std::string errorText_;
};

class CdDBConnection_LITE : public CdDBConnection {
 public:
  CdDBConnection_LITE();
  ~CdDBConnection_LITE() override;

  int Open(const char* directory, int reserved1, const NUNVList* routes, int reserved2,
           int busyTimeoutSeconds) override;
  int Close() override;
  int Query(const char* sql, const char* param, int reserved1 = 0, int reserved2 = 0,
            int reserved3 = 0) override;
  int GetColumnCount() override;
  int GetColumnName(std::string* name, int index) override;
  int GetColumnValue(std::optional<std::string>* value, int index) override;
  bool GetColumnInteger(int index, long long* value) override;
  int CopyDir(const char* source, const char* target) override;
  bool FindValue(const char* sql, const std::string& key, std::string* value) override;
  void KeepValue(const char* sql, const std::string& key, const std::string& value) override;
  int Next() override;
  bool IsEOF() override;
  int FreeStmt() override;
  int Commit() override;
  int Rollback() override;

  // Opens the files of routes not open yet; with checkExistence a missing or empty file is
  // refused with kDBFileMissing.
  virtual int OpenDBs(const NUNVList* routes, bool checkExistence);

  // "BEGIN IMMEDIATE" on the file that table routes to.
  int BeginImmediate(const char* table);
  // The directory of the files as Open was given it, ending in a separator; "" before any Open.
  const char* directory() const { return directory_.Get(); }

  // Files opened from now on are opened for reading only: nothing is ever written to them or made
  // beside them, not even the rollback of a journal that a killed writer left, which makes their
  // reads fail instead; a missing file fails its open.
  void set_read_only(bool readOnly) { readOnly_ = readOnly; }

  // Tries and pauses (seconds). A count below 1 counts as 1 and a negative pause as 0 when used.
  void set_busy_tries(int tries) { busyTries_ = tries; }
  void set_busy_pause(int seconds) { busyPause_ = seconds; }
  void set_commit_tries(int tries) { commitTries_ = tries; }
  void set_commit_pause(int seconds) { commitPause_ = seconds; }
  int busy_tries() const { return busyTries_; }
  int busy_pause() const { return busyPause_; }
  int commit_tries() const { return commitTries_; }
  int commit_pause() const { return commitPause_; }

  // Sets the trace path ("" or null: no trace). A path of kTracePathMax bytes or more is refused
  // with kDBNullArgument and the old one stays.
  int SetTracePath(const char* path);
  const std::string& trace_path() const { return tracePath_; }
  static constexpr size_t kTracePathMax = 512;

 private:
  int RouteDB(const char* sql);
  // The file that sql routes to, as RouteDB finds it, into *found; traced only with trace.
  int FindRoute(const char* sql, bool trace, DbEntry** found);
  // A kept statement of entry prepared from exactly sql, taken out of the idle list; null if none.
  static sqlite3_stmt* TakeIdle(DbEntry* entry, const char* sql);
  // Whether SQLite holds a transaction open on the file; the file's flag follows the answer.
  static bool InTransaction(DbEntry* entry);
  int Begin();
  // sqlite3_prepare_v2 with the busy tries and pauses of a step; SQLite's last result.
  int Prepare(const char* sql, sqlite3_stmt** stmt);
  void ClampBusyTries();
  int FinalizeStmt();
  void PrintDBError();
  void PrintSysError();
  int MapFailure(const char* sql, bool accessLineWritten);
  void WriteAccessLine(const char* sql);
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Pause(int seconds);
  const char* RouteFileAt(int index) const;

  bool readOnly_ = false;
  int busyTries_ = 5;
  int busyPause_ = 1;
  std::string tracePath_;
  int busyTimeout_ = 0;
  sqlite3_stmt* stmt_ = nullptr;
  DbEntry* stmtOwner_ = nullptr;  // the file stmt_ was prepared on
  std::string stmtText_;          // its text when it may be kept for a later run, else ""
  int lastStep_ = -1;
  DbEntry* current_ = nullptr;  // owned by files_
  NUString directory_;
  std::unique_ptr<NUNVList> routes_;
  std::unique_ptr<CdDBNUNVListConnect> files_;
  int commitTries_ = 1;
  int commitPause_ = 1;
};
