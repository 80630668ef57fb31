#include "core/cq8string.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "core/charset.h"
#include "core/sjis.h"
#include "platform/ascii.h"

namespace {

bool IsNullOrEmpty(const char* text) { return text == nullptr || *text == '\0'; }

// True when the conversion to UTF-8 copies every byte or drops it (a CR): such a text is no longer
// in UTF-8 than here, and needs no conversion to be measured. The shifts and escape act on the
// conversion, so a text holding one is converted.
bool IsPlainAscii(const char* text, size_t len) {
  for (size_t i = 0; i < len; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80 || c == 0x0E || c == 0x0F || c == 0x1B) return false;
  }
  return true;
}

void RemoveCommas(std::string* s) { s->erase(std::remove(s->begin(), s->end(), ','), s->end()); }

// The rule of the 0/1 flags: any text whose atoi value is 0 or 1.
int SetZeroOrOne(CQ8String* flag, const char* text) {
  int rc = flag->SetN(text, text == nullptr ? 0 : std::strlen(text));
  if (rc != kValueOk) return rc;
  int v = ReadInt(flag->Get());
  if (v != 0 && v != 1) {
    flag->Clear();
    return kValueInvalid;
  }
  return kValueOk;
}

}  // namespace

// ---- CQ8String

const char* CQ8String::Get() const { return value_.c_str(); }

int CQ8String::SetN(const char* text, size_t n) {
  if (text == nullptr) text = "";
  size_t len = std::strlen(text);
  if (capacity_ > 0 && len >= capacity_ && n >= capacity_) return kValueTooLong;
  if (converted_limit_ > 0 &&
      !(len < static_cast<size_t>(converted_limit_) && IsPlainAscii(text, len))) {
    // The database column holds the UTF-8 form; CRs are dropped by the conversion and so do not
    // count, although they are stored.
    std::string utf8;
    int rc = SjisToUtf8(text, &utf8);
    if (rc != 0) return rc;
    if (utf8.size() >= static_cast<size_t>(converted_limit_)) return kValueTooLong;
  }
  // A string that throws while assigning is left as it was, so a failure keeps the value; the
  // held buffer is reused where it is large enough.
  try {
    value_.assign(text, capacity_ > 0 ? std::min<size_t>(len, capacity_ - 1) : len);
  } catch (const std::bad_alloc&) {
    return kValueNoMemory;
  }
  return kValueOk;
}

int CQ8String::Set(const char* text) { return SetN(text, text == nullptr ? 0 : std::strlen(text)); }

int CQ8String::SetDBValue(const char* text) {
  std::string sjis;
  int rc = Utf8ToSjis(text, &sjis);
  if (rc != 0) return rc;
  int32_t saved = converted_limit_;
  converted_limit_ = 0;
  rc = Set(sjis.c_str());
  converted_limit_ = saved;
  return rc;
}

void CQ8String::Clear() {
  value_.clear();
  if (capacity_ == 0) value_.shrink_to_fit();
}

int CQ8String::CopyTruncated(char* dst, size_t n) const {
  if (dst == nullptr || n == 0) return kValueOk;
  std::string cut = CopyTruncated(n);
  std::memcpy(dst, cut.c_str(), cut.size() + 1);
  return kValueOk;
}

std::string CQ8String::CopyTruncated(size_t n) const {
  std::string copy = value_;
  TruncateMB(n == 0 ? 0 : n - 1, &copy);
  return copy;
}

int CQ8String::Compare(const char* text) const {
  const unsigned char* a = reinterpret_cast<const unsigned char*>(value_.c_str());
  const unsigned char* b = reinterpret_cast<const unsigned char*>(text == nullptr ? "" : text);
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  if (*a == *b) return 0;
  return *a < *b ? -1 : 1;
}

int CQ8String::Append(const char* text) {
  if (IsNullOrEmpty(text)) return kValueOk;
  try {
    value_.append(text);  // strong guarantee: a failed growth leaves the value as it was
  } catch (const std::bad_alloc&) {
    return kValueNoMemory;
  }
  return kValueOk;
}

