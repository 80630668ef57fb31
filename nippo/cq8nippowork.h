// The files of a report follow its rows. A report's form parts, attachments, recipient index and
// the notices in its users' boxes and counts cannot take part in the database transaction that
// adds, changes or deletes its rows, and the caller may fail to commit, or the process may die,
// after the operation has returned. The database is the system of record: what a file says of a
// report is right only when the report's row agrees.
//
// So an operation changes no file that a rollback would leave wrong (nippo/cq8nippostage.h): the
// new files are staged, every notice waits. What has to follow the commit is written into a work
// note before the first file changes, and the note is queued on the transaction: CommitAppDB runs
// the work once the commit has succeeded, RollbackAppDB undoes what was staged. The note is held
// open without sharing for as long as its process means to finish it, so that a note nobody
// holds belongs to a process that is gone or gave up on it.
//
// Whether such a note's operation committed is read from the database, never inferred from the
// report's values: the seal writes a record named by the note into the table kWorkTable inside
// the operation's own transaction, so the record exists exactly when the transaction committed.
// The ends come in one order: the work after the commit is done, then the note is removed, then
// the record is cleared by the next settling (which holds the write transaction, so no commit
// races it). A note with its record is committed, whatever else changed the report or its case
// since; a note without one rolled back; a record without a note is finished work. Note names
// carry a random part, so a record left by a rolled-back clearing can never name a later note.
//
// Notes lie in q8nippo/work under the data directory, named "<id>.<pid>.<n>.<random>". The folder
// and its files can be put there by anyone who can write the data root, so a folder that is a
// link or no directory is refused, only names of that form are read or removed, and a note is
// opened without following a link or blocking, read only when it is a regular file of at most
// kMaxNoteBytes. The work on a report's files is done holding the paper locks of its users, its
// person in charge among them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nippo/cq8nippostage.h"
#include "platform/platform.h"

class CQ8Index;
class CQ8Nippo;

// The notes left after a settling: those whose process is still at work and those that could not
// be settled now.
class CQ8NippoWorkLeft {
 public:
  bool For(int id) const;
  // The first note left of one of ids; "" when none.
  std::string AnyOf(const std::vector<int>& ids) const;
  void Add(const std::string& name) { names_.push_back(name); }

 private:
  std::vector<std::string> names_;
};

class CQ8NippoWork {
 public:
  enum class Kind { kAdd, kModify, kDelete };

  // The states of a note and their moves:
  //   kNew     -> kWritten  Open: the head written, before any file of the report changes
  //   kWritten -> kSealed   Seal: the record in the transaction; the caller may commit
  //   kWritten -> kUndone   Complete(false): the operation failed before its seal
  //   kSealed  -> kDone     Complete(true): the transaction committed; work done, note removed
  //   kSealed  -> kUndone   Complete(false): it rolled back; the staging undone, note removed
  // A note read back by a settler starts at kSealed when its head is whole, and is settled by its
  // record as committed (kDone) or rolled back (kUndone). A Complete that fails leaves the state
  // and the note as they were. The debug build checks every move.
  enum class State { kNew, kWritten, kSealed, kDone, kUndone };
  static const char* StateName(State state);

  // The table of the records, in the report database; made when missing by the first seal.
  static constexpr const char* kWorkTable = "Q8TT_NIPPO_WORKDONE";
  // A note larger than this was not written here and is not read.
  static constexpr int64_t kMaxNoteBytes = 1 << 20;

  // A note's name, "<id>.<pid>.<n>.<16 hex digits>", made and read here alone. A name whose id is
  // not a positive int as written by Make (a note of report 4294967305 is not one of report 9),
  // or whose other numbers run over ten digits, is no note and is left alone.
  struct NoteName {
    int id = 0;
    uint64_t pid = 0;
    uint64_t n = 0;
    static std::string Make(int id, uint64_t pid, uint64_t n, uint64_t random);
    static bool Read(const std::string& name, NoteName* out);
    // By report, then in the order one process wrote them.
    bool operator<(const NoteName& other) const;
  };

