// CdDB: one SQL statement and its in-memory result. It holds an SQL text with "%s" places and
// their values, one text bound to the "?" of the text, a target table with column literals for
// the built INSERT, UPDATE and DELETE, and after a query the result rows as lists of texts. It
// runs on a connection that the caller passes in and never owns.
//
// Result rows: entry 0 of rows() holds the column names, entries 1..held_count() the rows, each
// a list of one value per column (entry names null). A paged read keeps empty lists before the
// page, so that entry k is always result row k. Values are the database's UTF-8 texts, unchanged;
// SQL NULL reads as "".
//
// The SQL text is never used as a printf format: only "%s" places are replaced, so "%%", "%d"
// and LIKE patterns reach SQLite as written.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/cddbconnection.h"
#include "core/db/dbcodes.h"
#include "core/db/nunvlist.h"

class CdDB {
 public:
  CdDB();
  virtual ~CdDB();
  CdDB(const CdDB&) = delete;
  CdDB& operator=(const CdDB&) = delete;

  // Setting up. The table keeps at most kTableMax bytes of name (null: empty).
  virtual int SetTable(const char* name);
  virtual int SetSql(const char* text);  // null: no SQL text
  // Whether the value that SetIDs puts into place pos is escaped; a negative pos sets all.
  virtual int SetQuote(int pos, bool flag);
  // Replaces the place values by texts, in order (null counts as "").
  virtual int SetIDs(const std::vector<const char*>& texts);
  // Sets the literal of a column of the built statements; null means NULL (see the source).
  virtual int SetValue(const char* column, const char* literal);
  // The literal "'" + EscapeQuotes(text) + "'", or NULL for a null text.
  virtual int SetValueStr(const char* column, const char* text);

  // Running. Results: 0 (or a count), or a code of the connection or of this layer.
  virtual int SelectCount(CdDBConnection* conn);
  // Rows numbered from 1; with 0 < start <= end only rows start..end are read and the rows
  // before start are held as empty lists. The row count is then the whole result's.
  virtual int Select(CdDBConnection* conn, int start, int end);
  virtual int Insert(CdDBConnection* conn, int reserved1, int reserved2);
  virtual int Update(CdDBConnection* conn, const char* where);
  virtual int Delete(CdDBConnection* conn, const char* where);
  // Moves the rows named by the targets' names offset places towards the start (positive) or the
  // end (negative) of all (name: the row's WHERE condition, value: its order value), rewriting
  // the order values of the rows whose place changes. The first (up) or last (down) place that
  // changed.
  virtual int MoveOrder(CdDBConnection* conn, const char* orderColumn, const NUNVList* all,
                        const NUNVList* targets, int offset, bool numeric);
  // Id counters in "Q8TM_INDEX", or in "Q8TMPR_INDEX" for a user.
  virtual int SetLastID(CdDBConnection* conn, const char* tblid, int reserved, int lastid,
                        const char* user, bool update);
  virtual int GetNewLastID(CdDBConnection* conn, const char* tblid, int reserved, std::string* out,
                           const char* user, bool write);
  virtual int SelectMax(CdDBConnection* conn, const char* column, const char* where);

  // Reading the result.
  virtual int GetRowCount() const;
  virtual int GetColumnIndex(const char* name) const;
  // The value at row and column (row 0: the column names); it lives as long as the rows do.
  virtual int GetValue(int row, int column, const char** out) const;
  // By column name: 1 and the value, or 0 and null when no column has that name.
  virtual int GetValue(int row, const char* name, const char** out) const;
  virtual int SetValueAt(int row, int column, const char* text);
  virtual void FreeRows();
  // The first row from 1 on whose value at the column equals text, or kDBNoSuchRow.
  virtual int FindRow(int column, const char* text) const;
  virtual int FindRow(const char* name, const char* text) const;
  // Multi-key sort of rows 1..held_count(): sortKeys names are column indices, values "1" text
  // ascending, "-1" text descending, "2" number ascending, "-2" number descending. Entries that
  // are none of these are passed over; rows equal under every usable key fail the sort when
  // unusable entries follow the last usable one.
  virtual int Sort(const NUNVList* sortKeys);

  // Building. The output is replaced; inputs missing give kDBNothingOpen.
  // 16 blanks, then the SQL text with its k-th "%s" replaced by the k-th place value.
  virtual int BuildSql(std::string* out) const;
  virtual int BuildInsertSql(std::string* out) const;
  virtual int BuildUpdateSql(std::string* out, const char* where) const;
  virtual int BuildDeleteSql(std::string* out, const char* where) const;

  // Keys: decimal digits to base 36 (0-9a-z), a base-36 text plus one, and a 12-char key of the
  // local time.
  virtual int ToBase36(const char* decimal, std::string* out) const;
  virtual int IncBase36(const char* text, std::string* out) const;
  virtual int MakeTimeKey(std::string* out) const;

  // Doubles every single quote, so that the text can stand between quotes in an SQL literal.
  static std::string EscapeQuotes(const char* src);

  // The rows as other classes read them; empty when none are held.
  const std::vector<std::unique_ptr<NUNVList>>& rows() const { return rows_; }
  int held_count() const { return heldCount_; }
  const std::string& table() const { return table_; }
  const std::optional<std::string>& sql() const { return sql_; }
  const NUNVList* place_values() const { return places_.get(); }
  const NUNVList* column_values() const { return columns_.get(); }

  static constexpr size_t kTableMax = 255;
  static constexpr int kQuoteFlags = 64;
  static constexpr size_t kBuildPrefix = 16;  // the blanks in front of a built SQL text

 protected:
  // The first usable sort key of sortKeys from index on: its index, or kDBNullArgument.
  using Compare = int (*)(const char*, const char*);
  virtual int GetSortKey(const NUNVList* sortKeys, int index, int* column, Compare* compare) const;

  // Runs the built SQL text (without its 16 blanks), binding the parameter when there is one.
  int RunBuiltSql(CdDBConnection* conn);
  const char* param_or_null() const { return param_.IsEmpty() ? nullptr : param_.Get(); }

  std::unique_ptr<NUNVList> places_;
  NUString param_;  // bound to the "?" of the SQL text; empty: nothing is bound
  std::unique_ptr<NUNVList> columns_;
  std::vector<std::unique_ptr<NUNVList>> rows_;
  int rowCount_ = 0;
  std::string table_;
  std::optional<std::string> sql_;
  std::array<bool, kQuoteFlags> quote_{};
  int heldCount_ = 0;
};
