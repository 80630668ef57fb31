#include "formparts/cqyhioformpartsstr.h"

#include <optional>
#include <string>

#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/html.h"
#include "formparts/partrender.h"

CQYHioFormPartsStr::CQYHioFormPartsStr() { ClearOwn(); }

int CQYHioFormPartsStr::SetValue(const char* key, const char* value) {
  CQ8String* member = nullptr;
  if (!key) {
  } else if (EqualsAsciiNoCase(key, "fsize")) {
    member = &fsize_;
  } else if (EqualsAsciiNoCase(key, "fcolor")) {
    member = &fcolor_;
  } else if (EqualsAsciiNoCase(key, "bold")) {
    member = &bold_;
  } else if (EqualsAsciiNoCase(key, "italic")) {
    member = &italic_;
  } else if (EqualsAsciiNoCase(key, "underline")) {
    member = &underline_;
  } else if (EqualsAsciiNoCase(key, "arrange")) {
    member = &arrange_;
  }
  if (!member) return CQYHioFormParts::SetValue(key, value);
  const int rc = member->Set(value);
  EmptyCaches();
  return rc;
}

const char* CQYHioFormPartsStr::GetName() { return name_.Get(); }

void CQYHioFormPartsStr::Clear() {
  CQYHioFormParts::Clear();
  ClearOwn();
}

void CQYHioFormPartsStr::ClearOwn() {
  type_.Set("1");
  namehide_.Set("0");
  fsize_.Clear();
  fcolor_.Clear();
  bold_.Set("0");
  italic_.Set("0");
  underline_.Set("0");
  arrange_.Clear();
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
  if (arrange_.IsCenter()) html += "<DIV align=\"center\">";
  if (arrange_.IsRight()) html += "<DIV align=\"right\">";
  html += "<FONT size=\"" + std::to_string(fsize_.GetInt()) + "\"";
  if (!fcolor_.IsEmpty()) html += std::string(" color=\"") + fcolor_.Get() + "\"";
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
  using partrender::StartsWithNoCase;
  if (!tag) return 0;
  if (StartsWithNoCase(tag, "FONT ")) {
    const char* attrs = tag + 5;
    if (int rc = partrender::TakeAttr(attrs, "size", &fsize_, false)) return rc;
    return partrender::TakeAttr(attrs, "color", &fcolor_, false);
  }
  if (EqualsAsciiNoCase(tag, "B") || EqualsAsciiNoCase(tag, "STRONG")) return bold_.Set("1");
  if (EqualsAsciiNoCase(tag, "I") || EqualsAsciiNoCase(tag, "EM")) return italic_.Set("1");
  if (EqualsAsciiNoCase(tag, "U")) return underline_.Set("1");
  if (StartsWithNoCase(tag, "DIV "))
    return partrender::TakeAttr(tag + 4, "align", &arrange_, false);
  return kQ8UnknownKey;
}

CQYHioFormPartsStrs::CQYHioFormPartsStrs() { ClearOwn(); }

void CQYHioFormPartsStrs::Clear() {
  CQYHioFormPartsStr::Clear();
  ClearOwn();
}

void CQYHioFormPartsStrs::ClearOwn() { type_.Set("2"); }
