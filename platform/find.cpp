// Directory search with the matching of FindFirstFileA: ASCII letters without case, '*' and '?'
// over whole characters, and a final ".*" that also matches names without a dot.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/ascii.h"
#include "platform/path_text.h"
#include "platform/platform.h"
#include "platform/share_lock.h"

namespace platform {
namespace {

// Splits a mask or a name into characters as a path is split (path_text.h), so that a '.' after
// the last byte of a UTF-8 character is a '.' of its own.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> chars;
  const PathReading reading(text);
  for (size_t i = 0; i < text.size();) {
    const size_t width = reading.Width(i);
    chars.push_back(text.substr(i, width));
    i += width;
  }
  return chars;
}

bool SameCharacter(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a.size() == 1) return FoldAscii(a[0]) == FoldAscii(b[0]);
  return a == b;  // a two-byte character has no case here, though its second byte may be a letter
}

// Wildcard match of characters: '*' any run, '?' exactly one character.
bool Match(const std::vector<std::string>& mask, size_t m, const std::vector<std::string>& name,
           size_t n) {
  size_t starMask = std::string::npos;
  size_t starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == "*") {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && (mask[m] == "?" || SameCharacter(mask[m], name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == "*") ++m;
  return m == mask.size();
}

bool MatchesMask(const std::string& mask, const std::string& name) {
  const std::vector<std::string> maskChars = Characters(mask);
  const std::vector<std::string> nameChars = Characters(name);
  if (Match(maskChars, 0, nameChars, 0)) return true;
  // "prefix*.*" and "*.*" also take names without a dot: the final ".*" may match nothing.
  const size_t n = maskChars.size();
  if (n >= 2 && maskChars[n - 2] == "." && maskChars[n - 1] == "*" &&
      name.find('.') == std::string::npos) {
    std::vector<std::string> shorter(maskChars.begin(), maskChars.end() - 2);
    return Match(shorter, 0, nameChars, 0);
  }
  return false;
}

// The order of an NTFS directory: names compared with ASCII letters folded.
bool ListedBefore(const FindData& a, const FindData& b) {
  const size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = static_cast<unsigned char>(FoldAscii(a.name[i]));
    const unsigned char y = static_cast<unsigned char>(FoldAscii(b.name[i]));
    if (x != y) return x < y;
  }
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

bool Fail(Error error) {
  SetLastError(error);
  return false;
}

}  // namespace

bool FindFiles(const std::string& pattern, std::vector<FindData>* entries) {
  entries->clear();
  const Error injected = CurrentEnv()->Inject(Op::kFind, pattern);
  if (injected != Error::kNone) return Fail(injected);

  const std::string native = NativePath(pattern);
  const size_t slash = native.rfind('/');
  std::string dir = slash == std::string::npos ? "." : native.substr(0, slash + 1);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();  // "file/" would not be a file
  const std::string mask = slash == std::string::npos ? native : native.substr(slash + 1);

  struct stat st;
  if (stat(dir.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return Fail(Error::kPathNotFound);
    return Fail(share::FromOpenErrno(errno, dir));
  }
  if (!S_ISDIR(st.st_mode)) return Fail(Error::kDirectory);

  std::unique_ptr<DIR, int (*)(DIR*)> handle(opendir(dir.c_str()), closedir);
  if (!handle) {
    if (errno == ENOTDIR) return Fail(Error::kDirectory);
    if (errno == ENOENT) return Fail(Error::kPathNotFound);
    return Fail(share::FromOpenErrno(errno, dir));
  }
  // "*" and "*.*" take every name (the final ".*" may match nothing), so the walk of a whole
  // directory, the common search, splits no name into characters.
  const bool everyName = mask == "*" || mask == "*.*";
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(handle.get());
    if (!entry) {
      if (errno != 0) return Fail(Error::kIoError);
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (!everyName && !MatchesMask(mask, name)) continue;
    FindData data;
    data.name = name;
    struct stat entrySt;
    // Never followed: a link to a directory is a link, not a directory to descend into.
    if (fstatat(dirfd(handle.get()), entry->d_name, &entrySt, AT_SYMLINK_NOFOLLOW) == 0) {
      data.isSymlink = S_ISLNK(entrySt.st_mode);
      data.isDirectory = S_ISDIR(entrySt.st_mode);
      data.isReadOnly = !data.isSymlink && !(entrySt.st_mode & S_IWUSR);
    } else if (errno == ENOENT) {
      continue;  // removed while listed
    }
    entries->push_back(std::move(data));
  }
  if (entries->empty()) return Fail(Error::kFileNotFound);
  std::sort(entries->begin(), entries->end(), ListedBefore);
  SetLastError(Error::kNone);
  return true;
}

}  // namespace platform
