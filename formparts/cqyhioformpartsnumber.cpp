#include "formparts/cqyhioformpartsnumber.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/formparts_codes.h"
#include "formparts/html.h"
#include "formparts/partrender.h"

namespace {

// Both bounds empty or one of them: the box takes the width of the widest twelve-digit bound.
constexpr int kUnboundedLength = 13;

// The widest twelve-digit bounds, as "%0.0f" writes -999999999999.0 and 999999999999.0.
constexpr char kLowestBound[] = "-999999999999";
constexpr char kHighestBound[] = "999999999999";

}  // namespace

CQYHioFormPartsNumber::CQYHioFormPartsNumber() { ClearOwn(); }

// Written after the base keys and read after them, a refused stored value passed over.
//
// Beyond the table: the bounds clear to the widest twelve-digit numbers, yet a record that lacks
// one has no such bound, so a read empties both before it reads them.
std::array<CQ8Member, 4> CQYHioFormPartsNumber::Members() {
  return {{
      {"unit", &unit_, kMemberLenient},
      {"unitarrange", &unitarrange_, kMemberLenient},
      {"minval", &minval_, kMemberLenient},
      {"maxval", &maxval_, kMemberLenient},
  }};
}

int CQYHioFormPartsNumber::SetValue(const char* key, const char* value) {
  const auto members = Members();  // the entry found points into it
  if (const CQ8Member* member = FindMember(members, key)) return SetPartMember(*member, value);
  return CQYHioFormParts::SetValue(key, value);
}

void CQYHioFormPartsNumber::Clear() {
  CQYHioFormParts::Clear();
  ClearOwn();
}

void CQYHioFormPartsNumber::ClearOwn() {
  type_.Set("5");
  ClearMembers(Members());
  minval_.Set(kLowestBound);
  maxval_.Set(kHighestBound);
}

int CQYHioFormPartsNumber::WriteData(CQ8Data* data) {
  // A write of the line break alone (SetBr) touches no other item of the record.
  const bool onlyBr = only_br();
  if (int rc = CQYHioFormParts::WriteData(data); rc != 0 || onlyBr) return rc;
  return WriteMembers(data, Members());
}

int CQYHioFormPartsNumber::ReadData(CQ8Data* data) {
  if (int rc = CQYHioFormParts::ReadData(data)) return rc;
  minval_.Clear();
  maxval_.Clear();
  ReadMembers(data, Members());
  EmptyCaches();
  return 0;
}

int CQYHioFormPartsNumber::CheckDefinition() {
  if (name_.IsEmpty()) return kValueRequired;
  if (!minval_.IsEmpty() && !maxval_.IsEmpty() && maxval_.GetDouble() - minval_.GetDouble() < 0) {
    return kFpBoundsReversed;
  }
  if (!preval_.IsEmpty()) {
    CQ8Double value;
    if (int rc = value.Set(preval_.Get())) return rc;
    if (!minval_.IsEmpty() && value.GetDouble() < minval_.GetDouble()) return kFpOutOfBounds;
    if (!maxval_.IsEmpty() && value.GetDouble() > maxval_.GetDouble()) return kFpOutOfBounds;
  }
  return CQYHioFormParts::CheckDefinition();
}

int CQYHioFormPartsNumber::GetTextLength() {
  return static_cast<int>(std::strlen(GetName()) + std::strlen(GetValueText()) +
                          std::strlen(unit_.Get())) +
         8;
}

int CQYHioFormPartsNumber::AppendText(std::string* buffer) {
  if (!buffer) return 0;
  const bool unitRight = unitarrange_.IsRight();
  for (const char* piece :
       {GetName(), unitRight ? "" : unit_.Get(), GetValueText(), unitRight ? unit_.Get() : ""}) {
    if (*piece == '\0') continue;
    *buffer += piece;
    *buffer += ' ';
  }
  return 0;
}

void CQYHioFormPartsNumber::BoxLength(int* maxlength, int* size) const {
  int length = kUnboundedLength;
  if (!minval_.IsEmpty() && !maxval_.IsEmpty()) {
    length = static_cast<int>(std::max(std::strlen(minval_.Get()), std::strlen(maxval_.Get())));
  }
  *maxlength = length;
  const char* agent = std::getenv("HTTP_USER_AGENT");
  // That browser draws its text boxes wide enough without the extra room.
  if (agent && std::strstr(agent, "Opera")) {
    *size = length + 1;
  } else {
    *size = length + (39 * length) / 100;
  }
}

int CQYHioFormPartsNumber::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  const std::string value = full ? partrender::Escaped(preval_.Get()) : "";
  const std::string unit = partrender::Escaped(unit_.Get());
  const bool unitRight = unitarrange_.IsRight();
  std::string html;
  // Room for the tags, the label and the unit: the HTML is put together in place.
  html.reserve(192 + std::strlen(GetName()) + value.size() + unit.size());
  if (full) {
    const bool labelled = AppendLabel(&html);
    AppendRequiredMark(&html);
    if (!unit.empty() && !unitRight) {
      if (labelled) html += ' ';
      partrender::AppendSmallText(unit, &html);
    }
  }
  int maxlength = 0;
  int size = 0;
  BoxLength(&maxlength, &size);
  html += "<INPUT type=\"text\" ";
  if (!read_only()) html.append("name=\"").append(ControlName()).append("\" ");
  html.append("value=\"").append(value).append("\"");
  if (!read_only()) html.append(" maxlength=\"").append(std::to_string(maxlength)).append("\"");
  html.append(" size=\"").append(std::to_string(size)).append(read_only() ? "\" readonly>" : "\">");
  if (full && !unit.empty() && unitRight) partrender::AppendSmallText(unit, &html);
  return out->Set(html.c_str());
}

int CQYHioFormPartsNumber::ParseTag(const char* tag) {
  if (!tag) return 0;
  if (!platform::StartsWithAsciiNoCase(tag, "INPUT ")) return kQ8UnknownKey;
  return partrender::TakeNameAndReadOnly(this, tag + 6);
}
