#include "nippo/cq8nippodelstatus.h"

#include <string>

#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"

namespace {

constexpr char kStatusKey[] = "status";

// ASCII letters folded, whatever the locale.
bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
    if (x == '\0') return true;
  }
}

}  // namespace

int CQ8NippoDelStatus::SetValue(const char* key, const char* value) {
  if (key == nullptr || !EqualsIgnoringCase(key, kStatusKey)) return kQ8UnknownKey;
  return status_.Set(value);
}

void CQ8NippoDelStatus::Clear() { status_.Set("0"); }

int CQ8NippoDelStatus::GetStoreName(std::string* out) {
  *out = std::string("q8nippo") + "/" + "status";
  return 0;
}

int CQ8NippoDelStatus::WriteData(CQ8Data* data) {
  return data->SetItem(kStatusKey, status_.Get(), true);
}

int CQ8NippoDelStatus::ReadData(CQ8Data* data) {
  // A status the member refuses leaves the one it held; the read itself never fails.
  data->ReadItem(kStatusKey, &status_);
  return 0;
}

int CQ8NippoDelStatus::WriteStatus(int code) {
  // Ten tries one second apart: another run may hold the file for the length of its own write.
  CQ8DataIO io;
  io.set_tries(10);
  io.set_wait(1);
  io.CloseAll();
  status_.SetInt(code);
  int rc = io.OpenCreate(this);
  if (rc != 0) return rc;
  // The file is opened in the transaction's first slot, whose failures the store does not record
  // by itself; recording it here makes the close put the file back from its backup.
  rc = io.Update(this, 1);
  if (rc != 0) io.set_failure(rc);
  return rc;
}
