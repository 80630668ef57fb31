// Add, modify and delete of a schedule together with its copies, and the cut of a repeat.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/cq8date.h"
#include "core/object/cq8app.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "nippo/cq8schedule.h"
#include "nippo/schedule_codes.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUnit = "cq8schedule";
// Lines of the message log, one for each hook whose failure ends an operation.
constexpr int kLogAddedHook = 2106;
constexpr int kLogCopyRepeatHook = 2606;      // a copy made in a fresh object
constexpr int kLogCopyItemRepeatHook = 2660;  // a copy made in a copy item
constexpr int kLogSplitCopyHook = 3014;

void LogHook(int line, int rc) { AppendLog("[%s][%d]ret=[%d]errno=[%d]", kUnit, line, rc, errno); }

// A notification hook's result that lets the operation go on.
bool GoesOn(int rc) { return rc == 0 || rc == 1; }

// The objects an operation makes, freed by the hooks that belong to them.
struct ObjectFree {
  CQ8Schedule* by;
  void operator()(CQ8Schedule* p) const { by->DeleteObject(p); }
};
struct CopyFree {
  CQ8Schedule* by;
  void operator()(CQ8Schedule* p) const {
    if (p != nullptr) by->DeleteCopy(p);
  }
};
struct IndexFree {
  CQ8Schedule* by;
  void operator()(CQ8IndexSch* p) const { by->DeleteIndex(p); }
};
using OldRecord = std::unique_ptr<CQ8Schedule, ObjectFree>;
using Copy = std::unique_ptr<CQ8Schedule, CopyFree>;
using Index = std::unique_ptr<CQ8IndexSch, IndexFree>;

// The operation's transaction: the caller's, or a local one that is closed on the way out and,
// after a failure, puts back every file the operation touched (copies in other users' files
// included, which an unrecorded failure would otherwise leave written).
class Transaction {
 public:
  explicit Transaction(CQ8DataIOFile* given) : io_(given != nullptr ? given : &local_) {}
  CQ8DataIOFile* io() const { return io_; }
  bool local() const { return io_ == &local_; }
  // The operation's result; 1 is a hook's go-on and no failure.
  int Finish(int rc) {
    if (local()) {
      if (rc != 0 && rc != 1) {
        local_.set_failure(rc);
      } else if (local_.failure() != 0) {
        rc = local_.failure();  // a failure left recorded rolls back: never reported as done
      }
      local_.CloseAll();
    }
    return rc;
  }

 private:
  CQ8DataIO local_;
  CQ8DataIOFile* io_;
};

// The date a keep-months limit counts back from. A two-digit year of 00-09 that a runtime read
// as 19xx means 20xx.
std::string Today() {
  const platform::LocalTime now = platform::GetLocalTime();
  const int year = now.year < 1910 ? now.year + 100 : now.year;
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, now.month, now.day);
  return text;
}

// Records older than keepMonths months before today are dropped at the owner file's rewrite.
void SetKeepMonths(CQ8Schedule* s, int keepMonths) {
  if (keepMonths == 0) return;
  const std::string today = Today();
  s->set_today(today);
  s->set_limit_date(std::atoi(AddMonths(today.c_str(), -keepMonths).c_str()));
}

// The run-time members an add and a modify start with.
void SetRunValues(CQ8Schedule* s, int keepMonths, int minuteStep, bool callerFlag) {
  SetKeepMonths(s, keepMonths);
  s->set_minute_step(minuteStep);
  s->set_caller_flag(callerFlag);
}

int CheckAccess(CQ8ScheduleChecker* checker, CQ8User* user, const char* ownerUid, int entryUser,
                int kind) {
  if (checker == nullptr || user == nullptr) return 0;
  return checker->Check(ownerUid == nullptr ? 0 : std::atoi(ownerUid), entryUser, kind,
                        user->id().Get(), user, 0);
}

