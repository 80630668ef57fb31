/*
 * Stores texts into the form-part value classes and checks the return code together with the text
 * held afterwards. The accept-or-refuse tables go through RunCases, which takes a new object from
 * a Maker for each row, so no row depends on the one before it. In these tables a text over the
 * capacity leaves the earlier value, while one that fits but breaks the class rule usually puts
 * the default back. Other tests cover the yes/no tests, number formatting and a keyword list that
 * keeps a read position between calls.
 */
#include "formparts/cqyhioformpartsvalues.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// No preset: the case starts from a fresh object.
const char kFresh[] = "\x01";

// rc and expected describe the second Set. expected is checked after a refusal too, which is how a
// row tells a reset to the default from a value left alone.
struct SetCase {
  std::string prev;  // stored first (must pass), or kFresh
  std::string text;
  int rc;
  std::string expected;
};

using Maker = std::function<std::unique_ptr<CQ8String>()>;

// Hides the concrete class behind a factory, so one table runner serves different rules. The
// object is used and deleted through CQ8String, so T must derive from it and the base needs a
// virtual destructor.
template <class T>
Maker Make() {
  return [] { return std::unique_ptr<CQ8String>(new T); };
}

void RunCases(const Maker& make, const std::vector<SetCase>& cases, const char* family) {
  for (const auto& c : cases) {
    std::unique_ptr<CQ8String> v = make();
    if (c.prev != kFresh) {
      // A failed ASSERT returns from RunCases alone: the rest of this table is skipped, but the
      // calling test carries on with its next table.
      ASSERT_EQ(v->Set(c.prev.c_str()), kValueOk) << family << " " << c.prev;
    }
    EXPECT_EQ(v->Set(c.text.c_str()), c.rc) << family << " set \"" << c.text << "\"";
    EXPECT_EQ(std::string(v->Get()), c.expected) << family << " set \"" << c.text << "\"";
  }
}

TEST(FormPartValues, FreshValuesHoldTheirDefaults) {
  struct Fresh {
    const char* family;
    Maker make;
    const char* value;
  };
  const Fresh kCases[] = {
      {"type", Make<CQYHioFormPartsType>(), ""},
      {"fsize", Make<CQYHioFormPartsFontSize>(), "2"},
      {"fcolor", Make<CQYHioFormPartsFontColor>(), "#000000"},
      {"arrange", Make<CQYHioFormPartsArrange>(), "left"},
      {"unitarrange", Make<CQYHioFormPartsDivArrange>(), "left"},
      {"decimalpoint", Make<CQYHioFormPartsDecimalPoint>(), ""},
      {"yeartype", Make<CQYHioFormPartsYearType>(), "4"},
      {"seltype", Make<CQYHioFormPartsSelectType>(), "0"},
      {"caltype", Make<CQYHioFormPartsCalculateType>(), "0"},
      {"valtype", Make<CQYHioFormPartsCalValType>(), "0"},
      {"calopt", Make<CQYHioFormPartsOperator>(), "0"},
      {"hissuchk", Make<CXioCheckFlg>(), "0"},
      {"hide", Make<CiofHideFlg>(), "0"},
      {"use", Make<CiofUseFlg>(), "1"},
      {"inskind", Make<CQYioInsertKind>(), "0"},
  };
  for (const auto& c : kCases) {
    std::unique_ptr<CQ8String> v = c.make();
    EXPECT_STREQ(v->Get(), c.value) << c.family;
    v->Set("zz");  // refused by every rule but the colour's, which keeps a name
    // Clear has to bring back the class default, not an empty text: the colour holding "zz" reads
    // "#000000" again.
    v->Clear();
    EXPECT_STREQ(v->Get(), c.value) << c.family << " after Clear";
  }
}

// The range check uses the integer the text reads as, while the text is stored as given: "05"
// reads as 5 and stays "05". "12" fits the two bytes but is out of range, so it empties the value;
// "123" is refused for its length and the earlier "3" survives.
TEST(FormPartValues, KindAcceptsOneToElevenByIntegerReading) {
  RunCases(Make<CQYHioFormPartsType>(),
           {
               {kFresh, "1", kValueOk, "1"},
               {kFresh, "11", kValueOk, "11"},
               {kFresh, "05", kValueOk, "05"},
               {kFresh, "1x", kValueOk, "1x"},
               {"3", "12", kValueInvalid, ""},
               {"3", "0", kValueInvalid, ""},
               {"3", "", kValueInvalid, ""},
               {"3", "-1", kValueInvalid, ""},
               {"3", "abc", kValueTooLong, "3"},  // two bytes: the capacity refuses first
               {"3", "123", kValueTooLong, "3"},
           },
           "type");
}

