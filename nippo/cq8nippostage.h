// The files of a report that an operation prepares before its commit and puts in place, or takes
// away, after it (nippo/cq8nippowork.h decides which and when).
//
// An add writes under its new id, which nobody else sees before the commit. A modify writes its
// new form parts beside the report's: the parts files into "~new" of the report's directory under
// the data directory, the part folders of the report's form division into "<division>~new", the
// attachments into the attachment directory's staging folder (CQ8DBAttach::StagingDir). Every step
// that puts them in place can be run again from any point at which it stopped.
//
// The form division of a report holds more than its part folders. Only the entries named by a
// non-zero integer are part folders (negative for the hidden parts file, positive for the visible
// one); they alone are staged and replaced, every other entry stays where it is.
#pragma once

#include <string>

class CQ8Nippo;

class CQ8NippoStage {
 public:
  // Writes the report's form sources beside its parts files and their part folders, as
  // SaveFormParts would write them in place; a parts file given no source is copied as it is,
  // with its part folders. A staging an earlier run left behind goes first.
  static int StageFormParts(CQ8Nippo* report);
  // The staged files in place of the report's: parts files, part folders, attachments.
  static int Promote(int id);
  // What a modify staged, gone.
  static int DropStaging(int id);
  // Everything an add wrote under its id, which its rollback gives back.
  static int RemoveAdded(int id);
  // The directories of a deleted report. A directory that stays (a file held open by a reader)
  // gives the failure, for a later settling.
  static int RemoveDeleted(int id);
  // The folder of the report's staged parts files under the data directory; "" without one.
  static std::string StagedDir(int id);
};
