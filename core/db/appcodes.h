// The application's result codes of the database side, and the page clamp of the paged list
// selects. The rest of the application's side of the database (the translation of the layer's
// codes, opening, commit, rollback and the begun table groups) is in core/object/appdb.h, beside
// the settings object that holds the connection.
#pragma once

// Application codes of the database side; core/object/appdb.cpp maps the layer's codes onto them.
constexpr int kQ8NoApp = -2000001;             // no settings object, so no connection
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
// The database directory is too long, or its file is missing or empty.
constexpr int kAppNoDBFile = -1000029;

// The start row to use for a page of pageSize rows out of total: the requested start, or the
// start of the last page when the request lies beyond it (0 when that is negative). 0 when the
// total or the page size is 0.
int ClampPageStart(int total, int pageSize, int start);
