/*
 * Turns the items of a data record, or the entries of a named group in it, into list elements, and
 * writes ids or text lines back. A read counts its entries, empties the list, then moves the
 * data's cursor once for each element it appends, so the count and the moves must agree on what is
 * skipped. Elements come from the virtual NewItem, which lets the string list share the storage
 * while holding texts. A read that fails part way returns the code and keeps what it has read.
 */
#include "core/object/cq8index.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"

namespace {

constexpr char kLastIdKey[] = "_lastid";

}  // namespace

// ---------------------------------------------------------------------------------------------
// CQ8Index

void CQ8Index::Clear() { ClearItems(); }

bool CQ8Index::IsDisjoint(const CQ8Index* other) const { return SharesNoID(other); }

// Order plays no part, and only this list's ids are looked up in the other: 4, 4 against 4, 9
// gives 0, while 4, 9 against 4, 4 gives -1. Empty positions count towards the length but are not
// compared.
int CQ8Index::Compare(const CQ8Index* other) const {
  if (count() != other->count()) return -1;
  for (const auto& element : items_) {
    if (element && other->NotContains(element->GetObjID())) return -1;
  }
  return 0;
}

int CQ8Index::GetItemCount(CQ8Data* data) {
  // "_lastid" is the counter of an index that gives out ids; it names no element. Counting it
  // would make the read below run past the last item and keep an empty element at the end.
  const CQ8Record* record = data->current_record();
  if (record == nullptr) return 0;
  int n = 0;
  for (size_t i = 0; i < record->item_count(); ++i) {
    if (record->key(i) != kLastIdKey) ++n;
  }
  return n;
}

int CQ8Index::GetGroupItemCount(CQ8Data* data) { return data->GetGroupItemCount(); }

CQ8Object* CQ8Index::NewItem() { return new (std::nothrow) CQ8Object; }

int CQ8Index::LoadElement(CQ8Object* element, int id) {
  if (!detail()) {
    element->SetObjID(id);
    return 0;
  }
  // An id whose record is gone stays listed with its id alone.
  const int rc = element->Read(id);
  return rc == kQ8NotFound ? 0 : rc;
}

int CQ8Index::ReadData(CQ8Data* data) {
  const int n = GetItemCount(data);
  // With nothing to read this returns before DeleteItems, so the elements of an earlier read stay.
  if (n <= 0) return n;
  DeleteItems();
  if (int rc = ReserveItems(n)) return rc;
  data->MoveFirstItem();
  for (int place = 0; place < n; ++place) {
    while (data->IsLastIdItem()) data->MoveNextItem();
    CQ8Object* element = AppendNewItem();
    if (element == nullptr) return kQ8NoMemory;
    int id = 0;
    // An element whose entry cannot be read stays, as the elements before it do.
    if (int rc = data->GetItemInt(&id)) return rc;
    if (int rc = LoadElement(element, id)) return rc;
    // The new element is still the last one, so DropLast removes just that. The loop counts
    // entries, not kept elements: 3 entries with one excluded leave 2.
    if (IsExcluded(element)) DropLast();
    data->MoveNextItem();
  }
  return 0;
}

int CQ8Index::ReadGroup(CQ8Data* data, const char* name) {
  // The group is found first because the count and the moves below work on the current group.
  int rc = data->FindGroup(name);
  if (rc == kQ8GroupMissing) return 0;
  if (rc != 0) return rc;
  const int n = GetGroupItemCount(data);
  // A group without entries leaves the list as it was, like a missing one.
  if (n <= 0) return n;
  DeleteItems();
  if ((rc = ReserveItems(n)) != 0) return rc;
  data->MoveFirstGroupItem();
  for (int place = 0; place < n; ++place) {
    CQ8Object* element = AppendNewItem();
    if (element == nullptr) return kQ8NoMemory;
    int id = 0;
    if ((rc = data->GetGroupItemInt(&id)) != 0) return rc;
    if ((rc = LoadElement(element, id)) != 0) return rc;
    if (IsExcluded(element)) DropLast();
    data->MoveNextGroupItem();
  }
  return 0;
}

