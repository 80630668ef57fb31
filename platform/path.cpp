#include <algorithm>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/platform.h"

namespace platform {
namespace {

// The root prefix that SetNativeRoot was given, whether its body is read as UTF-8, and where in
// it the separators are: those given as '/', and the '\' appended last.
struct Root {
  std::string prefix;
  bool utf8 = false;
  std::vector<size_t> separators;
};

Root& NativeRoot() {
  static Root root;
  return root;
}

// Length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  size_t more = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) low = 0xA0;   // overlong
    if (c == 0xED) high = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) low = 0x90;   // overlong
    if (c == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - i <= more) return 0;  // cut short
  for (size_t k = 1; k <= more; ++k) {
    const unsigned char t = static_cast<unsigned char>(text[i + k]);
    if (t < (k == 1 ? low : 0x80) || t > (k == 1 ? high : 0xBF)) return 0;
  }
  return more + 1;
}

// Width of the character at text[i] in a text known to be well-formed UTF-8.
size_t Utf8CharWidth(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t SjisCharWidth(std::string_view text, size_t i) {
  return i + 1 < text.size() && IsSjisLead(static_cast<unsigned char>(text[i])) &&
                 IsSjisTrail(static_cast<unsigned char>(text[i + 1]))
             ? 2
             : 1;
}

PathReading::PathReading(std::string_view path) : path_(path) {
  const Root& root = NativeRoot();
  if (!root.prefix.empty() && path.substr(0, root.prefix.size()) == root.prefix) {
    rest_ = root.prefix.size();
    root_utf8_ = root.utf8;
    root_separators_ = &root.separators;
  }
  rest_utf8_ = IsUtf8(path.substr(rest_));
}

size_t PathReading::Width(size_t i) const {
  size_t end = path_.size();
  bool utf8 = rest_utf8_;
  if (i < rest_) {
    // The root's separators end its names: no character reaches into one. The last is the '\'
    // appended after the root, so one always follows i.
    const auto next = std::lower_bound(root_separators_->begin(), root_separators_->end(), i);
    if (*next == i) return 1;
    end = *next;
    utf8 = root_utf8_;
  }
  const std::string_view piece = path_.substr(0, end);
  return utf8 ? Utf8CharWidth(piece, i) : SjisCharWidth(piece, i);
}

void SetNativeRoot(const std::string& prefix, const std::vector<size_t>& separators) {
  Root& root = NativeRoot();
  root.prefix = prefix;
  root.utf8 = !prefix.empty() && IsUtf8(std::string_view(prefix).substr(0, prefix.size() - 1));
  root.separators.clear();
  for (size_t at : separators) {
    if (at + 1 < prefix.size()) root.separators.push_back(at);
  }
  if (!prefix.empty()) root.separators.push_back(prefix.size() - 1);
  std::sort(root.separators.begin(), root.separators.end());
}

std::string NativePath(const std::string& path) {
  std::string out(path);
  const PathReading reading(path);
  for (size_t i = 0; i < out.size(); i += reading.Width(i)) {
    if (out[i] == '\\') out[i] = '/';
  }
  return out;
}

}  // namespace platform
