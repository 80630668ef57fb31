// Result codes of the object model and the data-file store. Every operation returns 0 for
// success, one of these for failure, or a count or position where it yields one. Callers pass a
// code up unchanged or map it to their own family; many reads tolerate kQ8NotFound.
//
// The value-string codes (-200 required, -201 invalid, -202 too long, -203 too many digits, -206
// bad date) are named in core/cq8string.h; the report, schedule, form-part, database and
// application families live with their own code.
#pragma once

constexpr int kQ8NoMemory = -10;             // an allocation failed
constexpr int kQ8NoFolder = -11;             // a folder could not be made (the backup directory)
constexpr int kQ8NullArgument = -99;         // a required argument was null
constexpr int kQ8NotFound = -100;            // file, record, id, item or group entry missing
constexpr int kQ8FileBusy = -101;            // a data file stayed in use through every try
constexpr int kQ8BackupFailed = -102;        // the backup copy could not be made
constexpr int kQ8OpenFailed = -103;          // a data file could not be opened
constexpr int kQ8SeekFailed = -104;          // a file position could not be set
constexpr int kQ8WriteFailed = -105;         // a write failed or was short
constexpr int kQ8TruncateFailed = -106;      // a data file could not be cut after a save
constexpr int kQ8RemoveFailed = -107;        // a file or folder could not be removed
constexpr int kQ8Constraint = -108;          // a database constraint was violated
constexpr int kQ8GroupMissing = -109;        // no group of that name in the record
constexpr int kQ8NoGroup = -111;             // no group to name or add to; entry missing in a group
constexpr int kQ8NoReadBuffer = -190;        // the transaction has no read buffer yet
constexpr int kQ8NoCurrent = -191;           // no current record or item
// A line did not fit its buffer while writing. The record writer builds its lines in growing
// strings and never reports it; the code stays reserved because the transaction's saves pass it on.
constexpr int kQ8LineOverflow = -192;
constexpr int kQ8NotOffered = -193;          // the class does not offer the operation
constexpr int kQ8OtherRecord = -193;         // in-place save of a record other than the current
constexpr int kQ8NotBound = -194;            // the object is not bound to a slot
constexpr int kQ8BadSlot = -195;             // slot beyond the slots, closed, or of another
                                             // transaction
constexpr int kQ8BackupBusy = -196;          // the backup was in use during an in-place save
constexpr int kQ8BackupUnavailable = -197;   // the backup could not be opened for an in-place save
constexpr int kQ8NoStore = -198;             // the class has no store
constexpr int kQ8RestoreFailed = -199;       // a rollback could not put a file back; the backup
                                             // file is kept for recovery
constexpr int kQ8NegativeRows = -204;        // a select part's rows must not be negative
constexpr int kQ8NegativeDateNumber = -208;  // a date part's number must not be negative
constexpr int kQ8UnknownKey = -300;          // unknown key, column or tag
constexpr int kQ8Missing = -301;             // a needed id, name, key or syntax is missing
constexpr int kQ8AlreadyBound = -303;        // the object is bound to an open slot already
constexpr int kQ8AttachCopyFailed = -400;    // an attachment file copy failed
constexpr int kQ8AttachListFull = -401;      // the attachment list holds its maximum already
constexpr int kQ8AttachDirsFailed = -404;    // an attachment target's folders could not be made
constexpr int kQ8AttachNoFileName = -405;    // an attachment was added without a file name
constexpr int kQ8PartFilesCopyFailed = -411;  // form-part files could not be copied
constexpr int kQ8InvalidUserId = -433;        // a user id failed its check
constexpr int kQ8InvalidMobileId = -434;      // a mobile id failed its check
constexpr int kQ8UnknownPurpose = -640;       // the visit purpose is not in the master
