// CQ8Object: the root of every persistent object (a user, a settings record, a notice, a
// schedule, a report row, a list). It holds the object's id, the flags that steer how much a read
// or a select loads, and its binding to an open data-file slot, and it fixes the virtual
// operations through which an object reads and writes itself as a data-file record and as
// database rows. The base class implements the two data-file reads; every other operation has a
// default that returns 0, an empty value or a code saying the class does not offer it, and
// subclasses override what they need.
#pragma once

#include <string>
#include <utility>

#include "core/cq8string.h"

class CQ8Data;
class Q8CdDB;

class CQ8Object {
 public:
  CQ8Object() = default;
  // Virtual so that any object can be deleted through a base pointer.
  virtual ~CQ8Object();
  CQ8Object(const CQ8Object&) = delete;
  CQ8Object& operator=(const CQ8Object&) = delete;

  // Sets the member named by a data-file key. Base: kQ8NotOffered.
  virtual int SetValue(const char* key, const char* value);
  // Reads record `id` of the object's data file: the object is cleared, its id set, and its
  // ReadData run on that record. kQ8NotFound for a missing file or record, kQ8FileBusy, the
  // store-name code, or ReadData's result.
  virtual int Read(int id);
  // Reads the first record of the object's data file (files that hold one object). kQ8NotFound
  // for a missing or empty file.
  virtual int Read();

  // Database forms (cq8object_db.cpp): the object's stored select by its current query, loading
  // the first row (by the id as the query's next "%s" value in the second form), then its
  // dependent rows while the select-sub flag is set; the insert (id 0: a new id from the id
  // counters), update and delete by id or by the key conditions, each followed by its sub
  // operation where the id is given. A failing statement step is logged and its code returned
  // through ToAppError; the object's own operations' codes come back unchanged.
  virtual int SelectDB();
  virtual int SelectDB(int id);
  virtual int InsertDB(int id, CQ8Object* values);
  virtual int UpdateDB();
  virtual int UpdateDB(int id);
  virtual int DeleteDB();
  virtual int DeleteDB(int id);
  virtual void SetSelectSub(bool on);
  virtual void SetUpdateSub(bool on);

  // Base: null.
  virtual const char* GetName();
  // Resets every member to its default. Base: nothing.
  virtual void Clear();
  // The store: a data-file path relative to the data directory, '/'-separated, or a table name.
  // Base: kQ8NoStore.
  virtual int GetStoreName(std::string* out);
  // Base: kQ8NoStore.
  virtual int GetIndexTableName(std::string* out);
  // Base: 0.
  virtual int SetFieldValues(Q8CdDB* statement);
  // Writes the object's keys into the current record. Base: kQ8NotOffered.
  virtual int WriteData(CQ8Data* data);
  // Reads the object's keys from the current record. Base: 0.
  virtual int ReadData(CQ8Data* data);
  // True drops the current record from a full rewrite. Base: false.
  virtual bool IsSkipRecord(CQ8Data* data);
  // Base: 0.
  virtual int SetSaveFieldName(Q8CdDB* statement, const char* suffix);
  // Prepares a new record set before a multi-object file is read into it. Base: 0.
  virtual int InitData(CQ8Data* data);
  // Base: kQ8Missing.
  virtual int GetSyntaxTableName(std::string* out);
  // Base: kQ8Missing.
  virtual int GetTableID(std::string* out);
  // Base: 0, the text left unchanged.
  virtual int GetSelectSqlSyntaxID(Q8CdDB* statement, std::string* out);
  // Base: the empty text into *out (when given); returns out's text, or null without one.
  virtual const char* GetIDFieldName(std::string* out);
  // Base: 0.
  virtual int SetKeyValues(Q8CdDB* statement);
  // Base: as GetIDFieldName.
  virtual const char* GetParamID(std::string* out);
  // Stores a database column's value. Base: kQ8UnknownKey.
  virtual int SetDBValue(const char* column, const char* value);
  // Dependent rows of other tables. Base: 0, except UpdateSubDB, which runs InsertSubDB:
  // dependent rows are saved by replacing them.
  virtual int SelectSubDB();
  virtual int InsertSubDB();
  virtual int UpdateSubDB();
  virtual int DeleteSubDB();

  // Stores the id written "%d" through the id's Set: its result (-203 for ten or more digits,
  // keeping the old id).
  int SetObjID(int id);
  // The id as a number; 0 when empty.
  int GetObjID() const;
  const CQ8Id& id() const { return id_; }
  CQ8Id& id() { return id_; }

  bool select_sub() const { return select_sub_; }
  bool update_sub() const { return update_sub_; }
  // When false, a read from a data file sets only the id (ReadData is skipped).
  bool read_body() const { return read_body_; }
  void set_read_body(bool on) { read_body_ = on; }
  // When false, lists load only ids.
  bool detail() const { return detail_; }
  void set_detail(bool on) { detail_ = on; }

  // The binding to a data-file slot: the slot index (-1 when unbound) and the tag of the
  // transaction that owns the slot (0 when unbound). Set by the transaction's opens.
  int slot_index() const { return slot_index_; }
  int transaction_tag() const { return transaction_tag_; }

 private:
  friend class CQ8DataIOFile;

  CQ8Id id_;
  bool select_sub_ = true;
  bool update_sub_ = true;
  int slot_index_ = -1;
  int transaction_tag_ = 0;
  bool read_body_ = true;
  bool detail_ = true;
};

// A record of a data file named at run time rather than by its class: the store name it is given.
class CQ8NamedObject : public CQ8Object {
 public:
  explicit CQ8NamedObject(std::string store) : store_(std::move(store)) {}
  int GetStoreName(std::string* out) override {
    *out = store_;
    return 0;
  }

 private:
  std::string store_;
};
