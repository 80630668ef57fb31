// The date part (kind "6"): a year box (two or four digits), a month and a day drop-down, each
// followed by its Japanese unit character. While the form is edited the three values live in
// members of their own; the definition packs them into "preval" as two digits of month, two of
// day and the year text ("03152024", "031524"). Its value text writes the date with the year,
// month and day characters.
#pragma once

#include <array>
#include <string>

#include "core/cq8string.h"
#include "formparts/cqyhioformparts.h"
#include "formparts/cqyhioformpartsvalues.h"

class CQYHioFormPartsDate : public CQYHioFormParts {
 public:
  CQYHioFormPartsDate();

  // "yeartype", "year2", "year4", "selmonth", "selday" (any case); others to the base.
  int SetValue(const char* key, const char* value) override;
  void Clear() override;
  // The base keys, then "yeartype".
  int WriteData(CQ8Data* data) override;
  // "yeartype" first (a refused one fails the read before anything else is read), then the
  // base keys, whose analysis splits "preval" by that year type.
  int ReadData(CQ8Data* data) override;
  // "year" "fp" <id> (any case) sets the year text, "month"... the month, "day"... the day; any
  // other name kQ8UnknownKey.
  int SetFormValue(const char* name, const char* value) override;
  // In this order: the year's length (kFpYear4Length / kFpYear2Length, reported after the next
  // check), the year as a whole non-negative number (value codes, kQ8NegativeDateNumber), a set
  // month 1 to 12 and a set day 1 to 31 (kValueInvalidDate), the day within the month, then
  // the base rule.
  int CheckDefinition() override;
  // Sets "preval" and splits it into the members.
  int SetPreval(const char* text) override;
  // Packs the members into "preval" (emptied when none is set), checks, then the bare year box.
  int BuildHtmlParts() override;
  int AnalyzeHtmlParts() override;
  int MakeHtml(CQ8String* out, bool full) override;
  // An INPUT tag: named or not, read-only or not.
  int ParseTag(const char* tag) override;
  // The date with the year, month and day characters; a part not set shows a blank or nothing.
  int MakeValueText() override;

  // "preval" into the members: month (bytes 1-2), day (3-4), year text (5 on); a month or day
  // of 00 stays empty.
  void SplitValue();

  const CQYHioFormPartsYearType& yeartype() const { return yeartype_; }
  const CQ8ShortStr& year2() const { return year2_; }
  const CQ8ShortStr& year4() const { return year4_; }
  const CQ8Int& selmonth() const { return selmonth_; }
  const CQ8Int& selday() const { return selday_; }
  // year4 with a four-digit year type, else year2.
  const CQ8ShortStr& year_text() const { return yeartype_.IsFourDigit() ? year4_ : year2_; }

 private:
  // The members this class adds, "yeartype" first (cqyhioformpartsdate.cpp).
  std::array<CQ8Member, 5> Members();
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  CQ8ShortStr& YearText() { return yeartype_.IsFourDigit() ? year4_ : year2_; }
  // "year", "month" or "day" + "fp" + the id as a posted field is named.
  std::string PostedName(const char* field) const;
  // The same as the control is named: no id for id 0, "" when not named.
  std::string ControlName(const char* field) const;

  CQYHioFormPartsYearType yeartype_;
  CQ8ShortStr year2_;
  CQ8ShortStr year4_;
  CQ8Int selmonth_;
  CQ8Int selday_;
};
