// Choice parts: one check box with a caption (kind "7"), a group of radio buttons (kind "8"), a
// drop-down or list box (kind "9"). "preval" holds the choice (the chosen option's text; for the
// check box any non-empty text means ticked); "selval" holds what is offered (the options
// separated by TAB; the check box's caption). The read-only state is stored by the presence of
// the control's tag: a read-only part stores an empty definition.
#pragma once

#include <array>

#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "formparts/cqyhioformparts.h"
#include "formparts/cqyhioformpartsvalues.h"

class CQYHioFormPartsCheckbox : public CQYHioFormParts {
 public:
  CQYHioFormPartsCheckbox();

  void Clear() override;
  // A check box whose value is the caption, or "#" without one; read-only, a small image.
  int MakeHtml(CQ8String* out, bool full) override;
  // An INPUT tag: named or not; always editable.
  int ParseTag(const char* tag) override;

 private:
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
};

class CQYHioFormPartsRadio : public CQYHioFormParts {
 public:
  CQYHioFormPartsRadio();

  // "selval" adds an option without its TABs (a text already offered is not added again);
  // others to the base.
  int SetValue(const char* key, const char* value) override;
  void Clear() override;
  // Joins the options into "selval" with TABs (an empty list leaves it), checks, then the bare
  // control.
  int BuildHtmlParts() override;
  // Splits "selval" at every TAB into the options, then reads the tag.
  int AnalyzeHtmlParts() override;
  // One button per option, named "smp<id>" when the part is not named so that the buttons of
  // one part stay exclusive; read-only, one small image per option.
  int MakeHtml(CQ8String* out, bool full) override;
  // An INPUT tag: named unless its name is empty or begins with "smp"; always editable.
  int ParseTag(const char* tag) override;

  const CQ8IndexString& options() const { return options_; }

 protected:
  // Whether the option at the position is the chosen one (compared byte for byte, unescaped).
  bool IsChosen(int position) const;

 private:
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  CQ8IndexString options_;
};

class CQYHioFormPartsSelect : public CQYHioFormPartsRadio {
 public:
  CQYHioFormPartsSelect();

  // "seltype"; "rows" (kQ8NegativeRows for a negative count, which stays stored); "selval" adds
  // an option; others to the base.
  int SetValue(const char* key, const char* value) override;
  // Kind "9", 2 rows, a drop-down.
  void Clear() override;
  // The base keys, then "seltype" and "rows".
  int WriteData(CQ8Data* data) override;
  // A drop-down, and a list box of one row, read back as a drop-down without rows.
  int ReadData(CQ8Data* data) override;
  int MakeHtml(CQ8String* out, bool full) override;
  // A SELECT tag: named or not; always editable.
  int ParseTag(const char* tag) override;

  const CQ8Int& rows() const { return rows_; }
  const CQYHioFormPartsSelectType& seltype() const { return seltype_; }

 private:
  // The members this class adds, in the order of the record (cqyhioformpartschoice.cpp).
  std::array<CQ8Member, 2> Members();
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  CQ8Int rows_;
  CQYHioFormPartsSelectType seltype_;
};
