/*
 * Keeps a date as separate year, month and day members and converts them to and from one packed
 * preset value, the HTML controls and a display text. SplitValue fills the members from preval_,
 * and BuildHtmlParts packs them back before it checks them and makes the bare tag. SetFormValue
 * changes a member but not preval_, so the two agree again once BuildHtmlParts has run. The year
 * type picks which of year2_ and year4_ is in use, so it has to be set before a value is split.
 */
#include "formparts/cqyhioformpartsdate.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cq8date.h"
#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "formparts/formparts_codes.h"
#include "formparts/html.h"
#include "formparts/partrender.h"

namespace {

// The unit characters after the year box and the two drop-downs.
constexpr char kYearChar[] = "\x94\x4E";   // year
constexpr char kMonthChar[] = "\x8C\x8E";  // month
constexpr char kDayChar[] = "\x93\xFA";    // day

// FormatDate's buffer: the value text holds at most 254 bytes.
constexpr size_t kValueTextSize = 256;

// The result is cut at 95 bytes. A format with fewer conversions than arguments is fine, as printf
// ignores the surplus: "20%02d" uses only a.
std::string Format(const char* format, int a, int b, const char* rest = "") {
  char text[96];
  std::snprintf(text, sizeof text, format, a, b, rest);
  return text;
}

// Empty attrs doubles as the read-only switch: the box then gets no name and the word "readonly".
// The value is inserted as it stands, so text that may hold markup characters must come in
// escaped, as MakeHtml does for the year.
std::string InputBox(const std::string& attrs, const std::string& value, int maxlength, int size,
                     const char* unit) {
  return "<INPUT type=\"text\"" + attrs + " value=\"" + value + "\" maxlength=\"" +
         std::to_string(maxlength) + "\" size=\"" + std::to_string(size) + "\"" +
         (attrs.empty() ? " readonly" : "") + ">" + unit;
}

}  // namespace

CQYHioFormPartsDate::CQYHioFormPartsDate() { ClearOwn(); }

// Only the year type is an item of the record, written after the base keys and read before them
// (the base's analysis splits "preval" by it), a refused one failing the read. The year texts,
// month and day are packed into "preval" (BuildHtmlParts) and split from it (SplitValue).
std::array<CQ8Member, 5> CQYHioFormPartsDate::Members() {
  return {{
      {"yeartype", &yeartype_},
      {"year2", &year2_, kPartNotStored},
      {"year4", &year4_, kPartNotStored},
      {"selmonth", &selmonth_, kPartNotStored},
      {"selday", &selday_, kPartNotStored},
  }};
}

int CQYHioFormPartsDate::SetValue(const char* key, const char* value) {
  const auto members = Members();  // the entry found points into it
  if (const CQ8Member* member = FindMember(members, key)) return SetPartMember(*member, value);
  return CQYHioFormParts::SetValue(key, value);
}

void CQYHioFormPartsDate::Clear() {
  CQYHioFormParts::Clear();
  ClearOwn();
}

// Clear runs this after the base's Clear, so the kind set here is the one that remains.
void CQYHioFormPartsDate::ClearOwn() {
  type_.Set("6");
  ClearMembers(Members());
}

int CQYHioFormPartsDate::WriteData(CQ8Data* data) {
  // A write of the line break alone (SetBr) touches no other item of the record.
  const bool onlyBr = only_br();
  if (int rc = CQYHioFormParts::WriteData(data); rc != 0 || onlyBr) return rc;
  return WriteMembers(data, Members(), 0, kPartNotStored);
}

int CQYHioFormPartsDate::ReadData(CQ8Data* data) {
  if (int rc = ReadMembers(data, Members(), 0, kPartNotStored)) return rc;
  return CQYHioFormParts::ReadData(data);
}

std::string CQYHioFormPartsDate::PostedName(const char* field) const {
  return std::string(field) + "fp" + std::to_string(GetObjID());
}

// A read-only part gets no name, so a browser does not post its fields.
std::string CQYHioFormPartsDate::ControlName(const char* field) const {
  if (read_only() || !named()) return "";
  const int id = GetObjID();
  return std::string(field) + "fp" + (id == 0 ? "" : std::to_string(id));
}

