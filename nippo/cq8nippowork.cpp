#include "nippo/cq8nippowork.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8attachs.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8object.h"
#include "core/object/result_codes.h"
#include "formparts/cqyhioformpartss.h"
#include "nippo/cq8dbattach.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippodirs.h"
#include "nippo/cq8notice.h"
#include "nippo/nippo_codes.h"
#include "nippo/cq8qyhionippoformpartss.h"

namespace {

constexpr const char* kWorkFolder = "work";
// Beside the parts files, in the report's own directory under the data directory: a purge or a
// delete that removes the directory takes the staged files with it.
constexpr const char* kStagedFolder = "~new";
constexpr const char* kStagedSuffix = "~new";
constexpr const char* kRetiredSuffix = "~old";
constexpr const char* kPartsFiles[] = {"formparts", "formpartshide"};
// Every data file a report's directory may hold, each settled before the directory goes.
constexpr const char* kReportFiles[] = {"formparts", "formpartshide", "notice", "noticeto",
                                        "~new/formparts", "~new/formpartshide"};

// A data file named by its store name, to be opened through the store.
using StoreRef = CQ8NamedObject;

// Opens a data file for reading through the store, which first puts back a file whose
// transaction died: a file removed or renamed without that would leave its note and backup in
// the temporary directory for good.
void SettleStore(const std::string& store) {
  StoreRef ref(store);
  CQ8DataIOFile io;
  io.Read(&ref);
  io.CloseAll();
}

// The report's parts files written elsewhere: into kStagedFolder of its directory, the attachment
// folders of its parts into a "~new" sibling of their base folder.
class StagedParts : public CQ8QYHioNippoFormPartss {
 public:
  int GetStoreName(std::string* out) override {
    std::string live;
    const int rc = CQ8QYHioNippoFormPartss::GetStoreName(&live);
    if (rc != 0) return rc;
    const size_t slash = live.rfind('/');
    *out = live.substr(0, slash) + "/" + kStagedFolder + live.substr(slash);
    return 0;
  }
  int GetDivDir(std::string* out, const char* sub) override {
    std::string base;
    const int rc = CQ8QYHioNippoFormPartss::GetDivDir(&base, nullptr);
    if (rc != 0) return rc;
    *out = base + kStagedSuffix;
    if (sub != nullptr && *sub != '\0') *out += std::string("/") + sub;
    return 0;
  }
};

bool Exists(const std::string& path) {
  platform::FileStat stat;
  return platform::Stat(path, &stat) == 0;
}

bool IsEmptyDir(const std::string& path) {
  std::vector<platform::FindData> entries;
  return !platform::FindFiles(path + "\\*.*", &entries) || entries.empty();
}

std::string DataReportDir(int id) { return GetDataDir() + "\\" + NippoReportDir(id); }
std::string FileReportDir(int id) { return GetFileDir() + "\\" + NippoReportDir(id); }
std::string DivDir(int id) {
  CQ8QYHioNippoFormPartss parts;
  std::string dir;
  if (parts.owner_id().SetInt(id) != 0 || parts.GetDivDir(&dir, nullptr) != 0) return "";
  return dir;
}

int Removed(int rc) { return rc == 0 ? 0 : kQ8RemoveFailed; }

// The report's directory under the data directory, its files settled first.
int RemoveDataReportDir(int id) {
  for (const char* name : kReportFiles) SettleStore(NippoReportDir(id) + "/" + name);
  return Removed(RemoveTree(DataReportDir(id)));
}

// Puts staging in the place of target. Each step leaves a state from which running it again
// finishes it: the staging folder stays until it has taken target's place, and the retired
// target goes last. An empty staging folder means no target.
int SwapDir(const std::string& target, const std::string& staging) {
  const std::string retired = target + kRetiredSuffix;
  if (Exists(staging)) {
    if (Exists(target)) {
      if (Exists(retired) && RemoveTree(retired) != 0) return kQ8RemoveFailed;
      if (platform::Rename(target, retired) != 0) return kQ8AttachCopyFailed;
    }
    if (IsEmptyDir(staging)) {
      if (RemoveTree(staging) != 0) return kQ8RemoveFailed;
    } else if (platform::Rename(staging, target) != 0) {
      return kQ8AttachCopyFailed;
    }
  }
  return Removed(RemoveTree(retired));
}

// The staged parts files in place of the report's, then the attachment folders of its parts and
// its attachments. A staged parts file stays until it has replaced the report's; an empty one
// stands for no file.
int Promote(int id) {
  const std::string staged = DataReportDir(id) + "/" + kStagedFolder;
  if (Exists(staged)) {
    for (const char* name : kPartsFiles) {
      const std::string stagedStore = NippoReportDir(id) + "/" + kStagedFolder + "/" + name;
      const std::string liveStore = NippoReportDir(id) + "/" + name;
      const std::string stagedPath = GetDataDir() + "\\" + stagedStore;
      if (!Exists(stagedPath)) continue;
      SettleStore(liveStore);
      SettleStore(stagedStore);
      const std::string livePath = GetDataDir() + "\\" + liveStore;
      if (Exists(livePath) && platform::Remove(livePath) != 0) return kQ8RemoveFailed;
      if (GetFileSizeByStat(stagedPath) > 0) {
        if (platform::Rename(stagedPath, livePath) != 0) return kQ8WriteFailed;
      } else if (platform::Remove(stagedPath) != 0) {
        return kQ8RemoveFailed;
      }
    }
    if (RemoveTree(staged) != 0) return kQ8RemoveFailed;
  }
  const std::string div = DivDir(id);
  if (!div.empty()) {
    if (int rc = SwapDir(div, div + kStagedSuffix)) return rc;
  }
  if (GetFileDir().empty()) return 0;
  return SwapDir(FileReportDir(id), CQ8DBAttach::StagingDir(FileReportDir(id)));
}

// What a modify staged, gone.
int DropStaging(int id) {
  for (const char* name : kPartsFiles) {
    SettleStore(NippoReportDir(id) + "/" + kStagedFolder + "/" + name);
  }
  int rc = Removed(RemoveTree(DataReportDir(id) + "/" + kStagedFolder));
  const std::string div = DivDir(id);
  if (!div.empty() && RemoveTree(div + kStagedSuffix) != 0) rc = kQ8RemoveFailed;
  if (!GetFileDir().empty() &&
      RemoveTree(CQ8DBAttach::StagingDir(FileReportDir(id))) != 0) {
    rc = kQ8RemoveFailed;
  }
  return rc;
}

// The report's attachment directory and what a save left beside it.
int RemoveFileReportDir(int id) {
  if (GetFileDir().empty()) return 0;
  const std::string dir = FileReportDir(id);
  int rc = Removed(RemoveTree(dir));
  if (RemoveTree(CQ8DBAttach::StagingDir(dir)) != 0) rc = kQ8RemoveFailed;
  if (RemoveTree(dir + kRetiredSuffix) != 0) rc = kQ8RemoveFailed;
  return rc;
}

std::string JoinIds(const std::vector<int>& ids) {
  std::string out;
  for (int id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
  return out;
}

std::vector<int> SplitIds(const std::string& text) {
  std::vector<int> ids;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const int id = std::atoi(text.substr(start, comma - start).c_str());
    if (id != 0) ids.push_back(id);
    start = comma + 1;
  }
  return ids;
}

std::vector<int> IdsOf(CQ8Index* list) {
  std::vector<int> ids;
  for (int k = 0; list != nullptr && k < list->count(); ++k) {
    const CQ8Object* item = list->item(k);
    if (item != nullptr) ids.push_back(item->GetObjID());
  }
  return ids;
}

void Fill(CQ8Index* list, const std::vector<int>& ids) {
  for (int id : ids) list->AddID(id, false);
}

const char* KindName(CQ8NippoWork::Kind kind) {
  switch (kind) {
    case CQ8NippoWork::Kind::kAdd:
      return "add";
    case CQ8NippoWork::Kind::kModify:
      return "modify";
    default:
      return "delete";
  }
}

int g_noteCount = 0;

// The whole content of an open file.
bool ReadAll(platform::Handle handle, std::string* out) {
  char buffer[4096];
  for (;;) {
    size_t done = 0;
    if (!platform::ReadFile(handle, buffer, sizeof buffer, &done)) return false;
    if (done == 0) return true;
    out->append(buffer, done);
  }
}

bool WriteAll(platform::Handle handle, const std::string& text) {
  size_t done = 0;
  return platform::WriteFile(handle, text.data(), text.size(), &done) && done == text.size();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CQ8NippoWork::CQ8NippoWork(Kind kind, int id) : kind_(kind), id_(id) {}

CQ8NippoWork::~CQ8NippoWork() {
  if (handle_ != platform::kInvalidHandle) platform::CloseHandle(handle_);
}

std::string CQ8NippoWork::WorkDir() {
  return GetDataDir() + "\\" + NippoModuleDir() + "/" + kWorkFolder;
}

void CQ8NippoWork::SetUsers(CQ8Nippo* report) {
  tanto_ = report->tanto().GetInt();
  to_ = IdsOf(&report->other_to());
  copy_ = IdsOf(&report->copyto());
}

void CQ8NippoWork::SetRecipients(CQ8Index* recipients) { recipients_ = IdsOf(recipients); }

std::string CQ8NippoWork::Head() const {
  return std::string("op=") + KindName(kind_) + "\r\nid=" + std::to_string(id_) +
         "\r\ntanto=" + std::to_string(tanto_) + "\r\nto=" + JoinIds(to_) +
         "\r\ncopy=" + JoinIds(copy_) + "\r\nrecipients=" + JoinIds(recipients_) +
         "\r\nold=" + oldPrint_ + "\r\nhead=end\r\n";
}

int CQ8NippoWork::Open() {
  const std::string name = std::to_string(id_) + "." +
                           std::to_string(platform::GetCurrentProcessId()) + "." +
                           std::to_string(++g_noteCount);
  path_ = WorkDir() + "/" + name;
  for (int attempt = 0; attempt < 2; ++attempt) {
    handle_ = platform::CreateFile(path_, platform::kAccessReadWrite, platform::kShareNone,
                                   platform::Disposition::kCreateNew);
    if (handle_ != platform::kInvalidHandle) break;
    if (attempt > 0 || platform::GetLastError() != platform::Error::kPathNotFound ||
        MakeParentDirs(path_) != 0) {
      return kQ8OpenFailed;
    }
  }
  // One write: a note cut short by a death holds no complete head, and nothing of the report
  // had changed yet.
  return WriteAll(handle_, Head()) ? 0 : kQ8WriteFailed;
}

int CQ8NippoWork::Seal(const std::string& newPrint) {
  newPrint_ = newPrint;
  if (handle_ == platform::kInvalidHandle) return kQ8NotBound;
  if (!WriteAll(handle_, "new=" + newPrint_ + "\r\nend\r\n")) return kQ8WriteFailed;
  sealed_ = true;
  return 0;
}

bool CQ8NippoWork::Parse(const std::string& text) {
  bool head = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;  // a line cut short
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    const size_t equals = line.find('=');
    const std::string key = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
    if (line == "end") {
      sealed_ = head;
    } else if (key == "op") {
      kind_ = value == "add" ? Kind::kAdd : value == "modify" ? Kind::kModify : Kind::kDelete;
    } else if (key == "tanto") {
      tanto_ = std::atoi(value.c_str());
    } else if (key == "to") {
      to_ = SplitIds(value);
    } else if (key == "copy") {
      copy_ = SplitIds(value);
    } else if (key == "recipients") {
      recipients_ = SplitIds(value);
    } else if (key == "old") {
      oldPrint_ = value;
    } else if (key == "new") {
      newPrint_ = value;
    } else if (key == "head") {
      head = true;
    }
  }
  return head;
}

void CQ8NippoWork::Finish() {
  if (handle_ != platform::kInvalidHandle) platform::CloseHandle(handle_);
  handle_ = platform::kInvalidHandle;
  if (!path_.empty()) platform::Remove(path_);
}

namespace {

class WorkFollower : public AppDBFollower {
 public:
  explicit WorkFollower(std::unique_ptr<CQ8NippoWork> work) : work_(std::move(work)) {}
  void Committed() override { work_->Complete(true, true); }
  void RolledBack() override { work_->Complete(false, true); }

