#include "core/db/cddbconnection.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/cgi.h"
#include "core/filesys.h"
#include "core/log.h"
#include "core/sjis.h"
#include "platform/platform.h"

struct DbEntry {
  sqlite3* handle = nullptr;
  // Set by a successful "BEGIN" / "BEGIN IMMEDIATE"; brought in line with SQLite before a write
  // begins and before a rollback.
  bool inTransaction = false;

  // Statements run with a bound parameter, reset and kept for the next run of the same text, the
  // least recently used first. A prepared statement holds no data and, reset, no lock: it reads
  // the file afresh at every run, and SQLite prepares it again by itself when another process
  // has changed the schema. So they may live as long as the connection, across transactions.
  std::vector<std::pair<std::string, sqlite3_stmt*>> idle;

  // Values read under this connection's write transaction of the file (see KeepValue), with the
  // connection's count of changed rows when they were read. Unlike a statement, a value is data:
  // only while the write transaction lasts can no other process change it, so the memo is emptied
  // whenever a transaction of the file begins or ends, and is trusted only while SQLite reports
  // the write transaction and the count of rows this connection changed (triggers included) is
  // still the one it was read under.
  std::unordered_map<std::string, std::string> kept;
  sqlite3_int64 keptChanges = 0;

  void Forget() { kept.clear(); }
  void FinalizeIdle() {
    for (auto& [text, stmt] : idle) sqlite3_finalize(stmt);
    idle.clear();
  }
};

// The open files by file name. Removing an entry closes its file, and so does destroying the
// list, so no handle outlives the connection that opened it.
class CdDBNUNVListConnect {
 public:
  explicit CdDBNUNVListConnect(int capacity) { entries_.reserve(static_cast<size_t>(capacity)); }
  ~CdDBNUNVListConnect() { RemoveAll(); }

  // Takes the entry; on failure the entry's file is closed.
  int Add(const char* name, std::unique_ptr<DbEntry> entry) {
    try {
      entries_.emplace_back(name, nullptr);
    } catch (const std::bad_alloc&) {
      Release(entry.get());
      return kNUNoMemory;
    }
    entries_.back().second = std::move(entry);
    return 0;
  }
  DbEntry* Find(const char* name) const {
    for (const auto& [entryName, entry] : entries_) {
      if (entryName == name) return entry.get();
    }
    return nullptr;
  }
  int count() const { return static_cast<int>(entries_.size()); }
  DbEntry* EntryAt(int index) const { return entries_[static_cast<size_t>(index)].second.get(); }
  void RemoveAll() {
    for (auto& entry : entries_) Release(entry.second.get());
    entries_.clear();
  }
  int close_status() const { return closeStatus_; }

 private:
  void Release(DbEntry* entry) {
    if (entry == nullptr || entry->handle == nullptr) return;
    // A statement still prepared would keep the file from closing.
    entry->FinalizeIdle();
    entry->Forget();
    if (sqlite3_close(entry->handle) != SQLITE_OK) closeStatus_ = kDBCloseFailed;
    entry->handle = nullptr;
  }

  std::vector<std::pair<std::string, std::unique_ptr<DbEntry>>> entries_;
  int closeStatus_ = 0;  // never reset: Close reports any failure since the list was made
};

namespace {

constexpr int kRouteListCapacity = 128;
constexpr int kOpenFilesCapacity = 128;
// Statements this long are not traced, and the access line cuts them, to keep each log entry
// inside the log's 8 KB buffer.
constexpr size_t kTraceSqlLimit = 7000;
constexpr size_t kAccessSqlCut = 6999;
constexpr const char kStars[] = "******************************\n";
// Statements kept per file for their next run: the few texts with a parameter that a run repeats
// (stored-text lookups, the rows of one key), not every text ever run.
constexpr size_t kIdleStatementsPerFile = 16;

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Only these two spellings make a query; any other text, "Select " included, runs as a write.
bool IsQueryText(const char* sql) {
  return StartsWith(sql, "select ") || StartsWith(sql, "SELECT ");
}

const char* FindEither(const char* text, const char* lower, const char* upper) {
  const char* found = std::strstr(text, lower);
  return found != nullptr ? found : std::strstr(text, upper);
}

std::string VFormat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(size));
  return text;
}

}  // namespace

// CdDBConnection

