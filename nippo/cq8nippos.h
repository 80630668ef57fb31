// CQ8Nippos: a list of daily reports read from the report database by one of its searches: by
// date range and persons in charge, by persons in charge, up to a date, by a manager and a
// customer, and the two searches of the purge. A search sets the search type, which the list
// turns into the stored select (table id "00002" followed by a suffix) and its values. After the
// rows, the list can load every report's form parts, its addressees and copy recipients and its
// case's products.
#pragma once

#include <memory>
#include <string>

#include "core/cq8date.h"
#include "core/cq8string.h"
#include "core/object/cq8index.h"
#include "core/object/cq8objects.h"

class CQ8Nippo;
class Q8CdDB;

class CQ8Nippos : public CQ8Objects {
 public:
  // The searches and the stored selects they run.
  enum SearchType {
    kSearchAll = 0,       // "00006": every report
    kSearchByDate = 1,    // "00008": persons in charge (the key) and the date clause
    kSearchByUsers = 2,   // "00014": persons in charge (the key)
    kSearchBefore = 3,    // "00009" without a date clause, "00010" with one
    kSearchByManage = 4,  // "00011" to "00013": a manager and a dealer, an end user or both
    kSearchToDelete = 5,  // "03001": the reports up to a day
    kSearchOfCases = 6,   // "03002": the reports of the cases (the key)
  };

  // How one search runs: its stored select and what the list loads beside the report rows. Each
  // search sets the whole mode in one call before its select, so that nothing of an earlier
  // search's mode rides along unseen.
  struct SearchMode {
    int type = kSearchAll;
    bool subRows = false;    // addressees and copy recipients (attachments with load_attachs)
    bool formParts = false;  // each report's form parts
    bool products = false;   // each report's products, from the product rows of its case
    bool detail = true;      // whole rows; without it the list loads nothing beside them
  };
  void SetSearch(const SearchMode& mode);

  CQ8Nippos();
  ~CQ8Nippos() override;

  // Handed to the prototype report: kQ8Missing without one.
  int GetStoreName(std::string* out) override;
  int GetSyntaxTableName(std::string* out) override;
  int GetTableID(std::string* out) override;
  // The select list of the field set: b.cdealer, b.cenduser, b.manageid, then the set's report
  // columns. None for a negative field set or an empty suffix.
  int SetSaveFieldName(Q8CdDB* statement, const char* suffix) override;
  // The suffix and the values of the search type. kQ8Missing for a search without its key (or a
  // key that is not a comma list of ids), kNippoNoDay for the purge's search without its day.
  int GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out) override;
  // Empties the list; an empty key gives 0; otherwise the key is stored and SelectList run.
  int SelectDBArrayByKey(const char* key) override;
  void DeleteItem(CQ8Object* element) override;
  // A CQ8Nippo that loads only its id unless the list asks for more; null when memory runs out.
  CQ8Object* NewItem() override;

  // Clears the dates, the key and its numbers, forgets the prototype, search type 0, field set -1,
  // include-hidden on.
  void ResetCondition();
  // The number of reports of the case; kQ8NotFound for a case id of 0 or less.
  int GetCount(int caseId);
  // The reports of the users in charge between the dates (either may be empty). A from date after
  // the to date gives an empty list without a query.
  int SelectByDate(const char* from, const char* to, CQ8Index* users);
  // The select of the current search, then the products, form parts and sub rows asked for.
  int SelectList();
  int SelectByUsers(CQ8Index* users);
  // The reports up to the date (from the from date on, when one is set); with dropClosed those
  // with the results 9 to 11 are left out.
  int SelectBefore(const char* date, bool dropClosed);
  // The reports of the cases of the manager (key) with the dealer (first) and the end user
  // (second), 0 meaning either; the key's own reports with the results 9 to 11 are left out.
  int SelectByManage(int key, int first, int second);
  // The purge's search: the reports up to the day, then every report of their cases (the case
  // ids, each once, into caseIds when given) with their addressees and copy recipients.
  // kNippoNoDay without a day.
  int SelectForDelete(const char* day, CQ8Index* caseIds);
  // SelectShohin, no product being no failure.
  int LoadShohin();
  // Each report's products from the product rows of its case.
  int SelectShohin();

  CQ8Nippo* report(int position) const;

  bool include_hidden() const { return includeHidden_; }
  void set_include_hidden(bool on) { includeHidden_ = on; }
  bool form_parts() const { return formParts_; }
  void set_form_parts(bool on) { formParts_ = on; }
  bool products() const { return products_; }
  void set_products(bool on) { products_ = on; }
  bool load_attachs() const { return loadAttachs_; }
  void set_load_attachs(bool on) { loadAttachs_ = on; }
  int search_type() const { return searchType_; }
  void set_search_type(int type) { searchType_ = type; }
  int field_set() const { return fieldSet_; }
  void set_field_set(int set) { fieldSet_ = set; }
  CQ8String& key_text() { return keyText_; }
  CQ8Int& first_number() { return first_; }
  CQ8Int& second_number() { return second_; }
  CQ8DateStr& from_date() { return from_; }
  CQ8DateStr& to_date() { return to_; }

 private:
  // The date clause of the dates: "sdate='D'", "sdate>='D'", "sdate<='E'" or both joined.
  std::string DateClause() const;
  // The select of the current search by the ids of the list (none for a null list).
  int SelectIds(CQ8Index* list);
  // The mode the list's own settings make for a search of the type.
  SearchMode KeptMode(int type) const;
  int MakePrototype();
  // Removes, from the last to the first, the reports with the results 9 to 11 (of the user in
  // charge tanto only, when tanto is given).
  void DropClosed(const int* tanto);

  bool includeHidden_ = true;
  bool formParts_ = false;
  bool products_ = true;
  bool loadAttachs_ = false;
  std::unique_ptr<CQ8Nippo> prototype_;
  int searchType_ = kSearchAll;
  int fieldSet_ = -1;
  CQ8String keyText_;
  CQ8Int first_;
  CQ8Int second_;
  CQ8DateStr from_;
  CQ8DateStr to_;
};
