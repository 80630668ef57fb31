// CQ8Schedule: one entry of a user's schedule, kept as one record of its owner's data file, with
// a copy in the file of every other user who takes part ("otherto"; the copy ids stand at the
// same positions in "othertoid"). The base class names no store: a derived class names the file,
// one per owner (the owner member is set before the file is opened), and supplies the copies.
// The daily report CQ8Nippo derives from it and reuses its members and value rules.
//
// A record written fresh lists its keys in this order (empty values and empty lists write
// nothing):
//
//   sdate stime etime hmokuteki hmokutekistr hmokutekifree cdealer cenduser Rank edate
//   memo reserve repeat everyweek everyweekday everymonth repeatlimit
//   group "dates", entry, groups "otherto", "othertoid", "deldates"
//
// The interval kind and count, the minute step, the owner and the other run-time members are
// not stored.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/cq8date.h"
#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "core/object/cq8members.h"
#include "core/object/cq8object.h"
#include "core/object/cq8user.h"
#include "nippo/cq8repeatrule.h"
#include "nippo/cq8schvalues.h"

class CQ8Data;
class CQ8DataIOFile;

// Ids kept as "_item" entries of a named group of the schedule's record; elements are plain ids
// (detail flag off), never read from records of their own.
class CQ8IndexItems : public CQ8Index {
 public:
  CQ8IndexItems() { set_detail(false); }
};

// The other users of a schedule: a user list that includes everyone and holds ids only.
class CQ8UserItems : public CQ8Users {
 public:
  CQ8UserItems() : CQ8Users(true) { set_detail(false); }
};

// The last schedule id given out for one owner: one record holding "_lastid". Names no store;
// a derived class does.
class CQ8IndexSch : public CQ8Index {
 public:
  CQ8IndexSch() { set_detail(false); }

  // "_lastid" into the last id: kQ8NotFound when it is absent or reads as 0.
  int ReadData(CQ8Data* data) override;
  // "_lastid" with the last id (an empty one removes it).
  int WriteData(CQ8Data* data) override;

  CQ8Id& last_id() { return lastId_; }
  CQ8Id& owner() { return owner_; }

 private:
  CQ8Id lastId_;
  CQ8Id owner_;  // the user whose ids are counted; not stored
};

// What a schedule operation asks its caller's access checker about.
constexpr int kSchAccessAdd = 2;
constexpr int kSchAccessModify = 4;
constexpr int kSchAccessDelete = 8;

// The caller's access check of a schedule operation. The operations consult it only when they are
// given both a checker and an acting user; the web layer that holds the session is the boundary
// that decides who may act at all.
class CQ8ScheduleChecker : public CQ8Object {
 public:
  // 0 allows; any other result ends the operation with it, before anything is written. owner:
  // the owner uid as a number; entryUser: 0 for an add, else the stored record's "entry"; kind:
  // kSchAccessAdd, kSchAccessModify or kSchAccessDelete; userId: the acting user's id text;
  // reserved: always 0.
  virtual int Check(int owner, int entryUser, int kind, const char* userId, CQ8User* user,
                    int reserved) = 0;
};

class CQ8Schedule : public CQ8Object {
 public:
  CQ8Schedule() = default;
  ~CQ8Schedule() override;

  // Sets the member of a record key (ASCII case ignored): its Set result. "dates", "otherto" and
  // "deldates" add the id atoi reads, once; "othertoid" adds it even when present. Any other key
  // ("hmokutekistr" included): kQ8UnknownKey.
  int SetValue(const char* key, const char* value) override;
  // Empties every stored member and the interval members.
  void Clear() override;
  // Validates the schedule and writes it into the current record. The first failure is returned
  // and nothing further is written; members emptied or set by the checks stay so. Codes:
  // kValueRequired (no start date), kSchEndTimeBeforeStart, kSchNoListedDates,
  // kSchNoWeekOrWeekday, kSchNoDay, kSchNoEndDate, kSchEndBeforeStart, kSchBeyondRetention,
  // kSchNoOccurrence, the minute-step codes, kQ8UnknownPurpose, and those of the values and the
  // record. Repeat types 5 and 6 are written as single schedules.
  int WriteData(CQ8Data* data) override;
  // Reads the current record into the members; a key the record lacks leaves its member as it
  // was, so a read is preceded by Clear (as Read does). With the detail flag off only the
  // summary is read. Unequal "otherto" and "othertoid" lists are both emptied in memory, also
  // when the read stops at a refused value; the record keeps them.
  int ReadData(CQ8Data* data) override;
  // With a limit date set: a single schedule that starts before it, and a repeat until a date
  // that ends before it, are dropped when the file is rewritten. Records without "sdate" and
  // repeats without an end date stay.
  bool IsSkipRecord(CQ8Data* data) override;