CdDBConnection::~CdDBConnection() = default;

void CdDBConnection::SetError(int code, const char* text) {
  errorCode_ = code;
  errorText_.assign(text != nullptr ? text : "");
  if (errorText_.size() > kErrorTextMax) errorText_.resize(kErrorTextMax);
}

// CdDBConnection_LITE

CdDBConnection_LITE::CdDBConnection_LITE()
    : files_(std::make_unique<CdDBNUNVListConnect>(kOpenFilesCapacity)) {}

CdDBConnection_LITE::~CdDBConnection_LITE() { CdDBConnection_LITE::Close(); }

int CdDBConnection_LITE::SetTracePath(const char* path) {
  if (path == nullptr) path = "";
  if (std::strlen(path) >= kTracePathMax) return kDBNullArgument;
  tracePath_ = path;
  return 0;
}

void CdDBConnection_LITE::Trace(const char* format, ...) {
  if (tracePath_.empty()) return;
  va_list args;
  va_start(args, format);
  const std::string line = VFormat(format, args);
  va_end(args);
  SetLogFile(tracePath_.c_str());
  LogPrintf("%s", line.c_str());
}

void CdDBConnection_LITE::Pause(int seconds) {
  platform::Sleep(static_cast<uint32_t>(seconds) * 1000u);
}

void CdDBConnection_LITE::PrintDBError() {
  if (current_ == nullptr || current_->handle == nullptr) return;
  SetError(sqlite3_errcode(current_->handle), sqlite3_errmsg(current_->handle));
  LogPrintf("%s", kStars);
  LogPrintf("Error      [%d]\n", errorCode_);
  LogPrintf("ErrorMsg   [%s]\n", errorText_.c_str());
  LogPrintf("%s", kStars);
}

void CdDBConnection_LITE::PrintSysError() {
  const platform::Error error = platform::GetLastError();
  SetError(static_cast<int>(error), platform::ErrorText(error));
  LogPrintf("%s", kStars);
  LogPrintf("Error      [%d]\n", errorCode_);
  LogPrintf("ErrorMsg   [%s]\n", errorText_.c_str());
  LogPrintf("%s", kStars);
}

void CdDBConnection_LITE::WriteAccessLine(const char* sql) {
  std::string text(sql);
  if (text.size() > kTraceSqlLimit) text.resize(kAccessSqlCut);
  LogPrintf("DB access:sql[%s]sts[%d]err[%s]\n", text.c_str(), errorCode_, errorText_.c_str());
}

int CdDBConnection_LITE::MapFailure(const char* sql, bool accessLineWritten) {
  // Only the primary code counts, so that an extended code maps like its family.
  switch (errorCode_ & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return kDBBusy;
    case SQLITE_CONSTRAINT:
      return kDBConstraint;
    default:
      break;
  }
  if (errorText_.find("violates foreign key") != std::string::npos) return kDBForeignKey;
  if (errorText_.find(" not unique") != std::string::npos) return kDBConstraint;
  if (!accessLineWritten) WriteAccessLine(sql);
  return kDBStatementFailed;
}

int CdDBConnection_LITE::Open(const char* directory, int, const NUNVList* routes, int,
                              int busyTimeoutSeconds) {
  if (routes == nullptr) return kDBNullArgument;
  if (directory_.Set(directory) != 0) return kDBNoMemory;
  if (!directory_.IsEmpty() && !EndsInSeparator(directory_.Get())) {
    if (directory_.AppendSlash() != 0) return kDBNoMemory;
  }
  busyTimeout_ = busyTimeoutSeconds;
  lastStep_ = -1;
  return OpenDBs(routes, false);
}

