// The object statement's text: literals in UTF-8, columns and key conditions, checked bare place
// values and the split of id lists, built without a database.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/db/q8cddb.h"
#include "core/object/cq8object.h"
#include "core/object/result_codes.h"

namespace {

// Gives two lower-case digits for each byte, high half first, so 0x93 becomes "93" and a failed
// comparison shows bytes rather than garbled text. The loop variable is an unsigned char because a
// signed 0x93 would be negative and c >> 4 would index before the table.
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Cuts the first kBuildPrefix characters off the built statement, so expectations hold just the
// text that follows them. A failure comes back as "code N", which shows the result code in the
// failed comparison. A successful build must be at least kBuildPrefix long, or substr throws.
std::string Built(const CdDB& db) {
  std::string out;
  const int rc = db.BuildSql(&out);
  return rc == 0 ? out.substr(CdDB::kBuildPrefix) : "code " + std::to_string(rc);
}

// --- literals --------------------------------------------------------------------------------

TEST(Q8CdDBText, LiteralsAreEscapedThenUtf8) {
  struct Case {
    const char* label;
    const char* in;
    std::string hex;  // of EscapeSqlText's output
  };
  // Inputs are Shift_JIS bytes: 93 FA is one kanji, e6 97 a5 in UTF-8. Parts that stay ASCII go
  // through Hex, while converted bytes are written as digits.
  const Case kCases[] = {
      {"a quote", "O'Neil", Hex("O''Neil")},
      {"CR LF: the CR is dropped", "a\r\nb", Hex("a\nb")},
      {"kanji next to a quote", "\x93\xFA'", "e697a5" + Hex("''")},
      // The lone lead byte stays a byte of its own and its quote is doubled, so the literal
      // still ends where the caller's quote is.
      {"stray lead byte before a quote", "\x81' or 1=1", "81" + Hex("'' or 1=1")},
      {"half-width katakana", "\xB1", "efbdb1"},
      {"empty", "", ""},
      {"null", nullptr, ""},
  };
  Q8CdDB db(nullptr);
  for (const auto& c : kCases) {
    // The preset text shows that empty and null inputs clear the output instead of leaving it
    // alone.
    std::string out = "unset";
    EXPECT_EQ(db.EscapeSqlText(c.in, &out), 0) << c.label;
    EXPECT_EQ(Hex(out), c.hex) << c.label;
  }
  // A null input counts as empty text, but a null output is refused with a code.
  EXPECT_EQ(db.EscapeSqlText("x", nullptr), kQ8NullArgument);
}

// Columns appear in the order they were set. Both e and f are set and then removed, so four of the
// six remain, and the number 42 goes in without quotes.
TEST(Q8CdDBText, ColumnsAndKeyConditions) {
  Q8CdDB db(nullptr);
  db.SetTable("T");
  ASSERT_EQ(db.SetColumn("a", "O'Neil"), 0);
  ASSERT_EQ(db.SetColumn("b", ""), 0);  // empty literal: NULL
  ASSERT_EQ(db.SetColumn("c", 42), 0);
  ASSERT_EQ(db.SetColumn("d", "\x93\xFA"), 0);  // UTF-8 in the literal
  ASSERT_EQ(db.SetColumn("e", "x"), 0);
  ASSERT_EQ(db.SetColumn("e", nullptr), 0);  // removed
  // SetValueStr treats empty text differently from SetColumn: column b above stays as NULL, while
  // f disappears.
  ASSERT_EQ(db.SetValueStr("f", "y"), 0);
  ASSERT_EQ(db.SetValueStr("f", ""), 0);  // an empty text removes the column too
  std::string sql;
  ASSERT_EQ(db.BuildInsertSql(&sql), 0);
  EXPECT_EQ(sql, "INSERT INTO T (a,b,c,d) VALUES ('O''Neil',NULL,42,'\xE6\x97\xA5')");

  struct KeyCase {
    const char* name;
    const char* text;
  };
  // Key values are stored as finished SQL text: quoted, with the quote doubled and the CR dropped.
  ASSERT_EQ(db.SetKeyVal("tanto", "O'Neil\r\n"), 0);
  ASSERT_EQ(db.SetKeyVal("nmid", 3), 0);
  ASSERT_EQ(db.SetKeyVal("memo", ""), 0);
  // The new value takes the old one's position, so nmid stays second and the count stays at 3.
  ASSERT_EQ(db.SetKeyVal("nmid", 4), 0);  // replaces
  // An empty or null name reports success but adds no condition.
  ASSERT_EQ(db.SetKeyVal("", "ignored"), 0);
  ASSERT_EQ(db.SetKeyVal(nullptr, 1), 0);
  const NUNVList& keys = db.key_conditions();
  ASSERT_EQ(keys.count(), 3);
  const char* expected[][2] = {{"tanto", "'O''Neil\n'"}, {"nmid", "4"}, {"memo", ""}};
  for (int i = 0; i < keys.count(); ++i) {
    // Starting from null makes EXPECT_STREQ fail if a getter sets nothing.
    const char* name = nullptr;
    const char* value = nullptr;
    keys.GetNameAt(i, &name);
    keys.GetValueAt(i, &value);
    EXPECT_STREQ(name, expected[i][0]);
    EXPECT_STREQ(value, expected[i][1]);
  }
}

TEST(Q8CdDBText, PlaceValues) {
  Q8CdDB db(nullptr);
  db.SetSql("%s|%s|%s|%s");
  ASSERT_EQ(db.AddID("it's", true), 0);  // escaped and UTF-8, no quotes around
  ASSERT_EQ(db.AddID("a'b", false), 0);  // as it is
  ASSERT_EQ(db.AddID(-7), 0);
  // Inserts at index 0 and moves the three earlier values along, which gives the four values that
  // the four %s take in order.
  ASSERT_EQ(db.SetID("first", false, 0), 0);  // before every other place value
  EXPECT_EQ(Built(db), "first|it''s|a'b|-7");
  EXPECT_EQ(db.SetID("x", false, 9), kNUBadArgument);
  // The index -1 is accepted and the count goes from 4 to 5, so the refused call with index 9
  // added nothing.
  ASSERT_EQ(db.SetID(nullptr, true, -1), 0);  // null counts as empty
  EXPECT_EQ(db.place_values()->count(), 5);
}

TEST(Q8CdDBText, BarePlaceValuesAreChecked) {
  struct Case {
    const char* text;
    bool ok;
  };
  // Accepted lists are whole numbers with an optional minus, separated by single commas without
  // spaces. The text enters the statement unquoted, so anything else could change its meaning.
  const Case kIdLists[] = {
      {"1", true},           {"1,2,3", true},
      {"-5,10", true},       {"", false},
      {"1,,2", false},       {"1, 2", false},
      {"1,", false},         {",1", false},
      {"1) or (1=1", false}, {"1;DROP TABLE Q8TT_NIPPO", false},
      {"0x10", false},       {"1.5", false},
  };
  for (const auto& c : kIdLists) {
    Q8CdDB db(nullptr);
    db.SetSql("in (%s)");
    EXPECT_EQ(db.AddIDList(c.text), c.ok ? 0 : kQ8Missing) << c.text;
    // A refused text adds no place value, so its %s is still there in the built statement and
    // BuildSql still returns 0.
    EXPECT_EQ(Built(db), c.ok ? "in (" + std::string(c.text) + ")" : "in (%s)") << c.text;
  }
  Q8CdDB nullList(nullptr);
  EXPECT_EQ(nullList.AddIDList(nullptr), kQ8Missing);

  // Accepted clauses compare a column, with or without a table prefix, to a quoted date of exactly
  // eight digits, and may be joined by "and". '2024-1-3' has eight characters but fails because
  // they are not all digits.
  const Case kClauses[] = {
      {"sdate='20240131'", true},
      {"sdate>='20240101' and sdate<='20240131'", true},
      {"a.sdate<'20240101'", true},
      {"sdate<='2024013'", false},
      {"sdate<='202401311'", false},
      {"sdate<=20240131", false},
      {"sdate<='2024-1-3'", false},
      {"sdate<='20240131' or 1=1", false},
      {"sdate<='20240131'--", false},
      {"sdate<='20240131' and ", false},
      {"1=1", false},
      {"sdate=='20240131'", false},
      {"", false},
  };
  for (const auto& c : kClauses) {
    Q8CdDB db(nullptr);
    db.SetSql("where %s");
    EXPECT_EQ(db.AddDateClause(c.text), c.ok ? 0 : kQ8Missing) << c.text;
    EXPECT_EQ(Built(db), c.ok ? "where " + std::string(c.text) : "where %s") << c.text;
  }
}

TEST(Q8CdDBSplit, AtMostAThousandIdsToAList) {
  // Keeps the objects alive while the raw pointers in objects are in use. Ids start at 1, so
  // objects[4] has id 5.
  std::vector<std::unique_ptr<CQ8Object>> owned;
  std::vector<CQ8Object*> objects;
  for (int i = 1; i <= 2500; ++i) {
    owned.push_back(std::make_unique<CQ8Object>());
    owned.back()->SetObjID(i);
    objects.push_back(owned.back().get());
  }
  auto ids = [](int from, int to) {
    std::string list;
    for (int i = from; i <= to; ++i) list += (i > from ? "," : "") + std::to_string(i);
    return list;
  };
  struct Case {
    int n;
    // First and last id of each expected list, both included.
    std::vector<std::pair<int, int>> lists;
  };
  const Case kCases[] = {
      {1, {{1, 1}}},
      {1000, {{1, 1000}}},
      {1001, {{1, 1000}, {1001, 1001}}},
      {2500, {{1, 1000}, {1001, 2000}, {2001, 2500}}},
  };
  for (const auto& c : kCases) {
    std::vector<std::string> lists;
    ASSERT_EQ(SplitIDList(c.n, objects.data(), &lists), 0) << c.n;
    // Must stop the test on a mismatch, because the loop below indexes c.lists by the size of
    // lists.
    ASSERT_EQ(lists.size(), c.lists.size()) << c.n;
    for (size_t i = 0; i < lists.size(); ++i) {
      EXPECT_EQ(lists[i], ids(c.lists[i].first, c.lists[i].second)) << c.n << " list " << i;
    }
  }

  // A count of zero or less succeeds and leaves the output as it was, neither cleared nor
  // extended.
  std::vector<std::string> untouched = {"kept"};
  EXPECT_EQ(SplitIDList(0, objects.data(), &untouched), 0);
  EXPECT_EQ(SplitIDList(-3, objects.data(), &untouched), 0);
  EXPECT_EQ(untouched, std::vector<std::string>{"kept"});
  EXPECT_EQ(SplitIDList(1, nullptr, &untouched), kQ8NullArgument);
  EXPECT_EQ(SplitIDList(1, objects.data(), nullptr), kQ8NullArgument);

  // The object without an id and the null pointer together add just one 0 between ids 5 and 7.
  CQ8Object noId;
  CQ8Object* mixed[] = {objects[4], &noId, nullptr, objects[6]};
  std::vector<std::string> lists;
  ASSERT_EQ(SplitIDList(4, mixed, &lists), 0);
  EXPECT_EQ(lists, std::vector<std::string>{"5,0,7"});
}

}  // namespace
