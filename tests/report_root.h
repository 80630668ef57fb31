// What the tests of report operations put into a data root beside the report database: the
// users' records and the visit-purpose master that a report's write reads; and the message log's
// text as the log file holds it.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/test_util.h"

namespace q8test {

// Writes the bytes to root/relative, making the directories on the way.
inline void PutUnder(const std::string& root, const std::string& relative,
                     const std::string& bytes) {
  const std::string path = root + "/" + relative;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteFileBytes(path, bytes);
}

// A user record ("u" and the id as its name) for each id, and visit purpose 12, "Visit".
inline void PutReportUsers(const std::string& root, std::initializer_list<int> uids) {
  for (int uid : uids) {
    const std::string id = std::to_string(uid);
    PutUnder(root, "data/q8user/" + id + "/info",
             "object " + id + "\r\nName=u" + id + "\r\nend\r\n");
  }
  PutUnder(root, "data/q8master/hmokuteki", "object 12\r\nName=Visit\r\nend\r\n");
}

// Lower-case hex pairs, as the message log keeps its text.
inline std::string LogHex(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : text) {
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

}  // namespace q8test
