#include "core/log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/platform.h"

namespace {

// The process's log target; empty while disabled.
std::string& LogPath() {
  static std::string* path = new std::string;  // outlives static destructors that still log
  return *path;
}

}  // namespace

void SetLogFile(const char* path) {
  if (path == nullptr || *path == '\0' || std::char_traits<char>::length(path) >= kLogPathSize) {
    LogPath().clear();
    return;
  }
  LogPath() = path;
}

void LogPrintf(const char* format, ...) {
  if (LogPath().empty()) return;
  // Callers often log right after a failure and report errno next.
  const int savedErrno = errno;

  // Through the platform seam, so that a test's fixed clock fixes the stamps too.
  const platform::LocalTime local = platform::GetLocalTime();
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "%02d/%02d/%02d %02d:%02d:%02d ", local.year, local.month,
                local.day, local.hour, local.minute, local.second);
  std::string entry = prefix;

  // The text is written whole, however long: a cut entry could end inside a two-byte character.
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  char small[8192];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    entry.append(small, static_cast<size_t>(length));
  } else if (length > 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    text.resize(static_cast<size_t>(length));
    entry += text;
  }
  va_end(again);

  // Prefix and text in one append, so that entries of two processes never interleave.
  platform::AppendText(LogPath(), entry);
  errno = savedErrno;
}
