#include "nippo/cq8nippostage.h"

#include <set>
#include <string>
#include <vector>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8object.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/cqyhioformpartss.h"
#include "nippo/cq8dbattach.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippodirs.h"
#include "nippo/cq8qyhionippoformpartss.h"
#include "platform/platform.h"

namespace {

// Beside the parts files, in the report's own directory under the data directory: a purge or a
// delete that removes the directory takes the staged files with it.
constexpr const char* kStagedFolder = "~new";
// Beside an attachment directory, its old self while the staged one takes its place.
constexpr const char* kRetiredSuffix = "~old";
constexpr const char* kPartsFiles[] = {"formparts", "formpartshide"};
// Every data file a report's directory may hold, each settled before the directory goes.
constexpr const char* kReportFiles[] = {"formparts", "formpartshide",  "notice",
                                        "noticeto",  "~new/formparts", "~new/formpartshide"};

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

// The stages of a form division's swap, each a folder: the staged part folders, the same once the
// old ones are out of the division's way (from then on they only move in), and the old ones. They
// lie in the division, so that every rename of the swap stays on the division's file system
// whatever links its path holds, and their names are no part folder's. An earlier build put them
// beside it ("<division>~new"); a swap of that kind that a kill left is finished in place.
struct Stages {
  std::string staged;
  std::string moving;
  std::string retired;
};
Stages StagesIn(const std::string& div) { return {div + "/~new", div + "/~in", div + "/~old"}; }
Stages StagesBeside(const std::string& div) { return {div + "~new", div + "~in", div + "~old"}; }

// The report's parts files written elsewhere: into kStagedFolder of its directory, the part
// folders into the staged folder of their division.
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
    *out = StagesIn(base).staged;
    if (sub != nullptr && *sub != '\0') *out += std::string("/") + sub;
    return 0;
  }
};

bool Exists(const std::string& path) {
  platform::FileStat stat;
  return platform::Stat(path, &stat) == 0;
}

std::vector<platform::FindData> Entries(const std::string& dir) {
  std::vector<platform::FindData> entries;
  if (!platform::FindFiles(dir + "\\*.*", &entries)) entries.clear();
  return entries;
}

// The directory there, made when missing.
bool MadeDir(const std::string& dir) { return Exists(dir) || MakeParentDirs(dir + "/x") == 0; }

bool IsPartFolder(const platform::FindData& entry) {
  return CQYHioFormPartss::PartFolderId(entry) != 0;
}

std::string DataReportDir(int id) { return UnderDataDir(NippoReportDir(id)); }
// The store name of a staged parts file.
std::string StagedStore(int id, const char* name) {
  return NippoReportDir(id) + "/" + kStagedFolder + "/" + name;
}
std::string FileReportDir(int id) { return UnderFileDir(NippoReportDir(id)); }
std::string DivDir(int id) {
  CQ8QYHioNippoFormPartss parts;
  std::string dir;
  if (parts.owner_id().SetInt(id) != 0 || parts.GetDivDir(&dir, nullptr) != 0) return "";
  return dir;
}

int Removed(int rc) { return rc == 0 ? 0 : kQ8RemoveFailed; }

// With the store's sync on, a staged file goes only once its copy in place is on the disk: the two
// names of a rename can reach the disk apart, and a power loss could then keep neither.
bool DurableCopy(const std::string& from, const std::string& to, const std::string& folder) {
  if (!platform::CopyFile(from, to, false)) return false;
  const platform::Handle copy = platform::CreateFile(
      to, platform::kAccessReadWrite, platform::kShareNone, platform::Disposition::kOpenExisting);
  if (copy == platform::kInvalidHandle) return false;
  const bool flushed = platform::FlushFileBuffers(copy);
  platform::CloseHandle(copy);
  return flushed && platform::FlushDirectory(folder) == 0;
}

// The report's directory under the data directory, its files settled first.
int RemoveDataReportDir(int id) {
  for (const char* name : kReportFiles) SettleStore(NippoReportDir(id) + "/" + name);
  return Removed(RemoveTree(DataReportDir(id)));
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
    if (Entries(staging).empty()) {
      if (RemoveTree(staging) != 0) return kQ8RemoveFailed;
    } else if (platform::Rename(staging, target) != 0) {
      return kQ8AttachCopyFailed;
    }
  }
  return Removed(RemoveTree(retired));
}

