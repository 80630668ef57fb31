#include "nippo/cxiopaperlockstatus.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"

namespace {

// The message log names a failure by its unit and its place in it; operators and their scripts
// know these places by number.
constexpr char kUnit[] = "cxiopaperlockstatus";
constexpr int kLogNoUser = 72;
constexpr int kLogNoModule = 81;

constexpr size_t kModuleMax = 63;

// Stands in for a status record in a read-only look at its file, so that the record's own
// binding to the transaction that holds the lock is never taken over by the look.
using LockFileProbe = CQ8NamedObject;

}  // namespace

// ---------------------------------------------------------------------------------------------
// CXioStatus

namespace {

// The process id is written as the number it reads as, so the item is there even when empty.
int WriteNumber(CQ8Data* data, const char* key, const CQ8String& member) {
  return data->SetItem(key, std::to_string(member.GetInt()).c_str());
}

constexpr CQ8MemberCodec kNumberCodec = {WriteNumber, nullptr};

}  // namespace

// The status keys in the order of the record. A stored value a member refuses leaves that member
// as it was; the status still reads. The message outlives Clear.
std::array<CQ8Member, 3> CXioStatus::Members() {
  return {{
      {"status", &status_, kMemberLenient},
      {"pid", &pid_, kMemberLenient, &kNumberCodec},
      {"msg", &msg_, kMemberLenient | kMemberKeptByClear},
  }};
}

int CXioStatus::SetValue(const char* key, const char* value) {
  return SetMember(Members(), key, value);
}

void CXioStatus::Clear() { ClearMembers(Members()); }

int CXioStatus::WriteData(CQ8Data* data) { return WriteMembers(data, Members()); }

int CXioStatus::ReadData(CQ8Data* data) {
  ReadMembers(data, Members());
  return 0;
}

int CXioStatus::Open(CQ8DataIO* io) {
  // Shared: others may read the file while it is held, and a file held by anyone else is refused
  // at once. Nobody waits for a paper lock.
  io->set_shared(true);
  int rc = io->OpenUpdate(this);
  // A missing lock file, and an empty one, are made (again) here. In a slot above the first the
  // -100 stays recorded, so that a failed lock set removes the files that were new or empty.
  if (rc == kQ8NotFound) {
    // Made empty before the open rather than by it: a file the transaction made would keep its
    // note and backup open beside it until the unlock, three descriptors instead of one for every
    // user locked. An empty lock file is what every lock leaves behind, so a death right after
    // making it needs no note to undo it.
    std::string store;
    const std::string path = GetStoreName(&store) == 0 ? UnderDataDir(store) : "";
    if (!path.empty()) {
      if (CreateNewFile(path) != 0 && errno == ENOENT && MakeParentDirs(path) == 0) {
        CreateNewFile(path);
      }
    }
    rc = io->OpenCreate(this);
  }
  return rc;
}

int CXioStatus::Save(CQ8DataIO* io) { return io->Update(this, 1); }

bool CXioStatus::IsLocked() {
  std::string store;
  if (GetStoreName(&store) != 0) return false;
  LockFileProbe probe(store);
  // Read-only and sharing only reads: refused while any handle holds the file for update.
  CQ8DataIO io;
  io.set_tries(1);
  io.set_wait(0);
  return io.Read(&probe) == kQ8FileBusy;
}

// ---------------------------------------------------------------------------------------------
// CXioPaperLockStatus

CXioPaperLockStatus::CXioPaperLockStatus(const char* module)
    : module_(std::string(module == nullptr ? "" : module).substr(0, kModuleMax)) {}

int CXioPaperLockStatus::GetStoreName(std::string* out) {
  const int number = uid().GetInt();
  if (number == 0) {
    AppendLog("[%s:%d] errno=[%d]", kUnit, kLogNoUser, errno);
    return kQ8Missing;
  }
  if (module_.empty()) {
    AppendLog("[%s:%d] errno=[%d]", kUnit, kLogNoModule, errno);
    return kQ8Missing;
  }
  char text[128];
  std::snprintf(text, sizeof text, "%s/%d/%s/%s", "q8user", number, module_.c_str(), "locksts");
  *out = text;
  return 0;
}
