// CQ8Nippo: one daily report. A schedule entry widened with the fields of one sales contact and
// kept in the database instead of a data file: one row of Q8TT_NIPPO (table id "00002", new ids
// from Q8TT_NIPPO_INDEX), its addressees in Q8TT_NIPPO_USER, its copy recipients in
// Q8TT_NIPPO_COPYUSER and its attachment entries in Q8TT_NIPPO_ATTACH. Every report belongs to a
// case (Q8TT_NIPPO_MANAGE, nippo/cq8nippomanage.h) through "nmid"; the select by id joined with
// the case row brings the case's dealer, end user and manager, and the case's products.
//
// Directories, both under the bucket B = id / 1000 + 1: the attachment files in
// <file directory>\q8nippo/B/id (GetFileDir), the form-part files and the notice files in
// q8nippo/B/id under the data directory.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/object/cq8attachs.h"
#include "core/object/cq8index.h"
#include "core/object/cq8members.h"
#include "core/object/cq8user.h"
#include "nippo/cq8nippolock.h"
#include "nippo/cq8nippovalues.h"
#include "nippo/cq8qyhionippoformpartss.h"
#include "nippo/cq8schedule.h"

class CQ8NoticePrivate;
class CQ8NoticeTo;
class CQ8NippoWorkLeft;
class CQ8Nippos;
class CQ8NippoManage;
class CQYHioFormPartss;
class Q8CdDB;

class CQ8Nippo : public CQ8Schedule {
 public:
  // Which select GetSelectSqlSyntaxID builds: the report by id, or the last report of the case,
  // the one before or the one after the reference report.
  enum SelectMode { kSelectById = 0, kSelectLast = 1, kSelectPrev = 2, kSelectNext = 3 };
  static constexpr int kMaxAttachs = 3;

  CQ8Nippo();
  ~CQ8Nippo() override;

