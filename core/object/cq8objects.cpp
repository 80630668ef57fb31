/*
 * Fills a list of whole objects from a record set and removes elements by id or position.
 * ReadDatas drives the work: it walks the set through the virtual count, move and id calls and
 * lets each element read itself, so a subclass can replace one step and keep the loop. NewItem
 * gives null here, so reading any record needs a subclass that overrides it.
 */
#include "core/object/cq8objects.h"

#include "core/object/cq8data.h"
#include "core/object/result_codes.h"

CQ8Objects::CQ8Objects() { CQ8Object::SetSelectSub(false); }

bool CQ8Objects::IsDisjoint(const CQ8Objects* other) const { return SharesNoID(other); }

int CQ8Objects::AddID(int id, bool allowDuplicate) { return AppendID(id, allowDuplicate); }

void CQ8Objects::RemoveByID(int id) {
  const int position = PositionOf(id);
  if (position >= 0) RemoveAt(position);
}

void CQ8Objects::RemoveAt(int position) { EraseAt(position); }

CQ8Object* CQ8Objects::NewItem() { return nullptr; }

int CQ8Objects::GetRecordCount(CQ8Data* data) { return data->GetRecordCount(); }

int CQ8Objects::MoveFirstRecord(CQ8Data* data) {
  data->MoveFirstSorted();
  return 0;
}

int CQ8Objects::MoveNextRecord(CQ8Data* data) { return data->MoveNextSorted(); }

int CQ8Objects::GetRecordID(CQ8Data* data) { return data->GetRecordID(); }

int CQ8Objects::ReadDatas(CQ8Data* data) {
  const int n = GetRecordCount(data);
  // The return comes before DeleteItems, so a count of zero or less leaves the elements already
  // held.
  if (n <= 0) return n;
  DeleteItems();
  if (int rc = ReserveItems(n)) return rc;
  MoveFirstRecord(data);
  for (int place = 0; place < n; ++place) {
    CQ8Object* element = AppendNewItem();
    if (element == nullptr) return kQ8NoMemory;
    // The id goes in before ReadData, so the element has its number while it reads.
    element->SetObjID(GetRecordID(data));
    if (int rc = element->ReadData(data)) {
      // The element that failed is not kept; those read before it are.
      DropLast();
      return rc;
    }
    // Every record still gets its turn: an excluded element only gives its place back.
    if (IsExcluded(element)) DropLast();
    MoveNextRecord(data);
  }
  return 0;
}

int CQ8Objects::SetAscentKeys(CQ8Data* data) { return 0; }

int CQ8Objects::SetSortKeys(CQ8Data* data) { return 0; }

int CQ8Objects::SetConditions(CQ8Data* data) { return 0; }
