#include "formparts/cqyhioformpartschoice.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/html.h"
#include "formparts/partrender.h"

namespace {

// The read-only pictures of a choice, under the web server's image directory.
constexpr char kImageDir[] = "/q8images";

void AppendImage(const char* file, std::string* html) {
  html->append("<IMG src=\"").append(kImageDir).append("/").append(file);
  html->append("\" width=\"12\" height=\"12\" border=\"0\">");
}

// Room for a choice's tags and its label: the HTML is put together in place, not in pieces.
constexpr size_t kChoiceRoom = 192;
// And for each option's tag beyond its text.
constexpr size_t kOptionRoom = 96;

// The name attribute of a choice's tag: its value, "" when missing.
int TagName(const char* attrs, std::string* name) {
  std::optional<std::string> value;
  if (int rc = GetAttrValue(attrs, "name", &value)) return rc;
  *name = value.value_or("");
  return 0;
}

}  // namespace

// ---- Checkbox

CQYHioFormPartsCheckbox::CQYHioFormPartsCheckbox() { ClearOwn(); }

void CQYHioFormPartsCheckbox::Clear() {
  CQYHioFormParts::Clear();
  ClearOwn();
}

void CQYHioFormPartsCheckbox::ClearOwn() { type_.Set("7"); }

int CQYHioFormPartsCheckbox::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  const std::string caption = partrender::Escaped(selval_.Get());
  std::string html;
  html.reserve(kChoiceRoom + std::strlen(GetName()) + 2 * caption.size());
  if (full) AppendLabel(&html);
  const bool ticked = !preval_.IsEmpty();
  if (!read_only()) {
    // A box without a caption still posts something when ticked.
    html.append("<INPUT type=\"checkbox\" name=\"").append(ControlName()).append("\" value=\"");
    html.append(full && !caption.empty() ? caption : std::string("#"));
    html.append("\" ").append(full && ticked ? "checked" : "").append(">");
  } else if (full) {
    AppendImage(ticked ? "form_checkbox_on.gif" : "form_checkbox_off.gif", &html);
  }
  if (full && !caption.empty()) partrender::AppendSmallText(caption, &html);
  return out->Set(html.c_str());
}

int CQYHioFormPartsCheckbox::ParseTag(const char* tag) {
  if (!tag) return 0;
  if (!platform::StartsWithAsciiNoCase(tag, "INPUT ")) return kQ8UnknownKey;
  std::string name;
  if (int rc = TagName(tag + 6, &name)) return rc;
  set_named(!name.empty());
  set_read_only(false);
  return 0;
}

// ---- Radio

CQYHioFormPartsRadio::CQYHioFormPartsRadio() { ClearOwn(); }

// No table of its own: its one key, "selval", is the base's, and here adds to the list of options
// instead of setting the text (which BuildHtmlParts joins from the list).
int CQYHioFormPartsRadio::SetValue(const char* key, const char* value) {
  const auto members = Members();
  const CQ8Member* member = FindMember(members, key);
  if (member == nullptr || member->value != &selval()) return CQYHioFormParts::SetValue(key, value);
  // The options are stored joined by TABs: a TAB of an option's own would split it in two on the
  // way back, so it is left out.
  std::string option = value ? value : "";
  option.erase(std::remove(option.begin(), option.end(), '\t'), option.end());
  const int rc = options_.AddString(option.c_str());
  EmptyCaches();
  return rc;
}

void CQYHioFormPartsRadio::Clear() {
  CQYHioFormParts::Clear();
  ClearOwn();
}

void CQYHioFormPartsRadio::ClearOwn() {
  type_.Set("8");
  options_.Clear();
}

int CQYHioFormPartsRadio::BuildHtmlParts() {
  if (options_.count() > 0) {
    std::string joined;
    for (int k = 0; k < options_.count(); ++k) {
      if (k > 0) joined += '\t';
      joined += options_.StringAt(k);
    }
    selval_.Set("");
    const int rc = selval_.Set(joined.c_str());
    EmptyCaches();
    if (rc != 0) return rc;
  }
  if (check()) {
    if (int rc = CheckDefinition()) return rc;
  }
  return MakeHtml(&htmlparts_, false);
}

int CQYHioFormPartsRadio::AnalyzeHtmlParts() {
  EmptyCaches();
  const std::string offered = selval_.Get();
  if (!offered.empty()) {
    size_t start = 0;
    for (;;) {
      const size_t tab = offered.find('\t', start);
      const std::string piece = offered.substr(start, tab - start);
      if (int rc = options_.AddString(piece.c_str())) return rc;
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
  }
  if (int rc = ParseHtmlParts()) return rc;
  if (view_only()) set_read_only(true);
  return 0;
}

bool CQYHioFormPartsRadio::IsChosen(int position) const {
  return preval_.Compare(options_.StringAt(position)) == 0;
}

int CQYHioFormPartsRadio::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  const std::string name = named() ? ControlName() : "smp" + std::to_string(GetObjID());
  std::string html;
  if (!full) {
    if (!read_only()) html.append("<INPUT type=\"radio\" name=\"").append(name).append("\">");
    return out->Set(html.c_str());
  }
  html.reserve(kChoiceRoom + std::strlen(GetName()) +
               options_.count() * (kOptionRoom + name.size() + 2 * std::strlen(selval_.Get())));
  AppendLabel(&html);
  AppendRequiredMark(&html);
  std::string option;
  for (int k = 0; k < options_.count(); ++k) {
    HtmlEscape(options_.StringAt(k), &option);
    if (read_only()) {
      AppendImage(IsChosen(k) ? "form_radio_on.gif" : "form_radio_off.gif", &html);
    } else {
      html.append("<INPUT type=\"radio\" name=\"").append(name).append("\" value=\"");
      html.append(option).append("\" ").append(IsChosen(k) ? "checked" : "").append(">");
    }
    partrender::AppendSmallText(option, &html);
    html += '\n';
  }
  return out->Set(html.c_str());
}