int CQYHioFormPartsDate::SetFormValue(const char* name, const char* value) {
  if (!name) return kQ8UnknownKey;
  CQ8String* member = nullptr;
  if (platform::StartsWithAsciiNoCase(name, "year")) {
    // The whole name is compared, id included, so with several date parts in one form "yearfp12"
    // reaches only the part with id 12.
    if (EqualsAsciiNoCase(name, PostedName("year").c_str())) member = &YearText();
  } else if (platform::StartsWithAsciiNoCase(name, "month")) {
    if (EqualsAsciiNoCase(name, PostedName("month").c_str())) member = &selmonth_;
  } else if (platform::StartsWithAsciiNoCase(name, "day")) {
    if (EqualsAsciiNoCase(name, PostedName("day").c_str())) member = &selday_;
  }
  if (!member) return kQ8UnknownKey;
  const int rc = member->Set(value);
  EmptyCaches();
  return rc;
}

int CQYHioFormPartsDate::CheckDefinition() {
  const CQ8ShortStr& year = year_text();
  if (!year.IsEmpty()) {
    // The length fault is held back so that a year that is no number or is negative is reported as
    // such. With four digits expected, "-12" gives kQ8NegativeDateNumber, not kFpYear4Length.
    int lengthCode = 0;
    if (yeartype_.IsFourDigit()) {
      if (std::strlen(year.Get()) != 4) lengthCode = kFpYear4Length;
    } else if (std::strlen(year.Get()) != 2) {
      lengthCode = kFpYear2Length;
    }
    CQ8Int number;
    if (int rc = number.Set(year.Get())) return rc;
    // The length test alone would let a sign through: "-5" has the two characters a short year
    // needs.
    if (number.GetInt() < 0) return kQ8NegativeDateNumber;
    if (lengthCode != 0) return lengthCode;
  }
  const int month = selmonth_.GetInt();
  const int day = selday_.GetInt();
  // Each is checked on its own as well: a month of 13 without a day is no date either.
  if (month != 0 && (month < 1 || month > 12)) return kValueInvalidDate;
  if (day != 0 && (day < 1 || day > 31)) return kValueInvalidDate;
  // Only month and day are passed, so the year entered plays no part in this test.
  if (month != 0 && day != 0 && CheckDayOfMonth(selmonth_.Get(), selday_.Get()) != kDateOk) {
    return kValueInvalidDate;
  }
  return CQYHioFormParts::CheckDefinition();
}

int CQYHioFormPartsDate::SetPreval(const char* text) {
  // If the base refuses the text, the members keep their former values.
  if (int rc = CQYHioFormParts::SetPreval(text)) return rc;
  SplitValue();
  EmptyCaches();
  return 0;
}

// All four members are emptied first, so a short or empty value leaves no rest of an earlier date,
// nor a year under the other year type. With four digits "03152024" gives month 03, day 15 and
// year4_ "2024"; "0315" gives no year.
void CQYHioFormPartsDate::SplitValue() {
  year2_.Clear();
  year4_.Clear();
  selmonth_.Clear();
  selday_.Clear();
  const std::string value = preval_.Get();
  if (value.empty()) return;
  selmonth_.Set(value.substr(0, 2).c_str());
  // A packed 00 only holds the place of an unset month, so it must not stay behind as a text.
  if (ReadInt(value.substr(0, 2)) == 0) selmonth_.Clear();
  if (value.size() > 2) {
    selday_.Set(value.substr(2, 2).c_str());
    if (ReadInt(value.substr(2, 2)) == 0) selday_.Clear();
  }
  if (value.size() >= 5) YearText().Set(value.c_str() + 4);
}

int CQYHioFormPartsDate::BuildHtmlParts() {
  const CQ8ShortStr& year = year_text();
  int rc = 0;
  // One set member is enough to pack all three, with zeros keeping the positions fixed: the year
  // 2024 alone becomes "00002024", which SplitValue reads back as a year without month or day.
  if (!year.IsEmpty() || selmonth_.GetInt() != 0 || selday_.GetInt() != 0) {
    rc =
        preval_.Set(Format("%02d%02d%s", selmonth_.GetInt(), selday_.GetInt(), year.Get()).c_str());
  } else {
    rc = preval_.Set("");
  }
  EmptyCaches();
  if (rc != 0) return rc;
  if (check()) {
    if ((rc = CheckDefinition())) return rc;
  }
  return MakeHtml(&htmlparts_, false);
}

