/*
 * Builds SQL for application objects and runs it on one connection, moving result rows into
 * objects and lists. Key conditions, place values and field names are collected first and then
 * shape the statement, so they must be set before the call that runs it. Loads take the column
 * names once and then fill an object from each row through LoadRow; counts and maxima are selects
 * over the collected keys. An insert without a given id draws one from a counter row inside the
 * counter table's transaction. Updates and deletes turn the same keys into their WHERE text.
 */
#include "core/db/q8cddb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/charset.h"
#include "core/db/appcodes.h"
#include "core/object/cq8index.h"
#include "core/object/cq8object.h"
#include "core/object/cq8objects.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"

namespace {

constexpr int kListCapacity = 128;

// Ids of up to nine digits, either sign: the most an id's value string holds (its capacity less
// the sign and the NUL).
constexpr long long kPlainIdMax = 999999999;

bool IsEmptyText(const char* text) { return text == nullptr || *text == '\0'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "-"? digit+ at p; advances p past it.
bool ReadInteger(const char*& p) {
  // The sign alone is not a number: a digit must follow, so "-" and "--1" fail.
  if (*p == '-') ++p;
  if (!IsDigit(*p)) return false;
  while (IsDigit(*p)) ++p;
  return true;
}

// Integers separated by single commas, with no blanks. "3,-4,12" passes; "3," fails because no
// integer follows the comma, and an empty text fails at once.
bool IsIdList(const char* text) {
  const char* p = text;
  for (;;) {
    if (!ReadInteger(p)) return false;
    if (*p == '\0') return true;
    if (*p++ != ',') return false;
  }
}

// column op 'YYYYMMDD' [and column op 'YYYYMMDD' ...]; the column a plain or qualified name.
bool IsDateClause(const char* text) {
  const char* p = text;
  for (;;) {
    const char* name = p;
    while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || IsDigit(*p) || *p == '_' ||
           *p == '.') {
      ++p;
    }
    // The name needs at least one character and may not begin with a digit, so a bare number
    // cannot stand on the left side.
    if (p == name || IsDigit(*name)) return false;
    if (*p == '<' || *p == '>') {
      ++p;
      if (*p == '=') ++p;
    } else if (*p == '=') {
      ++p;
    } else {
      return false;
    }
    if (*p++ != '\'') return false;
    for (int i = 0; i < 8; ++i) {
      // Only the shape is tested, not whether the date exists. The NUL is no digit, so a short
      // text ends the check here before p can run past its end.
      if (!IsDigit(*p++)) return false;
    }
    if (*p++ != '\'') return false;
    if (*p == '\0') return true;
    // The joining word must be exactly " and " in lower case with one blank on each side; then the
    // next condition is checked from its name on. So d>='20240101' and d<'20240201' takes two
    // rounds.
    if (std::strncmp(p, " and ", 5) != 0) return false;
    p += 5;
  }
}

// Calls fn(name, literal) for every key condition with a name, in order (a missing literal as
// ""); the first result other than 0 ends the walk and is returned.
template <typename Fn>
int ForEachKey(const NUNVList& keys, Fn fn) {
  for (int i = 0; i < keys.count(); ++i) {
    const char* name = nullptr;
    const char* literal = nullptr;
    // The codes are not looked at: a read that fails leaves its pointer null, which counts as no
    // name or as an empty literal below.
    keys.GetNameAt(i, &name);
    keys.GetValueAt(i, &literal);
    if (IsEmptyText(name)) continue;
    if (int rc = fn(name, literal != nullptr ? literal : "")) return rc;
  }
  return 0;
}

}  // namespace

Q8CdDB::Q8CdDB(CdDBConnection* conn, BeginTableFn beginTable)
    : conn_(conn),
      beginTable_(std::move(beginTable)),
      keys_(kListCapacity),
      fields_(kListCapacity) {
  // Objects start with ID as the key column; the loads look for it among the result columns, and
  // inserts and id conditions write to it.
  keyColumn_.SetN("ID", 2);
}

Q8CdDB::~Q8CdDB() = default;

// Values

int Q8CdDB::EscapeSqlText(const char* text, std::string* out) {
  if (out == nullptr) return kQ8NullArgument;
  out->clear();
  if (IsEmptyText(text)) return 0;
  // Escaping comes before the conversion, so out is ready to stand between single quotes in a
  // UTF-8 statement. The quotes themselves are added by the callers that need a literal.
  const std::string escaped = EscapeQuotes(text);
  return SjisToUtf8(escaped.c_str(), out);
}

