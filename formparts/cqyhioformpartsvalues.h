// The settings of a form part, each a value string that knows the texts it accepts and the value
// it falls back to: kind, font, alignment, decimals, year digits, choice and calculation types,
// the required, hidden and line-break flags, the insert kind, and the comma-separated id list
// read by the calculated part.
//
// Every rule has the same shape: the text is stored first (a text too long for the capacity is
// refused with kValueTooLong and the old value stays), then judged; a refused text leaves the
// class's default behind and gives kValueInvalid. Texts are compared byte by byte, case
// included; "integer reading" means atoi's reading of the leading digits.
#pragma once

#include <cstddef>
#include <string>

#include "core/cq8string.h"

// The part kind, "1" to "11" by integer reading ("05" is kept as typed and then matches no kind
// test). Two bytes, CRs left out; a refused text empties it.
class CQYHioFormPartsType : public CQ8FlgStr {
 public:
  CQYHioFormPartsType() : CQ8FlgStr(3) {}
  int Set(const char* text) override;

  bool IsStrs() const;      // "2"
  bool IsInput() const;     // "3"
  bool IsTextarea() const;  // "4"
  bool IsNumber() const;    // "5"
  bool IsDate() const;      // "6"
  bool IsCheckbox() const;  // "7"
  bool IsRadio() const;     // "8"
  bool IsSelect() const;    // "9"
  bool IsAttach() const;    // "10"
  bool IsAutoCal() const;   // "11"
};

// HTML font size 1 to 7 by integer reading; default "2". Two bytes, so "123" is too long.
class CQYHioFormPartsFontSize : public CQ8FlgStr {
 public:
  CQYHioFormPartsFontSize();
  int Set(const char* text) override;
  void Clear() override;
};

// A font colour: '#' with 3 or 6 hexadecimal digits, or a colour name of ASCII letters; empty
// sets the default "#000000". The value goes unescaped into a color="..." attribute, so nothing
// else may pass.
class CQYHioFormPartsFontColor : public CQ8FlgStr {
 public:
  CQYHioFormPartsFontColor();
  int Set(const char* text) override;
  void Clear() override;
};

// "left", "center" or "right"; default "left".
class CQYHioFormPartsArrange : public CQ8FlgStr {
 public:
  CQYHioFormPartsArrange();
  int Set(const char* text) override;
  void Clear() override;

  bool IsCenter() const;  // "center"
  bool IsRight() const;   // "right"
};

// The side of a number's unit: "left" or "right"; default "left".
class CQYHioFormPartsDivArrange : public CQYHioFormPartsArrange {
 public:
  int Set(const char* text) override;
};

// Decimals of a calculated value: an integer text (the integer rule, its codes and its keeping
// of the old value) that then must read 0 to 2; a refused value empties it (read as 0).
class CQYHioFormPartsDecimalPoint : public CQ8Int {
 public:
  int Set(const char* text) override;

  // *out = value printed with "%0.1f" when the decimals read 1, "%0.2f" when 2, else "%0.0f".
  // The rounding is the C library's: the binary value is rounded, exact halves to even (2.5
  // gives "2", 0.125 with two decimals "0.12"). A null out writes nothing. Always 0.
  int Format(double value, std::string* out) const;
};

// Year digits of a date part: "2" or "4"; default "4".
class CQYHioFormPartsYearType : public CQ8FlgStr {
 public:
  CQYHioFormPartsYearType();
  int Set(const char* text) override;
  void Clear() override;

  bool IsFourDigit() const;  // "4"
};

// Drop-down "0" or list box "1"; default "0".
class CQYHioFormPartsSelectType : public CQ8FlgStr {
 public:
  CQYHioFormPartsSelectType();
  int Set(const char* text) override;
  void Clear() override;
};

// "0" two operands, "1" sum of parts; default "0".
class CQYHioFormPartsCalculateType : public CQ8FlgStr {
 public:
  CQYHioFormPartsCalculateType();
  int Set(const char* text) override;
  void Clear() override;

  bool IsOn() const;  // "1": sum of parts
};

// "0" the operand is a part, "1" a constant; default "0".
class CQYHioFormPartsCalValType : public CQ8FlgStr {
 public:
  CQYHioFormPartsCalValType();
  int Set(const char* text) override;
  void Clear() override;

  bool IsPartRef() const;  // "0"
};

// "0" add, "1" subtract, "2" multiply, "3" divide; default "0".
class CQYHioFormPartsOperator : public CQ8FlgStr {
 public:
  CQYHioFormPartsOperator();
  int Set(const char* text) override;
  void Clear() override;

  bool IsMultiply() const;  // "2"
  bool IsDivide() const;    // "3"
};

// The required flag: integer reading 0 or 1 ("00" is kept as typed); an empty text becomes "0";
// default "0". Only "1" is on.
class CXioCheckFlg : public CQ8FlgStr {
 public:
  CXioCheckFlg();
  int Set(const char* text) override;
  void Clear() override;

  bool IsOn() const;  // "1"
};

// Label or part hidden: "1", "0" or empty (kept empty); default "0".
class CiofHideFlg : public CQ8FlgStr {
 public:
  CiofHideFlg();
  int Set(const char* text) override;
  void Clear() override;

  bool IsNotHidden() const;  // anything but "1"
};

// A switch that a browser posts as "checked": "1", "0" or empty, and "checked" stored as "1";
// default "1".
class CiofUseFlg : public CQ8FlgStr {
 public:
  CiofUseFlg();
  int Set(const char* text) override;
  void Clear() override;

  bool IsOn() const;  // "1"
};

// Where a new part goes: "0" to "3"; default "0". "2" puts it on the line of the part before it.
// Never stored itself: a part's line break is derived from it and it from the line break.
class CQYioInsertKind : public virtual CQ8FlgStr {
 public:
  CQYioInsertKind();
  int Set(const char* text) override;
  void Clear() override;

  bool IsKind0() const;
  bool IsKind1() const;
  bool IsKind2() const;
  bool IsKind3() const;
};

// A comma-separated list of part ids with a read cursor. Empty tokens are passed over, blanks
// are not trimmed, and a token is handed out whole whatever its length.
class CXioKeyword : public CQ8String {
 public:
  // Every store puts the cursor back at the start.
  int SetN(const char* text, size_t n) override;
  void Clear() override;

  // The next non-empty token, or null once the list is exhausted; the call after that starts
  // again at the first token. The pointer stays valid until the next call.
  const char* NextToken();
  // True when no non-empty token remains from the cursor. Either way the cursor is back at the
  // start afterwards.
  virtual bool HasNoKeyword();

 private:
  static constexpr size_t kAtEnd = static_cast<size_t>(-1);
  // From the cursor: the next non-empty token into *token, moving the cursor past it (kAtEnd
  // when the list ran out). Empty when none is left.
  void Extract(std::string* token);

  size_t cursor_ = 0;
  std::string token_;
};
