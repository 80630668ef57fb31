// Notice files. When a report is written, every user it is addressed to gets a private notice
// record in a notice box and the report's id in a notice count; the report keeps a recipient index
// of those users, so that the notices can be found and removed again. A report also keeps a
// notice file of its own, a list of entries (who, when, what).
//
//   report notice file   q8nippo/<bucket>/<report id>/notice     one record per entry
//   recipient index      q8nippo/<bucket>/<report id>/noticeto   record "1", one "_item" per user
//   notice box 1 and 2   q8user/<uid>/q8notice/<box>/notice      one record per report
//   notice count         q8user/<uid text>/q8notice/count        record "1", one "_item" per report
//
// The bucket is report id / 1000 + 1. The two report files lie in the report's own directory,
// which goes as a whole when the report goes. The boxes and counts are written by the web
// application at the same time as the purge removes entries from them, so a removal from a box
// rewrites only the record it removes: every other byte of the file stays as it was.
//
// Every operation that opens a file does so in its own transaction (10 tries one second apart)
// and closes it before it returns; callers that change several users' files hold those users'
// paper locks first (nippo/cxiopaperlock.h).
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/cq8date.h"
#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "core/object/cq8members.h"
#include "core/object/cq8object.h"
#include "core/object/cq8objects.h"

class CQ8Data;
class CQ8DataIO;

// The notice flags hold one character. A value's number is the character read as a decimal
// digit, anything else counting 0. Two or more characters give kValueTooLong (the value kept); a
// value outside the rule is cleared and gives kValueInvalid. Clear empties.

// What an entry of a report's notice file records: 0 to 3.
class CQ8NoticeKbnFlg : public CQ8FlgStr {
 public:
  CQ8NoticeKbnFlg() : CQ8FlgStr(2) {}
  int Set(const char* text) override;
};

// The kind of a private notice: 0 to 2.
class CQ8NoticeKindFlg : public CQ8FlgStr {
 public:
  CQ8NoticeKindFlg() : CQ8FlgStr(2) {}
  int Set(const char* text) override;
};

// Whether the box owner has read the report: 0 or 1.
class CQ8NoticeReadFlg : public CQ8FlgStr {
 public:
  CQ8NoticeReadFlg() : CQ8FlgStr(2) {}
  int Set(const char* text) override;
};

// Whether the box owner is a copy user of the report: 0 or 1.
class CQ8NoticeCopyFlg : public CQ8FlgStr {
 public:
  CQ8NoticeCopyFlg() : CQ8FlgStr(2) {}
  int Set(const char* text) override;
};

// Unconfirmed: empty or "1" (the character "0" is refused).
class CQ8NoticeUnConfirmFlg : public CQ8FlgStr {
 public:
  CQ8NoticeUnConfirmFlg() : CQ8FlgStr(2) {}
  int Set(const char* text) override;
};

// One entry of a report's notice file; the record id is the notice id.
class CQ8Notice : public CQ8Object {
 public:
  CQ8Notice() = default;

  // "entry", "entryname", "AddDate", "memo", "kubun" (ASCII case ignored): the member's result;
  // kQ8UnknownKey for any other key.
  int SetValue(const char* key, const char* value) override;
  // The five keyed members; the report id stays.
  void Clear() override;
  // The report's notice file; kQ8Missing while the report id is 0.
  int GetStoreName(std::string* out) override;
  // "entry", "entryname", "AddDate", "memo", "kubun" in this order, empty ones left out; the first
  // failure.
  int WriteData(CQ8Data* data) override;
  // The five keys present in the record; a refused "entry" is returned, the others' refusals are
  // ignored.
  int ReadData(CQ8Data* data) override;

  // Reads the entry with the notice id from the report's notice file.
  virtual int ReadNotice(int reportId, int noticeId);
  // Appends the entry to the report's notice file, creating it, under the highest id + 1 (which
  // becomes the object's id). A failed append puts the file back.
  virtual int InsertNotice(int reportId);
  // Sets the report id: the integer rule's result.
  virtual int SetNippoID(const char* reportId);

  CQ8String& memo() { return memo_; }
  CQ8NoticeKbnFlg& kubun() { return kubun_; }
  CQ8IdH& entry() { return entry_; }
  CQ8LongStr& entryname() { return entryname_; }
  CQ8DateStr& add_date() { return addDate_; }
  const CQ8Id& nippo_id() const { return nippoId_; }

 protected:
  // The notice's members by key (cq8notice.cpp).
  std::array<CQ8Member, 5> Members();

 private:
  CQ8String memo_;
  CQ8NoticeKbnFlg kubun_;
  CQ8IdH entry_;
  CQ8LongStr entryname_;
  CQ8DateStr addDate_;
  CQ8Id nippoId_;
};

// One record of a user's notice box; the record id is the report id.
class CQ8NoticePrivate : public CQ8Object {
 public:
  CQ8NoticePrivate() = default;

  // "kind", "read", "copyflg", "unconf" (ASCII case ignored): the flag's result; kQ8UnknownKey
  // for any other key.
  int SetValue(const char* key, const char* value) override;
  // The four flags; the owner and the box stay.
  void Clear() override;
  // The box file; kQ8Missing while the owner or the box is 0.
  int GetStoreName(std::string* out) override;
  // "kind", "read", "copyflg", "unconf" in this order, empty ones left out; the first failure.
  int WriteData(CQ8Data* data) override;
  // The four keys present in the record; a refused "kind" is returned, the others' refusals are
  // ignored.
  int ReadData(CQ8Data* data) override;

