// What the record set's reader, writer and in-memory records share; not for other code.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>

#include "core/object/cq8data.h"

namespace cq8data {
namespace internal {

constexpr char kItemKey[] = "_item";
constexpr char kLastIdKey[] = "_lastid";

// The number at the start of a text as atoi reads it (white space, a sign, digits), saturated at
// the int range so that an id of many digits cannot overflow.
inline int ToNumber(const char* p, size_t size) {
  const char* end = p + size;
  while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r'))) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int64_t n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    if (n > static_cast<int64_t>(INT_MAX) + 1) n = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) return static_cast<int>(-n);
  return static_cast<int>(std::min<int64_t>(n, INT_MAX));
}

inline int ToNumber(std::string_view text) { return ToNumber(text.data(), text.size()); }

// Runs an operation that allocates; running out of memory gives kQ8NoMemory and keeps what was
// built before.
template <typename F>
int Guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
}

}  // namespace internal
}  // namespace cq8data
