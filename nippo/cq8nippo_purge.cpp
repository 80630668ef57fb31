// The purge by month: every case with a report dated up to a day goes, with all its reports and
// what hangs off them in the data-file tree.
//
// The database changes only by the case rows; the schema's triggers take the reports and their
// rows with them. All of it happens in one write transaction that the caller ends, so a failure
// restores every row. Files cannot be rolled back: they are removed last, after every row is
// deleted and every user concerned is locked, and a failure among them leaves what was removed
// before it removed. The next run finds the same cases again and finishes the job.
//
// The notices go by file, not by entry. A report's removals touch the boxes and counts of its
// users, and the same few files come back report after report; one transaction per entry would
// back up and rewrite a user's box once for every report. So the removals are first planned in
// the order a removal report by report would make them (recipients in the order of the report's
// index, box 1, box 2, count, then the person in charge) and the plan ends where that order would
// stop at a failure known beforehand (an index that cannot be read, a user id that names no
// file). Then every planned file is opened for update before a byte changes, so that a file held
// elsewhere fails the purge with nothing changed; then each file loses all its planned entries in
// one transaction; only then do the report directories go, each with its recipient index. A kill
// at any point leaves every index in place until every notice is gone, so the next run plans the
// same removals and finds them done.
//
// Holding every planned file needs descriptors. A purge whose files would not fit below the
// process's limit takes them in runs that fit, one run locked and emptied after the other, so a
// file held elsewhere can stop it after earlier runs have lost their entries; the directories
// still wait for the last run.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cq8date.h"
#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8index.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippomanage.h"
#include "nippo/cq8nippos.h"
#include "nippo/cq8nippowork.h"
#include "nippo/failing_errno.h"
#include "nippo/cq8notice.h"
#include "nippo/nippo_codes.h"
#include "nippo/nippo_tables.h"
#include "platform/platform.h"

namespace {

constexpr char kUnit[] = "cq8nippo";
constexpr int kLogLock = 3031;
// The removal of one report's notices logs an index it cannot read under its own unit and place.
constexpr char kNoticeUnit[] = "cq8nippo_notice";
constexpr int kLogRecipients = 192;

constexpr int kBoxes[] = {1, 2};

// A file held for update keeps one descriptor (its note and backup come with its first change,
// one file at a time), and so does each user's lock file. Besides them the process needs a few
// for itself: the standard streams, the database and its journal, the log, the note and backup
// of the file being changed, and the copies and directory walks of the steps that run while the
// files are held.
constexpr int64_t kDescriptorsSpare = 32;

// A directory that stays because a reader holds a file in it (EACCES), or whose file another
// process removed meanwhile, is no reason to stop: its report is gone from the database, and
// nothing refers to the directory any more. Any other failure stops the purge before its commit:
// committed, the rows would be gone and nothing would ever find the files again, while rolled
// back, the next run finds the same cases and removes the rest. Its recipient index goes with it:
// the notices it lists are gone by now.
int RemoveReportDirs(CQ8Nippo* report, bool haveFileDir) {
  auto stays = [] { return errno == EACCES || errno == ENOENT; };
  errno = 0;
  if (report->DeleteFormParts() == kQ8RemoveFailed && !stays()) return kQ8RemoveFailed;
  std::string attachments;
  // Without a file directory the path would start at the file-system root.
  if (haveFileDir && report->GetFileDir(&attachments) == 0 && !attachments.empty() &&
      RemoveTree(attachments) != 0 && !stays()) {
    return kQ8RemoveFailed;
  }
  return 0;
}

// The notice removals of the purged reports.
class NoticePurge {
 public:
  explicit NoticePurge(CQ8Nippos* reports) : reports_(reports) {}

  // Plans the removals report by report, up to the first failure a report's own removal would
  // meet before it opened a file.
  void Plan();
  size_t file_count() const { return files_.size(); }

  // Opens the planned files [begin, end) for update, in the order of first need: 0, or the first
  // failure (a file held elsewhere after its tries), every file of the run then let go unchanged.
  int Lock(size_t begin, size_t end);
  // Takes each open file's planned entries out of it in one transaction, in the order of first
  // need. 0, or the first failure: the files before it keep their removals, the failing one is
  // put back.
  int RemoveByFile(size_t begin, size_t end);
  // Once every file is done: the directories of the reports planned whole, then the index of the
  // report at which the plan stopped, when the report's own removal would have taken it. Gives
  // the first directory's failure that stops the purge (those before it gone), else the failure
  // that stopped the plan (0 when none did).
  int Finish(bool haveFileDir);