// Whether the folder of a stage is there. The swap makes only directories at its stages: anything
// else found there (a link above all) was not made by it, and goes as it is, never followed.
int FindStage(const std::string& stage, bool* there) {
  platform::FileStat stat;
  *there = false;
  if (platform::LinkStat(stage, &stat) != 0) return 0;
  *there = stat.isDirectory;  // described as a link when it is one
  if (*there || platform::Remove(stage) == 0) return 0;
  return kQ8RemoveFailed;
}

// Puts the staged part folders of a form division in place of its own, entry by entry, so that
// what else the division holds stays in it. Three stages, each known by the folder it leaves:
// while the staged folder stands every part folder in the division is an old one, and goes to the
// retired folder with any other entry that holds a new one's name (as a save in place replaces
// it); the rename of the staged folder to the moving one ends that stage, and from then on every
// part folder there is a new one that moves into the division; the retired folder goes last.
int PromoteDiv(const std::string& div, const Stages& at) {
  bool staged = false;
  bool moving = false;
  bool retired = false;
  int rc = FindStage(at.staged, &staged);
  if (rc == 0) rc = FindStage(at.moving, &moving);
  if (rc == 0) rc = FindStage(at.retired, &retired);
  if (rc != 0) return rc;
  if (staged) {
    std::set<std::string> coming;
    for (const platform::FindData& entry : Entries(at.staged)) coming.insert(entry.name);
    for (const platform::FindData& entry : Entries(div)) {
      if (!IsPartFolder(entry) && coming.count(entry.name) == 0) continue;
      const std::string to = at.retired + "/" + entry.name;
      if (Exists(to) && RemoveTree(to) != 0) return kQ8RemoveFailed;
      if (!MadeDir(at.retired)) return kQ8AttachDirsFailed;
      retired = true;
      if (platform::Rename(div + "/" + entry.name, to) != 0) return kQ8AttachCopyFailed;
    }
    if (platform::Rename(at.staged, at.moving) != 0) return kQ8AttachCopyFailed;
    moving = true;
  }
  if (moving) {
    for (const platform::FindData& entry : Entries(at.moving)) {
      const std::string to = div + "/" + entry.name;
      if (!MadeDir(div)) return kQ8AttachDirsFailed;
      if (platform::Rename(at.moving + "/" + entry.name, to) != 0) return kQ8AttachCopyFailed;
    }
    if (RemoveTree(at.moving) != 0) return kQ8RemoveFailed;
  }
  if (retired && RemoveTree(at.retired) != 0) return kQ8RemoveFailed;
  return 0;
}

// A division left empty goes, as it would have no part folders to hold. One that stays (a link, a
// mount point) holds none either: its removal is no step of the work.
void RemoveIfEmpty(const std::string& div) {
  if (Exists(div) && Entries(div).empty()) platform::RemoveDir(div);
}

}  // namespace

int CQ8NippoStage::Promote(int id) {
  // The staged parts files first; a staged file stays until it has replaced the report's, and an
  // empty one stands for no file.
  const std::string staged = StagedDir(id);
  if (Exists(staged)) {
    for (const char* name : kPartsFiles) {
      const std::string stagedStore = StagedStore(id, name);
      const std::string liveStore = NippoReportDir(id) + "/" + name;
      const std::string stagedPath = UnderDataDir(stagedStore);
      if (!Exists(stagedPath)) continue;
      SettleStore(liveStore);
      SettleStore(stagedStore);
      const std::string livePath = UnderDataDir(liveStore);
      if (Exists(livePath) && platform::Remove(livePath) != 0) return kQ8RemoveFailed;
      if (DataIOSync() && platform::FlushDirectory(DataReportDir(id)) != 0) return kQ8WriteFailed;
      if (GetFileSizeByStat(stagedPath) <= 0) {
        if (platform::Remove(stagedPath) != 0) return kQ8RemoveFailed;
      } else if (!DataIOSync()) {
        if (platform::Rename(stagedPath, livePath) != 0) return kQ8WriteFailed;
      } else if (!DurableCopy(stagedPath, livePath, DataReportDir(id)) ||
                 platform::Remove(stagedPath) != 0) {
        return kQ8WriteFailed;
      }
    }
    if (RemoveTree(staged) != 0) return kQ8RemoveFailed;
  }
  const std::string div = DivDir(id);
  if (!div.empty()) {
    if (int rc = PromoteDiv(div, StagesBeside(div))) return rc;
    if (int rc = PromoteDiv(div, StagesIn(div))) return rc;
    RemoveIfEmpty(div);
  }
  if (GetFileDir().empty()) return 0;
  return SwapDir(FileReportDir(id), CQ8DBAttach::StagingDir(FileReportDir(id)));
}

