// q8probe log [FILE]: the log file (standard input without FILE) with the message log's entries
// made readable. The message log keeps every message byte as two hex digits and its line ends as
// CR LF, and the log file's text mode makes each of those CR CR LF; an entry's first line carries
// the date prefix and an empty line ends it. Only lines of that form are decoded: a prefixed hex
// line ending in CR CR LF opens an entry (so does the prefix alone: an empty first message), and
// hex or empty lines ending so continue it. Each is written with its prefix, its message's bytes
// (control bytes as \xHH, so that a message cannot move the terminal) and one LF. Every other line
// (the SQL trace, whatever its text) is written whole and as it is but for a NUL (\x00), with LF
// for its line end, and the empty line that ends each entry is left out.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "tools/q8probe/probe.h"

namespace q8probe {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of an even run of lower-case hex digits; false for any other text.
bool DecodeHex(const std::string& text, std::string* out) {
  if (text.empty() || text.size() % 2 != 0) return false;
  out->clear();
  for (size_t k = 0; k < text.size(); k += 2) {
    const int high = HexValue(text[k]);
    const int low = HexValue(text[k + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
  }
  return true;
}

// A message's control bytes as \xHH, so that a message cannot move the terminal; a plain line
// (controls false) as it is but whole: a NUL, which no writer of the log puts there (a lost write
// can leave a run of them), would cut it, and is shown as \x00 too.
void WriteEscaped(const std::string& bytes, bool controls) {
  for (const char c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte == 0 || (controls && (byte < 0x20 || byte == 0x7F))) {
      std::printf("\\x%02x", byte);
    } else {
      std::fputc(byte, stdout);
    }
  }
}

void Decode(std::istream& in) {
  static const std::regex kPrefix(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  std::string line, bytes;
  bool inEntry = false;
  while (std::getline(in, line)) {
    size_t crs = 0;
    while (!line.empty() && line.back() == '\r') {
      line.pop_back();
      ++crs;
    }
    // A message's own CR LF, made CR CR LF by the text mode; a trace line has one CR.
    const bool messageEnd = crs >= 2;
    std::smatch m;
    std::string prefix;
    if (std::regex_search(line, m, kPrefix)) prefix = m.str();
    const std::string rest = line.substr(prefix.size());
    if (!prefix.empty()) inEntry = false;
    if (messageEnd && (inEntry || !prefix.empty()) && (rest.empty() || DecodeHex(rest, &bytes))) {
      inEntry = true;
      std::fputs(prefix.c_str(), stdout);
      if (!rest.empty()) WriteEscaped(bytes, true);
      std::fputc('\n', stdout);
      continue;
    }
    const bool entryEnd = inEntry && line.empty() && crs == 1;
    inEntry = false;
    if (entryEnd) continue;
    WriteEscaped(line, false);
    std::fputc('\n', stdout);
  }
}

int RunLog(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "usage: q8probe log [FILE]\n");
    return 2;
  }
  if (args.empty()) {
    Decode(std::cin);
    return 0;
  }
  std::ifstream in(args[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 1;
  }
  Decode(in);
  return 0;
}

}  // namespace

Q8PROBE_COMMAND(log, "log [FILE]  (the log file with its hex message-log entries decoded)", RunLog);

}  // namespace q8probe
