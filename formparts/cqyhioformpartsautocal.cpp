/*
 * Computes a number from other parts of the form and shows it as text. BuildHtmlParts composes the
 * formula text in selval_ from the operand members or the sum list, and AnalyzeHtmlParts takes
 * that text apart into the same members. Recalculate works from the members, not from the text,
 * and leaves the formatted result in preval_, which MakeHtml displays without computing anything.
 * CalculateIn, OperandValue and PartValue call one another for nested calculated parts and share
 * one chain of ids, which stops circles.
 */
#include "formparts/cqyhioformpartsautocal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/cqyhioformpartss.h"
#include "formparts/formparts_codes.h"
#include "formparts/html.h"
#include "formparts/partrender.h"

namespace {

// What an empty result shows: one full-width blank, so that the cell keeps its height.
constexpr char kFullWidthBlank[] = "\x81\x40";

// "-0", "-0.0" or "-0.00": a tiny negative result rounded away. Shown without its sign.
void DropNegativeZeroSign(std::string* text) {
  if (text->size() < 2 || (*text)[0] != '-') return;
  // A digit other than 0 keeps the sign: "-0.00" becomes "0.00", while "-0.05" stays as it is.
  if (text->find_first_not_of("0.", 1) == std::string::npos) text->erase(0, 1);
}

}  // namespace

CQYHioFormPartsAutoCal::CQYHioFormPartsAutoCal() { ClearOwn(); }

// Only the decimals are an item of the record, written after the number part's keys and read
// after them, a refused one passed over. The formula's pieces live in "selval": composed into it
// by BuildHtmlParts, read back from it by AnalyzeHtmlParts.
//
// Beyond the table: the sum list, a list of ids with no key of its own (AddToSum, the formula),
// which Clear empties with the members.
std::array<CQ8Member, 9> CQYHioFormPartsAutoCal::Members() {
  // The addresses belong to this object, so the table is built on each call. SetValue, ClearOwn,
  // WriteData and ReadData all work through it.
  return {{
      {"decimalpoint", &decimalpoint_, kMemberLenient},
      {"caltype", &caltype_, kPartNotStored},
      {"valtype1", &valtype1_, kPartNotStored},
      {"valtype2", &valtype2_, kPartNotStored},
      {"calopt", &calopt_, kPartNotStored},
      {"selval1", &selval1_, kPartNotStored},
      {"constval1", &constval1_, kPartNotStored},
      {"selval2", &selval2_, kPartNotStored},
      {"constval2", &constval2_, kPartNotStored},
  }};
}

int CQYHioFormPartsAutoCal::SetValue(const char* key, const char* value) {
  const auto members = Members();  // the entry found points into it
  if (const CQ8Member* member = FindMember(members, key)) return SetPartMember(*member, value);
  return CQYHioFormPartsNumber::SetValue(key, value);
}

void CQYHioFormPartsAutoCal::Clear() {
  CQYHioFormPartsNumber::Clear();
  ClearOwn();
}

void CQYHioFormPartsAutoCal::ClearOwn() {
  type_.Set("11");
  ClearMembers(Members());
  sum_list_.Clear();
}

int CQYHioFormPartsAutoCal::WriteData(CQ8Data* data) {
  // A write of the line break alone (SetBr) touches no other item of the record.
  const bool onlyBr = only_br();
  if (int rc = CQYHioFormPartsNumber::WriteData(data); rc != 0 || onlyBr) return rc;
  return WriteMembers(data, Members(), 0, kPartNotStored);
}

int CQYHioFormPartsAutoCal::ReadData(CQ8Data* data) {
  if (int rc = CQYHioFormPartsNumber::ReadData(data)) return rc;
  ReadMembers(data, Members(), 0, kPartNotStored);
  EmptyCaches();
  return 0;
}

int CQYHioFormPartsAutoCal::CheckDefinition() {
  if (name_.IsEmpty()) return kValueRequired;
  // Goes straight to the general part's rule and passes over the number part's.
  return CQYHioFormParts::CheckDefinition();
}

int CQYHioFormPartsAutoCal::ComposeOperand(const CQYHioFormPartsCalValType& valtype,
                                           const CQ8Id& id, const CQ8Int& constant,
                                           std::string* out) const {
  if (valtype.IsPartRef()) {
    if (id.GetInt() == 0) return kFpOperandMissing;
    *out = std::to_string(id.GetInt());
  } else {
    // Tests for emptiness, not for 0: the constant 0 is a valid operand and gives "c0", whereas a
    // part id of 0 means that no part was chosen.
    if (constant.IsEmpty()) return kFpOperandMissing;
    *out = "c" + std::to_string(constant.GetInt());
  }
  return 0;
}

