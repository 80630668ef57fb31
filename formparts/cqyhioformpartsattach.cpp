/*
 * Keeps a short list of files attached to a form part. The names travel through the part's record,
 * while the files lie in a directory that GetAttachDir derives from the store, the hidden flag,
 * the suffix and the id. ReadData ties the list to that directory, CopyFiles carries the list's
 * source directory elsewhere, and RemoveFromFile deletes the part's directory after the record.
 * GetHtml renders into html_cache_ and reuses it, so whatever changes the list or the display mode
 * has to empty the caches.
 */
#include "formparts/cqyhioformpartsattach.h"

#include <cerrno>
#include <string>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/partrender.h"

namespace {

// The upload button's caption: "attach".
constexpr char kAttachCaption[] = "\x93\x59\x95\x74";
// The directory part of the store name is cut to fit the part's 512-byte path buffer.
constexpr size_t kStoreDirSize = 512;

std::string Cut(const char* text, size_t bytes) {
  std::string out = text ? text : "";
  TruncateMB(bytes, &out);
  return out;
}

}  // namespace

CQYHioFormPartsAttach::CQYHioFormPartsAttach() : attachments_(kMaxFiles) { ClearOwn(); }

void CQYHioFormPartsAttach::Clear() {
  CQYHioFormParts::Clear();
  ClearOwn();
}

void CQYHioFormPartsAttach::ClearOwn() {
  type_.Set("10");
  attachments_.Clear();
}

int CQYHioFormPartsAttach::WriteData(CQ8Data* data) {
  // A write of the line break alone (SetBr) touches no other item of the record.
  const bool onlyBr = only_br();
  // Both exits share this line: rc holds the error on a failure and 0 after a write of the line
  // break alone.
  if (int rc = CQYHioFormParts::WriteData(data); rc != 0 || onlyBr) return rc;
  return attachments_.Write(data, "", true);
}

int CQYHioFormPartsAttach::ReadData(CQ8Data* data) {
  if (int rc = CQYHioFormParts::ReadData(data)) return rc;
  // Without the detail flag no directory is needed, so a part with id 0 still reads without an
  // error.
  if (!detail()) return 0;
  std::string dir;
  if (int rc = GetAttachDir(&dir)) return rc;
  const int rc = attachments_.Read(data, dir);
  EmptyCaches();
  return rc == kQ8GroupMissing ? 0 : rc;
}

int CQYHioFormPartsAttach::RemoveFromFile(int id) {
  const int rc = CQYHioFormParts::RemoveFromFile(id);
  // Any other error stops here and keeps the files, since the record may still name them.
  if (rc != 0 && rc != kQ8NotFound) return rc;
  std::string dir;
  if (int r = GetAttachDir(&dir)) return r;
  if (!dir.empty()) RemoveTree(dir);
  return 0;
}

int CQYHioFormPartsAttach::CheckDefinition() {
  if (read_only() && hissuchk_.IsOn() && attachments_.count() == 0) return kValueRequired;
  return 0;
}

const char* CQYHioFormPartsAttach::GetHtml() {
  // An empty cache stands for "not rendered yet". A part with nothing to show leaves it empty too
  // and is simply rendered again on the next call.
  if (html_cache_.IsEmpty()) {
    MakeHtml(&html_cache_, true);
    AppendAttachButton();
  }
  return html_cache_.Get();
}

int CQYHioFormPartsAttach::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  if (!full) return 0;
  std::string html;
  AppendLabel(&html);
  AppendRequiredMark(&html);
  return out->Set(html.c_str());
}

int CQYHioFormPartsAttach::ParseHtmlParts() { return 0; }

int CQYHioFormPartsAttach::MakeValueText() {
  value_cache_.Set("");
  return 0;
}

int CQYHioFormPartsAttach::SetAttachContext(const char* text1, const char* text2, const char* text3,
                                            int mode) {
  context1_ = Cut(text1, 31);
  context2_ = Cut(text2, 63);
  context3_ = Cut(text3, 255);
  display_mode_ = mode;
  EmptyCaches();
  return 0;
}

int CQYHioFormPartsAttach::AddAttachment(const char* fileName, const char* mimeType,
                                         const char* displaySource) {
  const int rc = attachments_.Add(fileName, mimeType, displaySource);
  EmptyCaches();
  return rc;
}

void CQYHioFormPartsAttach::SetAttachSourceDir(const std::string& dir) {
  attachments_.set_source_dir(dir);
  EmptyCaches();
}

int CQYHioFormPartsAttach::GetAttachDir(std::string* out) {
  // With id 0 different unsaved parts would share one directory, and removing one would take the
  // files of the others.
  if (GetObjID() == 0) return kQ8Missing;
  std::string store;
  if (int rc = GetStoreName(&store)) return rc;
  *out = UnderDataDir(GetDirName(store.c_str(), kStoreDirSize) + "/" +
                      (hidden_file() ? "attfmhide" : "attfm") + suffix() + id().Get());
  return out->empty() ? kQ8Missing : 0;
}

int CQYHioFormPartsAttach::AppendAttachButton() {
  const bool uploading = display_mode_ == 1 || display_mode_ == 2;
  // Outside the upload modes a part without files and with its name hidden shows nothing, so even
  // a required mark already rendered is dropped.
  if (!uploading && attachments_.count() == 0 && !namehide_.IsNotHidden()) {
    html_cache_.Set("");
    return 0;
  }
  if (!uploading) return 0;
  const int id = GetObjID();
  // The id keeps the buttons of several parts apart: part 12 gets "s_attpt12", a part without an
  // id plain "s_attpt".
  const std::string name = "s_attpt" + (id == 0 ? std::string() : std::to_string(id));
  std::string html = html_cache_.Get();
  html += "<INPUT type=\"button\" name=\"" + name + "\" value=\"" + kAttachCaption + "\">";
  return html_cache_.Set(html.c_str());
}

int CQYHioFormPartsAttach::CopyFiles(const std::string& target) {
  const std::string& source = attachments_.source_dir();
  if (source.empty() || target.empty()) return 0;
  // The folder is its own copy already; removing the target first would lose it.
  if (partrender::SamePath(source, target)) return 0;
  // Has to come before RemoveTree, which would delete the source together with the target around
  // it.
  if (partrender::IsInside(source, target)) return kQ8AttachCopyFailed;
  RemoveTree(target);
  if (attachments_.count() == 0) return 0;
  if (CopyTree(source, target, nullptr, false) == 0) return 0;
  // ENOENT is taken as a missing parent directory of the target, so the parents are made and the
  // copy is tried once more. Keep this test directly after CopyTree, as another call could
  // overwrite errno.
  if (errno != ENOENT) return kQ8AttachCopyFailed;
  if (MakeParentDirs(target) != 0) return kQ8AttachDirsFailed;
  return CopyTree(source, target, nullptr, false) == 0 ? 0 : kQ8AttachCopyFailed;
}