int CQ8Index::WriteGroup(CQ8Data* data, const char* name, bool allowDuplicate) {
  // The old entries go before the first id is added, so a failure in the loop does not bring them
  // back.
  if (int rc = data->ClearGroup(name)) return rc;
  for (const auto& element : items_) {
    if (!element) continue;
    if (int rc = data->AddGroupId(name, element->GetObjID(), allowDuplicate)) return rc;
  }
  return 0;
}

int CQ8Index::AddID(int id, bool allowDuplicate) { return AppendID(id, allowDuplicate); }

void CQ8Index::RemoveByID(int id) {
  const int position = PositionOf(id);
  if (position >= 0) RemoveAt(position);
}

// EraseAt drops the whole id index, and the next lookup builds it again over the remaining
// elements; a loop of removals by id pays for that each time.
void CQ8Index::RemoveAt(int position) { EraseAt(position); }

// ---------------------------------------------------------------------------------------------
// CQ8ObjString

int CQ8ObjString::ReadValue(CQ8Data* data) {
  std::string value;
  if (int rc = data->GetCurrentItem(nullptr, &value)) return rc;
  return text_.Set(value.c_str());
}

// ---------------------------------------------------------------------------------------------
// CQ8IndexString

CQ8Object* CQ8IndexString::NewItem() { return new (std::nothrow) CQ8ObjString; }

const char* CQ8IndexString::StringAt(int position) const {
  // The cast relies on NewItem, which makes every element, those of AddID included; an override
  // must still return a CQ8ObjString.
  const auto* element = static_cast<const CQ8ObjString*>(item(position));
  return element ? element->text().Get() : "";
}

int CQ8IndexString::WriteData(CQ8Data* data) {
  if (text_ == nullptr) return 0;
  // The lines, LF and a CR before it left out. Every line is measured before any is written, so
  // that a refused text leaves the record as it was.
  std::vector<std::string_view> lines;
  try {
    std::string_view rest(text_);
    for (;;) {
      const size_t lf = rest.find('\n');
      std::string_view line = rest.substr(0, lf);
      // A CR goes only when an LF follows it: "a\r\n\r\nb\r" splits into "a", an empty line, and
      // "b" with its CR kept.
      if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
      }
      // The length is taken without the line end, so 255 bytes before a CR LF pass and 256 are
      // refused.
      if (line.size() >= kLineLimit) return kValueTooLong;
      lines.push_back(line);
      if (lf == std::string_view::npos) break;
      rest.remove_prefix(lf + 1);
    }
    for (std::string_view line : lines) {
      if (line.empty()) continue;
      bool existed = false;
      // The view points into the linked text and has no terminator at the line's end, so AddValue
      // gets a copy that has one.
      const std::string value(line);
      if (int rc = data->AddValue(value.c_str(), true, &existed)) return rc;
    }
  } catch (const std::bad_alloc&) {
    return kQ8NoMemory;
  }
  return 0;
}

int CQ8IndexString::ReadData(CQ8Data* data) {
  // The loop below skips no item, so it takes the data's own count, not the inherited one that
  // leaves "_lastid" out.
  const int n = data->GetItemCount();
  if (n <= 0) return n;
  DeleteItems();
  if (int rc = ReserveItems(n)) return rc;
  data->MoveFirstItem();
  for (int place = 0; place < n; ++place) {
    auto* element = static_cast<CQ8ObjString*>(AppendNewItem());
    if (element == nullptr) return kQ8NoMemory;
    if (int rc = element->ReadValue(data)) return rc;
    data->MoveNextItem();
  }
  return 0;
}

int CQ8IndexString::AddString(const char* text) {
  if (text == nullptr) text = "";
  // With "a", "", "b" held, adding "a" changes nothing, but "b" is appended again. An empty text
  // matches no element and is appended each time.
  for (const auto& element : items_) {
    const auto* string = static_cast<const CQ8ObjString*>(element.get());
    // The comparison ends at the first empty text.
    if (string == nullptr || string->text().IsEmpty()) break;
    if (std::strcmp(string->text().Get(), text) == 0) return 0;
  }
  auto* element = static_cast<CQ8ObjString*>(AppendNewItem());
  if (element == nullptr) return kQ8NoMemory;
  // The element is already in the list when its text is set, so a failure has to take it out
  // again.
  if (element->text().Set(text) != 0) {
    DropLast();
    return kQ8NoMemory;
  }
  return 0;
}
