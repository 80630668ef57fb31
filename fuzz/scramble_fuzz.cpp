// Unscramble takes session keys from cookies: any bytes must come back as at most 255 bytes
// without a NUL. The same bytes, taken as a plain text, must scramble into printable characters
// and come back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/scramble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  ScrambleBuffer hostile;
  hostile.scrambled = input;
  Unscramble(&hostile);
  if (hostile.plain.size() > kScramblePlainMax) abort();
  if (hostile.plain.find('\0') != std::string::npos) abort();

  ScrambleBuffer buffer;
  ScrambleString(&buffer, input.c_str());
  const std::string plain = buffer.plain;
  if (plain != input.substr(0, std::min(input.find('\0'), kScramblePlainMax))) abort();
  const std::string& s = buffer.scrambled;
  if (s.size() < 2 * plain.size() || s.size() > 3 * plain.size()) abort();
  for (char c : s) {
    if (c <= ' ' || c >= 0x7F) abort();
  }
  Unscramble(&buffer);
  if (buffer.plain != plain) abort();
  return 0;
}
