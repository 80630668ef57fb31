// CQYHioFormPartss: the ordered parts of one form definition, made by kind from each record's
// "type". A form keeps two parts files side by side, "formparts" for the visible parts and
// "formpartshide" for the hidden ones; ids are unique within a file, and in memory the hidden
// parts carry their ids negated so that both sets fit in one list. The collection loads either
// file or both, writes another collection's parts into its file in one of six modes (or copies
// the file), moves parts, and keeps the attachment folders of its attachment parts in step:
// folder "<id>" for a visible part, "-<id>" for a hidden one, under GetDivDir.
//
// The collection alone has no store: a derived class names the parts file (GetStoreName) and the
// attachment base directory (GetDivDir).
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "core/object/cq8objects.h"
#include "formparts/cqyhioformparts.h"
#include "formparts/cqyhioformpartsvalues.h"
#include "platform/platform.h"

class CQ8Data;

class CQYHioFormPartss : public CQ8Objects {
 public:
  CQYHioFormPartss();
  ~CQYHioFormPartss() override;

  // ---- CQ8Objects
  // With the numbers-only flag, everything but number ("5") and calculated ("11") parts.
  bool IsExcluded(CQ8Object* part) override;
  // A part of the kind the type buffer names (a plain part for any other text), with the
  // collection's flags; null when none is made.
  CQ8Object* NewItem() override;
  // One part per record of the kind its "type" names, passing over ids the id filter does not
  // list, and in the hidden file a record whose id reads 0 (id 0 belongs to the visible file). A
  // refused "type" fails the read; the parts read before a failure stay.
  int ReadDatas(CQ8Data* data) override;

  // ---- The collection
  // out = the attachment base directory, with "/" sub appended for a non-empty sub. Base: "".
  virtual int GetDivDir(std::string* out, const char* sub);
  // Appends a new part of the kind (a plain part for a refused kind) with the highest positive
  // id + 1. 0 or kQ8NoMemory.
  virtual int AddPart(const char* kind);
  // Reads the visible file, the hidden file (hidden flag; ids negated) or both (load-both flag:
  // visible parts first, the hidden flag clear afterwards). A missing file is an empty list. The
  // caller's id filter is in place again afterwards, whatever happened.
  virtual int LoadParts();
  // Writes source's parts of this collection's file (ids >= 0, or < 0 with the hidden flag)
  // in mode 1 to 6, or copies source's file in any other mode; then, asked for, the attachment
  // folders. Modes 1 to 6 rewrite the file in one transaction, so a failure leaves the old file
  // as it was; the mode's attachment folders go after that save. Source parts keep their ids.
  // A source without parts removes the parts file.
  virtual int SaveFrom(CQYHioFormPartss* source, int mode, bool withAttachments);
  // The attachment folders of this collection's mode rebuilt from source's attachment parts;
  // a folder a source part draws its files from is never removed.
  virtual int SaveAttachments(CQYHioFormPartss* source);
  // Removes the parts file (none is no failure; a failed removal kQ8RemoveFailed with the file
  // put back), then the attachment folders of the mode.
  virtual int DeletePartsFile();
  // Removes the attachment folders of the mode: the part folders of the base directory with a
  // negative id with the hidden flag, a positive one without; everything else stays.
  virtual int DeleteAttachDirs();
  virtual void ClearValues();
  // Copies this collection's parts file over target's (a missing or empty one removes target's).
  // kQ8AttachDirsFailed, kQ8PartFilesCopyFailed (a source that cannot be looked at too, with
  // target's kept), or a removal code.
  virtual int CopyFileTo(CQYHioFormPartss* target);
  // Moves the part up to places positions towards the front (back); the number moved, 0 for an
  // empty list, kQ8NotFound for an unknown id, the first (last) part, or a list of one part.
  virtual int MoveUp(int id, int places);
  virtual int MoveDown(int id, int places);
  // "formpartshide" with the hidden flag, else "formparts".
  virtual int GetFileName(std::string* out);
  // The type buffer from the record's "type"; its code.
  virtual int ReadType(CQ8Data* data);
  // Points every attachment part at the folder of its own signed id.
  virtual int SetAttachDirs();
  // The collection's hidden, show-hidden-names and view-only flags into the part.
  virtual int InitPart(CQYHioFormParts* part);
  // Called for every part just before SaveFrom writes it. Base: 0.
  virtual int PrepareWritePart(CQYHioFormParts* part);
  // The ids of source that belong to this collection's file, as that file numbers them:
  // negative ids made positive with the hidden flag, ids >= 0 without. kQ8NullArgument for a
  // null target.
  virtual int BuildIdFilter(const CQ8Index* source, CQ8Index* target);

  CQYHioFormParts* part(int position) const;

  // The signed id of the part whose attachment folder an entry of the base directory is: a
  // directory, or the file an attachment copy writes there when the part's source is a file,
  // named exactly as the part's id is written ("5", "-3"); 0 for any other entry (a link, "05",
  // "+4", "-0", a number beyond an int), which belongs to no part.
  static int PartFolderId(const platform::FindData& entry);

  bool numbers_only() const { return numbers_only_; }
  void set_numbers_only(bool on) { numbers_only_ = on; }
  bool hidden() const { return hidden_; }
  void set_hidden(bool on) { hidden_ = on; }
  bool load_both() const { return load_both_; }
  void set_load_both(bool on) { load_both_ = on; }
  // Not owned; null reads every part.
  const CQ8Index* id_filter() const { return id_filter_; }
  void set_id_filter(const CQ8Index* filter) { id_filter_ = filter; }
  bool show_hidden_names() const { return show_hidden_names_; }
  void set_show_hidden_names(bool on) { show_hidden_names_ = on; }
  bool view_only() const { return view_only_; }
  void set_view_only(bool on) { view_only_ = on; }
  CQ8Id& owner_id() { return owner_id_; }

 protected:
  // DeleteAttachDirs sparing the folders listed in keep (paths as NativeDir gives them).
  int DeleteAttachDirsExcept(const std::set<std::string>& keep);

 private:
  // One file read into the list: the store opened, read and closed; missing counts as empty.
  int ReadFile();
  // Whether a part of source belongs to this collection's file by its id.
  bool Belongs(const CQYHioFormParts* part) const;
  // Modes 1 to 6: this file rewritten from source's parts.
  int WriteParts(CQYHioFormPartss* source, int mode);

  bool numbers_only_ = false;
  bool hidden_ = false;
  bool load_both_ = false;
  const CQ8Index* id_filter_ = nullptr;
  bool show_hidden_names_ = false;
  bool view_only_ = false;
  CQ8Id owner_id_;
  CQYHioFormPartsType type_buffer_;
};

// A collection whose parts files lie in one directory under the data directory and whose
// attachment folders lie under one base directory: for tools and tests that keep a form of
// their own.
class CQYHioFormPartssInDir : public CQYHioFormPartss {
 public:
  // storeDir: relative to the data directory, '/'-separated; attachBase: an absolute directory,
  // or "" for a form without attachment folders.
  CQYHioFormPartssInDir(std::string storeDir, std::string attachBase);

  // storeDir "/" and the file name.
  int GetStoreName(std::string* out) override;
  int GetDivDir(std::string* out, const char* sub) override;

 private:
  std::string store_dir_;
  std::string attach_base_;
};
