// The product rows of cases: Q8TT_NIPPO_SHOHIN (table id "00006"), one row per product of a
// case ("ID" the product id, "nmid" the case's "ID"), no value columns. A case's rows are saved
// by replacing them.
#pragma once

#include <string>

#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "core/object/cq8object.h"

class Q8CdDB;

// One product row.
class CQ8DBNippoShohin : public CQ8Object {
 public:
  CQ8DBNippoShohin() = default;

  int GetStoreName(std::string* out) override;
  // "nmid" in the write statements; kQ8Missing when nmid is 0.
  int SetKeyValues(Q8CdDB* statement) override;
  // "nmid" only; kQ8UnknownKey for any other column.
  int SetDBValue(const char* column, const char* value) override;

  int GetNmid() const { return nmid_.GetInt(); }
  CQ8Id& nmid() { return nmid_; }

 private:
  CQ8Id nmid_;
};

// The product rows of one case (nmid), or of the cases of a comma list (the list's key).
class CQ8DBIndexNippoShohin : public CQ8Index {
 public:
  CQ8DBIndexNippoShohin() = default;
  ~CQ8DBIndexNippoShohin() override;

  // The rows of one case: kQ8Missing for case id 0.
  int Read(int caseId) override;
  int GetStoreName(std::string* out) override;
  int GetSyntaxTableName(std::string* out) override;
  int GetTableID(std::string* out) override;
  // With a key: suffix "00002" with the key as the comma list of case ids (kQ8Missing for
  // anything else); without: suffix "00001", kQ8Missing when nmid is 0.
  int GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) override;
  // "nmid" in the write statements; kQ8Missing when nmid is 0.
  int SetKeyValues(Q8CdDB* statement) override;
  // nmid as "%d", or empty when it is 0 (the list's select by key then binds nothing).
  const char* GetParamID(std::string* out) override;
  void DeleteItem(CQ8Object* element) override;
  // A CQ8DBNippoShohin; null when memory runs out.
  CQ8Object* NewItem() override;

  // The product rows of every case of caseIds, each with its "nmid", grouped as the stored
  // select returns them. Null or empty caseIds: an empty list.
  int SelectDBByList(CQ8Index* caseIds);
  // Replaces the case's rows by one row per product id above 0 of products, in order.
  int Save(int caseId, CQ8Index* products);

  CQ8DBNippoShohin* row(int position) const {
    return static_cast<CQ8DBNippoShohin*>(item(position));
  }
  CQ8Id& nmid() { return nmid_; }

 private:
  CQ8Id nmid_;
};
