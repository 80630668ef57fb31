// Value strings: every field of a persistent object is one of these. A value string owns one
// Shift_JIS text, accepts or refuses a new text by the rule of its class and never hands out a
// null pointer. The root fixes the storage and two length limits: a capacity (buffer bytes with
// the NUL, 0 = unbounded) and a converted limit (the UTF-8 form must stay shorter, 0 = none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Result codes of the value strings. A refusal leaves the object usable; whether the held value
// is kept or cleared is each class's rule.
constexpr int kValueOk = 0;
constexpr int kValueNoMemory = -10;        // memory ran out; value unchanged
constexpr int kValueRequired = -200;       // a required value was given empty; value unchanged
constexpr int kValueInvalid = -201;        // the content rule refused the text
constexpr int kValueTooLong = -202;        // capacity or converted limit reached; value unchanged
constexpr int kValueTooManyDigits = -203;  // too many digits
constexpr int kValueInvalidDate = -206;    // not a calendar date; value cleared

class CQ8String {
 public:
  CQ8String() = default;  // unbounded, no converted limit
  virtual ~CQ8String() = default;

  // The value, "" when none.
  virtual const char* Get() const;
  // Stores text (null counts as "") after the capacity and converted-limit checks only. n is the
  // text's length.
  virtual int SetN(const char* text, size_t n);
  // The validated store: the class's content rule.
  virtual int Set(const char* text);
  // Stores a value read from the database (UTF-8): converted to Shift_JIS and stored through Set
  // with the converted limit lifted for that one store.
  virtual int SetDBValue(const char* text);
  // Resets to the class's empty value.
  virtual void Clear();

  // Copies the value into dst (n >= 1 bytes), cut to n - 1 bytes without splitting a two-byte
  // character. Always 0.
  int CopyTruncated(char* dst, size_t n) const;
  std::string CopyTruncated(size_t n) const;
  // Unsigned byte-wise comparison with text (null counts as ""): -1, 0 or 1.
  int Compare(const char* text) const;
  bool IsEmpty() const { return value_.empty(); }
  // Appends text regardless of the capacity (for unbounded values). 0 or kValueNoMemory.
  int Append(const char* text);
  // Stores n as "%d" through Set.
  int SetInt(int n);
  // The value as the runtime's atoi and atof read it ("" gives 0); GetInt saturates.
  int GetInt() const;
  double GetDouble() const;

  uint32_t capacity() const { return capacity_; }
  int32_t converted_limit() const { return converted_limit_; }

 protected:
  CQ8String(uint32_t capacity, int32_t converted_limit)
      : capacity_(capacity), converted_limit_(converted_limit) {}

  // The held text, for the classes whose rule rewrites it in place.
  std::string& value() const { return value_; }
  // Set without converting: the integer branch and the amounts read ASCII from the database.
  int SetDBValueAscii(const char* text) { return Set(text); }

 private:
  // Mutable because reading an amount strips its commas in place.
  mutable std::string value_;
  uint32_t capacity_ = 0;
  int32_t converted_limit_ = 0;
};

// Plain texts of fixed sizes.
class CQ8ShortStr : public CQ8String {
 public:
  CQ8ShortStr() : CQ8String(64, 129) {}

 protected:
  // Short texts of a narrower capacity.
  CQ8ShortStr(uint32_t capacity, int32_t convertedLimit) : CQ8String(capacity, convertedLimit) {}
};

class CQ8MiddleStr : public CQ8String {
 public:
  CQ8MiddleStr() : CQ8String(127, 257) {}
};

class CQ8LongStr : public CQ8String {
 public:
  CQ8LongStr() : CQ8String(256, 513) {}
};

// Required long text: empty is refused with kValueRequired, keeping the value.
class CQ8LongStrH : public CQ8LongStr {
 public:
  int Set(const char* text) override;
};

class CQ8DBMiddleStr : public CQ8String {
 public:
  CQ8DBMiddleStr() : CQ8String(2001, 3001) {}
};

// A user id: ASCII '-' to 'z' without / : ; < > ? and '\', stored lower-cased; anything else
// clears the value (kValueInvalid).
class CQ8UidStr : public CQ8ShortStr {
 public:
  int Set(const char* text) override;
};

// Base of the flags: 7 bytes, no rule.
class CQ8FlgStr : public CQ8String {
 public:
  CQ8FlgStr() : CQ8String(8, 0) {}

 protected:
  // Flags of another width: the one-character notice flags, the two-byte form-part kind and
  // font size.
  explicit CQ8FlgStr(uint32_t capacity) : CQ8String(capacity, 0) {}
};

// Flags whose atoi value must be 0 or 1; a refusal and Clear leave "0".
class CQ8LevelFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
  void Clear() override;
};

class CQ8InspectFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
  void Clear() override;
};

// Kind flag B, D or E: a lower-case first letter stores that letter upper-cased, an upper-case
// one keeps the whole text, empty leaves the value as it was, anything else clears it.
class CQ8CKindFlg : public CQ8FlgStr {
 public:
  int Set(const char* text) override;
};

// Integers as decimal text: an optional '-' and digits, trailing blanks, CR and LF dropped,
// at most capacity - 2 digits. A refusal keeps the held value.
class CQ8Int : public CQ8String {
 public:
  CQ8Int() : CQ8String(11, 0) {}
  int Set(const char* text) override;
  int SetDBValue(const char* text) override { return SetDBValueAscii(text); }

 protected:
  explicit CQ8Int(uint32_t capacity) : CQ8String(capacity, 0) {}
};

class CQ8Id : public CQ8Int {};

// Integers of up to 12 digits, read with GetDouble.
class CQ8Double : public CQ8Int {
 public:
  CQ8Double() : CQ8Int(14) {}
};

// Required integer: empty is refused with kValueRequired, keeping the value.
class CQ8IntH : public CQ8Int {
 public:
  int Set(const char* text) override;
};

class CQ8IdH : public CQ8IntH {};

// Exactly capacity - 1 bytes of an integer, or empty; anything else clears the value
// (kValueInvalid). Trailing blanks, CR and LF count toward the width and are then dropped.
// Base of the date and time classes.
class CQ8FixedInt : public CQ8Int {
 public:
  int Set(const char* text) override;

 protected:
  explicit CQ8FixedInt(uint32_t capacity) : CQ8Int(capacity) {}
};

// Base of the amounts.
class CQ8MoneyDouble : public CQ8String {
 public:
  int SetDBValue(const char* text) override { return SetDBValueAscii(text); }

 protected:
  explicit CQ8MoneyDouble(uint32_t capacity) : CQ8String(capacity, 0) {}
};

// A money amount in whole units: commas are accepted on input and never stored; at most 9
// digits, 8 when negative.
class CQ8MoneyInt : public CQ8MoneyDouble {
 public:
  CQ8MoneyInt() : CQ8MoneyDouble(14) {}
  const char* Get() const override;
  int Set(const char* text) override;
  // The amount; 0 when empty.
  int GetMoney() const;
};
