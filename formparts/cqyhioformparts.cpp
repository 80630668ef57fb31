#include "formparts/cqyhioformparts.h"

#include <cstring>
#include <new>
#include <string_view>

#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/html.h"

CQYHioFormParts::CQYHioFormParts() {
  // The members start at their classes' defaults, as Clear would leave them, and the flags and
  // caches at theirs: only the hidden-label flag starts otherwise. A form loads hundreds of parts.
  namehide_.Set("1");
}

CQYHioFormParts::~CQYHioFormParts() = default;

// ---- CQ8Object

// The record's items in the order a write lists them, each taken back by a read in the same
// order; a stored value a member refuses is passed over, as the definition that follows is what
// the part is rebuilt from. Only an unreadable "htmlparts" fails the read.
//
// Beyond the table: "namehide" clears to "1", not to its class's "0"; the insert kind is never
// stored but derived from "br" both ways (WriteData, ReadData); a write of the line break alone
// (the only-br flag) writes "br" and nothing else.
std::array<CQ8Member, 10> CQYHioFormParts::Members() {
  constexpr unsigned kSetting = kMemberLenient;
  return {{
      {"htmlparts", &htmlparts_},
      {kPartTypeKey, &type_, kSetting},
      {"Name", &name_, kSetting},
      {"namehide", &namehide_, kSetting},
      {"preval", &preval_, kSetting},
      {"hissuchk", &hissuchk_, kSetting},
      {"br", &br_, kSetting},
      {"selval", &selval_, kSetting},
      {"partshide", &partshide_, kSetting},
      {"inskind", &inskind_, kPartNotStored},
  }};
}

int CQYHioFormParts::SetValue(const char* key, const char* value) {
  const auto members = Members();  // the entry found points into it
  const CQ8Member* member = FindMember(members, key);
  return member != nullptr ? SetPartMember(*member, value) : kQ8UnknownKey;
}

int CQYHioFormParts::SetPartMember(const CQ8Member& member, const char* text) {
  const int rc = SetMember(member, text);
  EmptyCaches();
  return rc;
}

const char* CQYHioFormParts::GetName() {
  if (!show_hidden_names_ && !namehide_.IsNotHidden()) return "";
  return name_.Get();
}

void CQYHioFormParts::Clear() {
  ClearMembers(Members());
  namehide_.Set("1");
  EmptyCaches();
}

int CQYHioFormParts::GetStoreName(std::string* out) {
  if (out == nullptr) return 0;
  const char* file = hidden_file_ ? "formpartshide" : "formparts";
  int user = user_id_.GetInt();
  if (user != 0) {
    *out = "q8user/" + std::to_string(user) + "/tmp/" + file;
  } else {
    *out = std::string("tmp/") + file;
  }
  if (!suffix_.empty()) out->append(".").append(suffix_);
  return 0;
}

int CQYHioFormParts::WriteData(CQ8Data* data) {
  if (only_br_) {
    only_br_ = false;
    const auto members = Members();
    return data->SetItem(KeyOf(members, &br_), br_.Get(), true);
  }
  int rc = br_.Set(inskind_.IsKind2() ? "0" : "1");
  if (rc != 0) return rc;
  EmptyCaches();
  rc = BuildHtmlParts();
  if (rc != 0) return rc;
  return WriteMembers(data, Members(), 0, kPartNotStored);
}

int CQYHioFormParts::ReadData(CQ8Data* data) {
  if (int rc = ReadMembers(data, Members(), 0, kPartNotStored)) return rc;
  inskind_.Set(br_.IsOn() ? "1" : "2");
  AnalyzeHtmlParts();
  EmptyCaches();
  return 0;
}

// ---- The part

int CQYHioFormParts::SetFormValue(const char* name, const char* value) {
  std::string own = "fp" + std::to_string(GetObjID());
  if (name == nullptr || own != name) return kQ8UnknownKey;
  int rc = SetValue("preval", value);
  EmptyCaches();
  return rc;
}

int CQYHioFormParts::RemoveFromFile(int id) {
  CQ8DataIO io;
  int rc = io.OpenUpdate(this);
  if (rc != 0) return rc;
  CQ8Data* data = io.GetRecordSet(this);
  rc = data->MarkDeleted(id);
  if (rc != 0) return rc;
  // This part becomes the removed one; nothing of what it held before may show through the items
  // that record lacks.
  Clear();
  rc = io.GetCurrent(this);
  if (rc != 0) return rc;

  if (IsBr() && data->MoveNext() == 0 && data->current_record() != nullptr) {
    CQYHioFormParts* next = NewPart();
    if (next == nullptr) {
      io.set_failure(kQ8NoMemory);
      return kQ8NoMemory;
    }
    rc = io.GetCurrent(this, next);
    // The line this part began goes on with the part after it, which now begins it.
    if (rc == 0 && !next->IsBr()) {
      rc = next->SetBr(true);
      if (rc == 0) rc = io.PutFields(this, next);
    }
    DeletePart(next);
    if (rc != 0) {
      io.set_failure(rc);
      return rc;
    }
  }

  rc = io.SaveAll(this);
  if (rc != 0) return rc;
  return io.CloseSlot(this);
}

int CQYHioFormParts::CheckDefinition() {
  if (read_only_ && hissuchk_.IsOn() && preval_.IsEmpty()) return kValueRequired;
  return 0;
}

const char* CQYHioFormParts::GetHtml() {
  if (html_cache_.IsEmpty()) MakeHtml(&html_cache_, true);
  return html_cache_.Get();
}