// The tests compare text, not the integer reading, so "05" is a legal stored kind that answers
// false to IsNumber. Kind "1" matches none of the ten. Trying each held text against each test
// also catches a test that answers to a second kind.
TEST(FormPartValues, KindTestsMatchTheExactText) {
  using Test = bool (CQYHioFormPartsType::*)() const;
  const struct {
    const char* kind;
    Test test;
  } kTests[] = {
      {"2", &CQYHioFormPartsType::IsStrs},     {"3", &CQYHioFormPartsType::IsInput},
      {"4", &CQYHioFormPartsType::IsTextarea}, {"5", &CQYHioFormPartsType::IsNumber},
      {"6", &CQYHioFormPartsType::IsDate},     {"7", &CQYHioFormPartsType::IsCheckbox},
      {"8", &CQYHioFormPartsType::IsRadio},    {"9", &CQYHioFormPartsType::IsSelect},
      {"10", &CQYHioFormPartsType::IsAttach},  {"11", &CQYHioFormPartsType::IsAutoCal},
  };
  for (const char* held : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "05", ""}) {
    CQYHioFormPartsType type;
    type.Set(held);
    for (const auto& t : kTests) {
      EXPECT_EQ((type.*t.test)(), std::string(held) == t.kind) << held << " tested for " << t.kind;
    }
  }
}

// A size outside 1 to 7 falls back to "2". A colour is '#' with three or six hex digits, or a
// name, so "#ff00" with four digits is refused. Seven bytes fit; "#ff00000" has eight and leaves
// "navy" in place. An empty colour is accepted, yet stores the default.
TEST(FormPartValues, FontSizeAndColour) {
  RunCases(Make<CQYHioFormPartsFontSize>(),
           {
               {kFresh, "7", kValueOk, "7"},
               {kFresh, "1", kValueOk, "1"},
               {"5", "8", kValueInvalid, "2"},
               {"5", "0", kValueInvalid, "2"},
               {"5", "", kValueInvalid, "2"},
               {"5", "123", kValueTooLong, "5"},
           },
           "fsize");
  // The colour goes unescaped into an attribute: only colour notations pass.
  RunCases(Make<CQYHioFormPartsFontColor>(),
           {
               {kFresh, "#ff0000", kValueOk, "#ff0000"},
               {kFresh, "#F00", kValueOk, "#F00"},
               {kFresh, "navy", kValueOk, "navy"},
               {kFresh, "Magenta", kValueOk, "Magenta"},
               {"navy", "", kValueOk, "#000000"},
               {"navy", "\"><b>", kValueInvalid, "#000000"},
               {"navy", "#ff00", kValueInvalid, "#000000"},
               {"navy", "#gg0000", kValueInvalid, "#000000"},
               {"navy", "#", kValueInvalid, "#000000"},
               {"navy", "red 1", kValueInvalid, "#000000"},
               {"navy", "#ff00000", kValueTooLong, "navy"},
           },
           "fcolor");
}

// The choices match by exact text, case included: "Right" is refused, and so is "04" for the year
// type although it reads as 4.
TEST(FormPartValues, ChoicesOfFixedTexts) {
  RunCases(Make<CQYHioFormPartsArrange>(),
           {
               {kFresh, "center", kValueOk, "center"},
               {kFresh, "right", kValueOk, "right"},
               {"right", "left", kValueOk, "left"},
               {"center", "Right", kValueInvalid, "left"},
               {"center", "", kValueInvalid, "left"},
               {"center", "centered", kValueTooLong, "center"},
           },
           "arrange");
  RunCases(Make<CQYHioFormPartsDivArrange>(),
           {
               {kFresh, "right", kValueOk, "right"},
               {"right", "center", kValueInvalid, "left"},
           },
           "unitarrange");
  RunCases(Make<CQYHioFormPartsYearType>(),
           {
               {kFresh, "2", kValueOk, "2"},
               {"2", "3", kValueInvalid, "4"},
               {"2", "04", kValueInvalid, "4"},
           },
           "yeartype");
  for (const Maker& make : {Make<CQYHioFormPartsSelectType>(), Make<CQYHioFormPartsCalculateType>(),
                            Make<CQYHioFormPartsCalValType>()}) {
    RunCases(make,
             {
                 {kFresh, "1", kValueOk, "1"},
                 {"1", "2", kValueInvalid, "0"},
                 {"1", "", kValueInvalid, "0"},
                 {"1", "01", kValueInvalid, "0"},
             },
             "0/1 setting");
  }
  RunCases(Make<CQYHioFormPartsOperator>(),
           {
               {kFresh, "3", kValueOk, "3"},
               {"2", "4", kValueInvalid, "0"},
               {"2", "", kValueInvalid, "0"},
           },
           "calopt");
  RunCases(Make<CQYioInsertKind>(),
           {
               {kFresh, "2", kValueOk, "2"},
               {kFresh, "3", kValueOk, "3"},
               {"2", "4", kValueInvalid, "0"},
               {"2", "", kValueInvalid, "0"},
           },
           "inskind");
}

