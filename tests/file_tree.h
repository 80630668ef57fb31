// A directory tree as a map, for tests that lay out files, run something on them and compare what
// is left: reading a tree from disk, building one, and the difference of two for a failure message.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "tests/test_util.h"

namespace q8test {

// '/'-separated relative path -> bytes. "f" is a regular file with its bytes; where asked for, "d/"
// is a directory (bytes "") and "l@" a symbolic link with its target.
using Tree = std::map<std::string, std::string>;

// What ReadTree lists beside the regular files.
enum class TreeEntries {
  kFiles,              // regular files only (a link to one counts as the file)
  kFilesAndEmptyDirs,  // and each empty directory as "d/"
  kAll,                // and every directory as "d/", and each link, not followed, as "l@"
};

// ---------------------------------------------------------------------------------------------
// Inline bodies: tests/CMakeLists.txt builds only the *_test.cpp files and test_util.cpp.

// What is on disk under root; empty when root is missing.
inline Tree ReadTree(const std::string& root, TreeEntries entries = TreeEntries::kFiles) {
  namespace fs = std::filesystem;
  Tree tree;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).generic_string();
    if (entries == TreeEntries::kAll && it->is_symlink()) {
      tree[rel + "@"] = fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      if (entries == TreeEntries::kAll ||
          (entries == TreeEntries::kFilesAndEmptyDirs && fs::is_empty(it->path()))) {
        tree[rel + "/"] = "";
      }
    } else if (entries == TreeEntries::kAll || it->is_regular_file()) {
      tree[rel] = ReadFileBytes(it->path().string());
    }
  }
  return tree;
}

// Makes a tree under root, with the directories its paths need.
inline void BuildTree(const std::string& root, const Tree& tree) {
  namespace fs = std::filesystem;
  for (const auto& [rel, value] : tree) {
    const fs::path path = fs::path(root) / rel.substr(0, rel.find_last_not_of("/@") + 1);
    fs::create_directories(path.parent_path());
    if (rel.back() == '/') {
      fs::create_directories(path);
    } else if (rel.back() == '@') {
      fs::create_symlink(value, path);
    } else {
      WriteFileBytes(path.string(), value);
    }
  }
}

// What differs between two trees, one line per path; empty when they are equal.
inline std::vector<std::string> TreeDiff(const Tree& expected, const Tree& actual) {
  std::vector<std::string> lines;
  for (const auto& [path, bytes] : expected) {
    auto it = actual.find(path);
    if (it == actual.end())
      lines.push_back("missing " + path);
    else if (it->second != bytes)
      lines.push_back("changed " + path + " (" + std::to_string(it->second.size()) +
                      " bytes, expected " + std::to_string(bytes.size()) + ")");
  }
  for (const auto& [path, bytes] : actual)
    if (expected.count(path) == 0) lines.push_back("unexpected " + path);
  return lines;
}

}  // namespace q8test
