#include "core/sjis.h"

#include <climits>
#include <cstring>

#include "platform/path_text.h"

namespace {

// Width of the character starting at text[i]: 2 for a lead byte with a valid second byte after
// it, else 1.
size_t CharWidth(std::string_view text, size_t i) { return platform::SjisCharWidth(text, i); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsTrailingBlank(char c) { return c == ' ' || c == '\r' || c == '\n'; }

// The last separator of a path: the directory part drops a '\' or '/' but keeps a ':' (a drive).
struct PathMarks {
  size_t dir_end = 0;     // length of the directory part
  size_t name_start = 0;  // where the last component begins
};

PathMarks ScanPath(std::string_view path) {
  PathMarks m;
  const platform::PathReading reading(path);
  for (size_t i = 0; i < path.size();) {
    char c = path[i];
    if (c == '\\' || c == '/') {
      m.dir_end = i;
      m.name_start = i + 1;
    } else if (c == ':') {
      m.dir_end = i + 1;
      m.name_start = i + 1;
    }
    i += reading.Width(i);
  }
  return m;
}

// Copies text into a buffer of size bytes with its NUL, cutting at size - 1 bytes.
void CopyCut(std::string_view text, char* out, size_t size) {
  if (size == 0) return;
  size_t n = text.size() < size ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// Length after cutting text to at most n bytes without splitting a two-byte character.
size_t TruncatedLength(std::string_view text, size_t n) {
  if (text.size() <= n) return text.size();
  size_t i = 0;
  while (i < n) {
    size_t w = CharWidth(text, i);
    if (i + w > n) return i;  // the pair straddles the cut
    i += w;
  }
  return n;
}

}  // namespace

const char* FindText(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr || *text == '\0') return nullptr;
  std::string_view t(text);
  std::string_view p(pattern);
  for (size_t i = 0; i < t.size(); i += CharWidth(t, i)) {
    if (t.compare(i, p.size(), p) == 0) return text + i;
  }
  return nullptr;
}

void TruncateMB(size_t n, char* text) {
  if (text == nullptr) return;
  text[TruncatedLength(text, n)] = '\0';
}

void TruncateMB(size_t n, std::string* text) { text->resize(TruncatedLength(*text, n)); }

std::string GetDirName(const char* path, size_t size) {
  if (path == nullptr || size == 0) return std::string();
  std::string_view p(path);
  size_t n = ScanPath(p).dir_end;
  if (n >= size) n = size - 1;
  return std::string(p.substr(0, n));
}

void GetDirName(const char* path, char* out, size_t size) {
  if (out == nullptr || size == 0) return;
  CopyCut(GetDirName(path, size), out, size);
}

std::string GetFileName(const char* path) {
  if (path == nullptr) return std::string();
  std::string_view p(path);
  std::string_view name = p.substr(ScanPath(p).name_start);
  if (name.size() >= kFileNameSize) name = name.substr(0, kFileNameSize - 1);
  return std::string(name);
}

void GetFileName(const char* path, char* out) {
  if (out == nullptr) return;
  CopyCut(GetFileName(path), out, kFileNameSize);
}

int CheckAmount(const char* text, int max_digits) {
  if (text == nullptr) return kAmountMalformed;
  std::string_view t(text);
  bool grouped = false;  // the last group of three is set off by a comma
  int digits = 0;
  for (size_t k = 1; k <= t.size(); ++k) {  // k: position from the right
    size_t i = t.size() - k;
    char c = t[i];
    bool group_mark = k % 4 == 0;
    if (IsDigit(c)) {
      // Once the last group is set off, a digit where a comma belongs is out of place.
      if (group_mark && grouped) return kAmountMalformed;
      ++digits;
    } else if (i == 0 && (c == '+' || c == '-')) {
      // A sign ends the text; it may stand where the next comma would go.
    } else if (c == ',' && group_mark && i > 0 && IsDigit(t[i - 1])) {
      if (k == 4) {
        grouped = true;
      } else if (!grouped) {
        return kAmountMalformed;
      }
    } else {
      return kAmountMalformed;
    }
  }
  return digits > max_digits ? kAmountTooManyDigits : kAmountOk;
}

std::string_view TrimmedRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && IsTrailingBlank(text[n - 1])) --n;
  return text.substr(0, n);
}

void TrimRight(char* text) {
  if (text == nullptr) return;
  text[TrimmedRight(text).size()] = '\0';
}

void TrimRight(std::string* text) { text->resize(TrimmedRight(*text).size()); }

bool IsInteger(std::string_view text) {
  std::string_view t = TrimmedRight(text);
  if (t.empty()) return false;
  size_t i = (t[0] == '-' && t.size() > 1) ? 1 : 0;
  for (; i < t.size(); ++i) {
    if (!IsDigit(t[i])) return false;
  }
  return true;
}

bool IsInteger(const char* text) { return text != nullptr && IsInteger(std::string_view(text)); }

int ReadInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Accumulate toward the sign's side so that INT_MIN is reachable.
  long long v = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int ReadInt(const char* text) { return text == nullptr ? 0 : ReadInt(std::string_view(text)); }

bool EndsInSeparator(const char* text) {
  if (text == nullptr) return false;
  const std::string_view t(text);
  const platform::PathReading reading(t);
  bool separator = false;
  for (size_t i = 0; i < t.size(); i += reading.Width(i)) {
    separator = t[i] == '/' || t[i] == '\\';
  }
  return separator;
}

namespace {
bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }
}  // namespace

bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // '/' and control bytes are looked for in every byte: the operating system knows nothing of
  // two-byte characters. A '\\' counts only as a character of its own.
  for (char c : name) {
    if (c == '/' || IsControlByte(static_cast<unsigned char>(c))) return false;
  }
  const platform::PathReading reading(name);
  for (size_t i = 0; i < name.size(); i += reading.Width(i)) {
    if (name[i] == '\\') return false;
  }
  return true;
}

std::string StripControlBytes(const char* text) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    if (!IsControlByte(static_cast<unsigned char>(*p))) out += *p;
  }
  return out;
}