 private:
  // One box or count file with the reports to take out of it, in plan order.
  struct File {
    std::unique_ptr<CQ8NoticePrivate> box;
    std::unique_ptr<CQ8NoticeCount> count;
    std::vector<int> reports;
    // Holds the file from the locking to the end of its transaction; none for a file that was
    // missing or empty (nothing to take out of it).
    std::unique_ptr<CQ8DataIO> io;
    CQ8Object* owner() const {
      return box ? static_cast<CQ8Object*>(box.get()) : static_cast<CQ8Object*>(count.get());
    }
  };

  // The removals of one user for one report: box 1, box 2, count. 0 or the naming's failure.
  int PlanUser(const char* uid, int reportId);
  void Add(const std::string& name, const char* uid, int box, int reportId);
  // The plan stops inside report whole_ with this failure.
  void Cut(int failure, bool indexGoes);

  CQ8Nippos* reports_;
  std::vector<File> files_;
  std::unordered_map<std::string, size_t> byName_;
  size_t whole_ = 0;                 // reports planned whole (the first ones)
  int failure_ = 0;
  bool cutIndexGoes_ = false;
  CQ8NoticePrivate boxName_;
  CQ8NoticeCount countName_;
};

void NoticePurge::Plan() {
  for (int k = 0; k < reports_->count(); ++k) {
    CQ8Nippo* report = reports_->report(k);
    if (report != nullptr) {
      const int id = report->GetObjID();
      CQ8NoticeTo recipients;
      errno = 0;  // a read that fails without a system error logs 0, not an earlier call's
      int rc = recipients.Read(id);
      if (rc != 0 && rc != kQ8NotFound) {
        const FailingErrno failing;
        AppendLog("[%s:%d] ret[%d] id=[%d] errno=[%d]", kNoticeUnit, kLogRecipients, rc, id,
                  failing.value());
        return Cut(rc, false);
      }
      for (int n = 0; n < recipients.count(); ++n) {
        const CQ8Object* user = recipients.item(n);
        if (user == nullptr) continue;
        if ((rc = PlanUser(user->id().Get(), id)) != 0) return Cut(rc, false);
      }
      // The index goes once every recipient is done, before the person in charge; an empty one
      // is left alone.
      if ((rc = PlanUser(report->tanto().Get(), id)) != 0) {
        return Cut(rc, recipients.count() > 0);
      }
    }
    ++whole_;
  }
}

void NoticePurge::Cut(int failure, bool indexGoes) {
  failure_ = failure;
  cutIndexGoes_ = indexGoes;
}

int NoticePurge::PlanUser(const char* uid, int reportId) {
  std::string name;
  for (int box : kBoxes) {
    int rc = boxName_.SetUserID(uid);
    if (rc == 0) rc = boxName_.SetBox(std::to_string(box).c_str());
    if (rc == 0) rc = boxName_.GetStoreName(&name);
    if (rc != 0) return rc;
    Add(name, uid, box, reportId);
  }
  int rc = countName_.SetUserID(uid);
  if (rc == 0) rc = countName_.GetStoreName(&name);
  if (rc != 0) return rc;
  Add(name, uid, 0, reportId);
  return 0;
}

void NoticePurge::Add(const std::string& name, const char* uid, int box, int reportId) {
  auto found = byName_.find(name);
  size_t position;
  if (found != byName_.end()) {
    position = found->second;
  } else {
    position = files_.size();
    File file;
    // Named as above, these cannot refuse.
    if (box != 0) {
      file.box.reset(new CQ8NoticePrivate);
      file.box->SetUserID(uid);
      file.box->SetBox(std::to_string(box).c_str());
    } else {
      file.count.reset(new CQ8NoticeCount);
      file.count->SetUserID(uid);
    }
    files_.push_back(std::move(file));
    byName_.emplace(name, position);
  }
  files_[position].reports.push_back(reportId);
}

int NoticePurge::Lock(size_t begin, size_t end) {
  for (size_t k = begin; k < end; ++k) {
    File& file = files_[k];
    std::unique_ptr<CQ8DataIO> io(new CQ8DataIO);
    const int rc = io->OpenUpdate(file.owner());
    if (rc == kQ8NotFound) continue;
    if (rc != 0) return rc;
    file.io = std::move(io);
  }
  return 0;
}

int NoticePurge::RemoveByFile(size_t begin, size_t end) {
  for (size_t k = begin; k < end; ++k) {
    File& file = files_[k];
    if (!file.io) continue;
    const int rc = file.box ? file.box->DeleteFromOpenBox(file.io.get(), file.reports)
                            : file.count->RemoveFromOpen(file.io.get(), file.reports);
    if (rc != 0) return rc;
    file.io.reset();
    std::vector<int>().swap(file.reports);
  }
  return 0;
}

int NoticePurge::Finish(bool haveFileDir) {
  for (size_t k = 0; k < whole_; ++k) {
    CQ8Nippo* report = reports_->report(static_cast<int>(k));
    if (report == nullptr) continue;
    if (int rc = RemoveReportDirs(report, haveFileDir)) return rc;
  }
  if (failure_ != 0 && cutIndexGoes_) {
    // The report's directories stay with the failure, but its index has served its purpose.
    CQ8Nippo* report = reports_->report(static_cast<int>(whole_));
    CQ8NoticeTo index;
    if (report != nullptr) index.RemoveFile(report->GetObjID());
  }
  return failure_;
}

// The descriptors a step of the purge needed were not there: the limit stopped it, not the file.
bool OutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// How many files the purge may hold open besides the lock files it holds already.
size_t FileBound(const CQ8Nippo& owner) {
  const int64_t limit = platform::OpenFileLimit();
  int64_t locked = 0;
  if (owner.lock() != nullptr && owner.lock()->status_index() != nullptr) {
    locked = owner.lock()->status_index()->count();
  }
  const int64_t spare = limit - kDescriptorsSpare - locked;
  // With none to spare one file at a time is tried, and the limit's own error stops the purge
  // where it first bites: the first run's first change, its note and backup on top of the run's
  // files, is where the descriptors in use peak (no later run holds more), so nothing has changed
  // by then.
  return spare > 1 ? static_cast<size_t>(spare) : 1;
}

}  // namespace

