// Result codes of the database layer (the -10010xxx family): the connection's, the statement
// layer's and the object-level SQL's. The application maps them to its own codes
// (core/db/appcodes.h) before they leave the object-level operations.
#pragma once

// Everything above this is not a code of the database layer.
constexpr int kDBFamilyTop = -10010000;

constexpr int kDBOpenFailed = -10010001;       // sqlite3_open failed
constexpr int kDBUnused2 = -10010002;         // nothing in this system raises it
constexpr int kDBCloseFailed = -10010003;      // closing a database file failed
constexpr int kDBCommitFailed = -10010004;     // COMMIT failed, or every try was busy
constexpr int kDBRollbackFailed = -10010005;   // ROLLBACK failed (busy or error)
constexpr int kDBStatementFailed = -10010006;  // prepare, bind, or an unmapped step error
constexpr int kDBColumnName = -10010007;       // column name: index out of range or no name
constexpr int kDBStepFailed = -10010008;       // step error; bad column value index, BLOB, no text
constexpr int kDBForeignKey = -10010009;       // the error text says "violates foreign key"
constexpr int kDBBusy = -10010010;             // busy or locked after the tries allowed
constexpr int kDBConstraint = -10010012;       // constraint, or the error text says " not unique"
constexpr int kDBUnused13 = -10010013;         // nothing in this system raises it
constexpr int kDBUnused14 = -10010014;         // nothing in this system raises it
constexpr int kDBUnused15 = -10010015;         // nothing in this system raises it
constexpr int kDBNoFrom = -10010016;           // a query without " from " / " FROM "
constexpr int kDBBeginFailed = -10010019;      // "BEGIN" / "BEGIN IMMEDIATE" failed, not busy
constexpr int kDBCopyDirFailed = -10010023;    // the directory copy failed
constexpr int kDBNoRoute = -10010030;          // no route prefix in the text, or its file not open
constexpr int kDBFileMissing = -10010033;      // the existence test: file missing or empty
constexpr int kDBNullArgument = -10010099;     // null SQL text, route list or other argument
constexpr int kDBNoColumn = -10010100;         // no result column of that name
constexpr int kDBNothingOpen = -10010101;      // no route list, or no current statement
constexpr int kDBNoMemory = -10010102;         // memory or list failure while opening
constexpr int kDBBadCounter = -10010103;       // id counter not an integer, or it would overflow
constexpr int kDBNoSuchRow = -10010106;        // no result row holds that value
constexpr int kDBRowOutOfRange = -10010107;    // row beyond the rows held; no id column or id
constexpr int kDBNoRowUpdated = -10010110;     // an UPDATE changed no row
constexpr int kDBNoStoredSql = -10010500;      // no stored SQL text for the syntax id
constexpr int kDBEmptyStoredSql = -10010501;   // the stored SQL text is empty or NULL
