// The files of a report follow its rows. A report's form parts, attachments, recipient index and
// the notices in its users' boxes and counts cannot take part in the database transaction that
// adds, changes or deletes its rows, and the caller may fail to commit, or the process may die,
// after the operation has returned. The database is the system of record: what a file says of a
// report is right only when the report's row agrees.
//
// So an operation changes no file that a rollback would leave wrong. An add writes its form parts
// and attachments under its new id, which nobody else can see before the commit; a modify writes
// its new form parts and attachments beside the report's own ("~new"); a delete removes nothing.
// Every notice waits. What has to follow the commit (notices delivered and withdrawn, staged files
// swapped in, the report's directories removed) is written into a work note before the first file
// changes, and the note is queued on the transaction: CommitAppDB runs the work once the commit
// has succeeded, RollbackAppDB undoes what was staged. The note is held open without sharing for
// as long as its process means to finish it, so that a note nobody holds belongs to a dead
// process. Such a note is settled by the next report operation on the root, after its begin, which
// decides from the database whether the dead transaction committed: an add committed when its row
// exists, a delete when its row is gone, a modify when the report reads back as the modify wrote
// it (a modify that left every row as it was cannot be told apart and keeps the old files). The
// work is written to be done again from any point at which it stopped.
//
// Notes lie in q8nippo/work under the data directory, named "<id>.<pid>.<n>". The work on a
// report's files is done holding the paper locks of its users, its person in charge among them:
// an operation on a report whose work another process is still doing fails as busy, and so does
// an add given an id that a killed add gave back while the note of that add is still there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

class CQ8Index;
class CQ8Nippo;

class CQ8NippoWork {
 public:
  enum class Kind { kAdd, kModify, kDelete };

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
  // The report as read before a modify (Print).
  void set_old_print(const std::string& print) { oldPrint_ = print; }

  // Creates the note and writes what the work needs, before any file of the report changes.
  int Open();
  // Marks the note complete: the transaction may now commit. A modify gives the report as it
  // reads back in the transaction.
  int Seal(const std::string& newPrint);
  // Queues the work on the current transaction (CommitAppDB, RollbackAppDB).
  static void Queue(std::unique_ptr<CQ8NippoWork> work);

  // The work after the transaction ended: with commit, as the operation would have finished it;
  // without, what was staged undone. lock: take the paper locks of the report's users first (a
  // caller holding them already passes false). 0 and the note removed; otherwise the first
  // failure, and the note stays for the next settling.
  int Complete(bool committed, bool lock);

  // Settles every note whose process is gone, within the report tables' write transaction just
  // begun: the outcome read from the database, then Complete. A note that cannot be settled now
  // (its users locked elsewhere) stays. The names of the notes that remain (live or not settled)
  // go into *remaining: of that id when id is above 0, else all of them. 0, or the failure of the
  // listing.
  static int SettleAll(int id, std::vector<std::string>* remaining);
  // Whether any of the notes named is still there.
  static bool AnyLeft(const std::vector<std::string>& names);
  // Whether any note of the report id is there, live or not; true too when the notes cannot be
  // listed.
  static bool AnyFor(int id);

  // A fingerprint of a report as read by id: its row, the case's values joined to it, its
  // addressees, copy users, products and attachment rows.
  static std::string Print(CQ8Nippo* report);
  // Writes the report's form sources beside its parts files and their attachment folders, as
  // SaveFormParts would write them in place; a part file given no source is copied as it is.
  static int StageFormParts(CQ8Nippo* report);

  // The folder of the notes.
  static std::string WorkDir();

 private:
  int DoCommitted(CQ8Nippo* subject);
  int DoRolledBack(CQ8Nippo* subject);
  // The note's text up to (without) the seal.
  std::string Head() const;
  // Reads a note held as handle; false when its head is incomplete.
  bool Parse(const std::string& text);
  // Closes and removes the note.
  void Finish();

  Kind kind_;
  int id_;
  int tanto_ = 0;
  std::vector<int> to_;
  std::vector<int> copy_;
  std::vector<int> recipients_;
  std::string oldPrint_;
  std::string newPrint_;
  bool sealed_ = false;
  std::string path_;
  platform::Handle handle_ = platform::kInvalidHandle;
};