int Q8CdDB::SetValueStr(const char* column, const char* text) {
  // An empty text is passed on as a null pointer here, while SetColumn passes "" for it and keeps
  // null for a null text.
  if (IsEmptyText(text)) return SetValue(column, nullptr);
  std::string converted;
  const int rc = EscapeSqlText(text, &converted);
  if (rc != 0) return rc;
  const std::string literal = "'" + converted + "'";
  return SetValue(column, literal.c_str());
}

int Q8CdDB::SetColumn(const char* name, const char* text) {
  if (text == nullptr) return SetValue(name, nullptr);
  if (*text == '\0') return SetValue(name, "");  // the empty literal: written NULL
  return SetValueStr(name, text);
}

int Q8CdDB::SetColumn(const char* name, int value) {
  // Numbers are written bare; quoting and conversion are for texts only.
  return SetValue(name, std::to_string(value).c_str());
}

int Q8CdDB::SetKeyVal(const char* name, const char* text) {
  if (IsEmptyText(name)) return 0;
  std::string literal;
  if (!IsEmptyText(text)) {
    std::string converted;
    const int rc = EscapeSqlText(text, &converted);
    if (rc != 0) return rc;
    literal = "'" + converted + "'";
  }
  // Replacing comes first and adding only when nothing matched, so setting a key twice gives one
  // condition with the last value. The length counts the NUL, which keeps an empty literal from
  // being refused as a block of no bytes.
  const int changed = keys_.SetValues(name, literal.c_str(), static_cast<int>(literal.size()) + 1);
  if (changed != 0) return changed < 0 ? changed : 0;
  return keys_.AddString(name, literal.c_str());
}

int Q8CdDB::SetKeyVal(const char* name, int value) {
  if (IsEmptyText(name)) return 0;
  const std::string literal = std::to_string(value);
  const int changed = keys_.SetValues(name, literal.c_str(), static_cast<int>(literal.size()) + 1);
  if (changed != 0) return changed < 0 ? changed : 0;
  return keys_.AddString(name, literal.c_str());
}

int Q8CdDB::SetID(const char* text, bool quote, int pos) {
  // The list of place values is made at the first value, so an object that never sets one has
  // none.
  if (!places_) {
    places_.reset(new (std::nothrow) NUNVList());
    if (!places_) return kDBNoMemory;
  }
  std::string value = text != nullptr ? text : "";
  // quote escapes and converts the value but puts no quotation marks around it, unlike SetKeyVal.
  if (quote && !value.empty()) {
    const int rc = EscapeSqlText(text, &value);
    if (rc != 0) return rc;
  }
  const int length = static_cast<int>(value.size()) + 1;
  // A negative pos appends. Otherwise the value goes in at pos and later ones move up by one; a
  // pos beyond the count is refused by the list.
  if (pos < 0) return places_->Add(nullptr, value.c_str(), length);
  return places_->Insert(nullptr, value.c_str(), length, pos);
}

int Q8CdDB::AddID(const char* text, bool quote) { return SetID(text, quote, -1); }

int Q8CdDB::AddID(int id) { return SetID(std::to_string(id).c_str(), false, -1); }

int Q8CdDB::AddIDList(const char* ids) {
  // The list goes into "in (%s)" bare: anything but integers and commas could end the list and
  // go on as SQL of its own.
  if (ids == nullptr || !IsIdList(ids)) return kQ8Missing;
  return SetID(ids, false, -1);
}

int Q8CdDB::AddDateClause(const char* clause) {
  if (clause == nullptr || !IsDateClause(clause)) return kQ8Missing;
  return SetID(clause, false, -1);
}

int Q8CdDB::AddFieldName(const char* name) {
  if (IsEmptyText(name)) return 0;
  // The name is stored as the item's value, with no item name; ApplyFieldNames reads it back from
  // there.
  return fields_.AddString(nullptr, name);
}

int Q8CdDB::SetParamID(const char* text) { return param_.Set(text); }

int Q8CdDB::SetTableName(const char* name) {
  tableName_.clear();
  // strnlen stops at the limit, so a longer name is cut to kTableMax bytes, and no byte beyond
  // them is read.
  if (name != nullptr) tableName_.assign(name, strnlen(name, kTableMax));
  return 0;
}

