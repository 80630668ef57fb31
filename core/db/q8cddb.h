// Q8CdDB: the statement of the persistent objects. A CdDB bound to the application's one
// connection, with a key column and key conditions, a select field list, the SQL texts stored in
// the database by ten-digit syntax id, the loading of result rows into objects, SQL literals
// escaped and converted to UTF-8, and the object-level writes with id allocation.
//
// Literals: a text enters SQL with its quotes doubled, converted to UTF-8 (carriage returns
// dropped) and, where this class writes the quotes, between single quotes. Values that a stored
// text takes bare ("in (%s)", a date clause) go through AddIDList and AddDateClause, which accept
// only a comma list of integers and only conditions on eight-digit dates.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/db/appcodes.h"
#include "core/db/cddb.h"
#include "core/db/nunvlist.h"

class CQ8Index;
class CQ8Object;
class CQ8Objects;

class Q8CdDB : public CdDB {
 public:
  // Takes the write transaction of a table's group, at most once until the next commit or
  // rollback; an id allocation runs inside it.
  using BeginTableFn = std::function<int(const char* table)>;

  // conn is the application's connection (null: no settings object); beginTable begins the
  // write transaction of a table group (none: as without a settings object).
  explicit Q8CdDB(CdDBConnection* conn, BeginTableFn beginTable = nullptr);
  ~Q8CdDB() override;

  // The literal "'" + EscapeSqlText(text) + "'"; an empty or null text removes the column.
  int SetValueStr(const char* column, const char* text) override;

  // Object-level statements on the table name and the key conditions.
  virtual int GetCount_Sql();
  virtual int Select_Sql(int start, int end);
  // One element per result row into the list. Paged (start >= 0 and end > 0, rows from 0) only
  // end - start + 1 elements from row start on (moved back onto the last page when beyond it),
  // with the total counted first; unpaged every row from start on. Rows before start stay empty
  // positions, so that position k is row k; a row without an id, or one the list excludes, gives
  // its position to the next row.
  virtual int Select_Sql(CQ8Objects* list, int start, int end);
  virtual int Select_Sql(CQ8Index* list, int start, int end);
  // Loads the first result row into object; kDBRowOutOfRange without a row or an id in it.
  virtual int Select_Sql(CQ8Object* object);
  // Inserts object (its column values from source, or from itself) with the id, or with a new id
  // from the id counters when id is 0; the object's id is set.
  virtual int Insert_Sql(CQ8Object* object, int id, CQ8Object* source);
  virtual int Update_Sql(CQ8Object* object);
  virtual int Update_Sql(CQ8Object* object, int id);
  virtual int Delete_Sql(CQ8Object* object);
  virtual int Delete_Sql(CQ8Object* object, int id);
  // Moves the listed objects offset places in the order that the SQL text selects (rewriting the
  // order column); nothing in the system calls it.
  virtual int UpdateSortOrder(CQ8Object* object, CQ8Objects* objects, int offset);
  virtual int GetNewLastID_Sql(std::string* out);
  virtual int SetLastID_Sql(int id, bool exists);
  // The maximum of column under the key conditions; "" when there is none.
  virtual int GetNewSeq_Sql(const char* column, std::string* out);
  // The stored SQL text of the syntax id, read from the table set with SetTable, without the
  // double quotes that may wrap it. A null sql only checks that one exists.
  virtual int Select_SQL_Real(const char* syntaxId, std::string* sql);

