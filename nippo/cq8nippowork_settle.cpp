// The settling of notes left by processes that are gone, and the records that tell their outcome.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippowork.h"
#include "nippo/nippo_codes.h"

namespace {

constexpr char kUnit[] = "cq8nippowork";
constexpr int kLogFolder = 520;
constexpr int kLogUnsettled = 560;

// A note's name: "<id>.<pid>.<n>.<16 hex digits>". Nothing else in the folder is a note.
bool IsNoteName(const std::string& name) {
  size_t at = 0;
  for (int number = 0; number < 3; ++number) {
    const size_t start = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    if (at == start || at - start > 10 || at >= name.size() || name[at] != '.') return false;
    ++at;
  }
  if (name.size() - at != 16) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(at), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// By report, then in the order one process wrote them.
std::tuple<long, long, long> OrderOf(const std::string& name) {
  const char* text = name.c_str();
  char* end = nullptr;
  const long id = std::strtol(text, &end, 10);
  const long pid = std::strtol(end + 1, &end, 10);
  const long n = std::strtol(end + 1, &end, 10);
  return {id, pid, n};
}

bool Exists(const std::string& path) {
  platform::FileStat stat;
  return platform::LinkStat(path, &stat) == 0;
}

void LogUnsettled(int rc, const std::string& name) {
  AppendLog("[%s:%d] ret[%d] id=[%d] note=[%s] errno=[%d]", kUnit, kLogUnsettled, rc,
            std::atoi(name.c_str()), name.c_str(), errno);
}

// Statements on the records. The table name routes them to the report database, and the tables'
// write transaction, begun by the operation, holds them.
const std::string kCreate = std::string("CREATE TABLE IF NOT EXISTS ") + CQ8NippoWork::kWorkTable +
                            " (note TEXT PRIMARY KEY NOT NULL)";
const std::string kInsert =
    std::string("INSERT INTO ") + CQ8NippoWork::kWorkTable + " (note) VALUES (?)";
const std::string kDelete =
    std::string("DELETE FROM ") + CQ8NippoWork::kWorkTable + " WHERE note = ?";
const std::string kSelect = std::string("select note from ") + CQ8NippoWork::kWorkTable;
const std::string kFindTable = std::string(
                                   "select name from sqlite_master where type = 'table' "
                                   "and name = '") +
                               CQ8NippoWork::kWorkTable + "'";

// Runs one statement, its rows into *rows when given.
int Run(const std::string& sql, const char* param, std::vector<std::string>* rows = nullptr) {
  CdDBConnection_LITE* connection = GetAppConnection();
  if (connection == nullptr) return kQ8NoApp;
  int rc = connection->Query(sql.c_str(), param);
  while (rc == 0 && rows != nullptr && !connection->IsEOF()) {
    std::optional<std::string> value;
    rc = connection->GetColumnValue(&value, 0);
    if (rc == 0 && value) rows->push_back(*value);
    if (rc == 0) rc = connection->Next();
  }
  connection->FreeStmt();
  return rc == 0 ? 0 : ToAppError(rc);
}

}  // namespace

int CQ8NippoWork::WriteRecord(const std::string& name) {
  if (int rc = Run(kCreate, nullptr)) return rc;
  return Run(kInsert, name.c_str());
}

int CQ8NippoWork::ReadRecords(std::vector<std::string>* names) {
  std::vector<std::string> tables;
  if (int rc = Run(kFindTable, nullptr, &tables)) return rc;
  if (tables.empty()) return 0;
  return Run(kSelect, nullptr, names);
}

int CQ8NippoWork::ClearRecord(const std::string& name) { return Run(kDelete, name.c_str()); }

// ---------------------------------------------------------------------------------------------

bool CQ8NippoWorkLeft::For(int id) const { return !AnyOf({id}).empty(); }

std::string CQ8NippoWorkLeft::AnyOf(const std::vector<int>& ids) const {
  for (const std::string& name : names_) {
    if (std::find(ids.begin(), ids.end(), std::atoi(name.c_str())) != ids.end()) return name;
  }
  return "";
}

int CQ8NippoWork::Adopt(const std::string& name) {
  name_ = name;
  handle_ = platform::OpenRegularFile(WorkDir() + "/" + name, platform::kAccessReadWrite,
                                      platform::kShareNone);
  if (handle_ == platform::kInvalidHandle) {
    switch (platform::GetLastError()) {
      case platform::Error::kSharingViolation:
      case platform::Error::kLockViolation:
        return kQ8FileBusy;
      case platform::Error::kFileNotFound:
      case platform::Error::kPathNotFound:
        return kQ8NotFound;
      default:
        return kQ8OpenFailed;
    }
  }
  const int64_t size = platform::GetFileSize(handle_);
  if (size < 0 || size > kMaxNoteBytes) return kQ8LineOverflow;
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  if (!platform::ReadFile(handle_, text.data(), text.size(), &done)) return kQ8OpenFailed;
  text.resize(done);
  state_ = Parse(text) ? State::kSealed : State::kWritten;
  return 0;
}

int CQ8NippoWork::SettleAll(CQ8NippoWorkLeft* left) {
  const std::string dir = WorkDir();
  std::vector<std::string> names;
  platform::FileStat stat;
  if (platform::LinkStat(dir, &stat) == 0) {
    if (stat.isSymlink || !stat.isDirectory) {
      AppendLog("[%s:%d] ret[%d] errno=[%d]", kUnit, kLogFolder, kNippoWorkFolder, ENOTDIR);
      return kNippoWorkFolder;
    }
    std::vector<platform::FindData> entries;
    if (!platform::FindFiles(dir + "\\*.*", &entries) &&
        platform::GetLastError() != platform::Error::kFileNotFound) {
      return kQ8OpenFailed;
    }
    for (const platform::FindData& entry : entries) {
      if (!entry.isDirectory && IsNoteName(entry.name)) {
        names.push_back(entry.name);
      }
    }
  } else if (errno != ENOENT) {
    return kQ8OpenFailed;
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return OrderOf(a) < OrderOf(b); });

