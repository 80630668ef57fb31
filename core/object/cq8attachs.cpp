#include "core/object/cq8attachs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/filesys.h"
#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "platform/platform.h"

namespace {

// The stored name was built in a buffer of 384 bytes and each path in one of 512 (NUL included);
// what would not have fit is refused rather than cut, so that no file lands under a cut name.
constexpr size_t kStoredNameSize = 384;
constexpr size_t kPathSize = 512;

constexpr const char* kAttachGroup = "attach";
constexpr const char* kDisplayGroup = "attachdisp";
constexpr const char* kMimeGroup = "mimetype";

// What the record and the item get as display name.
std::string BareDisplayName(const char* display) {
  return StripControlBytes(GetFileName(display).c_str());
}

// The display name's extension from its last '.', unless that '.' is its first byte (".profile"
// has none). Taken from the bare name, so that a separator in a display name read from a file
// can never reach the stored name.
std::string Extension(const std::string& bareDisplay) {
  const size_t dot = bareDisplay.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return bareDisplay.substr(dot);
}

// Copies without replacing; a missing target directory is made once and the copy tried again.
int CopyAttachment(const std::string& source, const std::string& target) {
  if (platform::CopyFile(source, target, true)) return 0;
  SetErrnoFromLastError();
  if (errno != ENOENT) return kQ8AttachCopyFailed;
  if (MakeParentDirs(target) != 0) return kQ8AttachDirsFailed;
  if (!platform::CopyFile(source, target, true)) return kQ8AttachCopyFailed;
  return 0;
}

}  // namespace

CQ8Attachs::CQ8Attachs(int max) : max_(max) {}

CQ8Attachs::~CQ8Attachs() = default;

void CQ8Attachs::Clear() {
  items_.clear();
  source_dir_.clear();
}