// The id of the list element at the position (0 for an empty position).
int IdAt(const CQ8Index& list, int position) {
  const CQ8Object* item = list.item(position);
  return item == nullptr ? 0 : item->GetObjID();
}
const char* IdTextAt(const CQ8Index& list, int position) {
  const CQ8Object* item = list.item(position);
  return item == nullptr ? "" : item->id().Get();
}
int PositionOf(const CQ8Index& list, int id) {
  for (int k = 0; k < list.count(); ++k) {
    if (list.item(k) != nullptr && list.item(k)->GetObjID() == id) return k;
  }
  return -1;
}
// The copy ids as they stood in the stored record, by position of "otherto".
std::vector<int> Ids(const CQ8Index& list) {
  std::vector<int> ids;
  for (int k = 0; k < list.count(); ++k) ids.push_back(IdAt(list, k));
  return ids;
}
// The copy id at a position of "otherto"; 0 past the list's end.
int CopyIdAt(const std::vector<int>& ids, int position) {
  return position < static_cast<int>(ids.size()) ? ids[static_cast<size_t>(position)] : 0;
}

// The id of a new record of the owner: the last id + 1 when the owner's last-id record holds
// one, else what GetNewDataID gives ("" lets the data file number the record). *index keeps the
// last-id object for its update after the save.
int NewId(CQ8Schedule* s, CQ8DataIOFile* io, const char* ownerUid, bool askMissing, Index* index,
          std::string* id) {
  id->clear();
  index->reset(s->NewIndex());
  if (*index) {
    if (int rc = (*index)->owner().Set(ownerUid)) return rc;
    const int rc = (*index)->Read();
    if (rc == 0) {
      *id = std::to_string((*index)->last_id().GetInt() + 1);
      return 0;
    }
    if (rc != kQ8NotFound) return rc;
    if (askMissing) {
      CQ8IndexSch* raw = index->release();
      s->OnIndexMissing(&raw);
      index->reset(raw);
    }
  }
  return s->GetNewDataID(io, id);
}

// The date of a repeat cut, validated into *day; kSchChangeNoDate for none or an invalid one.
int ValidCutDate(const char* date, CQ8DateStr* day) {
  if (date == nullptr || *date == '\0' || day->Set(date) != 0) return kSchChangeNoDate;
  return 0;
}

