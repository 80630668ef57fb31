// Data-file transactions: the records of a slot and the three kinds of save, the list-id
// operations and the seek by id.
#include <string>

#include "core/object/cq8dataio.h"
#include "core/object/cq8dataio_internal.h"
#include "core/object/cq8object.h"
#include "core/object/result_codes.h"
#include "core/sjis.h"
#include "platform/platform.h"

using namespace cq8dataio::internal;

namespace {

// Lets an object decide, through its IsSkipRecord, what a full rewrite leaves out.
class ObjectSkipper : public CQ8RecordSkipper {
 public:
  explicit ObjectSkipper(CQ8Object* object) : object_(object) {}
  bool IsSkipRecord(CQ8Data* data) override { return object_->IsSkipRecord(data); }

 private:
  CQ8Object* object_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Saving.

int CQ8DataIOFile::SaveFile(CQ8Data* data, const char* idText, bool append, CQ8Object* skipper) {
  int r = 0;
  Slot* slot = SlotOf(data);
  if (data == nullptr) {
    r = kQ8NullArgument;
  } else if (data->GetRecordCount() == 0) {
    r = kQ8NotFound;
  } else if (slot != nullptr && (r = Prepare(slot)) != 0) {
    // The file must not change while its note cannot put it back.
  } else if (idText == nullptr || *idText == '\0') {
    data->MoveFirstSorted();
    if (!platform::SetFilePointer(data->handle(), 0, platform::Whence::kBegin)) {
      r = kQ8SeekFailed;
    } else {
      ObjectSkipper adapter(skipper);
      r = data->WriteRecords(nullptr, skipper ? &adapter : nullptr);
    }
  } else if (append) {
    if (!platform::SetFilePointer(data->handle(), 0, platform::Whence::kEnd)) {
      r = kQ8SeekFailed;
    } else {
      r = data->WriteRecords(idText, nullptr);
    }
  } else if (data->CompareId(idText) != 0) {
    r = kQ8OtherRecord;
  } else {
    CQ8Record* record = data->current_record();
    const int64_t old_end = record->end;
    // The shift of the records in front of this one: an earlier in-place save of this very record
    // is in the byte shift too, and this save replaces it rather than adding to it.
    const int64_t in_front = data->byte_shift() - record->shifted;
    if (!platform::SetFilePointer(data->handle(), record->start + in_front,
                                  platform::Whence::kBegin)) {
      r = kQ8SeekFailed;
    } else {
      data->set_byte_shift(in_front);
      r = data->WriteRecords(idText, nullptr);
      record->shifted = data->byte_shift() - in_front;
      if (r == 0) r = InPlaceTail(data, old_end);
    }
  }
  if (r == 0 && !platform::SetEndOfFile(data->handle())) r = kQ8TruncateFailed;
  if (r != 0) failure_ = r;
  return r;
}

// Copies the file as it was at the open, from the rewritten record's old end on, behind the new
// bytes. Without the backup the tail cannot be known: cutting the file here would lose every
// record behind this one, so the save fails instead. The copy leaves the data file's pointer at the
// end of the tail, where the save cuts the file.
int CQ8DataIOFile::InPlaceTail(CQ8Data* data, int64_t oldEnd) {
  const Slot* slot = SlotOf(data);
  const platform::Handle from = slot != nullptr ? slot->backup : platform::kInvalidHandle;
  if (from == platform::kInvalidHandle) return kQ8BackupUnavailable;
  platform::CopySide failed = platform::CopySide::kNone;
  if (!platform::SetFilePointer(from, oldEnd, platform::Whence::kBegin)) return kQ8SeekFailed;
  if (!platform::CopyHandle(from, data->handle(), nullptr, &failed)) {
    // A backup that fails half way is as bad as none: the tail cannot be known.
    return failed == platform::CopySide::kTarget ? kQ8WriteFailed : kQ8BackupUnavailable;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Records.

int CQ8DataIOFile::GetCurrent(CQ8Object* object, CQ8Object* target) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  CQ8Object* into = target ? target : object;
  into->SetObjID(data->GetRecordID());
  if (into->read_body()) {
    const int read = into->ReadData(data);
    if (read != 0) return Fail(object->slot_index_, read);
  }
  return 0;
}

int CQ8DataIOFile::Next(CQ8Object* object) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  return data->MoveNext();
}

int CQ8DataIOFile::PutFields(CQ8Object* object, CQ8Object* writer) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  CQ8Object* from = writer ? writer : object;
  const int written = from->WriteData(data);
  return written == 0 ? 0 : Fail(object->slot_index_, written);
}

int CQ8DataIOFile::NewRecord(CQ8Object* writer, CQ8Object* object, const char* idText) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  const int index = object->slot_index_;
  const std::string id =
      idText != nullptr && *idText != '\0' ? std::string(idText) : Decimal(data->highest_id() + 1);
  data->MoveLast();
  r = data->AddRecord(id.c_str(), false);
  if (r != 0) return Fail(index, r);
  object->SetObjID(ReadInt(id));
  CQ8Object* from = object;
  if (writer != nullptr) {
    writer->id().Set(object->id().Get());
    from = writer;
  }
  r = from->WriteData(data);
  return r == 0 ? 0 : Fail(index, r);
}