int Q8CdDB::GetMode() const { return mode_; }

// Joins the conditions in the order they were set: ID set to 7 and kind set to a give ID=7 and
// kind='a'. Values are not escaped here, as SetKeyVal has done that. Without a named key the
// result is empty, and BuildKeyedSelect then writes no WHERE.
std::string Q8CdDB::BuildKeyWhere() const {
  std::string where;
  ForEachKey(keys_, [&where](const char* name, const char* literal) {
    if (!where.empty()) where += " and ";
    where += name;
    where += '=';
    where += literal;
    return 0;
  });
  return where;
}

std::string Q8CdDB::BuildKeyedSelect(const std::string& what) const {
  std::string sql = "SELECT " + what + " FROM " + tableName_;
  const std::string where = BuildKeyWhere();
  if (!where.empty()) sql += " WHERE " + where;
  return sql;
}

// Gives the key conditions to statement as column values, so that an inserted row meets the very
// conditions that later look it up.
int Q8CdDB::SetKeyColumns(CdDB* statement) const {
  return ForEachKey(keys_, [statement](const char* name, const char* literal) {
    return statement->SetValue(name, literal);
  });
}

int Q8CdDB::ApplyFieldNames() {
  std::string joined;
  for (int i = 0; i < fields_.count(); ++i) {
    const char* name = nullptr;
    if (fields_.GetValueAt(i, &name) != 0 || IsEmptyText(name)) continue;
    if (!joined.empty()) joined += ',';
    joined += name;
  }
  if (joined.empty()) return 0;
  // The joined names go in at position 0 and so become the first place value; values added earlier
  // move up by one. Names a and b give the single value a,b.
  return SetID(joined.c_str(), false, 0);
}

// On the connection

int Q8CdDB::GetColumnCount() { return conn_ != nullptr ? conn_->GetColumnCount() : kQ8NoApp; }

int Q8CdDB::GetColumnName(std::string* out, int index) {
  if (out == nullptr) return kDBNullArgument;
  // Emptied before the connection is tested, so a failed call leaves no old name behind.
  out->clear();
  if (conn_ == nullptr) return kQ8NoApp;
  return conn_->GetColumnName(out, index);
}

int Q8CdDB::GetColumnValue(std::optional<std::string>* out, int index) {
  if (out == nullptr) return kDBNullArgument;
  out->reset();
  if (conn_ == nullptr) return kQ8NoApp;
  return conn_->GetColumnValue(out, index);
}

int Q8CdDB::CountRows() { return conn_ != nullptr ? SelectCount(conn_) : kQ8NoApp; }

int Q8CdDB::ExecQuery() { return conn_ != nullptr ? RunBuiltSql(conn_) : kQ8NoApp; }

int Q8CdDB::SelectRows(int start, int end) {
  return conn_ != nullptr ? Select(conn_, start, end) : kQ8NoApp;
}

int Q8CdDB::NextRow() { return conn_ != nullptr ? conn_->Next() : kQ8NoApp; }

// Without a connection this reads as the end, so a loop over rows stops instead of spinning.
bool Q8CdDB::IsEOF() { return conn_ == nullptr || conn_->IsEOF(); }

// Selects

int Q8CdDB::Select_Sql(int start, int end) { return SelectRows(start, end); }