  // Add, modify and delete of a schedule together with its copies in the files of the other
  // users ("otherto"; the copy ids are appended to "othertoid" in that order, so the record
  // handed in holds none). Every file is opened in one transaction: io when given (the record
  // bound to an open slot of it already; the caller closes it and decides), else a local one
  // that the operation closes, putting every file back after a failure. Files are locked owner
  // first, then each other user's in the order of "otherto", the last-id record last.
  //
  // ownerUid: the user whose file holds the record (set as the owner before anything opens).
  // keepMonths: when not 0, records that start (until-date repeats: end) more than that many
  // months before today are dropped at the rewrite, and such a record is refused. minuteStep and
  // callerFlag are kept in the record; the caller flag is handed on to the copies.
  // hookArgument is handed to the hooks unchanged. notify 1: OnAdded is called.
  // changeType: "1" only the occurrence on date, "2" the occurrences from date on, "3" all of
  // them; null for the whole record.
  virtual int AddData(const char* ownerUid, CQ8ScheduleChecker* checker, CQ8User* user,
                      int keepMonths, int minuteStep, bool callerFlag, CQ8DataIOFile* io,
                      int hookArgument, int notify);
  // The object carries the new values; id names the stored record.
  virtual int ModifyData(int id, const char* ownerUid, CQ8ScheduleChecker* checker, CQ8User* user,
                         const char* changeType, const char* date, int keepMonths, int minuteStep,
                         bool callerFlag, CQ8DataIOFile* io, int hookArgument);
  virtual int DeleteData(int id, const char* ownerUid, CQ8ScheduleChecker* checker, CQ8User* user,
                         const char* changeType, const char* date, int keepMonths,
                         CQ8DataIOFile* io, bool callerFlag, int hookArgument);
  // Rewrites (or, when it has vanished, adds again) the copy copyId in the file of userId.
  virtual int WriteCopyData(const char* userId, int copyId, CQ8Schedule* copy, CQ8DataIOFile* io,
                            bool callerFlag, CQ8User* user, int hookArgument);
  // Adds the copy to the file of userId, in io.
  int AddCopyData(CQ8DataIOFile* io, CQ8Schedule* copy, const char* userId, bool callerFlag,
                  CQ8User* user, int hookArgument, int notify);
  // Deletes the copy copyId from the file of userId; a missing file or copy is no failure.
  int DeleteCopyData(CQ8DataIOFile* io, CQ8Schedule* copy, const char* userId, int copyId,
                     CQ8User* user, int hookArgument);
  // Cuts the change's occurrences out of the stored repeat old (and out of its copies when
  // copiesSwitch is set and record's copies are not off). items: null, or one copy object per
  // user of record's "otherto", at the same positions. 1: the repeat was cut and old rewritten
  // into the current record of record's slot; 0: nothing was cut, the whole record is meant;
  // any other value: a failure (kSchChangeNoDate, kSchChangeBadType, kSchNoOccurrence,
  // kSchCutTestFailed and the codes of the writes and hooks).
  int ChangeRepeat(CQ8Schedule* const* items, CQ8DataIOFile* io, CQ8Schedule* record,
                   CQ8Schedule* old, CQ8User* user, int type, const char* date, bool copiesFlag,
                   bool copiesSwitch, int hookArgument, bool recordHook);

