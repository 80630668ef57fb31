#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

// The root prefix that SetNativeRoot was given, and whether its body is read as UTF-8.
struct Root {
  std::string prefix;
  bool utf8 = false;
};

Root& NativeRoot() {
  static Root root;
  return root;
}

// Whether text is well-formed UTF-8 (ASCII included). In such text every 0x5C is a '\' of its
// own: no byte of a multi-byte character is below 0x80.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t more = 0;
    if (c < 0x80) {
      more = 0;
    } else if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
    } else {
      return false;
    }
    if (text.size() - i <= more) return false;  // cut short
    for (size_t k = 1; k <= more; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if (t < 0x80 || t > 0xBF) return false;
    }
    i += more + 1;
  }
  return true;
}

// Turns the separators of out[from, to) into '/', walking the bytes as Shift_JIS: a byte of 0x80
// or above outside the half-width katakana starts a two-byte character whose second byte may be
// 0x5C ('\'); it is skipped. A final lead byte has no second byte to skip.
void SjisSeparators(std::string* out, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    const unsigned char c = static_cast<unsigned char>((*out)[i]);
    if (c >= 0x80 && !(c >= 0xA1 && c <= 0xDF)) {
      ++i;
    } else if (c == '\\') {
      (*out)[i] = '/';
    }
  }
}

}  // namespace

void SetNativeRoot(const std::string& prefix) {
  Root& root = NativeRoot();
  root.prefix = prefix;
  root.utf8 = !prefix.empty() && IsUtf8(prefix.substr(0, prefix.size() - 1));
}

std::string NativePath(const std::string& path) {
  std::string out(path);
  size_t from = 0;
  const Root& root = NativeRoot();
  if (!root.prefix.empty() && path.compare(0, root.prefix.size(), root.prefix) == 0) {
    // The root came from the command line, in whatever encoding the system's file names use;
    // read as Shift_JIS, a UTF-8 root ending in a character such as E3 81 82 would take the '\'
    // appended after it for a second byte and name another directory.
    const size_t body = root.prefix.size() - 1;
    if (root.utf8) {
      for (size_t i = 0; i < body; ++i) {
        if (out[i] == '\\') out[i] = '/';
      }
    } else {
      SjisSeparators(&out, 0, body);
    }
    out[body] = '/';  // the separator appended after the root is one whatever precedes it
    from = root.prefix.size();
  }
  SjisSeparators(&out, from, out.size());
  return out;
}

}  // namespace platform
