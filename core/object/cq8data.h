// CQ8Data: one text data file in memory while a data-file transaction holds it open.
//
// The file is Shift_JIS text without a header. A record is
//
//   object <id>            the record's id, a text of at most 63 bytes
//   <key>=<value>          one line per item; a LF in a value goes out as CR LF TAB
//   <TAB><more value>      a continuation line of the item above
//   object <name>          a group block: "_item=<value>" lines up to its own "end"
//   end
//
// The writer ends every line with CR LF; the reader takes LF or CR LF. Ids, keys and group names
// compare byte for byte; a record id's number (its leading digits, read as atoi reads them)
// orders records and numbers new ones. Records, items, groups and group entries keep their list
// order, duplicates included; nothing is sorted unless Sort() is asked for.
//
// Every record keeps the byte range it was read from, so that a transaction can rewrite one
// record in place: the new bytes go to start + byte_shift(), and the rest of the file is copied
// back from the backup starting at the record's old end. byte_shift() is the sum of the length
// changes of every record written or dropped since the file was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/cq8string.h"
#include "core/object/result_codes.h"
#include "platform/platform.h"

namespace cq8data {

constexpr size_t kNameMax = 63;      // ids, keys, group names and sort keys are cut to this
constexpr size_t kReadChunk = 8192;  // size of the transaction's read buffer

}  // namespace cq8data

// The part of a data-file transaction that the reader borrows: its one read buffer of
// cq8data::kReadChunk bytes, which the transaction allocates at its first open.
struct CQ8ReadBuffer {
  std::unique_ptr<char[]> bytes;
};

class CQ8Data;

// Decides, record by record, what a full rewrite leaves out. The record asked about is the
// current record of the record set passed in.
class CQ8RecordSkipper {
 public:
  virtual ~CQ8RecordSkipper() = default;
  virtual bool IsSkipRecord(CQ8Data* record) = 0;
};

// One record. Its keys, values and group names live in one text per record, into which items
// and group entries point by offset, so that a file of many small records costs a few
// allocations a record rather than two a line. A changed value goes to the end of the text; the
// text is compacted once the bytes left behind outweigh those in use.
class CQ8Record {
 public:
  std::string id;
  int number = 0;  // the id's numeric value
  bool deleted = false;
  // The byte range read: the first byte of the "object" line (leading blanks not counted) and the
  // byte just after the LF of the "end" line. Both 0 for a record made in memory.
  int64_t start = 0;
  int64_t end = 0;
  // The length change that in-place saves of this record have put into the byte shift so far: a
  // second save of it finds it at start + shift - shifted and replaces that change.
  int64_t shifted = 0;

  size_t item_count() const { return items_.size(); }
  std::string_view key(size_t item) const { return View(items_[item].key, items_[item].key_size); }
  std::string_view value(size_t item) const {
    return View(items_[item].value, items_[item].value_size);
  }
  bool removed(size_t item) const { return items_[item].removed; }  // kept, but not written
  size_t group_count() const { return groups_.size(); }
  std::string_view group_name(size_t group) const {  // empty for an unnamed group
    return View(groups_[group].name, groups_[group].name_size);
  }
  // The values of a group's "_item" entries.
  size_t entry_count(size_t group) const { return groups_[group].entries.size(); }
  std::string_view entry(size_t group, size_t entry) const {
    const Entry& e = groups_[group].entries[entry];
    return View(e.value, e.size);
  }

 private:
  friend class CQ8Data;
  struct Item {
    uint32_t key = 0;
    uint32_t value = 0;
    uint32_t value_size = 0;
    uint8_t key_size = 0;
    bool removed = false;
  };
  struct Entry {
    uint32_t value;
    uint32_t size;
  };
  struct Group {
    uint32_t name = 0;
    uint8_t name_size = 0;
    std::vector<Entry> entries;
  };

  std::string_view View(uint32_t offset, uint32_t size) const {
    return std::string_view(text_.data() + offset, size);
  }
  uint32_t Put(const char* bytes, size_t size);
  void InsertItem(size_t at, const char* key, size_t key_size);
  void SetValue(size_t item, const char* bytes, size_t size);
  void AppendLine(size_t item, const char* bytes, size_t size);
  void AddEntry(size_t group, const char* bytes, size_t size);
  void Discard(size_t bytes);

  std::string text_;
  size_t waste_ = 0;  // bytes of text_ that nothing points to any more
  std::vector<Item> items_;
  std::vector<Group> groups_;
};

class CQ8Data {
 public:
  CQ8Data();
  ~CQ8Data();
  CQ8Data(const CQ8Data&) = delete;
  CQ8Data& operator=(const CQ8Data&) = delete;

  // Frees every record, the sorted order and the sort keys; invalid handle, empty paths, count,
  // highest id and cursors zero. The byte shift stays.
  void Clear();

  // The file. The transaction opens and closes the handle; this class only reads and writes it.
  platform::Handle handle() const { return handle_; }
  void set_handle(platform::Handle handle) { handle_ = handle; }
  const std::string& data_path() const { return data_path_; }
  void set_data_path(const std::string& path) { data_path_ = path; }
  const std::string& backup_path() const { return backup_path_; }
  void set_backup_path(const std::string& path) { backup_path_ = path; }
  int64_t byte_shift() const { return byte_shift_; }
  void set_byte_shift(int64_t shift) { byte_shift_ = shift; }
  int highest_id() const { return highest_id_; }

