/*
 * Reads single objects out of record files and checks what the CQ8Object base does when a subclass
 * overrides nothing. The reading tests put a file for a store, call Read with an id or without
 * one, and compare the result code, text and id left in the Note. The later tests need no file:
 * they set ids, call the base operations directly and delete through a base pointer.
 */
#include "core/object/cq8object.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/object/cq8dataio.h"
#include "tests/core/object/store_fixture.h"

namespace q8test {
namespace {

using std::string;

class ObjectReadTest : public StoreTest {};

TEST_F(ObjectReadTest, ReadById) {
  // The wanted record stands second, so Read(5) has to pass over record 2 to find it.
  Put("notes", NoteRecord("2", "two") + NoteRecord("5", "five"));
  Note note;
  note.text = "stale";
  EXPECT_EQ(note.Read(5), 0);
  EXPECT_EQ(note.text, "five");
  EXPECT_EQ(note.GetObjID(), 5);
  // An id the file lacks: cleared, with the asked id set.
  note.text = "stale";
  // Id 3 lies between the ids on file, so neither neighbour may be taken for it.
  EXPECT_EQ(note.Read(3), kQ8NotFound);
  EXPECT_EQ(note.text, "");
  EXPECT_STREQ(note.id().Get(), "3");
  // The reading transaction is gone; the object reads again in a fresh one.
  EXPECT_EQ(note.Read(2), 0);
  EXPECT_EQ(note.text, "two");
}

TEST_F(ObjectReadTest, ReadFirstRecord) {
  struct Case {
    const char* name;
    const char* bytes;  // nullptr: no file
    int result;
    string text;
    int id;
  };
  // Without an id the order in the file decides, not the smallest id: object 4 stands before
  // object 1, so text "a" and id 4 are expected. Where no record is found the id ends as 0.
  const Case kCases[] = {
      {"first of several", "object 4\r\ntext=a\r\nend\r\nobject 1\r\ntext=b\r\nend\r\n", 0, "a", 4},
      {"missing file", nullptr, kQ8NotFound, "", 0},
      {"empty file", "", kQ8NotFound, "", 0},
      {"no record", "junk only\n", kQ8NotFound, "", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory. Without this the "missing file" case would read the file left
    // by the case before it.
    platform::Remove(File("q8app"));
    if (c.bytes) Put("q8app", c.bytes);
    Note settings("q8app");
    // Preset so that the not-found cases show the text being cleared, not merely left empty.
    settings.text = "stale";
    EXPECT_EQ(settings.Read(), c.result);
    EXPECT_EQ(settings.text, c.text);
    EXPECT_EQ(settings.GetObjID(), c.id);
  }
}

TEST_F(ObjectReadTest, ReadBodyOffSetsOnlyTheId) {
  Put("notes", NoteRecord("7", "seven"));
  Note note;
  note.set_read_body(false);
  note.text = "kept";
  EXPECT_EQ(note.Read(7), 0);
  EXPECT_EQ(note.GetObjID(), 7);
  EXPECT_EQ(note.reads, 0);
  EXPECT_EQ(note.text, "");  // cleared before the read, and the body never read
}

TEST_F(ObjectReadTest, ReadFailureOfTheBodyIsReturned) {
  Put("notes", NoteRecord("7", "seven"));
  Note note;
  note.read_failure = kValueInvalid;
  // The code from reading the body comes back unchanged, not turned into kQ8NotFound.
  EXPECT_EQ(note.Read(7), kValueInvalid);
}

TEST_F(ObjectReadTest, ClassWithoutStore) {
  Note plain("");
  EXPECT_EQ(plain.Read(1), kQ8NoStore);
  EXPECT_EQ(plain.Read(), kQ8NoStore);
  CQ8DataIO io;
  EXPECT_EQ(io.OpenCreate(&plain), kQ8NoStore);
  EXPECT_EQ(io.RemoveFile(&plain), kQ8NoStore);
}

TEST(CQ8ObjectId, SetAndGet) {
  CQ8Object object;
  EXPECT_EQ(object.GetObjID(), 0);  // empty
  // Nine digits, the longest id tried here that is accepted; the ten-digit one below is refused.
  EXPECT_EQ(object.SetObjID(123456789), 0);
  EXPECT_EQ(object.GetObjID(), 123456789);
  EXPECT_EQ(object.SetObjID(-42), 0);
  EXPECT_STREQ(object.id().Get(), "-42");
  // Ten digits do not fit an id: refused, the old id kept.
  EXPECT_EQ(object.SetObjID(1234567890), kValueTooManyDigits);
  EXPECT_EQ(object.GetObjID(), -42);
}

// The defaults that subclasses rely on when they do not override an operation.
TEST(CQ8ObjectDefaults, Table) {
  CQ8Object object;
  string out = "x";
  struct Case {
    const char* name;
    int result;
    int expected;
  };
  // The calls run while this array is built, in the order listed and on one object, before the
  // first comparison. The null arguments also show that these defaults work without a database or
  // data object.
  const Case kCases[] = {
      {"SetValue", object.SetValue("k", "v"), kQ8NotOffered},
      {"WriteData", object.WriteData(nullptr), kQ8NotOffered},
      {"ReadData", object.ReadData(nullptr), 0},
      {"InitData", object.InitData(nullptr), 0},
      {"GetStoreName", object.GetStoreName(&out), kQ8NoStore},
      {"GetIndexTableName", object.GetIndexTableName(&out), kQ8NoStore},
      {"GetSyntaxTableName", object.GetSyntaxTableName(&out), kQ8Missing},
      {"GetTableID", object.GetTableID(&out), kQ8Missing},
      {"SetDBValue", object.SetDBValue("c", "v"), kQ8UnknownKey},
      {"SetFieldValues", object.SetFieldValues(nullptr), 0},
      {"SetKeyValues", object.SetKeyValues(nullptr), 0},
      {"SetSaveFieldName", object.SetSaveFieldName(nullptr, "00001"), 0},
      {"GetSelectSqlSyntaxID", object.GetSelectSqlSyntaxID(nullptr, &out), 0},
      {"SelectSubDB", object.SelectSubDB(), 0},
      {"InsertSubDB", object.InsertSubDB(), 0},
      {"DeleteSubDB", object.DeleteSubDB(), 0},
      // The database forms ask the object for its stores first.
      {"SelectDB", object.SelectDB(), kQ8Missing},
      {"InsertDB", object.InsertDB(0, nullptr), kQ8NoStore},
      {"UpdateSubDB", object.UpdateSubDB(), 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.result, c.expected) << c.name;
  EXPECT_EQ(out, "x");  // GetSelectSqlSyntaxID leaves the text alone
  EXPECT_FALSE(object.IsSkipRecord(nullptr));
  EXPECT_EQ(object.GetName(), nullptr);
  EXPECT_STREQ(object.GetIDFieldName(&out), "");
  EXPECT_EQ(out, "");
  // Refilled because GetIDFieldName has just emptied it; otherwise a GetParamID that merely
  // returned the old text would pass too.
  out = "y";
  EXPECT_STREQ(object.GetParamID(&out), "");
  EXPECT_EQ(object.GetIDFieldName(nullptr), nullptr);
  EXPECT_TRUE(object.select_sub());
  object.SetSelectSub(false);
  EXPECT_FALSE(object.select_sub());
  EXPECT_TRUE(object.read_body());
  EXPECT_TRUE(object.detail());
  EXPECT_EQ(object.slot_index(), -1);
  EXPECT_EQ(object.transaction_tag(), 0);
}

TEST(CQ8ObjectDelete, ThroughBasePointer) {
  // Its destructor reports through a flag the test owns, which is declared before the pointer and
  // so outlives the object.
  class Tracked : public CQ8Object {
   public:
    explicit Tracked(bool* gone) : gone_(gone) {}
    ~Tracked() override { *gone_ = true; }

   private:
    bool* gone_;
  };
  bool gone = false;
  std::unique_ptr<CQ8Object> object = std::make_unique<Tracked>(&gone);
  // Deletes through CQ8Object*, so the flag is set only because the base destructor is virtual.
  object.reset();
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace q8test
