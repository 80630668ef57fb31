/*
 * Checks the settings of form parts as they are set and keeps them as text. A rule's Set stores
 * the text first and then judges what was stored: a refused text gives kValueInvalid and leaves
 * the class's default, while a failed store returns its own code before any judging. The Is
 * methods compare text, not numbers, so they depend on the spelling Set let through. The keyword
 * list has no such rule; it hands out comma-separated entries through a cursor that storing,
 * clearing and finishing a walk put back to the start.
 */
#include "formparts/cqyhioformpartsvalues.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "core/sjis.h"

namespace {

bool Is(const CQ8String& value, const char* text) { return value.Compare(text) == 0; }

// The first step of every rule: store the text with the capacity check only.
int Store(CQ8String* value, const char* text) {
  // std::strlen must not be given null, so a null text goes on with length 0.
  return value->SetN(text, text == nullptr ? 0 : std::strlen(text));
}

// The shape of every rule: store, judge the stored text, fall back to the class's default.
template <class Accept>
int StoreAndJudge(CQ8String* value, const char* text, Accept accept) {
  int rc = Store(value, text);
  if (rc != kValueOk) return rc;
  // Clear must reach the derived class's version here, since that is where the default is kept.
  // The caller gets kValueInvalid although the value now holds a usable text.
  if (!accept(value->Get())) {
    value->Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

// The match is exact and minds case: with "left" in the list, "Left" is refused.
int StoreOneOf(CQ8String* value, const char* text, std::initializer_list<const char*> accepted) {
  return StoreAndJudge(value, text, [&](const char* stored) {
    for (const char* a : accepted) {
      if (std::strcmp(stored, a) == 0) return true;
    }
    return false;
  });
}

// Only the number is judged, and the text stays as it was written. With the range 1 to 11, "05"
// reads as 5 and is accepted but stays "05", so a later comparison with "5" fails.
int StoreReadingIn(CQ8String* value, const char* text, int low, int high) {
  return StoreAndJudge(value, text, [&](const char* stored) {
    int n = ReadInt(stored);
    return n >= low && n <= high;
  });
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Takes "#" with three or six hex digits ("#f00", "#ff0000") or a word of ASCII letters, which is
// not looked up in any list of colour names. The static text's MakeHtml puts the colour between
// quotes unescaped, so a quote or space let through here would break its FONT tag.
bool IsColor(const char* text) {
  size_t n = std::strlen(text);
  if (text[0] == '#') {
    if (n != 4 && n != 7) return false;
    for (size_t i = 1; i < n; ++i) {
      if (!IsHexDigit(text[i])) return false;
    }
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    if (!IsAsciiLetter(text[i])) return false;
  }
  return true;
}

}  // namespace

// ---- Kind

int CQYHioFormPartsType::Set(const char* text) {
  // A data file never writes a CR inside a value back: a kind read with one would name another
  // class after the next save than it does now, so the kind is taken without it.
  std::string kept;
  // "1\r1" is judged and stored as "11". The cleaned copy is declared outside this block because
  // text points into it until the store below is done.
  if (text != nullptr && std::strchr(text, '\r') != nullptr) {
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p != '\r') kept.push_back(*p);
    }
    text = kept.c_str();
  }
  return StoreReadingIn(this, text, 1, 11);
}

bool CQYHioFormPartsType::IsStrs() const { return Is(*this, "2"); }
bool CQYHioFormPartsType::IsInput() const { return Is(*this, "3"); }
bool CQYHioFormPartsType::IsTextarea() const { return Is(*this, "4"); }
bool CQYHioFormPartsType::IsNumber() const { return Is(*this, "5"); }
bool CQYHioFormPartsType::IsDate() const { return Is(*this, "6"); }
bool CQYHioFormPartsType::IsCheckbox() const { return Is(*this, "7"); }
bool CQYHioFormPartsType::IsRadio() const { return Is(*this, "8"); }
bool CQYHioFormPartsType::IsSelect() const { return Is(*this, "9"); }
bool CQYHioFormPartsType::IsAttach() const { return Is(*this, "10"); }
bool CQYHioFormPartsType::IsAutoCal() const { return Is(*this, "11"); }

// ---- Font and alignment

CQYHioFormPartsFontSize::CQYHioFormPartsFontSize() : CQ8FlgStr(3) { Clear(); }
int CQYHioFormPartsFontSize::Set(const char* text) { return StoreReadingIn(this, text, 1, 7); }
void CQYHioFormPartsFontSize::Clear() { CQ8String::Set("2"); }

CQYHioFormPartsFontColor::CQYHioFormPartsFontColor() { Clear(); }
int CQYHioFormPartsFontColor::Set(const char* text) {
  // An empty colour is no error: it means the default, so it is caught before IsColor, whose
  // letter loop would accept it and leave the value empty.
  if (text == nullptr || *text == '\0') {
    Clear();
    return kValueOk;
  }
  return StoreAndJudge(this, text, IsColor);
}
void CQYHioFormPartsFontColor::Clear() { CQ8String::Set("#000000"); }

CQYHioFormPartsArrange::CQYHioFormPartsArrange() { CQYHioFormPartsArrange::Clear(); }
int CQYHioFormPartsArrange::Set(const char* text) {
  return StoreOneOf(this, text, {"left", "center", "right"});
}
void CQYHioFormPartsArrange::Clear() { CQ8String::Set("left"); }
bool CQYHioFormPartsArrange::IsCenter() const { return Is(*this, "center"); }
bool CQYHioFormPartsArrange::IsRight() const { return Is(*this, "right"); }

// Narrower than the alignment rule above: "center" is refused here.
int CQYHioFormPartsDivArrange::Set(const char* text) {
  return StoreOneOf(this, text, {"left", "right"});
}

// ---- Decimals

int CQYHioFormPartsDecimalPoint::Set(const char* text) {
  int rc = CQ8Int::Set(text);
  if (rc != kValueOk) return rc;
  // The base class has already taken the text as an integer; this adds the range 0 to 2, the
  // numbers of decimals Format can write.
  int n = GetInt();
  if (n < 0 || n > 2) {
    Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

int CQYHioFormPartsDecimalPoint::Format(double value, std::string* out) const {
  if (out == nullptr) return 0;
  const char* format = "%0.0f";
  switch (GetInt()) {
    case 1:
      format = "%0.1f";
      break;
    case 2:
      format = "%0.2f";
      break;
  }
  // The first call only measures, as a large double can need hundreds of digits. For 3.14159 with
  // two decimals it returns 4, and the second call gets room for 5 to include the terminating
  // zero. A negative result from the measuring call leaves out empty.
  int n = std::snprintf(nullptr, 0, format, value);
  out->assign(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(&(*out)[0], static_cast<size_t>(n) + 1, format, value);
  return 0;
}

// ---- Date and choice settings

CQYHioFormPartsYearType::CQYHioFormPartsYearType() { Clear(); }
int CQYHioFormPartsYearType::Set(const char* text) { return StoreOneOf(this, text, {"2", "4"}); }
void CQYHioFormPartsYearType::Clear() { CQ8String::Set("4"); }
bool CQYHioFormPartsYearType::IsFourDigit() const { return Is(*this, "4"); }

CQYHioFormPartsSelectType::CQYHioFormPartsSelectType() { Clear(); }
int CQYHioFormPartsSelectType::Set(const char* text) { return StoreOneOf(this, text, {"0", "1"}); }
void CQYHioFormPartsSelectType::Clear() { CQ8String::Set("0"); }

// ---- Calculation settings

CQYHioFormPartsCalculateType::CQYHioFormPartsCalculateType() { Clear(); }
int CQYHioFormPartsCalculateType::Set(const char* text) {
  return StoreOneOf(this, text, {"0", "1"});
}
void CQYHioFormPartsCalculateType::Clear() { CQ8String::Set("0"); }
bool CQYHioFormPartsCalculateType::IsOn() const { return Is(*this, "1"); }

CQYHioFormPartsCalValType::CQYHioFormPartsCalValType() { Clear(); }
int CQYHioFormPartsCalValType::Set(const char* text) { return StoreOneOf(this, text, {"0", "1"}); }
void CQYHioFormPartsCalValType::Clear() { CQ8String::Set("0"); }
// The default "0" counts as a part reference, so a cleared value is one.
bool CQYHioFormPartsCalValType::IsPartRef() const { return Is(*this, "0"); }

CQYHioFormPartsOperator::CQYHioFormPartsOperator() { Clear(); }
int CQYHioFormPartsOperator::Set(const char* text) {
  return StoreOneOf(this, text, {"0", "1", "2", "3"});
}
void CQYHioFormPartsOperator::Clear() { CQ8String::Set("0"); }
bool CQYHioFormPartsOperator::IsMultiply() const { return Is(*this, "2"); }
bool CQYHioFormPartsOperator::IsDivide() const { return Is(*this, "3"); }

// ---- Flags

CXioCheckFlg::CXioCheckFlg() { Clear(); }
int CXioCheckFlg::Set(const char* text) {
  int rc = StoreReadingIn(this, text, 0, 1);
  // An empty text that passes the range check would stay empty, so it is turned into "0" to keep
  // the flag written out.
  if (rc == kValueOk && IsEmpty()) return CQ8String::Set("0");
  return rc;
}
void CXioCheckFlg::Clear() { CQ8String::Set("0"); }
bool CXioCheckFlg::IsOn() const { return Is(*this, "1"); }

CiofHideFlg::CiofHideFlg() { Clear(); }
// Empty is accepted and kept as it is; IsNotHidden treats it like "0".
int CiofHideFlg::Set(const char* text) { return StoreOneOf(this, text, {"1", "0", ""}); }
void CiofHideFlg::Clear() { CQ8String::Set("0"); }
bool CiofHideFlg::IsNotHidden() const { return !Is(*this, "1"); }

CiofUseFlg::CiofUseFlg() { Clear(); }
// Takes "checked" as another spelling of "1". An empty text is kept and counts as off, but a
// refused text such as "yes" ends as the default "1", which is on.
int CiofUseFlg::Set(const char* text) {
  int rc = Store(this, text);
  if (rc != kValueOk) return rc;
  if (Is(*this, "1") || Is(*this, "0") || IsEmpty()) return kValueOk;
  if (Is(*this, "checked")) return CQ8String::Set("1");
  Clear();
  return kValueInvalid;
}
void CiofUseFlg::Clear() { CQ8String::Set("1"); }
bool CiofUseFlg::IsOn() const { return Is(*this, "1"); }

CQYioInsertKind::CQYioInsertKind() { Clear(); }
int CQYioInsertKind::Set(const char* text) { return StoreOneOf(this, text, {"0", "1", "2", "3"}); }
void CQYioInsertKind::Clear() { CQ8String::Set("0"); }
bool CQYioInsertKind::IsKind0() const { return Is(*this, "0"); }
bool CQYioInsertKind::IsKind1() const { return Is(*this, "1"); }
bool CQYioInsertKind::IsKind2() const { return Is(*this, "2"); }
bool CQYioInsertKind::IsKind3() const { return Is(*this, "3"); }

// ---- Keyword list

int CXioKeyword::SetN(const char* text, size_t n) {
  int rc = CQ8String::SetN(text, n);
  // A cursor left from a longer old list could lie beyond the new text, and taking a token from
  // there would throw std::out_of_range.
  cursor_ = 0;
  return rc;
}

void CXioKeyword::Clear() {
  CQ8String::Clear();
  cursor_ = 0;
}

void CXioKeyword::Extract(std::string* token) {
  token->clear();
  const std::string& list = value();
  // Empty entries are passed over: "a,,b" gives "a", then skips the gap at position 2 and gives
  // "b" with the cursor at kAtEnd. After "a," the cursor equals the length, which assign still
  // allows, and the token comes back empty.
  while (cursor_ != kAtEnd && token->empty()) {
    size_t comma = list.find(',', cursor_);
    if (comma == std::string::npos) {
      token->assign(list, cursor_, std::string::npos);
      cursor_ = kAtEnd;
    } else {
      token->assign(list, cursor_, comma - cursor_);
      cursor_ = comma + 1;
    }
  }
}

// Null ends a walk and rewinds, so the next call starts again at the first keyword. The returned
// pointer is good only until the next call, which overwrites token_.
const char* CXioKeyword::NextToken() {
  if (cursor_ == kAtEnd) {
    cursor_ = 0;
    return nullptr;
  }
  Extract(&token_);
  // Reached when only commas or nothing remained, as after the "a" of "a,".
  if (token_.empty()) {
    cursor_ = 0;
    return nullptr;
  }
  return token_.c_str();
}

// Uses a token of its own, so a pointer NextToken returned earlier stays valid. The cursor goes
// back to 0, so the next NextToken gives the first keyword.
bool CXioKeyword::HasNoKeyword() {
  std::string token;
  Extract(&token);
  cursor_ = 0;
  return token.empty();
}
