// The files of a report that an operation prepares before its commit and puts in place, or takes
// away, after it (nippo/cq8nippowork.h decides which and when).
//
// An add writes under its new id, which nobody else sees before the commit. A modify writes its
// new form parts beside the report's: the parts files into "~new" of the report's directory under
// the data directory (StagedDir), the part folders of the report's form division into "~new" in
// the division, the attachments into the attachment directory's staging folder
// (CQ8DBAttach::StagingDir). Every step that puts them in place can be run again from any point at
// which it stopped. The division's swap goes through "~new", "~in" and "~old" in the division, so
// that its renames never leave the division's file system, whatever links its path holds; a swap
// an earlier build left in "<division>~new", "~in" and "~old" beside it is finished the same way.
// A stage that is no directory when the swap starts (a link) is removed, never followed.
//
// The form division of a report holds more than its part folders. A part folder is a directory
// named as a part names its own (CQYHioFormPartss::PartFolderId: "5" for a visible part, "-3" for a
// hidden one); they alone are staged and replaced. Every other entry stays where it is, but one
// that holds the name of a new part folder, which that folder replaces; the names of the stages
// belong to the swap.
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
