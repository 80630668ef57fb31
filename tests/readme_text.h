// The README's administrator part as tests read it: its fenced blocks and its tables, so that the
// commands and codes it gives an administrator are run and compared with the tool.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_util.h"

namespace q8test {

inline std::string ReadmeText() {
  const std::string text = ReadFileBytes(Q8_SOURCE_DIR "/README.md");
  if (text.empty()) throw std::runtime_error("README.md is missing or empty");
  return text;
}

inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The lines of the first fenced block opened with "```" + info that holds `holding`.
inline std::vector<std::string> ReadmeBlock(const std::string& info, const std::string& holding) {
  const std::vector<std::string> lines = TextLines(ReadmeText());
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] != "```" + info) continue;
    std::vector<std::string> block;
    bool holds = false;
    for (++k; k < lines.size() && lines[k] != "```"; ++k) {
      holds = holds || lines[k].find(holding) != std::string::npos;
      block.push_back(lines[k]);
    }
    if (holds) return block;
  }
  throw std::runtime_error("README.md has no ```" + info + " block with " + holding);
}

// The cells of the rows of the table whose header line is `header`, each trimmed.
inline std::vector<std::vector<std::string>> ReadmeTable(const std::string& header) {
  const std::vector<std::string> lines = TextLines(ReadmeText());
  for (size_t k = 0; k < lines.size(); ++k) {
    if (lines[k] != header) continue;
    std::vector<std::vector<std::string>> rows;
    for (k += 2; k < lines.size() && !lines[k].empty() && lines[k][0] == '|'; ++k) {
      std::vector<std::string> cells;
      const std::string& line = lines[k];
      size_t start = 1;
      for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
        std::string cell = line.substr(start, bar - start);
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        cells.push_back(cell);
      }
      rows.push_back(cells);
    }
    return rows;
  }
  throw std::runtime_error("README.md has no table headed " + header);
}

}  // namespace q8test
