#include "core/db/appcodes.h"

#include <cstdint>

int ClampPageStart(int total, int pageSize, int start) {
  if (total == 0 || pageSize == 0) return 0;
  // In 64 bits, so that no pair of ints (INT_MIN over -1 among them) can overflow the division.
  const int64_t t = total;
  const int64_t size = pageSize;
  const int64_t pages = (t % size == 0) ? t / size - 1 : t / size;
  const int64_t last = size * pages;
  if (start <= last) return start;
  return last < 0 ? 0 : static_cast<int>(last);
}