 private:
  std::unique_ptr<CQ8NippoWork> work_;
};

}  // namespace

void CQ8NippoWork::Queue(std::unique_ptr<CQ8NippoWork> work) {
  QueueAppDBFollower(std::make_unique<WorkFollower>(std::move(work)));
}

int CQ8NippoWork::Complete(bool committed, bool lock) {
  // The report as far as the notices need it; the lock set hangs on it too.
  CQ8Nippo subject;
  int rc = subject.SetObjID(id_);
  if (rc == 0) rc = subject.tanto().SetInt(tanto_);
  if (rc != 0) return rc;
  Fill(&subject.other_to(), to_);
  Fill(&subject.copyto(), copy_);
  if (lock) {
    CQ8NoticeTo recipients;
    Fill(&recipients, recipients_);
    rc = subject.Lock(&subject.other_to(), &subject.copyto(), &recipients, tanto_);
    if (rc != 0) return rc;
  }
  rc = committed ? DoCommitted(&subject) : DoRolledBack(&subject);
  if (lock) subject.Unlock();
  if (rc == 0) Finish();
  return rc;
}

int CQ8NippoWork::DoCommitted(CQ8Nippo* subject) {
  CQ8NoticePrivate notice;
  switch (kind_) {
    case Kind::kAdd:
      if (CQ8Nippo::SetNoticeKind(&notice, subject) != 0) return kNippoNoticeKind;
      return CQ8Nippo::AddNotice(id_, subject, &notice);
    case Kind::kModify: {
      // The notices first: a user who sees a report not addressed to them is the worse fault,
      // and a parts file held by a reader must not keep them waiting.
      CQ8Notices notices;
      int rc = notices.DeleteNotices(id_);
      if (rc != 0 && rc != kQ8NotFound) return rc;
      // The old recipients on a report of their own: the removal empties its lists.
      CQ8Nippo old;
      CQ8NoticeTo recipients;
      Fill(&recipients, recipients_);
      rc = old.SetObjID(id_);
      if (rc == 0) rc = CQ8Nippo::DeleteNotice(&old, &recipients);
      if (rc == 0) rc = CQ8Nippo::DeleteTantoNotice(subject);
      if (rc == 0 && CQ8Nippo::SetNoticeKind(&notice, subject) != 0) rc = kNippoNoticeKind;
      if (rc == 0) rc = CQ8Nippo::AddNotice(id_, subject, &notice);
      if (rc == 0) rc = Promote(id_);
      return rc;
    }
    case Kind::kDelete: {
      CQ8Nippo gone;
      CQ8NoticeTo recipients;
      Fill(&recipients, recipients_);
      int rc = gone.SetObjID(id_);
      if (rc == 0) rc = CQ8Nippo::DeleteNotice(&gone, &recipients);
      if (rc == 0) rc = CQ8Nippo::DeleteTantoNotice(subject);
      if (rc != 0) return rc;
      // A directory that stays (a file held open by a reader) is left for a later settling.
      rc = RemoveDataReportDir(id_);
      const int files = RemoveFileReportDir(id_);
      if (int staged = DropStaging(id_)) return staged;
      return rc != 0 ? rc : files;
    }
  }
  return 0;
}

int CQ8NippoWork::DoRolledBack(CQ8Nippo* subject) {
  switch (kind_) {
    case Kind::kAdd: {
      // The id goes back with the rollback and the next add takes it: nothing of this report
      // may stay under it, the attachment folders of its parts included.
      CQ8Nippo gone;
      CQ8NoticeTo delivered;
      Fill(&delivered, to_);
      Fill(&delivered, copy_);
      int rc = gone.SetObjID(id_);
      if (rc == 0) rc = CQ8Nippo::DeleteNotice(&gone, &delivered);
      if (rc != 0) return rc;
      rc = RemoveDataReportDir(id_);
      if (int files = RemoveFileReportDir(id_)) rc = files;
      const std::string div = DivDir(id_);
      if (!div.empty()) {
        if (RemoveTree(div) != 0 || RemoveTree(div + kStagedSuffix) != 0) rc = kQ8RemoveFailed;
      }
      return rc;
    }
    case Kind::kModify:
      return DropStaging(id_);
    case Kind::kDelete:
      (void)subject;
      return 0;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------

int CQ8NippoWork::SettleAll(int id, std::vector<std::string>* remaining) {
  std::vector<platform::FindData> entries;
  if (!platform::FindFiles(WorkDir() + "\\*.*", &entries)) {
    const platform::Error error = platform::GetLastError();
    return error == platform::Error::kPathNotFound || error == platform::Error::kFileNotFound
               ? 0
               : kQ8OpenFailed;
  }
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    if (!entry.isDirectory) names.push_back(entry.name);
  }
  // By id, then by the order one process wrote them in.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int ida = std::atoi(a.c_str());
    const int idb = std::atoi(b.c_str());
    if (ida != idb) return ida < idb;
    return a < b;
  });
  for (const std::string& name : names) {
    const int noteId = std::atoi(name.c_str());
    auto keep = [&]() {
      if (remaining != nullptr && (id <= 0 || noteId == id)) remaining->push_back(name);
    };
    const std::string path = WorkDir() + "/" + name;
    CQ8NippoWork work(Kind::kAdd, noteId);
    work.path_ = path;
    work.handle_ = platform::CreateFile(path, platform::kAccessReadWrite, platform::kShareNone,
                                        platform::Disposition::kOpenExisting);
    if (work.handle_ == platform::kInvalidHandle) {
      // Held: its process is alive and finishes it itself. Gone: finished meanwhile.
      if (platform::GetLastError() != platform::Error::kFileNotFound) keep();
      continue;
    }
    std::string text;
    if (!ReadAll(work.handle_, &text)) {
      keep();
      continue;
    }
    if (noteId <= 0 || !work.Parse(text)) {
      // Written before anything of its report changed.
      work.Finish();
      continue;
    }
    bool committed = false;
    if (work.sealed_) {
      CQ8Nippo row;
      row.set_detail(false);
      const int rc = row.Read(noteId);
      if (rc != 0 && rc != kQ8NotFound) {
        keep();
        continue;
      }
      const bool exists = rc == 0;
      switch (work.kind_) {
        case Kind::kAdd:
          committed = exists;
          break;
        case Kind::kDelete:
          committed = !exists;
          break;
        case Kind::kModify:
          if (!exists) {
            // Deleted since (by a purge): whatever is left of the report goes, the notices of
            // its new users too.
            work.kind_ = Kind::kDelete;
            for (const std::vector<int>* users : {&work.to_, &work.copy_}) {
              work.recipients_.insert(work.recipients_.end(), users->begin(), users->end());
            }
            committed = true;
          } else {
            committed = work.newPrint_ != work.oldPrint_ && Print(&row) == work.newPrint_;
          }
          break;
      }
    }
    if (work.Complete(committed, true) != 0) keep();
  }
  return 0;
}