int AddBody(CQ8Schedule* s, const char* ownerUid, CQ8ScheduleChecker* checker, CQ8User* user,
            bool callerFlag, CQ8DataIOFile* io, bool local, int hookArgument, int notify) {
  if (int rc = s->owner().Set(ownerUid)) return rc;
  s->PrepareWrite();
  if (int rc = CheckAccess(checker, user, ownerUid, 0, kSchAccessAdd)) return rc;
  if (local) {
    if (int rc = io->OpenCreate(s)) return rc;
  }
  Index index(nullptr, IndexFree{s});
  std::string id;
  if (int rc = NewId(s, io, ownerUid, true, &index, &id)) return rc;
  if (int rc = io->NewRecord(nullptr, s, id.c_str())) return rc;
  if (index) {
    if (int rc = index->last_id().Set(s->id().Get())) return rc;
  }
  if (notify == 1) {
    const int rc = s->OnAdded(s->hook_value(), user, io, hookArgument, s->id().Get());
    if (!GoesOn(rc)) {
      LogHook(kLogAddedHook, rc);
      return rc;
    }
  }
  const CQ8UserItems& others = s->other_to();
  for (int k = 0; k < others.count(); ++k) {
    CQ8Schedule* raw = nullptr;
    if (int rc = s->NewCopy(s, &raw)) return rc;
    Copy copy(raw, CopyFree{s});
    if (int rc = s->AddCopyData(io, copy.get(), IdTextAt(others, k), callerFlag, user, hookArgument,
                                notify)) {
      return rc;
    }
    if (int rc = s->SetValue("othertoid", copy->id().Get())) return rc;
  }
  if (others.count() > 0) {
    if (int rc = io->PutFields(s)) return rc;
  }
  if (int rc = io->SaveAll(s)) return rc;
  if (index) return io->UpdateSingle(index.get());
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Add

int CQ8Schedule::AddData(const char* ownerUid, CQ8ScheduleChecker* checker, CQ8User* user,
                         int keepMonths, int minuteStep, bool callerFlag, CQ8DataIOFile* io,
                         int hookArgument, int notify) {
  SetRunValues(this, keepMonths, minuteStep, callerFlag);
  Transaction tx(io);
  return tx.Finish(AddBody(this, ownerUid, checker, user, callerFlag, tx.io(), tx.local(),
                           hookArgument, notify));
}

int CQ8Schedule::AddCopyData(CQ8DataIOFile* io, CQ8Schedule* copy, const char* userId,
                             bool callerFlag, CQ8User* user, int hookArgument, int notify) {
  if (int rc = copy->owner().Set(userId)) return rc;
  int rc = io->OpenCreate(copy);
  if (rc == kQ8AlreadyBound) {
    // The copy item still holds the file it was rewritten in: the new copy goes there too.
    io->set_failure(0);
    rc = 0;
  }
  if (rc != 0) return rc;
  return copy->AddData(userId, nullptr, user, 0, 0, callerFlag, io, hookArgument, notify);
}

// ---------------------------------------------------------------------------------------------
// Modify

namespace {

// What a modify or a delete was asked: the stored record, its owner, who acts and which
// occurrences the change takes.
struct ChangeArgs {
  int id;
  const char* ownerUid;
  CQ8ScheduleChecker* checker;
  CQ8User* user;
  const char* changeType;
  const char* date;
  bool callerFlag;
  int hookArgument;
};

// The copy items, one per user of "otherto", freed by DeleteCopy.
class CopyItems {
 public:
  explicit CopyItems(CQ8Schedule* by) : by_(by) {}
  ~CopyItems() {
    for (CQ8Schedule* item : items_) {
      if (item != nullptr) by_->DeleteCopy(item);
    }
  }
  CopyItems(const CopyItems&) = delete;
  CopyItems& operator=(const CopyItems&) = delete;

  int Make(int count) {
    try {
      items_.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
      return kQ8NoMemory;
    }
    for (int k = 0; k < count; ++k) {
      CQ8Schedule* item = nullptr;
      if (int rc = by_->NewCopyItem(&item)) return rc;
      items_.push_back(item);
    }
    return 0;
  }
  // Null when there are none.
  CQ8Schedule* const* data() const { return items_.empty() ? nullptr : items_.data(); }
  // A copy item refilled by NewCopy.
  int Fill(int position, CQ8Schedule* source) {
    return by_->NewCopy(source, &items_[static_cast<size_t>(position)]);
  }
  CQ8Schedule* at(int position) const { return items_[static_cast<size_t>(position)]; }
  int count() const { return static_cast<int>(items_.size()); }

 private:
  CQ8Schedule* by_;
  std::vector<CQ8Schedule*> items_;
};

int PlainModify(CQ8Schedule* s, CQ8Schedule* old, CopyItems* items, CQ8DataIOFile* io,
                const ChangeArgs& a, int changeType) {
  if (int rc = io->PutFields(s)) return rc;
  int lastHook =
      s->OnModified(old, a.user, s->hook_value(), io, a.hookArgument, changeType, a.date);
  if (!GoesOn(lastHook)) return lastHook;
  const CQ8UserItems& others = s->other_to();
  const CQ8UserItems& oldOthers = old->other_to();
  const std::vector<int> oldIds = Ids(old->other_to_ids());
  if (!s->copies_off()) {
    // Users no longer taking part lose their copy.
    for (int i = 0; i < oldOthers.count(); ++i) {
      if (PositionOf(others, IdAt(oldOthers, i)) >= 0) continue;
      CQ8Schedule* raw = nullptr;
      if (int rc = s->NewCopy(nullptr, &raw)) return rc;
      Copy copy(raw, CopyFree{s});
      const int rc = s->DeleteCopyData(io, copy.get(), IdTextAt(oldOthers, i), CopyIdAt(oldIds, i),
                                       nullptr, a.hookArgument);
      if (rc != 0 && rc != kQ8NotFound) return rc;
    }
    for (int j = 0; j < others.count() && j < items->count(); ++j) {
      if (int rc = items->Fill(j, s)) return rc;
      CQ8Schedule* item = items->at(j);
      const char* userId = IdTextAt(others, j);
      const int i = PositionOf(oldOthers, IdAt(others, j));
      if (i >= 0) {
        const int oldId = CopyIdAt(oldIds, i);
        const int written =
            s->WriteCopyData(userId, oldId, item, io, a.callerFlag, a.user, a.hookArgument);
        if (item->GetObjID() == oldId) {
          lastHook = s->OnModified(item, a.user, 0, io, a.hookArgument, changeType, a.date);
          if (!GoesOn(lastHook)) return lastHook;
        }
        if (written != 0) return written;
      } else if (int rc =
                     s->AddCopyData(io, item, userId, a.callerFlag, a.user, a.hookArgument, 1)) {
        return rc;
      }
      if (int rc = s->SetValue("othertoid", item->id().Get())) return rc;
    }
  }
  if (others.count() > 0 || lastHook == 1) {
    if (int rc = io->PutFields(s)) return rc;
  }
  return io->SaveAll(s);
}

// The modified values from the cut on become a record of their own; the stored repeat has been
// cut and written back already.
int SplitModify(CQ8Schedule* s, CQ8Schedule* old, CopyItems* items, CQ8DataIOFile* io,
                const ChangeArgs& a, int changeType) {
  Index index(nullptr, IndexFree{s});
  std::string id;
  if (int rc = NewId(s, io, a.ownerUid, false, &index, &id)) return rc;
  if (old->repeat().GetInt() == 4 && changeType == 2) {
    // The new list keeps the dates from the cut up to the latest one moved out of the stored
    // list; without such a date it has no upper bound.
    CQ8DateStr day;
    if (int rc = ValidCutDate(a.date, &day)) return rc;
    const int from = day.GetInt();
    const int to = s->split_date().IsEmpty() ? 0 : s->split_date().GetInt();
    for (int k = s->dates().count() - 1; k >= 0; --k) {
      const int date = IdAt(s->dates(), k);
      if (date < from || (to != 0 && date > to)) s->dates().RemoveAt(k);
    }
  }
  if (int rc = io->NewRecord(nullptr, s, id.c_str())) return rc;
  if (index) {
    if (int rc = index->last_id().Set(s->id().Get())) return rc;
  }
  const int hook = s->OnModified(s, a.user, reinterpret_cast<uintptr_t>(s), io, a.hookArgument,
                                 changeType, a.date);
  if (!GoesOn(hook)) return hook;
  const CQ8UserItems& others = s->other_to();
  if (!s->copies_off()) {
    for (int j = 0; j < others.count() && j < items->count(); ++j) {
      if (int rc = items->Fill(j, s)) return rc;
      CQ8Schedule* item = items->at(j);
      if (int rc = s->AddCopyData(io, item, IdTextAt(others, j), a.callerFlag, a.user,
                                  a.hookArgument, 0)) {
        return rc;
      }
      const int rc = s->OnModified(item, a.user, reinterpret_cast<uintptr_t>(item), io,
                                   a.hookArgument, changeType, a.date);
      if (!GoesOn(rc)) {
        LogHook(kLogSplitCopyHook, rc);
        return rc;
      }
      if (int rc2 = s->SetValue("othertoid", item->id().Get())) return rc2;
    }
  }
  if ((!s->copies_off() && others.count() > 0) || hook == 1) {
    if (int rc = io->PutFields(s)) return rc;
  }
  if (int rc = io->SaveAll(s)) return rc;
  if (index) return io->UpdateSingle(index.get());
  return 0;
}

// Binds s to the owner's record and reads its stored version into *old, opening the owner's
// file first for a transaction of the operation's own. A modify runs the write hook once the id
// is set, before anything is read.
int SeekStored(CQ8Schedule* s, CQ8DataIOFile* io, bool local, const ChangeArgs& a,
               bool prepareWrite, OldRecord* old) {
  if (int rc = s->owner().Set(a.ownerUid)) return rc;
  if (int rc = s->SetObjID(a.id)) return rc;
  if (prepareWrite) s->PrepareWrite();
  old->reset(s->NewObject());
  if (!*old) return kQ8NoMemory;
  // The stored version lives in the same owner's file; hooks handed it may ask.
  if (int rc = (*old)->owner().Set(a.ownerUid)) return rc;
  if (local) {
    if (int rc = io->OpenUpdate(s)) return rc;
  }
  return io->SeekById(s, old->get(), a.id);
}

int ModifyBody(CQ8Schedule* s, CQ8DataIOFile* io, bool local, const ChangeArgs& a) {
  OldRecord old(nullptr, ObjectFree{s});
  if (int rc = SeekStored(s, io, local, a, /*prepareWrite=*/true, &old)) return rc;
  // Made also with a caller's transaction: a record with other users needs them either way.
  CopyItems items(s);
  if (s->other_to().count() > 0) {
    if (int rc = items.Make(s->other_to().count())) return rc;
  }
  if (s->hook_value() == 0) {
    uint32_t value = 0;
    if (int rc = s->GetHookValue(old.get(), &value)) return rc;
    s->set_hook_value(value);
  }
  if (int rc =
          CheckAccess(a.checker, a.user, a.ownerUid, old->entry().GetInt(), kSchAccessModify)) {
    return rc;
  }
  const int changeType = a.changeType == nullptr ? 0 : std::atoi(a.changeType);
  if (a.changeType != nullptr && !old->repeat().IsEmpty()) {
    const int cut = s->ChangeRepeat(items.data(), io, s, old.get(), a.user, changeType, a.date,
                                    a.callerFlag, true, a.hookArgument, false);
    // A hook's failure may be any value but 0 and 1, positive ones included.
    if (cut != 0 && cut != 1) return cut;
    if (cut == 1) return SplitModify(s, old.get(), &items, io, a, changeType);
  }
  return PlainModify(s, old.get(), &items, io, a, changeType);
}

}  // namespace

int CQ8Schedule::ModifyData(int id, const char* ownerUid, CQ8ScheduleChecker* checker,
                            CQ8User* user, const char* changeType, const char* date, int keepMonths,
                            int minuteStep, bool callerFlag, CQ8DataIOFile* io, int hookArgument) {
  SetRunValues(this, keepMonths, minuteStep, callerFlag);
  Transaction tx(io);
  const ChangeArgs args{id, ownerUid, checker, user, changeType, date, callerFlag, hookArgument};
  return tx.Finish(ModifyBody(this, tx.io(), tx.local(), args));
}

int CQ8Schedule::WriteCopyData(const char* userId, int copyId, CQ8Schedule* copy, CQ8DataIOFile* io,
                               bool callerFlag, CQ8User* user, int hookArgument) {
  if (int rc = copy->owner().Set(userId)) return rc;
  int rc = io->OpenUpdate(copy);
  if (rc == 0) {
    rc = copy->ModifyData(copyId, userId, nullptr, user, nullptr, nullptr, 0, 0, callerFlag, io, 0);
    if (rc == 0) return 0;
  }
  if (rc != kQ8NotFound) return rc;
  // The user's file or the copy in it has gone: the copy is added again.
  io->set_failure(0);
  return AddCopyData(io, copy, userId, callerFlag, user, hookArgument, 1);
}

// ---------------------------------------------------------------------------------------------
// Cutting a repeat

int CQ8Schedule::ChangeRepeat(CQ8Schedule* const* items, CQ8DataIOFile* io, CQ8Schedule* record,
                              CQ8Schedule* old, CQ8User* user, int type, const char* date,
                              bool copiesFlag, bool copiesSwitch, int hookArgument,
                              bool recordHook) {
  // Every branch works on the validated date: "2024/1/10" is 20240110 here, never 2024.
  CQ8DateStr day;
  if (int rc = ValidCutDate(date, &day)) return rc;
  if (type < 1 || type > 3) return kSchChangeBadType;
  const int cut = day.GetInt();
  const bool list = old->repeat().GetInt() == 4;
  if (type == 1) {
    if (list) {
      old->dates().RemoveByID(cut);
      record->ClearRepeat();
      if (old->dates().count() == 0) return 0;
    } else {
      if (int rc = old->SetValue("deldates", day.Get())) return rc;
      int found = kOccurrenceNone;
      if (int rc = old->AskOccurrence(&found)) return rc;
      record->ClearRepeat();
      if (found == kOccurrenceNone) return 0;
      if (found != kOccurrenceFound) return kSchCutTestFailed;
    }
  } else if (type == 2) {
    if (list) {
      int greatest = 0;
      for (int k = old->dates().count() - 1; k >= 0; --k) {
        const int listed = IdAt(old->dates(), k);
        if (listed < cut) continue;
        if (listed > greatest) greatest = listed;
        old->dates().RemoveAt(k);
      }
      if (greatest != 0 &&
          (record->split_date().IsEmpty() || record->split_date().GetInt() < greatest)) {
        if (int rc = record->split_date().Set(std::to_string(greatest).c_str())) return rc;
      }
      if (old->dates().count() == 0) return 0;
    } else {
      if (old->start_date().GetInt() >= cut) return 0;
      // A cut never lengthens a repeat: one that ends before the date keeps its end.
      if (!old->repeat_limit().IsUntilDate() || old->end_date().IsEmpty() ||
          old->end_date().GetInt() >= cut) {
        if (int rc = old->repeat_limit().Set("2")) return rc;
        if (int rc = old->end_date().Set(day.Get())) return rc;
        if (int rc = old->end_date().SetPrevDay()) return rc;
      }
      int found = kOccurrenceNone;
      if (int rc = old->AskOccurrence(&found)) return rc;
      if (found == kOccurrenceNone) return 0;
      if (found != kOccurrenceFound) return kSchNoOccurrence;
    }
  } else {
    if (int rc = record->SetValue("sdate", old->start_date().Get())) return rc;
    const CQ8IndexItems& excluded = old->deleted_dates();
    for (int k = 0; k < excluded.count(); ++k) {
      if (int rc = record->SetValue("deldates", IdTextAt(excluded, k))) return rc;
    }
    return 0;
  }

  if (copiesSwitch && recordHook) {
    const int rc = old->OnRepeatChanged(old, user, io, hookArgument, type, date);
    if (!GoesOn(rc)) return rc;
  }
  if (!record->copies_off() && copiesSwitch) {
    const std::vector<int> oldIds = Ids(old->other_to_ids());
    old->other_to_ids().Clear();
    const CQ8UserItems& oldOthers = old->other_to();
    for (int i = 0; i < oldOthers.count(); ++i) {
      const int position =
          items == nullptr ? -1 : PositionOf(record->other_to(), IdAt(oldOthers, i));
      const bool isItem = position >= 0;
      CQ8Schedule* raw = isItem ? items[position] : nullptr;
      if (int rc = NewCopy(old, &raw)) {
        if (!isItem && raw != nullptr) DeleteCopy(raw);
        return rc;
      }
      Copy fresh(isItem ? nullptr : raw, CopyFree{this});
      const int oldId = CopyIdAt(oldIds, i);
      if (int rc = WriteCopyData(IdTextAt(oldOthers, i), oldId, raw, io, copiesFlag, user,
                                 hookArgument)) {
        return rc;
      }
      if (raw->GetObjID() == oldId && (!isItem || recordHook)) {
        const int rc = old->OnRepeatChanged(raw, user, io, hookArgument, type, date);
        if (!GoesOn(rc)) {
          LogHook(isItem ? kLogCopyItemRepeatHook : kLogCopyRepeatHook, rc);
          return rc;
        }
      }
      if (int rc = old->SetValue("othertoid", raw->id().Get())) return rc;
    }
  }
  if (int rc = io->PutFields(record, old)) return rc;
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Delete

namespace {

// Calls visit for an empty copy of each other user of the stored record; 0 and kQ8NotFound let
// the walk go on.
template <typename Visit>
int ForEachOldCopy(CQ8Schedule* s, CQ8Schedule* old, Visit visit) {
  const CQ8UserItems& others = old->other_to();
  const std::vector<int> ids = Ids(old->other_to_ids());
  for (int i = 0; i < others.count(); ++i) {
    CQ8Schedule* raw = nullptr;
    if (int rc = s->NewCopy(nullptr, &raw)) return rc;
    Copy copy(raw, CopyFree{s});
    const int copyId = CopyIdAt(ids, i);
    const int rc = visit(IdTextAt(others, i), copyId, copy.get());
    if (rc != 0 && rc != kQ8NotFound) return rc;
  }
  return 0;
}

int DeleteBody(CQ8Schedule* s, CQ8DataIOFile* io, bool local, const ChangeArgs& a) {
  OldRecord old(nullptr, ObjectFree{s});
  if (int rc = SeekStored(s, io, local, a, /*prepareWrite=*/false, &old)) return rc;
  if (int rc =
          CheckAccess(a.checker, a.user, a.ownerUid, old->entry().GetInt(), kSchAccessDelete)) {
    return rc;
  }
  const bool cutRepeat = a.changeType != nullptr && !old->repeat().IsEmpty();
  int cut = 0;
  if (cutRepeat) {
    cut = s->ChangeRepeat(nullptr, io, s, old.get(), a.user, std::atoi(a.changeType), a.date, true,
                          a.callerFlag, a.hookArgument, true);
    if (cut != 0 && cut != 1) return cut;
  }
  if (cut == 1) {
    if (int rc = io->SaveAll(s)) return rc;
    if (!a.callerFlag) return 0;
    if (!old->repeat().IsEmpty()) {
      const int rc =
          ForEachOldCopy(s, old.get(), [&](const char* userId, int copyId, CQ8Schedule* copy) {
            return s->OnCopyDeleted(userId, copyId, a.date, copy, io, a.user, a.hookArgument);
          });
      if (rc != 0) return rc;
    }
  } else {
    if (int rc = io->Delete(s, a.id)) return rc;
    if (!s->copies_off() && a.callerFlag) {
      const int rc =
          ForEachOldCopy(s, old.get(), [&](const char* userId, int copyId, CQ8Schedule* copy) {
            return s->DeleteCopyData(io, copy, userId, copyId, a.user, a.hookArgument);
          });
      if (rc != 0) return rc;
    }
    if (a.callerFlag)
      return old->OnRepeatChanged(old.get(), a.user, io, a.hookArgument, 0, nullptr);
  }
  if (cutRepeat) return s->OnDeleted(old.get(), a.user, a.changeType, a.date, io, a.hookArgument);
  return 0;
}

}  // namespace

int CQ8Schedule::DeleteData(int id, const char* ownerUid, CQ8ScheduleChecker* checker,
                            CQ8User* user, const char* changeType, const char* date, int keepMonths,
                            CQ8DataIOFile* io, bool callerFlag, int hookArgument) {
  SetKeepMonths(this, keepMonths);
  Transaction tx(io);
  const ChangeArgs args{id, ownerUid, checker, user, changeType, date, callerFlag, hookArgument};
  return tx.Finish(DeleteBody(this, tx.io(), tx.local(), args));
}

int CQ8Schedule::DeleteCopyData(CQ8DataIOFile* io, CQ8Schedule* copy, const char* userId,
                                int copyId, CQ8User* user, int hookArgument) {
  if (int rc = copy->owner().Set(userId)) return rc;
  int rc = io->OpenUpdate(copy);
  if (rc == 0) {
    rc = copy->DeleteData(copyId, userId, nullptr, user, nullptr, nullptr, 0, io, true,
                          hookArgument);
  }
  // A user whose file or copy has gone already has nothing left to delete.
  if (rc == 0 || rc == kQ8NotFound) {
    io->set_failure(0);
    return 0;
  }
  // A copy's ending hook that lets the operation go on is no failure.
  return rc == 1 ? 0 : rc;
}