int CdDBConnection_LITE::OpenDBs(const NUNVList* routes, bool checkExistence) {
  if (routes == nullptr) return kDBNullArgument;
  for (int i = 0;; ++i) {
    const char* prefix = nullptr;
    const char* file = nullptr;
    if (routes->GetNameAt(i, &prefix) != 0 || routes->GetValueAt(i, &file) != 0 ||
        file == nullptr) {
      return 0;
    }
    if (i == 0) {
      routes_.reset(new (std::nothrow) NUNVList(kRouteListCapacity));
      if (!routes_) return kDBNoMemory;
    }
    if (routes_->AddString(prefix, file) != 0) return kDBNoMemory;
    if (files_->Find(file) != nullptr) continue;

    const std::string path = std::string(directory_.Get()) + file;
    if (checkExistence && GetFileSizeShared(path) <= 0) return kDBFileMissing;
    std::unique_ptr<DbEntry> entry(new (std::nothrow) DbEntry());
    if (!entry) return kDBNoMemory;
    Trace("open db=[%s]\n", path.c_str());
    const int flags = readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(platform::NativePath(path).c_str(), &entry->handle, flags, nullptr) !=
        SQLITE_OK) {
      sqlite3_close(entry->handle);  // sqlite3_open hands out a handle even when it fails
      return kDBOpenFailed;
    }
    // A negative timeout switches SQLite's busy handler off: the tries are made here.
    const long long millis = static_cast<long long>(busyTimeout_) * 1000;
    sqlite3_busy_timeout(entry->handle, static_cast<int>(std::clamp<long long>(
                                            millis, std::numeric_limits<int>::min(),
                                            std::numeric_limits<int>::max())));
    DbEntry* opened = entry.get();
    if (files_->Add(file, std::move(entry)) != 0) return kDBNoMemory;
    current_ = opened;
  }
}

int CdDBConnection_LITE::Close() {
  FreeStmt();
  Rollback();
  routes_.reset();
  files_->RemoveAll();
  current_ = nullptr;
  return files_->close_status();
}

int CdDBConnection_LITE::RouteDB(const char* sql) {
  current_ = nullptr;
  return FindRoute(sql, true, &current_);
}

int CdDBConnection_LITE::FindRoute(const char* sql, bool trace, DbEntry** found) {
  if (!routes_) return kDBNothingOpen;
  if (sql == nullptr) return kDBNullArgument;
  *found = nullptr;
  bool multiTable = false;
  if (IsQueryText(sql)) {
    const char* from = FindEither(sql, " from ", " FROM ");
    if (from == nullptr) return kDBNoFrom;
    // Only a WHERE makes the end of the FROM list certain; without one, commas say nothing.
    const char* where = FindEither(from, " where ", " WHERE ");
    multiTable = where != nullptr && std::find(from, where, ',') != where;
  }
  for (int i = 0; i < routes_->count(); ++i) {
    const char* prefix = nullptr;
    const char* file = nullptr;
    if (routes_->GetNameAt(i, &prefix) != 0 || routes_->GetValueAt(i, &file) != 0 ||
        file == nullptr) {
      break;
    }
    if (prefix == nullptr || std::strstr(sql, prefix) == nullptr) continue;
    DbEntry* entry = files_->Find(file);
    if (entry == nullptr) return kDBNoRoute;
    if (trace) Trace("db=[%s]\n", file);
    *found = entry;
    // A query over several tables runs where its last routed table lives.
    if (!multiTable) break;
  }
  return *found != nullptr ? 0 : kDBNoRoute;
}

namespace {

// A key is kept per text that read it: one syntax id may name texts of two tables.
std::string MemoKey(const char* sql, const std::string& key) {
  std::string out(sql);
  out += '\0';
  out += key;
  return out;
}

bool HoldsWriteTransaction(DbEntry* entry) {
  return entry != nullptr && entry->handle != nullptr &&
         sqlite3_txn_state(entry->handle, nullptr) == SQLITE_TXN_WRITE;
}

}  // namespace

bool CdDBConnection::FindValue(const char*, const std::string&, std::string*) { return false; }
void CdDBConnection::KeepValue(const char*, const std::string&, const std::string&) {}

