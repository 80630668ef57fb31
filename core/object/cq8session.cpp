/*
 * Creates, saves, loads and purges web sessions, each a small file whose path is built from the
 * date, minute and id. Create reserves an empty file and makes the key; the caller then sets the
 * user id, and Save writes the record. LoadByKey goes the other way, from key to time and id to
 * file. The user-directory flag enters every path, so it must be set before any of these calls.
 */
#include "core/object/cq8session.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cgi.h"
#include "core/filesys.h"
#include "core/object/basepaths.h"
#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "core/scramble.h"
#include "core/sjis.h"
#include "platform/platform.h"

namespace {

constexpr const char* kUserKey = "UserID";
constexpr const char* kSessionDir = "session";
// Ids fill the nine digits an id holds.
constexpr uint32_t kMaxSessionId = 999999999;
// A draw lands on a taken name about once in a million; a thousand in a row means the folder is
// not ours to fill, and trying on would never end.
constexpr int kMaxTakenNames = 1000;
// Date, minute and ten-digit id.
constexpr size_t kPlainKeySize = 20;

const char* UserRoot(bool userDir) { return userDir ? "user" : "q8user"; }

// An id drawn uniformly from 1 to kMaxSessionId: 30 random bits, drawn again when out of range.
bool DrawSessionId(int* id) {
  for (;;) {
    uint32_t bits = 0;
    if (!platform::GetRandomBytes(&bits, sizeof bits)) return false;
    // Thirty bits give 0 to 1,073,741,823, so about 7 draws in 100 are repeated. A modulo instead
    // would make the low ids likelier.
    bits &= 0x3FFFFFFFu;
    if (bits >= 1 && bits <= kMaxSessionId) {
      *id = static_cast<int>(bits);
      return true;
    }
  }
}

bool AllDigits(const std::string& text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

CQ8Session::~CQ8Session() = default;

int CQ8Session::Read(int id) {
  if (int rc = SetObjID(id)) return rc;
  return CQ8Object::Read(id);
}

void CQ8Session::Clear() { userId_.Clear(); }

int CQ8Session::GetStoreName(std::string* out) {
  const char* time = time_.Get();
  // Twelve characters, YYYYMMDDhhmm, are the least that hold the minute; the seconds do not enter
  // the path.
  if (id().IsEmpty() || std::strlen(time) < 12) return kQ8Missing;
  char text[128];
  std::snprintf(text, sizeof text, "%s/%s/%04d%02d%02d/%02d/%010d", UserRoot(userDir_), kSessionDir,
                GetYearOf(time), GetMonthOf(time), GetDayOf(time), time_.GetMinute(), GetObjID());
  *out = text;
  return 0;
}

int CQ8Session::WriteData(CQ8Data* data) {
  return data->SetItem(kUserKey, std::to_string(userId_.GetInt()).c_str());
}

int CQ8Session::ReadData(CQ8Data* data) {
  std::string value;
  // A record without the item leaves the user id as it was.
  if (data->GetItem(kUserKey, &value) == 0) userId_.Set(value.c_str());
  return 0;
}

int CQ8Session::SetTime(const char* text) { return time_.Set(text); }

int CQ8Session::LoadByKey(const char* key) {
  if (!key) return kQ8NullArgument;
  if (!*key) return kQ8NotFound;
  // Kept before it is checked, so key() can hold a text whose load then fails.
  if (int rc = key_.Set(key)) return rc;
  std::string scrambled(key);
  UrlDecode(&scrambled);
  // Nothing longer came out of Scramble: no key of ours.
  if (scrambled.size() > kScrambledMax) return kQ8NotFound;
  ScrambleBuffer buffer;
  buffer.scrambled = scrambled;
  Unscramble(&buffer);
  const std::string& plain = buffer.plain;
  // The substrings and std::stoll below rely on this check: stoll would throw on text without
  // digits.
  if (plain.size() != kPlainKeySize || !AllDigits(plain)) return kQ8NotFound;

  char time[32];
  // The key carries no hour, so 00 takes its place; the path does not use it.
  // "20240229050000000123" gives minute 5, "0005", and the time "20240229000500".
  std::snprintf(time, sizeof time, "%s%04d00", plain.substr(0, 8).c_str(),
                ReadInt(plain.substr(8, 2)));
  if (int rc = SetTime(time)) return rc;
  const long long id = std::stoll(plain.substr(10));
  // Ten digits can exceed an int, so the range is checked before the cast.
  if (id < 1 || id > kMaxSessionId) return kQ8NotFound;
  return Read(static_cast<int>(id));
}

int CQ8Session::Save() {
  const int id = GetObjID();
  CQ8DataIO io;
  int rc = io.OpenUpdateById(this, id);
  if (rc == 0) return io.Update(this, id);
  // Only a missing file or record leads on to the append; other failures go back to the caller.
  if (rc != kQ8NotFound) return rc;
  // The file Create left is empty, or was removed since: the record is appended.
  if ((rc = io.OpenCreate(this)) != 0) return rc;
  return io.AppendWithId(this, id);
}

int CQ8Session::Create() {
  const platform::LocalTime now = platform::GetLocalTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day,
                now.hour, now.minute, now.second);
  if (int rc = SetTime(stamp)) return rc;

  std::string earlier;
  // The purge keeps today and the two days before: on 20240229 the limit is 20240226, which goes
  // too.
  if (int rc = DateThreeDaysEarlier(std::string(time_.Get()).substr(0, 8).c_str(), &earlier)) return rc;
  if (int rc = PurgeSessions(earlier.c_str())) return rc;
  // Without a data directory the file would be made relative to the file-system root.
  if (GetDataDir().empty()) return kQ8OpenFailed;

  for (int taken = 0;;) {
    int id = 0;
    if (!DrawSessionId(&id)) return kQ8OpenFailed;
    if (int rc = SetObjID(id)) return rc;
    std::string store;
    if (int rc = GetStoreName(&store)) return rc;
    const std::string path = UnderDataDir(store);
    if (path.empty()) return kQ8OpenFailed;

    // The exclusive creation is what keeps two processes off one id.
    const platform::Handle h = platform::CreateFile(
        path, platform::kAccessWrite, platform::kShareNone, platform::Disposition::kCreateNew);
    bool exists = false;
    if (h != platform::kInvalidHandle) {
      // The empty file stays behind as the reservation of the id until Save fills it.
      platform::CloseHandle(h);
      break;
    }
    const platform::Error error = platform::GetLastError();
    if (error == platform::Error::kFileExists) {
      exists = true;
    } else if (error == platform::Error::kPathNotFound) {
      if (MakeParentDirs(path) != 0) return kQ8NoFolder;
      // Creation is exclusive here too, as another process may take the name while the folders are
      // being made; that counts as a taken name.
      if (CreateNewFile(path) == 0) break;
      if (errno != EEXIST) return kQ8OpenFailed;
      exists = true;
    } else {
      return kQ8OpenFailed;
    }
    if (exists && ++taken >= kMaxTakenNames) return kQ8OpenFailed;
  }

  // Empties only the user id; the time and id stay, and the key below is made from them.
  Clear();
  char plain[64];
  // LoadByKey cuts this text at fixed places, so both must change together. Id 123 at 13:05 on 29
  // February 2024 gives "20240229050000000123".
  std::snprintf(plain, sizeof plain, "%04d%02d%02d%02d%010d", GetYearOf(time_.Get()),
                GetMonthOf(time_.Get()), GetDayOf(time_.Get()), time_.GetMinute(), GetObjID());
  ScrambleBuffer buffer;
  ScrambleString(&buffer, plain);
  std::string encoded;
  if (!UrlEncode(buffer.scrambled, &encoded)) return kQ8NoMemory;
  return key_.Set(encoded.c_str());
}

int CQ8Session::PurgeSessions(const char* date) {
  // The limit is compared as text, so a malformed one could remove too much: "9" sorts after every
  // day folder of this century.
  if (!date || CheckDate(date) != kDateOk) return kQ8NullArgument;
  const std::string limit(date);
  const std::string dir = UnderDataDir(std::string(UserRoot(userDir_)) + "/" + kSessionDir);
  // No data directory, nothing of ours to purge.
  if (dir.empty()) return 0;
  RemoveTree(dir, [&limit](const platform::FindData& entry) {
    return IsOlder(limit.c_str(), entry.name.c_str());
  });
  return 0;
}

bool CQ8Session::IsOlder(const char* date, const char* name) {
  // YYYYMMDD names sort in date order, so a text comparison is enough. With date "20240226",
  // "20240226" is removed and "20240227" stays.
  return std::strcmp(date, name) >= 0;
}

int GetSessionCid(std::string* out) {
  std::vector<std::string> values;
  if (GetCookieValues(&values) == kCgiNoMemory) return -1;
  for (const std::string& value : values) {
    if (value.empty()) continue;
    CQ8Session session;
    // The first non-empty value decides: when it does not load, later cookies are not tried.
    if (session.LoadByKey(value.c_str()) != 0) return 0;
    if (out) *out = session.user_id().Get();
    return session.user_id().IsEmpty() ? 0 : 1;
  }
  return 0;
}
