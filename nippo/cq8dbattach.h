// Attachment rows: one row per attached file of an owner, numbered 1, 2, ... within the owner
// ("SID_ATTACH"), with its stored file name, display name and MIME type. They fill and are
// written from an attachment list (CQ8Attachs). CQ8DBAttach names no table; CQ8DBNippoAttach
// binds it to a report: Q8TT_NIPPO_ATTACH (table id "00005") under the report's "ID" in "id".
#pragma once

#include <array>
#include <string>

#include "core/cq8string.h"
#include "core/object/cq8members.h"
#include "core/object/cq8object.h"

class CQ8Attachs;
class Q8CdDB;

class CQ8DBAttach : public CQ8Object {
 public:
  CQ8DBAttach() = default;

  // "filename" and "dispname" must fit a CQ8LongStr (its code otherwise), though the members
  // hold any length; "mimetype" through its own Set. kQ8UnknownKey for any other key.
  int SetValue(const char* key, const char* value) override;
  // The three names; the copy-files flag and the directory stay.
  void Clear() override;
  // "filename", "dispname", "mimetype", as text.
  int SetFieldValues(Q8CdDB* statement) override;
  // "filename", "dispname", "mimetype"; kQ8UnknownKey for any other column.
  int SetDBValue(const char* column, const char* value) override;

  // Appends the owner's rows to the list, in row order. A row the list refuses for anything but
  // memory (a fourth entry, no file name) is passed over with "Get Add ret[%d]" in the message
  // log, so that one stray row cannot make its report unreadable.
  int Get(CQ8Attachs* list);
  // Replaces the owner's rows by one row per entry of the list and, with the copy-files flag on,
  // the files of the directory by the list's files ("attach00001.ext", ...; the entries take those
  // names). The files are copied into a sibling of the directory first, which replaces it only
  // once every file and row is in: a failure leaves the directory as it was, and a list whose
  // source is the directory itself loses nothing. kQ8NoStore with the flag on and no directory.
  int Save(CQ8Attachs* list, const char* directory);
  // Copies the list's files into the directory member (emptied first), with the flag on.
  int CopyFiles(CQ8Attachs* list);
  // The sibling of directory that Save copies into: "<directory>~new".
  static std::string StagingDir(const std::string& directory);
  // With keep-staged on, Save leaves its copies in the staging sibling (made even for an empty
  // list) instead of swapping them in: the caller swaps them once the rows are committed.
  bool keep_staged() const { return keepStaged_; }
  void set_keep_staged(bool on) { keepStaged_ = on; }

  bool copy_files() const { return copyFiles_; }
  void set_copy_files(bool on) { copyFiles_ = on; }
  CQ8String& filename() { return filename_; }
  CQ8String& dispname() { return dispname_; }
  CQ8MiddleStr& mimetype() { return mimetype_; }
  CQ8String& directory() { return directory_; }

 protected:
  // The row's names by key (cq8dbattach.cpp).
  std::array<CQ8Member, 3> Members();

 private:
  int CopyFilesTo(CQ8Attachs* list, const std::string& directory);

  bool copyFiles_ = true;
  bool keepStaged_ = false;
  CQ8String filename_;
  CQ8String dispname_;
  CQ8MiddleStr mimetype_;
  CQ8String directory_;
};

class CQ8DBNippoAttach : public CQ8DBAttach {
 public:
  CQ8DBNippoAttach() = default;

  int GetStoreName(std::string* out) override;
  int GetSyntaxTableName(std::string* out) override;
  int GetTableID(std::string* out) override;
  // Suffix "00001" with the report id as the place value; kQ8Missing for report id 0.
  int GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) override;
  // "SID_ATTACH".
  const char* GetIDFieldName(std::string* out) override;
  // "id" = the report id in the write statements; kQ8Missing for report id 0.
  int SetKeyValues(Q8CdDB* statement) override;
  // The report id as "%d".
  const char* GetParamID(std::string* out) override;

  // Get and Save for the report of the id text; a refused id gives its code.
  int GetByID(const char* reportId, CQ8Attachs* list);
  int SaveByID(const char* reportId, CQ8Attachs* list, const char* directory);

  CQ8Id& report_id() { return reportId_; }

 private:
  CQ8Id reportId_;
};
