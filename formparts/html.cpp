#include "formparts/html.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

#include "core/cq8date.h"
#include "core/sjis.h"
#include "formparts/formparts_codes.h"

namespace {

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

bool IsWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (FoldAscii(text[i]) != FoldAscii(prefix[i])) return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithNoCase(a, b);
}

std::string_view TrimWhite(std::string_view s) {
  while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
  return s;
}

// ---- Escaping
//
// Both conversions walk the NUL-terminated source once, without measuring it first, so that a
// text larger than the caches is read from memory only once.

// What each byte becomes in HtmlEscape: null for itself, "" to drop it. The NUL is marked too,
// as the end of the walk.
const char* const* EscapeTable() {
  static const std::array<const char*, 256> table = [] {
    std::array<const char*, 256> t{};
    t['"'] = "&#34;";
    t['&'] = "&#38;";
    t['<'] = "&#60;";
    t['>'] = "&#62;";
    t['\r'] = "";
    t['\0'] = "";
    return t;
  }();
  return table.data();
}

void AppendEscaped(const char* source, std::string* out) {
  const char* const* table = EscapeTable();
  const char* run = source;
  for (const char* p = source;; ++p) {
    const char* replacement = table[static_cast<unsigned char>(*p)];
    if (replacement == nullptr) continue;
    out->append(run, static_cast<size_t>(p - run));
    if (*p == '\0') return;
    out->append(replacement);
    run = p + 1;
  }
}

// ---- Text to HTML

// How TextToHtml treats a byte at a character start.
enum ByteClass : unsigned char {
  kPlain,      // written as it is
  kLead,       // lead byte: with a second byte after it, both bytes go as they are
  kLinkStart,  // 'h', 'm' or 'f': a link may start here
  kSpecial,    // LF, CR, blank, '"', '&', '<', '>'
  kEnd,        // the NUL
};

const ByteClass* TextTable() {
  static const std::array<ByteClass, 256> table = [] {
    std::array<ByteClass, 256> t{};
    // The lead bytes as a browser decoding Shift_JIS takes them; 0x80 and 0xFD-0xFF stand alone.
    for (int c = 0x80; c < 0x100; ++c) {
      t[c] = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC) ? kLead : kPlain;
    }
    for (unsigned char c : {'h', 'm', 'f'}) t[c] = kLinkStart;
    for (unsigned char c : {'\n', '\r', ' ', '"', '&', '<', '>'}) t[c] = kSpecial;
    t[0] = kEnd;
    return t;
  }();
  return table.data();
}

enum class LinkKind { kNone, kAnchor, kMail };

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

LinkKind LinkAt(const char* text) {
  if (StartsWith(text, "http://") || StartsWith(text, "https://") || StartsWith(text, "ftp://")) {
    return LinkKind::kAnchor;
  }
  if (StartsWith(text, "mailto:")) return LinkKind::kMail;
  return LinkKind::kNone;
}

bool EndsLink(unsigned char c) {
  return c == '\0' || c >= 0x80 || c == ' ' || c == '\t' || c == '"' || c == '\\' || c == '(' ||
         c == ')' || c == '<' || c == '>';
}

// Whether the byte after a line break inside a link carries the link on: a wrapped address goes
// on with a byte an address can hold, and not with the start of another link.
bool ContinuesLink(const char* rest) {
  unsigned char c = static_cast<unsigned char>(*rest);
  if (c == '\0' || c >= 0x80 || c == ' ' || c == '"' || c == '\r' || c == '\n' || c == '\t' ||
      c == '`') {
    return false;
  }
  if (std::strchr("{}|\\^[]()<>", c) != nullptr) return false;
  return LinkAt(rest) == LinkKind::kNone;
}

// Writes the link that starts at p; returns where plain text goes on.
const char* AppendLink(const char* p, LinkKind kind, std::string* out) {
  std::string link;
  while (!EndsLink(static_cast<unsigned char>(*p))) {
    if (*p == '\r' || *p == '\n') {
      size_t brk = (p[0] == '\r' && p[1] == '\n') ? 2 : 1;
      if (!ContinuesLink(p + brk)) break;
      link.append(p, brk);
      p += brk;
    } else if (*p == '&') {
      link.append("&#38;");
      ++p;
    } else {
      link.push_back(*p++);
    }
    // A link that reaches its limit ends there; the byte after it starts the text that follows,
    // so no byte is written twice.
    if (link.size() > kLinkTextMax) break;
  }
  if (kind == LinkKind::kMail) {
    out->append(link);
  } else {
    out->append("<a href=\"").append(link).append("\" target=\"new\">");
    out->append(link).append("</a>");
  }
  return p;
}

