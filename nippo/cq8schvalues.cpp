#include "nippo/cq8schvalues.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/sjis.h"

namespace {

constexpr const char* kWordImportant = "\x8F\x64\x97\x76";
constexpr const char* kWordTentative = "\x89\xBC";

int Length(const char* text) { return text == nullptr ? 0 : static_cast<int>(std::strlen(text)); }

// The rank and the reservation share one rule; only the word stored as "2" differs.
int SetLevel(CQ8String* value, const char* text, const char* word) {
  if (text == nullptr) text = "";
  if (std::strcmp(text, word) == 0) return value->SetN("2", 1);
  std::string trimmed(TrimmedRight(text));
  // A text that is not even a number is a typing slip: the value held so far stays.
  if (!trimmed.empty() && !IsInteger(trimmed)) return kValueInvalid;
  if (int rc = value->SetN(trimmed.c_str(), trimmed.size())) return rc;
  const int level = value->GetInt();
  if (level < 0 || level > 2) {
    value->Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

// SetN, then the stored value must be empty or one of the texts; otherwise cleared.
int SetOneOf(CQ8String* value, const char* text, std::initializer_list<const char*> accepted) {
  if (int rc = value->SetN(text, Length(text))) return rc;
  if (value->IsEmpty()) return kValueOk;
  for (const char* a : accepted) {
    if (value->Compare(a) == 0) return kValueOk;
  }
  value->Clear();
  return kValueInvalid;
}

bool IsMarker(const char* text) {
  return text != nullptr && (std::strcmp(text, "+") == 0 || std::strcmp(text, "-") == 0 ||
                             std::strcmp(text, "*") == 0);
}

}  // namespace

int CQ8SchRankFlg::Set(const char* text) { return SetLevel(this, text, kWordImportant); }

int CQ8ReserveFlg::Set(const char* text) { return SetLevel(this, text, kWordTentative); }

int CQ8RepeatFlg::Set(const char* text) {
  if (int rc = SetN(text, Length(text))) return rc;
  if (IsEmpty()) return kValueOk;
  // Only the leading number counts: "1x" is a daily repeat, kept as it was given.
  const int type = GetInt();
  if (type < 1 || type > 6) {
    Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

int CQ8RepeatLimitFlg::Set(const char* text) { return SetOneOf(this, text, {"1", "2"}); }

bool CQ8RepeatLimitFlg::IsUntilDate() const { return Compare("2") == 0; }

int CQ8SchTime::Set(const char* text) {
  const int rc = CQ8TimeStr::Set(text);
  if (rc == kValueOk) return rc;
  // The markers are no times; they are kept as the one character they are.
  if (rc == kValueInvalid && IsMarker(text)) return SetN(text, 1);
  Clear();
  return rc;
}

int CQ8SchTime::SetHM(const char* hour, const char* minute) {
  const int rc = CQ8TimeStr::SetHM(hour, minute);
  if (rc == kValueOk) return rc;
  if (rc == kValueInvalid && IsMarker(hour)) return SetN(hour, 1);
  Clear();
  return rc;
}

int CQ8SchTime::GetMinute() const {
  if (IsEmpty()) return -1;
  if (IsPlusMarker()) return -2;
  if (IsMinusMarker() || IsStarMarker()) return -3;
  return CQ8TimeStr::GetMinute();
}

bool CQ8SchTime::IsPlusMarker() const { return Compare("+") == 0; }
bool CQ8SchTime::IsMinusMarker() const { return Compare("-") == 0; }
bool CQ8SchTime::IsStarMarker() const { return Compare("*") == 0; }

int CQ8IntervalKindFlg::Set(const char* text) { return SetOneOf(this, text, {"w", "m", "d", "y"}); }

int CQ8IntervalInt::Set(const char* text) {
  if (int rc = CQ8Int::Set(text)) return rc;
  const int n = GetInt();
  if (n < 0 || n > 100) {
    Clear();
    return kValueInvalid;
  }
  return kValueOk;
}