// The flags differ in what they do with an empty text: CXioCheckFlg accepts it and stores "0",
// while CiofHideFlg and CiofUseFlg keep it empty. CXioCheckFlg also goes by the integer reading,
// so it stores "00", where CiofHideFlg refuses "01".
TEST(FormPartValues, Flags) {
  RunCases(Make<CXioCheckFlg>(),
           {
               {kFresh, "1", kValueOk, "1"},
               {"1", "", kValueOk, "0"},
               {kFresh, "00", kValueOk, "00"},
               {"1", "2", kValueInvalid, "0"},
           },
           "hissuchk");
  RunCases(Make<CiofHideFlg>(),
           {
               {kFresh, "1", kValueOk, "1"},
               {"1", "", kValueOk, ""},
               {"1", "01", kValueInvalid, "0"},
               {"1", "yes", kValueInvalid, "0"},
           },
           "hide");
  // "checked" is translated on the way in and stored as "1". A refused text of legal length brings
  // back this flag's default "1", even when "0" was held before.
  RunCases(Make<CiofUseFlg>(),
           {
               {"0", "checked", kValueOk, "1"},
               {"1", "0", kValueOk, "0"},
               {"1", "", kValueOk, ""},
               {"0", "on", kValueInvalid, "1"},
               {"0", "Checked", kValueInvalid, "1"},
               {"0", "checkedx", kValueTooLong, "0"},
           },
           "use");

  const struct {
    const char* value;
    bool on;     // CXioCheckFlg, CiofUseFlg, caltype
    bool shown;  // CiofHideFlg
  } kTests[] = {{"1", true, false}, {"0", false, true}, {"", false, true}};
  for (const auto& t : kTests) {
    CXioCheckFlg check;
    CiofUseFlg use;
    CiofHideFlg hide;
    CQYHioFormPartsCalculateType caltype;
    // The base Set is named outright for this class and for caltype, where a plain Set of an empty
    // text ends as "0" in the tables above.
    check.CQ8String::Set(t.value);
    use.Set(t.value);
    hide.Set(t.value);
    caltype.CQ8String::Set(t.value);
    EXPECT_EQ(check.IsOn(), t.on) << t.value;
    EXPECT_EQ(use.IsOn(), t.on) << t.value;
    EXPECT_EQ(caltype.IsOn(), t.on) << t.value;
    EXPECT_EQ(hide.IsNotHidden(), t.shown) << t.value;
  }
  CXioCheckFlg zeros;
  zeros.Set("01");  // accepted by its reading, but on is exactly "1"
  EXPECT_FALSE(zeros.IsOn());
}

TEST(FormPartValues, OneLineTests) {
  CQYHioFormPartsArrange arrange;
  CQYHioFormPartsDivArrange unit;
  CQYHioFormPartsYearType year;
  CQYHioFormPartsCalValType valtype;
  CQYHioFormPartsOperator op;
  CQYioInsertKind ins;
  EXPECT_FALSE(arrange.IsCenter() || arrange.IsRight());
  arrange.Set("center");
  EXPECT_TRUE(arrange.IsCenter());
  unit.Set("right");
  EXPECT_TRUE(unit.IsRight());
  EXPECT_TRUE(year.IsFourDigit());
  year.Set("2");
  EXPECT_FALSE(year.IsFourDigit());
  EXPECT_TRUE(valtype.IsPartRef());
  valtype.Set("1");
  EXPECT_FALSE(valtype.IsPartRef());
  op.Set("2");
  EXPECT_TRUE(op.IsMultiply() && !op.IsDivide());
  op.Set("3");
  EXPECT_TRUE(op.IsDivide() && !op.IsMultiply());
  const char* kinds[] = {"0", "1", "2", "3"};
  for (int k = 0; k < 4; ++k) {
    ins.Set(kinds[k]);
    // Kind 2 must answer true to IsKind2 and false to the other three, and likewise for the rest.
    bool got[] = {ins.IsKind0(), ins.IsKind1(), ins.IsKind2(), ins.IsKind3()};
    for (int j = 0; j < 4; ++j) EXPECT_EQ(got[j], j == k) << "kind " << k << " test " << j;
  }
}

