// Tables of Set cases for the value classes: each case presets a value, sets a text, and checks the
// result code, the value held afterwards, and that the caller's text is left as it was.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/cq8string.h"

namespace q8test {

// No preset: the case starts from a fresh value.
inline constexpr char kFresh[] = "\x01fresh";

// The text a case sets: bytes, or a null pointer.
class SetText {
 public:
  SetText(const char* text) : null_(text == nullptr), bytes_(text != nullptr ? text : "") {}
  SetText(std::string text) : bytes_(std::move(text)) {}

  bool null() const { return null_; }
  const std::string& bytes() const { return bytes_; }

 private:
  bool null_ = false;
  std::string bytes_;
};

inline std::ostream& operator<<(std::ostream& os, const SetText& text) {
  return text.null() ? os << "(null)" : os << '"' << text.bytes() << '"';
}

struct SetCase {
  std::string prev;  // stored first through Set (must pass), or kFresh
  SetText text;
  int rc;
  std::string expected;
};

using ValueMaker = std::function<std::unique_ptr<CQ8String>()>;

template <class T>
ValueMaker Maker() {
  return [] { return std::unique_ptr<CQ8String>(new T); };
}

inline void RunSetCases(const ValueMaker& make, const std::vector<SetCase>& cases,
                        const char* family) {
  for (const auto& c : cases) {
    std::unique_ptr<CQ8String> v = make();
    if (c.prev != kFresh) {
      ASSERT_EQ(v->Set(c.prev.c_str()), kValueOk) << family << " preset " << c.prev;
    }
    // Set through a copy, so that a write into the caller's text shows.
    std::string text = c.text.bytes();
    EXPECT_EQ(v->Set(c.text.null() ? nullptr : text.c_str()), c.rc) << family << " set " << c.text;
    EXPECT_EQ(std::string(v->Get()), c.expected) << family << " set " << c.text;
    EXPECT_EQ(text, c.text.bytes()) << family << ": the caller's text was changed";
  }
}

template <class T>
void RunSetCases(const std::vector<SetCase>& cases, const char* family) {
  RunSetCases(Maker<T>(), cases, family);
}

}  // namespace q8test
