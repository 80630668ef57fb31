// Data-file transactions. A CQ8DataIOFile is a set of slots, each one data file held open with its
// parsed records (CQ8Data) and bound to one object. Opening a file for update locks it against
// other processes until its slot closes; its first change copies it to a backup file. Saves
// rewrite the whole file, append one record, or rewrite one record in place with the rest of the
// file copied back from the backup; closing the transaction after a recorded failure puts every
// file still open in it back from its backup, or deletes it when it was new or empty when opened.
//
// A transaction is, as a rule, a local of one operation: open, read or write a few objects, and
// let the destructor close everything (rolling back when a failure was recorded). Which failures
// are recorded: every failure of a save and of RemoveFile once its slot exists; failures of opens,
// reads, record building and field writing only in slots above 0 (a failure in the transaction's
// first slot does not roll the others back); never kQ8NotBound, kQ8BadSlot or kQ8AlreadyBound
// (except after the open of InsertAt and MoveTo, which record everything).
//
// Locks: a file opened for update shares nothing (reading only, in shared mode) until its slot
// closes; a busy file is tried `tries` times with `wait` seconds after each busy try, or refused
// at once in shared mode. Backups are named in the data directory's "tmp" as
// "vyrtmp<pid><ticks>.<counter>" and created exclusively, so two processes never share one.
//
// Death of the process: before the first change of a file it holds (a save, or RemoveFile), and
// before it creates a missing one, the transaction writes the file's note (CQ8DataNote), then the
// backup, and holds both until the slot closes; the close removes the backup (the commit point),
// then the note. An open that changes nothing makes neither. Every open, reads included, settles
// a note that nobody holds before it reads a byte: the file is put back from its backup.
// Each file comes back on its own: a process killed while its close ran may leave the files
// closed before the kill as after the transaction and the others as before it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/object/cq8data.h"
#include "core/object/cq8datanote.h"

class CQ8Object;
class CQ8Objects;

class CQ8DataIOFile {
 public:
  CQ8DataIOFile();
  // Closes every slot; rolls back when a failure is recorded.
  virtual ~CQ8DataIOFile();
  CQ8DataIOFile(const CQ8DataIOFile&) = delete;
  CQ8DataIOFile& operator=(const CQ8DataIOFile&) = delete;

  // Attempts at a busy file (10) and seconds paused after each busy attempt (1).
  void set_tries(int tries) { tries_ = tries; }
  void set_wait(int seconds) { wait_ = seconds; }
  // Opens for update sharing reads and fails at once when busy (paper-lock files).
  void set_shared(bool shared) { shared_ = shared; }
  // The last recorded failure; non-zero makes CloseAll roll back. Callers that tolerate a
  // failure they caused (a -100 before a create) clear it with set_failure(0).
  int failure() const { return failure_; }
  void set_failure(int code) { failure_ = code; }
  // Unique among the live transactions of this process; never 0.
  int tag() const { return tag_; }
  int slot_count() const { return static_cast<int>(slots_.size()); }
  bool has_buffer() const { return buffer_.bytes != nullptr; }

  // What a slot holds and what its close will do with it: the table at Slot below. kOpening is
  // only ever the state a slot was opened in while its open runs; kInvalid names flags that fit
  // no row of the table.
  enum class SlotState {
    kClosed,
    kOpening,
    kRead,
    kHeld,
    kNoted,
    kBackedUp,
    kRemoved,
    kRemovedBare,
    kInvalid
  };
  // The state of the slot at index (a removal's slot binds no object); kClosed when there is no
  // open slot there.
  SlotState slot_state(int index) const;
  static const char* StateName(SlotState state);

  // The record set of the object's slot; null when the object is not bound to an open slot of
  // this transaction.
  CQ8Data* GetRecordSet(const CQ8Object* object) const;

  // Opens. Each binds the object to a new slot (kQ8AlreadyBound when it is bound to an open slot
  // of this transaction already) and leaves no slot behind when it fails. An update open holds
  // its file alone; the note and the backup come with the first change (with the creation of a
  // missing file).
  //
  // For update with a backup, creating a missing file and its folders; an empty or new file is
  // success.
  int OpenCreate(CQ8Object* object);
  // For update with a backup; kQ8NotFound when the file is missing or holds no record.
  int OpenUpdate(CQ8Object* object);
  // For update with a backup, parsing only the record "%d" of id (kQ8NotFound when absent).
  int OpenUpdateById(CQ8Object* object, int id);
  // Read-only, the record "%d" of id only.
  int ReadById(CQ8Object* object, int id);
  // Read-only, all records; kQ8NotFound for a missing or empty file.
  virtual int Read(CQ8Object* object);
  // Closes the object's slot without rollback (its changes stay) and unbinds it.
  int CloseSlot(CQ8Object* object);

