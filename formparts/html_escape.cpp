// Escaping, and printing to standard output.
//
// Both conversions (here and in html_text.cpp) walk the NUL-terminated source once, without
// measuring it first, so that a text larger than the caches is read from memory only once.
#include <array>
#include <cstdarg>
#include <cstdio>

#include "formparts/html.h"
#include "formparts/html_internal.h"

namespace html_internal {

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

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

}  // namespace html_internal

size_t HtmlEscape(const char* source, std::string* out) {
  std::string printed;
  std::string* dst = out != nullptr ? out : &printed;
  dst->clear();
  if (source != nullptr) html_internal::AppendEscaped(source, dst);
  if (out == nullptr) html_internal::Print(printed);
  return dst->size();
}

int HtmlPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  return 0;
}
