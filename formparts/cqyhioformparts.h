// CQYHioFormParts: one part of a report's form definition, the base of the eleven kinds. It is
// a persistent object kept as one record of a parts data file: the settings every kind has
// (kind, label, preset value, required flag, line break, hidden flags), the stored HTML
// definition "htmlparts" from which each kind reads its own settings back, and the working flags
// with which the owning collection steers rendering and writing.
//
// Record of a part (id = part id), items written in this order, an empty one left out:
//   htmlparts  type  Name  namehide  preval  hissuchk  br  selval  partshide  (then the kind's)
// The insert kind is never stored: a write derives "br" from it ("0" for kind 2, which puts the
// part on the line of the part before it, else "1"); a read derives it from "br" ("1" or "2").
//
// The kinds override the virtual operations below; what this class does is the base behaviour
// they build on. Rendering writes the control named "fp<id>" ("fp" for id 0) when the named flag
// is set, a read-only control without a name with the read-only flag, and the value as plain text
// with the view-only flag. The full HTML and the value text are built once and cached; every
// change of a member or a flag empties both caches.
#pragma once

#include <array>
#include <string>

#include "core/cq8string.h"
#include "core/object/cq8members.h"
#include "core/object/cq8object.h"
#include "formparts/cqyhioformpartsvalues.h"

class CQ8Data;

// Longest suffix of a temporary parts file name, in bytes.
constexpr size_t kPartsSuffixMax = 127;

// A member of a part's table that is no item of the record: a setting the stored definition
// carries in its tags, or one the part derives. It is set by key and cleared, never written or
// read by the record passes.
constexpr unsigned kPartNotStored = kMemberOwnFlag;

// The key of a part's kind: its table's entry, and what the list of parts reads from a record
// before it knows which kind of part to make for it.
constexpr char kPartTypeKey[] = "type";

class CQYHioFormParts : public CQ8Object {
 public:
  CQYHioFormParts();
  ~CQYHioFormParts() override;

  // ---- CQ8Object
  // Keys, without letter case: htmlparts, type, Name, namehide, preval, hissuchk, br, partshide,
  // selval, inskind. The member's Set code; kQ8UnknownKey for any other key.
  int SetValue(const char* key, const char* value) override;
  // The label; "" while "namehide" is "1", unless hidden names are shown.
  const char* GetName() override;
  // Every member to its default ("namehide" "1", "br" "1"); the flags, the user id and the
  // suffix stay.
  void Clear() override;
  // The part's own temporary store: "tmp/formparts", or "q8user/<user id>/tmp/formparts" when
  // the user id reads non-zero; "formpartshide" with the hidden-file flag; ".<suffix>" appended.
  int GetStoreName(std::string* out) override;
  // With the only-br flag (cleared by the write), "br" alone: a kind with keys of its own asks
  // only_br() before calling this and then writes nothing more. Otherwise "br" from the insert
  // kind, BuildHtmlParts, then the items in record order; the first failure is returned.
  int WriteData(CQ8Data* data) override;
  // Reads the items present (an absent one leaves its member), derives the insert kind from
  // "br" and runs AnalyzeHtmlParts, whose result is not looked at. 0 unless "htmlparts" could
  // not be read.
  int ReadData(CQ8Data* data) override;

  // ---- The part
  // "fp<id>" (the id's integer reading, "fp0" for id 0) sets "preval"; any other name
  // kQ8UnknownKey.
  virtual int SetFormValue(const char* name, const char* value);
  // Removes record id from the part's own store and reads it into this part. When it began a
  // line and the part after it continued that line, the part after it begins the line instead.
  // The whole file is saved; a failure rolls it back.
  virtual int RemoveFromFile(int id);
  // kValueRequired for a read-only part whose value is required and empty; else 0.
  virtual int CheckDefinition();
  virtual const char* GetHtml();       // MakeHtml (full), cached
  virtual const char* GetValueText();  // MakeValueText, cached
  // Sets "br" to "1" or "0" and the only-br flag, so the next write changes "br" alone.
  virtual int SetBr(bool on);
  virtual bool IsBr();
  // Whether the part is a centred or right-aligned block. Base: false.
  virtual bool IsAligned();
  // Length of the label and the value text, plus 4.
  virtual int GetTextLength();
  // Appends the label and a blank, then the value text and a blank, each when not empty. 0.
  virtual int AppendText(std::string* buffer);
  virtual int SetPreval(const char* text);
  // Empties "preval".
  virtual void ClearValue();
  // With the check flag, CheckDefinition first; then "htmlparts" = MakeHtml (bare).
  virtual int BuildHtmlParts();
  // ParseHtmlParts; then the view-only flag sets the read-only flag.
  virtual int AnalyzeHtmlParts();
  // out = the part's HTML: full, the label, required mark and control with its value; bare, the
  // control alone with an empty value (the definition stored as "htmlparts"). Base: "".
  virtual int MakeHtml(CQ8String* out, bool full);
  // Sets the read-only flag, then hands every opening tag of "htmlparts" (the text between '<'
  // and '>') to ParseTag. A tag ParseTag disowns (kQ8UnknownKey) is skipped; another failure
  // ends the parse with its code.
  virtual int ParseHtmlParts();
  // Takes the kind's settings from one of its tags. Base: kQ8UnknownKey.
  virtual int ParseTag(const char* tag);
  // The value-text cache = "preval".
  virtual int MakeValueText();
  // A new base part (null when memory runs out), and its release (null allowed).
  virtual CQYHioFormParts* NewPart();
  virtual void DeletePart(CQYHioFormParts* part);