  // Records of the object's slot.
  //
  // target (the object when null) takes the current record's numeric id (-1 without one) and,
  // when its read-body flag is set, reads the record with ReadData.
  int GetCurrent(CQ8Object* object, CQ8Object* target = nullptr);
  // Finds record id in the owner's open slot, reading records without their bodies until it and
  // then that one with its body into target. kQ8NotFound (the target's id "0") when absent. Any
  // transaction offers it: operations that are handed a caller's transaction seek in it too.
  int SeekById(CQ8Object* owner, CQ8Object* target, int id);
  int Next(CQ8Object* object);
  // writer (the object when null) writes its fields into the current record; no save.
  int PutFields(CQ8Object* object, CQ8Object* writer = nullptr);
  // A new record at the end with id idText, or the highest id + 1 when null or empty; the
  // object's id becomes its number; writer (the object when null, else given the object's id)
  // writes its fields; no save.
  int NewRecord(CQ8Object* writer, CQ8Object* object, const char* idText = nullptr);
  // NewRecord with a new id, then a save by appending.
  int Insert(CQ8Object* object);
  // A new record "%d" of id after the last one, written and saved by appending.
  int AppendWithId(CQ8Object* object, int id);
  // Writes the object into the current record and rewrites that record in place; kQ8OtherRecord
  // when the current record's id is not "%d" of id.
  int Update(CQ8Object* object, int id);
  // OpenCreate, then Update with id 1 (files of one record).
  int UpdateSingle(CQ8Object* object);
  // Marks the first record with that numeric id deleted and saves in place: its bytes go.
  int Delete(CQ8Object* object, int id);
  // Rewrites the whole file; the object's IsSkipRecord may drop records.
  int SaveAll(CQ8Object* object);
  // Adds (or revives) the id as an "_item" of the first record, no duplicates; full rewrite.
  int AddListId(CQ8Object* object, int id);
  // Marks the id's "_item" of the current record removed; full rewrite.
  int RemoveListId(CQ8Object* object, int id);
  // Backs the object's file up into a new unbound slot and removes it, so that a failed
  // transaction can put it back. A missing file is no failure.
  int RemoveFile(CQ8Object* object);
  // Adds a record with the highest id + 1 before or after the record neighbourId (creating the
  // file when needed), writes the object into it and rewrites the file.
  virtual int InsertAt(CQ8Object* object, const char* neighbourId, bool before);
  // Writes the object into record "%d" of id, moves that record before or after neighbourId and
  // rewrites the file.
  virtual int MoveTo(CQ8Object* object, int id, const char* neighbourId, bool before);

  // The three kinds of save of one open record set: no idText, a full rewrite (skipper may drop
  // records); idText and append, the current record appended under idText; idText alone, the
  // current record rewritten in place and the rest of the file copied back from the backup.
  // Failures are recorded.
  int SaveFile(CQ8Data* data, const char* idText, bool append, CQ8Object* skipper);
  // Closes every slot, rolling the still-open ones back when a failure is recorded; the slot
  // count and the failure become 0. kQ8RestoreFailed when a file could not be put back (its
  // backup and note are then kept, so that the next opener of the file puts it back, and the
  // failure is reported to the message log), else 0.
  int CloseAll();

 protected:
  enum class OpenMode { kCreate, kMustExist };

