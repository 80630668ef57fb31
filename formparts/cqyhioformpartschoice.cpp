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

std::string Image(const char* file) {
  return std::string("<IMG src=\"") + kImageDir + "/" + file +
         "\" width=\"12\" height=\"12\" border=\"0\">";
}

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
  std::string html;
  if (full) AppendLabel(&html);
  const std::string caption = partrender::Escaped(selval_.Get());
  const bool ticked = !preval_.IsEmpty();
  if (!read_only()) {
    // A box without a caption still posts something when ticked.
    const std::string value = full && !caption.empty() ? caption : "#";
    html += "<INPUT type=\"checkbox\" name=\"" + ControlName() + "\" value=\"" + value + "\" " +
            (full && ticked ? "checked" : "") + ">";
  } else if (full) {
    html += Image(ticked ? "form_checkbox_on.gif" : "form_checkbox_off.gif");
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
    if (!read_only()) html = "<INPUT type=\"radio\" name=\"" + name + "\">";
    return out->Set(html.c_str());
  }
  AppendLabel(&html);
  AppendRequiredMark(&html);
  for (int k = 0; k < options_.count(); ++k) {
    const std::string option = partrender::Escaped(options_.StringAt(k));
    if (read_only()) {
      html += Image(IsChosen(k) ? "form_radio_on.gif" : "form_radio_off.gif");
    } else {
      html += "<INPUT type=\"radio\" name=\"" + name + "\" value=\"" + option + "\" " +
              (IsChosen(k) ? "checked" : "") + ">";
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
  const std::string name = ControlName();
  const int size = seltype_.Compare("1") == 0 && rows_.GetInt() >= 0 ? rows_.GetInt() : 1;
  std::string html;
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
  const std::string select = "<SELECT name=\"" + name + "\" size=\"" + std::to_string(size) + "\">";
  if (!full) return out->Set(select.c_str());
  if ((labelled || marked) && size > 1) html += "<BR>\n";
  html += "<FONT size=\"2\">" + select + "\n";
  for (int k = 0; k < options().count(); ++k) {
    const std::string option = partrender::Escaped(options().StringAt(k));
    html +=
        "<OPTION value=\"" + option + "\" " + (IsChosen(k) ? "selected" : "") + ">" + option + "\n";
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