int CQYHioFormPartsAutoCal::BuildHtmlParts() {
  std::string formula;
  if (!caltype_.IsOn()) {
    std::string first;
    std::string second;
    if (int rc = ComposeOperand(valtype1_, selval1_, constval1_, &first)) return rc;
    if (int rc = ComposeOperand(valtype2_, selval2_, constval2_, &second)) return rc;
    // Only a constant divisor can be judged here. The value of a part is known at calculation
    // time, where CalculateIn tests again.
    if (!valtype2_.IsPartRef() && calopt_.IsDivide() && constval2_.GetInt() == 0) {
      return kFpDivideByZero;
    }
    formula = std::to_string(calopt_.GetInt()) + ":" + first + "," + second;
  } else {
    if (sum_list_.count() == 0) return kFpEmptySum;
    for (int k = 0; k < sum_list_.count(); ++k) {
      const CQ8Object* element = sum_list_.item(k);
      if (!element) continue;
      // Looks at the text, not at k, so that a skipped first element leaves no leading comma.
      if (!formula.empty()) formula += ',';
      formula += std::to_string(element->GetObjID());
    }
  }
  if (int rc = selval_.Set(formula.c_str())) return rc;
  if (!read_only()) preval_.Set("");
  EmptyCaches();
  if (check()) {
    if (int rc = CheckDefinition()) return rc;
  }
  // The bare form of MakeHtml only clears its target, which keeps the stored definition empty.
  return MakeHtml(&htmlparts_, false);
}

int CQYHioFormPartsAutoCal::ReadOperand(const std::string& piece,
                                        CQYHioFormPartsCalValType* valtype, CQ8Id* id,
                                        CQ8Int* constant) {
  // The "c" tells a constant from a part id: "c2" is the constant 2, "2" is part 2. The kind is
  // set last, so a refused piece leaves it unchanged.
  if (!piece.empty() && piece[0] == 'c') {
    if (int rc = constant->Set(piece.c_str() + 1)) return rc;
    return valtype->Set("1");
  }
  if (int rc = id->Set(piece.c_str())) return rc;
  return valtype->Set("0");
}

int CQYHioFormPartsAutoCal::AnalyzeHtmlParts() {
  EmptyCaches();
  const std::string formula = selval_.Get();
  if (formula.empty()) return 0;
  const size_t colon = formula.find(':');
  // Only the two-operand form has a colon, so "2,5,9" is read as a sum. "3:4,c2" splits into
  // operator "3", first operand "4" and second operand "c2".
  if (colon == std::string::npos) {
    CXioKeyword ids;
    ids.Set(formula.c_str());
    while (const char* token = ids.NextToken()) sum_list_.AddID(ReadInt(token), false);
    return caltype_.Set("1");
  }
  if (int rc = calopt_.Set(formula.substr(0, colon).c_str())) return rc;
  const std::string rest = formula.substr(colon + 1);
  const size_t comma = rest.find(',');
  const std::string first = rest.substr(0, comma);
  // The missing comma needs its own case: npos + 1 wraps to 0, and substr would return the first
  // operand again as the second.
  const std::string second = comma == std::string::npos ? "" : rest.substr(comma + 1);
  if (int rc = ReadOperand(first, &valtype1_, &selval1_, &constval1_)) return rc;
  if (int rc = ReadOperand(second, &valtype2_, &selval2_, &constval2_)) return rc;
  return caltype_.Set("0");
}

int CQYHioFormPartsAutoCal::ParseHtmlParts() { return 0; }

int CQYHioFormPartsAutoCal::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  out->Clear();
  if (!full) return 0;
  std::string html;
  const bool labelled = AppendLabel(&html);
  const std::string unitText = partrender::Escaped(unit().Get());
  const bool unitRight = unitarrange().IsRight();
  html += "<FONT size=\"2\">";
  if (!unitText.empty() && !unitRight) {
    // The blank parts the label from a unit on the left; unit and result follow each other without
    // one.
    if (labelled) html += ' ';
    html += unitText;
  }
  html += partrender::Escaped(preval_.IsEmpty() ? kFullWidthBlank : preval_.Get());
  if (!unitText.empty() && unitRight) html += unitText;
  html += "</FONT>";
  return out->Set(html.c_str());
}

int CQYHioFormPartsAutoCal::AddToSum(int id) {
  const int rc = sum_list_.AddID(id, false);
  EmptyCaches();
  return rc;
}

