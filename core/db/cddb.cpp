/*
 * Builds SQL text from a template or a column list, runs it over a CdDBConnection the caller
 * passes in, and keeps a select's result in memory for lookup, sorting and renumbering. Table
 * name, template, place values and column literals are set first; the Build functions turn them
 * into text and the running functions send it. Select fills rows_, where entry 0 holds the column
 * names and rows count from 1, and the readers, FindRow and Sort work on that copy without the
 * connection. Escaping happens when a value is set, not when the statement is built, so quote
 * flags must precede SetIDs.
 */
#include "core/db/cddb.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "core/sjis.h"
#include "platform/platform.h"

namespace {

constexpr char kCountPrefix[] = "SELECT COUNT(*) ";  // exactly kBuildPrefix bytes
static_assert(sizeof(kCountPrefix) - 1 == CdDB::kBuildPrefix, "count prefix must fill the blanks");

// The word must be in upper case, since only the text's side is folded. A word running past the
// end of the text is no match.
bool MatchesAt(const std::string& text, size_t pos, const char* word) {
  for (size_t i = 0; word[i] != '\0'; ++i) {
    if (pos + i >= text.size() || platform::FoldAscii(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// The first position from start on, below end, where word (upper case) stands in any mix of
// case outside a '...' literal or a "..." name; npos when none. A doubled quote inside closes
// and reopens, which leaves the scan inside.
size_t FindWordOutsideQuotes(const std::string& text, size_t start, const char* word,
                             size_t end) {
  // The scan begins at 0 even when start is later, because whether start lies inside a literal is
  // known only from the quotes before it.
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (i >= start && i < end && MatchesAt(text, i, word)) return i;
  }
  return std::string::npos;
}

// A row's value for sorting: "" when the row has none (a placeholder row).
const char* ValueOrEmpty(const NUNVList* row, int column) {
  // Lets the comparators take plain C strings: a missing row, a missing column and a null value
  // all compare as empty text.
  const char* value = nullptr;
  if (row == nullptr || row->GetValueAt(column, &value) != 0 || value == nullptr) return "";
  return value;
}

bool IsEmptyText(const char* text) { return text == nullptr || *text == '\0'; }

// Allocates without throwing, so callers test for null and return kDBNoMemory instead of letting
// an exception through.
std::unique_ptr<NUNVList> NewList(int capacity = NUNVList::kDefaultCapacity) {
  return std::unique_ptr<NUNVList>(new (std::nothrow) NUNVList(capacity));
}

// Comparators of the sort: negative, 0 or positive as a orders before, with or after b.
int CompareTextAsc(const char* a, const char* b) { return std::strcmp(a, b); }
// Swapping the arguments reverses the order and keeps 0 for equal texts, which the later sort keys
// depend on.
int CompareTextDesc(const char* a, const char* b) { return std::strcmp(b, a); }
// An empty value orders before every number, so that descending puts the empties last.
int CompareNumberAsc(const char* a, const char* b) {
  // With an empty value on either side the result is 0 for two empties, -1 for "" against "5" and
  // 1 for "5" against "".
  if (*a == '\0' || *b == '\0') return (*a != '\0') - (*b != '\0');
  const int x = ReadInt(a);
  const int y = ReadInt(b);
  // Comparing instead of subtracting keeps the sign right for values far apart, where x - y could
  // overflow an int.
  return (x > y) - (x < y);
}
int CompareNumberDesc(const char* a, const char* b) { return CompareNumberAsc(b, a); }

// A decimal number as SQLite would read it unquoted: a sign, digits, at most one point.
bool IsPlainNumber(const char* text) {
  // Accepts "-1.5" and ".5"; refuses "", "-", "." and "1e3", because at least one digit is
  // required and nothing but digits and one point may follow the sign.
  if (*text == '-' || *text == '+') ++text;
  bool digits = false;
  bool point = false;
  for (; *text != '\0'; ++text) {
    if (*text >= '0' && *text <= '9') {
      digits = true;
    } else if (*text == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

}  // namespace

CdDB::CdDB() = default;

CdDB::~CdDB() { FreeRows(); }

// Setting up

int CdDB::SetTable(const char* name) {
  // A name longer than kTableMax bytes is cut there, and null clears the name, after which the
  // insert, update and delete builders return kDBNothingOpen.
  table_.clear();
  if (name != nullptr) table_.assign(name, strnlen(name, kTableMax));
  return 0;
}

// Null and "" differ: null removes the template, so that building reports kDBNothingOpen, while an
// empty text counts as a template that is set.
int CdDB::SetSql(const char* text) {
  if (text == nullptr) {
    sql_.reset();
  } else {
    sql_.emplace(text);
  }
  return 0;
}

// A negative position sets every flag at once. The flags act only on later SetIDs calls; values
// already stored stay as they were written.
int CdDB::SetQuote(int pos, bool flag) {
  if (pos < 0) {
    quote_.fill(flag);
    return 0;
  }
  if (pos >= kQuoteFlags) return kDBNullArgument;
  quote_[static_cast<size_t>(pos)] = flag;
  return 0;
}

// Replaces the whole list of values for the %s places. A null text is stored as "", so that later
// values keep their position.
int CdDB::SetIDs(const std::vector<const char*>& texts) {
  if (!places_) {
    places_ = NewList();
    if (!places_) return kDBNoMemory;
  }
  places_->Remove(nullptr);
  for (size_t i = 0; i < texts.size(); ++i) {
    const char* text = texts[i] != nullptr ? texts[i] : "";
    // Positions beyond the flag array are stored unescaped. With the flag set, it's becomes it''s,
    // ready for a place the template itself encloses in quotes.
    const bool escape = i < quote_.size() && quote_[i];
    const std::string value = escape ? EscapeQuotes(text) : std::string(text);
    const int rc = places_->AddString(nullptr, value.c_str());
    if (rc != 0) return rc;
  }
  return 0;
}

// The literal goes into the statement exactly as given, so text needs its quotes already;
// SetValueStr adds them.
int CdDB::SetValue(const char* column, const char* literal) {
  if (IsEmptyText(column)) return kDBNullArgument;
  if (!columns_) {
    columns_ = NewList();
    if (!columns_) return kDBNoMemory;
  }
  if (literal == nullptr) {
    // A null literal clears a column that was set; on an empty list it sets the column to NULL.
    if (columns_->count() > 0) {
      columns_->Remove(column);
      return 0;
    }
    return columns_->Add(column, nullptr, 0);
  }
  // Tries to replace first, so that setting a column twice leaves one entry and the INSERT or
  // UPDATE names it once. Only a result of 0, no entry changed, leads to the append below. The
  // length includes the terminating zero.
  const int changed =
      columns_->SetValues(column, literal, static_cast<int>(std::strlen(literal)) + 1);
  if (changed != 0) return changed < 0 ? changed : 0;
  return columns_->AddString(column, literal);
}

// Null passes through as null, which clears the column; an empty text becomes the literal '' and
// is therefore not turned into NULL by the builders.
int CdDB::SetValueStr(const char* column, const char* text) {
  if (text == nullptr) return SetValue(column, nullptr);
  const std::string literal = "'" + EscapeQuotes(text) + "'";
  return SetValue(column, literal.c_str());
}

// Building

int CdDB::BuildSql(std::string* out) const {
  // The result starts with kBuildPrefix blanks, room for SelectCount to write its own select list
  // without moving the text. The output is assigned only at the end, so an error leaves it
  // untouched.
  if (out == nullptr) return kDBNullArgument;
  if (!sql_) return kDBNothingOpen;
  const std::string& text = *sql_;
  const int places = places_ ? places_->count() : 0;
  std::string built(kBuildPrefix, ' ');
  built.reserve(kBuildPrefix + text.size());
  int next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Each %s takes the next value in order. Once the values are used up, further %s stay in the
    // text as they are. An inserted value is not scanned again, so a %s inside it is not replaced.
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 's' && next < places) {
      const char* value = nullptr;
      places_->GetValueAt(next++, &value);
      built += value != nullptr ? value : "";
      ++i;
    } else {
      built += text[i];
    }
  }
  *out = std::move(built);
  return 0;
}

int CdDB::BuildInsertSql(std::string* out) const {
  if (out == nullptr) return kDBNullArgument;
  // Needs both a table and at least one column; an INSERT without columns is refused rather than
  // built.
  if (!columns_ || columns_->count() == 0 || table_.empty()) return kDBNothingOpen;
  std::string names;
  std::string literals;
  for (int i = 0; i < columns_->count(); ++i) {
    const char* name = nullptr;
    const char* literal = nullptr;
    columns_->GetNameAt(i, &name);
    columns_->GetValueAt(i, &literal);
    if (i > 0) {
      names += ',';
      literals += ',';
    }
    names += name != nullptr ? name : "";
    // An empty literal would leave a gap between two commas, so it is written as NULL. Names and
    // literals grow in the same loop and keep matching positions.
    literals += IsEmptyText(literal) ? "NULL" : literal;
  }
  *out = "INSERT INTO " + table_ + " (" + names + ") VALUES (" + literals + ")";
  return 0;
}

// The condition is appended as it stands, without the word WHERE and without escaping. With a null
// or empty condition the statement applies to the whole table.
int CdDB::BuildUpdateSql(std::string* out, const char* where) const {
  if (out == nullptr) return kDBNullArgument;
  if (!columns_ || columns_->count() == 0 || table_.empty()) return kDBNothingOpen;
  std::string text = "UPDATE " + table_ + " SET ";
  for (int i = 0; i < columns_->count(); ++i) {
    const char* name = nullptr;
    const char* literal = nullptr;
    columns_->GetNameAt(i, &name);
    columns_->GetValueAt(i, &literal);
    if (i > 0) text += ',';
    text += name != nullptr ? name : "";
    text += '=';
    text += IsEmptyText(literal) ? "null" : literal;
  }
  if (!IsEmptyText(where)) text += std::string(" WHERE ") + where;
  *out = std::move(text);
  return 0;
}

// As in the update, leaving out the condition deletes every row of the table. Column values that
// were set play no part.
int CdDB::BuildDeleteSql(std::string* out, const char* where) const {
  if (out == nullptr) return kDBNullArgument;
  if (table_.empty()) return kDBNothingOpen;
  std::string text = "DELETE FROM " + table_;
  if (!IsEmptyText(where)) text += std::string(" WHERE ") + where;
  *out = std::move(text);
  return 0;
}

// Running

int CdDB::RunBuiltSql(CdDBConnection* conn) {
  std::string text;
  const int rc = BuildSql(&text);
  if (rc != 0) return rc;
  // Skips the leading blanks, which serve only the count.
  return conn->Query(text.c_str() + kBuildPrefix, param_or_null());
}

// Runs the current template as a count and returns the number, or the error code of the step that
// failed. "SELECT a, b FROM t ORDER BY a" is sent as "SELECT COUNT(*)", blanks, then "FROM t".
// Held rows are left alone, which lets Select call this after filling them.
int CdDB::SelectCount(CdDBConnection* conn) {
  if (conn == nullptr) return kDBNullArgument;
  if (!sql_) return kDBNothingOpen;
  std::string text;
  int rc = BuildSql(&text);
  if (rc != 0) return rc;

  // The select list gives way to COUNT(*) up to the first FROM. The search knows no word
  // boundary, so a column name holding "from" ends the list early; what is left before the
  // real FROM then reads as an alias of the count. Both words count only outside quotes: a
  // value in a literal must never become SQL of the count.
  const size_t from = FindWordOutsideQuotes(text, kBuildPrefix, "FROM", text.size() - 4);
  // Without a FROM the statement runs with its own select list, and its first column is read as
  // the count.
  if (from != std::string::npos) {
    text.replace(0, kBuildPrefix, kCountPrefix);
    std::fill(text.begin() + kBuildPrefix, text.begin() + static_cast<long>(from), ' ');
  }
  // The sort is cut off because it cannot change a count. The subtraction cannot wrap below zero:
  // the built text is never shorter than its blank prefix.
  const size_t order = FindWordOutsideQuotes(text, kBuildPrefix, "ORDER BY", text.size() - 7);
  if (order != std::string::npos) text.resize(order);
  rc = conn->Query(text.c_str(), param_or_null());
  if (rc != 0) return rc;
  std::optional<std::string> value;
  rc = conn->GetColumnValue(&value, 0);
  if (rc != 0) return rc;
  return value ? ReadInt(value->c_str()) : 0;
}

// Reads rows start to end, counted from 1; a bound of 0 or less is no bound. Rows before the page
// are held as empty lists, so that row numbers in GetValue are those of the full result. For rows
// 11 to 20 of 57, heldCount_ becomes 20, the first ten without values, and rowCount_ becomes 57.
int CdDB::Select(CdDBConnection* conn, int start, int end) {
  if (conn == nullptr) return kDBNullArgument;
  if (!sql_) return kDBNothingOpen;
  FreeRows();
  rowCount_ = 0;
  int rc = RunBuiltSql(conn);
  if (rc != 0) return rc;

  // Any failure below leaves no rows behind: a caller must never take part of a result for the
  // whole of it.
  auto fail = [this](int code) {
    FreeRows();
    return code;
  };
  // Names are copied before any row, since entry 0 of rows_ must be the heading for GetColumnIndex
  // and GetSortKey.
  const int columns = conn->GetColumnCount();
  auto names = NewList(columns > 0 ? columns : NUNVList::kDefaultCapacity);
  if (!names) return fail(kDBNoMemory);
  for (int i = 0; i < columns; ++i) {
    std::string name;
    rc = conn->GetColumnName(&name, i);
    if (rc != 0) return fail(rc);
    rc = names->AddString(nullptr, name.c_str());
    if (rc != 0) return fail(rc);
  }
  rows_.push_back(std::move(names));

  for (int row = 1; !conn->IsEOF(); ++row) {
    auto list = NewList(columns > 0 ? columns : NUNVList::kDefaultCapacity);
    if (!list) return fail(kDBNoMemory);
    if (start > 0 && row < start) {
      // An empty list holds the place of a row before the page.
    } else if (end > 0 && row > end) {
      break;
    } else {
      for (int i = 0; i < columns; ++i) {
        std::optional<std::string> value;
        rc = conn->GetColumnValue(&value, i);
        if (rc != 0) return fail(rc);
        // A database NULL is stored as "", so readers cannot tell the two apart; MoveOrder relies
        // on this when it writes "" back as NULL.
        rc = list->AddString(nullptr, value ? value->c_str() : "");
        if (rc != 0) return fail(rc);
      }
    }
    rows_.push_back(std::move(list));
    // A step that fails ends the select with its code, not with a shorter result.
    rc = conn->Next();
    if (rc != 0) return fail(rc);
  }

  // The heading is not counted.
  heldCount_ = static_cast<int>(rows_.size()) - 1;
  if (start > 0 && start <= end) {
    // Fewer held rows than end means the result ran out, so the held count is the total: 14 rows
    // for a page of 11 to 20 need no second query. Otherwise more may follow and the count is
    // asked for. It must come after the loop, because it queries the same connection the loop was
    // stepping through. The max keeps the total from falling below end.
    rowCount_ = heldCount_ < end ? heldCount_ : std::max(SelectCount(conn), end);
  } else {
    rowCount_ = heldCount_;
  }
  return 0;
}

int CdDB::Insert(CdDBConnection* conn, int reserved1, int reserved2) {
  if (conn == nullptr) return kDBNullArgument;
  std::string text;
  const int rc = BuildInsertSql(&text);
  if (rc != 0) return rc;
  return conn->Query(text.c_str(), nullptr, reserved1, reserved2, reserved2 != 0);
}

int CdDB::Update(CdDBConnection* conn, const char* where) {
  if (conn == nullptr) return kDBNullArgument;
  std::string text;
  const int rc = BuildUpdateSql(&text, where);
  if (rc != 0) return rc;
  return conn->Query(text.c_str(), param_or_null());
}

int CdDB::Delete(CdDBConnection* conn, const char* where) {
  if (conn == nullptr) return kDBNullArgument;
  std::string text;
  const int rc = BuildDeleteSql(&text, where);
  if (rc != 0) return rc;
  return conn->Query(text.c_str(), nullptr);
}

// Overwrites the template set by SetSql and the held rows. The maximum is then read as row 1,
// column 0, and is "" when the database gives NULL.
int CdDB::SelectMax(CdDBConnection* conn, const char* column, const char* where) {
  if (conn == nullptr || IsEmptyText(column)) return kDBNullArgument;
  if (table_.empty()) return kDBNothingOpen;
  std::string text = std::string("SELECT MAX(") + column + ") FROM " + table_;
  if (!IsEmptyText(where)) text += std::string(" WHERE ") + where;
  // The statement was built in 256 bytes; what does not fit is refused rather than cut.
  if (text.size() > 255) return kDBNullArgument;
  SetSql(text.c_str());
  return Select(conn, 0, 0);
}

// Moves the target rows up (offset above 0) or down within the list by redistributing the order
// values already in use. Both lists carry a row's WHERE condition as the name; the value in all is
// its present order value. Returns the new place of the leading target, counted from 0, or a
// negative code. Updates run one by one and a failure stops midway, so undoing the earlier ones is
// left to the caller's transaction.
int CdDB::MoveOrder(CdDBConnection* conn, const char* orderColumn, const NUNVList* all,
                    const NUNVList* targets, int offset, bool numeric) {
  if (conn == nullptr || offset == 0 || all == nullptr || targets == nullptr || all->count() == 0 ||
      targets->count() == 0 || IsEmptyText(orderColumn)) {
    return kDBNullArgument;
  }
  if (table_.empty()) return kDBNothingOpen;

  const int n = all->count();
  std::vector<const char*> conditions(static_cast<size_t>(n), nullptr);
  std::vector<const char*> orders(static_cast<size_t>(n), nullptr);
  std::vector<int> moved;  // places of the targets, in order
  for (int i = 0; i < n; ++i) {
    all->GetNameAt(i, &conditions[static_cast<size_t>(i)]);
    all->GetValueAt(i, &orders[static_cast<size_t>(i)]);
    const char* condition = conditions[static_cast<size_t>(i)];
    if (condition == nullptr) continue;
    for (int t = 0; t < targets->count(); ++t) {
      const char* target = nullptr;
      if (targets->GetNameAt(t, &target) == 0 && target != nullptr &&
          std::strcmp(target, condition) == 0) {
        moved.push_back(i);
        break;
      }
    }
  }
  const bool up = offset > 0;
  if (moved.empty()) return up ? 0 : n - 1;
  // The first target moving up, or the last moving down, stops at the end of the list.
  const long long wanted = up ? static_cast<long long>(offset) : -static_cast<long long>(offset);
  // The targets move as a block by one shared shift, so their spacing survives. With targets at 2
  // and 3 of five rows and offset 5, room is 2 and both end up at 0 and 1.
  const int room = up ? moved.front() : n - 1 - moved.back();
  const int shift = static_cast<int>(std::min<long long>(wanted, room));
  if (shift == 0) return up ? moved.front() : moved.back();

  // order[k] is the row that takes place k.
  std::vector<int> order(static_cast<size_t>(n), -1);
  std::vector<bool> isTarget(static_cast<size_t>(n), false);
  for (int place : moved) {
    order[static_cast<size_t>(up ? place - shift : place + shift)] = place;
    isTarget[static_cast<size_t>(place)] = true;
  }
  // The other rows fill the free places in their old order. With targets 2 and 3 moved up by 1,
  // order becomes 0, 2, 3, 1, 4, so only places 1 to 3 are written.
  int other = 0;
  for (int k = 0; k < n; ++k) {
    if (order[static_cast<size_t>(k)] >= 0) continue;
    while (isTarget[static_cast<size_t>(other)]) ++other;
    order[static_cast<size_t>(k)] = other++;
  }

  // Going up, the first changed place is where the first target lands; going down, the last
  // changed place is where the last target lands.
  int result = up ? 0 : n - 1;
  bool found = false;
  for (int k = 0; k < n; ++k) {
    const int row = order[static_cast<size_t>(k)];
    if (row == k) continue;
    // The row takes the order value that its new place held before.
    CdDB update;
    update.SetTable(table_.c_str());
    const char* value = orders[static_cast<size_t>(k)];
    int rc;
    if (value == nullptr || *value == '\0') {
      // A row read as "" held NULL there.
      rc = update.SetValue(orderColumn, "NULL");
    } else if (numeric && IsPlainNumber(value)) {
      rc = update.SetValue(orderColumn, value);
    } else {
      // A value that is no number is never written bare into the statement.
      rc = update.SetValueStr(orderColumn, value);
    }
    if (rc != 0) return rc;
    rc = update.Update(conn, conditions[static_cast<size_t>(row)]);
    if (rc != 0) return rc;
    if (up && !found) result = k;
    if (!up) result = k;
    found = true;
  }
  return result;
}

// Stores a counter through a separate CdDB, so this object's own template, columns and rows are
// not disturbed. The caller decides between UPDATE and INSERT; GetNewLastID does so by whether it
// found a row.
int CdDB::SetLastID(CdDBConnection* conn, const char* tblid, int reserved, int lastid,
                    const char* user, bool update) {
  if (conn == nullptr || IsEmptyText(tblid)) return kDBNullArgument;
  const bool perUser = !IsEmptyText(user);
  CdDB statement;
  statement.SetTable(perUser ? "Q8TMPR_INDEX" : "Q8TM_INDEX");
  const std::string id = std::to_string(lastid);
  int rc = statement.SetValueStr("lastid", id.c_str());
  if (rc == 0 && perUser) rc = statement.SetValueStr("SID_USER", user);
  if (rc != 0) return rc;
  if (update) {
    const std::string where = "tblid='" + EscapeQuotes(tblid) + "'";
    return statement.Update(conn, where.c_str());
  }
  rc = statement.SetValueStr("tblid", tblid);
  if (rc != 0) return rc;
  return statement.Insert(conn, 0, 0);
}

// Hands out the stored counter plus one as decimal text: 41 gives "42", and no row gives "1". With
// write false the number is only computed, and the next call returns it again. The output is set
// last, so a failed write hands out no number.
int CdDB::GetNewLastID(CdDBConnection* conn, const char* tblid, int reserved, std::string* out,
                       const char* user, bool write) {
  if (conn == nullptr || IsEmptyText(tblid) || out == nullptr) return kDBNullArgument;
  const char* table = IsEmptyText(user) ? "Q8TM_INDEX" : "Q8TMPR_INDEX";
  CdDB statement;
  const std::string sql =
      std::string("SELECT lastid FROM ") + table + " WHERE tblid='" + EscapeQuotes(tblid) + "'";
  statement.SetSql(sql.c_str());
  int rc = statement.Select(conn, 0, 0);
  if (rc != 0) return rc;
  long long last = 0;
  const bool exists = statement.held_count() >= 1;
  if (exists) {
    const char* value = nullptr;
    rc = statement.GetValue(1, 0, &value);
    if (rc != 0) return rc;
    if (value == nullptr || !IsInteger(value)) return kDBBadCounter;
    errno = 0;
    last = std::strtoll(value, nullptr, 10);
    // Refusing INT_MAX itself keeps the cast and the + 1 below within an int; errno catches digits
    // too long even for a long long.
    if (errno != 0 || last < 0 || last >= INT_MAX) return kDBBadCounter;
  }
  const int next = static_cast<int>(last) + 1;
  if (write) {
    rc = SetLastID(conn, tblid, reserved, next, user, exists);
    if (rc != 0) return rc;
  }
  *out = std::to_string(next);
  return 0;
}

// Reading the result

int CdDB::GetRowCount() const { return rowCount_; }

// Matches without regard to ASCII case and returns the first match, so of two columns with the
// same name only the left one is found by name.
int CdDB::GetColumnIndex(const char* name) const {
  if (IsEmptyText(name)) return kDBNullArgument;
  if (rows_.empty()) return kDBNothingOpen;
  const NUNVList* names = rows_[0].get();
  if (names == nullptr) return kDBNoColumn;
  for (int i = 0; i < names->count(); ++i) {
    const char* column = nullptr;
    if (names->GetValueAt(i, &column) == 0 && column != nullptr && EqualsAsciiNoCase(column, name)) {
      return i;
    }
  }
  return kDBNoColumn;
}

// Row 0 is allowed and yields the column's name. A row before the page passes the range check, but
// its list is empty.
int CdDB::GetValue(int row, int column, const char** out) const {
  if (column < 0 || out == nullptr) return kDBNullArgument;
  if (row < 0 || row > heldCount_) return kDBRowOutOfRange;
  if (rows_.empty()) return kDBNothingOpen;
  const NUNVList* list = rows_[static_cast<size_t>(row)].get();
  if (list == nullptr) return kDBNullArgument;
  return list->GetValueAt(column, out);
}

// Unlike the overload by index, success is 1. An unknown column gives 0 with the output null, so
// callers can treat a column as optional; other failures are negative.
int CdDB::GetValue(int row, const char* name, const char** out) const {
  if (out == nullptr) return kDBNullArgument;
  *out = nullptr;
  const int column = GetColumnIndex(name);
  if (column == kDBNoColumn) return 0;
  if (column < 0) return column;
  const int rc = GetValue(row, column, out);
  return rc != 0 ? rc : 1;
}

// Changes only the copy in memory; nothing is sent to the database.
int CdDB::SetValueAt(int row, int column, const char* text) {
  if (column < 0 || text == nullptr) return kDBNullArgument;
  if (row < 0 || row > heldCount_) return kDBRowOutOfRange;
  if (rows_.empty()) return kDBNothingOpen;
  NUNVList* list = rows_[static_cast<size_t>(row)].get();
  if (list == nullptr) return kDBNullArgument;
  return list->SetValueAt(text, static_cast<int>(std::strlen(text)) + 1, column);
}

// Drops the heading too, after which column lookups return kDBNothingOpen. rowCount_ keeps its
// value; Select resets it itself.
void CdDB::FreeRows() {
  rows_.clear();
  heldCount_ = 0;
}

// Returns the lowest matching row number, counted from 1. The comparison is exact and
// case-sensitive, and "" also finds a value that was NULL.
int CdDB::FindRow(int column, const char* text) const {
  if (text == nullptr) return kDBNullArgument;
  if (rows_.empty()) return kDBNothingOpen;
  if (rowCount_ == 0) return kDBNoSuchRow;
  for (int row = 1; row <= heldCount_; ++row) {
    const char* value = nullptr;
    if (GetValue(row, column, &value) != 0) continue;  // a placeholder row has no values
    if (std::strcmp(value != nullptr ? value : "", text) == 0) return row;
  }
  return kDBNoSuchRow;
}

int CdDB::FindRow(const char* name, const char* text) const {
  if (name == nullptr || text == nullptr) return kDBNullArgument;
  if (rows_.empty()) return kDBNothingOpen;
  const int column = GetColumnIndex(name);
  if (column < 0) return kDBNoSuchRow;
  return FindRow(column, text);
}

// Sorting

int CdDB::Sort(const NUNVList* sortKeys) {
  // Each entry of sortKeys has a column index as its name and an order code as its value: 1 and -1
  // compare as text, 2 and -2 as numbers, negative meaning descending. The entry "2" with "-2"
  // sorts by the third column, largest number first. Earlier entries take precedence.
  if (rowCount_ <= 1) return 0;
  if (sortKeys == nullptr) return kDBNullArgument;
  struct Key {
    int column;
    Compare compare;
  };
  std::vector<Key> keys;
  int lastKey = -1;
  for (int from = 0;;) {
    Key key{};
    const int at = GetSortKey(sortKeys, from, &key.column, &key.compare);
    if (at < 0) break;
    keys.push_back(key);
    lastKey = at;
    from = at + 1;
  }
  // Entries GetSortKey cannot use are skipped silently, but a list without a single usable one is
  // an error.
  if (keys.empty()) return kDBNullArgument;
  if (heldCount_ < 2) return 0;

  auto order = [&keys](const std::unique_ptr<NUNVList>& a, const std::unique_ptr<NUNVList>& b) {
    for (const Key& key : keys) {
      const int c =
          key.compare(ValueOrEmpty(a.get(), key.column), ValueOrEmpty(b.get(), key.column));
      if (c != 0) return c;
    }
    return 0;
  };
  // A merge sort: the rows of a paged list often arrive in the order asked for, which would
  // make a quicksort that takes its pivot from the front quadratic and deeply recursive.
  const auto first = rows_.begin() + 1;
  const auto last = first + heldCount_;
  std::stable_sort(first, last, [&order](const auto& a, const auto& b) { return order(a, b) < 0; });
  // Rows equal under every usable key would be handed to the next entry, and there is none.
  if (lastKey < sortKeys->count() - 1) {
    for (auto row = first; row + 1 != last; ++row) {
      if (order(*row, *(row + 1)) == 0) return kDBNullArgument;
    }
  }
  return 0;
}

// Returns the index of the first usable entry from index on, so that the caller can continue
// behind it, or a negative code when none is left. The column must exist in the heading.
int CdDB::GetSortKey(const NUNVList* sortKeys, int index, int* column, Compare* compare) const {
  const int columns = rows_.empty() || !rows_[0] ? 0 : rows_[0]->count();
  for (int i = index; i < sortKeys->count(); ++i) {
    const char* name = nullptr;
    const char* order = nullptr;
    if (sortKeys->GetNameAt(i, &name) != 0 || sortKeys->GetValueAt(i, &order) != 0) continue;
    if (name == nullptr || order == nullptr || !IsInteger(name) || !IsInteger(order)) continue;
    const int col = ReadInt(name);
    if (col < 0 || col >= columns) continue;
    switch (ReadInt(order)) {
      case 1:
        *compare = CompareTextAsc;
        break;
      case -1:
        *compare = CompareTextDesc;
        break;
      case 2:
        *compare = CompareNumberAsc;
        break;
      case -2:
        *compare = CompareNumberDesc;
        break;
      default:
        continue;
    }
    *column = col;
    return i;
  }
  return kDBNullArgument;
}

// Keys

int CdDB::ToBase36(const char* decimal, std::string* out) const {
  // Works digit by digit, so numbers too large for any integer type are fine up to 127 digits. On
  // a non-digit the output holds the conversion of the digits before it, and the return value is
  // the error.
  if (decimal == nullptr || out == nullptr) return kDBNullArgument;
  const size_t length = std::strlen(decimal);
  if (length >= 128) return kDBNullArgument;
  size_t digits = 0;
  while (digits < length && decimal[digits] >= '0' && decimal[digits] <= '9') ++digits;
  out->clear();
  if (digits > 0) {
    std::vector<int> number;
    for (size_t i = 0; i < digits; ++i) number.push_back(decimal[i] - '0');
    std::string reversed;
    bool zero = false;
    while (!zero) {
      int remainder = 0;
      zero = true;
      // One pass is a long division by 36 whose remainder is the next digit from the right. "36"
      // leaves quotient 01 and remainder 0, then quotient 00 and remainder 1, giving "10". As
      // remainder is at most 35, value is at most 359 and each quotient digit stays below 10.
      for (int& digit : number) {
        const int value = remainder * 10 + digit;
        digit = value / 36;
        remainder = value % 36;
        if (digit != 0) zero = false;
      }
      reversed += "0123456789abcdefghijklmnopqrstuvwxyz"[remainder];
    }
    out->assign(reversed.rbegin(), reversed.rend());
  }
  return digits == length ? 0 : kDBNullArgument;
}

// Adds one with carry: "a9" gives "aa", "az" gives "b0" and "zz" gives "100", one character
// longer. The characters are not checked to be base 36 digits.
int CdDB::IncBase36(const char* text, std::string* out) const {
  if (IsEmptyText(text) || out == nullptr) return kDBNullArgument;
  std::string value(text);
  size_t i = value.size();
  while (i > 0 && (value[i - 1] == 'z' || value[i - 1] == 'Z')) value[--i] = '0';
  if (i == 0) {
    value.insert(value.begin(), '1');
  } else {
    char& c = value[i - 1];
    c = c == '9' ? 'a' : static_cast<char>(c + 1);
  }
  *out = std::move(value);
  return 0;
}

// Turns the local date and time into a 12-character key. Fixed width and digits in ASCII order
// make a text comparison follow the clock. The last four decimal digits are constant, so two calls
// within one second give the same key.
int CdDB::MakeTimeKey(std::string* out) const {
  if (out == nullptr) return kDBNullArgument;
  const platform::LocalTime local = platform::GetLocalTime();
  int year = local.year;
  if (year >= 1900 && year <= 1909) year += 100;  // a two-digit year of 00-09 read as 19xx
  char decimal[40];
  std::snprintf(decimal, sizeof decimal, "%04d%02d%02d%02d%02d%02d0001", year, local.month,
                local.day, local.hour, local.minute, local.second);
  std::string key;
  const int rc = ToBase36(decimal, &key);
  if (rc != 0) return rc;
  // The 18-digit number of a present-day year already fills 12 places, as 36 to the 11th is about
  // 1.3e17; the zeros keep the width for smaller values.
  if (key.size() < 12) key.insert(0, 12 - key.size(), '0');
  *out = key.substr(0, 12);
  return 0;
}

// Text

std::string CdDB::EscapeQuotes(const char* src) {
  // Null gives an empty string. The enclosing quotes are left to the caller.
  std::string out;
  if (src == nullptr) return out;
  // Every quote byte is doubled. 0x27 is never the second byte of a Shift_JIS character, so
  // valid text comes out as the pair-aware rule would write it; a stray lead byte in front of a
  // quote can then no longer hide that quote and end the literal early.
  for (const char* p = src; *p != '\0'; ++p) {
    out += *p;
    if (*p == '\'') out += '\'';
  }
  return out;
}