  // When true, WriteData leaves the "otherto" group out. Base: false.
  virtual bool OmitsOtherTo();
  // Objects of this class, for the stored version of a record while an operation runs.
  virtual void DeleteObject(CQ8Schedule* object);
  virtual CQ8Schedule* NewObject();  // null when memory runs out
  // The owner's last-id record.
  virtual void DeleteIndex(CQ8IndexSch* index);
  virtual void OnIndexMissing(CQ8IndexSch** index);  // base: nothing
  virtual CQ8IndexSch* NewIndex();                   // null when memory runs out
  // First step of an add and a modify. Base: nothing.
  virtual void PrepareWrite();
  // The keys from "sdate" to "edate" (see the header comment), the visit purpose's name first
  // refreshed from the master (kQ8UnknownPurpose when the master cannot give it).
  virtual int WriteSummaryData(CQ8Data* data);
  // "sdate", "stime", "etime", "cdealer", "cenduser"; with the detail flag also "hmokuteki",
  // "hmokutekistr", "hmokutekifree", "Rank" and the group "othertoid".
  virtual int ReadSummaryData(CQ8Data* data);
  // The copy of this schedule for another user. Base: kQ8Missing; a derived class that stores
  // schedules with other users supplies them. NewCopy fills *out when it holds an object (a copy
  // item), else makes one (an empty one for a null source); copies list no other users. Objects
  // of both are freed with DeleteCopy.
  virtual int NewCopyItem(CQ8Schedule** out);
  virtual int NewCopy(CQ8Schedule* source, CQ8Schedule** out);
  virtual void DeleteCopy(CQ8Schedule* object);  // base: nothing
  // The hook value of an operation on the stored record old. Base: 0, leaving *out alone.
  virtual int GetHookValue(CQ8Schedule* old, uint32_t* out);
  // Notification hooks: 0 or 1 let the operation go on; any other result ends it. Base: 0.
  // OnModified's third value is the hook value of a plain modify, 0 for a copy, or the new
  // record of a split.
  virtual int OnAdded(uint32_t hookValue, CQ8User* user, CQ8DataIOFile* io, int hookArgument,
                      const char* newId);
  virtual int OnModified(CQ8Schedule* record, CQ8User* user, uintptr_t third, CQ8DataIOFile* io,
                         int hookArgument, int changeType, const char* date);
  virtual int OnRepeatChanged(CQ8Schedule* record, CQ8User* user, CQ8DataIOFile* io,
                              int hookArgument, int changeType, const char* date);
  virtual int OnDeleted(CQ8Schedule* old, CQ8User* user, const char* changeType, const char* date,
                        CQ8DataIOFile* io, int hookArgument);
  // 0 and kQ8NotFound let the operation go on.
  virtual int OnCopyDeleted(const char* userId, int copyId, const char* date, CQ8Schedule* copy,
                            CQ8DataIOFile* io, CQ8User* user, int hookArgument);
  // The id of a new record; "" lets the data file number it. Base: "" and 0.
  virtual int GetNewDataID(CQ8DataIOFile* io, std::string* out);

  // Empties the repeat type, week, weekday, day, repeat limit, end date, listed and excluded
  // dates, interval kind and interval.
  void ClearRepeat();
  // The repeat rule of the schedule's fields; 0, or kQ8NoMemory with nothing held. The weekday
  // flags stay 0.
  int MakeRepeatRule(CQ8RepeatRule* rule) const;

