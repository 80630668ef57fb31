#include "formparts/cqyhioformpartsinput.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/html.h"
#include "formparts/partrender.h"

namespace {

// The box's maxlength, whatever the preset value's limit.
constexpr int kInputMaxLength = 127;

void AppendIntAttr(const char* attr, int value, std::string* html) {
  html->append(" ").append(attr).append("=\"").append(std::to_string(value)).append("\"");
}

// Nothing for an empty member.
void AppendIntAttr(const char* attr, const CQ8String& value, std::string* html) {
  if (!value.IsEmpty()) AppendIntAttr(attr, value.GetInt(), html);
}

// Room for a control's tags and its label: the HTML is put together in place, not in pieces.
constexpr size_t kControlRoom = 192;

}  // namespace

// ---- Input

CQYHioFormPartsInput::CQYHioFormPartsInput() { ClearOwn(); }

// The width is an attribute of the stored definition's tag (ParseTag), not an item of the record.
std::array<CQ8Member, 1> CQYHioFormPartsInput::Members() {
  return {{{"maxlen", &size_, kPartNotStored}}};
}

int CQYHioFormPartsInput::SetValue(const char* key, const char* value) {
  const auto members = Members();  // the entry found points into it
  if (const CQ8Member* member = FindMember(members, key)) return SetPartMember(*member, value);
  return CQYHioFormParts::SetValue(key, value);
}

void CQYHioFormPartsInput::Clear() {
  CQYHioFormParts::Clear();
  ClearOwn();
}

void CQYHioFormPartsInput::ClearOwn() {
  type_.Set("3");
  ClearMembers(Members());
}

int CQYHioFormPartsInput::AnalyzeHtmlParts() {
  if (value_limit_ != 0 && preval_.Get()[0] != '\0' &&
      std::strlen(preval_.Get()) >= static_cast<size_t>(value_limit_)) {
    const std::string cut = preval_.CopyTruncated(static_cast<size_t>(value_limit_));
    if (int rc = SetPreval(cut.c_str())) return rc;
  }
  return CQYHioFormParts::AnalyzeHtmlParts();
}

int CQYHioFormPartsInput::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  const std::string value = full ? partrender::Escaped(preval_.Get()) : "";
  std::string html;
  html.reserve(kControlRoom + std::strlen(GetName()) + value.size());
  bool labelled = false;
  if (full) {
    labelled = AppendLabel(&html);
    AppendRequiredMark(&html);
  }
  if (view_only()) {
    if (full) AppendViewOnlyValue(&html, labelled, value);
    return out->Set(html.c_str());
  }
  html += "<INPUT type=\"text\" ";
  if (!read_only()) html.append("name=\"").append(ControlName()).append("\" ");
  html.append("value=\"").append(value).append("\"");
  AppendIntAttr("maxlength", kInputMaxLength, &html);
  AppendIntAttr("size", size_, &html);
  html += read_only() ? " readonly>" : ">";
  return out->Set(html.c_str());
}

int CQYHioFormPartsInput::ParseTag(const char* tag) {
  if (!tag) return 0;
  if (!platform::StartsWithAsciiNoCase(tag, "INPUT ")) return kQ8UnknownKey;
  const char* attrs = tag + 6;
  if (int rc = partrender::TakeAttr(attrs, "size", &size_, true)) return rc;
  return partrender::TakeNameAndReadOnly(this, attrs);
}

// ---- Textarea

CQYHioFormPartsTextarea::CQYHioFormPartsTextarea() {
  ClearOwn();
  set_value_limit(0);
}

// The rows are an attribute of the stored definition's tag (ParseTag), as the columns are, which
// the text area keeps in the input part's width; neither clears empty (ClearOwn).
std::array<CQ8Member, 1> CQYHioFormPartsTextarea::Members() {
  return {{{"rows", &rows_, kPartNotStored}}};
}

int CQYHioFormPartsTextarea::SetValue(const char* key, const char* value) {
  const auto members = Members();  // the entry found points into it
  if (const CQ8Member* member = FindMember(members, key)) return SetPartMember(*member, value);
  return CQYHioFormPartsInput::SetValue(key, value);
}

void CQYHioFormPartsTextarea::Clear() {
  CQYHioFormPartsInput::Clear();
  ClearOwn();
}

void CQYHioFormPartsTextarea::ClearOwn() {
  type_.Set("4");
  size_.SetInt(40);
  rows_.SetInt(10);
}

int CQYHioFormPartsTextarea::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  std::string html;
  // The opening tag, in full mode and bare alike.
  auto appendTag = [&] {
    html += "<TEXTAREA";
    if (!read_only()) html.append(" name=\"").append(ControlName()).append("\"");
    AppendIntAttr("cols", size(), &html);
    AppendIntAttr("rows", rows_, &html);
    html += read_only() ? " readonly>" : ">";
  };
  if (!full) {
    if (!view_only()) appendTag();
    return out->Set(html.c_str());
  }
  html.reserve(kControlRoom + std::strlen(GetName()) + std::strlen(preval_.Get()));
  const bool labelled = AppendLabel(&html);
  const bool marked = AppendRequiredMark(&html);
  if (labelled || marked) html += "<BR>\n";
  if (view_only()) {
    std::string text;
    TextToHtml(&text, preval_.Get(), false);
    AppendViewOnlyValue(&html, labelled, text);
  } else {
    appendTag();
    html += '\n';
    html += partrender::Escaped(preval_.Get());
    html += "</TEXTAREA>";
  }
  return out->Set(html.c_str());
}

int CQYHioFormPartsTextarea::ParseTag(const char* tag) {
  if (!tag) return 0;
  if (!platform::StartsWithAsciiNoCase(tag, "TEXTAREA ")) return kQ8UnknownKey;
  const char* attrs = tag + 9;
  if (int rc = partrender::TakeAttr(attrs, "cols", &size_, true)) return rc;
  if (int rc = partrender::TakeAttr(attrs, "rows", &rows_, true)) return rc;
  return partrender::TakeNameAndReadOnly(this, attrs);
}