bool CQ8NippoWork::AnyLeft(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (Exists(WorkDir() + "/" + name)) return true;
  }
  return false;
}

bool CQ8NippoWork::AnyFor(int id) {
  std::vector<platform::FindData> entries;
  if (!platform::FindFiles(WorkDir() + "\\" + std::to_string(id) + ".*", &entries)) {
    const platform::Error error = platform::GetLastError();
    return error != platform::Error::kPathNotFound && error != platform::Error::kFileNotFound;
  }
  return std::any_of(entries.begin(), entries.end(),
                     [](const platform::FindData& entry) { return !entry.isDirectory; });
}

// ---------------------------------------------------------------------------------------------

std::string CQ8NippoWork::Print(CQ8Nippo* r) {
  const CQ8String* fields[] = {
      &r->start_date(), &r->start_time(),   &r->end_time(),      &r->nmctanto1(),
      &r->nmctanto2(),  &r->purpose(),      &r->purpose_name(),  &r->hmokutekif(),
      &r->shohinf(),    &r->shohindtl(),    &r->sresult(),       &r->sresultf(),
      &r->mikomi(),     &r->mikomif(),      &r->note(),          &r->jutyuyotei(),
      &r->noki(),       &r->mitsumori(),    &r->mmemo(),         &r->jutyu(),
      &r->jmemo(),      &r->ararigaku(),    &r->num(),           &r->nmdoko(),
      &r->formname(),   &r->entry(),        &r->tantogroup(),    &r->tantogroupname(),
      &r->tanto(),      &r->tantoname(),    &r->tantokana(),     &r->nmid(),
      &r->dealer(),     &r->end_user(),     &r->manageid(),      &r->managename(),
  };
  std::string text;
  for (const CQ8String* field : fields) {
    text += field->Get();
    text += '\x1f';
  }
  for (CQ8Index* list : {static_cast<CQ8Index*>(&r->other_to()),
                         static_cast<CQ8Index*>(&r->copyto()), &r->shohin()}) {
    text += JoinIds(IdsOf(list)) + '\x1e';
  }
  for (int k = 0; k < r->attachs().count(); ++k) {
    const CQ8AttachItem* item = r->attachs().item(k);
    if (item == nullptr) continue;
    text += std::string(item->file_name().Get()) + '\x1f' + item->display_name().Get() + '\x1f' +
            item->mime_type().Get() + '\x1e';
  }
  // FNV-1a, 64 bits: the print is compared, never read back.
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(text.size()) + "-" + hex;
}