int CQ8NippoStage::DropStaging(int id) {
  for (const char* name : kPartsFiles) SettleStore(StagedStore(id, name));
  int rc = Removed(RemoveTree(StagedDir(id)));
  const std::string div = DivDir(id);
  if (!div.empty()) {
    if (RemoveTree(StagesIn(div).staged) != 0 || RemoveTree(StagesBeside(div).staged) != 0) {
      rc = kQ8RemoveFailed;
    }
    // Made for the staging, or left with nothing but it.
    RemoveIfEmpty(div);
  }
  if (!GetFileDir().empty() && RemoveTree(CQ8DBAttach::StagingDir(FileReportDir(id))) != 0) {
    rc = kQ8RemoveFailed;
  }
  return rc;
}

int CQ8NippoStage::RemoveAdded(int id) {
  // The id goes back with the rollback and the next add takes it: nothing of this report may
  // stay under it, its form division and any staging in or beside it included.
  int rc = RemoveDataReportDir(id);
  if (int files = RemoveFileReportDir(id)) rc = files;
  const std::string div = DivDir(id);
  if (!div.empty()) {
    if (RemoveTree(div) != 0 || RemoveTree(StagesBeside(div).staged) != 0) rc = kQ8RemoveFailed;
  }
  return rc;
}

int CQ8NippoStage::RemoveDeleted(int id) {
  const int rc = RemoveDataReportDir(id);
  const int files = RemoveFileReportDir(id);
  if (int staged = DropStaging(id)) return staged;
  return rc != 0 ? rc : files;
}

std::string CQ8NippoStage::StagedDir(int id) {
  return UnderDataDir(NippoReportDir(id) + "/" + kStagedFolder);
}

int CQ8NippoStage::StageFormParts(CQ8Nippo* report) {
  const int id = report->GetObjID();
  StagedParts staged;
  int rc = staged.owner_id().SetInt(id);
  if (rc != 0) return rc;
  const std::string div = DivDir(id);
  std::string stagedDiv;
  if ((rc = staged.GetDivDir(&stagedDiv, nullptr)) != 0) return rc;
  // A staging an earlier run left behind is not this one's, nor one an earlier build left beside
  // the division; the attachments are staged already.
  for (const char* name : kPartsFiles) SettleStore(StagedStore(id, name));
  const std::string folder = StagedDir(id);
  if (RemoveTree(folder) != 0 || RemoveTree(stagedDiv) != 0 ||
      (!div.empty() && RemoveTree(StagesBeside(div).staged) != 0)) {
    return kQ8RemoveFailed;
  }

  if (!Exists(folder) && MakeParentDirs(folder + "/x") != 0) return kQ8NoFolder;
  const bool none = report->visible_source() == nullptr && report->hidden_source() == nullptr;
  for (const bool hidden : {false, true}) {
    CQYHioFormPartss* source = hidden ? report->hidden_source() : report->visible_source();
    staged.set_hidden(hidden);
    std::string store;
    if ((rc = staged.GetStoreName(&store)) != 0) return rc;
    const std::string stagedPath = UnderDataDir(store);
    const std::string liveStore = NippoReportDir(id) + "/" + kPartsFiles[hidden ? 1 : 0];
    if (source != nullptr && source->count() > 0) {
      if ((rc = staged.SaveFrom(source, 6, true)) != 0) return rc;
      continue;
    }
    if (!none && source == nullptr) {
      // No source keeps the file and the part folders of its kind as they are.
      SettleStore(liveStore);
      if (CopyFileMakeDirs(UnderDataDir(liveStore), stagedPath) != 0) {
        return kQ8PartFilesCopyFailed;
      }
      if (!div.empty() && Exists(div)) {
        const auto ofThisKind = [&](const std::string& from, const std::string&,
                                    const platform::FindData& entry) {
          if (from != div) return true;
          const int part = CQYHioFormPartss::PartFolderId(entry);
          return part != 0 && hidden == (part < 0);
        };
        if (CopyTree(div, stagedDiv, ofThisKind, true) != 0) return kQ8PartFilesCopyFailed;
      }
      if (Exists(stagedPath)) continue;
    }
    // An empty staged file: the report has no such parts file afterwards.
    if (!Exists(stagedPath) && CreateNewFile(stagedPath) != 0) return kQ8WriteFailed;
  }
  // The staged part folders stand for all the division holds afterwards, none too; a save that
  // found nothing to keep took their folder away. A division that is not there needs none.
  if (Exists(div) && !MadeDir(stagedDiv)) return kQ8AttachDirsFailed;
  return 0;
}