  // ---- Members
  const CQYHioFormPartsType& type() const { return type_; }
  const CQ8String& htmlparts() const { return htmlparts_; }
  const CQ8String& name() const { return name_; }
  const CiofHideFlg& namehide() const { return namehide_; }
  const CQ8String& preval() const { return preval_; }
  const CXioCheckFlg& hissuchk() const { return hissuchk_; }
  const CiofUseFlg& br() const { return br_; }
  const CiofHideFlg& partshide() const { return partshide_; }
  const CQ8String& selval() const { return selval_; }
  const CQYioInsertKind& inskind() const { return inskind_; }

  // ---- Flags set by the owning collection
  bool hidden_file() const { return hidden_file_; }  // the part is of "formpartshide"
  bool named() const { return named_; }              // the control is named "fp<id>"
  bool read_only() const { return read_only_; }      // a read-only control without a name
  bool check() const { return check_; }              // BuildHtmlParts validates first
  bool show_hidden_names() const { return show_hidden_names_; }  // GetName ignores namehide
  bool only_br() const { return only_br_; }      // the next write changes "br" alone
  bool view_only() const { return view_only_; }  // the value as text, never a control
  void set_hidden_file(bool on);
  void set_named(bool on);
  void set_read_only(bool on);
  void set_check(bool on);
  void set_show_hidden_names(bool on);
  void set_only_br(bool on);
  void set_view_only(bool on);

  // Owner and name suffix of a per-user temporary parts file. The system's own operations set
  // neither; a caller that keeps such files sets them before using the part's own store.
  CQ8Id& user_id() { return user_id_; }
  const std::string& suffix() const { return suffix_; }
  // The suffix is joined into a path, so it must be a plain name (or empty): 0, kValueInvalid,
  // or kValueTooLong beyond kPartsSuffixMax bytes; a refused suffix leaves the old one.
  int SetSuffix(const char* suffix);

 protected:
  // The settings every part has, in the order of the record (cqyhioformparts.cpp).
  std::array<CQ8Member, 10> Members();

  // The rendering frame every kind follows.
  // The control's name: "fp<id>", or "fp" for id 0, with the named flag; else "".
  std::string ControlName() const;
  // Full mode: the label through TextToHtml in "<FONT size=\"2\">%s</FONT>" when not empty;
  // true when written.
  bool AppendLabel(std::string* out);
  // Full mode: the red "*" when a value is required, unless view-only; true when written.
  bool AppendRequiredMark(std::string* out);
  // View-only: "&nbsp;" after a written label, then valueHtml in "<FONT size=\"2\">%s</FONT>".
  static void AppendViewOnlyValue(std::string* out, bool labelWritten,
                                  const std::string& valueHtml);
  void EmptyCaches();
  // Sets one member of a kind's table from a text and empties the caches: the member's code.
  int SetPartMember(const CQ8Member& member, const char* text);

  CQYHioFormPartsType type_;
  CQ8String htmlparts_;
  CQ8String name_;
  CiofHideFlg namehide_;
  CQ8String preval_;
  CXioCheckFlg hissuchk_;
  CiofUseFlg br_;
  CiofHideFlg partshide_;
  CQ8String selval_;
  CQYioInsertKind inskind_;
  bool hidden_file_ = false;
  bool named_ = false;
  bool read_only_ = false;
  bool check_ = true;
  bool show_hidden_names_ = false;
  bool only_br_ = false;
  bool view_only_ = false;
  CQ8Id user_id_;
  std::string suffix_;
  CQ8String html_cache_;
  CQ8String value_cache_;
};