int Q8CdDB::Select_SQL_Real(const char* syntaxId, std::string* sql) {
  if (table_.empty()) return kDBNothingOpen;
  if (IsEmptyText(syntaxId)) return kDBNullArgument;
  // The id is bound, never written into the text.
  int rc = SetParamID(syntaxId);
  if (rc != 0) return rc;
  const std::string lookup = "select syid,SQLREAL from " + table_ + " where syid=?";
  SetSql(lookup.c_str());
  // A run that holds the write transaction (the purge) asks for the same few texts once a row;
  // the connection keeps them for as long as no one else can change them.
  if (sql != nullptr && conn_ != nullptr && conn_->FindValue(lookup.c_str(), syntaxId, sql)) {
    // The bound id is dropped on this path as on the other, so that it cannot reach the next
    // statement. Rows held from an earlier select go too, since none were read for this text.
    param_.Clear();
    FreeRows();
    return 0;
  }
  rc = Select_Sql(0, -1);
  param_.Clear();
  if (rc != 0) return rc;
  // With a null sql the caller wants only the select; the memo is then neither asked nor filled.
  if (sql == nullptr) return 0;
  if (held_count() < 1) return kDBNoStoredSql;
  const char* text = nullptr;
  // GetValue answers 1 for a value found by column name, but 0 for success by column index, as in
  // GetCount_Sql. The two tests cannot be swapped.
  if (GetValue(1, "SQLREAL", &text) != 1 || IsEmptyText(text)) return kDBEmptyStoredSql;
  // Texts kept by some editors between double quotes; the connection has already dropped
  // trailing blanks and line ends.
  std::string value(text);
  // One quote is taken from each end, each on its own. A text of a single quote is empty after the
  // first step, which is why the second tests for empty again.
  if (!value.empty() && value.front() == '"') value.erase(0, 1);
  if (!value.empty() && value.back() == '"') value.pop_back();
  // The memo gets the text with its quotes already removed, so a later hit can be returned as it
  // is. It must be kept before the move below empties value.
  if (conn_ != nullptr) conn_->KeepValue(lookup.c_str(), syntaxId, value);
  *sql = std::move(value);
  return 0;
}

int Q8CdDB::GetColumnNames(int n, std::unique_ptr<NUNVList>* names, int* keyIndex) {
  if (n < 1 || names == nullptr || keyIndex == nullptr) return kDBNullArgument;
  names->reset();
  *keyIndex = -1;
  // Without a key column no result column could be picked as the id, so the search is refused up
  // front.
  if (keyColumn_.IsEmpty()) return kDBRowOutOfRange;
  std::unique_ptr<NUNVList> list(new (std::nothrow) NUNVList(n));
  if (!list) return kDBNoMemory;
  int key = -1;
  for (int i = 0; i < n; ++i) {
    std::string name;
    int rc = GetColumnName(&name, i);
    if (rc != 0) return rc;
    // max(a.ID) counts as the column ID.
    const size_t open = name.find('(');
    if (open != std::string::npos) {
      const size_t close = name.find(')', open + 1);
      name =
          name.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
    }
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(0, dot + 1);
    rc = list->AddString(nullptr, name.c_str());
    if (rc != 0) return rc;
    // The first matching column wins, so a join that returns ID twice takes its id from the
    // leftmost one.
    if (key < 0 && EqualsAsciiNoCase(name.c_str(), keyColumn_.Get())) key = i;
  }
  // names and keyIndex are filled only below this test; on a failure the caller keeps the null
  // list and the -1 set at the start.
  if (key < 0) return kDBRowOutOfRange;
  *names = std::move(list);
  *keyIndex = key;
  return 0;
}

int Q8CdDB::LoadRow(CQ8Object* object, const NUNVList* names, int n, int keyIndex) {
  if (object == nullptr || names == nullptr || n < 1) return kDBNullArgument;
  if (keyIndex < 0 || keyIndex >= n) return kDBRowOutOfRange;
  std::optional<std::string> value;
  int rc = 0;
  long long key = 0;
  if (conn_ != nullptr && conn_->GetColumnInteger(keyIndex, &key) && -kPlainIdMax <= key &&
      key <= kPlainIdMax) {
    // The text of such a key passes the id rule as it is, and reads back as the same number.
    rc = object->SetObjID(static_cast<int>(key));
  } else {
    // NULL and unreadable keys give the code that LoadList takes as "pass over this row", not as a
    // failed load.
    if (GetColumnValue(&value, keyIndex) != 0 || !value) return kDBRowOutOfRange;
    // A key that is no integer is no id: the row is passed over rather than loaded as id 0.
    CQ8Int id;
    if (id.Set(value->c_str()) != 0 || id.IsEmpty()) return kDBRowOutOfRange;
    rc = object->SetObjID(id.GetInt());
  }
  if (rc != 0) return rc;
  // Without detail the id is all that is wanted, and the other columns are not read.
  if (!object->detail()) return 0;
  for (int i = 0; i < n; ++i) {
    if (i == keyIndex) continue;
    const char* name = nullptr;
    if (names->GetValueAt(i, &name) != 0 || IsEmptyText(name)) continue;
    const int read = GetColumnValue(&value, i);
    // A column that answers with this code is left out and the rest still load; other codes end
    // the load.
    if (read == kDBRowOutOfRange) continue;
    if (read != 0) return read;
    // SQL NULL reaches the object as an empty text, so the object cannot tell the two apart.
    object->SetDBValue(name, value ? value->c_str() : "");
  }
  return 0;
}