int CQYHioFormPartsAutoCal::Recalculate(CQYHioFormPartss* parts) {
  if (!parts) return 0;
  double result = 0;
  // Returning before SetPreval keeps the former result when the calculation fails.
  if (int rc = Calculate(GetObjID(), parts, &result)) return rc;
  // A product of large operands can overflow; such a result has no decimal form to show.
  if (!std::isfinite(result)) return kFpDivideByZero;
  std::string text;
  decimalpoint_.Format(result, &text);
  // Has to follow the formatting, because only rounding turns a value such as -0.004 into "-0.00".
  DropNegativeZeroSign(&text);
  const int rc = SetPreval(text.c_str());
  EmptyCaches();
  return rc;
}

int CQYHioFormPartsAutoCal::Calculate(int selfId, CQYHioFormPartss* parts, double* result) {
  if (!parts || !result) return 0;
  std::vector<int> chain{selfId};
  // When the caller names another part as selfId, this part's own id joins the chain too, so that
  // a way back to either one is caught.
  if (GetObjID() != selfId) chain.push_back(GetObjID());
  return CalculateIn(&chain, parts, result);
}

int CQYHioFormPartsAutoCal::PartValue(CQYHioFormParts* part, std::vector<int>* chain,
                                      CQYHioFormPartss* parts, double* value) {
  *value = 0;
  const int id = part->GetObjID();
  if (id == 0) return 0;
  // For parts 5 and 6 that refer to each other, the chain is {5, 6} when 5 turns up again, and the
  // calculation ends here.
  if (std::find(chain->begin(), chain->end(), id) != chain->end()) return kFpSelfReference;
  if (part->type().IsNumber()) {
    // Text that IsInteger refuses counts as 0 and is no error.
    if (IsInteger(part->preval().Get())) *value = std::strtod(part->preval().Get(), nullptr);
    return 0;
  }
  if (part->type().IsAutoCal()) {
    auto* calculated = dynamic_cast<CQYHioFormPartsAutoCal*>(part);
    if (!calculated) return 0;
    // The id stays in the chain only while its part is being computed, and it is removed after a
    // failure as well. Two operands may therefore both use part 8. The nested result is computed
    // afresh and unrounded, so it does not depend on that part's preval.
    chain->push_back(id);
    const int rc = calculated->CalculateIn(chain, parts, value);
    chain->pop_back();
    return rc;
  }
  return 0;
}

int CQYHioFormPartsAutoCal::OperandValue(int id, std::vector<int>* chain, CQYHioFormPartss* parts,
                                         double* value) {
  *value = 0;
  if (id == 0) return 0;
  for (int k = 0; k < parts->count(); ++k) {
    // The cast is unchecked: the list must hold form parts only.
    auto* part = static_cast<CQYHioFormParts*>(parts->item(k));
    if (part && part->GetObjID() == id) return PartValue(part, chain, parts, value);
  }
  return 0;
}

int CQYHioFormPartsAutoCal::CalculateIn(std::vector<int>* chain, CQYHioFormPartss* parts,
                                        double* result) {
  *result = 0;
  if (caltype_.IsOn()) {
    if (sum_list_.count() == 0) return 0;
    double total = 0;
    // Walks the form's parts, not the list of ids: an id listed twice still counts its part once,
    // and an id without a part adds nothing.
    for (int k = 0; k < parts->count(); ++k) {
      auto* part = static_cast<CQYHioFormParts*>(parts->item(k));
      if (!part || sum_list_.NotContains(part->GetObjID())) continue;
      double value = 0;
      if (int rc = PartValue(part, chain, parts, &value)) return rc;
      total += value;
    }
    *result = total;
    return 0;
  }
  // The constants are only starting values. For a part reference OperandValue overwrites them,
  // with 0 when the part is not found.
  double a = constval1_.GetInt();
  double b = constval2_.GetInt();
  if (valtype1_.IsPartRef()) {
    if (int rc = OperandValue(selval1_.GetInt(), chain, parts, &a)) return rc;
  }
  if (valtype2_.IsPartRef()) {
    if (int rc = OperandValue(selval2_.GetInt(), chain, parts, &b)) return rc;
  }
  if (calopt_.Compare("1") == 0) {
    *result = a - b;
  } else if (calopt_.IsMultiply()) {
    *result = a * b;
  } else if (calopt_.IsDivide()) {
    // Catches a divisor taken from a part, for instance a number field left blank, before the
    // division yields infinity or NaN.
    if (b == 0) return kFpDivideByZero;
    *result = a / b;
  } else {
    *result = a + b;
  }
  return 0;
}
