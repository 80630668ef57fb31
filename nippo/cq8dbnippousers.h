// The addressee and copy-recipient rows of a report: Q8TT_NIPPO_USER (table id "00003") and
// Q8TT_NIPPO_COPYUSER ("00004"), one row per user ("ID" the user id, "nid" the report's "ID",
// "Name" and "Kana" copied from the user). A report's rows are saved by replacing them: every
// row under the report id is deleted, then one row is inserted per user of the list.
#pragma once

#include <array>
#include <string>

#include "core/cq8string.h"
#include "core/object/cq8user.h"

class Q8CdDB;

// One row. Its "Name" and "Kana" are those of the user record it derives from, and so are its
// store name and its Read: the row object names the user's data file, not a table.
class CQ8DBNippoUser : public CQ8User {
 public:
  CQ8DBNippoUser() = default;

  // "Name", then "Kana", both as text (empty: NULL).
  int SetFieldValues(Q8CdDB* statement) override;
  // "nid" in the write statements; kQ8Missing when nid is 0.
  int SetKeyValues(Q8CdDB* statement) override;
  // "nid", "Name" and "Kana"; kQ8UnknownKey for any other column.
  int SetDBValue(const char* column, const char* value) override;

  // Inserts the row object by itself. Its store is the user's data file, so the statement names
  // no report table and the connection refuses it: nothing in the system calls this, addressee
  // rows go in through CQ8DBNippoUsers::Save.
  int Insert(int reportId, int userId);
  int GetNid() const { return nid_.GetInt(); }
  CQ8Id& nid() { return nid_; }

 protected:
  // The row's columns by name (cq8dbnippousers.cpp); the user record's keys are CQ8User's.
  std::array<CQ8Member, 3> Members();

 private:
  CQ8Id nid_;
};

// The addressee rows of one report.
class CQ8DBNippoUsers : public CQ8Users {
 public:
  CQ8DBNippoUsers() = default;
  ~CQ8DBNippoUsers() override;

  // Empties the list, sets nid and selects the report's rows; no row is no failure.
  int Read(int reportId) override;
  int GetStoreName(std::string* out) override;
  int GetSyntaxTableName(std::string* out) override;
  int GetTableID(std::string* out) override;
  // Suffix "00001" with the report id as the place value; kQ8Missing when nid is 0.
  int GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) override;
  // "nid" in every statement; kQ8Missing when nid is 0.
  int SetKeyValues(Q8CdDB* statement) override;
  // nid as "%d".
  const char* GetParamID(std::string* out) override;
  void DeleteItem(CQ8Object* element) override;
  // A CQ8DBNippoUser under the list's nid; null when memory runs out or nid is refused.
  CQ8Object* NewItem() override;

  // Replaces the report's rows by one row per user of users, in order ("ID" the user's id,
  // "Name" and "Kana" the user's). Null or empty users: the rows are only deleted. The first
  // failure ends the save; the caller's rollback puts back what went before it.
  int Save(int reportId, CQ8Users* users);

  CQ8DBNippoUser* row(int position) const { return static_cast<CQ8DBNippoUser*>(item(position)); }
  CQ8Id& nid() { return nid_; }

 private:
  CQ8Id nid_;
};

// The copy-recipient rows of one report: the same rows in their own table.
class CQ8DBNippoCopyUsers : public CQ8DBNippoUsers {
 public:
  int GetStoreName(std::string* out) override;
  int GetTableID(std::string* out) override;
};
