/*
 * Checks the calculated part from stored formula to displayed result. A formula is one text in
 * "selval": either an operator, a colon and two operands, with "c" before a constant, or a plain
 * list of part ids to sum. ReadData or AnalyzeHtmlParts splits that text into members, Recalculate
 * works from those members and looks up operands among the form's parts, and the outcome lands in
 * "preval", which the rendering shows. Tests that recalculate therefore analyse each calculated
 * part first, including those that serve only as operands.
 */
#include "formparts/cqyhioformpartsautocal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/object/result_codes.h"
#include "formparts/cqyhioformpartsnumber.h"
#include "formparts/cqyhioformpartss.h"
#include "formparts/formparts_codes.h"
#include "tests/formparts/kinds_fixture.h"

namespace q8test {
namespace {

using std::string;
using Values = std::vector<std::pair<string, string>>;

// A form in memory: parts of the given kinds and ids, each with its values.
struct PartDef {
  // Ids need not be unique or positive; some cases repeat one or use -2 on purpose.
  int id;
  // The kind code as AddPart takes it; "11" yields the calculated part that Calc casts to.
  const char* kind;
  Values values;
};

// Owns the parts for the length of a test, so the pointers from Calc and parts() are good only
// while the Form lives.
class Form {
 public:
  explicit Form(const std::vector<PartDef>& defs) {
    for (const PartDef& def : defs) {
      // The ASSERT macros return from the function and cannot be used in a constructor, hence
      // EXPECT here.
      EXPECT_EQ(parts_.AddPart(def.kind), 0);
      CQYHioFormParts* part = parts_.part(parts_.count() - 1);
      part->SetObjID(def.id);
      SetValues(part, def.values);
    }
  }
  // Returns the first part with this id, or null if there is none or if that part is of another
  // kind.
  CQYHioFormPartsAutoCal* Calc(int id) {
    for (int k = 0; k < parts_.count(); ++k) {
      if (parts_.part(k)->GetObjID() == id) {
        return dynamic_cast<CQYHioFormPartsAutoCal*>(parts_.part(k));
      }
    }
    return nullptr;
  }
  CQYHioFormPartss* parts() { return &parts_; }