  CQ8NippoWork(Kind kind, int id);
  // Closes the note without removing it: work not finished stays for the next settling.
  ~CQ8NippoWork();
  CQ8NippoWork(const CQ8NippoWork&) = delete;
  CQ8NippoWork& operator=(const CQ8NippoWork&) = delete;

  // The report's person in charge and its to-users and copy users (the new ones for an add or a
  // modify, the stored ones for a delete).
  void SetUsers(CQ8Nippo* report);
  // The users the report's notices went to before (its recipient index).
  void SetRecipients(CQ8Index* recipients);
  // What the modify's swap of the form division replaces, and where it stages: named by this note
  // once it is open. A note read back without the forms its operation saves was written by an
  // earlier build, whose stages had plain names and whose swap replaced both forms' part folders.
  CQ8NippoStage::FormSwap swap() const;

  // Creates the note and writes what the work needs, before any file of the report changes.
  int Open();
  // Writes the record in the current transaction and marks the note complete: the transaction
  // may now commit. With the store's sync on, the note is on the disk before this returns.
  int Seal();
  // Queues the work on the current transaction (CommitAppDB, RollbackAppDB). After the commit the
  // work waits for its users' locks with the report tables' busy tries; when it still cannot run
  // it logs the report and the note, and the note stays for the next settling.
  static void Queue(std::unique_ptr<CQ8NippoWork> work);

  // The work after the transaction ended: with commit, as the operation would have finished it;
  // without, what was staged undone. tries: how often to try the paper locks of the report's
  // users, a busy pause apart (0: the caller holds them already). 0 and the note removed;
  // otherwise the first failure, and the note stays.
  int Complete(bool committed, int tries);

  State state() const { return state_; }
  const std::string& name() const { return name_; }

  // Writes one line straight to the log: the work after the transaction (committed or not) could
  // not be finished and the note stays for the next settling. The caller's own outcome says
  // nothing of it, and a run that succeeds never writes out its message log.
  void LogUnfinished(int rc, bool committed, int error) const;

  // Settles every note whose process is gone, within the report tables' write transaction just
  // begun: the outcome read from its record, then Complete; then clears the records whose note is
  // gone. A note that cannot be settled now (its users locked elsewhere, unreadable) stays and is
  // named in a line written straight to the log, whatever the run's outcome: a run that succeeds
  // writes out no message log, and the note would go unheard of. 0; kNippoWorkFolder for a folder
  // that is a link or no directory, before anything is touched; or the failure of the listing or of
  // the records.
  static int SettleAll(CQ8NippoWorkLeft* left);

  // The folder of the notes, and a note in it; "" without a data root.
  static std::string WorkDir();
  static std::string NotePath(const std::string& name);

 private:
  int DoCommitted(CQ8Nippo* subject);
  int DoRolledBack();
  void Move(State to);
  // The note's text up to (without) the seal.
  std::string Head() const;
  // Reads a note's text; false when its head is incomplete.
  bool Parse(const std::string& text);
  // Closes and removes the note: false when it stays.
  bool Finish();
  // Opens a note left by another process, without sharing: 0; kQ8FileBusy while its process holds
  // it; kQ8NotFound when it is gone; another code when it is no note to read.
  int Adopt(const std::string& name);
  // Keeps only the users that exist: a note may name a user removed since.
  void KeepExisting(CQ8Nippo* subject);

  // The records (nippo/cq8nippowork_settle.cpp). The table is made when missing.
  static int WriteRecord(const std::string& name);
  // The names of every record; none when the table is missing. kAppDBFailed when the name holds
  // anything but a plain table of the one text column note, without triggers.
  static int ReadRecords(std::vector<std::string>* names);
  static int ClearRecord(const std::string& name);

  Kind kind_;
  int id_;
  int tanto_ = 0;
  std::vector<int> to_;
  std::vector<int> copy_;
  std::vector<int> recipients_;
  // The kinds of part folders a modify replaces; named_: its stages carry the note's name.
  CQ8NippoStage::FormSwap forms_;
  bool named_ = false;
  State state_ = State::kNew;
  std::string name_;
  platform::Handle handle_ = platform::kInvalidHandle;
};
