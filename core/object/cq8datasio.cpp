// The two operations of the data-file transaction that read a file of many objects into an
// object list.
#include "core/object/cq8dataio.h"
#include "core/object/cq8objects.h"
#include "core/object/result_codes.h"
#include "platform/platform.h"

int CQ8DatasIO::OpenObjects(CQ8Objects* list) {
  if (CQ8Data* data = GetRecordSet(list)) {
    // The list's slot is still open: its (possibly other) file is read into the same record
    // set, behind the records already there. Nothing here is recorded or closed on failure; the
    // slot stays as the caller had it.
    if (int r = EnsureBuffer()) return r;
    data->MoveLast();
    if (data->handle() != platform::kInvalidHandle) platform::CloseHandle(data->handle());
    data->set_handle(platform::kInvalidHandle);
    Slot* slot = &slots_[list->slot_index()];
    if (int r = OpenForRead(list, slot)) return r;
    return data->ParseFile(&buffer_, nullptr);
  }
  int r = Bind(list);
  if (r != 0) return r == kQ8NoMemory ? Fail(slot_count(), r) : r;
  const int index = list->slot_index();
  // A slot that could not be added leaves the list bound to a slot that does not exist, which
  // the slot check refuses and the next open rebinds.
  if ((r = AddSlot()) != 0) return Fail(index, r);
  CQ8Data* data = slots_[index].data.get();
  data->ClearConditions();
  r = list->InitData(data);
  if (r == 0) r = list->SetConditions(data);
  if (r == 0) r = OpenForRead(list, &slots_[index]);
  if (r == 0) r = data->ParseFile(&buffer_, nullptr);
  if (r != 0) {
    CloseSlot(list);
    return Fail(index, r);
  }
  return 0;
}

int CQ8DatasIO::ReadObjects(CQ8Objects* list) {
  if (int r = CheckSlot(list)) return r;
  const int index = list->slot_index();
  CQ8Data* data = slots_[index].data.get();
  data->ClearConditions();
  if (int r = list->SetSortKeys(data)) return Fail(index, r);
  data->Sort();
  return list->ReadDatas(data);
}
