// The work note of one operation: its text, its states and the work it stands for.
#include "nippo/cq8nippowork.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/cq8datanote.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippodirs.h"
#include "nippo/cq8nippolock.h"
#include "nippo/cq8nippostage.h"
#include "nippo/cq8notice.h"
#include "nippo/nippo_codes.h"

namespace {

constexpr const char* kWorkFolder = "work";

constexpr char kUnit[] = "cq8nippowork";
constexpr int kLogUnfinished = 410;

// The note's keys, for writing and reading alike. The head is written in one write before any file
// of the report changes, so a note cut short by a death holds no kHeadEnd line; the seal adds the
// kSeal line once the record is in the transaction.
constexpr const char* kKeyOp = "op";
constexpr const char* kKeyId = "id";
constexpr const char* kKeyTanto = "tanto";
constexpr const char* kKeyTo = "to";
constexpr const char* kKeyCopy = "copy";
constexpr const char* kKeyRecipients = "recipients";
// The forms whose part folders the operation's swap replaces ("visible", "hidden"; none but for
// a modify). Written by every note of this build, whose stages carry the note's name.
constexpr const char* kKeyForms = "forms";
constexpr const char* kFormNames[] = {"visible", "hidden"};
// The ways to a modify's stages, or to what an add's rollback or a delete removes, as its note
// found them before anything changed, one line each for the division and the attachment folder's
// folder: the depths of the folders on the way that are the root of a file system of their own
// (CQ8NippoStage::FormSwap::Way). No line: no survey (a note of an earlier build, or a way that
// was blocked).
constexpr const char* kKeyDivWay = "divroots";
constexpr const char* kKeyAttachWay = "attachroots";
constexpr const char* kHeadEnd = "head=end";
constexpr const char* kSeal = "end";
constexpr const char* kKindNames[] = {"add", "modify", "delete"};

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

// Depths written by JoinIds, 0 among them.
std::vector<int> SplitDepths(const std::string& text) {
  std::vector<int> depths;
  for (size_t start = 0; start < text.size();) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    depths.push_back(std::atoi(text.substr(start, comma - start).c_str()));
    start = comma + 1;
  }
  return depths;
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

bool WriteAll(platform::Handle handle, const std::string& text) {
  size_t done = 0;
  return platform::WriteFile(handle, text.data(), text.size(), &done) && done == text.size();
}

// With the store's sync on, a note must reach the disk before the change it guards can: the
// head before the first staged file, the seal before the commit, the removal before a later
// operation could take the note for one still to do.
bool Synced(platform::Handle handle, const std::string& folder) {
  if (!DataIOSync()) return true;
  return platform::FlushFileBuffers(handle) && platform::FlushDirectory(folder) == 0;
}

// With the store's sync on, what a note stands for must be on the disk before the note says so:
// the files staged before the seal, the work before the note's removal. A store transaction's
// close leaves the removal of its own note and backup unsynced, and no name made, renamed or
// removed in a folder is synced, so a power loss could bring the report's files back as before
// while the seal or the removal stays. The folders a report's operation and work change: the
// temporary one, the report's and its staging, and the notice folders of its users.
bool SyncedFolders(int id, const std::vector<std::vector<int>>& users) {
  if (!DataIOSync()) return true;
  const std::string report = UnderDataDir(NippoReportDir(id));
  if (report.empty()) return false;
  std::vector<std::string> folders = {GetTmpDir(), UnderDataDir(NippoModuleDir()),
                                      report.substr(0, report.find_last_of("/\\")), report,
                                      CQ8NippoStage::StagedDir(id)};
  for (const std::vector<int>& list : users) {
    for (int uid : list) {
      const std::string user = UnderDataDir("q8user/" + std::to_string(uid));
      for (const char* sub : {"", "/q8notice", "/q8notice/1", "/q8notice/2"}) {
        folders.push_back(user + sub);
      }
    }
  }
  for (const std::string& folder : folders) {
    const Look look = LookAt(folder);
    if (look == Look::kNotThere) continue;  // nothing there to lose
    if (look == Look::kUnknown || platform::FlushDirectory(folder) != 0) return false;
  }
  return true;
}

int g_noteCount = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------

CQ8NippoWork::CQ8NippoWork(Kind kind, int id) : kind_(kind), id_(id) {}

CQ8NippoWork::~CQ8NippoWork() {
  if (handle_ != platform::kInvalidHandle) platform::CloseHandle(handle_);
}

const char* CQ8NippoWork::StateName(State state) {
  switch (state) {
    case State::kNew:
      return "new";
    case State::kWritten:
      return "written";
    case State::kSealed:
      return "sealed";
    case State::kDone:
      return "done";
    case State::kUndone:
      return "undone";
  }
  return "?";
}

void CQ8NippoWork::Move(State to) {
#ifndef NDEBUG
  const State from = state_;
  const bool allowed =
      (from == State::kNew && to == State::kWritten) ||
      (from == State::kWritten && (to == State::kSealed || to == State::kUndone)) ||
      (from == State::kSealed && (to == State::kDone || to == State::kUndone));
  if (!allowed) {
    std::fprintf(stderr, "work note %s: no move from %s to %s\n", name_.c_str(), StateName(from),
                 StateName(to));
    std::abort();
  }
#endif
  state_ = to;
}

std::string CQ8NippoWork::WorkDir() {
  return UnderDataDir(std::string(NippoModuleDir()) + "/" + kWorkFolder);
}

std::string CQ8NippoWork::NotePath(const std::string& name) {
  const std::string dir = WorkDir();
  return dir.empty() ? "" : dir + "/" + name;
}

std::string CQ8NippoWork::NoteName::Make(int id, uint64_t pid, uint64_t n, uint64_t random) {
  char text[96];
  std::snprintf(text, sizeof text, "%d.%" PRIu64 ".%" PRIu64 ".%016" PRIx64, id, pid, n, random);
  return text;
}

bool CQ8NippoWork::NoteName::Read(const std::string& name, NoteName* out) {
  size_t at = 0;
  uint64_t numbers[3] = {};
  for (uint64_t& number : numbers) {
    const size_t start = at;
    for (; at < name.size() && name[at] >= '0' && name[at] <= '9'; ++at) {
      number = number * 10 + static_cast<uint64_t>(name[at] - '0');
    }
    if (at == start || at - start > 10 || at >= name.size() || name[at] != '.') return false;
    ++at;
  }
  // The id as Make writes it: a leading zero or a value past an int names no report of ours.
  if (name[0] == '0' || numbers[0] > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  if (name.size() - at != 16) return false;
  const bool hex =
      std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at), name.end(),
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (!hex) return false;
  *out = {static_cast<int>(numbers[0]), numbers[1], numbers[2]};
  return true;
}

bool CQ8NippoWork::NoteName::operator<(const NoteName& other) const {
  return std::tie(id, pid, n) < std::tie(other.id, other.pid, other.n);
}

void CQ8NippoWork::LogUnfinished(int rc, bool committed, int error) const {
  WriteLogEntry("[%s:%d] ret[%d] id=[%d] note=[%s] committed=[%d] errno=[%d]", kUnit,
                kLogUnfinished, rc, id_, name_.c_str(), committed ? 1 : 0, error);
}

void CQ8NippoWork::SetUsers(CQ8Nippo* report) {
  tanto_ = report->tanto().GetInt();
  to_ = IdsOf(&report->other_to());
  copy_ = IdsOf(&report->copyto());
  forms_ = CQ8NippoStage::SwapFor(report, "");
}

void CQ8NippoWork::SetRecipients(CQ8Index* recipients) { recipients_ = IdsOf(recipients); }

CQ8NippoStage::FormSwap CQ8NippoWork::swap() const {
  CQ8NippoStage::FormSwap swap = forms_;
  swap.note = name_;
  swap.earlier = !named_;
  return swap;
}

std::string CQ8NippoWork::Head() const {
  std::string text;
  auto line = [&text](const char* key, const std::string& value) {
    text += std::string(key) + "=" + value + "\r\n";
  };
  line(kKeyOp, kKindNames[static_cast<int>(kind_)]);
  line(kKeyId, std::to_string(id_));
  line(kKeyTanto, std::to_string(tanto_));
  line(kKeyTo, JoinIds(to_));
  line(kKeyCopy, JoinIds(copy_));
  line(kKeyRecipients, JoinIds(recipients_));
  std::string forms;
  for (const bool hidden : {false, true}) {
    if (!(hidden ? forms_.hidden : forms_.visible)) continue;
    forms += (forms.empty() ? "" : ",") + std::string(kFormNames[hidden ? 1 : 0]);
  }
  line(kKeyForms, forms);
  if (forms_.division.surveyed) line(kKeyDivWay, JoinIds(forms_.division.roots));
  if (forms_.attachments.surveyed) line(kKeyAttachWay, JoinIds(forms_.attachments.roots));
  return text + kHeadEnd + "\r\n";
}

bool CQ8NippoWork::Parse(const std::string& text) {
  bool head = false;
  bool known = false;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;  // a line cut short
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    if (line == kHeadEnd) {
      head = true;
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == kKeyOp) {
      for (int k = 0; k < 3; ++k) {
        if (value == kKindNames[k]) {
          kind_ = static_cast<Kind>(k);
          known = true;
        }
      }
    } else if (key == kKeyTanto) {
      tanto_ = std::atoi(value.c_str());
    } else if (key == kKeyTo) {
      to_ = SplitIds(value);
    } else if (key == kKeyCopy) {
      copy_ = SplitIds(value);
    } else if (key == kKeyRecipients) {
      recipients_ = SplitIds(value);
    } else if (key == kKeyDivWay || key == kKeyAttachWay) {
      CQ8NippoStage::FormSwap::Way& way = key == kKeyDivWay ? forms_.division : forms_.attachments;
      way.surveyed = true;
      way.roots = SplitDepths(value);
    } else if (key == kKeyForms) {
      named_ = true;
      const std::string listed = "," + value + ",";
      forms_.visible = listed.find(std::string(",") + kFormNames[0] + ",") != std::string::npos;
      forms_.hidden = listed.find(std::string(",") + kFormNames[1] + ",") != std::string::npos;
    }
  }
  return head && known;
}

