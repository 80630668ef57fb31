// q8probe sjis2utf8 / utf82sjis: converts standard input to its end and writes the result to
// standard output, bytes as they are. The text ends at its first NUL byte, as it does for the
// library's callers. A failed conversion prints its result code to standard error and exits 1.
#include "core/charset.h"

#include <cstdio>
#include <string>
#include <vector>

#include "tools/q8probe/probe.h"

namespace {

std::string ReadStandardInput() {
  std::string data;
  char chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), stdin)) > 0) data.append(chunk, got);
  return data;
}

int Convert(int (*convert)(const char*, std::string*)) {
  const std::string input = ReadStandardInput();
  std::string output;
  const int result = convert(input.c_str(), &output);
  if (result < 0) {
    std::fprintf(stderr, "%d\n", result);
    return 1;
  }
  if (!output.empty() && std::fwrite(output.data(), 1, output.size(), stdout) != output.size()) {
    return 1;
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int RunSjisToUtf8(const std::vector<std::string>&) { return Convert(SjisToUtf8); }
int RunUtf8ToSjis(const std::vector<std::string>&) { return Convert(Utf8ToSjis); }

}  // namespace

Q8PROBE_COMMAND(sjis2utf8, "sjis2utf8 < SHIFT_JIS > UTF-8", RunSjisToUtf8);
Q8PROBE_COMMAND(utf82sjis, "utf82sjis < UTF-8 > SHIFT_JIS", RunUtf8ToSjis);
