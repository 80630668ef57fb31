// The note that makes a data-file transaction survive the death of its process.
//
// Before a transaction first changes a data file it holds for update (or creates a missing one),
// and so before a byte of the file or of its backup changes or exists, it writes a note in the
// temporary directory naming the file, the backup, the file's size (what a complete backup holds)
// and whether the file was new; the note gets its name whole and already held, with a share mode
// that refuses every other open, and stays held until the slot closes. A note
// that exists while nobody holds it is hot: its owner died before its close completed. The next
// process that opens the file, before it reads a byte, takes the note exclusively and settles it:
// when the backup is complete it copies it back into the file through a handle of its own that
// holds the file exclusively (or removes a file that was new), then removes the backup and the
// note.
//
// The backup decides. It is made after the note and before the file changes, and a close removes
// it once the file is final (committed or put back) and before the note: a missing backup means
// the close got that far, or the file never changed; one of another size than the note says was
// still being made when its owner died, and the file had not changed yet. So the backup's
// removal is the commit point, and the backup never outlives the note.
//
// The note's name is fixed by the data file's path: "vyrnote" and sixteen hex digits of a hash
// of the path as the operating system sees it, so that every process finds it from the file. One
// note per file also makes it the file's lock for a transaction that holds no handle of it (a
// file it removed). The note's text repeats the path; a note that names another file is left
// alone, and an incomplete one (no final "end" line) restores nothing.
//
// Process death keeps every write that returned, in order. Surviving a power loss needs the
// fsyncs marked "fsync:" as well; SetDataIOSync turns them on.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/cq8datafault.h"
#include "platform/platform.h"

// The note's states and their moves (held() tells the first two apart):
//
//   none  --Write-->  held  --Rename, Complete-->  held  --Finish-->  none (the file is final)
//   held  --Release, or the destructor-->  none here; hot on the disk
//   hot (on the disk, nobody holding it)  --Settle, by the next opener of the file-->  gone
//
// A hot note whose backup is whole puts the file back; one whose backup is missing or short only
// goes. A transaction's slot holds its note only while it is noted or backed up (see
// CQ8DataIOFile::Slot).
class CQ8DataNote {
 public:
  CQ8DataNote() = default;
  // A note still held is closed without being emptied: it stays hot, and the next opener of
  // its file puts the file back.
  ~CQ8DataNote();
  CQ8DataNote(CQ8DataNote&& other) noexcept;
  CQ8DataNote& operator=(CQ8DataNote&& other) noexcept;
  CQ8DataNote(const CQ8DataNote&) = delete;
  CQ8DataNote& operator=(const CQ8DataNote&) = delete;

  // The note of a data file.
  static std::string PathFor(const std::string& dataPath);
  // Whether a transaction of this process holds the note of this data file.
  static bool HeldHere(const std::string& dataPath);

  // Puts the data file back when its note is hot. 0 when there is no note or the file is back;
  // kQ8FileBusy while another transaction holds the note (after `tries` attempts with `wait`
  // seconds after each; a reader, which may share the file with a live owner, does not wait and
  // gets 0); kQ8OpenFailed when the file cannot be put back, its backup cannot be looked at or
  // a removal of the settling fails (what is left then stays for the next opener to finish).
  static int Settle(const std::string& dataPath, int tries, int wait, bool reader);
  // Whether the data file has a hot note now (one that no live transaction holds), or one that
  // cannot be looked at: only a note that is missing or held is not hot.
  static bool IsHot(const std::string& dataPath);

  // Whether the data file has a note that no transaction of this process holds: a hot one, or
  // one that its owner still holds. (A failed look counts as one: the caller settles.)
  static bool Exists(const std::string& dataPath);

  // Creates and holds the note of dataPath, whose size is now `size`; the note has its name only
  // once it is whole and held. 0; kQ8FileBusy when a note exists already (another transaction's,
  // live or hot); kQ8BackupFailed when it cannot be written (nothing then remains of it; errno
  // EMFILE when no descriptor was left).
  int Write(const std::string& dataPath, const std::string& backupPath, bool isNew, int64_t size);
  // Names another backup (the one first named was taken).
  int Rename(const std::string& backupPath);
  // Before the first change of the file, with the backup complete and held through `backup`:
  // nothing to do unless the fsyncs are on. kQ8WriteFailed when they fail; the file must then not
  // change.
  int Complete(platform::Handle backup);
  // The file is final: the backup goes (the commit point), through its handle when one is given
  // (which is closed), then the note, through the note's own handle.
  void Finish(const std::string& backupPath, platform::Handle backup = platform::kInvalidHandle);
  // Closes the note as it is: with its backup complete it stays hot, and the next opener of its
  // file puts the file back.
  void Release();
  bool held() const { return handle_ != platform::kInvalidHandle; }

 private:

  std::string data_path_;
  std::string backup_;
  int64_t size_ = 0;
  size_t written_ = 0;  // the length of the note's text in the file
  bool is_new_ = false;
  bool synced_ = false;
  platform::Handle handle_ = platform::kInvalidHandle;
  std::string path_;
};

// Whether transactions write notes at all (on by default). Off, a transaction that dies leaves
// its files as the kill found them; the switch exists to measure what the notes cost.
void SetDataIONotes(bool on);

// Copies a backup into a data file through the file's handle, from its first byte, and cuts the
// file behind the copy. A failing call saves its error in *fault.
bool CopyBackupInto(platform::Handle file, const std::string& dataPath,
                    const std::string& backupPath, CQ8DataFault* fault);
// The same through a handle of the backup that the caller holds (opened by path when invalid).
bool CopyBackupInto(platform::Handle file, const std::string& dataPath, platform::Handle backup,
                    const std::string& backupPath, CQ8DataFault* fault);
// Opens a data file to put it back: exclusively, created with its folders unless mustExist. A
// failing call saves its error in *fault.
platform::Handle OpenToPutBack(const std::string& dataPath, bool mustExist, CQ8DataFault* fault);

// Whether the store flushes the backup, the note and the data file to the disk at the points
// where a power loss could otherwise undo their order (off by default: process death, which the
// note exists for, keeps every write that returned).
void SetDataIOSync(bool on);
bool DataIOSync();