  // Values.
  virtual int EscapeSqlText(const char* text, std::string* out);
  // Inserts a place value at pos (at the end when negative); quoted: escaped and UTF-8, without
  // quotes (the stored text has them).
  virtual int SetID(const char* text, bool quote, int pos);
  virtual int SetTableName(const char* name);
  virtual int SetKeyVal(const char* name, const char* text);
  virtual int SetKeyVal(const char* name, int value);
  virtual int SetColumn(const char* name, int value);
  // A non-empty text as a quoted literal, "" as NULL, null removes the column.
  virtual int SetColumn(const char* name, const char* text);
  virtual int AddFieldName(const char* name);
  virtual int AddID(int id);
  virtual int AddID(const char* text, bool quote);
  virtual int GetMode() const;
  // A new id for the table id from the counter table (the table name), as "%d".
  virtual int GetNextIndexID(const char* tableId, std::string* out);
  // The result's column names, aggregates and table qualifiers stripped, and the key column's
  // index among them.
  virtual int GetColumnNames(int n, std::unique_ptr<NUNVList>* names, int* keyIndex);
  // The current row into object: its id from the key column, then (with its detail flag) every
  // other column through SetDBValue.
  virtual int LoadRow(CQ8Object* object, const NUNVList* names, int n, int keyIndex);
  virtual int GetColumnCount();
  virtual int GetColumnName(std::string* out, int index);
  virtual int GetColumnValue(std::optional<std::string>* out, int index);

  // Place values that a stored text takes without quotes. kQ8Missing (-301) for anything but a
  // comma list of integers, or but conditions "column op 'YYYYMMDD'" (op =, <=, >=, < or >)
  // joined by " and ".
  int AddIDList(const char* ids);
  int AddDateClause(const char* clause);

  int SetParamID(const char* text);
  void SetKeyColumn(const char* name) { keyColumn_.SetN(name, name ? std::strlen(name) : 0); }
  void SetOrderColumn(const char* name) { orderColumn_.SetN(name, name ? std::strlen(name) : 0); }
  const char* key_column() const { return keyColumn_.Get(); }
  const std::string& table_name() const { return tableName_; }
  const NUNVList& key_conditions() const { return keys_; }

  // On the connection.
  int CountRows();
  int ExecQuery();
  int SelectRows(int start, int end);
  // Steps to the next row: the step's result, so that a failing step ends a load.
  int NextRow();
  bool IsEOF();

  static constexpr int kModeInsert = 1;
  static constexpr int kModeUpdate = 2;
  static constexpr int kModeDelete = 3;
  static constexpr size_t kParamMax = 127;  // a parameter text's bytes

 protected:
  // The key conditions as "name=literal" joined by " and "; "" when there are none.
  std::string BuildKeyWhere() const;
  // "SELECT what FROM " the table name, with " WHERE " and the key conditions when there are any.
  std::string BuildKeyedSelect(const std::string& what) const;
  // Every key condition as a column value of statement's INSERT.
  int SetKeyColumns(CdDB* statement) const;
  // The head of an update or delete: the mode, the object's table and its key conditions.
  int PrepareKeyed(CQ8Object* object, int mode);
  // Gives the object the id and makes it the key condition on the key column.
  int SetIdKey(CQ8Object* object, int id);
  // The select fields joined by "," as place 0.
  int ApplyFieldNames();
  // Runs the built query and reads its column names: n columns, the key column's index.
  int ExecForRows(int* n, std::unique_ptr<NUNVList>* names, int* keyIndex);
  // The parameter from object's GetParamID; longer than kParamMax is refused.
  int SetParamFrom(CQ8Object* object);
  template <typename List>
  int LoadList(List* list, int start, int end);

  CdDBConnection* conn_;
  BeginTableFn beginTable_;
  CQ8LongStr keyColumn_;
  CQ8LongStr orderColumn_;
  std::string tableName_;
  NUNVList keys_;
  NUNVList fields_;
  int mode_ = 0;
};

// Cuts the ids of n objects into comma lists of at most kIdsPerList ids (an empty id counts as
// 0, a null object is passed over). 0 leaves lists untouched when n is 0 or less; kQ8NullArgument
// (-99) for a null array or output.
int SplitIDList(int n, CQ8Object* const* objects, std::vector<std::string>* lists);
constexpr int kIdsPerList = 1000;