  // Reads the report's record from the user's box.
  virtual int ReadFromBox(const char* uid, int box, int reportId);
  // Writes the report's record into box 1 or 2 of the user (kQ8Missing for another box, no file
  // touched), creating the box. With moveLast the record goes to the end of the box, replacing
  // the report's earlier record; without, an existing record is rewritten where it is and a new
  // one appended. Through io when given (the file stays open in it for its owner), else in a
  // transaction of its own.
  virtual int SaveToBox(const char* uid, int box, int reportId, bool moveLast,
                        CQ8DataIO* io = nullptr);
  // Removes the report's record from the user's box: its bytes go and every other byte of the
  // file stays (a box whose last record goes stays as an empty file). A missing box or record is
  // no failure (0).
  virtual int DeleteFromBox(const char* uid, int box, int reportId);
  // The same removals for several reports in one transaction: the box this object names is open
  // for update in io, parsed whole (OpenUpdate). Ends as DeleteFromBox called for each report in
  // turn, each in its own transaction, would leave the box: a report named twice takes a second
  // record of its id when there is one, and every other byte stays. The records go in the order
  // of the file, each by an in-place save. The first failure, recorded in io.
  int DeleteFromOpenBox(CQ8DataIO* io, const std::vector<int>& reportIds);
  // Set the box owner and the box number: the integer rule's result.
  virtual int SetUserID(const char* uid);
  virtual int SetBox(const char* box);

  CQ8NoticeKindFlg& kind() { return kind_; }
  CQ8NoticeReadFlg& read() { return read_; }
  CQ8NoticeCopyFlg& copyflg() { return copyflg_; }
  CQ8NoticeUnConfirmFlg& unconf() { return unconf_; }
  const CQ8Int& uid() const { return uid_; }
  const CQ8Int& box() const { return box_; }

 protected:
  // The flags by key (cq8notice.cpp).
  std::array<CQ8Member, 4> Members();

 private:
  CQ8NoticeKindFlg kind_;
  CQ8NoticeReadFlg read_;
  CQ8NoticeCopyFlg copyflg_;
  CQ8NoticeUnConfirmFlg unconf_;
  CQ8Int uid_;
  CQ8Int box_;
};

// A report's recipient index. Its elements are plain ids: they name no file of their own, so the
// list never reads them as records.
class CQ8NoticeTo : public CQ8Index {
 public:
  CQ8NoticeTo();

  // Reads the report's index: the list is emptied, then filled with the ids of the file's record.
  // kQ8NotFound when the file is missing or empty.
  int Read(int reportId) override;
  // The index file; kQ8Missing while the report id is 0.
  int GetStoreName(std::string* out) override;

  // Adds the ids of the users' elements to the report's index, in order and each once, creating
  // the file. An empty list gives 0 and touches nothing. The first failure.
  virtual int AddUsers(int reportId, CQ8Index* users);
  // Adds one user id to the report's index, creating the file.
  virtual int AddUser(int reportId, int uid);
  // Removes the report's index file; a missing file is no failure, kQ8RemoveFailed when it stays.
  virtual int RemoveFile(int reportId);

  const CQ8Id& nippo_id() const { return nippoId_; }

 private:
  // Opens the index for update in io, creating it when missing.
  int OpenOrCreate(CQ8DataIO* io);

  CQ8Id nippoId_;
};

// A user's notice count: the ids of the reports the user was notified of. Elements are plain ids.
class CQ8NoticeCount : public CQ8Index {
 public:
  CQ8NoticeCount();

  // The count file; kQ8Missing while the user id text is empty.
  int GetStoreName(std::string* out) override;

  // Sets the user id: the integer rule's result.
  int SetUserID(const char* uid);
  // Adds the report id (each once), creating the file.
  int Add(const char* uid, int reportId);
  // Removes the report id and rewrites the whole file, also when the id was not there.
  // kQ8NotFound when the file is missing or empty.
  int Remove(const char* uid, int reportId);
  // The same removals for several reports in one transaction: the count this object names is
  // open for update in io (OpenUpdate). Ends as Remove called for each report in turn would leave
  // the file: a report named twice takes a second entry of its id when there is one. The first
  // failure, recorded in io.
  int RemoveFromOpen(CQ8DataIO* io, const std::vector<int>& reportIds);

  const CQ8Int& uid() const { return uid_; }

 private:
  CQ8Int uid_;
};

// The entries of one report's notice file.
class CQ8Notices : public CQ8Objects {
 public:
  CQ8Notices() = default;

  // The report's notice file, through the prototype entry; kQ8Missing without one.
  int GetStoreName(std::string* out) override;
  // A new CQ8Notice; null when memory runs out.
  CQ8Object* NewItem() override;
  // "entry" (compared as bytes), then the record id.
  int SetSortKeys(CQ8Data* data) override;

  // The entries of the report's notice file, sorted by "entry" and then by id. kQ8NotFound for a
  // missing or empty file.
  virtual int ReadNotices(int reportId);
  // Removes the report's notice file; a missing file is no failure.
  virtual int DeleteNotices(int reportId);

  const CQ8Id& nippo_id() const { return nippoId_; }
  CQ8Notice* notice(int position) const { return static_cast<CQ8Notice*>(item(position)); }

 private:
  // The prototype made when missing and given the report id: 0 or kQ8NoMemory.
  int PreparePrototype();

  std::unique_ptr<CQ8Notice> prototype_;
  CQ8Id nippoId_;
};
