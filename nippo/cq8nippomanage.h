// A case: one row of Q8TT_NIPPO_MANAGE (table id "00001", new ids from Q8TT_NIPPO_INDEX). A case
// groups the reports of one customer matter and carries their dealer, end user and manager; its
// products are rows of Q8TT_NIPPO_SHOHIN under the case id, replaced whenever the case is
// inserted or updated with its dependent rows.
#pragma once

#include <array>
#include <string>

#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "core/object/cq8members.h"
#include "core/object/cq8object.h"

class Q8CdDB;

class CQ8NippoManage : public CQ8Object {
 public:
  CQ8NippoManage() = default;

  // "cdealer", "cenduser", "manageid", "managename"; "shohin" appends a product id (one already
  // held is skipped). kQ8UnknownKey for any other key.
  int SetValue(const char* key, const char* value) override;
  // The select by id, with the product ids while the select-sub flag is on.
  int Read(int id) override;
  // The five members; the id stays.
  void Clear() override;
  int GetStoreName(std::string* out) override;
  int GetIndexTableName(std::string* out) override;
  // kNippoNoCustomer when dealer and end user are both 0; then "cdealer" and "cenduser" (NULL
  // when empty); "manageid" and "managename" only with a manager, so that an update without one
  // leaves the row's manager as it is.
  int SetFieldValues(Q8CdDB* statement) override;
  int GetSyntaxTableName(std::string* out) override;
  int GetTableID(std::string* out) override;
  // Suffix "00001", no place value.
  int GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) override;
  // The case id as "%d".
  const char* GetParamID(std::string* out) override;
  // "cdealer", "cenduser", "manageid", "managename"; kQ8UnknownKey for any other column.
  int SetDBValue(const char* column, const char* value) override;
  // The case's product ids, added to the product list.
  int SelectSubDB() override;
  // Replaces the case's product rows by the product list.
  int InsertSubDB() override;

  // The number of cases of the manager whose dealer (kind B or D) or end user (any other kind)
  // is the customer; kQ8NotFound for a manager or customer id of 0 or less.
  int GetCount(int managerId, const char* kind, int customerId);
  // Inserts the case under a new id with its product rows; kValueRequired without a manager.
  int Insert();
  int Update(int caseId);
  int Delete(int caseId);
  // Adds the product ids of the case's rows, in row order, to the product list unless held.
  int SelectShohin(int caseId);
  int SaveShohin(int caseId, CQ8Index* products);

  CQ8Id& cdealer() { return cdealer_; }
  CQ8Id& cenduser() { return cenduser_; }
  CQ8Index& shohin() { return shohin_; }
  CQ8IdH& manageid() { return manageid_; }
  CQ8LongStr& managename() { return managename_; }

 protected:
  // The case's members by key (cq8nippomanage.cpp).
  std::array<CQ8Member, 5> Members();

 private:
  CQ8Id cdealer_;
  CQ8Id cenduser_;
  CQ8Index shohin_;
  CQ8IdH manageid_;
  CQ8LongStr managename_;
};
