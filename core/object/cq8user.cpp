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

}  // namespace

// The keys in the order of the file: WriteData writes and ReadData reads them so.
std::array<std::pair<const char*, CQ8String*>, 20> CQ8User::Fields() {
  return {{
      {"Name", &name_},           {"UserID", &userId_},     {"Mail", &mail_},
      {"level", &level_},         {"Group", &group_},       {kPasswordKey, &password_},
      {"Kana", &kana_},           {"Office", &office_},     {"Dept1", &dept1_},
      {"Dept2", &dept2_},         {"Post", &post_},         {"Tel1", &tel1_},
      {"Tel2", &tel2_},           {"Naisen", &naisen_},     {"TelFax", &telFax_},
      {"TelHome", &telHome_},     {"TelOther", &telOther_}, {"TelHand", &telHand_},
      {"nippoview", &nippoView_}, {"mobileid", &mobileId_},
  }};
}

int CQ8User::SetValue(const char* key, const char* value) {
  if (key == nullptr) return kQ8UnknownKey;
  for (const auto& field : Fields()) {
    if (!EqualsAsciiNoCase(key, field.first)) continue;
    const int rc = field.second->Set(value);
    if (rc == kValueInvalid && field.second == &userId_) return kQ8InvalidUserId;
    if (rc == kValueInvalid && field.second == &mobileId_) return kQ8InvalidMobileId;
    return rc;
  }
  return kQ8UnknownKey;
}

const char* CQ8User::GetName() {
  if (name_.IsEmpty()) name_.Set(kUnnamed);
  return name_.Get();
}

void CQ8User::Clear() {
  for (const auto& field : Fields()) field.second->Clear();
}

int CQ8User::GetStoreName(std::string* out) {
  if (id().IsEmpty()) return kQ8Missing;
  char text[64];
  std::snprintf(text, sizeof text, "%s/%d/%s", kUserDir, std::atoi(id().Get()), kUserFile);
  *out = text;
  return 0;
}

int CQ8User::WriteData(CQ8Data* data) {
  if (name_.IsEmpty()) return kValueRequired;
  for (const auto& field : Fields()) {
    int rc = 0;
    if (field.second == &level_) {
      if (!level_.IsEmpty()) rc = data->SetItem(field.first, level_.Get());
    } else if (field.second == &password_) {
      // The mask stands for "unchanged": the stored form stays as it is.
      if (password_.Compare(kPasswordMask) == 0) continue;
      ScrambleBuffer buffer;
      ScrambleString(&buffer, password_.Get());
      rc = data->SetItem(field.first, buffer.scrambled.c_str());
    } else {
      rc = data->SetItem(field.first, field.second->Get());
    }
    if (rc != 0) return rc;
  }
  return 0;
}

int CQ8User::ReadData(CQ8Data* data) {
  for (const auto& field : Fields()) {
    std::string value;
    if (!data->ReadItem(field.first, &value)) continue;
    if (field.second == &password_) {
      // Through a long text, as the stored form of a short password always fits one.
      CQ8LongStr stored;
      stored.Set(value.c_str());
      ScrambleBuffer buffer;
      buffer.scrambled = stored.Get();
      Unscramble(&buffer);
      password_.Set(buffer.plain.c_str());
    } else {
      field.second->Set(value.c_str());
    }
  }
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
