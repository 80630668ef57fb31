#include "nippo/cq8nippostage.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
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

using platform::FindData;

constexpr char kUnit[] = "cq8nippostage";
constexpr int kLogAway = 580;
constexpr int kLogCannotTell = 610;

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
// the temporary directory for good. 0 also for a file that is not there; a read that fails
// otherwise fails the step, as the note may still be hot.
int SettleStore(const std::string& store) {
  StoreRef ref(store);
  CQ8DataIOFile io;
  const int rc = io.Read(&ref);
  io.CloseAll();
  return rc == kQ8NotFound ? 0 : rc;
}

// Whether path is there, into *there; a look that cannot tell fails the step.
int Find(const std::string& path, bool* there, platform::FileStat* stat = nullptr,
         bool followLink = true) {
  const Look look = LookAt(path, stat, followLink);
  *there = look == Look::kThere;
  return look == Look::kUnknown ? kQ8OpenFailed : 0;
}

// The entries of dir, none when it is not there; a listing that fails otherwise fails the step.
int List(const std::string& dir, std::vector<FindData>* entries) {
  return ListAt(dir, entries) == Look::kUnknown ? kQ8OpenFailed : 0;
}

// The directory there, made when missing.
int MadeDir(const std::string& dir) {
  bool there = false;
  if (int rc = Find(dir, &there)) return rc;
  return there || MakeParentDirs(dir + "/x") == 0 ? 0 : kQ8AttachDirsFailed;
}

// The stages of a form division's swap, each a folder: the staged part folders, the same once the
// old ones are out of the division's way (from then on they only move in), and the old ones. They
// lie in the division, so that every rename of the swap stays on the division's file system
// whatever links its path holds, and carry the name of the note whose swap they are, so that
// nothing a person put in the division is taken for one. An earlier build named them without a
// note, in the division or beside it ("<division>~new"); a swap of that kind that a kill left is
// finished at its place while its note is pending. at: the division's path with "/" for the
// stages in it, alone for those beside it.
struct Stages {
  std::string staged;
  std::string moving;
  std::string retired;
};
Stages PlainStages(const std::string& at) { return {at + "~new", at + "~in", at + "~old"}; }
Stages NamedStages(const std::string& at, const std::string& note) {
  return {at + "~new." + note, at + "~in." + note, at + "~old." + note};
}
Stages StagesIn(const std::string& div, const std::string& note) {
  return NamedStages(div + "/", note);
}
Stages StagesBeside(const std::string& div) { return PlainStages(div); }

// The report's parts files written elsewhere: into kStagedFolder of its directory, the part
// folders into the staged folder of their division.
class StagedParts : public CQ8QYHioNippoFormPartss {
 public:
  explicit StagedParts(std::string note) : note_(std::move(note)) {}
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
    *out = StagesIn(base, note_).staged;
    if (sub != nullptr && *sub != '\0') *out += std::string("/") + sub;
    return 0;
  }

 private:
  std::string note_;
};

// Whether the swap replaces a division's entry: a part folder of a kind the modify saves. An
// earlier build took directories alone for part folders.
bool Replaced(const FindData& entry, const CQ8NippoStage::FormSwap& swap) {
  if (swap.earlier && !entry.isDirectory) return false;
  const int part = CQYHioFormPartss::PartFolderId(entry);
  return part > 0 ? swap.visible : part < 0 && swap.hidden;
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
  for (const char* name : kReportFiles) {
    if (int rc = SettleStore(NippoReportDir(id) + "/" + name)) return rc;
  }
  return Removed(RemoveTree(DataReportDir(id)));
}

// The way from the file directory's parent down to a folder under the file directory, named
// relative to it ("q8nippo/1"): the parent first, then the folder at each depth, 0 being the file
// directory.
std::vector<std::string> WayDown(const std::string& relative) {
  const std::string& top = GetFileDir();
  const size_t slash = top.find_last_of("/\\");
  std::vector<std::string> way = {slash == 0 ? "/" : top.substr(0, slash), top};
  for (size_t at = 0; at != std::string::npos;) {
    at = relative.find('/', at + 1);
    way.push_back(top + "\\" + relative.substr(0, at));
  }
  return way;
}

