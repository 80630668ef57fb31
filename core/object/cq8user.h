// Users. A user is one data file, "q8user/<number>/info", holding one record; the user index,
// "q8user/index", lists the user numbers as "_item" entries beside a "_lastid" counter.
//
// The password is kept in the file only in its scrambled form (core/scramble.h), because the web
// application reads it from there. It is no secret from anyone holding this code, so it is never
// handed to the log, the trace or any output.
#pragma once

#include <array>
#include <string>
#include <utility>

#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "core/object/cq8members.h"
#include "core/object/cq8object.h"

class CQ8Data;

class CQ8User : public CQ8Object {
 public:
  // What forms show in place of a password: a user written with it keeps the stored password.
  static constexpr const char* kPasswordMask = "***************";
  // What GetName gives, and stores, for a user without a name.
  static constexpr const char* kUnnamed = "?????";

  // A new user holds no text in any member, not even the flags' "0".
  CQ8User() = default;

  // The member named by a data-file key (ASCII case ignored) takes the text through its own rule:
  // its result, except kQ8InvalidUserId and kQ8InvalidMobileId for a refused user id or mobile
  // id. kQ8UnknownKey for any other key.
  int SetValue(const char* key, const char* value) override;
  // The name; an empty name first becomes kUnnamed.
  const char* GetName() override;
  // Every member empty, the level and report-view flags "0".
  void Clear() override;
  // "q8user/<number>/info" with the id read as a number ("007" gives 7); kQ8Missing without id.
  int GetStoreName(std::string* out) override;
  // kValueRequired without a name (nothing written); otherwise every key into the current record,
  // empty members removing their items. The first failure.
  int WriteData(CQ8Data* data) override;
  // Every key present in the current record into its member; a member that refuses its value
  // keeps what it held. Always 0.
  int ReadData(CQ8Data* data) override;

  CQ8LongStrH& name() { return name_; }
  CQ8UidStr& user_id() { return userId_; }
  CQ8LongStr& mail() { return mail_; }
  CQ8LevelFlg& level() { return level_; }
  CQ8Id& group() { return group_; }
  // The clear password (or kPasswordMask), never the stored form.
  CQ8ShortStr& password() { return password_; }
  CQ8LongStr& kana() { return kana_; }
  CQ8LongStr& office() { return office_; }
  CQ8LongStr& dept1() { return dept1_; }
  CQ8LongStr& dept2() { return dept2_; }
  CQ8LongStr& post() { return post_; }
  CQ8MiddleStr& tel1() { return tel1_; }
  CQ8MiddleStr& tel2() { return tel2_; }
  CQ8MiddleStr& tel_fax() { return telFax_; }
  CQ8MiddleStr& tel_home() { return telHome_; }
  CQ8MiddleStr& tel_other() { return telOther_; }
  CQ8MiddleStr& tel_hand() { return telHand_; }
  CQ8InspectFlg& nippo_view() { return nippoView_; }
  CQ8UidStr& mobile_id() { return mobileId_; }
  CQ8ShortStr& naisen() { return naisen_; }

 protected:
  // The members by data-file key, in the order of the file (cq8user.cpp).
  std::array<CQ8Member, 20> Members();

 private:

  CQ8LongStrH name_;
  CQ8UidStr userId_;
  CQ8LongStr mail_;
  CQ8LevelFlg level_;
  CQ8Id group_;
  CQ8ShortStr password_;
  CQ8LongStr kana_;
  CQ8LongStr office_;
  CQ8LongStr dept1_;
  CQ8LongStr dept2_;
  CQ8LongStr post_;
  CQ8MiddleStr tel1_;
  CQ8MiddleStr tel2_;
  CQ8MiddleStr telFax_;
  CQ8MiddleStr telHome_;
  CQ8MiddleStr telOther_;
  CQ8MiddleStr telHand_;
  CQ8InspectFlg nippoView_;
  CQ8UidStr mobileId_;
  CQ8ShortStr naisen_;
};

// The user index as a list of whole users. Without the include-all flag, users whose report-view
// flag is set are left out of what is read.
class CQ8Users : public CQ8Index {
 public:
  explicit CQ8Users(bool includeAll = false) : includeAll_(includeAll) {}

  // "q8user/index".
  int GetStoreName(std::string* out) override;
  // A new CQ8User; null when memory runs out.
  CQ8Object* NewItem() override;
  // False with the include-all flag or without an element; otherwise whether the user's report
  // view reads as a number other than 0.
  bool IsExcluded(CQ8Object* element) override;

  bool include_all() const { return includeAll_; }
  void set_include_all(bool on) { includeAll_ = on; }
  // The user at the position; null for an empty position or one outside the list.
  CQ8User* user(int position) const { return static_cast<CQ8User*>(item(position)); }

 private:
  bool includeAll_;
};