// The two rules treat the old value differently. A text that fails the integer rule, such as
// "1.5", leaves "1" in place; an integer outside 0 to 2, such as "3", empties it. "0 " passes and
// loses its trailing blank.
TEST(FormPartValues, DecimalPointKeepsTheIntegerRuleThenAsksZeroToTwo) {
  RunCases(Make<CQYHioFormPartsDecimalPoint>(),
           {
               {kFresh, "2", kValueOk, "2"},
               {"1", "", kValueOk, ""},
               {"1", "0 ", kValueOk, "0"},
               {"1", "3", kValueInvalid, ""},
               {"1", "-1", kValueInvalid, ""},
               {"1", "1.5", kValueInvalid, "1"},  // the integer rule keeps the value
               {"1", "1234567890", kValueTooManyDigits, "1"},
           },
           "decimalpoint");
  CQYHioFormPartsDecimalPoint dp;
  EXPECT_EQ(dp.SetDBValue("2"), kValueOk);
  EXPECT_STREQ(dp.Get(), "2");
}

// Values exactly halfway go to the even digit: 0.125 with two decimals gives 0.12 and 0.375 gives
// 0.38. An empty setting formats like "0". 1e20 with two decimals needs 24 characters, so a buffer
// sized for ordinary numbers would not do.
TEST(FormPartValues, FormatRoundsAsTheCLibraryDoes) {
  const struct {
    const char* decimals;
    double value;
    const char* expected;
  } kCases[] = {
      {"1", 2.5, "2.5"},    {"2", 2.5, "2.50"},   {"", 2.5, "2"},
      {"0", 3.5, "4"},      {"2", 0.125, "0.12"}, {"2", 0.375, "0.38"},
      {"1", -1.25, "-1.2"}, {"", -0.4, "-0"},     {"2", 1e20, "100000000000000000000.00"},
  };
  for (const auto& c : kCases) {
    CQYHioFormPartsDecimalPoint dp;
    ASSERT_EQ(dp.Set(c.decimals), kValueOk);
    std::string out = "old";
    EXPECT_EQ(dp.Format(c.value, &out), 0);
    EXPECT_EQ(out, c.expected) << c.value << " with \"" << c.decimals << "\"";
  }
  CQYHioFormPartsDecimalPoint dp;
  EXPECT_EQ(dp.Format(1.0, nullptr), 0);
}

// Every token a list hands out until the first null.
std::vector<std::string> Tokens(CXioKeyword* list) {
  std::vector<std::string> tokens;
  // The null ends a round and also puts the list back at its start, which lets a second call of
  // Tokens on the same list see the same tokens.
  for (const char* t = list->NextToken(); t != nullptr; t = list->NextToken()) tokens.push_back(t);
  return tokens;
}

TEST(FormPartValues, KeywordListSkipsEmptyTokensAndStartsOver) {
  using V = std::vector<std::string>;
  const struct {
    const char* list;
    V tokens;
    bool none;
  } kCases[] = {
      {"3,,5,", V{"3", "5"}, false},
      {",,,", V{}, true},
      {"", V{}, true},
      {"12", V{"12"}, false},
      {"1,2,3", V{"1", "2", "3"}, false},
      {",,7", V{"7"}, false},
      {" 4, 5", V{" 4", " 5"}, false},  // blanks belong to the token
  };
  for (const auto& c : kCases) {
    CXioKeyword list;
    list.Set(c.list);
    EXPECT_EQ(list.HasNoKeyword(), c.none) << c.list;
    EXPECT_EQ(Tokens(&list), c.tokens) << c.list;
    EXPECT_EQ(Tokens(&list), c.tokens) << c.list << " second round";
  }
}

// HasNoKeyword answers for the tokens after the cursor and then rewinds, so calling it in the
// middle of a walk restarts the walk. It can be true for a list that does hold tokens, once they
// have been read.
TEST(FormPartValues, KeywordCursorRewindsOnStoreAndHasNoKeyword) {
  CXioKeyword list;
  list.Set("1,2,,");
  EXPECT_STREQ(list.NextToken(), "1");
  EXPECT_FALSE(list.HasNoKeyword());  // "2" remains; the cursor goes back to the start
  EXPECT_STREQ(list.NextToken(), "1");
  EXPECT_STREQ(list.NextToken(), "2");
  EXPECT_TRUE(list.HasNoKeyword());  // only empty tokens remain
  EXPECT_STREQ(list.NextToken(), "1");

  list.Set("9");
  EXPECT_STREQ(list.NextToken(), "9");
  // The cursor stands behind "9" at this point; if Set left it there, "8" would be missed.
  list.Set("8,7");  // a new list starts at its first token
  EXPECT_STREQ(list.NextToken(), "8");
  list.Clear();
  EXPECT_EQ(list.NextToken(), nullptr);
}

TEST(FormPartValues, KeywordTokenLongerThanTheBufferIsHandedOutWhole) {
  std::string longToken(3000, '7');
  CXioKeyword list;
  // The long token sits between two short ones, so cutting it, or losing the place after it, would
  // change the result.
  list.Set(("1," + longToken + ",2").c_str());
  EXPECT_EQ(Tokens(&list), (std::vector<std::string>{"1", longToken, "2"}));
}

}  // namespace