int CQYHioFormPartsDate::AnalyzeHtmlParts() {
  SplitValue();
  EmptyCaches();
  if (int rc = ParseHtmlParts()) return rc;
  // A view-only part ends up read-only whatever its tag said, so this has to follow the parsing.
  if (view_only()) set_read_only(true);
  return 0;
}

int CQYHioFormPartsDate::MakeHtml(CQ8String* out, bool full) {
  if (!out) return 0;
  // Emptied first, so an early return on a failed select list leaves no old HTML in out.
  out->Clear();
  const bool fourDigit = yeartype_.IsFourDigit();
  const int yearMaxLength = fourDigit ? 4 : 2;
  const int yearSize = fourDigit ? 5 : 3;
  const std::string yearName = ControlName("year");
  std::string html;
  // The bare form is the year box alone; its name and "readonly" stand for the whole part, and
  // ParseTag takes them from there.
  if (!full) {
    html = read_only() ? "<INPUT type=\"text\" readonly>"
                       : "<INPUT type=\"text\" name=\"" + yearName + "\">";
    return out->Set(html.c_str());
  }
  // The two lists come to some 1,300 bytes: room for them and the rest at once.
  html.reserve(1536 + std::strlen(GetName()));
  AppendLabel(&html);
  AppendRequiredMark(&html);
  html += "<FONT size=\"2\">\n";
  const std::string year = partrender::Escaped(year_text().Get());
  if (read_only()) {
    html += InputBox("", year, yearMaxLength, yearSize, kYearChar);
    html += InputBox("", selmonth_.Get(), 2, 3, kMonthChar);
    html += InputBox("", selday_.Get(), 2, 3, kDayChar);
  } else {
    html += InputBox(" name=\"" + yearName + "\"", year, yearMaxLength, yearSize, kYearChar);
    // Every month and day from 0 to 99 selects itself; 0 selects nothing.
    const std::string picked = Format("2000%02d%02d", selmonth_.GetInt(), selday_.GetInt());
    std::string select;
    if (int rc = MakeNumberSelect(ControlName("month").c_str(), &select,
                                  ReadInt(picked.substr(4, 2)), 12)) {
      return rc;
    }
    html += select;
    html += kMonthChar;
    if (int rc = MakeNumberSelect(ControlName("day").c_str(), &select, ReadInt(picked.substr(6, 2)),
                                  31)) {
      return rc;
    }
    html += select;
    html += kDayChar;
  }
  html += "</FONT>\n";
  return out->Set(html.c_str());
}

int CQYHioFormPartsDate::ParseTag(const char* tag) {
  if (!tag) return 0;
  if (!platform::StartsWithAsciiNoCase(tag, "INPUT ")) return kQ8UnknownKey;
  // Skips the six characters of "INPUT " so that only the attributes are searched.
  return partrender::TakeNameAndReadOnly(this, tag + 6);
}

int CQYHioFormPartsDate::MakeValueText() {
  if (preval_.IsEmpty()) {
    value_cache_.Set("");
    return 0;
  }
  const bool fourDigit = yeartype_.IsFourDigit();
  // FormatDate gets a full eight-digit date even if parts are unset; the format built below
  // decides what is shown. A two-digit year counts as 20xx, so 24 with March 15 gives "20240315".
  const std::string year =
      fourDigit ? Format("%04d", year4_.GetInt(), 0) : Format("20%02d", year2_.GetInt(), 0);
  const std::string date = year + Format("%02d%02d", selmonth_.GetInt(), selday_.GetInt());
  const bool hasYear = !year_text().IsEmpty();
  const bool hasMonth = selmonth_.GetInt() != 0;
  const bool hasDay = selday_.GetInt() != 0;
  std::string format;
  if (hasYear) {
    format = std::string(fourDigit ? "%Y" : "%y") + kYearChar;
    if (hasMonth) {
      format += std::string("%m") + kMonthChar;
    } else if (hasDay) {
      format += std::string(" ") + kMonthChar;  // a blank in the month's place
    }
  } else if (hasMonth) {
    format = std::string("%m") + kMonthChar;
  }
  if (hasDay) format += std::string("%d") + kDayChar;
  std::string text;
  FormatDate(date.c_str(), &text, format.c_str(), kValueTextSize);
  return value_cache_.Set(text.c_str());
}
