// The run-status record of the purge tool: the data file "status" in "q8nippo" under the data
// directory, one record with the id 1 and one item "status". A run writes 1 when it starts and 0
// or the code it failed with when it ends, so a 1 left behind means a run that stopped during its
// set-up or was killed. Nothing in the tool reads it back, and it is no lock: two runs are kept
// apart by the database.
#pragma once

#include <string>

#include "core/cq8string.h"
#include "core/object/cq8object.h"

class CQ8Data;

class CQ8NippoDelStatus : public CQ8Object {
 public:
  CQ8NippoDelStatus() = default;

  // The key "status", in any case, sets the status (the integer rule's result); any other key
  // gives kQ8UnknownKey.
  int SetValue(const char* key, const char* value) override;
  // The status becomes "0".
  void Clear() override;
  // "q8nippo/status".
  int GetStoreName(std::string* out) override;
  // Sets the item "status" of the current record (left out when empty).
  int WriteData(CQ8Data* data) override;
  // Reads the item "status" of the current record, when there is one. Always 0.
  int ReadData(CQ8Data* data) override;

  // Writes the code as record 1 of the status file, creating the file and its folders when
  // missing, and rewriting that record in place otherwise. 0; kQ8FileBusy when the file stayed
  // in use by another process through ten tries one second apart; or another code of the
  // data-file store, after which the file is as it was.
  int WriteStatus(int code);

  const CQ8Int& status() const { return status_; }

 private:
  CQ8Int status_;
};
