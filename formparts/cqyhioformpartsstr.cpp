#include "formparts/cqyhioformpartsstr.h"

#include <cstring>
#include <optional>
#include <string>

#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/html.h"
#include "formparts/partrender.h"

CQYHioFormPartsStr::CQYHioFormPartsStr() { ClearOwn(); }

// None of the style is an item of the record: it is the stored definition's opening tags
// (MakeHtml), read back tag by tag (ParseTag).
//
// Beyond the table: bold, italic and underline clear to "0", not to their class's "1", and a
// static text clears with its label shown.
std::array<CQ8Member, 6> CQYHioFormPartsStr::Members() {
  return {{
      {"fsize", &fsize_, kPartNotStored},
      {"fcolor", &fcolor_, kPartNotStored},
      {"bold", &bold_, kPartNotStored},
      {"italic", &italic_, kPartNotStored},
      {"underline", &underline_, kPartNotStored},
      {"arrange", &arrange_, kPartNotStored},
  }};
}

int CQYHioFormPartsStr::SetValue(const char* key, const char* value) {
  const auto members = Members();  // the entry found points into it
  if (const CQ8Member* member = FindMember(members, key)) return SetPartMember(*member, value);
  return CQYHioFormParts::SetValue(key, value);
}

const char* CQYHioFormPartsStr::GetName() { return name_.Get(); }

void CQYHioFormPartsStr::Clear() {
  CQYHioFormParts::Clear();
  ClearOwn();
}

void CQYHioFormPartsStr::ClearOwn() {
  type_.Set("1");
  namehide_.Set("0");
  ClearMembers(Members());
  bold_.Set("0");
  italic_.Set("0");
  underline_.Set("0");
}

int CQYHioFormPartsStr::WriteData(CQ8Data* data) {
  if (inskind_.IsKind2() && IsAligned()) {
    if (int rc = inskind_.Set("1")) return rc;
  }
  return CQYHioFormParts::WriteData(data);
}

bool CQYHioFormPartsStr::IsAligned() { return arrange_.IsCenter() || arrange_.IsRight(); }

int CQYHioFormPartsStr::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  if (name_.IsEmpty()) return 0;
  std::string html;
  // The style's tags and the label: the HTML is put together in place, not in pieces.
  html.reserve(128 + 2 * std::strlen(name_.Get()));
  if (arrange_.IsCenter()) html += "<DIV align=\"center\">";
  if (arrange_.IsRight()) html += "<DIV align=\"right\">";
  html.append("<FONT size=\"").append(std::to_string(fsize_.GetInt())).append("\"");
  if (!fcolor_.IsEmpty()) html.append(" color=\"").append(fcolor_.Get()).append("\"");
  html += ">";
  if (bold_.IsOn()) html += "<B>";
  if (italic_.IsOn()) html += "<I>";
  if (underline_.IsOn()) html += "<U>";
  if (full) {
    std::string text;
    TextToHtml(&text, name_.Get(), false);
    html += text;
    if (underline_.IsOn()) html += "</U>";
    if (italic_.IsOn()) html += "</I>";
    if (bold_.IsOn()) html += "</B>";
    html += "</FONT>";
    if (IsAligned()) html += "</DIV>";
  }
  return out->Set(html.c_str());
}

int CQYHioFormPartsStr::ParseTag(const char* tag) {
  using platform::StartsWithAsciiNoCase;
  if (!tag) return 0;
  if (StartsWithAsciiNoCase(tag, "FONT ")) {
    const char* attrs = tag + 5;
    if (int rc = partrender::TakeAttr(attrs, "size", &fsize_, false)) return rc;
    return partrender::TakeAttr(attrs, "color", &fcolor_, false);
  }
  if (EqualsAsciiNoCase(tag, "B") || EqualsAsciiNoCase(tag, "STRONG")) return bold_.Set("1");
  if (EqualsAsciiNoCase(tag, "I") || EqualsAsciiNoCase(tag, "EM")) return italic_.Set("1");
  if (EqualsAsciiNoCase(tag, "U")) return underline_.Set("1");
  if (StartsWithAsciiNoCase(tag, "DIV "))
    return partrender::TakeAttr(tag + 4, "align", &arrange_, false);
  return kQ8UnknownKey;
}

CQYHioFormPartsStrs::CQYHioFormPartsStrs() { ClearOwn(); }

void CQYHioFormPartsStrs::Clear() {
  CQYHioFormPartsStr::Clear();
  ClearOwn();
}

void CQYHioFormPartsStrs::ClearOwn() { type_.Set("2"); }
