// Tags written and read: a numbered drop-down list, the end of a tag, an attribute's value.
#include <charconv>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "formparts/formparts_codes.h"
#include "formparts/html.h"
#include "formparts/html_internal.h"
#include "platform/ascii.h"

using html_internal::IsWhite;

namespace {

std::string_view TrimWhite(std::string_view s) {
  while (!s.empty() && IsWhite(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsWhite(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

namespace {

// The option lines of a numbered list, 1 to count, none selected, and where in them each line's
// '>' stands: a selected line has " selected" just before it.
struct NumberOptions {
  explicit NumberOptions(int count) {
    static constexpr std::string_view kOpen = "<OPTION value=\"";
    for (int n = 1; n <= count; ++n) {
      char digits[16];
      const std::string_view number(
          digits,
          static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
      lines.append(kOpen).append(number).push_back('"');
      closes.push_back(lines.size());
      lines.append(">").append(number).push_back('\n');
    }
  }
  std::string lines;
  std::vector<size_t> closes;  // of number n at n - 1
};

// A date part renders a month and a day list each time: those two are made once.
const NumberOptions& OptionsOf(int count, NumberOptions* own) {
  static const NumberOptions kMonths(12);
  static const NumberOptions kDays(31);
  if (count == 12) return kMonths;
  if (count == 31) return kDays;
  *own = NumberOptions(count);
  return *own;
}

}  // namespace

int MakeNumberSelect(const char* name, std::string* out, int selected, int count) {
  if (name == nullptr || out == nullptr) return kHtmlNullArgument;
  NumberOptions own(0);
  const NumberOptions& options = OptionsOf(count, &own);
  static constexpr std::string_view kHead = "\">\n<OPTION value=\"\">--</OPTION>\n";
  static constexpr std::string_view kSelected = " selected";
  static constexpr std::string_view kTail = "</SELECT>";
  out->clear();
  out->reserve(14 + std::strlen(name) + kHead.size() + options.lines.size() + kSelected.size() +
               kTail.size());
  out->append("<SELECT name=\"").append(name).append(kHead);
  if (selected >= 1 && selected <= count) {
    const size_t close = options.closes[static_cast<size_t>(selected - 1)];
    out->append(options.lines, 0, close).append(kSelected).append(options.lines, close);
  } else {
    out->append(options.lines);
  }
  out->append(kTail);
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
      if (platform::StartsWithAsciiNoCase(attr, wanted)) {
        out->emplace(t.substr(begin, end - begin));
        return kHtmlOk;
      }
      pos = next;
    }
  } catch (const std::bad_alloc&) {
    return kHtmlNoMemory;
  }
}
