// Static-text parts: a heading, note or instruction drawn with a font size, colour, bold, italic,
// underline and alignment. The text is the part's label. The style has no record keys of its
// own: it lives in the stored definition as the text's opening tags and is read back tag by tag.
// Kind "1" and kind "2" behave alike and differ only in the kind their Clear sets.
#pragma once

#include <array>

#include "formparts/cqyhioformparts.h"
#include "formparts/cqyhioformpartsvalues.h"

class CQYHioFormPartsStr : public CQYHioFormParts {
 public:
  CQYHioFormPartsStr();

  // "fsize", "fcolor", "bold", "italic", "underline", "arrange" (any case); others to the base.
  int SetValue(const char* key, const char* value) override;
  // Always the text: a static text's label is what it shows, hidden or not.
  const char* GetName() override;
  void Clear() override;
  // A centred or right-aligned text ends its line: an insert kind "2" becomes "1" first.
  int WriteData(CQ8Data* data) override;
  bool IsAligned() override;
  // Bare: the opening tags only (DIV, FONT, B, I, U). Full: the text, closed in reverse order.
  int MakeHtml(CQ8String* out, bool full) override;
  // FONT size/color, B or STRONG, I or EM, U, DIV align; any other tag kQ8UnknownKey.
  int ParseTag(const char* tag) override;

  const CQYHioFormPartsFontSize& fsize() const { return fsize_; }
  const CQYHioFormPartsFontColor& fcolor() const { return fcolor_; }
  const CiofUseFlg& bold() const { return bold_; }
  const CiofUseFlg& italic() const { return italic_; }
  const CiofUseFlg& underline() const { return underline_; }
  const CQYHioFormPartsArrange& arrange() const { return arrange_; }

 private:
  // The members this class adds (cqyhioformpartsstr.cpp).
  std::array<CQ8Member, 6> Members();
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  CQYHioFormPartsFontSize fsize_;
  CQYHioFormPartsFontColor fcolor_;
  CiofUseFlg bold_;
  CiofUseFlg italic_;
  CiofUseFlg underline_;
  CQYHioFormPartsArrange arrange_;
};

class CQYHioFormPartsStrs : public CQYHioFormPartsStr {
 public:
  CQYHioFormPartsStrs();
  void Clear() override;

 private:
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
};
