// CQ8QYHioNippoFormPartss: the form-part collection of one report. The owner id is the report id
// (set by the report before every use). The parts files lie in the report directory under the
// data directory, q8nippo/B/id/formparts and .../formpartshide, beside the report's notice
// files; the attachment folders of its parts under the file directory, in
// <file directory>\q8nippo/formdiv/B/id.
#pragma once

#include <string>

#include "formparts/cqyhioformpartss.h"

class CQ8QYHioNippoFormPartss : public CQYHioFormPartss {
 public:
  CQ8QYHioNippoFormPartss() = default;
  ~CQ8QYHioNippoFormPartss() override;

  // "q8nippo/B/id/" and the file name of the collection's mode. kQ8Missing without an owner id.
  int GetStoreName(std::string* out) override;
  // <file directory>\q8nippo/formdiv/B/id, then "/" sub for a non-empty sub. kQ8Missing without
  // an owner id.
  int GetDivDir(std::string* out, const char* sub) override;

  // Removes the report directory under the data directory with everything in it: both parts
  // files, the notice files and anything else. The bucket directory and the attachment folders
  // under "formdiv" stay; a missing directory counts as removed. kQ8Missing without an owner id,
  // kQ8RemoveFailed when anything stays.
  int RemoveDir();
};