  CQ8DateStrH& start_date() { return startDate_; }
  CQ8SchTime& start_time() { return startTime_; }
  CQ8SchTime& end_time() { return endTime_; }
  CQ8Id& purpose() { return purpose_; }
  CQ8LongStr& purpose_name() { return purposeName_; }
  CQ8LongStr& purpose_free() { return purposeFree_; }
  CQ8Id& dealer() { return dealer_; }
  CQ8Id& end_user() { return endUser_; }
  CQ8String& memo() { return memo_; }
  CQ8SchRankFlg& rank() { return rank_; }
  CQ8ReserveFlg& reserve() { return reserve_; }
  CQ8RepeatFlg& repeat() { return repeat_; }
  CQ8Int& week() { return week_; }
  CQ8Int& weekday() { return weekday_; }
  CQ8Int& day() { return day_; }
  CQ8RepeatLimitFlg& repeat_limit() { return repeatLimit_; }
  CQ8DateStr& end_date() { return endDate_; }
  CQ8IndexItems& dates() { return dates_; }
  CQ8IdH& entry() { return entry_; }
  CQ8UserItems& other_to() { return otherTo_; }
  CQ8IndexItems& other_to_ids() { return otherToIds_; }
  CQ8IndexItems& deleted_dates() { return deletedDates_; }
  CQ8IntervalKindFlg& interval_kind() { return intervalKind_; }
  CQ8IntervalInt& interval() { return interval_; }
  CQ8Id& owner() { return owner_; }
  CQ8String& module_name() { return moduleName_; }
  CQ8DateStr& split_date() { return splitDate_; }

  // 0 = no check; else the minutes of the times must be multiples of it.
  int minute_step() const { return minuteStep_; }
  void set_minute_step(int step) { minuteStep_ = step; }
  bool copies_off() const { return copiesOff_; }
  void set_copies_off(bool on) { copiesOff_ = on; }
  bool caller_flag() const { return callerFlag_; }
  void set_caller_flag(bool on) { callerFlag_ = on; }
  // YYYYMMDD before which IsSkipRecord drops records; 0 = no limit.
  int limit_date() const { return limitDate_; }
  void set_limit_date(int date) { limitDate_ = date; }
  const std::string& today() const { return today_; }
  void set_today(const std::string& today) { today_ = today; }
  uint32_t hook_value() const { return hookValue_; }
  void set_hook_value(uint32_t value) { hookValue_ = value; }

 protected:
  // The stored members by key: SetValue, Clear, WriteData, WriteSummaryData, ReadSummaryData and
  // ReadData all go through it (cq8schedule.cpp).
  std::array<CQ8Member, 22> Members();

  // The members, in the order of the record; the derived report reads and writes them too.
  CQ8DateStrH startDate_;
  CQ8SchTime startTime_;
  CQ8SchTime endTime_;
  CQ8Id purpose_;
  CQ8LongStr purposeName_;  // the master's name, refreshed on every write with a purpose
  CQ8LongStr purposeFree_;
  CQ8Id dealer_;
  CQ8Id endUser_;
  CQ8String memo_;
  CQ8SchRankFlg rank_;
  CQ8ReserveFlg reserve_;
  CQ8RepeatFlg repeat_;
  CQ8Int week_;     // type 2: 0 every week, 1..5 that week, 6 or more the last
  CQ8Int weekday_;  // type 2: 0 Sunday .. 6 Saturday
  CQ8Int day_;      // type 3: the day of the month; 0 or above 31 the last
  CQ8RepeatLimitFlg repeatLimit_;
  CQ8DateStr endDate_;
  CQ8IndexItems dates_;
  CQ8IdH entry_;
  CQ8UserItems otherTo_;
  CQ8IndexItems otherToIds_;
  CQ8IndexItems deletedDates_;
  // Not stored.
  CQ8IntervalKindFlg intervalKind_;
  CQ8IntervalInt interval_;
  int minuteStep_ = 0;
  CQ8Id owner_;
  CQ8String moduleName_;
  bool copiesOff_ = false;
  bool callerFlag_ = true;
  int limitDate_ = 0;
  std::string today_;
  uint32_t hookValue_ = 0;
  CQ8DateStr splitDate_;

 private:
  // The write checks of the repeat members (step by step in the .cpp).
  int CheckRepeat();
  int CheckMinuteStep();
  // HasOccurrence of the schedule's rule into *found; 0, or MakeRepeatRule's failure.
  int AskOccurrence(int* found) const;
  // True when IsSkipRecord would drop a record starting (or, for an until-date repeat, ending)
  // on date.
  bool BeforeLimit(int date) const { return limitDate_ != 0 && date < limitDate_; }
};
