// The number part (kind "5"): a box for a whole number of up to twelve digits, with an optional
// unit shown before or after it and a lower and an upper bound that the preset value must keep.
// The box's width follows from the lengths of the bounds. The calculated part derives from it.
#pragma once

#include <array>
#include <string>

#include "core/cq8string.h"
#include "formparts/cqyhioformparts.h"
#include "formparts/cqyhioformpartsvalues.h"

class CQYHioFormPartsNumber : public CQYHioFormParts {
 public:
  CQYHioFormPartsNumber();

  // "unit", "unitarrange", "minval", "maxval" (any case); others to the base.
  int SetValue(const char* key, const char* value) override;
  // Kind "5", no unit, unit on the left, bounds -999999999999 and 999999999999.
  void Clear() override;
  // The base keys, then "unit", "unitarrange", "minval", "maxval".
  int WriteData(CQ8Data* data) override;
  // A record without "minval" or "maxval" has no such bound (a new part has the defaults).
  int ReadData(CQ8Data* data) override;
  // No label: -200; bounds reversed: kFpBoundsReversed; a value that is no whole number of at
  // most 12 digits: its value code; outside a set bound: kFpOutOfBounds; then the base rule.
  int CheckDefinition() override;
  int GetTextLength() override;
  // The label, the unit (left), the value, the unit (right): each non-empty one and a blank.
  int AppendText(std::string* buffer) override;
  int MakeHtml(CQ8String* out, bool full) override;
  // An INPUT tag: named or not, read-only or not; the box's size is not read back.
  int ParseTag(const char* tag) override;

  const CQ8ShortStr& unit() const { return unit_; }
  const CQYHioFormPartsDivArrange& unitarrange() const { return unitarrange_; }
  const CQ8Double& minval() const { return minval_; }
  const CQ8Double& maxval() const { return maxval_; }

 protected:
  // The box's maxlength and size (size grows by the user agent read at this call).
  void BoxLength(int* maxlength, int* size) const;

 private:
  // The members this class adds, in the order of the record (cqyhioformpartsnumber.cpp).
  std::array<CQ8Member, 4> Members();
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  CQ8ShortStr unit_;
  CQYHioFormPartsDivArrange unitarrange_;
  CQ8Double minval_;
  CQ8Double maxval_;
};
