#include "formparts/cqyhioformpartss.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/cqyhioformpartsattach.h"
#include "formparts/cqyhioformpartsautocal.h"
#include "formparts/cqyhioformpartschoice.h"
#include "formparts/cqyhioformpartsdate.h"
#include "formparts/cqyhioformpartsinput.h"
#include "formparts/cqyhioformpartsnumber.h"
#include "formparts/cqyhioformpartsstr.h"
#include "formparts/partrender.h"
#include "platform/platform.h"

namespace {

// The flags a save mode gives every part it writes: named, read-only, check.
struct ModeFlags {
  bool named;
  bool read_only;
  bool check;
};
constexpr ModeFlags kModeFlags[] = {
    {false, false, false},  // 1
    {true, false, false},   // 2
    {false, false, true},   // 3
    {true, false, true},    // 4
    {false, true, false},   // 5
    {false, true, true},    // 6
};

CQYHioFormParts* MakePart(std::string_view kind) {
  if (kind == "1") return new CQYHioFormPartsStr;
  if (kind == "2") return new CQYHioFormPartsStrs;
  if (kind == "3") return new CQYHioFormPartsInput;
  if (kind == "4") return new CQYHioFormPartsTextarea;
  if (kind == "5") return new CQYHioFormPartsNumber;
  if (kind == "6") return new CQYHioFormPartsDate;
  if (kind == "7") return new CQYHioFormPartsCheckbox;
  if (kind == "8") return new CQYHioFormPartsRadio;
  if (kind == "9") return new CQYHioFormPartsSelect;
  if (kind == "10") return new CQYHioFormPartsAttach;
  if (kind == "11") return new CQYHioFormPartsAutoCal;
  return new CQYHioFormParts;
}

// Puts the caller's id filter back on every path out of a load.
class FilterRestorer {
 public:
  FilterRestorer(const CQ8Index** slot) : slot_(slot), saved_(*slot) {}
  ~FilterRestorer() { *slot_ = saved_; }
  const CQ8Index* saved() const { return saved_; }

 private:
  const CQ8Index** slot_;
  const CQ8Index* saved_;
};

}  // namespace

CQYHioFormPartss::CQYHioFormPartss() = default;

CQYHioFormPartss::~CQYHioFormPartss() { ClearItems(); }

CQYHioFormParts* CQYHioFormPartss::part(int position) const {
  return static_cast<CQYHioFormParts*>(item(position));
}

int CQYHioFormPartss::PartFolderId(const platform::FindData& entry) {
  // The listing describes a link as a link, never as what it may name: a link is nobody's.
  if (entry.isSymlink) return 0;
  // Only a name its id gives again: ReadInt also reads "05", "+4", " 5" and "5x", and holds a
  // number beyond an int at the int's end.
  const int id = ReadInt(entry.name.c_str());
  return std::to_string(id) == entry.name ? id : 0;
}

bool CQYHioFormPartss::IsExcluded(CQ8Object* element) {
  if (!element) return true;
  if (!numbers_only_) return false;
  const auto* p = static_cast<CQYHioFormParts*>(element);
  return !(p->type().IsNumber() || p->type().IsAutoCal());
}