const char* CQYHioFormParts::GetValueText() {
  if (value_cache_.IsEmpty()) MakeValueText();
  return value_cache_.Get();
}

int CQYHioFormParts::SetBr(bool on) {
  only_br_ = true;
  int rc = br_.Set(on ? "1" : "0");
  EmptyCaches();
  return rc;
}

bool CQYHioFormParts::IsBr() { return br_.IsOn(); }

bool CQYHioFormParts::IsAligned() { return false; }

int CQYHioFormParts::GetTextLength() {
  return static_cast<int>(std::strlen(GetName()) + std::strlen(GetValueText()) + 4);
}

int CQYHioFormParts::AppendText(std::string* buffer) {
  if (buffer == nullptr) return 0;
  const char* label = GetName();
  if (*label != '\0') buffer->append(label).append(" ");
  const char* value = GetValueText();
  if (*value != '\0') buffer->append(value).append(" ");
  return 0;
}

int CQYHioFormParts::SetPreval(const char* text) {
  int rc = preval_.Set(text);
  EmptyCaches();
  return rc;
}

void CQYHioFormParts::ClearValue() {
  SetPreval("");
  EmptyCaches();
}

int CQYHioFormParts::BuildHtmlParts() {
  if (check_) {
    int rc = CheckDefinition();
    if (rc != 0) return rc;
  }
  return MakeHtml(&htmlparts_, false);
}

int CQYHioFormParts::AnalyzeHtmlParts() {
  int rc = ParseHtmlParts();
  if (rc != 0) return rc;
  if (view_only_) set_read_only(true);
  return 0;
}

int CQYHioFormParts::MakeHtml(CQ8String* out, bool full) {
  if (out != nullptr) out->Clear();
  return 0;
}

int CQYHioFormParts::ParseHtmlParts() {
  // A definition without a tag of the part's kind leaves it read-only: only a kind's own tag
  // makes a part editable.
  set_read_only(true);
  if (htmlparts_.IsEmpty()) return 0;
  // No kind's ParseTag changes the definition, so it is walked in place; one buffer takes each
  // tag in turn.
  const char* const text = htmlparts_.Get();
  std::string tag;
  for (const char* open = std::strchr(text, '<'); open != nullptr; open = std::strchr(open, '<')) {
    if (open[1] == '/') {
      open += 2;
      continue;
    }
    const char* end = FindTagEnd(open + 1);
    if (end == nullptr) return 0;
    try {
      tag.assign(open + 1, static_cast<size_t>(end - open - 1));
    } catch (const std::bad_alloc&) {
      return kQ8NoMemory;
    }
    int rc = ParseTag(tag.c_str());
    if (rc != 0 && rc != kQ8UnknownKey) return rc;
    open = end + 1;
  }
  return 0;
}

int CQYHioFormParts::ParseTag(const char* tag) { return kQ8UnknownKey; }

int CQYHioFormParts::MakeValueText() { return value_cache_.Set(preval_.Get()); }

CQYHioFormParts* CQYHioFormParts::NewPart() { return new (std::nothrow) CQYHioFormParts; }

void CQYHioFormParts::DeletePart(CQYHioFormParts* part) { delete part; }

// ---- Flags

void CQYHioFormParts::set_hidden_file(bool on) {
  hidden_file_ = on;
  EmptyCaches();
}
void CQYHioFormParts::set_named(bool on) {
  named_ = on;
  EmptyCaches();
}
void CQYHioFormParts::set_read_only(bool on) {
  read_only_ = on;
  EmptyCaches();
}
void CQYHioFormParts::set_check(bool on) {
  check_ = on;
  EmptyCaches();
}
void CQYHioFormParts::set_show_hidden_names(bool on) {
  show_hidden_names_ = on;
  EmptyCaches();
}
void CQYHioFormParts::set_only_br(bool on) {
  only_br_ = on;
  EmptyCaches();
}
void CQYHioFormParts::set_view_only(bool on) {
  view_only_ = on;
  EmptyCaches();
}

int CQYHioFormParts::SetSuffix(const char* suffix) {
  std::string_view s = suffix == nullptr ? "" : suffix;
  if (s.size() > kPartsSuffixMax) return kValueTooLong;
  // The suffix is joined into paths: none, or a plain name.
  if (!s.empty() && !IsPlainFileName(s)) return kValueInvalid;
  suffix_.assign(s);
  return 0;
}

// ---- Rendering frame

std::string CQYHioFormParts::ControlName() const {
  if (!named_) return "";
  int id = GetObjID();
  return id == 0 ? "fp" : "fp" + std::to_string(id);
}

bool CQYHioFormParts::AppendLabel(std::string* out) {
  std::string label;
  TextToHtml(&label, GetName(), false);
  if (label.empty()) return false;
  out->append("<FONT size=\"2\">").append(label).append("</FONT>");
  return true;
}

bool CQYHioFormParts::AppendRequiredMark(std::string* out) {
  if (!hissuchk_.IsOn() || view_only_) return false;
  out->append("<FONT size=\"2\" color=\"#FF0000\">*</FONT>");
  return true;
}

void CQYHioFormParts::AppendViewOnlyValue(std::string* out, bool labelWritten,
                                          const std::string& valueHtml) {
  if (labelWritten) out->append("&nbsp;");
  out->append("<FONT size=\"2\">").append(valueHtml).append("</FONT>");
}

void CQYHioFormParts::EmptyCaches() {
  html_cache_.Clear();
  value_cache_.Clear();
}
