#include "nippo/cq8notice.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "nippo/cq8nippodirs.h"

namespace {

constexpr char kUserDir[] = "q8user";
constexpr char kNoticeDir[] = "q8notice";
constexpr char kNoticeFile[] = "notice";
constexpr char kNoticeToFile[] = "noticeto";
constexpr char kCountFile[] = "count";

// The number of a one-character flag: its digit, or 0 for anything else.
int FlagNumber(const CQ8String& flag) {
  const char c = flag.Get()[0];
  return c >= '0' && c <= '9' ? c - '0' : 0;
}

// The length check of the root, then the range rule: a value outside it is cleared.
int SetInRange(CQ8String* flag, const char* text, int low, int high) {
  const int rc = flag->CQ8String::Set(text);
  if (rc != kValueOk) return rc;
  const int n = FlagNumber(*flag);
  if (n < low || n > high) {
    flag->Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

// A file of a report's directory, "q8nippo/<bucket>/<id>/<name>": the directory that the report's
// form parts live in and that goes whole with the report.
std::string ReportFile(int reportId, const char* name) {
  return NippoReportDir(reportId) + "/" + name;
}

// The number of an id-list entry as the record set compares it with an id: leading blanks
// skipped, an optional sign, the digits up to the first other byte, clamped to the int range.
int EntryNumber(std::string_view text) {
  size_t k = 0;
  while (k < text.size() && (text[k] == ' ' || (text[k] >= '\t' && text[k] <= '\r'))) ++k;
  bool negative = false;
  if (k < text.size() && (text[k] == '+' || text[k] == '-')) negative = text[k++] == '-';
  int64_t n = 0;
  for (; k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    n = n * 10 + (text[k] - '0');
    if (n > static_cast<int64_t>(INT_MAX) + 1) n = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-n);
  return static_cast<int>(std::min<int64_t>(n, INT_MAX));
}

// Whether a removal of the id from the record would still find an entry: one not removed yet
// whose number is the id ("_lastid" is never one).
bool HasEntry(const CQ8Record& record, int id) {
  for (size_t k = 0; k < record.item_count(); ++k) {
    if (record.removed(k) || record.key(k) == "_lastid") continue;
    if (EntryNumber(record.value(k)) == id) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Flags

int CQ8NoticeKbnFlg::Set(const char* text) { return SetInRange(this, text, 0, 3); }
int CQ8NoticeKindFlg::Set(const char* text) { return SetInRange(this, text, 0, 2); }
int CQ8NoticeReadFlg::Set(const char* text) { return SetInRange(this, text, 0, 1); }
int CQ8NoticeCopyFlg::Set(const char* text) { return SetInRange(this, text, 0, 1); }

int CQ8NoticeUnConfirmFlg::Set(const char* text) {
  const int rc = CQ8String::Set(text);
  if (rc != kValueOk) return rc;
  if (!IsEmpty() && Compare("1") != 0) {
    Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

// ---------------------------------------------------------------------------------------------
// CQ8Notice

// The notice's keys in the order of the record. A read fails only on "entry".
std::array<CQ8Member, 5> CQ8Notice::Members() {
  return {{
      {"entry", &entry_},
      {"entryname", &entryname_, kMemberLenient},
      {"AddDate", &addDate_, kMemberLenient},
      {"memo", &memo_, kMemberLenient},
      {"kubun", &kubun_, kMemberLenient},
  }};
}

int CQ8Notice::SetValue(const char* key, const char* value) {
  return SetMember(Members(), key, value);
}

void CQ8Notice::Clear() { ClearMembers(Members()); }

int CQ8Notice::GetStoreName(std::string* out) {
  const int reportId = nippoId_.GetInt();
  if (reportId == 0) return kQ8Missing;
  *out = ReportFile(reportId, kNoticeFile);
  return 0;
}

int CQ8Notice::WriteData(CQ8Data* data) { return WriteMembers(data, Members()); }

int CQ8Notice::ReadData(CQ8Data* data) { return ReadMembers(data, Members()); }

int CQ8Notice::ReadNotice(int reportId, int noticeId) {
  if (int rc = nippoId_.SetInt(reportId)) return rc;
  return CQ8Object::Read(noticeId);
}

int CQ8Notice::InsertNotice(int reportId) {
  if (int rc = nippoId_.SetInt(reportId)) return rc;
  CQ8DataIO io;
  int rc = io.OpenCreate(this);
  if (rc != 0) return rc;
  rc = io.Insert(this);
  // The file is in the transaction's first slot, whose failures the store does not record by
  // itself: recorded here, the close puts the file back.
  if (rc != 0) io.set_failure(rc);
  return rc;
}

int CQ8Notice::SetNippoID(const char* reportId) { return nippoId_.Set(reportId); }

// ---------------------------------------------------------------------------------------------
// CQ8NoticePrivate

// The flags in the order of the record. A read fails only on "kind".
std::array<CQ8Member, 4> CQ8NoticePrivate::Members() {
  return {{
      {"kind", &kind_},
      {"read", &read_, kMemberLenient},
      {"copyflg", &copyflg_, kMemberLenient},
      {"unconf", &unconf_, kMemberLenient},
  }};
}

int CQ8NoticePrivate::SetValue(const char* key, const char* value) {
  return SetMember(Members(), key, value);
}

void CQ8NoticePrivate::Clear() { ClearMembers(Members()); }

int CQ8NoticePrivate::GetStoreName(std::string* out) {
  const int uid = uid_.GetInt();
  const int box = box_.GetInt();
  if (uid == 0 || box == 0) return kQ8Missing;
  char text[96];
  std::snprintf(text, sizeof text, "%s/%d/%s/%d/%s", kUserDir, uid, kNoticeDir, box, kNoticeFile);
  *out = text;
  return 0;
}

int CQ8NoticePrivate::WriteData(CQ8Data* data) { return WriteMembers(data, Members()); }

int CQ8NoticePrivate::ReadData(CQ8Data* data) { return ReadMembers(data, Members()); }

int CQ8NoticePrivate::SetUserID(const char* uid) { return uid_.Set(uid); }

int CQ8NoticePrivate::SetBox(const char* box) { return box_.Set(box); }

int CQ8NoticePrivate::ReadFromBox(const char* uid, int box, int reportId) {
  if (int rc = SetUserID(uid)) return rc;
  if (int rc = SetBox(std::to_string(box).c_str())) return rc;
  return CQ8Object::Read(reportId);
}

int CQ8NoticePrivate::SaveToBox(const char* uid, int box, int reportId, bool moveLast,
                                CQ8DataIO* io) {
  CQ8DataIO local;
  if (io == nullptr) io = &local;
  if (int rc = SetUserID(uid)) return rc;
  if (int rc = SetBox(std::to_string(box).c_str())) return rc;
  if (box != 1 && box != 2) return kQ8Missing;

  // Most saves find the report's record (or its absence) by reading the box only up to it.
  const int earlier = io->failure();
  int rc = io->OpenUpdateById(this, reportId);
  if (rc != 0 && rc != kQ8NotFound) return rc;
  bool exists = rc == 0;
  if (rc == kQ8NotFound) {
    // A missing box or record is what a first notice meets, not a failure of the caller's
    // transaction: left recorded, closing that transaction would undo this save and every
    // other change made in it.
    io->set_failure(earlier);
    if ((rc = io->OpenCreate(this)) != 0) return rc;
    CQ8NoticePrivate scratch;
    rc = io->SeekById(this, &scratch, reportId);
    if (rc != 0 && rc != kQ8NotFound) return rc;
    exists = rc == 0;
  }
  if (moveLast) {
    if (exists && (rc = io->Delete(this, reportId)) != 0) return rc;
    return io->AppendWithId(this, reportId);
  }
  return exists ? io->Update(this, reportId) : io->AppendWithId(this, reportId);
}

int CQ8NoticePrivate::DeleteFromBox(const char* uid, int box, int reportId) {
  if (int rc = SetUserID(uid)) return rc;
  if (int rc = SetBox(std::to_string(box).c_str())) return rc;
  CQ8DataIO io;
  const int rc = io.OpenUpdateById(this, reportId);
  if (rc == kQ8NotFound) return 0;
  if (rc != 0) return rc;
  return io.Delete(this, reportId);
}

int CQ8NoticePrivate::DeleteFromOpenBox(CQ8DataIO* io, const std::vector<int>& reportIds) {
  CQ8Data* data = io->GetRecordSet(this);
  if (data == nullptr) return kQ8NotBound;
  // The records by their id, in the order of the file.
  std::unordered_map<std::string, std::vector<CQ8Record*>> byId;
  data->MoveFirst();
  for (CQ8Record* record; (record = data->current_record()) != nullptr; data->MoveNext()) {
    byId[record->id].push_back(record);
  }
  // A removal of its own reads only the first record named exactly by the id and deletes it; the
  // records gone already were taken by the removals before it.
  for (int reportId : reportIds) {
    auto found = byId.find(std::to_string(reportId));
    if (found == byId.end()) continue;
    for (CQ8Record* record : found->second) {
      if (!record->deleted) {
        record->deleted = true;
        break;
      }
    }
  }
  // Front to back: each in-place save finds its record shifted by the removals before it.
  data->MoveFirst();
  for (CQ8Record* record; (record = data->current_record()) != nullptr; data->MoveNext()) {
    if (!record->deleted) continue;
    if (int rc = io->SaveFile(data, record->id.c_str(), false, nullptr)) return rc;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// CQ8NoticeTo

CQ8NoticeTo::CQ8NoticeTo() { set_detail(false); }

int CQ8NoticeTo::Read(int reportId) {
  if (int rc = nippoId_.SetInt(reportId)) return rc;
  return CQ8Object::Read();
}

int CQ8NoticeTo::GetStoreName(std::string* out) {
  const int reportId = nippoId_.GetInt();
  if (reportId == 0) return kQ8Missing;
  *out = ReportFile(reportId, kNoticeToFile);
  return 0;
}

int CQ8NoticeTo::OpenOrCreate(CQ8DataIO* io) {
  int rc = io->OpenUpdate(this);
  if (rc == kQ8NotFound) {
    io->set_failure(0);
    rc = io->OpenCreate(this);
  }
  return rc;
}

int CQ8NoticeTo::AddUsers(int reportId, CQ8Index* users) {
  if (users == nullptr || users->count() == 0) return 0;
  if (int rc = nippoId_.SetInt(reportId)) return rc;
  CQ8DataIO io;
  if (int rc = OpenOrCreate(&io)) return rc;
  for (int k = 0; k < users->count(); ++k) {
    const CQ8Object* user = users->item(k);
    if (user == nullptr) continue;
    if (int rc = io.AddListId(this, user->GetObjID())) return rc;
  }
  return 0;
}

int CQ8NoticeTo::AddUser(int reportId, int uid) {
  if (int rc = nippoId_.SetInt(reportId)) return rc;
  CQ8DataIO io;
  if (int rc = OpenOrCreate(&io)) return rc;
  return io.AddListId(this, uid);
}

int CQ8NoticeTo::RemoveFile(int reportId) {
  if (int rc = nippoId_.SetInt(reportId)) return rc;
  CQ8DataIO io;
  return io.RemoveFile(this);
}

// ---------------------------------------------------------------------------------------------
// CQ8NoticeCount

CQ8NoticeCount::CQ8NoticeCount() { set_detail(false); }

int CQ8NoticeCount::GetStoreName(std::string* out) {
  if (uid_.IsEmpty()) return kQ8Missing;
  *out = std::string(kUserDir) + "/" + uid_.Get() + "/" + kNoticeDir + "/" + kCountFile;
  return 0;
}

int CQ8NoticeCount::SetUserID(const char* uid) { return uid_.Set(uid); }

int CQ8NoticeCount::Add(const char* uid, int reportId) {
  if (int rc = uid_.Set(uid)) return rc;
  CQ8DataIO io;
  if (int rc = io.OpenCreate(this)) return rc;
  return io.AddListId(this, reportId);
}

int CQ8NoticeCount::Remove(const char* uid, int reportId) {
  if (int rc = uid_.Set(uid)) return rc;
  CQ8DataIO io;
  if (int rc = io.OpenUpdate(this)) return rc;
  return io.RemoveListId(this, reportId);
}

int CQ8NoticeCount::RemoveFromOpen(CQ8DataIO* io, const std::vector<int>& reportIds) {
  std::vector<int> pending = reportIds;
  for (;;) {
    CQ8Data* data = io->GetRecordSet(this);
    if (data == nullptr) return kQ8NotBound;
    // The record a removal works on: the current one after the open.
    const CQ8Record* list = data->current_record();
    // The record set keeps a removed entry, and a second removal of the id would find that one
    // again: each id is removed once a round, and one rewrite ends the round as the rewrite of
    // every removal of its own would.
    std::unordered_set<int> taken;
    std::vector<int> again;
    for (int id : pending) {
      if (taken.insert(id).second) {
        data->RemoveIdValue(id);
      } else {
        again.push_back(id);
      }
    }
    if (int rc = io->SaveFile(data, nullptr, false, nullptr)) return rc;
    // Another round only for an id that has an entry left; a removal that finds none rewrites
    // the file as it is.
    pending.clear();
    for (int id : again) {
      if (list != nullptr && HasEntry(*list, id)) pending.push_back(id);
    }
    if (pending.empty()) return 0;
    io->CloseSlot(this);
    const int rc = io->OpenUpdate(this);
    if (rc == kQ8NotFound) {
      io->set_failure(0);
      return 0;
    }
    if (rc != 0) return rc;
  }
}

// ---------------------------------------------------------------------------------------------
// CQ8Notices

int CQ8Notices::GetStoreName(std::string* out) {
  if (!prototype_) return kQ8Missing;
  return prototype_->GetStoreName(out);
}

CQ8Object* CQ8Notices::NewItem() { return new (std::nothrow) CQ8Notice; }

int CQ8Notices::SetSortKeys(CQ8Data* data) {
  if (int rc = data->AddSortKey("entry")) return rc;
  return data->AddSortKey("id");
}

int CQ8Notices::PreparePrototype() {
  if (!prototype_) {
    prototype_.reset(new (std::nothrow) CQ8Notice);
    if (!prototype_) return kQ8NoMemory;
  }
  return prototype_->SetNippoID(nippoId_.Get());
}

int CQ8Notices::ReadNotices(int reportId) {
  ClearItems();
  if (int rc = nippoId_.SetInt(reportId)) return rc;
  if (int rc = PreparePrototype()) return rc;
  CQ8DatasIO io;
  if (int rc = io.OpenObjects(this)) return rc;
  return io.ReadObjects(this);
}

int CQ8Notices::DeleteNotices(int reportId) {
  if (int rc = nippoId_.SetInt(reportId)) return rc;
  if (int rc = PreparePrototype()) return rc;
  CQ8DataIO io;
  return io.RemoveFile(this);
}