int CQ8NippoWork::Open() {
  uint64_t nonce = 0;
  if (!platform::GetRandomBytes(&nonce, sizeof nonce)) return kQ8OpenFailed;
  // Only a modify swaps a form division; every note written here names its stages, and the ways
  // to them and to what an add's rollback or a delete removes.
  if (kind_ != Kind::kModify) forms_.visible = forms_.hidden = false;
  if (int rc = CQ8NippoStage::Survey(id_, &forms_)) return rc;
  named_ = true;
  name_ = NoteName::Make(id_, static_cast<uint64_t>(platform::GetCurrentProcessId()),
                         static_cast<uint64_t>(++g_noteCount), nonce);
  const std::string path = NotePath(name_);
  // The note gets its name whole, head included: a settler never reads a note half written by a
  // live process.
  for (int attempt = 0; attempt < 2; ++attempt) {
    handle_ = platform::CreateFileWithBytes(path, platform::kAccessReadWrite, platform::kShareNone,
                                            Head());
    if (handle_ != platform::kInvalidHandle) break;
    if (attempt > 0 || platform::GetLastError() != platform::Error::kPathNotFound ||
        MakeParentDirs(path) != 0) {
      return kQ8OpenFailed;
    }
  }
  // A note that cannot be made whole goes again at once: nothing of the report has changed.
  if (!platform::SetFilePointer(handle_, 0, platform::Whence::kEnd) ||
      !Synced(handle_, WorkDir())) {
    Finish();
    return kQ8WriteFailed;
  }
  Move(State::kWritten);
  return 0;
}