int Q8CdDB::Select_Sql(CQ8Object* object) {
  if (object == nullptr) return kDBNullArgument;
  object->Clear();
  if (!sql_) return kDBNothingOpen;
  FreeRows();
  // The field names must be among the place values before the statement is built and run.
  int rc = ApplyFieldNames();
  if (rc != 0) return rc;
  rc = SetParamFrom(object);
  if (rc != 0) return rc;
  int n = 0;
  std::unique_ptr<NUNVList> names;
  int keyIndex = -1;
  rc = ExecForRows(&n, &names, &keyIndex);
  if (rc != 0) return rc;
  // A single load without a row is an answer of its own, while the list loads return 0 with an
  // empty list. Rows after the first are not read.
  if (IsEOF()) return kDBRowOutOfRange;
  return LoadRow(object, names.get(), n, keyIndex);
}

int Q8CdDB::ExecForRows(int* n, std::unique_ptr<NUNVList>* names, int* keyIndex) {
  const int rc = ExecQuery();
  if (rc != 0) return rc;
  *n = GetColumnCount();
  // The columns are the same for all rows of a statement, so their names are worked out once. A
  // statement without result columns fails here, as n must be at least 1.
  return GetColumnNames(*n, names, keyIndex);
}

int Q8CdDB::SetParamFrom(CQ8Object* object) {
  std::string param;
  object->GetParamID(&param);
  // The text was read into 128 bytes; a cut one would bind a different value.
  if (param.size() > kParamMax) return kDBNullArgument;
  return SetParamID(param.c_str());
}

namespace {
// The two list types empty themselves through different methods; these overloads let LoadList
// serve both.
void EmptyList(CQ8Index* list) { list->Clear(); }
void EmptyList(CQ8Objects* list) { list->ClearItems(); }
}  // namespace

template <typename List>
int Q8CdDB::LoadList(List* list, int start, int end) {
  if (list == nullptr) return kDBNullArgument;
  EmptyList(list);
  if (!sql_) return kDBNothingOpen;
  FreeRows();
  int rc = ApplyFieldNames();
  if (rc != 0) return rc;

  // Both bounds are needed for a page: 0 and -1, or 0 and 0, load everything without a count. A
  // start above 0 without an end still leaves that many empty positions in front.
  const bool paged = start >= 0 && end > 0;
  // end is inclusive: start 20 and end 29 make a window of 10 rows. The sum is done in long long
  // so that it cannot overflow an int.
  const long long window = paged ? static_cast<long long>(end) - start + 1 : 0;
  if (paged && window <= 0) return 0;
  // Bound before the count, which runs the same text: counted without it, a "?" reads NULL.
  rc = SetParamFrom(list);
  if (rc != 0) return rc;
  if (paged) {
    const int total = CountRows();
    // No rows ends here with 0 and an empty list; a negative total is the count's error code.
    if (total <= 0) return total;
    list->set_total(total);
    // The start may change here, and the loop below follows the new one. If it stays 20 with 25
    // rows and a window of 10, room is made for 25 items, not 30.
    start = ClampPageStart(total, static_cast<int>(window), start);
    // The page and the empty positions before it are known: one allocation holds them.
    rc = list->ReserveItems(static_cast<int>(std::min<long long>(total, start + window)));
    if (rc != 0) return kDBNoMemory;
  }
  // An unpaged load does not know its size: the list grows by doubling, so every element is
  // moved a bounded number of times however many rows come.
  int n = 0;
  std::unique_ptr<NUNVList> names;
  int keyIndex = -1;
  rc = ExecForRows(&n, &names, &keyIndex);
  if (rc != 0) return rc;

  long long loaded = 0;
  bool any = false;
  for (int position = 0; !IsEOF();) {
    // Rows before the page become empty elements, so an item's index in the list is its position
    // in the whole result.
    if (start >= 0 && position < start) {
      if (list->AppendEmpty() != 0) return kDBNoMemory;
      ++position;
    } else {
      // Tested before an element is made, so a full page gets no surplus item. Only loaded rows
      // count, not the empty positions.
      if (paged && loaded == window) break;
      CQ8Object* element = list->AppendNewItem();
      if (element == nullptr) return kDBNoMemory;
      // LoadRow reads this flag to decide whether to load the fields, so it has to be set first.
      element->set_detail(list->detail());
      rc = LoadRow(element, names.get(), n, keyIndex);
      if (rc == kDBRowOutOfRange) {
        list->DropLast();  // no id in this row: the next row takes the position
      } else if (rc != 0) {
        list->DropLast();
        return rc;
      } else if (element->detail() && list->IsExcluded(element)) {
        list->DropLast();
      } else {
        ++position;
        ++loaded;
        any = true;
      }
    }
    // A step that fails ends the select with its code, not with a shorter list.
    rc = NextRow();
    if (rc != 0) return rc;
  }

  // If no row was loaded, the list holds at most empty positions, and these are thrown away.
  if (!any) {
    EmptyList(list);
    return 0;
  }
  // For an unpaged load the total is what the list holds, empty leading positions included; a
  // paged one keeps the counted total.
  if (!paged) list->set_total(list->count());
  return 0;
}