int CQ8Nippo::DeleteBefore(const char* day) {
  if (day == nullptr || *day == '\0') return kNippoNoDay;
  CQ8DateStr date;
  int rc = date.Set(day);
  if (rc != 0) return rc;

  // The operations' opening: a report operation that died between its changes and their settling
  // left a work note, settled first so that the purge never reads files that disagree with the
  // rows. A report whose note stays has work that runs after its own commit, under its users'
  // locks, and the purge lets its locks go before the tool commits: in between, that work would
  // bring back the notices and files of a report the purge deleted. Such a report fails the purge
  // as a user locked elsewhere would, with nothing changed; the next run finds it settled.
  CQ8Nippos reports;
  CQ8Index cases;
  CQ8NippoWorkLeft left;
  std::string staying;
  rc = OpenOperation(
      kNippoDeleteBusy,
      [&] {
        int selected = reports.SelectForDelete(date.Get(), &cases);
        if (selected != 0 && selected != kQ8NotFound) return selected;
        if (reports.count() == 0) return 0;
        // Every user any of the reports concerns, before anything changes: a user another
        // process has locked ends the purge with nothing done.
        const int locked = LockList(&reports);
        if (locked == 0) return 0;
        const FailingErrno failing;
        AppendLog("[%s:%d] ret[%d] date=[%s] errno=[%d]", kUnit, kLogLock, locked, day,
                  failing.value());
        Unlock();
        return locked == kQ8FileBusy ? kNippoDeleteBusy : locked;
      },
      [&] {
        std::vector<int> ids;
        for (int k = 0; k < reports.count(); ++k) {
          if (const CQ8Nippo* report = reports.report(k)) ids.push_back(report->GetObjID());
        }
        return ids;
      },
      &left, &staying);
  if (!staying.empty()) {
    AppendLog("[%s:%d] ret[%d] date=[%s] errno=[%d]", kUnit, kLogLock, kQ8FileBusy, day, EACCES);
  }
  if (rc != 0 || reports.count() == 0) return rc;

  for (int k = 0; k < cases.count(); ++k) {
    const CQ8Object* item = cases.item(k);
    if (item == nullptr) continue;
    CQ8NippoManage manage;
    rc = manage.Delete(item->GetObjID());
    if (rc != 0 && rc != kQ8NotFound) {
      Unlock();
      return rc;
    }
  }

  const bool haveFileDir = !::GetFileDir().empty();
  {
    NoticePurge notices(&reports);
    notices.Plan();
    const size_t run = FileBound(*this);
    for (size_t begin = 0; rc == 0 && begin < notices.file_count(); begin += run) {
      const size_t end = std::min(notices.file_count(), begin + run);
      errno = 0;  // a failure without a system error must not be read as an earlier call's
      rc = notices.Lock(begin, end);
      if (rc == 0) rc = notices.RemoveByFile(begin, end);
    }
    if (rc != 0 && OutOfDescriptors(errno)) {
      // The store calls a note or backup it could not make a failed backup; here it is the
      // descriptor limit, to be raised before the next run, and named as the lock files' is.
      const FailingErrno failing;
      AppendLog("[%s:%d] ret[%d] date=[%s] errno=[%d]", kUnit, kLogLock, kQ8OpenFailed, day,
                failing.value());
      rc = kQ8OpenFailed;
    }
    if (rc == 0) rc = notices.Finish(haveFileDir);
  }
  Unlock();
  return rc;
}