void AppendTextHtml(const char* text, bool lineBreaks, std::string* out) {
  const ByteClass* table = TextTable();
  const char* run = text;
  const char* p = text;
  while (true) {
    unsigned char c = static_cast<unsigned char>(*p);
    switch (table[c]) {
      case kPlain:
        ++p;
        continue;
      case kLead:
        // A second byte is never looked at on its own, so no link starts inside a character. Any
        // other byte after a lead byte (a '<', a line end, the NUL) leaves the lead byte alone
        // and is handled as itself, as a browser reads it: skipping it unseen would let markup
        // out unescaped.
        p += IsSjisTrailByte(static_cast<unsigned char>(p[1])) ? 2 : 1;
        continue;
      case kLinkStart: {
        LinkKind kind = LinkAt(p);
        if (kind == LinkKind::kNone) {
          ++p;
          continue;
        }
        out->append(run, static_cast<size_t>(p - run));
        p = AppendLink(p, kind, out);
        run = p;
        continue;
      }
      case kEnd:
        out->append(run, static_cast<size_t>(p - run));
        return;
      case kSpecial:
        break;
    }
    out->append(run, static_cast<size_t>(p - run));
    switch (c) {
      case '\n':
        if (lineBreaks) {
          out->append("<br>\n");
        } else {
          out->push_back('\n');
        }
        break;
      case '\r':
        if (p[1] != '\n') out->push_back('\r');
        break;
      case ' ': {
        // Browsers fold a run of blanks and drop one at a line start; the run keeps its width
        // with one plain blank at its end, where the line may still wrap.
        bool hard = p == text || p[-1] == '\n' || p[-1] == '\t' || p[1] == ' ';
        out->append(hard ? "&nbsp;" : " ");
        break;
      }
      default:
        out->append(EscapeTable()[c]);
        break;
    }
    ++p;
    run = p;
  }
}

// ---- Dates

const char* const kWeekdayAbbr[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kWeekdayFull[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
const char* const kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthFull[] = {"January",   "February", "March",    "April",
                                  "May",       "June",     "July",     "August",
                                  "September", "October",  "November", "December"};

const char* NameOf(const char* const* table, int count, int index) {
  return index >= 0 && index < count ? table[index] : "?";
}

void AppendNumber(const char* format, int n, std::string* out) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, n);
  out->append(buf);
}

// A field of the date text, read as atoi reads it; 0 where the text has ended.
int DateField(std::string_view date, size_t at, size_t length) {
  return at < date.size() ? ReadInt(date.substr(at, length)) : 0;
}

// ---- Template filler

struct Tag {
  std::string text;  // from '<' to '>'
  size_t end = 0;    // position after the '>'
};

bool TagAt(const std::string& page, size_t pos, Tag* tag) {
  if (pos >= page.size() || page[pos] != '<') return false;
  const char* gt = FindTagEnd(page.c_str() + pos + 1);
  if (gt == nullptr) return false;
  tag->end = static_cast<size_t>(gt - page.c_str()) + 1;
  tag->text.assign(page, pos, tag->end - pos);
  return true;
}

// Whether the tag is named name ("<INPUT ...").
bool TagNamed(const std::string& tag, std::string_view name) {
  std::string_view t(tag);
  t.remove_prefix(1);
  return StartsWithNoCase(t, name) && t.size() > name.size() &&
         (IsWhite(t[name.size()]) || t[name.size()] == '>');
}

// Where attr (with its '=') starts in tag: after white space only; npos when absent.
size_t FindAttr(const std::string& tag, std::string_view attr) {
  for (size_t at = 1; at + attr.size() <= tag.size(); ++at) {
    if (IsWhite(tag[at - 1]) && StartsWithNoCase(std::string_view(tag).substr(at), attr)) {
      return at;
    }
  }
  return std::string::npos;
}

// Where a bare word (CHECKED) stands in tag, after white space and before white space, '/' or
// '>'; npos when absent.
size_t FindWord(const std::string& tag, std::string_view word) {
  for (size_t at = 1; at + word.size() < tag.size(); ++at) {
    char after = tag[at + word.size()];
    if (IsWhite(tag[at - 1]) && StartsWithNoCase(std::string_view(tag).substr(at), word) &&
        (IsWhite(after) || after == '>' || after == '/')) {
      return at;
    }
  }
  return std::string::npos;
}

