// The note that makes a data-file transaction survive the death of its process.
//
// Before a transaction takes a data file for update, and so before a byte of it or of its backup
// exists, it writes a note in the temporary directory naming the file, the backup, and whether
// the file was new; it holds the note open with a share mode that refuses every other open for as
// long as it holds the file. A note that exists while nobody holds it is hot: its owner died
// before its close completed. The next process that opens the file, before it reads a byte, takes
// the note exclusively and settles it: it copies the backup back into the file through a handle
// of its own that holds the file exclusively (or removes a file that was new), then removes the
// backup and the note.
//
// The note carries a state, one digit rewritten in place (a one-byte write is whole or absent):
//   0  prepared  the backup may be incomplete; the file has not changed (a new file may exist)
//   1  armed     the backup is complete and the file may have changed: settling puts it back
//   2  done      the file is final (committed, or put back): only the backup and the note go
// The backup exists only while the note does, so a settled note leaves nothing behind.
//
// The note's name is fixed by the data file's path: "vyrnote" and sixteen hex digits of a hash
// of the path as the operating system sees it, so that every process finds it from the file. One
// note per file also makes the note the file's lock for a transaction that holds no handle of it
// (a file it removed). The note's text repeats the path; a note that names another file is left
// alone, and an incomplete or emptied one restores nothing.
//
// Process death keeps every write that returned, in order. Surviving a power loss needs the
// fsyncs marked "fsync:" as well; SetDataIOSync turns them on.
#pragma once

#include <string>

#include "platform/platform.h"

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
  // gets 0); kQ8OpenFailed when the file cannot be put back (the note and the backup then stay).
  static int Settle(const std::string& dataPath, int tries, int wait, bool reader);
  // Whether the data file has a hot note now (one that no live transaction holds).
  static bool IsHot(const std::string& dataPath);

  // Creates and holds the note of dataPath, prepared. 0; kQ8FileBusy when a note exists already
  // (another transaction's, live or hot); kQ8BackupFailed when it cannot be written (nothing then
  // remains of it).
  int Write(const std::string& dataPath, const std::string& backupPath, bool isNew);
  // Names another backup (the one first named was taken); the note stays prepared.
  int Rename(const std::string& backupPath);
  // Before the first change of the file: the backup is complete. kQ8WriteFailed when the note
  // cannot say so, and the file must then not change.
  int Arm();
  // The file is final: the note stops restoring, the backup goes, then the note.
  void Finish(const std::string& backupPath);
  // Closes the note as it is: an armed note stays hot, and the next opener of its file puts the
  // file back.
  void Release();
  bool held() const { return handle_ != platform::kInvalidHandle; }

 private:
  int SetState(char state);

  std::string data_path_;
  std::string backup_;
  bool is_new_ = false;
  bool armed_ = false;
  platform::Handle handle_ = platform::kInvalidHandle;
  std::string path_;
};

// Copies a backup into a data file through the file's handle, from its first byte, and cuts the
// file behind the copy.
bool CopyBackupInto(platform::Handle file, const std::string& backupPath);
// Opens a data file to put it back: exclusively, created with its folders unless mustExist.
platform::Handle OpenToPutBack(const std::string& dataPath, bool mustExist);

// Whether the store flushes the backup, the note and the data file to the disk at the points
// where a power loss could otherwise undo their order (off by default: process death, which the
// note exists for, keeps every write that returned).
void SetDataIOSync(bool on);
bool DataIOSync();

// Reports a step of a rollback or recovery that could not complete (the store's reporter).
void ReportDataIO(const char* step, int code, const std::string& dataPath,
                  const std::string& backupPath);