  std::vector<std::string> recordList;
  if (int rc = ReadRecords(&recordList)) return rc;
  const std::unordered_set<std::string> records(recordList.begin(), recordList.end());

  for (const std::string& name : names) {
    CQ8NippoWork work(Kind::kAdd, std::atoi(name.c_str()));
    int rc = work.Adopt(name);
    if (rc == kQ8NotFound) continue;  // finished meanwhile
    if (rc == kQ8FileBusy) {
      // Its process is alive and finishes it itself.
      if (left != nullptr) left->Add(name);
      continue;
    }
    if (rc != 0 || work.id_ <= 0) {
      LogUnsettled(rc != 0 ? rc : kQ8Missing, name);
      if (left != nullptr) left->Add(name);
      continue;
    }
    if (work.state_ != State::kSealed) {
      // Its head never came whole: nothing of its report had changed.
      work.Finish();
      continue;
    }
    const bool committed = records.count(name) != 0;
    if (committed && work.kind_ == Kind::kModify) {
      CQ8Nippo row;
      row.set_detail(false);
      rc = row.Read(work.id_);
      if (rc == kQ8NotFound) {
        // Deleted since: whatever is left of the report goes, the notices of its new users too.
        work.kind_ = Kind::kDelete;
        for (const std::vector<int>* users : {&work.to_, &work.copy_}) {
          work.recipients_.insert(work.recipients_.end(), users->begin(), users->end());
        }
      } else if (rc != 0) {
        LogUnsettled(rc, name);
        if (left != nullptr) left->Add(name);
        continue;
      }
    }
    if ((rc = work.Complete(committed, 1)) != 0) {
      LogUnsettled(rc, name);
      if (left != nullptr) left->Add(name);
    }
  }

  // A record outlives its note only once the note's work is done.
  for (const std::string& name : recordList) {
    if (Exists(dir + "/" + name)) continue;
    if (int rc = ClearRecord(name)) return rc;
  }
  return 0;
}