void SetWord(const std::string& tag, std::string_view word, bool on, std::string* out) {
  *out = tag;
  size_t at = FindWord(tag, word);
  if (on && at == std::string::npos) {
    out->insert(out->size() - 1, std::string(" ").append(word));
  } else if (!on && at != std::string::npos) {
    out->erase(at - 1, word.size() + 1);  // with the white space before it
  }
}

// The listed position of name; -1 when it is not listed.
int Lookup(const FillList& list, const std::string& name) {
  for (size_t k = 0; k < list.names.size(); ++k) {
    if (EqualsNoCase(list.names[k], name)) return static_cast<int>(k);
  }
  return -1;
}

bool IsRaw(const FillList& list, int k) {
  if (list.raw.empty()) return true;
  return static_cast<size_t>(k) < list.raw.size() && list.raw[k];
}

// The listed entry the tag's NAME names: kFillReplaced with *k set, kFillNothing, kFillNoValue,
// kFillTooLong.
int ListedTag(const Tag& tag, const FillList& list, int* k) {
  std::string name;
  int rc = FindTagAttribute(tag.text, "NAME=", &name);
  if (rc != kFillReplaced) return rc;
  *k = Lookup(list, name);
  if (*k < 0) return kFillNothing;
  if (static_cast<size_t>(*k) >= list.values.size() || !list.values[*k]) return kFillNoValue;
  return kFillReplaced;
}

std::string AttrValue(const FillList& list, int k) {
  if (IsRaw(list, k)) return *list.values[k];
  std::string escaped;
  AppendEscaped(list.values[k]->c_str(), &escaped);
  return escaped;
}

// The shared frame of the tag handlers: the tag at *pos, its listed entry, then fill.
template <class Fill>
int FillTag(const std::string& page, size_t* pos, FillList* list, std::string* replacement,
            std::string_view tagName, Fill fill) {
  if (pos == nullptr || list == nullptr || replacement == nullptr) return kFillNothing;
  try {
    Tag tag;
    if (!TagAt(page, *pos, &tag)) {
      if (*pos < page.size()) ++*pos;
      return kFillNothing;
    }
    int k = -1;
    int rc =
        tagName.empty() || TagNamed(tag.text, tagName) ? ListedTag(tag, *list, &k) : kFillNothing;
    if (rc == kFillNothing) *pos = tag.end;
    if (rc != kFillReplaced) return rc;
    rc = fill(tag, k, replacement);
    if (rc == kFillReplaced) *pos = tag.end;
    return rc;
  } catch (const std::bad_alloc&) {
    return kFillNoMemory;
  }
}

}  // namespace

size_t HtmlEscape(const char* source, std::string* out) {
  std::string printed;
  std::string* dst = out != nullptr ? out : &printed;
  dst->clear();
  if (source != nullptr) AppendEscaped(source, dst);
  if (out == nullptr) Print(printed);
  return dst->size();
}

const char* TextToHtml(std::string* out, const char* source, bool lineBreaks) {
  std::string printed;
  std::string* dst = out != nullptr ? out : &printed;
  dst->clear();
  if (source != nullptr) AppendTextHtml(source, lineBreaks, dst);
  if (out != nullptr) return out->c_str();
  Print(printed);
  return nullptr;
}

int MakeNumberSelect(const char* name, std::string* out, int selected, int count) {
  if (name == nullptr || out == nullptr) return kHtmlNullArgument;
  out->assign("<SELECT name=\"").append(name).append("\">\n");
  out->append("<OPTION value=\"\">--</OPTION>\n");
  // A date part renders 43 of these lines; each is put together in place and appended once.
  static constexpr std::string_view kOpen = "<OPTION value=\"";
  static constexpr std::string_view kSelected = "\" selected>";
  static constexpr std::string_view kPlain = "\">";
  for (int n = 1; n <= count; ++n) {
    char digits[16];
    const size_t width =
        static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
    const std::string_view close = n == selected ? kSelected : kPlain;
    char line[kOpen.size() + 2 * sizeof digits + kSelected.size() + 1];
    char* o = line;
    o = std::copy(kOpen.begin(), kOpen.end(), o);
    o = std::copy(digits, digits + width, o);
    o = std::copy(close.begin(), close.end(), o);
    o = std::copy(digits, digits + width, o);
    *o++ = '\n';
    out->append(line, static_cast<size_t>(o - line));
  }
  out->append("</SELECT>");
  return kHtmlOk;
}

