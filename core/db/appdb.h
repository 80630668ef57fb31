// The application's side of the database layer's codes: the -1000xxx family that the object-level
// operations return, the translation of the layer's -10010xxx codes into it, and the clamp of a
// page start that the paged list selects use. Nothing here needs the settings object; the
// operations that do (opening, commit, rollback, begun table groups) are in core/object/appdb.h.
#pragma once

// Application codes of the database glue.
constexpr int kAppDBOpenFailed = -1000001;     // empty database directory, or the open failed
constexpr int kAppDB2 = -1000002;              // the layer's -10010002; nothing raises it now
constexpr int kAppDBCloseFailed = -1000003;    // closing a database file failed
constexpr int kAppCommitFailed = -1000004;     // COMMIT failed, or stayed busy through every try
constexpr int kAppRollbackFailed = -1000005;   // ROLLBACK failed
constexpr int kAppDBFailed = -1000006;         // a statement failed, or any unlisted layer code
constexpr int kAppColumnName = -1000007;       // a result column name could not be read
constexpr int kAppStepFailed = -1000008;       // a step or a column value failed
constexpr int kAppForeignKey = -1000009;       // the database refused a foreign key
constexpr int kAppDBBusy = -1000010;           // busy or locked after every try
constexpr int kAppDBInputsMissing = -1000025;  // no SQL text, table, route list or statement
constexpr int kAppNoStoredSql = -1000026;      // no stored SQL text for the syntax id
constexpr int kAppEmptyStoredSql = -1000027;   // the stored SQL text is empty
constexpr int kAppBadCounter = -1000028;       // an id counter is no integer or would overflow
constexpr int kAppNoDBFile = -1000029;  // database directory too long, or its file missing or empty

// Codes above -10010000 come back unchanged; the layer's codes map to the application's (a few
// to the store's own codes for not found, constraint, memory, null argument and too long); every
// other code of -10010000 or below gives kAppDBFailed.
int ToAppError(int code);

// The start row to use for a page of pageSize rows out of total: the requested start, or the
// start of the last page when the request lies beyond it (0 when that is negative). 0 when the
// total or the page size is 0.
int ClampPageStart(int total, int pageSize, int start);