int CQ8NippoWork::Seal() {
  if (handle_ == platform::kInvalidHandle) return kQ8NotBound;
  if (!SyncedFolders(id_, {})) return kQ8WriteFailed;
  if (int rc = WriteRecord(name_)) return rc;
  if (!WriteAll(handle_, std::string(kSeal) + "\r\n")) return kQ8WriteFailed;
  Move(State::kSealed);
  return Synced(handle_, WorkDir()) ? 0 : kQ8WriteFailed;
}

bool CQ8NippoWork::Finish() {
  // Removed through the handle, then closed: a note that nobody holds but that is still there
  // would be taken by a settler for work still to do.
  bool removed = true;
  if (handle_ != platform::kInvalidHandle) {
    removed = platform::RemoveByHandle(handle_) ||
              platform::GetLastError() == platform::Error::kFileNotFound;
    platform::CloseHandle(handle_);
    handle_ = platform::kInvalidHandle;
  } else if (!name_.empty()) {
    removed = platform::Remove(NotePath(name_)) == 0 || errno == ENOENT;
  }
  if (DataIOSync()) platform::FlushDirectory(WorkDir());
  return removed;
}

void CQ8NippoWork::KeepExisting(CQ8Nippo* subject) {
  if (subject->lock() == nullptr) return;
  // The lock set holds every user it found a record for.
  const std::vector<int> found = IdsOf(&subject->lock()->users());
  const std::unordered_set<int> users(found.begin(), found.end());
  for (std::vector<int>* ids : {&to_, &copy_, &recipients_}) {
    ids->erase(std::remove_if(ids->begin(), ids->end(), [&](int uid) { return !users.count(uid); }),
               ids->end());
  }
  if (users.count(tanto_) == 0) tanto_ = 0;
}

// ---------------------------------------------------------------------------------------------

namespace {

class WorkFollower : public AppDBFollower {
 public:
  explicit WorkFollower(std::unique_ptr<CQ8NippoWork> work) : work_(std::move(work)) {}
  void Committed() override { Run(true); }
  void RolledBack() override { Run(false); }