 private:
  CQYHioFormPartss parts_;
};

// The formula as the definition stores it, read back into the members.
Values Formula(const char* formula, const char* decimals = "0") {
  // Only the formula text is set here, not the operand members, so a part built from this needs
  // AnalyzeHtmlParts before it can calculate.
  return {{"Name", "calc"}, {"selval", formula}, {"decimalpoint", decimals}};
}

// Puts nothing but the formula into the record, so whatever else the part holds afterwards was set
// earlier or is a default.
void ReadFormula(CQYHioFormPartsAutoCal* part, const char* formula) {
  MemoryRecord record("9");
  record.Put("selval", formula);
  EXPECT_EQ(part->ReadData(record.data()), 0);
}

TEST(CalculatedPartTest, FormulaIsStoredAndReadBack) {
  struct Case {
    const char* name;
    Values values;
    std::vector<int> sum;
    string formula;
  };
  // In the first row operator 3 is division, value type 0 makes operand one a reference to part 4,
  // and type 1 makes operand two the constant 2, giving "3:4,c2". A sum has no operator and no
  // colon, which is how the reader tells the two forms apart.
  const Case kCases[] = {
      {"part divided by constant",
       {{"calopt", "3"},
        {"valtype1", "0"},
        {"selval1", "4"},
        {"valtype2", "1"},
        {"constval2", "2"}},
       {},
       "3:4,c2"},
      {"constant minus part",
       {{"calopt", "1"}, {"valtype1", "1"}, {"constval1", "-7"}, {"selval2", "12"}},
       {},
       "1:c-7,12"},
      {"sum", {{"caltype", "1"}}, {2, 5, 9}, "2,5,9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsAutoCal part;
    part.SetObjID(9);
    // The result 99 is there to prove that it stays out of the record below.
    SetValues(&part, {{"Name", "calc"}, {"preval", "99"}});
    SetValues(&part, c.values);
    for (int id : c.sum) part.AddToSum(id);
    MemoryRecord record("9");
    ASSERT_EQ(part.WriteData(record.data()), 0);
    EXPECT_EQ(record.Item("selval"), c.formula);
    EXPECT_EQ(record.Item("htmlparts"), "<absent>");
    EXPECT_EQ(record.Item("preval"), "<absent>");  // an editable form holds no result
    CQYHioFormPartsAutoCal back;
    back.SetObjID(9);
    ASSERT_EQ(back.ReadData(record.data()), 0);
    for (const char* key : {"caltype", "calopt", "valtype1", "valtype2"}) {
      const CQ8String* want = nullptr;
      const CQ8String* got = nullptr;
      if (string(key) == "caltype") want = &part.caltype(), got = &back.caltype();
      if (string(key) == "calopt") want = &part.calopt(), got = &back.calopt();
      if (string(key) == "valtype1") want = &part.valtype1(), got = &back.valtype1();
      if (string(key) == "valtype2") want = &part.valtype2(), got = &back.valtype2();
      EXPECT_STREQ(got->Get(), want->Get()) << key;
    }
    // A constant first operand leaves no part reference behind, so "1:c-7,12" must read back with
    // 0 here.
    EXPECT_EQ(back.selval1().GetInt(), part.valtype1().IsPartRef() ? part.selval1().GetInt() : 0);
    EXPECT_EQ(back.constval2().GetInt(), part.constval2().GetInt());
    EXPECT_EQ(back.sum_list().count(), static_cast<int>(c.sum.size()));
  }
}

TEST(CalculatedPartTest, StoredFormulaEdgeCases) {
  CQYHioFormPartsAutoCal sum;
  // Empty entries between, before and after the commas are skipped, which leaves 2, 5 and 9.
  ReadFormula(&sum, ",2,,5,,9,");
  ASSERT_EQ(sum.sum_list().count(), 3);
  EXPECT_EQ(sum.sum_list().item(2)->GetObjID(), 9);
  EXPECT_TRUE(sum.caltype().IsOn());

  // A refused operator: the read still succeeds; the operands keep what they had.
  CQYHioFormPartsAutoCal bad;
  // Preset so that a partial read would show: had the operands of "9:4,c2" been taken despite the
  // bad operator, this 6 would be a 4 and the second constant a 2.
  SetValues(&bad, {{"selval1", "6"}});
  ReadFormula(&bad, "9:4,c2");
  EXPECT_STREQ(bad.calopt().Get(), "0");
  EXPECT_STREQ(bad.selval1().Get(), "6");
  EXPECT_STREQ(bad.constval2().Get(), "");

  // Without a comma the second operand is an empty part reference.
  CQYHioFormPartsAutoCal one;
  ReadFormula(&one, "2:c3");
  EXPECT_STREQ(one.constval1().Get(), "3");
  EXPECT_STREQ(one.valtype2().Get(), "0");
  EXPECT_STREQ(one.selval2().Get(), "");
}

TEST(CalculatedPartTest, DefinitionChecks) {
  struct Case {
    const char* name;
    Values values;
    int result;
  };
  // Rows without a value type count as part references, and part id 0 is as good as none. A
  // constant 0 is refused as second operand for division only.
  const Case kCases[] = {
      {"empty first constant", {{"valtype1", "1"}, {"selval2", "2"}}, kFpOperandMissing},
      {"first part 0", {{"selval1", "0"}, {"selval2", "2"}}, kFpOperandMissing},
      {"second part missing", {{"selval1", "1"}}, kFpOperandMissing},
      {"divide by constant 0",
       {{"selval1", "1"}, {"valtype2", "1"}, {"constval2", "0"}, {"calopt", "3"}},
       kFpDivideByZero},
      {"multiply by constant 0",
       {{"selval1", "1"}, {"valtype2", "1"}, {"constval2", "0"}, {"calopt", "2"}},
       0},
      {"empty sum", {{"caltype", "1"}}, kFpEmptySum},
      {"no label", {{"Name", ""}, {"selval1", "1"}, {"selval2", "2"}}, kValueRequired},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsAutoCal part;
    SetValues(&part, {{"Name", "calc"}});
    // Applied after the default label, so the last row can blank it.
    SetValues(&part, c.values);
    EXPECT_EQ(part.BuildHtmlParts(), c.result);
  }
}

string Printf(const char* format, double value) {
  // Roomy enough for the 96-digit number that the overflow test prints.
  char text[512];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

TEST(CalculatedPartTest, RecalculatesFromTheOtherParts) {
  struct Case {
    const char* name;
    std::vector<PartDef> parts;
    int result;
    string preval;  // "preval" of part 9 afterwards
  };
  // Failing rows expect "old", the value set before the run, because an error must leave the last
  // result alone. In the diamond, parts 7 and 8 give 10+1 and 10+2, so part 9 gets 23; reaching
  // part 5 twice is fine, and only a part that depends on itself counts as a circle. The sum row
  // adds 4, -1 and 10, with missing part 7 as 0, to make 13. Results that round to zero lose their
  // minus sign.
  const Case kCases[] = {
      {"10 / 3 with one decimal",
       {{2, "5", {{"preval", "10"}}},
        {5, "5", {{"preval", "3"}}},
        {9, "11", Formula("3:2,5", "1")}},
       0,
       "3.3"},
      // The runtime's rounding: halves to even, and 1/8 is 0.125 exactly.
      {"5 / 2 without decimals", {{9, "11", Formula("3:c5,c2")}}, 0, "2"},
      {"1 / 8 with two decimals", {{9, "11", Formula("3:c1,c8", "2")}}, 0, "0.12"},
      {"number operands that are no whole numbers count 0",
       {{2, "5", {{"preval", "1.5"}}}, {5, "5", {{"preval", "x"}}}, {9, "11", Formula("0:2,5")}},
       0,
       "0"},
      {"missing part and other kinds count 0",
       {{2, "3", {{"preval", "7"}}}, {9, "11", Formula("0:2,4")}},
       0,
       "0"},
      // A calculated operand gives its unrounded value.
      {"p8 = 10/3 shown as 3, p9 = p8 x 3",
       {{8, "11", Formula("3:c10,c3")}, {9, "11", Formula("2:8,c3")}},
       0,
       "10"},
      {"diamond is no circle",
       {{5, "5", {{"preval", "10"}}},
        {7, "11", Formula("0:5,c1")},
        {8, "11", Formula("0:5,c2")},
        {9, "11", Formula("0:7,8")}},
       0,
       "23"},
      {"sum over parts, duplicate ids counted each",
       {{2, "5", {{"preval", "4"}}},
        {5, "5", {{"preval", "-1"}}},
        {5, "5", {{"preval", "10"}}},
        {3, "5", {{"preval", "100"}}},
        {9, "11", Formula("2,5,7")}},
       0,
       "13"},
      {"-0.4 shows as 0", {{5, "5", {{"preval", "-2"}}}, {9, "11", Formula("3:5,c5")}}, 0, "0"},
      {"-0.4 with one decimal",
       {{5, "5", {{"preval", "-2"}}}, {9, "11", Formula("3:5,c5", "1")}},
       0,
       "-0.4"},
      {"-0.001 with two decimals", {{9, "11", Formula("3:c-1,c1000", "2")}}, 0, "0.00"},
      {"self", {{9, "11", Formula("0:9,c1")}}, kFpSelfReference, "old"},
      {"self through another part",
       {{8, "11", Formula("0:9,c1")}, {9, "11", Formula("0:8,c1")}},
       kFpSelfReference,
       "old"},
      {"circle not through the part",
       {{7, "11", Formula("0:8,c1")}, {8, "11", Formula("0:7,c1")}, {9, "11", Formula("0:7,c1")}},
       kFpSelfReference,
       "old"},
      {"self in a sum",
       {{2, "5", {{"preval", "1"}}}, {9, "11", Formula("2,9")}},
       kFpSelfReference,
       "old"},
      {"divide by a part of 0",
       {{5, "5", {{"preval", "0"}}}, {9, "11", Formula("3:c1,5")}},
       kFpDivideByZero,
       "old"},
      {"hidden parts are no operands",
       {{-2, "5", {{"preval", "5"}}}, {9, "11", Formula("0:2,c1")}},
       0,
       "1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Form form(c.parts);
    // The members come from the stored formula, as after a load.
    for (const PartDef& def : c.parts) {
      // Other kinds have no formula to analyse, and Calc would return null for them.
      if (string(def.kind) != "11") continue;
      CQYHioFormPartsAutoCal* calc = form.Calc(def.id);
      ASSERT_NE(calc, nullptr);
      ASSERT_EQ(calc->AnalyzeHtmlParts(), 0);
    }
    // Part 9 is the one under test in each row; the others only feed it.
    CQYHioFormPartsAutoCal* target = form.Calc(9);
    // No successful row expects this text, so it cannot be mistaken for a calculated result.
    target->SetPreval("old");
    EXPECT_EQ(target->Recalculate(form.parts()), c.result);
    EXPECT_STREQ(target->preval().Get(), c.preval.c_str());
  }
}

TEST(CalculatedPartTest, LargeResultsAreWholeAndOverflowFails) {
  const char* big = "999999999999";
  // Each part squares the one before it. Part 4 is therefore the eighth power of part 1, close to
  // 1e96, part 5 is about 1e192, and part 6 would need about 1e384, past the largest double at
  // roughly 1.8e308.
  Form form({{1, "5", {{"preval", big}}},
             {2, "11", Formula("2:1,1")},
             {3, "11", Formula("2:2,2")},
             {4, "11", Formula("2:3,3")},
             {5, "11", Formula("2:4,4")},
             {6, "11", Formula("2:5,5")}});
  for (int id = 2; id <= 6; ++id) ASSERT_EQ(form.Calc(id)->AnalyzeHtmlParts(), 0);
  ASSERT_EQ(form.Calc(4)->Recalculate(form.parts()), 0);
  double value = 999999999999.0;
  // Squares three times in the same order as parts 2, 3 and 4, so the rounding of each step
  // matches and the digits can be compared exactly.
  for (int square = 0; square < 3; ++square) value *= value;
  EXPECT_EQ(form.Calc(4)->preval().Get(), Printf("%0.0f", value));  // 96 digits, none lost
  form.Calc(6)->SetPreval("kept");
  // Overflow shares its result code with division by zero, and the earlier result stays.
  EXPECT_EQ(form.Calc(6)->Recalculate(form.parts()), kFpDivideByZero);  // beyond a double
  EXPECT_STREQ(form.Calc(6)->preval().Get(), "kept");
  // Without a form there is nothing to work from: the call succeeds and changes nothing.
  EXPECT_EQ(form.Calc(6)->Recalculate(nullptr), 0);
  EXPECT_STREQ(form.Calc(6)->preval().Get(), "kept");
}

TEST(CalculatedPartTest, ShowsResultAsTextBesideTheUnit) {
  struct Case {
    const char* name;
    Values values;
    string full;
  };
  // While the result is empty, the bytes 81 40 hold its place, after a unit on the left and before
  // one on the right; the row with "12" has none. The unit sits left unless "unitarrange" says
  // otherwise, and its angle brackets are escaped.
  const Case kCases[] = {
      {"empty, unit left",
       {{"unit", "yen"}},
       "<FONT size=\"2\">Total</FONT><FONT size=\"2\"> yen\x81\x40</FONT>"},
      {"empty, unit right",
       {{"unit", "yen"}, {"unitarrange", "right"}},
       "<FONT size=\"2\">Total</FONT><FONT size=\"2\">\x81\x40yen</FONT>"},
      {"no label",
       {{"unit", "<y>"}, {"Name", ""}, {"preval", "12"}},
       "<FONT size=\"2\">&#60;y&#62;12</FONT>"},
      {"required shows no mark",
       {{"hissuchk", "1"}, {"preval", "1.5"}},
       "<FONT size=\"2\">Total</FONT><FONT size=\"2\">1.5</FONT>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQYHioFormPartsAutoCal part;
    part.SetObjID(9);
    part.set_named(true);
    SetValues(&part, {{"Name", "Total"}, {"namehide", "0"}});
    // Comes second so that a row can override the shared label, as the one with an empty "Name"
    // does.
    SetValues(&part, c.values);
    EXPECT_EQ(Html(&part, false), "");
    EXPECT_EQ(Html(&part, true), c.full);
  }
}

TEST(CalculatedPartTest, ReadLeavesTheReadOnlyFlagAlone) {
  for (bool readOnly : {false, true}) {
    CQYHioFormPartsAutoCal part;
    part.SetObjID(9);
    // Loading an attachment part as view-only makes it read-only; a calculated part must keep
    // whichever flag it had, so both settings are tried.
    part.set_view_only(true);
    part.set_read_only(readOnly);
    ReadFormula(&part, "0:1,c1");
    EXPECT_EQ(part.read_only(), readOnly);
  }
  // A recalculation shows at once.
  Form form({{9, "11", Formula("0:c1,c1")}});
  CQYHioFormPartsAutoCal* part = form.Calc(9);
  ASSERT_EQ(part->AnalyzeHtmlParts(), 0);
  // Rendered once before the calculation, so that reusing this markup afterwards would fail the
  // comparison. The constants 1 and 1 then give the "2" checked at the end.
  const string before = part->GetHtml();
  ASSERT_EQ(part->Recalculate(form.parts()), 0);
  EXPECT_NE(part->GetHtml(), before);
  EXPECT_STREQ(part->GetValueText(), "2");
}

}  // namespace
}  // namespace q8test