const char* FindTagEnd(const char* text) {
  if (text == nullptr || *text == '\0') return nullptr;
  // One walk over the attributes: a '>' met between them, or inside an unquoted value, ends the
  // tag; a quoted value is passed over whole, whatever '>' it holds.
  const char* p = text;
  while ((p = std::strpbrk(p, "=>")) != nullptr) {
    if (*p == '>') return p;
    const char* v = p + 1;
    while (IsWhite(*v)) ++v;
    if (*v == '"' || *v == '\'') {
      const char* close = std::strchr(v + 1, *v);
      if (close == nullptr) {
        // A quote never closed holds every '>' after it; only a '>' that ends the text ends the
        // tag.
        const char* last = v + std::strlen(v) - 1;
        return last > v && *last == '>' ? last : nullptr;
      }
      p = close + 1;
    } else {
      p = std::strpbrk(v, " >");  // an unquoted value runs to the next blank
      if (p == nullptr || *p == '>') return p;
    }
  }
  return nullptr;
}

int GetAttrValue(const char* text, const char* name, std::optional<std::string>* out) {
  if (text == nullptr || *text == '\0' || name == nullptr || *name == '\0' || out == nullptr) {
    return kHtmlOk;
  }
  try {
    std::string_view t(text);
    std::string_view wanted(name);
    size_t pos = 0;
    while (true) {
      size_t eq = t.find('=', pos);
      if (eq == std::string_view::npos) return kHtmlOk;
      std::string_view attr = TrimWhite(t.substr(pos, eq - pos));
      size_t v = eq + 1;
      while (v < t.size() && IsWhite(t[v])) ++v;
      size_t begin = v;
      size_t end = std::string_view::npos;
      size_t next;
      if (v < t.size() && (t[v] == '"' || t[v] == '\'')) {
        size_t close = t.find(t[v], v + 1);
        if (close != std::string_view::npos) {
          begin = v + 1;
          end = close;
          next = close + 1;
        }
      }
      if (end == std::string_view::npos) {
        end = t.find(' ', v);
        if (end == std::string_view::npos) end = t.size();
        next = end;
      }
      if (StartsWithNoCase(attr, wanted)) {
        out->emplace(t.substr(begin, end - begin));
        return kHtmlOk;
      }
      pos = next;
    }
  } catch (const std::bad_alloc&) {
    return kHtmlNoMemory;
  }
}

void FormatDate(const char* date, std::string* out, const char* format, size_t size) {
  if (out == nullptr) return;
  out->clear();
  if (date == nullptr || format == nullptr) return;
  std::string_view d(date);
  int year = DateField(d, 0, 4);
  int month = DateField(d, 4, 2);
  int day = DateField(d, 6, 2);
  int weekday = GetWeekday(month, year, day);
  std::string result;
  for (const char* f = format; *f != '\0'; ++f) {
    if (*f != '%' || f[1] == '\0') {
      result.push_back(*f);
      continue;
    }
    ++f;
    switch (*f) {
      case 'Y':
        AppendNumber("%d", year, &result);
        break;
      case 'y':
        AppendNumber("%02d", (year % 100 + 100) % 100, &result);
        break;
      case 'm':
        AppendNumber("%02d", month, &result);
        break;
      case 'd':
        AppendNumber("%02d", day, &result);
        break;
      case 'e':
        AppendNumber("%2d", day, &result);
        break;
      case 'a':
        result.append(NameOf(kWeekdayAbbr, 7, weekday));
        break;
      case 'A':
        result.append(NameOf(kWeekdayFull, 7, weekday));
        break;
      case 'b':
        result.append(NameOf(kMonthAbbr, 12, month - 1));
        break;
      case 'B':
        result.append(NameOf(kMonthFull, 12, month - 1));
        break;
      case 'H':
      case 'M':
      case 'S':
        result.append("00");
        break;
      case '%':
        result.push_back('%');
        break;
      default:
        result.push_back('%');
        result.push_back(*f);
        break;
    }
  }
  if (size >= 2 && result.size() <= size - 2) out->swap(result);
}

int HtmlPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  return 0;
}

// ---- Template filler

int FindTagAttribute(const std::string& tag, const char* attr, std::string* value) {
  size_t at = FindAttr(tag, attr);
  if (at == std::string::npos) return kFillNothing;
  size_t v = at + std::strlen(attr);
  if (v < tag.size() && tag[v] == '"') ++v;
  size_t end = tag.find_first_of(" \">", v);
  if (end == std::string::npos) end = tag.size();
  if (end - v >= kFillWorkArea) return kFillTooLong;
  value->assign(tag, v, end - v);
  return kFillReplaced;
}

