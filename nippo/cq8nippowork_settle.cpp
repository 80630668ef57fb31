// The settling of notes left by processes that are gone, and the records that tell their outcome.
#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/filesys.h"
#include "core/object/appdb.h"
#include "core/object/cq8app.h"
#include "core/object/result_codes.h"
#include "nippo/cq8nippo.h"
#include "nippo/cq8nippowork.h"
#include "nippo/nippo_codes.h"

namespace {

constexpr char kUnit[] = "cq8nippowork";
constexpr int kLogFolder = 520;
constexpr int kLogRecordTable = 530;
constexpr int kLogUnsettled = 560;

// Straight to the log: a run that succeeds never writes out its message log, and a note nobody
// hears of stays stuck.
void LogUnsettled(int rc, int id, const std::string& name, int error) {
  WriteLogEntry("[%s:%d] ret[%d] id=[%d] note=[%s] errno=[%d]", kUnit, kLogUnsettled, rc, id,
                name.c_str(), error);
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
// The statements above agree on what the records are only in a plain table of the one text column
// note without triggers or CHECK constraints: a view's or a trigger's statements may keep a record
// anywhere, or nowhere, a select need not show what the insert put in, and a CHECK may refuse the
// seal's insert once the files are staged. One row for whatever holds the name, 1 when it is such
// a table; none when nothing does. A CHECK is told by its word in the table's text, which a plain
// table of this one column has no other cause to hold. SQLite resolves a table's name without
// regard to the letter case of its ASCII letters, so the table the statements reach may be spelled
// otherwise (a restore through a tool that folds case); NOCASE folds the same letters.
const std::string kFindTable =
    std::string(
        "select m.type = 'table' and (select count(*) from pragma_table_xinfo(m.name)) = 1 "
        "and exists (select 1 from pragma_table_xinfo(m.name) "
        "where name = 'note' collate nocase and type = 'text' collate nocase) "
        "and not exists (select 1 from sqlite_master t "
        "where t.type = 'trigger' and t.tbl_name = m.name collate nocase) "
        "and instr(lower(m.sql), 'check') = 0 "
        "from sqlite_master m where m.type <> 'trigger' and m.name = '") +
    CQ8NippoWork::kWorkTable + "' collate nocase";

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
  std::vector<std::string> plain;
  if (int rc = Run(kFindTable, nullptr, &plain)) return rc;
  if (plain.empty()) return 0;
  // Refused here, before the operation changes anything, rather than by the seal's insert, which
  // fails on some of these shapes only once the files are staged and succeeds on others.
  if (plain[0] != "1") {
    AppendLog("[%s:%d] ret[%d] table=[%s]", kUnit, kLogRecordTable, kAppDBFailed, kWorkTable);
    return kAppDBFailed;
  }
  return Run(kSelect, nullptr, names);
}

int CQ8NippoWork::ClearRecord(const std::string& name) { return Run(kDelete, name.c_str()); }

// ---------------------------------------------------------------------------------------------

bool CQ8NippoWorkLeft::For(int id) const { return !AnyOf({id}).empty(); }

std::string CQ8NippoWorkLeft::AnyOf(const std::vector<int>& ids) const {
  for (const std::string& name : names_) {
    CQ8NippoWork::NoteName note;
    if (!CQ8NippoWork::NoteName::Read(name, &note)) continue;
    if (std::find(ids.begin(), ids.end(), note.id) != ids.end()) return name;
  }
  return "";
}

int CQ8NippoWork::Adopt(const std::string& name) {
  name_ = name;
  handle_ =
      platform::OpenRegularFile(NotePath(name), platform::kAccessReadWrite, platform::kShareNone);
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
  if (size < 0) return kQ8OpenFailed;
  if (size > kMaxNoteBytes) return kQ8LineOverflow;
  std::string text(static_cast<size_t>(size), '\0');
  size_t done = 0;
  if (!platform::ReadFile(handle_, text.data(), text.size(), &done)) return kQ8OpenFailed;
  text.resize(done);
  state_ = Parse(text) ? State::kSealed : State::kWritten;
  return 0;
}

int CQ8NippoWork::SettleAll(CQ8NippoWorkLeft* left) {
  const std::string dir = WorkDir();
  std::vector<std::pair<NoteName, std::string>> names;
  platform::FileStat stat;
  const Look look = LookAt(dir, &stat, false);
  if (look == Look::kUnknown) return kQ8OpenFailed;
  if (look == Look::kThere) {
    if (stat.isSymlink || !stat.isDirectory) {
      AppendLog("[%s:%d] ret[%d] errno=[%d]", kUnit, kLogFolder, kNippoWorkFolder, ENOTDIR);
      return kNippoWorkFolder;
    }
    // Seen a moment ago: a listing that now finds no folder tells nothing either.
    std::vector<platform::FindData> entries;
    if (ListAt(dir, &entries) != Look::kThere) return kQ8OpenFailed;
    for (const platform::FindData& entry : entries) {
      NoteName note;
      if (!entry.isDirectory && NoteName::Read(entry.name, &note)) {
        names.emplace_back(note, entry.name);
      }
    }
  }
  std::sort(names.begin(), names.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });

  std::vector<std::string> recordList;
  if (int rc = ReadRecords(&recordList)) return rc;
  const std::unordered_set<std::string> records(recordList.begin(), recordList.end());

  for (const auto& found : names) {
    const NoteName& note = found.first;
    const std::string& name = found.second;
    CQ8NippoWork work(Kind::kAdd, note.id);
    const auto unsettled = [&](int rc) {
      LogUnsettled(rc, note.id, name, errno);
      if (left != nullptr) left->Add(name);
    };
    int rc = work.Adopt(name);
    if (rc == kQ8NotFound) continue;  // finished meanwhile
    if (rc == kQ8FileBusy) {
      // Its process is alive and finishes it itself.
      if (left != nullptr) left->Add(name);
      continue;
    }
    if (rc != 0) {
      unsettled(rc);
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
        unsettled(rc);
        continue;
      }
    }
    if ((rc = work.Complete(committed, 1)) != 0) unsettled(rc);
  }

  // A record outlives its note only once the note's work is done; one whose note cannot be looked
  // at stays for a later settling.
  for (const std::string& name : recordList) {
    if (LookAt(NotePath(name), nullptr, false) != Look::kNotThere) continue;
    if (int rc = ClearRecord(name)) return rc;
  }
  return 0;
}