CQ8Object* CQYHioFormPartss::NewItem() {
  CQYHioFormParts* p = nullptr;
  try {
    p = MakePart(type_buffer_.Get());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Each kind's part is made with its kind set already: setting the same text again would
  // change nothing, and a form makes hundreds of parts. A kind no class matches is set here.
  if (p->type().Compare(type_buffer_.Get()) != 0) p->SetValue(kPartTypeKey, type_buffer_.Get());
  if (InitPart(p) != 0) {
    delete p;
    return nullptr;
  }
  return p;
}

int CQYHioFormPartss::ReadDatas(CQ8Data* data) {
  const int n = GetRecordCount(data);
  if (n <= 0) return n;
  DeleteItems();
  if (int rc = ReserveItems(n)) return rc;
  MoveFirstRecord(data);
  for (int place = 0; place < n; ++place, MoveNextRecord(data)) {
    if (int rc = ReadType(data)) return rc;
    const int id = GetRecordID(data);
    // Id 0 belongs to the visible file: in the hidden file it could not be told apart once the
    // ids are negated, and would be written into both files by the next save.
    if (hidden_ && id == 0) continue;
    if (id_filter_ && id_filter_->NotContains(id)) continue;
    CQ8Object* element = AppendNewItem();
    if (!element) return kQ8NoMemory;
    element->SetObjID(id);
    if (int rc = element->ReadData(data)) {
      DropLast();
      return rc;
    }
    if (IsExcluded(element)) DropLast();
  }
  return 0;
}

int CQYHioFormPartss::GetDivDir(std::string* out, const char* sub) {
  if (out) out->clear();
  return 0;
}

int CQYHioFormPartss::AddPart(const char* kind) {
  int highest = 0;
  for (int k = 0; k < count(); ++k) {
    if (item(k)) highest = std::max(highest, item(k)->GetObjID());
  }
  if (int rc = ReserveItems(count() + 1)) return rc;
  // A kind too long for the buffer is refused with the old text kept; the new part is then a
  // plain part, not another of the kind added last.
  type_buffer_.Clear();
  type_buffer_.Set(kind);
  CQ8Object* element = AppendNewItem();
  if (!element) return kQ8NoMemory;
  element->SetObjID(highest + 1);
  return 0;
}

int CQYHioFormPartss::ReadFile() {
  CQ8DatasIO io;
  int rc = io.OpenObjects(this);
  if (rc == kQ8NotFound) return 0;  // no parts file: no parts
  if (rc != 0) return rc;
  rc = io.ReadObjects(this);
  io.CloseSlot(this);
  return rc;
}

int CQYHioFormPartss::LoadParts() {
  ClearItems();
  FilterRestorer restorer(&id_filter_);
  const CQ8Index* callerFilter = restorer.saved();
  // One read of the file, through the caller's filter as BuildIdFilter widens it for the read.
  auto read_filtered = [&]() {
    CQ8Index working;
    if (callerFilter) {
      BuildIdFilter(callerFilter, &working);
      id_filter_ = &working;
    }
    const int rc = ReadFile();
    id_filter_ = callerFilter;
    return rc;
  };
  if (load_both_) hidden_ = true;
  std::vector<std::unique_ptr<CQ8Object>> hiddenParts;
  if (hidden_) {
    const int rc = read_filtered();
    if (load_both_) hidden_ = false;
    if (rc != 0) return rc;
    for (auto& element : items_) {
      if (element) element->SetObjID(-std::abs(element->GetObjID()));
    }
    hiddenParts = std::move(items_);
    items_.clear();
  }
  if (!hidden_) {
    const int rc = read_filtered();
    if (rc != 0) return rc;
  }
  try {
    for (auto& element : hiddenParts) items_.push_back(std::move(element));
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  return SetAttachDirs();
}

int CQYHioFormPartss::BuildIdFilter(const CQ8Index* source, CQ8Index* target) {
  if (!target) return kQ8NullArgument;
  if (!source) return 0;
  for (int k = 0; k < source->count(); ++k) {
    const CQ8Object* element = source->item(k);
    if (!element) continue;
    const int id = element->GetObjID();
    if (hidden_ ? id >= 0 : id < 0) continue;
    const int wanted = hidden_ ? -id : id;
    if (!target->NotContains(wanted)) continue;
    if (int rc = target->AddID(wanted, false)) return rc;
  }
  return 0;
}

bool CQYHioFormPartss::Belongs(const CQYHioFormParts* p) const {
  const int id = p->GetObjID();
  return hidden_ ? id < 0 : id >= 0;
}

int CQYHioFormPartss::WriteParts(CQYHioFormPartss* source, int mode) {
  const ModeFlags& flags = kModeFlags[mode - 1];
  int belonging = 0;
  for (int k = 0; k < source->count(); ++k) {
    if (source->part(k) && Belongs(source->part(k))) ++belonging;
  }
  // The old file goes and the new one is written in one transaction: any failure puts the old
  // file back as it was.
  CQ8DataIOFile io;
  if (int rc = io.RemoveFile(this)) return rc;
  if (belonging == 0) return io.CloseAll();  // nothing of this file: no parts file
  if (int rc = io.OpenCreate(this)) {
    io.set_failure(rc);
    return rc;
  }
  CQ8Data* data = io.GetRecordSet(this);
  for (int k = 0; k < source->count(); ++k) {
    CQYHioFormParts* p = source->part(k);
    if (!p || !Belongs(p)) continue;
    p->set_named(flags.named);
    p->set_read_only(flags.read_only);
    p->set_check(flags.check);
    int rc = PrepareWritePart(p);
    // The part keeps its id: it is still judged hidden or visible by it afterwards.
    if (rc == 0) rc = data->AddRecord(std::to_string(std::abs(p->GetObjID())).c_str(), false);
    if (rc == 0) rc = p->WriteData(data);
    if (rc != 0) {
      io.set_failure(rc);
      return rc;
    }
  }
  if (int rc = io.SaveAll(this)) return rc;
  return io.CloseAll();
}

int CQYHioFormPartss::SaveFrom(CQYHioFormPartss* source, int mode, bool withAttachments) {
  if (!source) return 0;
  if (source->count() == 0) return DeletePartsFile();
  if (mode < 1 || mode > 6) {
    if (int rc = source->CopyFileTo(this)) return rc;
  } else {
    if (int rc = WriteParts(source, mode)) return rc;
    // The folders go only once the new file stands; SaveAttachments removes them itself.
    if (!withAttachments) DeleteAttachDirs();
  }
  return withAttachments ? SaveAttachments(source) : 0;
}

int CQYHioFormPartss::SaveAttachments(CQYHioFormPartss* source) {
  if (!source) return 0;
  std::set<std::string> drawnFrom;
  for (int k = 0; k < source->count(); ++k) {
    auto* attach = dynamic_cast<CQYHioFormPartsAttach*>(source->part(k));
    if (attach && !attach->attachments().source_dir().empty()) {
      drawnFrom.insert(attach->attachments().source_dir());
    }
  }
  DeleteAttachDirsExcept(drawnFrom);
  for (int k = 0; k < source->count(); ++k) {
    CQYHioFormParts* p = source->part(k);
    if (!p || !p->type().IsAttach() || !Belongs(p)) continue;
    auto* attach = dynamic_cast<CQYHioFormPartsAttach*>(p);
    if (!attach) continue;
    std::string dir;
    if (int rc = GetDivDir(&dir, std::to_string(p->GetObjID()).c_str())) return rc;
    if (int rc = attach->CopyFiles(dir)) return rc;
  }
  return 0;
}

int CQYHioFormPartss::DeletePartsFile() {
  CQ8DataIOFile io;
  if (int rc = io.RemoveFile(this)) return rc;
  io.CloseAll();
  DeleteAttachDirs();
  return 0;
}

int CQYHioFormPartss::DeleteAttachDirs() { return DeleteAttachDirsExcept({}); }

int CQYHioFormPartss::DeleteAttachDirsExcept(const std::set<std::string>& keep) {
  std::string base;
  if (int rc = GetDivDir(&base, nullptr)) return rc;
  if (base.empty()) return 0;
  const bool hidden = hidden_;
  RemoveTree(base, [&](const platform::FindData& entry) {
    const int number = PartFolderId(entry);
    if (hidden ? number >= 0 : number <= 0) return false;
    for (const std::string& dir : keep) {
      if (partrender::SamePath(dir, base + "/" + entry.name)) return false;
    }
    return true;
  });
  return 0;
}

void CQYHioFormPartss::ClearValues() {
  for (int k = 0; k < count(); ++k) {
    if (part(k)) part(k)->ClearValue();
  }
}

int CQYHioFormPartss::CopyFileTo(CQYHioFormPartss* target) {
  if (!target) return 0;
  std::string sourceStore;
  std::string targetStore;
  if (int rc = GetStoreName(&sourceStore)) return rc;
  if (int rc = target->GetStoreName(&targetStore)) return rc;
  if (sourceStore.empty() || targetStore.empty()) return kQ8PartFilesCopyFailed;
  const std::string sourcePath = UnderDataDir(sourceStore);
  const std::string targetPath = UnderDataDir(targetStore);
  if (sourcePath.empty()) return kQ8PartFilesCopyFailed;
  if (EqualsAsciiNoCase(sourcePath.c_str(), targetPath.c_str())) return 0;
  platform::FileStat st;
  const Look source = LookAt(sourcePath, &st);
  // A source that cannot be looked at may hold parts: the target, which may too, stays.
  if (source == Look::kUnknown) return kQ8PartFilesCopyFailed;
  if (source == Look::kNotThere || st.size <= 0) {
    CQ8DataIOFile io;
    if (int rc = io.RemoveFile(target)) return rc;
    io.CloseAll();
    return 0;
  }
  // The copy lands beside the target and replaces it only whole: a failed copy never leaves a
  // half-written parts file.
  const std::string temp = targetPath + ".copy" + std::to_string(platform::GetCurrentProcessId());
  if (!platform::CopyFile(sourcePath, temp, false)) {
    SetErrnoFromLastError();
    if (errno != ENOENT) {
      platform::Remove(temp);
      return kQ8PartFilesCopyFailed;
    }
    // Only a source not found is gone meanwhile, with nothing to copy; one that cannot be looked
    // at fails the copy.
    const Look again = LookAt(sourcePath);
    if (again != Look::kThere) return again == Look::kNotThere ? 0 : kQ8PartFilesCopyFailed;
    if (MakeParentDirs(targetPath) != 0 && errno != EEXIST) return kQ8AttachDirsFailed;
    if (!platform::CopyFile(sourcePath, temp, false)) {
      platform::Remove(temp);
      return LookAt(sourcePath) == Look::kNotThere ? 0 : kQ8PartFilesCopyFailed;
    }
  }
  if (RenameReplace(temp, targetPath) != 0) {
    platform::Remove(temp);
    return kQ8PartFilesCopyFailed;
  }
  return 0;
}

int CQYHioFormPartss::MoveUp(int id, int places) {
  if (count() == 0) return 0;
  if (count() == 1) return kQ8NotFound;
  int at = -1;
  for (int k = 1; k < count(); ++k) {
    if (item(k) && item(k)->GetObjID() == id) {
      at = k;
      break;
    }
  }
  if (at < 0) return kQ8NotFound;
  int moved = 0;
  for (; moved < places && at > 0; ++moved, --at) std::swap(items_[at], items_[at - 1]);
  return moved;
}

int CQYHioFormPartss::MoveDown(int id, int places) {
  if (count() == 0) return 0;
  if (count() == 1) return kQ8NotFound;
  int at = -1;
  for (int k = 0; k + 1 < count(); ++k) {
    if (item(k) && item(k)->GetObjID() == id) {
      at = k;
      break;
    }
  }
  if (at < 0) return kQ8NotFound;
  int moved = 0;
  for (; moved < places && at + 1 < count(); ++moved, ++at) {
    std::swap(items_[at], items_[at + 1]);
  }
  return moved;
}

int CQYHioFormPartss::GetFileName(std::string* out) {
  if (out) *out = hidden_ ? "formpartshide" : "formparts";
  return 0;
}

int CQYHioFormPartss::ReadType(CQ8Data* data) {
  type_buffer_.Clear();
  std::string kind;
  if (int rc = data->GetItem(kPartTypeKey, &kind)) return rc;
  if (!data->HasCurrentItem()) return 0;
  return type_buffer_.Set(kind.c_str());
}

int CQYHioFormPartss::SetAttachDirs() {
  for (int k = 0; k < count(); ++k) {
    CQYHioFormParts* p = part(k);
    if (!p || !p->type().IsAttach()) continue;
    auto* attach = dynamic_cast<CQYHioFormPartsAttach*>(p);
    if (!attach) continue;
    // The part's own signed id: after a load of both files a hidden part keeps to "-<id>".
    std::string dir;
    if (int rc = GetDivDir(&dir, std::to_string(p->GetObjID()).c_str())) return rc;
    attach->SetAttachSourceDir(dir);
  }
  return 0;
}

int CQYHioFormPartss::InitPart(CQYHioFormParts* p) {
  if (!p) return 0;
  p->set_hidden_file(hidden_);
  p->set_show_hidden_names(show_hidden_names_);
  p->set_view_only(view_only_);
  return 0;
}

int CQYHioFormPartss::PrepareWritePart(CQYHioFormParts* p) { return 0; }

// ---- CQYHioFormPartssInDir

CQYHioFormPartssInDir::CQYHioFormPartssInDir(std::string storeDir, std::string attachBase)
    : store_dir_(std::move(storeDir)), attach_base_(std::move(attachBase)) {}

int CQYHioFormPartssInDir::GetStoreName(std::string* out) {
  std::string file;
  if (int rc = GetFileName(&file)) return rc;
  *out = store_dir_.empty() ? file : store_dir_ + "/" + file;
  return 0;
}

int CQYHioFormPartssInDir::GetDivDir(std::string* out, const char* sub) {
  if (!out) return 0;
  *out = attach_base_;
  if (!attach_base_.empty() && sub && *sub) *out += std::string("/") + sub;
  return 0;
}
