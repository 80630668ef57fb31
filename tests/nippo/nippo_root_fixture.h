// A data root with users, notice files and report directories beside the sample report database,
// for the tests of the report's locks, notices and the purge; helpers that read what the files
// and the message log hold afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/object/cq8app.h"
#include "core/object/cq8index.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/test_util.h"

namespace q8test {

using Lines = std::vector<std::string>;

// An id list file as the writer forms it: record 1 with one "_item" per id.
inline std::string IdListFile(const std::vector<int>& ids) {
  std::string out = "object 1\r\n";
  for (int id : ids) out += "_item=" + std::to_string(id) + "\r\n";
  return out + "end\r\n";
}

// One box record: the report id and its items, "key=value" each.
inline std::string BoxRecord(int reportId, const Lines& items) {
  std::string out = "object " + std::to_string(reportId) + "\r\n";
  for (const std::string& item : items) out += item + "\r\n";
  return out + "end\r\n";
}

inline std::string BoxFile(int uid, int box) {
  return "q8user/" + std::to_string(uid) + "/q8notice/" + std::to_string(box) + "/notice";
}
inline std::string CountFile(int uid) {
  return "q8user/" + std::to_string(uid) + "/q8notice/count";
}
inline std::string LockStore(int uid) {
  return "q8user/" + std::to_string(uid) + "/q8nippo/locksts";
}
// The directory of a report under the data or the file directory (bucket id / 1000 + 1).
inline std::string ReportDir(int reportId) {
  return "q8nippo/" + std::to_string(reportId / 1000 + 1) + "/" + std::to_string(reportId);
}

inline void Fill(CQ8Index* list, const std::vector<int>& ids) {
  for (int id : ids) list->AddID(id, false);
}

// The sample database opened as the application's, the data root dir_ around it.
class NippoRootTest : public NippoDbTest {
 protected:
  // Files by their path under the data directory ("data/" + store) or under the root.
  std::string Data(const std::string& store) const { return dir_.Sub("data/" + store); }
  void Put(const std::string& store, const std::string& bytes) const {
    PutFile(Data(store), bytes);
  }
  static void PutFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileBytes(path, bytes);
  }
  std::string Get(const std::string& store) const { return ReadFileBytes(Data(store)); }
  bool Exists(const std::string& store) const { return std::filesystem::exists(Data(store)); }

  // A user with an "info" record, which a lock asks for.
  void AddUser(int uid) const {
    const std::string id = std::to_string(uid);
    Put("q8user/" + id + "/info", "object " + id + "\r\nName=u" + id + "\r\nend\r\n");
  }
  // The exit status of one open by another process (q8probe open): 0 when it got the file, 3
  // when a share mode refused it.
  int OpenFromProbe(const std::string& path, const char* access, const char* share) const {
    return RunProgram(ProbePath(), {"open", path, access, share});
  }
  // Whether another process could take the user's lock now: the file is missing (a failed lock
  // set removes the files it made) or opens with no sharing at all.
  bool LockFree(int uid) const {
    return !Exists(LockStore(uid)) || OpenFromProbe(Data(LockStore(uid)), "rw", "none") == 0;
  }

  // The message log's lines, each error number shown as "*" (it depends on the calls before).
  static Lines LogLines() {
    const std::string text = DecodeLog(GetApp()->message_log().Get());
    const std::string plain =
        std::regex_replace(text, std::regex(R"(errno=\[-?\d+\])"), "errno=[*]");
    Lines lines;
    std::istringstream in(plain);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // The names in a directory under the data directory ("" when it is missing).
  std::vector<std::string> Names(const std::string& store) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(Data(store), ec)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }
};

}  // namespace q8test
