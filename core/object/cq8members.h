// Member tables. A record class names each of its members once, in one table: the member's
// data-file key (which is also its database column), the member (a value string, or an id list
// kept as a named group of "_item" entries), flags saying in which passes it takes part and, for
// a class kept in the database, how its column is bound. The class's SetValue, SetDBValue, Clear,
// WriteData, ReadData and SetFieldValues all go through that table, so that a key is spelt in one
// place and what is written is what is read.
//
// The table lists the members in the order in which the class writes its keys: a pass goes
// through the table from the top, taking the members whose flags fit it. A class that writes in
// two passes (a summary first, then the rest) orders the table so that each pass meets its
// members in its own order.
//
// A table is built by the class for the object at hand (its entries point into the object), so
// it lives as long as the call that asked for it. What a class needs beyond the table (a member
// that is a list with its own rule, a value checked before it is set) it says next to its table.
#pragma once

#include <array>
#include <cstddef>

class CQ8Data;
class CQ8Index;
class CQ8String;
class Q8CdDB;

enum CQ8MemberFlag : unsigned {
  // The summary: written by the summary write, read by the summary read. A record's summary
  // written and read need not be the same members, hence two flags.
  kMemberSummaryWrite = 1u << 0,
  kMemberSummaryRead = 1u << 1,
  // Read only while the object's detail flag is on (the caller leaves these out otherwise).
  kMemberDetail = 1u << 2,
  // An empty member writes nothing: the stored item stays as it stands. Without the flag an empty
  // member marks the stored item removed (omit-empty).
  kMemberKeepStored = 1u << 3,
  // A stored value the member refuses is passed over: the member keeps what it held and the read
  // goes on. Without the flag the first refusal ends the read with its code.
  kMemberLenient = 1u << 4,
  // Read from the record, never written into it.
  kMemberReadOnly = 1u << 5,
  // No key of SetValue (a value the class derives itself).
  kMemberNoKey = 1u << 6,
  // No column of SetDBValue.
  kMemberNoColumn = 1u << 7,
  // A list whose ids may repeat (in the record and when added by key).
  kMemberDuplicates = 1u << 8,
  // Clear leaves it as it is.
  kMemberKeptByClear = 1u << 9,
  // From here up: flags a class gives its own members, for passes only it makes.
  kMemberOwnFlag = 1u << 16,
};

// A member whose stored text is not its value as it stands: the class's own writer and reader in
// place of SetItem (omit-empty) and ReadItem. Either may be null for the plain one.
struct CQ8MemberCodec {
  int (*write)(CQ8Data* data, const char* key, const CQ8String& member);
  int (*read)(CQ8Data* data, const char* key, CQ8String* member);
};

// How a value member's column goes into an insert or update (BindMembers). A member without one
// is no column of the class's row: a list, a column of a joined row, a value the row leaves out.
enum class CQ8MemberBind : unsigned char {
  kNone,
  // The text; NULL when empty.
  kText,
  // The number the text reads as (atoi), 0 when empty.
  kInt,
  // NULL when empty, otherwise the number (an amount's without its separators).
  kIntOrNull,
  // Left out of the statement while the number is 0, so that an update keeps the row's.
  kIntUnlessZero,
};

struct CQ8Member {
  // No default: a table declared one entry longer than it is written fails to compile.
  CQ8Member(const char* key, CQ8String* value, unsigned flags = 0,
            const CQ8MemberCodec* codec = nullptr)
      : key(key), value(value), flags(flags), codec(codec) {}
  CQ8Member(const char* key, CQ8String* value, CQ8MemberBind bind, unsigned flags = 0)
      : key(key), value(value), flags(flags), bind(bind) {}
  CQ8Member(const char* key, CQ8Index* list, unsigned flags = 0)
      : key(key), list(list), flags(flags) {}

  const char* key;
  CQ8String* value = nullptr;  // an item of the record
  CQ8Index* list = nullptr;    // or a group of ids under the key
  unsigned flags = 0;
  const CQ8MemberCodec* codec = nullptr;
  CQ8MemberBind bind = CQ8MemberBind::kNone;
};

// A class's table as the operations below take it.
class CQ8Members {
 public:
  template <size_t N>
  CQ8Members(const std::array<CQ8Member, N>& table)  // NOLINT: a view of any table
      : first_(table.data()), count_(N) {}

  const CQ8Member* begin() const { return first_; }
  const CQ8Member* end() const { return first_ + count_; }

 private:
  const CQ8Member* first_;
  size_t count_;
};

// The member of a key (ASCII case ignored), passing over members with any of the flags in
// `without`; null for a null key or none.
const CQ8Member* FindMember(CQ8Members table, const char* key, unsigned without = 0);
// The member found points into the table: a table made for the call alone would be gone before
// the member is used, so keep the table in a variable first.
template <size_t N>
const CQ8Member* FindMember(const std::array<CQ8Member, N>&& table, const char* key,
                            unsigned without = 0) = delete;

// The key of the table's entry for the member (a value or a list); null when the table has
// none. For a class that reads or writes one member on its own, outside a pass, so that the key
// stays spelt in the table alone.
const char* KeyOf(CQ8Members table, const CQ8String* value);
const char* KeyOf(CQ8Members table, const CQ8Index* list);

// Sets one member from a text: a value through its Set (SetDBValue for a database text), a list
// by adding the id the text reads as (atoi), an id it holds already added again only for a list
// with kMemberDuplicates. The member's result.
int SetMember(const CQ8Member& member, const char* text);
int SetMemberDB(const CQ8Member& member, const char* text);
// The same by key: kQ8UnknownKey for a key the table lacks or gives kMemberNoKey (kMemberNoColumn
// for the column form).
int SetMember(CQ8Members table, const char* key, const char* text);
int SetMemberDB(CQ8Members table, const char* column, const char* text);

// A pass: the members that carry every flag of `with` and none of `without`, in table order.
//
// ReadMembers: each key present in the current record into its member (a group replaces its
// list); a key the record lacks leaves the member as it was. The first failure of a member
// without kMemberLenient ends the pass and is returned.
int ReadMembers(CQ8Data* data, CQ8Members table, unsigned with = 0, unsigned without = 0);
// WriteMembers: each member into the current record, kMemberReadOnly ones left out; the first
// failure ends the pass and is returned.
int WriteMembers(CQ8Data* data, CQ8Members table, unsigned with = 0, unsigned without = 0);

// BindMembers: the column of each member with a binding into the statement, in table order, so
// that the table's order is the statement's; the first failure ends the pass and is returned.
int BindMembers(Q8CdDB* statement, CQ8Members table, unsigned with = 0, unsigned without = 0);

// Clears every member but those with kMemberKeptByClear, each through its own Clear.
void ClearMembers(CQ8Members table);