int CQ8NippoWork::StageFormParts(CQ8Nippo* report) {
  const int id = report->GetObjID();
  StagedParts staged;
  int rc = staged.owner_id().SetInt(id);
  if (rc != 0) return rc;
  const std::string div = DivDir(id);
  std::string stagedDiv;
  if ((rc = staged.GetDivDir(&stagedDiv, nullptr)) != 0) return rc;
  // A staging an earlier run left behind is not this one's; the attachments are staged already.
  for (const char* name : kPartsFiles) {
    SettleStore(NippoReportDir(id) + "/" + kStagedFolder + "/" + name);
  }
  if (RemoveTree(DataReportDir(id) + "/" + kStagedFolder) != 0 || RemoveTree(stagedDiv) != 0) {
    return kQ8RemoveFailed;
  }
  if (MakeParentDirs(stagedDiv + "/x") != 0) return kQ8AttachDirsFailed;

  const std::string folder = DataReportDir(id) + "/" + kStagedFolder;
  if (!Exists(folder) && MakeParentDirs(folder + "/x") != 0) return kQ8NoFolder;
  const bool none = report->visible_source() == nullptr && report->hidden_source() == nullptr;
  for (const bool hidden : {false, true}) {
    CQYHioFormPartss* source = hidden ? report->hidden_source() : report->visible_source();
    staged.set_hidden(hidden);
    std::string store;
    if ((rc = staged.GetStoreName(&store)) != 0) return rc;
    const std::string stagedPath = GetDataDir() + "\\" + store;
    const std::string liveStore = NippoReportDir(id) + "/" + kPartsFiles[hidden ? 1 : 0];
    if (source != nullptr && source->count() > 0) {
      if ((rc = staged.SaveFrom(source, 6, true)) != 0) return rc;
      continue;
    }
    if (!none && source == nullptr) {
      // No source keeps the file and the folders of its parts as they are.
      SettleStore(liveStore);
      if (CopyFileMakeDirs(GetDataDir() + "\\" + liveStore, stagedPath) != 0) {
        return kQ8PartFilesCopyFailed;
      }
      if (!div.empty() && Exists(div)) {
        const auto ofThisKind = [&](const std::string& from, const std::string&,
                                    const platform::FindData& entry) {
          if (from != div) return true;
          const int number = std::atoi(entry.name.c_str());
          return entry.isDirectory && (hidden ? number < 0 : number > 0);
        };
        if (CopyTree(div, stagedDiv, ofThisKind, true) != 0) return kQ8PartFilesCopyFailed;
      }
      if (Exists(stagedPath)) continue;
    }
    // An empty staged file: the report has no such parts file afterwards.
    if (!Exists(stagedPath) && CreateNewFile(stagedPath) != 0) return kQ8WriteFailed;
  }
  return 0;
}