bool CdDBConnection_LITE::FindValue(const char* sql, const std::string& key, std::string* value) {
  DbEntry* entry = nullptr;
  if (value == nullptr || FindRoute(sql, false, &entry) != 0 || entry->kept.empty()) return false;
  if (!HoldsWriteTransaction(entry) ||
      sqlite3_total_changes64(entry->handle) != entry->keptChanges) {
    entry->Forget();
    return false;
  }
  const auto it = entry->kept.find(MemoKey(sql, key));
  if (it == entry->kept.end()) return false;
  try {
    *value = it->second;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CdDBConnection_LITE::KeepValue(const char* sql, const std::string& key,
                                    const std::string& value) {
  DbEntry* entry = nullptr;
  if (FindRoute(sql, false, &entry) != 0) return;
  if (!HoldsWriteTransaction(entry)) {
    entry->Forget();
    return;
  }
  const sqlite3_int64 changes = sqlite3_total_changes64(entry->handle);
  if (changes != entry->keptChanges) entry->Forget();
  entry->keptChanges = changes;
  try {
    entry->kept[MemoKey(sql, key)] = value;
  } catch (const std::bad_alloc&) {
    entry->Forget();  // a memo is never needed
  }
}

// SQLite ends a transaction by itself after some failures (a full disk, an I/O error, no memory,
// a trigger's RAISE(ROLLBACK)). The file's flag alone would then go on claiming a transaction:
// the next write would skip "BEGIN" and commit at once, beyond any rollback. So SQLite is asked.
bool CdDBConnection_LITE::InTransaction(DbEntry* entry) {
  entry->inTransaction = sqlite3_get_autocommit(entry->handle) == 0;
  if (!entry->inTransaction) entry->Forget();
  return entry->inTransaction;
}

int CdDBConnection_LITE::Begin() {
  if (current_ == nullptr || current_->handle == nullptr) return kDBBeginFailed;
  if (InTransaction(current_)) return 0;
  current_->Forget();
  const int rc = sqlite3_exec(current_->handle, "BEGIN", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) {
    current_->inTransaction = true;
    return 0;
  }
  if (rc == SQLITE_BUSY) return kDBBusy;
  PrintDBError();
  return kDBBeginFailed;
}

int CdDBConnection_LITE::BeginImmediate(const char* table) {
  if (table == nullptr) return kDBNullArgument;
  const int routed = RouteDB(table);
  if (routed != 0) return routed;
  if (current_ == nullptr || current_->handle == nullptr) return kDBBeginFailed;
  ClampBusyTries();
  for (int attempt = 0; attempt < busyTries_; ++attempt) {
    if (attempt > 0) Pause(busyPause_);
    current_->Forget();
    const int rc = sqlite3_exec(current_->handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      current_->inTransaction = true;
      return 0;
    }
    if (rc != SQLITE_BUSY) {
      PrintDBError();
      return kDBBeginFailed;
    }
  }
  return kDBBusy;
}

int CdDBConnection_LITE::Query(const char* sql, const char* param, int, int, int) {
  if (sql == nullptr) return kDBNullArgument;
  const bool hasParam = param != nullptr && *param != '\0';
  uint32_t start = 0;
  if (!tracePath_.empty()) {
    start = platform::GetTickCount();
    if (std::strlen(sql) < kTraceSqlLimit) {
      Trace("%s\n", sql);
      if (hasParam) Trace("param=[%s]\n", param);
    }
  }
  FreeStmt();
  int rc = RouteDB(sql);
  if (rc != 0) return rc;
  const bool isQuery = IsQueryText(sql);
  if (!isQuery) {
    rc = Begin();
    if (rc != 0) return rc;
  }
  sqlite3_stmt* stmt = hasParam ? TakeIdle(current_, sql) : nullptr;
  rc = stmt != nullptr ? SQLITE_OK : Prepare(sql, &stmt);
  if (rc == SQLITE_BUSY) {
    sqlite3_finalize(stmt);
    PrintDBError();
    return kDBBusy;
  }
  if (rc != SQLITE_OK || stmt == nullptr) {
    sqlite3_finalize(stmt);
    PrintDBError();
    WriteAccessLine(sql);
    return MapFailure(sql, true);
  }
  stmt_ = stmt;
  stmtOwner_ = current_;
  if (hasParam) stmtText_.assign(sql);
  // SQLITE_TRANSIENT: SQLite keeps its own copy, so the caller's text may go at once.
  if (hasParam && sqlite3_bind_text(stmt_, 1, param, -1, SQLITE_TRANSIENT) != SQLITE_OK) {
    PrintDBError();
    return kDBStatementFailed;
  }
  if (Next() != 0) return MapFailure(sql, false);
  if (!isQuery) {
    const bool isUpdate = StartsWith(sql, "update ") || StartsWith(sql, "UPDATE ");
    const bool noRow = isUpdate && sqlite3_changes(current_->handle) == 0;
    FinalizeStmt();
    if (noRow) return kDBNoRowUpdated;
  }
  Trace("%d msec\n", static_cast<int>(platform::GetTickCount() - start));
  errorCode_ = 0;
  return 0;
}

void CdDBConnection_LITE::ClampBusyTries() {
  if (busyTries_ < 1) busyTries_ = 1;
  if (busyPause_ < 0) busyPause_ = 0;
}

int CdDBConnection_LITE::Prepare(const char* sql, sqlite3_stmt** stmt) {
  // The first statement of a connection reads the schema, which is busy while another process
  // commits: the same wait as a busy step.
  ClampBusyTries();
  int rc = SQLITE_BUSY;
  for (int attempt = 0; attempt < busyTries_ && rc == SQLITE_BUSY; ++attempt) {
    if (attempt > 0) Pause(busyPause_);
    sqlite3_finalize(*stmt);
    *stmt = nullptr;
    // prepare_v2: a failing step then reports SQLite's real error code, not a bare SQLITE_ERROR.
    rc = sqlite3_prepare_v2(current_->handle, sql, -1, stmt, nullptr);
  }
  return rc;
}

int CdDBConnection_LITE::Next() {
  ClampBusyTries();
  if (stmt_ == nullptr) {
    lastStep_ = kDBStepFailed;
    return kDBStepFailed;
  }
  for (int attempt = 0; attempt < busyTries_; ++attempt) {
    if (attempt > 0) Pause(busyPause_);
    lastStep_ = kDBStepFailed;
    lastStep_ = sqlite3_step(stmt_);
    if (lastStep_ == SQLITE_ROW || lastStep_ == SQLITE_DONE) return 0;
    if (lastStep_ != SQLITE_BUSY) {
      // SQLITE_LOCKED is a conflict inside this process; waiting would not end it.
      PrintDBError();
      return kDBStepFailed;
    }
  }
  PrintDBError();
  return kDBBusy;
}

bool CdDBConnection_LITE::IsEOF() { return lastStep_ != SQLITE_ROW; }

sqlite3_stmt* CdDBConnection_LITE::TakeIdle(DbEntry* entry, const char* sql) {
  if (entry == nullptr) return nullptr;
  for (auto it = entry->idle.begin(); it != entry->idle.end(); ++it) {
    if (it->first != sql) continue;
    sqlite3_stmt* stmt = it->second;
    entry->idle.erase(it);
    return stmt;
  }
  return nullptr;
}

int CdDBConnection_LITE::FinalizeStmt() {
  sqlite3_stmt* stmt = stmt_;
  DbEntry* owner = stmtOwner_;
  std::string text = std::move(stmtText_);
  stmt_ = nullptr;
  stmtOwner_ = nullptr;
  stmtText_.clear();
  if (stmt == nullptr) return 0;
  // Only a statement that ran cleanly is kept: reset, it holds no lock and no bound value.
  const bool clean = lastStep_ == SQLITE_ROW || lastStep_ == SQLITE_DONE;
  if (text.empty() || owner == nullptr || owner->handle == nullptr || !clean ||
      sqlite3_reset(stmt) != SQLITE_OK || sqlite3_clear_bindings(stmt) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return 0;
  }
  try {
    if (owner->idle.size() >= kIdleStatementsPerFile) {
      sqlite3_finalize(owner->idle.front().second);
      owner->idle.erase(owner->idle.begin());
    }
    owner->idle.emplace_back(std::move(text), stmt);
  } catch (const std::bad_alloc&) {
    sqlite3_finalize(stmt);
  }
  return 0;
}

int CdDBConnection_LITE::FreeStmt() {
  FinalizeStmt();
  lastStep_ = -1;
  return 0;
}

const char* CdDBConnection_LITE::RouteFileAt(int index) const {
  const char* file = nullptr;
  if (!routes_ || routes_->GetValueAt(index, &file) != 0 || file == nullptr) return "";
  return file;
}

int CdDBConnection_LITE::Commit() {
  if (!routes_) return 0;
  Trace("%s Start\n", "COMMIT");
  for (int i = 0; i < files_->count(); ++i) {
    DbEntry* entry = files_->EntryAt(i);
    current_ = entry;
    if (!entry->inTransaction) continue;
    // Cleared before the COMMIT: after a failure the following Rollback passes this file over,
    // and closing it ends SQLite's transaction.
    entry->inTransaction = false;
    entry->Forget();
    Trace("db=[%s]\n", RouteFileAt(i));
    FreeStmt();
    if (commitTries_ < 1) commitTries_ = 1;
    if (commitPause_ < 0) commitPause_ = 0;
    bool committed = false;
    for (int attempt = 0; attempt < commitTries_; ++attempt) {
      const int rc = sqlite3_exec(entry->handle, "COMMIT", nullptr, nullptr, nullptr);
      if (rc == SQLITE_OK) {
        committed = true;
        break;
      }
      if (rc != SQLITE_BUSY) {
        PrintDBError();
        break;
      }
      // A single try fails at once; with more, a busy try waits for the readers to finish.
      if (commitTries_ == 1) break;
      Pause(commitPause_);
    }
    if (!committed) return kDBCommitFailed;
  }
  Trace("%s End\n", "COMMIT");
  return 0;
}

int CdDBConnection_LITE::Rollback() {
  if (!routes_) return 0;
  Trace("%s Start\n", "ROLLBACK");
  for (int i = 0; i < files_->count(); ++i) {
    DbEntry* entry = files_->EntryAt(i);
    current_ = entry;
    entry->Forget();
    Trace("db=[%s]\n", RouteFileAt(i));
    // A transaction that SQLite has already rolled back leaves nothing to fail here.
    if (!InTransaction(entry)) continue;
    const int rc = sqlite3_exec(entry->handle, "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      entry->inTransaction = false;
      continue;
    }
    if (rc != SQLITE_BUSY) PrintDBError();
    return kDBRollbackFailed;
  }
  Trace("%s End\n", "ROLLBACK");
  return 0;
}

int CdDBConnection_LITE::GetColumnCount() {
  return stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
}

int CdDBConnection_LITE::GetColumnName(std::string* name, int index) {
  if (stmt_ == nullptr) return kDBNothingOpen;
  if (name == nullptr) return kDBNullArgument;
  if (index < 0 || index >= sqlite3_column_count(stmt_)) return kDBColumnName;
  const char* text = sqlite3_column_name(stmt_, index);
  // A longer name would not fit the callers' 256-byte buffers; cutting it could make two
  // columns read alike, so it is refused.
  if (text == nullptr || std::strlen(text) > kColumnNameMax) return kDBColumnName;
  *name = text;
  return 0;
}

int CdDBConnection_LITE::GetColumnValue(std::optional<std::string>* value, int index) {
  if (stmt_ == nullptr) return kDBNothingOpen;
  if (value == nullptr) return kDBNullArgument;
  if (index < 0 || index >= sqlite3_column_count(stmt_)) return kDBStepFailed;
  const int type = sqlite3_column_type(stmt_, index);
  if (type == SQLITE_BLOB) return kDBStepFailed;
  if (type == SQLITE_NULL) {
    value->reset();
    return 0;
  }
  if (type == SQLITE_INTEGER) {
    // The digits SQLite's own text of an integer has ("%lld"), without converting the column in
    // place: every id of a list load comes this way.
    char digits[24];
    const auto end =
        std::to_chars(digits, digits + sizeof digits, sqlite3_column_int64(stmt_, index));
    try {
      value->emplace(digits, end.ptr);
    } catch (const std::bad_alloc&) {
      return kDBStepFailed;
    }
    return 0;
  }
  const unsigned char* text = sqlite3_column_text(stmt_, index);
  if (text == nullptr) return kDBStepFailed;
  std::string copy(reinterpret_cast<const char*>(text));
  if (type == SQLITE_TEXT) TrimTrailingBlanks(&copy);
  *value = std::move(copy);
  return 0;
}

bool CdDBConnection::GetColumnInteger(int index, long long* value) { return false; }

bool CdDBConnection_LITE::GetColumnInteger(int index, long long* value) {
  if (stmt_ == nullptr || value == nullptr || lastStep_ != SQLITE_ROW) return false;
  if (index < 0 || index >= sqlite3_column_count(stmt_)) return false;
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return false;
  *value = sqlite3_column_int64(stmt_, index);
  return true;
}

int CdDBConnection_LITE::CopyDir(const char* source, const char* target) {
  // Entries of the target that the source lacks are kept.
  if (CopyTree(source != nullptr ? source : "", target != nullptr ? target : "", nullptr, true) !=
      0) {
    PrintSysError();
    return kDBCopyDirFailed;
  }
  return 0;
}
