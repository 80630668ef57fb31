// Text input parts: a one-line text box (kind "3") and a multi-line text area (kind "4"). The
// text is the part's preset value. The box's width (the area's columns and rows) are attributes
// of the stored definition's tag, not record keys, and are read back from it.
#pragma once

#include <array>
#include <cstdint>

#include "core/cq8string.h"
#include "formparts/cqyhioformparts.h"

class CQYHioFormPartsInput : public CQYHioFormParts {
 public:
  CQYHioFormPartsInput();

  // "maxlen" sets the width (any case); others to the base.
  int SetValue(const char* key, const char* value) override;
  void Clear() override;
  // Cuts the preset value to the value limit (never splitting a character), then reads the tag.
  int AnalyzeHtmlParts() override;
  int MakeHtml(CQ8String* out, bool full) override;
  // An INPUT tag: its size, its name (named or not) and the word "readonly".
  int ParseTag(const char* tag) override;

  // The width ("size"; the columns of a text area). At most 9 digits.
  const CQ8Int& size() const { return size_; }
  // Bytes of the preset value a read keeps, plus one; 0 keeps it whole.
  int32_t value_limit() const { return value_limit_; }

 protected:
  void set_value_limit(int32_t limit) { value_limit_ = limit; }

  CQ8Int size_;

 private:
  // The members this class adds (cqyhioformpartsinput.cpp).
  std::array<CQ8Member, 1> Members();
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  int32_t value_limit_ = 256;
};

class CQYHioFormPartsTextarea : public CQYHioFormPartsInput {
 public:
  CQYHioFormPartsTextarea();

  // "rows" and "maxlen" (the columns), any case; others to the base.
  int SetValue(const char* key, const char* value) override;
  // Kind "4", 40 columns and 10 rows.
  void Clear() override;
  // The full fragment starts the value on the line after the start tag: a browser drops one
  // line feed there, so a value that begins with a line break keeps it.
  int MakeHtml(CQ8String* out, bool full) override;
  // A TEXTAREA tag: cols, rows, its name and the word "readonly".
  int ParseTag(const char* tag) override;

  const CQ8Int& rows() const { return rows_; }

 private:
  // The members this class adds (cqyhioformpartsinput.cpp).
  std::array<CQ8Member, 1> Members();
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  CQ8Int rows_;
};