int Q8CdDB::Select_Sql(CQ8Objects* list, int start, int end) { return LoadList(list, start, end); }

int Q8CdDB::Select_Sql(CQ8Index* list, int start, int end) { return LoadList(list, start, end); }

// Counts, maxima and writes

int Q8CdDB::GetCount_Sql() {
  if (tableName_.empty()) return kDBNothingOpen;
  // SQL's count of a column leaves out rows where it is NULL.
  SetSql(BuildKeyedSelect(std::string("count(") + keyColumn_.Get() + ")").c_str());
  const int rc = Select_Sql(0, 0);
  if (rc != 0) return rc;
  const char* value = nullptr;
  if (held_count() < 1 || GetValue(1, 0, &value) != 0 || value == nullptr) return 0;
  return ReadInt(value);
}

int Q8CdDB::GetNewSeq_Sql(const char* column, std::string* out) {
  if (column == nullptr || out == nullptr) return kDBNullArgument;
  out->clear();
  if (tableName_.empty()) return kDBNothingOpen;
  SetSql(BuildKeyedSelect(std::string("max(") + column + ")").c_str());
  const int rc = SelectRows(0, 0);
  if (rc != 0) return rc;
  const char* value = nullptr;
  // max over no rows is NULL, so out stays empty and the call still succeeds; the caller has to
  // expect an empty text.
  if (held_count() >= 1 && GetValue(1, 0, &value) == 0 && value != nullptr) *out = value;
  return 0;
}

int Q8CdDB::GetNextIndexID(const char* tableId, std::string* out) {
  if (IsEmptyText(tableId)) return kDBNothingOpen;
  // A second object does the counter work, so the keys, the statement and the held rows of this
  // one are left alone while an insert is being put together.
  Q8CdDB counter(conn_, beginTable_);
  int rc = counter.SetKeyVal("tblid", tableId);
  if (rc == 0) rc = counter.SetTableName(tableName_.c_str());
  if (rc != 0) return rc;
  rc = counter.GetNewLastID_Sql(out);
  // The counter row was read but the write-back changed nothing: the id is still new.
  return rc == kDBNoRowUpdated ? 0 : rc;
}

int Q8CdDB::GetNewLastID_Sql(std::string* out) {
  if (out == nullptr) return kDBNullArgument;
  if (tableName_.empty()) return kDBNothingOpen;
  SetSql(BuildKeyedSelect("lastid").c_str());
  int rc = Select_Sql(0, 0);
  if (rc != 0) return rc;
  // Remembered for the write: an existing counter row is updated, a missing one inserted.
  const bool exists = held_count() >= 1;
  // A missing row or an empty value counts as 0, so the first id given out is 1.
  long long last = 0;
  const char* value = nullptr;
  if (exists && GetValue(1, 0, &value) == 0 && !IsEmptyText(value)) {
    if (!IsInteger(value)) return kDBBadCounter;
    errno = 0;
    last = std::strtoll(value, nullptr, 10);
    // strtoll reports a number too large for long long only through errno, which is why it is
    // zeroed before the call.
    if (errno != 0) return kDBBadCounter;
  }
  // The highest last id accepted is INT_MAX - 1, so that last + 1 still fits an int. Negative
  // counters are refused.
  if (last < 0 || last >= INT_MAX) return kDBBadCounter;
  const int next = static_cast<int>(last) + 1;
  rc = SetLastID_Sql(next, exists);
  if (rc != 0) return rc;
  *out = std::to_string(next);
  return 0;
}

