// CQ8Attachs: the files attached to a daily report or to an attachment part of a report's form.
//
// Each attachment has a stored file name, the name shown to the user and a MIME type. In a record
// the list is three groups of "_item" entries, one entry per attachment, in list order:
//
//   "attach"      the stored file name (relative to the list's source directory)
//   "attachdisp"  the display name (its last path component)
//   "mimetype"    the MIME type
//
// Copying puts the files into a target directory as attach00001, attach00002, ... followed by the
// extension of the display name, so that a user's file name never becomes a path on our disk.
//
// Stored names are plain names: not empty, "." or "..", without '/', without a '\' character
// (0x5C as the second byte of a two-byte character is none) and without a byte below 0x20 or
// 0x7F. Group entries are written as they are, so display names and MIME types lose every such
// control byte before they are stored or written: a CR LF in one would end the record and start
// a forged one.
//
// Nothing is rolled back: files already copied and entries already added stay when a later item
// fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/cq8string.h"

class CQ8Data;

// One attachment. Only the list changes it, so its names keep the rules above.
class CQ8AttachItem {
 public:
  const CQ8String& file_name() const { return file_name_; }
  const CQ8String& display_name() const { return display_name_; }
  const CQ8MiddleStr& mime_type() const { return mime_type_; }

 private:
  friend class CQ8Attachs;
  CQ8String file_name_;
  CQ8String display_name_;
  CQ8MiddleStr mime_type_;
};

class CQ8Attachs {
 public:
  // max: the most items Add accepts (3 for a report and for an attachment part).
  explicit CQ8Attachs(int max);
  // Virtual so that an owner may hold a derived list through this type.
  virtual ~CQ8Attachs();
  CQ8Attachs(const CQ8Attachs&) = delete;
  CQ8Attachs& operator=(const CQ8Attachs&) = delete;

  // Deletes every item and empties the source directory.
  void Clear();

  // Empties the items, then fills them from the current record's three groups; the source
  // directory becomes sourceDir once there is an entry to read (with none it stays as it was).
  // kQ8GroupMissing for a missing group (callers take it for an empty list), kQ8NoGroup when
  // "attachdisp" or "mimetype" holds fewer entries than "attach", kValueInvalid for a stored name
  // that is not a plain name, kValueTooLong for a MIME type of 127 bytes or more, kQ8NoMemory.
  // After a failure the list keeps the items made so far.
  int Read(CQ8Data* record, const std::string& sourceDir);

  // Appends one attachment: fileName as stored name (a bare name relative to the source
  // directory, or a whole path for a list without one), the last path component of
  // displaySource (cut to 383 bytes) as display name. kQ8AttachListFull, kQ8AttachNoFileName,
  // kValueTooLong for a MIME type of 127 bytes or more, kQ8NoMemory; the list is unchanged then.
  int Add(const char* fileName, const char* mimeType, const char* displaySource);

  // Rewrites the three groups of the current record from the items. Unless keepNames is set,
  // targetDir is first removed and every file copied into it under a new name; with keepNames
  // the items' own names are written and nothing is copied. A null targetDir does nothing.
  // kQ8AttachCopyFailed, before any group is emptied or anything removed, when an item's source
  // file lies in targetDir or when there is an item to copy and targetDir is empty; otherwise the
  // first failure of a group or of CopyItem.
  int Write(CQ8Data* record, const char* targetDir, bool keepNames);

  // Copies every file into a fresh targetDir; the items take the new stored names and their bare
  // display names. No record is touched. Null or empty targetDir: 0, nothing done. A list without
  // a source directory only removes targetDir. kQ8AttachCopyFailed, before anything is removed,
  // when an item's source file lies in targetDir; otherwise the first failure of CopyItem.
  virtual int CopyTo(const char* targetDir);

  // The step shared by Write and CopyTo for the item at index. Without keepNames the file is
  // copied (never over an existing file) to targetDir under "attach%05d" of index + 1 and the
  // display name's extension, after every entry of targetDir starting with that number is
  // removed. With toItem the item takes the stored and bare display names (record may be null);
  // otherwise they and the MIME type are added to the record's groups ("attach" without
  // duplicates). Codes: kValueInvalid for a stored name that is not plain where it is joined to
  // sourceDir or kept; kValueTooLong for a display name of 512 bytes or more or a stored name of
  // 384 bytes or more; kQ8AttachCopyFailed for a failed copy, a path of 512 bytes or more, or an
  // empty targetDir (the copy would land at the file-system root); kQ8AttachDirsFailed when
  // targetDir's folders could not be made; a group's code.
  int CopyItem(const char* targetDir, CQ8Data* record, CQ8AttachItem* item, int index,
               const std::string& sourceDir, bool keepNames, bool toItem);

  int count() const { return static_cast<int>(items_.size()); }
  int max() const { return max_; }
  CQ8AttachItem* item(int index) const { return items_[index].get(); }
  // The directory the stored names are relative to; owners that keep the files elsewhere set it.
  const std::string& source_dir() const { return source_dir_; }
  void set_source_dir(const std::string& dir) { source_dir_ = dir; }

 private:
  // The path an item's file is copied from.
  static std::string SourcePath(const std::string& sourceDir, const CQ8AttachItem& item);
  // True when some item's source file lies in targetDir, which copying would empty first.
  bool SourceInTarget(const char* targetDir) const;

  int max_;
  std::string source_dir_;
  std::vector<std::unique_ptr<CQ8AttachItem>> items_;
};