  // Reads the file from its start through the transaction's buffer. A null or empty wantedId
  // reads every record; otherwise the read stops after the first record whose id is exactly
  // wantedId. 0, or kQ8NotFound when no record was read, or kQ8NoReadBuffer, kQ8SeekFailed,
  // kQ8NoMemory, or kQ8OpenFailed when a read of the file failed (what it holds is unknown).
  int ParseFile(const CQ8ReadBuffer* transaction, const char* wantedId);
  // Writes at the handle's position, from the current record on in (sorted) list order, or the
  // current record alone under idText when one is given. Deleted records and those the skipper
  // rejects are left out. 0 or kQ8WriteFailed.
  int WriteRecords(const char* idText, CQ8RecordSkipper* skipper);

  // Records.
  int AddRecord(const char* idText, bool atHead);
  void MoveFirst();
  void MoveLast();
  int MoveNext();
  void MoveFirstSorted();
  int MoveNextSorted();
  int MoveToId(const char* idText, int delta);
  int MoveRecord(int delta);
  int MarkDeleted(int id);
  int GetRecordCount() const { return static_cast<int>(records_.size()); }
  int GetRecordID() const;
  int CompareId(const char* text) const;
  bool IsDeleted() const;
  const CQ8Record* current_record() const;
  CQ8Record* current_record() {
    return const_cast<CQ8Record*>(static_cast<const CQ8Data*>(this)->current_record());
  }

  // Items of the current record.
  // GetItem gives 0 for a missing key too, leaving the value untouched; only the item cursor
  // tells the two apart. Record classes read their keys through ReadItem instead.
  int GetItem(const char* key, std::string* value);
  // The value of key in the current record into *value: true when the record has the item (its
  // value may be empty), false when it has none (value untouched).
  bool ReadItem(const char* key, std::string* value) {
    return GetItem(key, value) == 0 && HasCurrentItem();
  }
  // Sets member from key when the record has the item: the member's Set result (a stored value
  // that breaks the member's rule fails the read). A missing item leaves the member as it was: 0.
  // Without a current record, GetItem's failure.
  int ReadItem(const char* key, CQ8String* member) {
    std::string value;
    if (int rc = GetItem(key, &value)) return rc;
    return HasCurrentItem() ? member->Set(value.c_str()) : 0;
  }
  int GetItemInt(int* value) const;
  int GetCurrentItem(std::string* key, std::string* value) const;
  int SetItem(const char* key, const char* text, bool omitEmpty = true,
              const char* position = nullptr, bool positionByKey = false);
  int AddItem(const char* key);
  int SetItemText(const char* text);
  int AppendItemLine(const char* text);
  int GetItemCount() const;
  void MoveFirstItem();
  void MoveNextItem();
  bool HasCurrentItem() const { return item_record_ != nullptr; }
  bool IsItemRemoved() const;
  bool IsLastIdItem() const;
  // "_item" entries among the current record's items ("_lastid" is never matched).
  int AddValue(const char* text, bool allowDuplicate, bool* existed);
  int AddIdValue(int value, bool allowDuplicate);
  int AddTextValue(const char* text, bool allowDuplicate, bool* existed);
  int RemoveIdValue(int value);

  // Groups of the current record and the entries of the current group.
  int AddGroup();
  int SetGroupName(const char* name);
  int FindGroup(const char* name);
  int ClearGroup(const char* name);
  int AddGroupId(const char* name, int value, bool allowDuplicate);
  int AddGroupValue(const char* name, const char* text, bool allowDuplicate);
  int GetGroupItemCount() const;
  void MoveFirstGroupItem();
  void MoveNextGroupItem();
  // The current entry's value, and its number; kQ8NoGroup without a current entry.
  int GetGroupItem(std::string* value) const;
  int GetGroupItemInt(int* value) const;

  // Sorting. Only sort keys are kept among the read conditions: nothing in the system sets the
  // others, and with them empty the reader keeps every record and item.
  int AddSortKey(const char* key);
  void ClearConditions();
  int Sort();

  // Appends a record under the given id exactly as the writer writes it.
  static void FormatRecord(const CQ8Record& record, const char* id, std::string* out);

 private:
  using RecordIt = std::list<CQ8Record>::iterator;
  class Reader;

  void InsertRecord(RecordIt before, const char* id, size_t length);
  bool GroupToAddTo(const char* name, int* code);
  void InsertGroup(size_t at);
  // The writer's lines: one item (nothing for a removed one), one group block.
  static void FormatItem(const CQ8Record& record, size_t item, std::string* out);
  static void FormatGroup(const CQ8Record& record, size_t group, std::string* out);

  platform::Handle handle_ = platform::kInvalidHandle;
  std::string backup_path_;
  std::string data_path_;
  int highest_id_ = 0;
  std::list<CQ8Record> records_;
  RecordIt current_;  // records_.end() when there is no current record
  // The item cursor may point into a record other than the current one, as the record cursor
  // moves on without it; the group cursors likewise. No record, none.
  CQ8Record* item_record_ = nullptr;
  size_t item_index_ = 0;
  CQ8Record* group_record_ = nullptr;
  size_t group_index_ = 0;
  CQ8Record* entry_record_ = nullptr;
  size_t entry_group_ = 0;
  size_t entry_index_ = 0;
  std::vector<RecordIt> sorted_;  // empty when unsorted
  size_t sorted_position_ = 0;
  std::vector<std::string> sort_keys_;
  int64_t byte_shift_ = 0;
};