int Q8CdDB::SetLastID_Sql(int id, bool exists) {
  if (conn_ == nullptr) return kQ8NoApp;
  Q8CdDB write(conn_, beginTable_);
  write.SetTable(tableName_.c_str());
  int rc = write.SetColumn("lastid", id);
  if (rc != 0) return rc;
  // The WHERE comes from this object's keys, while the new value sits in write. For a new row the
  // keys become columns next to lastid instead.
  if (exists) return write.Update(conn_, BuildKeyWhere().c_str());
  rc = SetKeyColumns(&write);
  if (rc != 0) return rc;
  return write.Insert(conn_, 0, 0);
}

int Q8CdDB::Insert_Sql(CQ8Object* object, int id, CQ8Object* source) {
  mode_ = kModeInsert;
  if (object == nullptr) return kDBNullArgument;
  std::string table;
  int rc = object->GetStoreName(&table);
  if (rc != 0) return rc;
  SetTable(table.c_str());
  rc = object->SetKeyValues(this);
  if (rc != 0) return rc;

  std::string idText;
  // A given id is used as it is and the counter is not touched.
  if (id != 0) {
    idText = std::to_string(id);
  } else {
    std::string counterTable;
    rc = object->GetIndexTableName(&counterTable);
    if (rc != 0) return rc;
    // tableName_ names the counter table from here on; the row's own table was handed to SetTable
    // above.
    SetTableName(counterTable.c_str());
    std::string tableId;
    rc = object->GetTableID(&tableId);
    if (rc != 0) return rc;
    // The counter's read, increment and write must not interleave with another writer's:
    // they run inside the counter group's "BEGIN IMMEDIATE".
    if (!beginTable_) return kQ8NoApp;
    rc = beginTable_(tableName_.c_str());
    if (rc != 0) return rc;
    rc = GetNextIndexID(tableId.c_str(), &idText);
    if (rc != 0) return rc;
    CQ8Int check;
    if (check.Set(idText.c_str()) != 0 || check.IsEmpty()) return kDBBadCounter;
  }
  CQ8Int newId;
  newId.Set(idText.c_str());
  // The object takes the id before the insert runs, so it keeps the new id even when the insert
  // fails.
  rc = object->SetObjID(newId.GetInt());
  if (rc != 0) return rc;

  rc = SetValue(keyColumn_.Get(), idText.c_str());
  // The order value starts out equal to the id, so with ids that rise, a new row sorts behind the
  // older ones until it is moved.
  if (rc == 0 && !orderColumn_.IsEmpty()) rc = SetValue(orderColumn_.Get(), idText.c_str());
  if (rc != 0) return rc;
  rc = SetKeyColumns(this);
  if (rc != 0) return rc;
  // source, when given, supplies only the field values; the table, the keys and the id still come
  // from object.
  rc = (source != nullptr ? source : object)->SetFieldValues(this);
  if (rc != 0) return rc;
  if (conn_ == nullptr) return kQ8NoApp;
  return Insert(conn_, 0, 0);
}

int Q8CdDB::PrepareKeyed(CQ8Object* object, int mode) {
  // Set before the object is asked for anything, so GetMode already tells the running operation
  // inside SetKeyValues.
  mode_ = mode;
  if (object == nullptr) return kDBNullArgument;
  std::string table;
  int rc = object->GetStoreName(&table);
  if (rc != 0) return rc;
  SetTable(table.c_str());
  return object->SetKeyValues(this);
}

int Q8CdDB::SetIdKey(CQ8Object* object, int id) {
  if (object == nullptr) return kDBNullArgument;
  // 0 stands for no id, in line with Insert_Sql, where it asks for a new one; it is refused before
  // a condition is made from it.
  if (id == 0) return kDBRowOutOfRange;
  int rc = object->SetObjID(id);
  if (rc == 0) rc = SetKeyVal(keyColumn_.Get(), object->GetObjID());
  return rc;
}

int Q8CdDB::Update_Sql(CQ8Object* object) {
  int rc = PrepareKeyed(object, kModeUpdate);
  if (rc != 0) return rc;
  // The keys go into the WHERE and the field values into the columns to be set, so both are
  // collected before Update runs.
  rc = object->SetFieldValues(this);
  if (rc != 0) return rc;
  if (conn_ == nullptr) return kQ8NoApp;
  return Update(conn_, BuildKeyWhere().c_str());
}