// What a way down holds as far as it goes: the depths of its folders that are the root of a file
// system of their own (their device is not that of the folder above), and the folder that blocks
// it, if one does: a link that names nothing, or no directory (errno tells which).
struct Reach {
  std::vector<int> roots;
  std::string blocked;
};
int Walk(const std::vector<std::string>& way, Reach* reach) {
  *reach = Reach{};
  uint64_t above = 0;
  for (size_t at = 0; at < way.size(); ++at) {
    const int depth = static_cast<int>(at) - 1;
    platform::FileStat stat;
    const Look own = LookAt(way[at], &stat, false);
    Look look = own;
    if (own == Look::kThere && stat.isSymlink) look = LookAt(way[at], &stat);
    if (look == Look::kUnknown) return kQ8OpenFailed;
    if (look == Look::kNotThere || !stat.isDirectory) {
      if (own == Look::kNotThere) return 0;  // nothing there below
      reach->blocked = way[at];
      if (look == Look::kThere) errno = ENOTDIR;
      return 0;
    }
    if (at > 0 && stat.device != above) reach->roots.push_back(depth);
    above = stat.device;
  }
  return 0;
}

// The ways down to the division and to the attachment folder's folder.
std::string Relative(const std::string& path) { return path.substr(GetFileDir().size() + 1); }
std::string AttachmentsIn(int id) {
  const std::string dir = NippoReportDir(id);
  return dir.substr(0, dir.rfind('/'));
}

// Where none of a swap's stages is found: 0 when the way down to them is as the note found it,
// so that the swap is done; kQ8NotFound, logged with the folder that is not as it was, when the
// stages may lie where they were made, on a file system that is away: a link on the way names
// nothing, a file stands in a folder's place, a folder that was the root of a file system is no
// longer one (a mount point left empty) or is gone, or one that was not is one now.
int SeenDone(int id, const CQ8NippoStage::FormSwap& swap, const CQ8NippoStage::FormSwap::Way& at,
             const std::string& relative) {
  if (!at.surveyed) return 0;
  const std::vector<std::string> way = WayDown(relative);
  Reach now;
  if (int rc = Walk(way, &now)) return rc;
  std::string away = now.blocked;
  for (size_t k = 0; away.empty() && k + 1 < way.size(); ++k) {
    const int depth = static_cast<int>(k);
    const bool was = std::count(at.roots.begin(), at.roots.end(), depth) > 0;
    const bool is = std::count(now.roots.begin(), now.roots.end(), depth) > 0;
    if (was != is) {
      away = way[k + 1];
      errno = ENOENT;
    }
  }
  if (away.empty()) return 0;
  const int error = errno;
  WriteLogEntry("[%s:%d] ret[%d] id=[%d] note=[%s] folder=[%s] errno=[%d]", kUnit, kLogAway,
                kQ8NotFound, id, swap.note.c_str(), platform::NativePath(away).c_str(), error);
  errno = error;
  return kQ8NotFound;
}

// Removes a stage, a link there as a link. None there is gone only where the way to it is as
// the note found it.
int DropStage(int id, const CQ8NippoStage::FormSwap& swap, const CQ8NippoStage::FormSwap::Way& way,
              const std::string& relative, const std::string& stage, bool* found) {
  const int rc = Find(stage, found, nullptr, false);
  if (rc == 0 && !*found) return SeenDone(id, swap, way, relative);
  return rc != 0 ? rc : Removed(RemoveTree(stage));
}

