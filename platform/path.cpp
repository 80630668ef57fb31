#include <string>

#include "platform/platform.h"

namespace platform {

std::string NativePath(const std::string& path) {
  std::string out(path);
  for (size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    // A byte of 0x80 or above outside the half-width katakana starts a two-byte character whose
    // second byte may be 0x5C ('\'); skip it. A final lead byte has no second byte to skip.
    if (c >= 0x80 && !(c >= 0xA1 && c <= 0xDF)) {
      ++i;
    } else if (c == '\\') {
      out[i] = '/';
    }
  }
  return out;
}

}  // namespace platform