int CQ8Attachs::Read(CQ8Data* record, const std::string& sourceDir) {
  if (!record) return kQ8NullArgument;
  items_.clear();
  if (int rc = record->FindGroup(kAttachGroup)) return rc;
  const int n = record->GetGroupItemCount();
  if (n == 0) return 0;
  try {
    source_dir_ = sourceDir;
    std::string value;
    record->MoveFirstGroupItem();
    for (int i = 0; i < n; ++i) {
      if (record->GetGroupItem(&value) != 0) return kQ8NoGroup;
      // A stored name is joined to the source directory; one that would name anything but an
      // entry of it is not ours.
      if (!IsPlainFileName(value)) return kValueInvalid;
      auto item = std::make_unique<CQ8AttachItem>();
      if (int rc = item->file_name_.Set(value.c_str())) return rc;
      items_.push_back(std::move(item));
      record->MoveNextGroupItem();
    }
    if (int rc = record->FindGroup(kDisplayGroup)) return rc;
    record->MoveFirstGroupItem();
    for (auto& item : items_) {
      if (record->GetGroupItem(&value) != 0) return kQ8NoGroup;
      if (int rc = item->display_name_.Set(StripControlBytes(value.c_str()).c_str())) return rc;
      record->MoveNextGroupItem();
    }
    if (int rc = record->FindGroup(kMimeGroup)) return rc;
    record->MoveFirstGroupItem();
    for (auto& item : items_) {
      if (record->GetGroupItem(&value) != 0) return kQ8NoGroup;
      if (int rc = item->mime_type_.Set(StripControlBytes(value.c_str()).c_str())) return rc;
      record->MoveNextGroupItem();
    }
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  return 0;
}

int CQ8Attachs::Add(const char* fileName, const char* mimeType, const char* displaySource) {
  if (count() >= max_) return kQ8AttachListFull;
  if (!fileName || !*fileName) return kQ8AttachNoFileName;
  try {
    auto item = std::make_unique<CQ8AttachItem>();
    if (int rc = item->file_name_.Set(fileName)) return rc;
    const std::string display = BareDisplayName(displaySource ? displaySource : "");
    if (int rc = item->display_name_.Set(display.c_str())) return rc;
    if (int rc = item->mime_type_.Set(StripControlBytes(mimeType).c_str())) return rc;
    items_.push_back(std::move(item));
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  return 0;
}

std::string CQ8Attachs::SourcePath(const std::string& sourceDir, const CQ8AttachItem& item) {
  if (sourceDir.empty()) return item.file_name().Get();
  return sourceDir + "/" + item.file_name().Get();
}

bool CQ8Attachs::SourceInTarget(const char* targetDir) const {
  if (!targetDir || !*targetDir) return false;
  for (const auto& item : items_) {
    if (platform::IsWithinDirectory(SourcePath(source_dir_, *item), targetDir)) return true;
  }
  return false;
}

int CQ8Attachs::CopyItem(const char* targetDir, CQ8Data* record, CQ8AttachItem* item, int index,
                         const std::string& sourceDir, bool keepNames, bool toItem) {
  if (!item || (!toItem && !record)) return kQ8NullArgument;
  const char* target = targetDir ? targetDir : "";
  const char* fileName = item->file_name_.Get();
  std::string stored;
  try {
    if (keepNames) {
      if (!IsPlainFileName(fileName)) return kValueInvalid;
      stored = fileName;
      if (stored.size() >= kStoredNameSize) return kValueTooLong;
    } else {
      if (!sourceDir.empty() && !IsPlainFileName(fileName)) return kValueInvalid;
      char number[32];
      std::snprintf(number, sizeof number, "attach%05d", index + 1);
      stored = number;
      const char* display = item->display_name_.Get();
      if (std::strlen(display) >= kPathSize) return kValueTooLong;
      const std::string extension = Extension(BareDisplayName(display));
      if (stored.size() + extension.size() >= kStoredNameSize) return kValueTooLong;
      // Without a target the copy would land at the file-system root.
      if (*target == '\0') return kQ8AttachCopyFailed;
      const std::string numbered = stored;
      stored += extension;
      const std::string targetPath = std::string(target) + "/" + stored;
      const std::string sourcePath = SourcePath(sourceDir, *item);
      if (targetPath.size() >= kPathSize || sourcePath.size() >= kPathSize) {
        return kQ8AttachCopyFailed;
      }
      // A file of an earlier write may carry another extension; it must not survive beside the
      // new one. Nothing to remove is no failure here.
      DeleteFilesByPrefix(target, numbered);
      if (int rc = CopyAttachment(sourcePath, targetPath)) return rc;
    }

    const std::string display = BareDisplayName(item->display_name_.Get());
    if (toItem) {
      if (int rc = item->file_name_.Set(stored.c_str())) return rc;
      return item->display_name_.Set(display.c_str());
    }
    if (int rc = record->AddGroupValue(kAttachGroup, stored.c_str(), false)) return rc;
    if (int rc = record->AddGroupValue(kDisplayGroup, display.c_str(), true)) return rc;
    const std::string mime = StripControlBytes(item->mime_type_.Get());
    return record->AddGroupValue(kMimeGroup, mime.c_str(), true);
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
}

int CQ8Attachs::Write(CQ8Data* record, const char* targetDir, bool keepNames) {
  if (!targetDir) return 0;
  if (!record) return kQ8NullArgument;
  // Copying empties the target first: a source file there would be gone before it is copied.
  // An empty target would put the copies at the file-system root. Either is refused before the
  // record changes.
  if (!keepNames && (SourceInTarget(targetDir) || (*targetDir == '\0' && count() > 0))) {
    return kQ8AttachCopyFailed;
  }
  for (const char* group : {kAttachGroup, kDisplayGroup, kMimeGroup}) {
    if (int rc = record->ClearGroup(group)) return rc;
  }
  if (!keepNames && *targetDir) RemoveTree(targetDir);
  for (int i = 0; i < count(); ++i) {
    if (int rc = CopyItem(targetDir, record, items_[i].get(), i, source_dir_, keepNames, false)) {
      return rc;
    }
  }
  return 0;
}

int CQ8Attachs::CopyTo(const char* targetDir) {
  if (!targetDir || !*targetDir) return 0;
  if (SourceInTarget(targetDir)) return kQ8AttachCopyFailed;
  RemoveTree(targetDir);
  if (source_dir_.empty()) return 0;
  for (int i = 0; i < count(); ++i) {
    if (int rc = CopyItem(targetDir, nullptr, items_[i].get(), i, source_dir_, false, true)) {
      return rc;
    }
  }
  return 0;
}
