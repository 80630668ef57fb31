// The files of a report that an operation prepares before its commit and puts in place, or takes
// away, after it (nippo/cq8nippowork.h decides which and when).
//
// An add writes under its new id, which nobody else sees before the commit. A modify writes its
// new form parts beside the report's: the parts files into "~new" of the report's directory under
// the data directory (StagedDir), the part folders of the report's form division into a stage in
// the division, the attachments into the attachment directory's staging folder
// (CQ8DBAttach::StagingDir). Every step that puts them in place can be run again from any point at
// which it stopped, and a look that cannot tell whether a file is there (any failure but "not
// found") fails its step rather than skip it.
//
// The form division of a report holds more than its part folders, and people put things there. A
// part folder is an entry named as a part names its own (CQYHioFormPartss::PartFolderId: "5" for a
// visible part, "-3" for a hidden one); only those of the form a modify saves are staged and
// replaced, and every other entry stays where it is, but one that holds the name of a new part
// folder, which that folder replaces. The swap goes through three stages in the division, so that
// its renames never leave the division's file system whatever links its path holds: "~new.<note>",
// "~in.<note>" and "~old.<note>", named by the modify's work note, so that only the note that made
// a stage can claim it and no entry of a person is ever taken for one. A stage that is no directory
// when the swap starts (a link) is removed, never followed. The old part folders must be removable
// at their stage, which is longer than their place: a modify whose old part folder holds a path
// that would not fit the tree functions' limit there is refused before its commit.
//
// A note of an earlier build names no stages: its swap went through "~new", "~in" and "~old" in
// the division, or beside it ("<division>~new"), and is finished by that build's rules. Its part
// folders are directories. Its stages lie in one place: beside the division when that build's
// staged or moving folder is there, or its retired one alone, and in the division otherwise; they
// are folders that build could have made, directories holding nothing but entries named as parts,
// and never a "~in" while its "~new" stands. Any other entry at a plain name is a person's and
// stays where it is; where it holds the name the swap goes on to, the swap goes on under the
// note's own name at that place. A retired folder beside the division while the division holds a
// staging tells neither place: the swap fails, logs the entry and moves nothing. Its rollback
// removes only a staged folder that build could have made.
//
// The division, and the file directory with the attachments, may lie on another file system, which
// may be away when the swap runs (a link that names nothing, a mount point left empty), and then
// none of the stages is seen. That is the swap done only where the way down to them is as the
// modify's note found it before the first stage was made (Survey); otherwise the step fails and
// the note stays until the file system is back. A mount point is never removed. The same holds
// for what an add's rollback and a delete remove: a folder not seen is gone only where the way
// down to it is as the note found it.
#pragma once

#include <string>
#include <vector>

class CQ8Nippo;

class CQ8NippoStage {
 public:
  // What a modify's swap of the form division replaces and where it stages.
  struct FormSwap {
    // The name of the modify's work note, which its stages carry.
    std::string note;
    // Whether the note was written by an earlier build, whose stages have the plain names.
    bool earlier = false;
    // The kinds of part folders replaced: those of each form the modify saves.
    bool visible = true;
    bool hidden = true;
    // The way from the file directory down to the division, and to the folder that holds the
    // attachment folder, as the note found it before the first stage was made, or before an add
    // or a delete changed anything (Survey): the depths of the folders on it, 0 for the file
    // directory, that are the root of a file system of their own (a mount, or a link to another
    // file system). Only where a way is surveyed is none of the swap's stages found taken for the
    // swap done, or a folder to remove that is not found for removed, and only where the way is
    // still the same; a note of an earlier build surveyed neither, nor does a note whose way was
    // blocked (a link that named nothing, a file in a folder's place), where nothing could be
    // made or removed.
    struct Way {
      bool surveyed = false;
      std::vector<int> roots;
    };
    Way division;
    Way attachments;
  };
  // The swap of a modify that saves the report's forms as given, under the note named.
  static FormSwap SwapFor(CQ8Nippo* report, const std::string& note);
  // Surveys the ways to the report's stages, and to the folders an add or a delete removes, into
  // the swap, before its note is written: 0, or the failure of a look that could not tell. A way
  // that ends before its folder (an add's, not made yet) is surveyed as far as it goes.
  static int Survey(int id, FormSwap* swap);

  // Writes the report's form sources beside its parts files, and their part folders into the
  // swap's stage, as SaveFormParts would write them in place; a parts file given no source is
  // copied as it is, and its part folders stay untouched. A staging an earlier run left behind
  // goes first. kQ8RemoveFailed (errno ENAMETOOLONG) when a part folder the swap would retire holds
  // a path too long to remove at its stage.
  static int StageFormParts(CQ8Nippo* report, const FormSwap& swap);
  // The staged files in place of the report's: parts files, part folders, attachments.
  static int Promote(int id, const FormSwap& swap);
  // What a modify staged, gone.
  static int DropStaging(int id, const FormSwap& swap);
  // Everything an add wrote under its id, which its rollback gives back.
  static int RemoveAdded(int id, const FormSwap& swap);
  // The directories of a deleted report, and what a modify under the note staged. A directory
  // that stays (a file held open by a reader) gives the failure, for a later settling.
  static int RemoveDeleted(int id, const FormSwap& swap);
  // The folder of the report's staged parts files under the data directory; "" without one.
  static std::string StagedDir(int id);
};