int Q8CdDB::Update_Sql(CQ8Object* object, int id) {
  // The id condition is set first. Keys that the object adds later join it with "and", or replace
  // it if they use the same column.
  const int rc = SetIdKey(object, id);
  return rc != 0 ? rc : Update_Sql(object);
}

int Q8CdDB::Delete_Sql(CQ8Object* object) {
  // A delete needs the table and the keys only, so no field values are asked for.
  const int rc = PrepareKeyed(object, kModeDelete);
  if (rc != 0) return rc;
  if (conn_ == nullptr) return kQ8NoApp;
  return Delete(conn_, BuildKeyWhere().c_str());
}

int Q8CdDB::Delete_Sql(CQ8Object* object, int id) {
  const int rc = SetIdKey(object, id);
  return rc != 0 ? rc : Delete_Sql(object);
}

int Q8CdDB::UpdateSortOrder(CQ8Object* object, CQ8Objects* objects, int offset) {
  mode_ = kModeUpdate;
  if (objects == nullptr || objects->count() == 0 || offset == 0) return 0;
  if (keyColumn_.IsEmpty() || orderColumn_.IsEmpty()) return kDBNothingOpen;
  if (object == nullptr) return kDBNullArgument;
  std::string table;
  int rc = object->GetStoreName(&table);
  if (rc != 0) return rc;
  SetTable(table.c_str());

  // Every condition quotes its key value: a value read back from a row is written into a WHERE
  // only as a literal, whatever the row holds.
  auto condition = [this](const char* key) {
    return std::string(keyColumn_.Get()) + "='" + EscapeQuotes(key) + "'";
  };
  // Both lists are keyed by the condition text. The same lambda makes it for objects and for rows,
  // so id 7 gives ID='7' in both and the two can be matched.
  NUNVList targets;
  for (int i = 0; i < objects->count(); ++i) {
    const CQ8Object* element = objects->item(i);
    if (element == nullptr) continue;
    rc = targets.AddString(condition(std::to_string(element->GetObjID()).c_str()).c_str(), "");
    if (rc != 0) return rc;
  }
  // Runs the select already set on this object. It must return the key column and the order
  // column, or the loop below answers kDBNoColumn.
  rc = SelectRows(0, 0);
  if (rc != 0) return rc;
  if (held_count() < 1) return 0;
  NUNVList all;
  // Held rows are numbered from 1, so the last one is held_count() itself.
  for (int row = 1; row <= held_count(); ++row) {
    const char* key = nullptr;
    const char* order = nullptr;
    if (GetValue(row, keyColumn_.Get(), &key) != 1 ||
        GetValue(row, orderColumn_.Get(), &order) != 1) {
      return kDBNoColumn;
    }
    rc = all.AddString(condition(key).c_str(), order);
    if (rc != 0) return rc;
  }
  if (conn_ == nullptr) return kQ8NoApp;
  rc = MoveOrder(conn_, orderColumn_.Get(), &all, &targets, offset, true);
  // Only a negative result is an error; what MoveOrder returns otherwise is turned into 0.
  return rc < 0 ? rc : 0;
}

int SplitIDList(int n, CQ8Object* const* objects, std::vector<std::string>* lists) {
  if (objects == nullptr || lists == nullptr) return kQ8NullArgument;
  // With nothing to split, the caller's lists stay as they were; they are not emptied.
  if (n <= 0) return 0;
  try {
    // Built aside and handed over at the end, so running out of memory leaves the caller's lists
    // unchanged.
    std::vector<std::string> made;
    // Starting as full makes the first object open the first list, and if all pointers are null no
    // list is made at all. With 1000 ids to a list, 2500 objects give lists of 1000, 1000 and 500.
    int inList = kIdsPerList;
    for (int i = 0; i < n; ++i) {
      if (objects[i] == nullptr) continue;
      if (inList == kIdsPerList) {
        made.emplace_back();
        made.back().reserve(12001);  // 1000 ids of up to 11 chars with their separators
        inList = 0;
      }
      std::string& list = made.back();
      if (inList > 0) list += ',';
      list += std::to_string(objects[i]->GetObjID());
      ++inList;
    }
    *lists = std::move(made);
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  return 0;
}