int CQ8DataIOFile::Insert(CQ8Object* object) {
  const int r = NewRecord(nullptr, object, nullptr);
  if (r != 0) return r;
  return SaveFile(GetRecordSet(object), object->id().Get(), true, nullptr);
}

int CQ8DataIOFile::AppendWithId(CQ8Object* object, int id) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  const int index = object->slot_index_;
  const std::string text = Decimal(id);
  data->MoveLast();
  r = data->AddRecord(text.c_str(), false);
  if (r != 0) return Fail(index, r);
  object->SetObjID(id);
  r = object->WriteData(data);
  if (r != 0) return Fail(index, r);
  return SaveFile(data, text.c_str(), true, nullptr);
}

int CQ8DataIOFile::Update(CQ8Object* object, int id) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  const int index = object->slot_index_;
  object->SetObjID(id);
  r = object->WriteData(data);
  if (r != 0) return Fail(index, r);
  return SaveFile(data, Decimal(id).c_str(), false, nullptr);
}

int CQ8DataIOFile::UpdateSingle(CQ8Object* object) {
  const int r = OpenCreate(object);
  if (r != 0) return r;
  return Update(object, 1);
}

int CQ8DataIOFile::Delete(CQ8Object* object, int id) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  const int index = object->slot_index_;
  r = data->MarkDeleted(id);
  if (r != 0) return Fail(index, r);
  return SaveFile(data, Decimal(id).c_str(), false, nullptr);
}

int CQ8DataIOFile::SaveAll(CQ8Object* object) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  return SaveFile(data, nullptr, false, object);
}

int CQ8DataIOFile::AddListId(CQ8Object* object, int id) {
  CQ8Data* data;
  int r = SlotData(object, &data);
  if (r != 0) return r;
  data->MoveFirst();
  if (data->GetRecordCount() == 0) {
    r = data->AddRecord("1", false);
    if (r != 0) return r;
  }
  r = data->AddIdValue(id, false);
  if (r != 0) return r;
  return SaveFile(data, nullptr, false, nullptr);
}

int CQ8DataIOFile::RemoveListId(CQ8Object* object, int id) {
  CQ8Data* data;
  const int r = SlotData(object, &data);
  if (r != 0) return r;
  data->RemoveIdValue(id);
  return SaveFile(data, nullptr, false, nullptr);
}

int CQ8DataIOFile::InsertAt(CQ8Object* object, const char* neighbourId, bool before) {
  const int earlier = failure_;
  int r = OpenUpdate(object);
  if (r == kQ8NotFound) {
    failure_ = earlier;  // a missing file is created next, not a failure
    r = OpenCreate(object);
  }
  if (r != 0) return r;
  CQ8Data* data = GetRecordSet(object);
  const std::string id = Decimal(data->highest_id() + 1);
  const int position = data->MoveToId(neighbourId, before ? -1 : 0);
  if (position == kQ8NotFound) {
    data->MoveLast();
    r = data->AddRecord(id.c_str(), false);
  } else if (position < 0) {
    r = position;
  } else {
    r = data->AddRecord(id.c_str(), position == 0);
  }
  if (r == 0) {
    object->SetObjID(ReadInt(id));
    r = object->WriteData(data);
  }
  if (r == 0) r = SaveFile(data, nullptr, false, nullptr);
  if (r != 0) failure_ = r;
  return r;
}

int CQ8DataIOFile::MoveTo(CQ8Object* object, int id, const char* neighbourId, bool before) {
  int r = OpenUpdate(object);
  if (r != 0) return r;
  CQ8Data* data = GetRecordSet(object);
  int target = data->MoveToId(neighbourId, before ? -1 : 0);
  if (target == kQ8NotFound) target = 0;
  if (target < 0) r = target;
  int current = 0;
  if (r == 0) {
    current = data->MoveToId(Decimal(id).c_str(), 0);
    if (current < 0) r = current;
  }
  if (r == 0) r = object->WriteData(data);
  if (r == 0) r = data->MoveRecord(target - current);
  if (r == 0) r = SaveFile(data, nullptr, false, nullptr);
  if (r != 0) failure_ = r;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Finding a record by id.

int CQ8DataIOFile::SeekById(CQ8Object* owner, CQ8Object* target, int id) {
  target->Clear();
  target->set_read_body(false);
  CQ8Data* data = GetRecordSet(owner);
  if (data == nullptr) {
    target->set_read_body(true);
    return CheckSlot(owner);
  }
  data->MoveFirst();
  for (;;) {
    int r = GetCurrent(owner, target);
    if (r != 0) {
      target->set_read_body(true);
      return r;
    }
    if (target->GetObjID() == id) {
      if (target->read_body()) return 0;
      target->set_read_body(true);  // the wanted record: read it again, body and all
      continue;
    }
    r = Next(owner);
    if (r != 0) {
      target->set_read_body(true);
      target->id().Set("0");
      return r;
    }
  }
}