// The report's attachment directory and what a save left beside it. None there is gone only
// where the way to it is as the note found it.
int RemoveFileReportDir(int id, const CQ8NippoStage::FormSwap& swap) {
  if (GetFileDir().empty()) return 0;
  const std::string dir = FileReportDir(id);
  bool found = false;
  int rc = DropStage(id, swap, swap.attachments, AttachmentsIn(id), dir, &found);
  if (RemoveTree(CQ8DBAttach::StagingDir(dir)) != 0) rc = kQ8RemoveFailed;
  if (RemoveTree(dir + kRetiredSuffix) != 0) rc = kQ8RemoveFailed;
  return rc;
}

// Puts staging in the place of target. Each step leaves a state from which running it again
// finishes it: the staging folder stays until it has taken target's place, and the retired
// target goes last. An empty staging folder means no target.
int SwapDir(const std::string& target, const std::string& staging, bool* staged) {
  const std::string retired = target + kRetiredSuffix;
  if (int rc = Find(staging, staged)) return rc;
  if (*staged) {
    bool there = false;
    if (int rc = Find(target, &there)) return rc;
    if (there) {
      if (RemoveTree(retired) != 0) return kQ8RemoveFailed;
      if (platform::Rename(target, retired) != 0) return kQ8AttachCopyFailed;
    }
    std::vector<FindData> entries;
    if (int rc = List(staging, &entries)) return rc;
    if (entries.empty()) {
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
  if (int rc = Find(stage, there, &stat, false)) return rc;
  if (!*there) return 0;
  *there = stat.isDirectory;  // described as a link when it is one
  if (*there || platform::Remove(stage) == 0) return 0;
  return kQ8RemoveFailed;
}

// Puts the staged part folders of a form division in place of its own, entry by entry, so that
// what else the division holds stays in it. Three stages, each known by the folder it leaves:
// while the staged folder stands every part folder of a kind the swap replaces is an old one, and
// goes to the retired folder with any other entry that holds a new one's name (as a save in place
// replaces it); the rename of the staged folder to the moving one ends that stage, and from then
// on every entry there is a new part folder that moves into the division; the retired folder goes
// last.
int PromoteDiv(const std::string& div, const Stages& at, const CQ8NippoStage::FormSwap& swap,
               bool* found) {
  bool staged = false;
  bool moving = false;
  bool retired = false;
  int rc = FindStage(at.staged, &staged);
  if (rc == 0) rc = FindStage(at.moving, &moving);
  if (rc == 0) rc = FindStage(at.retired, &retired);
  if (rc != 0) return rc;
  if (staged || moving || retired) *found = true;
  if (staged) {
    std::vector<FindData> coming;
    std::vector<FindData> here;
    if ((rc = List(at.staged, &coming)) != 0 || (rc = List(div, &here)) != 0) return rc;
    std::set<std::string> names;
    for (const FindData& entry : coming) names.insert(entry.name);
    for (const FindData& entry : here) {
      if (!Replaced(entry, swap) && names.count(entry.name) == 0) continue;
      const std::string to = at.retired + "/" + entry.name;
      if (RemoveTree(to) != 0) return kQ8RemoveFailed;
      if (!retired && (rc = MadeDir(at.retired)) != 0) return rc;
      retired = true;
      if (platform::Rename(div + "/" + entry.name, to) != 0) return kQ8AttachCopyFailed;
    }
    if (platform::Rename(at.staged, at.moving) != 0) return kQ8AttachCopyFailed;
    moving = true;
  }
  if (moving) {
    std::vector<FindData> coming;
    if ((rc = List(at.moving, &coming)) != 0) return rc;
    if (!coming.empty() && (rc = MadeDir(div)) != 0) return rc;
    for (const FindData& entry : coming) {
      const std::string to = div + "/" + entry.name;
      if (platform::Rename(at.moving + "/" + entry.name, to) != 0) return kQ8AttachCopyFailed;
    }
    if (RemoveTree(at.moving) != 0) return kQ8RemoveFailed;
  }
  if (retired && RemoveTree(at.retired) != 0) return kQ8RemoveFailed;
  return 0;
}

// An entry at a plain stage name, as a note of an earlier build finds it: whether anything is
// there, and whether it is a folder that build's staging could have made.
struct PlainStage {
  bool there = false;
  bool made = false;
};

// That build made only directories at its stages, and put nothing in them but entries named as
// parts: part folders in the staged and moving ones (folders only), what it retired in the other.
int FindPlain(const std::string& path, bool folders, PlainStage* out) {
  platform::FileStat stat;
  if (int rc = Find(path, &out->there, &stat, false)) return rc;
  out->made = false;
  if (!out->there || !stat.isDirectory) return 0;  // a link is described as one
  std::vector<FindData> entries;
  if (int rc = List(path, &entries)) return rc;
  out->made = std::all_of(entries.begin(), entries.end(), [folders](const FindData& entry) {
    return CQYHioFormPartss::PartFolderId(entry) != 0 && (entry.isDirectory || !folders);
  });
  return 0;
}

// What an earlier build's swap left at one place: its plain stages, and the stages under the
// note's own name that its finishing goes on to where a person's entry holds a plain one.
struct EarlierPlace {
  PlainStage staged;
  PlainStage moving;
  PlainStage retired;
  bool movingNamed = false;
  bool retiredNamed = false;
};

int FindEarlier(const std::string& at, const std::string& note, EarlierPlace* out) {
  const Stages plain = PlainStages(at);
  const Stages named = NamedStages(at, note);
  int rc = FindPlain(plain.staged, true, &out->staged);
  if (rc == 0) rc = FindPlain(plain.moving, true, &out->moving);
  if (rc == 0) rc = FindPlain(plain.retired, false, &out->retired);
  if (rc == 0) rc = FindStage(named.moving, &out->movingNamed);
  if (rc == 0) rc = FindStage(named.retired, &out->retiredNamed);
  return rc;
}

// The stages an earlier build's swap goes through at its place: the plain name where that build's
// folder is, or where nothing is; the note's own name where a person's entry holds the plain one.
// No earlier build made a staged folder under the note's name: none is found there.
Stages EarlierStages(const std::string& at, const std::string& note, const EarlierPlace& found) {
  const Stages plain = PlainStages(at);
  Stages use = NamedStages(at, note);
  // That build renamed its staged folder once: while it stands no "~in" is its, and once it is
  // renamed under the note's name a "~new" is a person's.
  const bool staged = found.staged.made && !found.movingNamed;
  if (staged) use.staged = plain.staged;
  const bool moving = staged ? !found.moving.there : found.moving.made || !found.moving.there;
  if (!found.movingNamed && moving) use.moving = plain.moving;
  if (!found.retiredNamed && (found.retired.made || !found.retired.there)) {
    use.retired = plain.retired;
  }
  return use;
}

// The stages of an earlier build's swap, in the one place it used: beside the division when its
// staged or moving folder is there (a folder at a stage name in the division is then a person's),
// in the division otherwise. A retired folder alone beside it, while the division holds a staging,
// tells neither: the swap fails, logs the entry and touches nothing.
int FindEarlierStages(const std::string& div, const std::string& note, Stages* out) {
  EarlierPlace in;
  EarlierPlace beside;
  int rc = FindEarlier(div + "/", note, &in);
  if (rc == 0) rc = FindEarlier(div, note, &beside);
  if (rc != 0) return rc;
  const bool goneOnIn = in.movingNamed || in.retiredNamed;
  const bool besideTells =
      beside.staged.made || beside.moving.made || beside.movingNamed || beside.retiredNamed;
  if (!goneOnIn && !besideTells && beside.retired.made && (in.staged.made || in.moving.made)) {
    WriteLogEntry(
        "[%s:%d] ret[%d] entry=[%s] staging=[%s]", kUnit, kLogCannotTell, kQ8Missing,
        PlainStages(div).retired.c_str(),
        (in.staged.made ? PlainStages(div + "/").staged : PlainStages(div + "/").moving).c_str());
    return kQ8Missing;
  }
  const bool atBeside = !goneOnIn && (besideTells || beside.retired.made);
  *out = atBeside ? EarlierStages(div, note, beside) : EarlierStages(div + "/", note, in);
  return 0;
}

// The swap moves the old part folders, and any entry at a new one's name, into its retired stage,
// which is then removed whole: every path RemoveTree builds there (an entry's, a folder's search
// pattern "dir\*.*") must fit its limit. grow: how much longer a path is there than in place.
int FitsRetired(const std::string& path, const FindData& entry, size_t grow) {
  constexpr size_t kPatternTail = 4;  // "\*.*"
  const auto fits = [grow](size_t length) { return length + grow < kRemoveTreePathSize; };
  if (!fits(path.size()) ||
      (entry.isDirectory && !entry.isSymlink && !fits(path.size() + kPatternTail))) {
    errno = ENAMETOOLONG;
    return kQ8RemoveFailed;
  }
  if (!entry.isDirectory || entry.isSymlink) return 0;
  std::vector<FindData> entries;
  if (int rc = List(path, &entries)) return rc;
  for (const FindData& inner : entries) {
    if (int rc = FitsRetired(path + "/" + inner.name, inner, grow)) return rc;
  }
  return 0;
}

// The stages of the division's swap under the note: for a note of an earlier build, found on the
// disk before anything moves. None without a division.
int DivStages(const std::string& div, const CQ8NippoStage::FormSwap& swap, Stages* at) {
  if (div.empty()) return 0;
  *at = StagesIn(div, swap.note);
  return swap.earlier ? FindEarlierStages(div, swap.note, at) : 0;
}

// A division left empty goes, as it would have no part folders to hold, but for one the swap did
// not make: a link, or a mount point, which is the root of a file system of its own while mounted
// (its device is not its parent's) and an empty folder once unmounted, where only the note's
// survey tells it. One that stays, or whose listing failed, holds none either: its removal is no
// step of the work.
void RemoveIfEmpty(const std::string& div, const CQ8NippoStage::FormSwap::Way& way) {
  std::vector<FindData> entries;
  if (ListAt(div, &entries) != Look::kThere || !entries.empty()) return;
  const std::string relative = Relative(div);
  const int depth = static_cast<int>(std::count(relative.begin(), relative.end(), '/')) + 1;
  if (std::count(way.roots.begin(), way.roots.end(), depth) > 0) return;
  platform::FileStat own;
  platform::FileStat parent;
  if (LookAt(div, &own, false) != Look::kThere || own.isSymlink ||
      LookAt(div.substr(0, div.find_last_of("/\\")), &parent) != Look::kThere ||
      own.device != parent.device) {
    return;
  }
  platform::RemoveDir(div);
}

}  // namespace

CQ8NippoStage::FormSwap CQ8NippoStage::SwapFor(CQ8Nippo* report, const std::string& note) {
  FormSwap swap;
  swap.note = note;
  // A modify given neither form saves both, empty; given one, it keeps the other as it is.
  if (report->visible_source() != nullptr || report->hidden_source() != nullptr) {
    swap.visible = report->visible_source() != nullptr;
    swap.hidden = report->hidden_source() != nullptr;
  }
  return swap;
}

int CQ8NippoStage::Survey(int id, FormSwap* swap) {
  const std::string div = DivDir(id);
  if (GetFileDir().empty() || div.empty()) return 0;
  FormSwap::Way* ways[] = {&swap->division, &swap->attachments};
  const std::string relatives[] = {Relative(div), AttachmentsIn(id)};
  for (int k = 0; k < 2; ++k) {
    Reach reach;
    if (int rc = Walk(WayDown(relatives[k]), &reach)) return rc;
    ways[k]->surveyed = reach.blocked.empty();
    ways[k]->roots = reach.roots;
  }
  return 0;
}

int CQ8NippoStage::Promote(int id, const FormSwap& swap) {
  const std::string div = DivDir(id);
  Stages at;
  int rc = DivStages(div, swap, &at);
  if (rc != 0) return rc;
  // The staged parts files first; a staged file stays until it has replaced the report's, and an
  // empty one stands for no file.
  const std::string staged = StagedDir(id);
  bool there = false;
  if ((rc = Find(staged, &there)) != 0) return rc;
  if (there) {
    for (const char* name : kPartsFiles) {
      const std::string stagedStore = StagedStore(id, name);
      const std::string liveStore = NippoReportDir(id) + "/" + name;
      const std::string stagedPath = UnderDataDir(stagedStore);
      bool isStaged = false;
      if ((rc = Find(stagedPath, &isStaged)) != 0) return rc;
      if (!isStaged) continue;
      if ((rc = SettleStore(liveStore)) != 0 || (rc = SettleStore(stagedStore)) != 0) return rc;
      // Its size once settled: a staged file put back by the store may be another.
      platform::FileStat stat;
      if ((rc = Find(stagedPath, &isStaged, &stat)) != 0) return rc;
      if (!isStaged) continue;
      const std::string livePath = UnderDataDir(liveStore);
      if (platform::Remove(livePath) != 0 && errno != ENOENT) return kQ8RemoveFailed;
      if (DataIOSync() && platform::FlushDirectory(DataReportDir(id)) != 0) return kQ8WriteFailed;
      if (stat.size == 0) {
        if (platform::Remove(stagedPath) != 0 && errno != ENOENT) return kQ8RemoveFailed;
      } else if (!DataIOSync()) {
        if (platform::Rename(stagedPath, livePath) != 0) return kQ8WriteFailed;
      } else if (!DurableCopy(stagedPath, livePath, DataReportDir(id)) ||
                 platform::Remove(stagedPath) != 0) {
        return kQ8WriteFailed;
      }
    }
    if (RemoveTree(staged) != 0) return kQ8RemoveFailed;
  }
  // None of a swap's stages found is the swap done only where the way to them is as it was.
  if (!div.empty()) {
    bool found = false;
    if ((rc = PromoteDiv(div, at, swap, &found)) != 0) return rc;
    if (!found && (rc = SeenDone(id, swap, swap.division, Relative(div))) != 0) return rc;
    if (found || swap.division.surveyed) RemoveIfEmpty(div, swap.division);
  }
  if (GetFileDir().empty()) return 0;
  bool swapping = false;
  rc = SwapDir(FileReportDir(id), CQ8DBAttach::StagingDir(FileReportDir(id)), &swapping);
  if (rc == 0 && !swapping) rc = SeenDone(id, swap, swap.attachments, AttachmentsIn(id));
  return rc;
}

int CQ8NippoStage::DropStaging(int id, const FormSwap& swap) {
  // Of an earlier build's note, only a staged folder that build could have made.
  const std::string div = DivDir(id);
  Stages at;
  int rc = DivStages(div, swap, &at);
  if (rc != 0) return rc;
  for (const char* name : kPartsFiles) {
    if (int settled = SettleStore(StagedStore(id, name))) rc = settled;
  }
  // A staged file whose store note could not be settled stays with it for the next try.
  if (rc == 0) rc = Removed(RemoveTree(StagedDir(id)));
  if (!div.empty()) {
    bool found = false;
    const int dropped = DropStage(id, swap, swap.division, Relative(div), at.staged, &found);
    if (dropped != 0) rc = dropped;
    // Made for the staging, or left with nothing but it.
    if (dropped == 0 && (found || swap.division.surveyed)) RemoveIfEmpty(div, swap.division);
  }
  if (!GetFileDir().empty()) {
    bool found = false;
    const int dropped = DropStage(id, swap, swap.attachments, AttachmentsIn(id),
                                  CQ8DBAttach::StagingDir(FileReportDir(id)), &found);
    if (dropped != 0) rc = dropped;
  }
  return rc;
}

int CQ8NippoStage::RemoveAdded(int id, const FormSwap& swap) {
  // The id goes back with the rollback and the next add takes it: nothing of this report may
  // stay under it, its form division and any staging beside it included.
  int rc = RemoveDataReportDir(id);
  if (int files = RemoveFileReportDir(id, swap)) rc = files;
  const std::string div = DivDir(id);
  if (!div.empty()) {
    bool found = false;
    if (int dropped = DropStage(id, swap, swap.division, Relative(div), div, &found)) rc = dropped;
    if (RemoveTree(StagesBeside(div).staged) != 0) rc = kQ8RemoveFailed;
  }
  return rc;
}

int CQ8NippoStage::RemoveDeleted(int id, const FormSwap& swap) {
  const int rc = RemoveDataReportDir(id);
  const int files = RemoveFileReportDir(id, swap);
  if (int staged = DropStaging(id, swap)) return staged;
  return rc != 0 ? rc : files;
}

std::string CQ8NippoStage::StagedDir(int id) {
  return UnderDataDir(NippoReportDir(id) + "/" + kStagedFolder);
}

int CQ8NippoStage::StageFormParts(CQ8Nippo* report, const FormSwap& swap) {
  const int id = report->GetObjID();
  StagedParts staged(swap.note);
  int rc = staged.owner_id().SetInt(id);
  if (rc != 0) return rc;
  const std::string div = DivDir(id);
  std::string stagedDiv;
  if ((rc = staged.GetDivDir(&stagedDiv, nullptr)) != 0) return rc;
  // A staging an earlier run left behind is not this one's.
  for (const char* name : kPartsFiles) {
    if ((rc = SettleStore(StagedStore(id, name))) != 0) return rc;
  }
  const std::string folder = StagedDir(id);
  if (RemoveTree(folder) != 0 || RemoveTree(stagedDiv) != 0) return kQ8RemoveFailed;
  if (MakeParentDirs(folder + "/x") != 0) return kQ8NoFolder;

  for (const bool hidden : {false, true}) {
    // A form not saved keeps its parts file and its part folders as they are: nothing staged.
    if (!(hidden ? swap.hidden : swap.visible)) continue;
    CQYHioFormPartss* source = hidden ? report->hidden_source() : report->visible_source();
    staged.set_hidden(hidden);
    if (source != nullptr && source->count() > 0) {
      if ((rc = staged.SaveFrom(source, 6, true)) != 0) return rc;
      continue;
    }
    // An empty staged file, in the folder just made: the report has no such parts file afterwards.
    std::string store;
    if ((rc = staged.GetStoreName(&store)) != 0) return rc;
    if (CreateNewFile(UnderDataDir(store)) != 0) return kQ8WriteFailed;
  }
  // The staged part folders stand for all the division holds of the forms saved afterwards, none
  // too; a save that found nothing to keep took their folder away. A division that is not there
  // needs none.
  if (div.empty()) return 0;
  bool there = false;
  if ((rc = Find(div, &there)) != 0) return rc;
  if (!there) return 0;
  if ((rc = MadeDir(stagedDiv)) != 0) return rc;
  // What the swap will retire must be removable at its stage, or the modify is refused now: once
  // committed, a retired folder that stays keeps the note for good.
  std::vector<FindData> coming;
  std::vector<FindData> here;
  if ((rc = List(stagedDiv, &coming)) != 0 || (rc = List(div, &here)) != 0) return rc;
  std::set<std::string> names;
  for (const FindData& entry : coming) names.insert(entry.name);
  const size_t grow = StagesIn(div, swap.note).retired.size() - div.size();
  for (const FindData& entry : here) {
    if (!Replaced(entry, swap) && names.count(entry.name) == 0) continue;
    if ((rc = FitsRetired(div + "/" + entry.name, entry, grow)) != 0) return rc;
  }
  return 0;
}