  // The keys of a report (ASCII case ignored), each through its member's Set; "otherto",
  // "copyto" and "shohin" append an id (one held already is skipped). kQ8UnknownKey otherwise.
  int SetValue(const char* key, const char* value) override;
  // The select by id with every column, whatever the detail flag says; then, with the detail
  // flag on, the report's form parts (the hidden ones too with the include-hidden flag).
  int Read(int id) override;
  // Empties the report's values and form parts and forgets the form sources; the id,
  // "hmokutekistr", the schedule's other members, the flags, the select mode and the reference
  // report stay.
  void Clear() override;
  int GetStoreName(std::string* out) override;
  int GetIndexTableName(std::string* out) override;
  // The checks (person in charge, a customer, the date, the end time not before the start),
  // then the defaults written into the members, then the 32 columns of the row.
  int SetFieldValues(Q8CdDB* statement) override;
  int GetSyntaxTableName(std::string* out) override;
  int GetTableID(std::string* out) override;
  int GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) override;
  // The report id as "%d" for the select by id; empty for the selects within a case.
  const char* GetParamID(std::string* out) override;
  // The columns of the row and of the case row joined to it; kQ8UnknownKey otherwise ("shohin"
  // included: products come from their own rows).
  int SetDBValue(const char* column, const char* value) override;
  // Addressees and copy recipients (added to the lists), the attachments while the
  // load-attachments flag is on, and the case's products while the manage-join flag is on.
  int SelectSubDB() override;
  // Replaces the addressee and copy-recipient rows, and the attachments while the
  // save-attachments flag is on.
  int InsertSubDB() override;

  // Appends an attachment; the display name is the last path component of sourceName.
  int AddAttach(const char* filePath, const char* sourceName, const char* mimeType);
  // "sdate", "jutyuyotei", "noki" from three parts; kQ8UnknownKey for another key.
  int SetDateParts(const char* key, const char* year, const char* month, const char* day);
  // "stime", "etime" from two parts; kQ8UnknownKey for another key.
  int SetTimeParts(const char* key, const char* hour, const char* minute);
  // The collections SaveFormParts writes into the report's files. Borrowed: the caller keeps
  // them alive until SaveFormParts has run.
  void SetFormSources(CQYHioFormPartss* visible, CQYHioFormPartss* hidden);
  // The largest report id of the case into *out (0 without reports); allocates nothing.
  // kQ8NullArgument without out, kQ8NotFound for a case id below 1.
  int GetNewID(int caseId, int* out);
  // Drops, from the last to the first, the users whose user record has no name any more
  // (re-read from their data files).
  int PurgeUserList(CQ8Users* users);
  int PurgeUserLists();
  // The attachment list from the report's rows, with the report's attachment directory as its
  // source directory.
  int LoadAttachs();
  // Writes the form sources' parts into the report's parts files with their attachment folders;
  // without sources, removes both files.
  int SaveFormParts();
  // Removes both parts files of the report and their attachment folders; a missing file is no
  // failure.
  int DeleteFormPartsFiles();
  // Removes the report's directory under the data directory, its form-part files and notice
  // files with it; a missing directory counts as removed.
  int DeleteFormParts();
  // The attachment directory: <file directory>\q8nippo/B/id, for any id.
  int GetFileDir(std::string* out);
  // "hmokuteki" 12, "sresult" and "mikomi" -1 when empty, then the visit purpose's name from the
  // master (kQ8UnknownPurpose when it cannot be read).
  int SetDefaults();
  // Copies the attachment files into the report's attachment directory and replaces its rows.
  int SaveAttachs();
  // Adds each user of from to to unless held, with its "Name" and "Kana".
  int CopyUserList(CQ8Users* from, CQ8Users* to);

  // Paper locks (cq8nippo_lock.cpp). The report owns one lock set from the first Lock to Unlock
  // or the failed Lock that drops it; the users of other reports can be locked on it too.
  //
  // Locks the to-users, the notice recipients, the copy users (lists not given are passed over)
  // and then the person in charge when above 0. The first failure drops the whole lock set,
  // locks of earlier calls included, and is kept as the lock failure code.
  int Lock(CQ8Index* to, CQ8Index* copy, CQ8Index* recipients, int tanto);
  // Locks the users of every report of the list, each report's recipient index read from its
  // file. All stay locked for the caller; the first failure releases everything.
  int LockList(CQ8Nippos* reports);
  // Releases every lock of the lock set and drops it.
  void Unlock();
  // Makes the lock set when there is none: 0 or kQ8NoMemory.
  int CreateLock();
  // Drops the lock set; lock files still held are closed (nippo/cxiopaperlock.h).
  void DeleteLock();
  CQ8NippoLock* lock() const { return lock_.get(); }

  // The opening every report operation and the purge share (cq8nippo_ops.cpp): the report tables'
  // write transaction begun (a database that stays busy gives busyCode), the notes of operations
  // that are gone settled (nippo/cq8nippowork.h), then readAndLock, which reads what the
  // operation works on and locks its users (unlocking on its own failures). With the users locked,
  // a note still left for one of the reports ids gives, these users unlocked, busyCode and the
  // note's name in *staying: that report's work is still running or waits for users locked
  // elsewhere. *left keeps the notes left, for a report whose id comes later.
  int OpenOperation(int busyCode, const std::function<int()>& readAndLock,
                    const std::function<std::vector<int>()>& ids, CQ8NippoWorkLeft* left,
                    std::string* staying = nullptr);

  // Notices of a report (cq8nippo_notice.cpp); the report is the one given, not this object.
  //
  // Empties the notice's flags and sets "kind" "1" when the report has a to-user or a copy user:
  // 0, or kNippoNoticeKind when the flag is refused.
  static int SetNoticeKind(CQ8NoticePrivate* notice, CQ8Nippo* report);
  // Adds every to-user and copy user to the report's recipient index, then puts the notice at the
  // end of box 1 of every to-user and, with "copyflg" "1", of every copy user who is no to-user,
  // and adds the report to their notice counts. The first failure; what was written before it
  // stays, and the index names every user written for.
  static int AddNotice(int reportId, CQ8Nippo* report, CQ8NoticePrivate* notice);
  // Removes the report from both boxes and the count of every recipient (from the report's
  // recipient index when none are given), then the index file. An empty index removes nothing.
  // Missing files and records are passed over; the first other failure ends it.
  static int DeleteNotice(CQ8Nippo* report, CQ8NoticeTo* recipients);
  // The same for the person in charge: kQ8Missing when the report has none.
  static int DeleteTantoNotice(CQ8Nippo* report);

  // The purge (cq8nippo_purge.cpp): deletes every case with a report dated up to the day
  // (YYYYMMDD) and removes the notices, the report directory and the attachment directory of
  // every report of those cases, holding the paper locks of all their users meanwhile. Begins
  // the write transaction of the report tables and leaves its end to the caller. Files removed
  // before a failure stay removed. kNippoNoDay without a day; kNippoDeleteBusy when another
  // writer holds the database or another process a user's lock.
  int DeleteBefore(const char* day);

  // The web-side operations and the rules that keep a report in step with its case
  // (cq8nippo_ops.cpp). Each operation begins the report tables' write transaction and leaves
  // its commit or rollback to the caller; who acts is not checked here, the caller holding the
  // session is the access boundary.
  //
  // Stores this report as a new one: it joins the case of the report previousId (> 0), or opens
  // a case of its own. kNippoAddBusy while the database or a user's lock is held elsewhere.
  int AddNippo(const char* attachSourceDir, int previousId);
  // Stores this report's values over report id. kNippoModifyBusy as above.
  int ModifyNippo(int id, const char* attachSourceDir, bool saveAttachs);
  // Deletes report id (this report is cleared and used to read it): the case row with the case's
  // last report. kNippoDeleteBusy as above.
  int DeleteNippo(int id);
  // One report of case caseId into this report: the last (kSelectLast), the one before or after
  // the reference report. Child rows and form parts only with the detail flag on; the select mode
  // and the detail flag are put back whatever the outcome.
  int SelectInManage(int caseId, int mode);
  int SelectLastInManage(int caseId, bool detail);
  int SelectPrevInManage(int caseId, int id, bool detail);
  int SelectNextInManage(int caseId, int id, bool detail);
  // Comparisons with a case (null: 0). Dealer and end user compare as numbers, empty as 0.
  int CheckManageForAdd(CQ8NippoManage* manage);
  int CheckManageForModify(CQ8NippoManage* manage);
  // Customers, products, manager and manager's name of this report into the case.
  int SetManageValues(CQ8NippoManage* manage);
  // This report's date and times against its neighbour in the case (null: 0).
  int CheckAfterPrev(CQ8Nippo* previous);
  int CheckBeforeNext(CQ8Nippo* next);

  int lock_failure() const { return lockFailure_; }
  void set_lock_failure(int code) { lockFailure_ = code; }
  CQ8UserItems& copyto() { return copyto_; }
  CQ8LongStr& shohindtl() { return shohindtl_; }
  CQ8SResultFlg& sresult() { return sresult_; }
  CQ8Id& mikomi() { return mikomi_; }
  CQ8Int& num() { return num_; }
  CQ8LongStr& hmokutekif() { return hmokutekif_; }
  CQ8LongStr& shohinf() { return shohinf_; }
  CQ8LongStr& sresultf() { return sresultf_; }
  CQ8LongStr& mikomif() { return mikomif_; }
  CQ8JutyuYoteiInt& jutyuyotei() { return jutyuyotei_; }
  CQ8NokiInt& noki() { return noki_; }
  CQ8Attachs& attachs() { return attachs_; }
  CQ8LongStr& nmdoko() { return nmdoko_; }
  CQ8IdH& tanto() { return tanto_; }
  CQ8Id& tantogroup() { return tantogroup_; }
  CQ8LongStr& tantoname() { return tantoname_; }
  CQ8LongStr& tantokana() { return tantokana_; }
  CQ8LongStr& tantogroupname() { return tantogroupname_; }
  CQ8MoneyInt& mitsumori() { return mitsumori_; }
  CQ8MoneyInt& jutyu() { return jutyu_; }
  CQ8MoneyInt& ararigaku() { return ararigaku_; }
  CQ8LongStr& nmctanto1() { return nmctanto1_; }
  CQ8LongStr& nmctanto2() { return nmctanto2_; }
  CQ8LongStr& mmemo() { return mmemo_; }
  CQ8LongStr& jmemo() { return jmemo_; }
  CQ8DBMiddleStr& note() { return note_; }
  CQ8Id& nmid() { return nmid_; }
  // The case id; 0 when empty.
  int GetNmid() const { return nmid_.GetInt(); }
  CQ8QYHioNippoFormPartss& form_parts() { return formParts_; }
  CQYHioFormPartss* visible_source() const { return visibleSource_; }
  CQYHioFormPartss* hidden_source() const { return hiddenSource_; }
  bool include_hidden() const { return includeHidden_; }
  void set_include_hidden(bool on) { includeHidden_ = on; }
  CQ8LongStr& formname() { return formname_; }
  CQ8Index& shohin() { return shohin_; }
  CQ8Id& manageid() { return manageid_; }
  CQ8LongStr& managename() { return managename_; }
  bool manage_join() const { return manageJoin_; }
  void set_manage_join(bool on) { manageJoin_ = on; }
  bool save_attachs() const { return saveAttachs_; }
  void set_save_attachs(bool on) { saveAttachs_ = on; }
  bool load_attachs() const { return loadAttachs_; }
  void set_load_attachs(bool on) { loadAttachs_ = on; }
  CQ8RetireFlg& retire() { return retire_; }
  CQ8Id& reference_id() { return referenceId_; }
  int select_mode() const { return selectMode_; }
  void set_select_mode(int mode) { selectMode_ = mode; }

 protected:
  // The report's members by key: SetValue, SetDBValue, Clear and SetFieldValues go through it
  // (cq8nippo.cpp).
  std::array<CQ8Member, 39> Members();

 private:
  // The form parts of the report's id, the hidden ones too with the include-hidden flag; a report
  // without parts files loads none (0).
  int LoadFormParts();
  // The checks and defaults an add and a modify share before anything is begun or locked.
  int PrepareSave(const char* attachSourceDir, bool saveAttachs);

  int lockFailure_ = 0;
  std::unique_ptr<CQ8NippoLock> lock_;
  CQ8UserItems copyto_;
  CQ8LongStr shohindtl_;
  CQ8SResultFlg sresult_;
  CQ8Id mikomi_;
  CQ8Int num_;
  CQ8LongStr hmokutekif_;
  CQ8LongStr shohinf_;
  CQ8LongStr sresultf_;
  CQ8LongStr mikomif_;
  CQ8JutyuYoteiInt jutyuyotei_;
  CQ8NokiInt noki_;
  CQ8Attachs attachs_{kMaxAttachs};
  CQ8LongStr nmdoko_;
  CQ8IdH tanto_;
  CQ8Id tantogroup_;
  CQ8LongStr tantoname_;
  CQ8LongStr tantokana_;
  CQ8LongStr tantogroupname_;
  CQ8MoneyInt mitsumori_;
  CQ8MoneyInt jutyu_;
  CQ8MoneyInt ararigaku_;
  CQ8LongStr nmctanto1_;
  CQ8LongStr nmctanto2_;
  CQ8LongStr mmemo_;
  CQ8LongStr jmemo_;
  CQ8DBMiddleStr note_;
  CQ8Id nmid_;
  CQ8QYHioNippoFormPartss formParts_;
  bool includeHidden_ = true;
  CQ8LongStr formname_;
  CQ8Index shohin_;
  CQ8Id manageid_;
  CQ8LongStr managename_;
  bool manageJoin_ = true;
  bool saveAttachs_ = false;
  bool loadAttachs_ = true;
  // While a modify saves: the attachment files stay staged beside the report's directory until
  // the commit (nippo/cq8nippowork.h).
  bool stageAttachs_ = false;
  CQ8RetireFlg retire_;
  CQ8Id referenceId_;
  CQYHioFormPartss* visibleSource_ = nullptr;
  CQYHioFormPartss* hiddenSource_ = nullptr;
  int selectMode_ = kSelectById;
};
