#include "core/cgi.h"

#include <cstdlib>
#include <new>

namespace {

// The cookie the web application names its company (or session) by.
constexpr char kCookieName[] = "cid";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

void GetScriptName(std::string* out) {
  if (out == nullptr) return;
  const char* value = std::getenv("SCRIPT_NAME");
  out->assign(value != nullptr ? value : "");
}

void TrimTrailingBlanks(std::string* text) {
  if (text == nullptr) return;
  // Blank, CR and LF are below 0x40, so none of them can be the second byte of a two-byte
  // character: cutting them byte by byte from the end never splits a character.
  size_t end = text->size();
  while (end > 0) {
    char c = (*text)[end - 1];
    if (c != ' ' && c != '\r' && c != '\n') break;
    --end;
  }
  text->resize(end);

  // Walk the rest as Shift_JIS from its start. 0x81 is a lead byte, so every character must be
  // the pair 0x81 0x40; a lone 0x40 that ends another character ("\x81\x81\x40") is no blank.
  for (size_t i = 0; i < end; i += 2) {
    if (static_cast<unsigned char>((*text)[i]) != 0x81 || i + 1 >= end || (*text)[i + 1] != 0x40) {
      return;
    }
  }
  text->clear();
}

bool SplitToken(std::string* out, std::string* text, char delimiter) {
  if (out == nullptr || text == nullptr) return false;
  size_t pos = text->find(delimiter);
  if (pos == std::string::npos) {
    std::string whole;
    whole.swap(*text);
    *out = std::move(whole);
    return false;
  }
  std::string head = text->substr(0, pos);
  text->erase(0, pos + 1);
  *out = std::move(head);
  return true;
}

void UrlDecode(std::string* text) {
  if (text == nullptr) return;
  std::string& s = *text;
  size_t to = 0;
  for (size_t from = 0; from < s.size(); ++from) {
    char c = s[from];
    if (c == '+') {
      c = ' ';
    } else if (c == '%' && from + 2 < s.size()) {
      int high = HexValue(s[from + 1]);
      int low = HexValue(s[from + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high << 4 | low);
        from += 2;
      }
    }
    s[to++] = c;
  }
  s.resize(to);
}

bool UrlEncode(const std::string& text, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  if (out == nullptr) return false;
  try {
    size_t size = text.size();
    for (char c : text) {
      if (c != ' ' && !IsAsciiAlnum(static_cast<unsigned char>(c))) size += 2;
    }
    std::string encoded;
    encoded.reserve(size);
    for (char c : text) {
      unsigned char b = static_cast<unsigned char>(c);
      if (IsAsciiAlnum(b)) {
        encoded += c;
      } else if (c == ' ') {
        encoded += '+';
      } else {
        encoded += '%';
        encoded += kHex[b >> 4];
        encoded += kHex[b & 0x0F];
      }
    }
    *out = std::move(encoded);
    return true;
  } catch (const std::bad_alloc&) {
    out->clear();
    return false;
  }
}

int GetCookieValues(std::vector<std::string>* values) {
  if (values == nullptr) return 0;
  values->clear();
  const char* header = std::getenv("HTTP_COOKIE");
  if (header == nullptr) return 0;
  try {
    // The header is wrapped in a blank and ';' and the name looked for with a blank before it,
    // so that the first cookie matches like those after a "; " and "xcid" never does.
    const std::string wanted = std::string(" ") + kCookieName;
    std::string rest = std::string(" ") + header + ";";
    if (rest.find(wanted) == std::string::npos) return 0;

    std::vector<std::string> found;
    std::string piece;
    std::string name;
    bool more = true;
    while (more) {
      more = SplitToken(&piece, &rest, ';');
      SplitToken(&name, &piece, '=');  // piece keeps the value after the first '='
      if (name == wanted) found.push_back(std::move(piece));
    }
    values->swap(found);
    return static_cast<int>(values->size());
  } catch (const std::bad_alloc&) {
    return kCgiNoMemory;
  }
}

int GetCookieCid(std::string* out) {
  if (out == nullptr) return 0;
  std::vector<std::string> values;
  int count = GetCookieValues(&values);
  if (count <= 0) return count;
  out->swap(values[0]);
  return out->empty() ? 0 : 1;
}
