// The names the report classes give the object-level SQL: the tables of the report database,
// their table ids (the first five digits of a syntax id and the key of an id counter) and the
// suffixes of the stored select texts.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>

#include "core/db/q8cddb.h"
#include "core/object/result_codes.h"

constexpr const char* kNippoSyntaxTable = "Q8TT_NIPPO_SYNTAX";
constexpr const char* kNippoIndexTable = "Q8TT_NIPPO_INDEX";

constexpr const char* kNippoManageTable = "Q8TT_NIPPO_MANAGE";
constexpr const char* kNippoTable = "Q8TT_NIPPO";
constexpr const char* kNippoUserTable = "Q8TT_NIPPO_USER";
constexpr const char* kNippoCopyUserTable = "Q8TT_NIPPO_COPYUSER";
constexpr const char* kNippoAttachTable = "Q8TT_NIPPO_ATTACH";
constexpr const char* kNippoShohinTable = "Q8TT_NIPPO_SHOHIN";

constexpr const char* kNippoManageTableId = "00001";
constexpr const char* kNippoTableId = "00002";
constexpr const char* kNippoUserTableId = "00003";
constexpr const char* kNippoCopyUserTableId = "00004";
constexpr const char* kNippoAttachTableId = "00005";
constexpr const char* kNippoShohinTableId = "00006";

// The first stored select of a table (a row or the rows under one key) and the second (the rows
// under a comma list of keys).
constexpr const char* kNippoFirstQuery = "00001";
constexpr const char* kNippoSecondQuery = "00002";

// Writes a name into the caller's text: 0, or kQ8NullArgument without one.
inline int PutNippoName(std::string* out, const char* name) {
  if (out == nullptr) return kQ8NullArgument;
  *out = name;
  return 0;
}

// Whether a statement inserts, updates or deletes: the report tables bind their key columns only
// for these, never for a select.
inline bool IsNippoWriteStatement(const Q8CdDB* statement) {
  const int mode = statement->GetMode();
  return mode == Q8CdDB::kModeInsert || mode == Q8CdDB::kModeUpdate || mode == Q8CdDB::kModeDelete;
}

// Counts the rows of a report table whose key columns hold the given ids, through the report
// database's connection. A failing step appends "<step> GetCount ret[%d]" to the message log and
// gives its application code; otherwise the count.
int CountNippoRows(const char* table, std::initializer_list<std::pair<const char*, int>> keys);
