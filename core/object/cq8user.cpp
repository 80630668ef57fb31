#include "core/object/cq8user.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"
#include "core/scramble.h"
#include "core/sjis.h"

namespace {

constexpr const char* kUserDir = "q8user";
constexpr const char* kUserFile = "info";
constexpr const char* kIndexFile = "index";
constexpr const char* kPasswordKey = "_word";

// The password is kept scrambled: the mask that forms show stands for "unchanged" and leaves the
// stored form as it is; a stored form is read through a long text, as that of a short password
// always fits one.
int WritePassword(CQ8Data* data, const char* key, const CQ8String& password) {
  if (password.Compare(CQ8User::kPasswordMask) == 0) return 0;
  ScrambleBuffer buffer;
  ScrambleString(&buffer, password.Get());
  return data->SetItem(key, buffer.scrambled.c_str());
}

int ReadPassword(CQ8Data* data, const char* key, CQ8String* password) {
  std::string value;
  if (!data->ReadItem(key, &value)) return 0;
  CQ8LongStr stored;
  stored.Set(value.c_str());
  ScrambleBuffer buffer;
  buffer.scrambled = stored.Get();
  Unscramble(&buffer);
  return password->Set(buffer.plain.c_str());
}

constexpr CQ8MemberCodec kPasswordCodec = {WritePassword, ReadPassword};

}  // namespace

// The keys in the order of the file. Beyond the table: the level is only written when it holds a
// text, the password goes through its codec, a refused user id or mobile id has codes of its own
// (SetValue), and the read never fails.
std::array<CQ8Member, 20> CQ8User::Members() {
  constexpr unsigned kRead = kMemberLenient;
  return {{
      {"Name", &name_, kRead},
      {"UserID", &userId_, kRead},
      {"Mail", &mail_, kRead},
      {"level", &level_, kRead | kMemberKeepStored},
      {"Group", &group_, kRead},
      {kPasswordKey, &password_, kRead, &kPasswordCodec},
      {"Kana", &kana_, kRead},
      {"Office", &office_, kRead},
      {"Dept1", &dept1_, kRead},
      {"Dept2", &dept2_, kRead},
      {"Post", &post_, kRead},
      {"Tel1", &tel1_, kRead},
      {"Tel2", &tel2_, kRead},
      {"Naisen", &naisen_, kRead},
      {"TelFax", &telFax_, kRead},
      {"TelHome", &telHome_, kRead},
      {"TelOther", &telOther_, kRead},
      {"TelHand", &telHand_, kRead},
      {"nippoview", &nippoView_, kRead},
      {"mobileid", &mobileId_, kRead},
  }};
}

int CQ8User::SetValue(const char* key, const char* value) {
  const auto members = Members();
  const CQ8Member* member = FindMember(members, key);
  if (member == nullptr) return kQ8UnknownKey;
  const int rc = SetMember(*member, value);
  if (rc == kValueInvalid && member->value == &userId_) return kQ8InvalidUserId;
  if (rc == kValueInvalid && member->value == &mobileId_) return kQ8InvalidMobileId;
  return rc;
}

const char* CQ8User::GetName() {
  if (name_.IsEmpty()) name_.Set(kUnnamed);
  return name_.Get();
}

void CQ8User::Clear() { ClearMembers(Members()); }

int CQ8User::GetStoreName(std::string* out) {
  if (id().IsEmpty()) return kQ8Missing;
  char text[64];
  std::snprintf(text, sizeof text, "%s/%d/%s", kUserDir, std::atoi(id().Get()), kUserFile);
  *out = text;
  return 0;
}

int CQ8User::WriteData(CQ8Data* data) {
  if (name_.IsEmpty()) return kValueRequired;
  return WriteMembers(data, Members());
}

int CQ8User::ReadData(CQ8Data* data) {
  ReadMembers(data, Members());
  return 0;
}

int CQ8Users::GetStoreName(std::string* out) {
  *out = std::string(kUserDir) + "/" + kIndexFile;
  return 0;
}

CQ8Object* CQ8Users::NewItem() { return new (std::nothrow) CQ8User; }

bool CQ8Users::IsExcluded(CQ8Object* element) {
  if (includeAll_ || element == nullptr) return false;
  return static_cast<CQ8User*>(element)->nippo_view().GetInt() != 0;
}
