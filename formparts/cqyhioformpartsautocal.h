// The calculated number part (kind "11"): a number the user does not type, computed from other
// parts of the same form: two operands (a part or a whole-number constant each) joined by + - x /,
// or the sum of a list of parts. A number part gives its entered value, another calculated part
// its own result computed on the spot. The formula is kept in "selval": "3:4,c2" (operator 3,
// part 4, constant 2) or "2,5,9" (the sum of parts 2, 5 and 9). The result goes into "preval"
// with 0, 1 or 2 decimals; the part shows it as text beside the unit and has no control.
#pragma once

#include <array>
#include <vector>

#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "formparts/cqyhioformpartsnumber.h"
#include "formparts/cqyhioformpartsvalues.h"

class CQYHioFormPartss;

class CQYHioFormPartsAutoCal : public CQYHioFormPartsNumber {
 public:
  CQYHioFormPartsAutoCal();

  // "decimalpoint", "caltype", "valtype1", "valtype2", "calopt", "selval1", "constval1",
  // "selval2", "constval2" (any case); others to the number part.
  int SetValue(const char* key, const char* value) override;
  void Clear() override;
  // The number part's keys (the formula in "selval"), then "decimalpoint".
  int WriteData(CQ8Data* data) override;
  int ReadData(CQ8Data* data) override;
  // No label: -200; then the base rule.
  int CheckDefinition() override;
  // Composes the formula into "selval" (kFpOperandMissing, kFpDivideByZero, kFpEmptySum); an
  // editable form holds no preset result. The stored definition stays empty.
  int BuildHtmlParts() override;
  // Reads the formula back from "selval". A refused piece ends the reading with its code; the
  // members after it keep their values.
  int AnalyzeHtmlParts() override;
  // The label, then unit and result (a full-width blank for no result) as text.
  int MakeHtml(CQ8String* out, bool full) override;
  // No stored control: nothing to read, and the read-only flag stays as it is.
  int ParseHtmlParts() override;

  // Computes the result against the parts and writes it into "preval" by the decimals. A null
  // list: 0, nothing changed. A failed calculation, or a result that is not a finite number
  // (kFpDivideByZero), leaves "preval" as it was.
  virtual int Recalculate(CQYHioFormPartss* parts);
  // The result in doubles. An operand that is the part selfId, or any calculated part this
  // calculation is already inside, fails with kFpSelfReference: a circle of calculated parts
  // ends instead of running on. A part reached twice along different operands is no circle.
  // A null list or result: 0, nothing computed.
  virtual int Calculate(int selfId, CQYHioFormPartss* parts, double* result);

  const CQYHioFormPartsDecimalPoint& decimalpoint() const { return decimalpoint_; }
  const CQYHioFormPartsCalculateType& caltype() const { return caltype_; }
  const CQYHioFormPartsCalValType& valtype1() const { return valtype1_; }
  const CQYHioFormPartsCalValType& valtype2() const { return valtype2_; }
  const CQYHioFormPartsOperator& calopt() const { return calopt_; }
  const CQ8Id& selval1() const { return selval1_; }
  const CQ8Int& constval1() const { return constval1_; }
  const CQ8Id& selval2() const { return selval2_; }
  const CQ8Int& constval2() const { return constval2_; }
  // The parts to add up, in order; AddToSum appends one (the list's AddID code).
  const CQ8Index& sum_list() const { return sum_list_; }
  int AddToSum(int id);

 private:
  // The members this class adds (cqyhioformpartsautocal.cpp).
  std::array<CQ8Member, 9> Members();
  // The members this class adds (and its kind), as Clear and the constructor set them.
  void ClearOwn();
  // The calculation with the calculated parts entered so far (innermost last).
  int CalculateIn(std::vector<int>* chain, CQYHioFormPartss* parts, double* result);
  // The value a part gives as an operand or a summand.
  int PartValue(CQYHioFormParts* part, std::vector<int>* chain, CQYHioFormPartss* parts,
                double* value);
  // The value of the first part with the id, as an operand; 0 without one.
  int OperandValue(int id, std::vector<int>* chain, CQYHioFormPartss* parts, double* value);
  // Composes one operand: kFpOperandMissing for an empty constant or a part id reading 0.
  int ComposeOperand(const CQYHioFormPartsCalValType& valtype, const CQ8Id& id,
                     const CQ8Int& constant, std::string* out) const;
  // Reads one operand piece ("4" or "c2") into the members.
  static int ReadOperand(const std::string& piece, CQYHioFormPartsCalValType* valtype, CQ8Id* id,
                         CQ8Int* constant);

  CQYHioFormPartsDecimalPoint decimalpoint_;
  CQYHioFormPartsCalculateType caltype_;
  CQYHioFormPartsCalValType valtype1_;
  CQYHioFormPartsCalValType valtype2_;
  CQYHioFormPartsOperator calopt_;
  CQ8Id selval1_;
  CQ8Int constval1_;
  CQ8Id selval2_;
  CQ8Int constval2_;
  CQ8Index sum_list_;
};