  // A slot's state follows from its flags and its note (StateOf):
  //
  //   state         for_update prepared removed note   the file
  //   read              0         0        0      -    read-only: a save fails at its first write
  //   held              1         0       0/1     -    held, unchanged (removed: its backup failed)
  //   noted             1         0       0/1   held   note written, backup not yet whole
  //   backed up         1         1        0    held*  note and backup whole: may have changed
  //   removed           1         1        1    held*  backed up, then removed
  //   removed bare      0         0        1      -    a folder or a missing file: nothing to keep
  //   (* or none: notes off, or the file's note held by an earlier slot of this process)
  //
  // "Changed" is no state of its own: the first save backs the file up before it writes, and a
  // rollback puts the backup back whether a byte went in or not. "Noted" lives only inside
  // Prepare and CreateMissing, which finish the note on every failure. new_or_empty goes with an
  // update open only (not with a removal); the backup handle is open exactly when prepared.
  //
  // Each open records the state it leaves (opened); the slot may then only move as follows:
  //
  //   opened as     at its close        moved by
  //   opening       any but noted       a failed open closes whatever it made
  //   read          read                (OpenObjects reads more into it)
  //   held          held, backed up     the first save (Prepare); a failed Prepare stays held
  //   backed up     backed up           (a missing file is created backed up)
  //   removed       removed
  //   removed bare  removed bare
  //
  // Closing is Commit (the backup goes, the commit point, then the note) or RollBack (the file
  // put back, then the same); either leaves the slot closed. A rollback that cannot put the file
  // back releases the note with the backup kept: the note is then hot on the disk, and the next
  // opener of the file settles it. Builds without NDEBUG check the state and the move at both
  // and abort on any other (CheckClose).
  struct Slot {
    std::unique_ptr<CQ8Data> data;
    // The file held no byte when this transaction opened it (new or empty): a rollback deletes
    // it rather than putting back an empty backup.
    bool new_or_empty = false;
    // The file was removed by RemoveFile: a rollback puts the backup back.
    bool removed = false;
    // Opened for update (or taken for removal): its first change makes the note and the backup.
    bool for_update = false;
    // The note and the backup are made: the file may have changed since it was taken.
    bool prepared = false;
    // The file's size when taken: what its backup holds.
    int64_t size = 0;
    // The backup, held from its creation until the slot closes (closed by Commit and RollBack).
    platform::Handle backup = platform::kInvalidHandle;
    // Held from before the file's first change until its slot closes; puts the file back when
    // this process dies first.
    CQ8DataNote note;
    // The state the slot's open left it in.
    SlotState opened = SlotState::kOpening;
  };

  static SlotState StateOf(const Slot& slot);
  // The slot's state and its move since its open, checked as the slot closes (step: "Commit" or
  // "RollBack"); does nothing under NDEBUG.
  void CheckClose(const Slot& slot, const char* step) const;

  // The binding step of every open: the buffer, then kQ8AlreadyBound or the object bound to the
  // slot about to be added.
  int Bind(CQ8Object* object);
  int EnsureBuffer();
  // The slot check: kQ8NotBound, kQ8BadSlot (also for a binding of another transaction), or 0.
  int CheckSlot(const CQ8Object* object) const;
  // The slot check, and on success the record set of the object's slot in *data (else null).
  int SlotData(const CQ8Object* object, CQ8Data** data) const;
  int AddSlot();
  static void Unbind(CQ8Object* object);
  // Closes the slot at index: committed, or with undo rolled back (a failed open that made its
  // file takes it away again).
  void CloseSlotAt(int index, bool undo = false);
  // Records a failure of an open, read or record build: only in slots above 0.
  int Fail(int index, int code);

  int OpenWithBackup(CQ8Object* object, Slot* slot, OpenMode mode);
  int CreateMissing(Slot* slot);
  int OpenForRead(CQ8Object* object, Slot* slot);
  int TakeForRemoval(Slot* slot);
  // The note and the backup, before the first change of the slot's file.
  int Prepare(Slot* slot);
  // The shared body of the five opens.
  int OpenSlot(CQ8Object* object, bool update, OpenMode mode, const char* wantedId);
  int RollBack(Slot* slot);
  // The slot's changes stay: the note lets go of the backup, then the handle closes.
  void Commit(Slot* slot);
  Slot* SlotOf(const CQ8Data* data);

  std::vector<Slot> slots_;
  CQ8ReadBuffer buffer_;

 private:
  int InPlaceTail(CQ8Data* data, int64_t oldEnd);

  int failure_ = 0;
  int tag_;
  int tries_ = 10;
  int wait_ = 1;
  bool shared_ = false;
};

// What most operations create.
class CQ8DataIO : public CQ8DataIOFile {
 public:
  ~CQ8DataIO() override;
};

// For files that hold many objects of one list.
class CQ8DatasIO : public CQ8DataIOFile {
 public:
  ~CQ8DatasIO() override;
  // Opens the list's file read-only; a list already bound to an open slot of this transaction
  // reads its (possibly other) file into that slot, behind the records there.
  int OpenObjects(CQ8Objects* list);
  // Sorts the slot's records by the list's keys and builds the list's elements from them.
  int ReadObjects(CQ8Objects* list);
};

// Receives the lines that the store reports about rollbacks it could not complete. The settings
// object installs its message log here; without one nothing is reported beyond the result code.
using CQ8DataIOReporter = void (*)(const std::string& line);
void SetDataIOReporter(CQ8DataIOReporter reporter);