int CQ8String::SetInt(int n) {
  // The same digits as "%d"; to_chars skips the format parsing that every list element's id
  // would otherwise pay.
  char buf[16];
  const auto end = std::to_chars(buf, buf + sizeof buf - 1, n).ptr;
  *end = '\0';
  return Set(buf);
}

int CQ8String::GetInt() const { return ReadInt(Get()); }

double CQ8String::GetDouble() const { return std::strtod(Get(), nullptr); }

// ---- Plain texts

int CQ8LongStrH::Set(const char* text) {
  if (IsNullOrEmpty(text)) return kValueRequired;
  return CQ8LongStr::Set(text);
}

int CQ8UidStr::Set(const char* text) {
  int rc = CQ8ShortStr::Set(text);
  if (rc != kValueOk) return rc;
  std::string& v = value();
  for (char& c : v) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x2D || b > 0x7A || std::strchr("/:;<>?\\", c) != nullptr) {
      Clear();
      return kValueInvalid;
    }
  }
  for (char& c : v) c = platform::LowerAscii(c);
  return kValueOk;
}

// ---- Flags

int CQ8LevelFlg::Set(const char* text) { return SetZeroOrOne(this, text); }
void CQ8LevelFlg::Clear() { Set("0"); }

int CQ8InspectFlg::Set(const char* text) { return SetZeroOrOne(this, text); }
void CQ8InspectFlg::Clear() { Set("0"); }

int CQ8CKindFlg::Set(const char* text) {
  if (IsNullOrEmpty(text)) return kValueOk;
  int rc = CQ8FlgStr::Set(text);
  if (rc != kValueOk) return rc;
  switch (Get()[0]) {
    case 'B':
    case 'D':
    case 'E':
      return kValueOk;
    case 'b':
    case 'd':
    case 'e': {
      const char upper[2] = {platform::FoldAscii(Get()[0]), '\0'};
      return SetN(upper, 1);
    }
    default:
      Clear();
      return kValueInvalid;
  }
}

// ---- Integers

int CQ8Int::Set(const char* text) {
  if (IsNullOrEmpty(text)) return SetN("", 0);
  // Judge and store a trimmed copy; the caller's text stays as it was.
  std::string_view t = TrimmedRight(text);
  if (!IsInteger(t)) return kValueInvalid;
  size_t limit = t[0] == '-' ? capacity() : capacity() - 1;
  if (t.size() >= limit) return kValueTooManyDigits;
  // Most texts have nothing to trim: stored as they are, without the copy.
  if (text[t.size()] == '\0') return SetN(text, t.size());
  std::string trimmed(t);
  return SetN(trimmed.c_str(), trimmed.size());
}

int CQ8IntH::Set(const char* text) {
  if (IsNullOrEmpty(text)) return kValueRequired;
  return CQ8Int::Set(text);
}

int CQ8FixedInt::Set(const char* text) {
  int rc = SetN(text, text == nullptr ? 0 : std::strlen(text));
  if (rc != kValueOk || IsEmpty()) return rc;
  // The width is judged before the trailing blanks, CR and LF go, so a full-width text that ends
  // in them is kept shorter than the width; the derived classes judge what remains.
  std::string& v = value();
  if (v.size() != capacity() - 1 || !IsInteger(v)) {
    Clear();
    return kValueInvalid;
  }
  TrimRight(&v);
  return kValueOk;
}

// ---- Amounts

const char* CQ8MoneyInt::Get() const {
  if (!IsEmpty()) RemoveCommas(&value());
  return CQ8MoneyDouble::Get();
}

int CQ8MoneyInt::GetMoney() const {
  if (IsEmpty()) return 0;
  RemoveCommas(&value());
  return ReadInt(value().c_str());
}

int CQ8MoneyInt::Set(const char* text) {
  int rc = SetN(text, text == nullptr ? 0 : std::strlen(text));
  if (rc != kValueOk || IsEmpty()) return rc;
  int allowed = GetMoney() < 0 ? 8 : 9;  // GetMoney strips the commas from the stored text
  switch (CheckAmount(value().c_str(), allowed)) {
    case kAmountOk:
      return kValueOk;
    case kAmountTooManyDigits:
      Clear();
      return kValueTooManyDigits;
    default:
      Clear();
      return kValueInvalid;
  }
}