 private:
  void Run(bool committed) {
    CdDBConnection_LITE* connection = GetAppConnection();
    const int tries = connection != nullptr ? connection->busy_tries() : 1;
    // The refused tries log their users each time; what the caller's log is to say of this work
    // is the one line below.
    CQ8BaseApp* app = GetApp();
    const std::string before = app != nullptr ? app->message_log().Get() : "";
    const int rc = work_->Complete(committed, tries < 1 ? 1 : tries);
    const int error = errno;
    if (app != nullptr) app->message_log().Set(before.c_str());
    if (rc != 0) work_->LogUnfinished(rc, committed, error);
  }

  std::unique_ptr<CQ8NippoWork> work_;
};

}  // namespace

void CQ8NippoWork::Queue(std::unique_ptr<CQ8NippoWork> work) {
  QueueAppDBFollower(std::make_unique<WorkFollower>(std::move(work)));
}

int CQ8NippoWork::Complete(bool committed, int tries) {
  // The report as far as the notices need it; the lock set hangs on it too.
  CQ8Nippo subject;
  auto describe = [&] {
    subject.other_to().Clear();
    subject.copyto().Clear();
    Fill(&subject.other_to(), to_);
    Fill(&subject.copyto(), copy_);
    return subject.tanto().SetInt(tanto_);
  };
  int rc = subject.SetObjID(id_);
  if (rc == 0) rc = describe();
  if (rc != 0) return rc;
  if (tries > 0) {
    CQ8NoticeTo recipients;
    Fill(&recipients, recipients_);
    const CdDBConnection_LITE* connection = GetAppConnection();
    const int pause = connection != nullptr ? connection->busy_pause() : 1;
    for (int attempt = 0; attempt < tries; ++attempt) {
      if (attempt > 0) platform::Sleep(static_cast<uint32_t>(pause < 0 ? 0 : pause) * 1000u);
      rc = subject.Lock(&subject.other_to(), &subject.copyto(), &recipients, tanto_);
      if (rc != kQ8FileBusy) break;
    }
    if (rc != 0) return rc;
    KeepExisting(&subject);
    if ((rc = describe()) != 0) {
      subject.Unlock();
      return rc;
    }
  }
  rc = committed ? DoCommitted(&subject) : DoRolledBack();
  if (rc == 0 && !SyncedFolders(id_, {{tanto_}, to_, copy_, recipients_})) rc = kQ8WriteFailed;
  // Gone before the users' locks go: the next operation on them finds the work done, not a note
  // of work to do again. A note that stays unheard of would be done again by a later settling,
  // over what the operations after this one have written.
  if (rc == 0 && !Finish()) rc = kQ8RemoveFailed;
  if (rc == 0) Move(committed ? State::kDone : State::kUndone);
  if (tries > 0) subject.Unlock();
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
      if (rc == 0 && tanto_ > 0) rc = CQ8Nippo::DeleteTantoNotice(subject);
      if (rc == 0 && CQ8Nippo::SetNoticeKind(&notice, subject) != 0) rc = kNippoNoticeKind;
      if (rc == 0) rc = CQ8Nippo::AddNotice(id_, subject, &notice);
      if (rc == 0) rc = CQ8NippoStage::Promote(id_, swap());
      return rc;
    }
    case Kind::kDelete: {
      CQ8Nippo gone;
      CQ8NoticeTo recipients;
      Fill(&recipients, recipients_);
      int rc = gone.SetObjID(id_);
      if (rc == 0) rc = CQ8Nippo::DeleteNotice(&gone, &recipients);
      // A person in charge removed since has no box to withdraw from.
      if (rc == 0 && tanto_ > 0) rc = CQ8Nippo::DeleteTantoNotice(subject);
      if (rc != 0) return rc;
      // A directory that stays (a file held open by a reader) is left for a later settling.
      return CQ8NippoStage::RemoveDeleted(id_, swap());
    }
  }
  return 0;
}

int CQ8NippoWork::DoRolledBack() {
  switch (kind_) {
    case Kind::kAdd: {
      CQ8Nippo gone;
      CQ8NoticeTo delivered;
      Fill(&delivered, to_);
      Fill(&delivered, copy_);
      int rc = gone.SetObjID(id_);
      if (rc == 0) rc = CQ8Nippo::DeleteNotice(&gone, &delivered);
      if (rc != 0) return rc;
      return CQ8NippoStage::RemoveAdded(id_, swap());
    }
    case Kind::kModify:
      return CQ8NippoStage::DropStaging(id_, swap());
    case Kind::kDelete:
      return 0;
  }
  return 0;
}
