// The attachment part (kind "10"): up to three files attached to one field of a report form. The
// file names are stored in the part's record (the attachment list's three groups), the files lie
// in a directory of the part's own. On the form the part shows its label, the required mark and,
// in the two upload modes, a button captioned with the word for "attach"; the caller presents
// the files. The stored definition is always empty.
#pragma once

#include <cstdint>
#include <string>

#include "core/object/cq8attachs.h"
#include "formparts/cqyhioformparts.h"

class CQYHioFormPartsAttach : public CQYHioFormParts {
 public:
  // The most files one part holds.
  static constexpr int kMaxFiles = 3;

  CQYHioFormPartsAttach();

  void Clear() override;
  // The base keys, then the list's groups with the names kept (nothing copied).
  int WriteData(CQ8Data* data) override;
  // The base keys; then, with the detail flag, the list from the record with the part's
  // attachment directory as its source (missing groups: an empty list).
  int ReadData(CQ8Data* data) override;
  // The base removal (a record already gone is no failure), then the part's directory.
  int RemoveFromFile(int id) override;
  // kValueRequired for a read-only required part without attachments; the value is not looked at.
  int CheckDefinition() override;
  // MakeHtml (full), then the upload button; cached.
  const char* GetHtml() override;
  // Full: the label and the required mark. Bare: nothing.
  int MakeHtml(CQ8String* out, bool full) override;
  // Nothing is stored to read back.
  int ParseHtmlParts() override;
  // No plain-text value.
  int MakeValueText() override;

  // Keeps the caller's texts (cut to 31, 63 and 255 bytes) and the display mode (1 and 2 show
  // the upload button); the next GetHtml renders again. 0.
  virtual int SetAttachContext(const char* text1, const char* text2, const char* text3, int mode);
  // The part's directory: the data directory, "\", the directory of the part's store, "/",
  // "attfm" ("attfmhide" for a hidden part), the suffix and the id. kQ8Missing for id 0.
  virtual int GetAttachDir(std::string* out);
  // Appends the upload button to the cached HTML in display modes 1 and 2; empties the cache
  // when the part has nothing to show. 0.
  virtual int AppendAttachButton();
  // Makes target a copy of the list's source directory (removed when there is nothing to
  // copy). Copying a directory onto itself gives 0 and touches nothing; a target that holds the
  // source gives kQ8AttachCopyFailed before anything is removed. kQ8AttachCopyFailed,
  // kQ8AttachDirsFailed.
  int CopyFiles(const std::string& target);

  const CQ8Attachs& attachments() const { return attachments_; }
  // The list's Add and its source directory; the next GetHtml renders again.
  int AddAttachment(const char* fileName, const char* mimeType, const char* displaySource);
  void SetAttachSourceDir(const std::string& dir);
  const std::string& context_text1() const { return context1_; }
  const std::string& context_text2() const { return context2_; }
  const std::string& context_text3() const { return context3_; }
  int32_t display_mode() const { return display_mode_; }

 private:
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  CQ8Attachs attachments_;
  std::string context1_;
  std::string context2_;
  std::string context3_;
  int32_t display_mode_ = 0;
};
