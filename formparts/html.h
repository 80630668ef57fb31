// HTML helpers of the form parts: escaping, free text to HTML with links, line breaks and kept
// blanks, a numbered drop-down list, the end of a tag and the value of an attribute, a stored
// date formatted by a time-format string, printing to standard output, and a template filler.
//
// Everything works on Shift_JIS bytes. The bytes replaced, or at which running text stops, are
// ASCII below 0x40, which never occur as the second byte of a two-byte character; a web link ends
// at the first byte of 0x80 or above.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Longest link text that TextToHtml gathers: a link ends once it has grown beyond this.
constexpr size_t kLinkTextMax = 5108;
// Work area of the template filler: attribute values, rebuilt tags and token names must fit in
// it with their NUL.
constexpr size_t kFillWorkArea = 5120;

// *out = source with '"', '&', '<', '>' written as "&#34;", "&#38;", "&#60;", "&#62;" and every CR
// dropped; every other byte (apostrophe, LF, TAB, blank included) as it is. A null out prints the
// result to standard output instead. Returns the number of bytes written. Null source: "".
size_t HtmlEscape(const char* source, std::string* out);

// *out = source as HTML: web links ("http://", "https://", "ftp://") become anchors that open a
// new window, "mailto:" addresses stay plain text, LF becomes "<br>\n" with lineBreaks (CR LF
// counts as LF), blanks that a browser would fold become "&nbsp;", and '"', '&', '<', '>' are
// escaped. A link may wrap onto the next line when that line goes on with a byte a link can hold.
// A lead byte (0x81-0x9F, 0xE0-0xFC) makes one character with the byte after it only when that
// byte can be a second byte; otherwise the byte after it is converted as itself, as a browser
// reads it. A null out prints to standard output. Returns out's text, or null when printing.
const char* TextToHtml(std::string* out, const char* source, bool lineBreaks);

// *out = a drop-down list named name: an empty choice "--", then the numbers 1 to count, the one
// equal to selected marked " selected". kHtmlNullArgument (nothing written) for a null name or
// out, else 0.
int MakeNumberSelect(const char* name, std::string* out, int selected, int count);

// The '>' that ends the tag whose text (after its '<') starts at text, passing over a '>' inside
// a quoted attribute value; null when there is none (or for a null or empty text).
const char* FindTagEnd(const char* text);

// The value of the first attribute of one tag's attribute text whose name begins with name,
// letters compared without case: *out receives it when found and is left untouched otherwise.
// The name is all the text before the '=' since the previous value, so "readonly name=x" has
// one attribute named "readonly name". A value runs to its closing quote, or unquoted (or with
// a quote never closed, which then belongs to it) to the next blank. 0, or kHtmlNoMemory.
int GetAttrValue(const char* text, const char* name, std::optional<std::string>* out);

// *out = the date of an eight-digit text YYYYMMDD formatted by format as the C library does in
// the "C" locale with the time 00:00:00: %Y %y %m %d %e %a %A %b %B %H %M %S %%; any other
// conversion is copied as it stands. Fields are read as written (month 13 prints 13, a missing
// field of a shorter text reads 0); a name outside its table prints "?". A result needs room
// for itself and its NUL within size - 1 bytes, so at most size - 2 bytes; a longer one, and a
// null date or format, give "".
void FormatDate(const char* date, std::string* out, const char* format, size_t size);

// printf to standard output. Always 0.
int HtmlPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Template filler
//
// Handlers that fill listed values into an HTML template. Each looks at the template from *pos
// (a tag's '<', or a token's '$'); on kFillReplaced the stretch from the old *pos to the new one
// is to be replaced by *replacement, on kFillNothing *pos has moved past the tag (or the token)
// and that stretch stays as it is. On a failure *pos stays. Names compare without letter case.
// A value is written raw when its raw flag is set or when there is no flag list, because the
// page templates fill in prepared HTML that way; otherwise it is escaped (tokens: TextToHtml
// with line breaks).
struct FillList {
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> values;  // one per name; none: kFillNoValue
  std::vector<bool> raw;                           // one per value, or empty: every value raw

  // FillRadioChecked's current group: its name and the number of its last button.
  std::string radio_group;
  int radio_number = 0;
};

// A tag whose NAME is listed gets ACTION= set to the value.
int FillFormAction(const std::string& page, size_t* pos, FillList* list, std::string* replacement);
// An INPUT tag whose NAME is listed, by its TYPE: "radio" by FillRadioChecked; "checkbox" gets
// CHECKED when the value reads 1 and loses it otherwise; "image" gets SRC=; any other VALUE=.
int FillInputValue(const std::string& page, size_t* pos, FillList* list, std::string* replacement);
// A listed TEXTAREA tag: the tag, a line feed, then the value.
int FillTextarea(const std::string& page, size_t* pos, FillList* list, std::string* replacement);
// A listed tag is printed with HtmlPrintf and replaced by the value, always raw.
int FillRawAfterTag(const std::string& page, size_t* pos, FillList* list, std::string* replacement);
// A tag whose NAME is listed gets SRC= set to the value.
int FillImageSrc(const std::string& page, size_t* pos, FillList* list, std::string* replacement);
// At a '$': the name up to the next '$' is looked up and the token replaced by its value.
int FillToken(const std::string& page, size_t* pos, FillList* list, std::string* replacement);

// The radio button `tag` (a listed one, whose value is value): buttons of one group, numbered
// from 1 in template order, get CHECKED when their number is the value's integer reading and
// lose it otherwise. *out = the rebuilt tag.
int FillRadioChecked(const std::string& tag, const std::string& value, FillList* list,
                     std::string* out);
// The value of attribute attr (given with its '=', e.g. "NAME=") in tag: after a quote, up to a
// blank, '"' or '>'. The name counts only after white space, so neither a value nor the end of a
// longer name is taken for it. kFillReplaced when found, kFillNothing when not, kFillTooLong.
int FindTagAttribute(const std::string& tag, const char* attr, std::string* value);
// *out = tag with attr (given with its '=') set to "value" in place of the old one, or appended
// before the closing '>'. kFillReplaced, or kFillTooLong when the tag would outgrow the work area.
int ReplaceTagAttribute(const std::string& tag, const char* attr, const std::string& value,
                        std::string* out);