int CQYHioFormPartsRadio::ParseTag(const char* tag) {
  if (!tag) return 0;
  if (!platform::StartsWithAsciiNoCase(tag, "INPUT ")) return kQ8UnknownKey;
  std::string name;
  if (int rc = TagName(tag + 6, &name)) return rc;
  // "smp<id>" is the name an unnamed part gives its buttons, not a name of its own.
  set_named(!name.empty() && name.compare(0, 3, "smp") != 0);
  set_read_only(false);
  return 0;
}

// ---- Select

CQYHioFormPartsSelect::CQYHioFormPartsSelect() { ClearOwn(); }

// Written after the base keys. Beyond the table: a negative count of rows is stored yet reported
// (SetValue); a read takes "rows" only for a list box and reads a list box of one row back as a
// drop-down without rows (ReadData); a fresh part has 2 rows.
std::array<CQ8Member, 2> CQYHioFormPartsSelect::Members() {
  return {{
      {"seltype", &seltype_},
      {"rows", &rows_},
  }};
}

int CQYHioFormPartsSelect::SetValue(const char* key, const char* value) {
  const auto members = Members();  // the entry found points into it
  const CQ8Member* member = FindMember(members, key);
  if (member == nullptr) return CQYHioFormPartsRadio::SetValue(key, value);
  if (int rc = SetPartMember(*member, value)) return rc;
  return member->value == &rows_ && rows_.GetInt() < 0 ? kQ8NegativeRows : 0;
}

void CQYHioFormPartsSelect::Clear() {
  CQYHioFormPartsRadio::Clear();
  ClearOwn();
}

void CQYHioFormPartsSelect::ClearOwn() {
  type_.Set("9");
  ClearMembers(Members());
  rows_.SetInt(2);
}

int CQYHioFormPartsSelect::WriteData(CQ8Data* data) {
  // A write of the line break alone (SetBr) touches no other item of the record.
  const bool onlyBr = only_br();
  if (int rc = CQYHioFormPartsRadio::WriteData(data); rc != 0 || onlyBr) return rc;
  return WriteMembers(data, Members());
}

int CQYHioFormPartsSelect::ReadData(CQ8Data* data) {
  if (int rc = CQYHioFormPartsRadio::ReadData(data)) return rc;
  EmptyCaches();
  rows_.Clear();
  const auto members = Members();
  data->ReadItem(KeyOf(members, &seltype_), &seltype_);
  if (seltype_.Compare("1") == 0) {
    data->ReadItem(KeyOf(members, &rows_), &rows_);
  } else {
    rows_.SetInt(1);
  }
  if (rows_.GetInt() != 1) return seltype_.Set("1");
  rows_.Clear();
  return seltype_.Set("0");
}

int CQYHioFormPartsSelect::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  const int size = seltype_.Compare("1") == 0 && rows_.GetInt() >= 0 ? rows_.GetInt() : 1;
  std::string html;
  html.reserve(kChoiceRoom + std::strlen(GetName()) +
               options().count() * (kOptionRoom + 2 * std::strlen(selval_.Get())));
  bool labelled = false;
  bool marked = false;
  if (full) {
    labelled = AppendLabel(&html);
    marked = AppendRequiredMark(&html);
  }
  if (read_only()) {
    if (full) AppendViewOnlyValue(&html, labelled, partrender::Escaped(preval_.Get()));
    return out->Set(html.c_str());
  }
  auto appendSelect = [&] {
    html.append("<SELECT name=\"").append(ControlName()).append("\" size=\"");
    html.append(std::to_string(size)).append("\">");
  };
  if (!full) {
    appendSelect();
    return out->Set(html.c_str());
  }
  if ((labelled || marked) && size > 1) html += "<BR>\n";
  html += "<FONT size=\"2\">";
  appendSelect();
  html += '\n';
  std::string option;
  for (int k = 0; k < options().count(); ++k) {
    HtmlEscape(options().StringAt(k), &option);
    html.append("<OPTION value=\"").append(option).append("\" ");
    html.append(IsChosen(k) ? "selected" : "").append(">").append(option).append("\n");
  }
  html += "</SELECT></FONT>";
  return out->Set(html.c_str());
}

int CQYHioFormPartsSelect::ParseTag(const char* tag) {
  if (!tag) return 0;
  if (!platform::StartsWithAsciiNoCase(tag, "SELECT ")) return kQ8UnknownKey;
  std::string name;
  if (int rc = TagName(tag + 7, &name)) return rc;
  set_named(!name.empty());
  set_read_only(false);
  return 0;
}