int ReplaceTagAttribute(const std::string& tag, const char* attr, const std::string& value,
                        std::string* out) {
  std::string setting = std::string(attr).append("\"").append(value).append("\"");
  size_t at = FindAttr(tag, attr);
  if (at != std::string::npos) {
    size_t v = at + std::strlen(attr);
    size_t end;
    if (v < tag.size() && tag[v] == '"') {
      end = tag.find('"', v + 1);
      end = end == std::string::npos ? tag.size() - 1 : end + 1;
    } else {
      end = tag.find_first_of(" >", v);
      if (end == std::string::npos) end = tag.size();
    }
    *out = tag.substr(0, at) + setting + tag.substr(end);
  } else {
    size_t gt = tag.empty() ? 0 : tag.size() - 1;
    bool blank = gt > 0 && IsWhite(tag[gt - 1]);
    *out = tag.substr(0, gt) + (blank ? "" : " ") + setting + tag.substr(gt);
  }
  return out->size() >= kFillWorkArea ? kFillTooLong : kFillReplaced;
}

int FillRadioChecked(const std::string& tag, const std::string& value, FillList* list,
                     std::string* out) {
  std::string name;
  int rc = FindTagAttribute(tag, "NAME=", &name);
  if (rc == kFillTooLong) return rc;
  if (name != list->radio_group) {
    list->radio_group = name;
    list->radio_number = 0;
  }
  ++list->radio_number;
  SetWord(tag, "CHECKED", list->radio_number == ReadInt(value.c_str()), out);
  return kFillReplaced;
}

int FillFormAction(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  return FillTag(page, pos, list, replacement, "", [&](const Tag& tag, int k, std::string* out) {
    return ReplaceTagAttribute(tag.text, "ACTION=", AttrValue(*list, k), out);
  });
}

int FillInputValue(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  return FillTag(page, pos, list, replacement, "INPUT",
                 [&](const Tag& tag, int k, std::string* out) {
                   std::string type;
                   if (FindTagAttribute(tag.text, "TYPE=", &type) == kFillTooLong) {
                     return kFillTooLong;
                   }
                   const std::string& value = *list->values[k];
                   if (EqualsNoCase(type, "radio")) {
                     return FillRadioChecked(tag.text, value, list, out);
                   }
                   if (EqualsNoCase(type, "checkbox")) {
                     SetWord(tag.text, "CHECKED", ReadInt(value.c_str()) == 1, out);
                     return kFillReplaced;
                   }
                   const char* attr = EqualsNoCase(type, "image") ? "SRC=" : "VALUE=";
                   return ReplaceTagAttribute(tag.text, attr, AttrValue(*list, k), out);
                 });
}

int FillTextarea(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  return FillTag(page, pos, list, replacement, "TEXTAREA",
                 [&](const Tag& tag, int k, std::string* out) {
                   *out = tag.text + "\n" + AttrValue(*list, k);
                   return kFillReplaced;
                 });
}

int FillRawAfterTag(const std::string& page, size_t* pos, FillList* list,
                    std::string* replacement) {
  return FillTag(page, pos, list, replacement, "", [&](const Tag& tag, int k, std::string* out) {
    HtmlPrintf("%s", tag.text.c_str());
    *out = *list->values[k];
    return kFillReplaced;
  });
}

int FillImageSrc(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  return FillTag(page, pos, list, replacement, "", [&](const Tag& tag, int k, std::string* out) {
    return ReplaceTagAttribute(tag.text, "SRC=", AttrValue(*list, k), out);
  });
}

int FillToken(const std::string& page, size_t* pos, FillList* list, std::string* replacement) {
  if (pos == nullptr || list == nullptr || replacement == nullptr) return kFillNothing;
  if (*pos >= page.size()) return kFillNothing;
  if (page[*pos] != '$') {
    ++*pos;
    return kFillNothing;
  }
  try {
    size_t close = page.find('$', *pos + 1);
    if (close == std::string::npos) return kFillTooLong;
    std::string name = page.substr(*pos + 1, close - *pos - 1);
    if (name.size() >= kFillWorkArea) return kFillTooLong;
    int k = Lookup(*list, name);
    if (k < 0) {
      // The '$' signs pair up: an unknown token is kept whole, so that its closing '$' is never
      // taken for the start of the next one.
      *pos = close + 1;
      return kFillNothing;
    }
    if (static_cast<size_t>(k) >= list->values.size() || !list->values[k]) return kFillNoValue;
    if (IsRaw(*list, k)) {
      *replacement = *list->values[k];
    } else {
      replacement->clear();
      AppendTextHtml(list->values[k]->c_str(), true, replacement);
    }
    *pos = close + 1;
    return kFillReplaced;
  } catch (const std::bad_alloc&) {
    return kFillNoMemory;
  }
}
