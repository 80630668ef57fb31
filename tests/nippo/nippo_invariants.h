// What a data root's report files must agree on with its database, read independently of the
// library (the sqlite3 shell, the files' bytes):
//
// 1. every record in a user's boxes and every entry in a user's count names a report whose row
//    exists and addresses that user (to-user or copy user), and the report's recipient index
//    names the user;
// 2. a report whose row exists has the attachment files its attachment rows name and no others,
//    and the form parts the caller expects (when it says); a report whose row is gone has no
//    directory left (but the attachment folders of its parts, which a delete and the purge
//    leave), unless its id lies above the last one given out (the next add takes it); nothing
//    staged is left beside any report or in its form division;
// 3. no data file is torn, the temporary directory is empty and no work note is left.
#pragma once

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/object/cq8datanote.h"
#include "tests/db_fixture.h"
#include "tests/test_util.h"

namespace q8test {

struct RootCheck {
  std::string root;  // the data root: data/, file/ under it
  std::string db;    // q8nippo.db
  // Reports below this id are the fixture's, whose attachment files were never made.
  int firstId = 1;
  // The input part ids a report's visible parts file must hold, or nothing to leave it unchecked.
  std::function<std::optional<std::set<int>>(int id)> parts;
};

namespace invariants {

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// "object N" ids of a record file, or the "_item" ids of a list file.
inline std::set<int> Ids(const std::string& text, const std::string& prefix) {
  std::set<int> ids;
  for (const std::string& line : Lines(text)) {
    if (line.rfind(prefix, 0) == 0) ids.insert(std::atoi(line.c_str() + prefix.size()));
  }
  return ids;
}

// A data file as the writer leaves it: empty, or records each closed by "end", CR LF throughout.
inline bool Whole(const std::string& text) {
  if (text.empty()) return true;
  if (text.size() < 5 || text.compare(text.size() - 5, 5, "end\r\n") != 0) return false;
  int open = 0;
  for (const std::string& line : Lines(text)) {
    if (line.rfind("object ", 0) == 0) ++open;
    if (line == "end") --open;
  }
  return open == 0;
}

inline bool IsNumber(const std::string& name) {
  return !name.empty() && name.find_first_not_of("-0123456789") == std::string::npos;
}

inline std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

}  // namespace invariants

// Every violation found, one line each; empty when the root is consistent.
inline std::vector<std::string> CheckRoot(const RootCheck& check) {
  using namespace invariants;
  std::vector<std::string> bad;
  const std::string data = check.root + "/data";
  const std::string files = check.root + "/file";

  // One run of the shell, each line tagged with what it lists.
  std::set<int> rows;
  std::map<int, std::set<int>> addressed;
  std::map<int, std::set<std::string>> attached;
  int lastId = 0;
  for (const std::string& line : Lines(Sqlite3Output(
           check.db,
           "select 'r', ID from Q8TT_NIPPO;"
           "select 'u', nid, ID from Q8TT_NIPPO_USER union all "
           "select 'u', nid, ID from Q8TT_NIPPO_COPYUSER;"
           "select 'a', id, filename from Q8TT_NIPPO_ATTACH;"
           "select 'l', lastid from Q8TT_NIPPO_INDEX where tblid='00002';"))) {
    if (line.size() < 3) continue;
    const int first = std::atoi(line.c_str() + 2);
    const size_t bar = line.find('|', 2);
    const std::string rest = bar == std::string::npos ? "" : line.substr(bar + 1);
    switch (line[0]) {
      case 'r':
        rows.insert(first);
        break;
      case 'u':
        addressed[first].insert(std::atoi(rest.c_str()));
        break;
      case 'a':
        attached[first].insert(rest);
        break;
      default:
        lastId = first;
        break;
    }
  }

  auto reportDir = [](int id) {
    return "q8nippo/" + std::to_string(id / 1000 + 1) + "/" + std::to_string(id);
  };
  auto read = [&](const std::string& path) {
    const std::string text = ReadFileBytes(path);
    if (!Whole(text)) bad.push_back("torn: " + path);
    return text;
  };

  // 1. Boxes and counts against the rows.
  for (const std::string& uidName : Names(data + "/q8user")) {
    const int uid = std::atoi(uidName.c_str());
    const std::string notices = data + "/q8user/" + uidName + "/q8notice";
    std::vector<std::pair<std::string, std::set<int>>> entries;
    for (const char* box : {"1", "2"}) {
      const std::string path = notices + "/" + box + "/notice";
      entries.emplace_back("box " + std::string(box), Ids(read(path), "object "));
    }
    entries.emplace_back("count", Ids(read(notices + "/count"), "_item="));
    for (const auto& [where, ids] : entries) {
      for (int id : ids) {
        const std::string what = "user " + uidName + " " + where + " holds report " +
                                 std::to_string(id);
        if (rows.count(id) == 0) {
          bad.push_back(what + " without a row");
        } else if (addressed[id].count(uid) == 0) {
          bad.push_back(what + " not addressed to the user");
        } else if (Ids(read(data + "/" + reportDir(id) + "/noticeto"), "_item=").count(uid) ==
                   0) {
          bad.push_back(what + " missing from its recipient index");
        }
      }
    }
  }

  // 2. Report directories against the rows.
  auto leftover = [&](int id) { return rows.count(id) == 0 && id <= lastId; };
  for (const auto& [base, label] : {std::pair<std::string, std::string>{data + "/q8nippo", "data"},
                                    {files + "/q8nippo", "file"},
                                    {files + "/q8nippo/formdiv", "formdiv"}}) {
    for (const std::string& bucket : Names(base)) {
      if (!IsNumber(bucket)) continue;
      for (const std::string& name : Names(base + "/" + bucket)) {
        const std::string where = label + " " + bucket + "/" + name;
        if (!IsNumber(name)) {
          bad.push_back("staged or retired: " + where);
          continue;
        }
        const int id = std::atoi(name.c_str());
        // The attachment folders of a deleted report's parts stay, as the purge leaves them.
        if (leftover(id) && label != "formdiv") bad.push_back("left without its row: " + where);
        if (label == "data" && std::filesystem::exists(base + "/" + bucket + "/" + name + "/~new")) {
          bad.push_back("staged parts left: " + where);
        }
        // A form division's staging lies in the division, named by its note ("~new.<note>"), or
        // by an earlier build without one.
        for (const std::string& entry : label == "formdiv" ? Names(base + "/" + bucket + "/" + name)
                                                           : std::vector<std::string>{}) {
          for (const char* stage : {"~new", "~in", "~old"}) {
            if (entry.rfind(stage, 0) != 0) continue;
            const char after = entry.size() > std::strlen(stage) ? entry[std::strlen(stage)] : '.';
            if (after == '.') bad.push_back("staged or retired: " + where + "/" + entry);
          }
        }
      }
    }
  }
  for (int id : rows) {
    if (id < check.firstId) continue;
    const std::string dir = files + "/" + reportDir(id);
    std::set<std::string> present;
    for (const std::string& name : Names(dir)) present.insert(name);
    if (present != attached[id]) {
      bad.push_back("report " + std::to_string(id) + " attachment files differ from its rows");
    }
    if (check.parts) {
      const std::optional<std::set<int>> expected = check.parts(id);
      if (expected &&
          Ids(read(data + "/" + reportDir(id) + "/formparts"), "object ") != *expected) {
        bad.push_back("report " + std::to_string(id) + " form parts not as committed");
      }
    }
  }

  // 3. Nothing half done.
  // A paper lock holds its user's lock file in a transaction that never writes it; the note and
  // backup a killed holder leaves are settled by the next lock of that user, and put back bytes
  // that never changed. Those are not counted here; every other note is.
  std::set<std::string> lockLeftovers;
  auto field = [](const std::string& text, const std::string& key) {
    const size_t at = text.find("\r\n" + key + "=");
    if (at == std::string::npos) return std::string();
    const size_t from = at + key.size() + 3;
    return text.substr(from, text.find('\r', from) - from);
  };
  for (const std::string& uid : Names(data + "/q8user")) {
    // A note cut short names no file: it is known by its name, which the file's path gives.
    const std::string note =
        CQ8DataNote::PathFor(data + "/q8user/" + uid + "/q8nippo/locksts");
    const std::string name = note.substr(note.find_last_of("/\\") + 1);
    lockLeftovers.insert(name);
    const std::string backup = field(ReadFileBytes(data + "/tmp/" + name), "backup");
    if (!backup.empty()) lockLeftovers.insert(backup.substr(backup.find_last_of("/\\") + 1));
  }
  for (const std::string& name : Names(data + "/tmp")) {
    if (lockLeftovers.count(name) != 0) continue;
    const std::string held = field(ReadFileBytes(data + "/tmp/" + name), "data");
    bad.push_back("in data/tmp: " + name + (held.empty() ? "" : " for " + held));
  }
  for (const std::string& name : Names(data + "/q8nippo/work")) bad.push_back("work note: " + name);
  return bad;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

}  // namespace q8test
