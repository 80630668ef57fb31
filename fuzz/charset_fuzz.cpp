// Arbitrary bytes through both conversions: nothing may be read past the terminator, and the
// fused conversions must give what the pivot steps give one at a time.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/charset.h"

namespace {

// A heap block of exactly the text and its terminator, so that a read past it is caught.
std::unique_ptr<char[]> Exact(const std::string& text) {
  std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
  std::memcpy(bytes.get(), text.c_str(), text.size() + 1);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the conversions read up to the first NUL
  const auto in = Exact(text);

  std::string fused, copy, pivot, stepwise;
  if (SjisToUtf8(in.get(), &fused) != kCharsetOk) std::abort();
  for (char c : text) {
    if (c != '\r') copy += c;
  }
  SjisToJis(Exact(copy).get(), &pivot);
  JisToUtf8(Exact(pivot).get(), &stepwise);
  if (fused != stepwise) std::abort();

  if (Utf8ToSjis(in.get(), &fused) != kCharsetOk) std::abort();
  Utf8ToJis(in.get(), &pivot);
  JisToSjis(Exact(pivot).get(), &stepwise);
  if (fused != stepwise) std::abort();
  return 0;
}
