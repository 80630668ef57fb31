#include "nippo/cq8schedule.h"

#include <new>
#include <string>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "nippo/cq8hmokuteki.h"
#include "nippo/schedule_codes.h"

namespace {

// Not a shared flag: "otherto" is the one member a derived class may keep out of a write.
constexpr unsigned kOtherToGroup = kMemberOwnFlag;

// Fills a rule's date list from an id list; kQ8NoMemory when the array cannot be had.
int FillDates(const CQ8Index& list, std::vector<int>* out) {
  try {
    out->reserve(list.count());
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  for (int k = 0; k < list.count(); ++k) {
    const CQ8Object* item = list.item(k);
    if (item != nullptr) out->push_back(item->GetObjID());
  }
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQ8IndexSch

int CQ8IndexSch::ReadData(CQ8Data* data) {
  CQ8Id value;
  if (int rc = data->ReadItem("_lastid", &value)) return rc;
  const int last = value.GetInt();
  if (last == 0) return kQ8NotFound;
  return lastId_.SetInt(last);
}

int CQ8IndexSch::WriteData(CQ8Data* data) { return data->SetItem("_lastid", lastId_.Get()); }

// ---------------------------------------------------------------------------------------------
// CQ8Schedule: members by key

CQ8Schedule::~CQ8Schedule() = default;

// The record's members in the order a fresh record lists them (see the header). The summary
// write takes those with kMemberSummaryWrite ("edate" last among them), the rest of the write
// the others; the summary read takes those with kMemberSummaryRead, the detail ones only with
// the detail flag; the rest of the read the others, "edate" among them.
//
// Beyond the table: "otherto" and "othertoid" go together (ReadData), "otherto" is left out of a
// write when OmitsOtherTo says so, "entry" is only written when set, and the interval members
// are not stored.
std::array<CQ8Member, 22> CQ8Schedule::Members() {
  constexpr unsigned kSummary = kMemberSummaryWrite | kMemberSummaryRead;
  constexpr unsigned kDetailSummary = kSummary | kMemberDetail;
  constexpr unsigned kBody = kMemberDetail;
  return {{
      {"sdate", &startDate_, kSummary},
      {"stime", &startTime_, kSummary},
      {"etime", &endTime_, kSummary},
      {"hmokuteki", &purpose_, kDetailSummary},
      // The master's name: refreshed by the write, never set by key.
      {"hmokutekistr", &purposeName_, kDetailSummary | kMemberNoKey},
      {"hmokutekifree", &purposeFree_, kDetailSummary},
      {"cdealer", &dealer_, kSummary},
      {"cenduser", &endUser_, kSummary},
      {"Rank", &rank_, kDetailSummary},
      {"memo", &memo_, kBody},
      {"reserve", &reserve_, kBody},
      {"repeat", &repeat_, kBody},
      {"everyweek", &week_, kBody},
      {"everyweekday", &weekday_, kBody},
      {"everymonth", &day_, kBody},
      {"repeatlimit", &repeatLimit_, kBody},
      {"edate", &endDate_, kMemberSummaryWrite | kBody},
      {"dates", &dates_, kBody},
      // An empty entry user leaves the stored one: a modify does not know who entered the record.
      {"entry", &entry_, kBody | kMemberKeepStored},
      {"otherto", &otherTo_, kBody | kOtherToGroup},
      // Two copies in different users' files may share an id.
      {"othertoid", &otherToIds_, kMemberSummaryRead | kBody | kMemberDuplicates},
      {"deldates", &deletedDates_, kBody},
  }};
}

int CQ8Schedule::SetValue(const char* key, const char* value) {
  return SetMember(Members(), key, value);
}

void CQ8Schedule::Clear() {
  ClearMembers(Members());
  intervalKind_.Clear();
  interval_.Clear();
}

void CQ8Schedule::ClearRepeat() {
  repeat_.Clear();
  week_.Clear();
  weekday_.Clear();
  day_.Clear();
  repeatLimit_.Clear();
  endDate_.Clear();
  dates_.Clear();
  deletedDates_.Clear();
  intervalKind_.Clear();
  interval_.Clear();
}

// ---------------------------------------------------------------------------------------------
// Writing

int CQ8Schedule::CheckRepeat() {
  const int type = repeat_.GetInt();
  if (type == 4) {
    if (dates_.count() == 0) return kSchNoListedDates;
    // A list repeat starts on its earliest date and has no end date of its own.
    int earliest = 0;
    bool found = false;
    for (int k = 0; k < dates_.count(); ++k) {
      const CQ8Object* item = dates_.item(k);
      if (item == nullptr) continue;
      if (!found || item->GetObjID() < earliest) earliest = item->GetObjID();
      found = true;
    }
    if (int rc = startDate_.Set(std::to_string(earliest).c_str())) return rc;
    if (int rc = repeatLimit_.Set("1")) return rc;
    week_.Clear();
    weekday_.Clear();
    day_.Clear();
  } else {
    dates_.Clear();
    if (type == 2) {
      if (week_.IsEmpty() || weekday_.IsEmpty()) return kSchNoWeekOrWeekday;
      day_.Clear();
    } else if (type == 3) {
      week_.Clear();
      weekday_.Clear();
      if (day_.IsEmpty()) return kSchNoDay;
    } else {
      week_.Clear();
      weekday_.Clear();
      day_.Clear();
    }
  }
  if (repeatLimit_.IsUntilDate()) {
    if (endDate_.IsEmpty()) return kSchNoEndDate;
    if (endDate_.GetInt() < startDate_.GetInt()) return kSchEndBeforeStart;
    // The next rewrite of the file would drop it: refused rather than reported as stored.
    if (BeforeLimit(endDate_.GetInt())) return kSchBeyondRetention;
  } else {
    endDate_.Clear();
  }
  if (type < 1 || type > 4) {
    // Every n days, weeks, months and the chosen weekdays are kept as single schedules.
    ClearRepeat();
    return 0;
  }
  int found = kOccurrenceNone;
  if (int rc = AskOccurrence(&found)) return rc;
  return found == kOccurrenceFound ? 0 : kSchNoOccurrence;
}

int CQ8Schedule::AskOccurrence(int* found) const {
  CQ8RepeatRule rule;
  if (int rc = MakeRepeatRule(&rule)) return rc;
  *found = HasOccurrence(rule.listed_dates(), rule.start_date, rule.code, rule.limit, rule.end_date,
                         rule.listed_count(), rule.excluded_dates(), rule.excluded_count(),
                         rule.start_date, rule.interval, rule.weekdays);
  FreeRepeatRule(&rule);
  return 0;
}

int CQ8Schedule::CheckMinuteStep() {
  const int step = minuteStep_;
  if (step == 0) return 0;
  // A marker's minute is negative: a marker out of its place never passes.
  auto off = [step](const CQ8SchTime& time) {
    const int minute = time.GetMinute();
    return minute < 0 || minute % step != 0;
  };
  const bool startOff = !startTime_.IsEmpty() && !startTime_.IsPlusMarker() &&
                        !startTime_.IsMinusMarker() && off(startTime_);
  const bool endOff = !endTime_.IsEmpty() && !endTime_.IsStarMarker() && off(endTime_);
  if (!startOff && !endOff) return 0;
  if (step == 10) return kSchMinuteNot10;
  if (step == 15) return kSchMinuteNot15;
  return kSchMinuteOffStep;
}

int CQ8Schedule::WriteData(CQ8Data* data) {
  if (startDate_.IsEmpty()) return kValueRequired;
  if (!startTime_.IsEmpty() && !endTime_.IsEmpty() && !endTime_.IsStarMarker() &&
      startTime_.GetInt() > endTime_.GetInt()) {  // a marker reads as 0
    return kSchEndTimeBeforeStart;
  }
  if (!repeat_.IsEmpty()) {
    if (int rc = CheckRepeat()) return rc;
  }
  if (repeat_.IsEmpty()) {
    if (BeforeLimit(startDate_.GetInt())) return kSchBeyondRetention;
    ClearRepeat();
  }
  if (int rc = CheckMinuteStep()) return rc;
  if (int rc = WriteSummaryData(data)) return rc;
  return WriteMembers(data, Members(), 0,
                      kMemberSummaryWrite | (OmitsOtherTo() ? kOtherToGroup : 0u));
}

int CQ8Schedule::WriteSummaryData(CQ8Data* data) {
  if (!purpose_.IsEmpty()) {
    // The name is copied next to the id so that lists show it without the master; a purpose the
    // master cannot give is refused whatever the reason.
    CQ8HMokuteki entry;
    if (entry.Read(purpose_.GetInt()) != 0) return kQ8UnknownPurpose;
    if (int rc = purposeName_.Set(entry.GetName())) return rc;
  }
  return WriteMembers(data, Members(), kMemberSummaryWrite);
}

// ---------------------------------------------------------------------------------------------
// Reading

int CQ8Schedule::ReadSummaryData(CQ8Data* data) {
  const auto members = Members();
  if (int rc = ReadMembers(data, members, kMemberSummaryRead, kMemberDetail)) return rc;
  if (!detail()) return 0;
  return ReadMembers(data, members, kMemberSummaryRead | kMemberDetail);
}

int CQ8Schedule::ReadData(CQ8Data* data) {
  if (int rc = ReadSummaryData(data)) return rc;
  if (!detail()) return 0;
  // "othertoid" was read with the summary, from this same record.
  // A refused value ends the read with what it had: "otherto" may not have been reached, and
  // judging the pair then would drop good links that a later write would lose.
  if (int rc = ReadMembers(data, Members(), 0, kMemberSummaryRead)) return rc;
  if (otherTo_.count() != otherToIds_.count()) {
    // Without matching positions no copy can be found; the record itself is left alone, as
    // emptying it here would cut its copy links for good at the next save.
    otherTo_.Clear();
    otherToIds_.Clear();
  }
  return 0;
}

bool CQ8Schedule::IsSkipRecord(CQ8Data* data) {
  if (limitDate_ == 0) return false;
  // Read into values of their own: the object's members stay as they are.
  const auto members = Members();
  CQ8DateStr start;
  CQ8RepeatFlg repeat;
  if (data->ReadItem(KeyOf(members, &startDate_), &start) != 0 ||
      data->ReadItem(KeyOf(members, &repeat_), &repeat) != 0) {
    return false;
  }
  // A record without a start date is no schedule of this file's kind (or a damaged one): kept.
  if (start.IsEmpty()) return false;
  if (repeat.IsEmpty()) return BeforeLimit(start.GetInt());
  CQ8RepeatLimitFlg limit;
  if (data->ReadItem(KeyOf(members, &repeatLimit_), &limit) != 0 || !limit.IsUntilDate()) {
    return false;
  }
  CQ8DateStr end;
  if (data->ReadItem(KeyOf(members, &endDate_), &end) != 0 || end.IsEmpty()) return false;
  return BeforeLimit(start.GetInt()) && BeforeLimit(end.GetInt());
}

int CQ8Schedule::MakeRepeatRule(CQ8RepeatRule* rule) const {
  *rule = CQ8RepeatRule();
  rule->start_date = startDate_.GetInt();
  rule->code = MakeRepeatCode(week_.GetInt(), weekday_.GetInt(), day_.GetInt(), intervalKind_.Get(),
                              repeat_.GetInt());
  rule->limit = repeatLimit_.GetInt();
  rule->end_date = endDate_.IsEmpty() ? -1 : endDate_.GetInt();
  rule->start_time = startTime_.IsEmpty() ? -1 : startTime_.GetInt();
  rule->end_time = endTime_.IsEmpty() ? -1 : endTime_.GetInt();
  if (FillDates(dates_, &rule->listed) != 0 || FillDates(deletedDates_, &rule->excluded) != 0) {
    FreeRepeatRule(rule);
    return kQ8NoMemory;
  }
  rule->interval = interval_.GetInt() * (intervalKind_.Compare("y") == 0 ? 12 : 1);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Hooks: the defaults of a class that names no store and keeps no copies

bool CQ8Schedule::OmitsOtherTo() { return false; }
void CQ8Schedule::DeleteObject(CQ8Schedule* object) { delete object; }
CQ8Schedule* CQ8Schedule::NewObject() { return new (std::nothrow) CQ8Schedule; }
void CQ8Schedule::DeleteIndex(CQ8IndexSch* index) { delete index; }
void CQ8Schedule::OnIndexMissing(CQ8IndexSch**) {}
CQ8IndexSch* CQ8Schedule::NewIndex() { return new (std::nothrow) CQ8IndexSch; }
void CQ8Schedule::PrepareWrite() {}
int CQ8Schedule::NewCopyItem(CQ8Schedule**) { return kQ8Missing; }
int CQ8Schedule::NewCopy(CQ8Schedule*, CQ8Schedule**) { return kQ8Missing; }
void CQ8Schedule::DeleteCopy(CQ8Schedule*) {}
int CQ8Schedule::GetHookValue(CQ8Schedule*, uint32_t*) { return 0; }
int CQ8Schedule::OnAdded(uint32_t, CQ8User*, CQ8DataIOFile*, int, const char*) { return 0; }
int CQ8Schedule::OnModified(CQ8Schedule*, CQ8User*, uintptr_t, CQ8DataIOFile*, int, int,
                            const char*) {
  return 0;
}
int CQ8Schedule::OnRepeatChanged(CQ8Schedule*, CQ8User*, CQ8DataIOFile*, int, int, const char*) {
  return 0;
}
int CQ8Schedule::OnDeleted(CQ8Schedule*, CQ8User*, const char*, const char*, CQ8DataIOFile*, int) {
  return 0;
}
int CQ8Schedule::OnCopyDeleted(const char*, int, const char*, CQ8Schedule*, CQ8DataIOFile*,
                               CQ8User*, int) {
  return 0;
}
int CQ8Schedule::GetNewDataID(CQ8DataIOFile*, std::string* out) {
  if (out != nullptr) out->clear();
  return 0;
}
