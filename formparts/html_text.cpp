// Free text to HTML: web links made anchors, line breaks, kept blanks, escaping.
#include <array>
#include <cstring>

#include "core/sjis.h"
#include "formparts/html.h"
#include "formparts/html_internal.h"

namespace html_internal {
namespace {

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

}  // namespace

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

}  // namespace html_internal

const char* TextToHtml(std::string* out, const char* source, bool lineBreaks) {
  std::string printed;
  std::string* dst = out != nullptr ? out : &printed;
  dst->clear();
  if (source != nullptr) html_internal::AppendTextHtml(source, lineBreaks, dst);
  if (out != nullptr) return out->c_str();
  html_internal::Print(printed);
  return nullptr;
}
