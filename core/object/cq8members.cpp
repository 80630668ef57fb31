/*
 * Carries out the operations on a member table: finding an entry by key or by member, setting it
 * from a text, and walking the table to read, write, bind or clear. The passes choose entries by
 * their flags and hand each one to a helper for a single member, which picks the list, the codec
 * or the plain item. Nothing is kept between calls; results land in the objects the entries point
 * to. Except in lenient reads, the first non-zero code stops a pass, and what earlier entries did
 * is not undone.
 */
#include "core/object/cq8members.h"

#include <string>

#include "core/cq8string.h"
#include "core/db/q8cddb.h"
#include "core/object/cq8data.h"
#include "core/object/cq8index.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"

namespace {

// Two zero masks take every member. With `with` 1 and `without` 4, flags 1 pass, flags 5 fail the
// second test and flags 0 fail the first.
bool InPass(const CQ8Member& member, unsigned with, unsigned without) {
  return (member.flags & with) == with && (member.flags & without) == 0;
}

// The id a text names, as the runtime's atoi reads it (saturating where atoi would overflow).
int IdOf(const char* text) {
  CQ8String number;
  number.Set(text);
  return number.GetInt();
}

int AddToList(const CQ8Member& member, const char* text) {
  return member.list->AddID(IdOf(text), (member.flags & kMemberDuplicates) != 0);
}

// As CQ8Data::ReadItem, with one buffer for the values of a whole pass.
int ReadMember(CQ8Data* data, const CQ8Member& member, std::string* buffer) {
  if (member.list != nullptr) return member.list->ReadGroup(data, member.key);
  if (member.codec != nullptr && member.codec->read != nullptr) {
    return member.codec->read(data, member.key, member.value);
  }
  if (int rc = data->GetItem(member.key, buffer)) return rc;
  // GetItem can succeed without the key being there, so HasCurrentItem decides; for an absent key
  // Set is not called.
  return data->HasCurrentItem() ? member.value->Set(buffer->c_str()) : 0;
}

int BindMember(Q8CdDB* statement, const CQ8Member& member) {
  // This dereference relies on BindMembers skipping kNone: a list entry has a null value, and its
  // constructor leaves the binding at kNone.
  const CQ8String& value = *member.value;
  switch (member.bind) {
    case CQ8MemberBind::kText:
      return statement->SetColumn(member.key, value.Get());
    case CQ8MemberBind::kInt:
      return statement->SetColumn(member.key, value.GetInt());
    case CQ8MemberBind::kIntOrNull:
      // An empty text is the statement's NULL. An amount's Get drops its separators, so GetInt
      // reads the amount whole.
      if (value.IsEmpty()) return statement->SetColumn(member.key, "");
      return statement->SetColumn(member.key, value.GetInt());
    case CQ8MemberBind::kIntUnlessZero:
      if (value.GetInt() == 0) return 0;
      return statement->SetColumn(member.key, value.GetInt());
    case CQ8MemberBind::kNone:
      break;
  }
  return 0;
}

int WriteMember(CQ8Data* data, const CQ8Member& member) {
  if (member.list != nullptr) {
    return member.list->WriteGroup(data, member.key, (member.flags & kMemberDuplicates) != 0);
  }
  if (member.codec != nullptr && member.codec->write != nullptr) {
    return member.codec->write(data, member.key, *member.value);
  }
  // Reached only by plain values: a list or a codec writer has already returned, so this flag has
  // no effect on them here.
  if ((member.flags & kMemberKeepStored) != 0 && member.value->IsEmpty()) return 0;
  return data->SetItem(member.key, member.value->Get());
}

}  // namespace

const CQ8Member* FindMember(CQ8Members table, const char* key, unsigned without) {
  if (key == nullptr) return nullptr;
  for (const CQ8Member& member : table) {
    // A barred entry is passed over rather than ending the search, so a later entry with the same
    // key can still be found.
    if ((member.flags & without) == 0 && EqualsAsciiNoCase(key, member.key)) return &member;
  }
  return nullptr;
}

const char* KeyOf(CQ8Members table, const CQ8String* value) {
  for (const CQ8Member& entry : table) {
    // Compares addresses, not texts. List entries hold a null value, so without the null test a
    // null argument would match the first of them.
    if (value != nullptr && entry.value == value) return entry.key;
  }
  return nullptr;
}

const char* KeyOf(CQ8Members table, const CQ8Index* list) {
  for (const CQ8Member& entry : table) {
    if (list != nullptr && entry.list == list) return entry.key;
  }
  return nullptr;
}

int SetMember(const CQ8Member& member, const char* text) {
  return member.list != nullptr ? AddToList(member, text) : member.value->Set(text);
}

int SetMemberDB(const CQ8Member& member, const char* text) {
  return member.list != nullptr ? AddToList(member, text) : member.value->SetDBValue(text);
}

int SetMember(CQ8Members table, const char* key, const char* text) {
  const CQ8Member* member = FindMember(table, key, kMemberNoKey);
  return member != nullptr ? SetMember(*member, text) : kQ8UnknownKey;
}

int SetMemberDB(CQ8Members table, const char* column, const char* text) {
  const CQ8Member* member = FindMember(table, column, kMemberNoColumn);
  return member != nullptr ? SetMemberDB(*member, text) : kQ8UnknownKey;
}

int ReadMembers(CQ8Data* data, CQ8Members table, unsigned with, unsigned without) {
  std::string buffer;
  for (const CQ8Member& member : table) {
    if (!InPass(member, with, without)) continue;
    const int rc = ReadMember(data, member, &buffer);
    // The flag forgives any non-zero code, a failed GetItem or ReadGroup as well as a refused
    // value.
    if (rc != 0 && (member.flags & kMemberLenient) == 0) return rc;
  }
  return 0;
}

int WriteMembers(CQ8Data* data, CQ8Members table, unsigned with, unsigned without) {
  for (const CQ8Member& member : table) {
    if (!InPass(member, with, without | kMemberReadOnly)) continue;
    if (int rc = WriteMember(data, member)) return rc;
  }
  return 0;
}

int BindMembers(Q8CdDB* statement, CQ8Members table, unsigned with, unsigned without) {
  for (const CQ8Member& member : table) {
    // The binding is tested before the flags, so no choice of masks can bring an unbound member
    // into the statement.
    if (member.bind == CQ8MemberBind::kNone || !InPass(member, with, without)) continue;
    if (int rc = BindMember(statement, member)) return rc;
  }
  return 0;
}

void ClearMembers(CQ8Members table) {
  for (const CQ8Member& member : table) {
    if ((member.flags & kMemberKeptByClear) != 0) continue;
    if (member.list != nullptr) {
      member.list->Clear();
    } else {
      member.value->Clear();
    }
  }
}
