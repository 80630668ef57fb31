// The record set's reader and writer: whole files read into records, items and groups, the byte
// range of each record, and the records written back with the byte shift of the rewrite.
#include "core/object/cq8data.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/core/object/cq8data_fixture.h"
#include "tests/test_util.h"

namespace {

using std::string;
using namespace cq8data;
using q8test::DataFile;
using q8test::Dump;
using q8test::Escape;
using q8test::Ids;

// -------------------------------------------------------------------------------------------
// Reading and writing whole files.

struct FileCase {
  const char* name;
  string input;
  int rc;
  string records;  // Dump() after the read
  string written;  // the file after a full rewrite
};

void RunFileCases(const std::vector<FileCase>& cases) {
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    DataFile file(c.input);
    EXPECT_EQ(file.Parse(), c.rc);
    EXPECT_EQ(Dump(file.data()), c.records);
    EXPECT_EQ(file.Rewrite(), c.written);
  }
}

TEST(CQ8DataFile, ReadsAndWritesRecordLines) {
  RunFileCases({
      {"the example record, byte for byte",
       "object 3\r\nmemo=a\r\n\tb\r\nkind=\r\nobject users\r\n_item=5\r\n_item=7\r\nend\r\nend\r\n",
       0, "[3] memo=a\\nb kind= <users:5,7>",
       "object 3\r\nmemo=a\r\n\tb\r\nkind=\r\nobject "
       "users\r\n_item=5\r\n_item=7\r\nend\r\nend\r\n"},
      {"LF line ends are written as CR LF", "object 1\nk=v\nend\nobject 2\nend\n", 0,
       "[1] k=v ; [2]", "object 1\r\nk=v\r\nend\r\nobject 2\r\nend\r\n"},
      {"a value ending in LF keeps it", "object 1\nk=a\n\t\nend\n", 0, "[1] k=a\\n",
       "object 1\r\nk=a\r\n\t\r\nend\r\n"},
      {"a CR inside a value is read, and dropped by the writer", "object 1\nk=a\rb\r\nend\n", 0,
       "[1] k=a\\rb", "object 1\r\nk=ab\r\nend\r\n"},
      {"continuations keep blanks after the TAB", "object 1\nk=a\n\t  b\n\tc\nend\n", 0,
       "[1] k=a\\n  b\\nc", "object 1\r\nk=a\r\n\t  b\r\n\tc\r\nend\r\n"},
      {"a TAB line before the first item is an item", "object 1\n\tb=2\nk=v\n\tc\nend\n", 0,
       "[1] \\tb=2 k=v\\nc", "object 1\r\n\tb=2\r\nk=v\r\n\tc\r\nend\r\n"},
      {"leading blanks of every line are dropped, TABs stay",
       "  object 1\n   k=v\n   \tx\n \t y\n   end\n", 0, "[1] k=v\\nx\\n y",
       "object 1\r\nk=v\r\n\tx\r\n\t y\r\nend\r\n"},
      {"duplicate keys are both kept and written", "object 1\na=1\nb=2\na=3\nend\n", 0,
       "[1] a=1 b=2 a=3", "object 1\r\na=1\r\nb=2\r\na=3\r\nend\r\n"},
      {"duplicate ids are both kept", "object 2\nk=a\nend\nobject 2\nk=b\nend\n", 0,
       "[2] k=a ; [2] k=b", "object 2\r\nk=a\r\nend\r\nobject 2\r\nk=b\r\nend\r\n"},
      {"ids compare as text: 01 and 1 are two records", "object 01\nend\nobject 1\nend\n", 0,
       "[01] ; [1]", "object 01\r\nend\r\nobject 1\r\nend\r\n"},
      {"lines outside records are ignored", "junk\nk=v\nend\nobject 1\nend\nmore=1\n", 0, "[1]",
       "object 1\r\nend\r\n"},
  });
}

TEST(CQ8DataFile, ReadsObjectAndEndLines) {
  RunFileCases({
      {"no id gives record 1", "object\nend\n", 0, "[1]", "object 1\r\nend\r\n"},
      {"a blank after object and still no id", "object \nend\n", 0, "[1]", "object 1\r\nend\r\n"},
      {"a third token is ignored", "object 12 extra\nend\n", 0, "[12]", "object 12\r\nend\r\n"},
      {"runs of blanks separate tokens", "object    7   x\nend\n", 0, "[7]", "object 7\r\nend\r\n"},
      {"a TAB does not separate tokens", "object\t12\nk=v\nend\n", kQ8NotFound, "", ""},
      {"objects is no record line", "objects 5\nk=v\nend\n", kQ8NotFound, "", ""},
      {"end with a blank and text closes", "object 1\nend of it\nobject 2\nend\n", 0, "[1] ; [2]",
       "object 1\r\nend\r\nobject 2\r\nend\r\n"},
      {"end=1 is an item", "object 1\nend=1\nendx\nend\n", 0,
       "[1] end=1 endx=", "object 1\r\nend=1\r\nendx=\r\nend\r\n"},
      {"end followed by a CR before the CR LF is an item", "object 1\nend\r\r\nend\n", 0,
       "[1] end\\r=", "object 1\r\nend\r=\r\nend\r\n"},
      {"a last record without end is kept", "object 1\nk=v\n", 0, "[1] k=v",
       "object 1\r\nk=v\r\nend\r\n"},
      {"a last line without LF is ignored", "object 1\nk=v\nend", 0, "[1] k=v",
       "object 1\r\nk=v\r\nend\r\n"},
      {"a missing end makes the next record a group",
       "object 1\na=1\nobject 2\nb=2\nend\nc=3\nend\n", 0, "[1] a=1 c=3 <2:2>",
       "object 1\r\na=1\r\nc=3\r\nobject 2\r\n_item=2\r\nend\r\nend\r\n"},
      {"an empty file", "", kQ8NotFound, "", ""},
      {"a file without an object line", "k=v\n\n  \nend\n", kQ8NotFound, "", ""},
  });
}

TEST(CQ8DataFile, ReadsGroups) {
  RunFileCases({
      {"entries keep their order and duplicates",
       "object 1\nobject g\n_item=5\n_item=5\nend\nend\n", 0, "[1] <g:5,5>",
       "object 1\r\nobject g\r\n_item=5\r\n_item=5\r\nend\r\nend\r\n"},
      {"the key of an entry line is not kept", "object 1\nobject g\nx=7\n9\nend\nend\n", 0,
       "[1] <g:7,>", "object 1\r\nobject g\r\n_item=7\r\n_item=\r\nend\r\nend\r\n"},
      {"an unnamed group", "object 1\nobject\n_item=1\nend\nend\n", 0, "[1] <:1>",
       "object 1\r\nobject \r\n_item=1\r\nend\r\nend\r\n"},
      {"any line starting with object opens a group", "object 1\nobjectkey=1 name\nend\nend\n", 0,
       "[1] <name:>", "object 1\r\nobject name\r\nend\r\nend\r\n"},
      {"an object line inside a group opens the next group",
       "object 1\nobject a\n_item=1\nobject b\n_item=2\nend\nk=v\nend\n", 0, "[1] k=v <a:1> <b:2>",
       "object 1\r\nk=v\r\nobject a\r\n_item=1\r\nend\r\nobject b\r\n_item=2\r\nend\r\nend\r\n"},
      {"a TAB line in a group continues the record's last item",
       "object 1\nk=a\nobject g\n\tb\n_item=1\nend\nend\n", 0, "[1] k=a\\nb <g:1>",
       "object 1\r\nk=a\r\n\tb\r\nobject g\r\n_item=1\r\nend\r\nend\r\n"},
      {"a TAB line in a group before any item is an entry", "object 1\nobject g\n\tx=3\nend\nend\n",
       0, "[1] <g:3>", "object 1\r\nobject g\r\n_item=3\r\nend\r\nend\r\n"},
      {"a CR inside a group value is read, and dropped by the writer",
       "object 1\nobject g\n_item=a\rb\r\nend\nend\n", 0, "[1] <g:a\\rb>",
       "object 1\r\nobject g\r\n_item=ab\r\nend\r\nend\r\n"},
  });
}

// How an item line splits into key and value. A line that begins with "=" has its value counted
// from the start of the line, which lands on the "=" that ends the key (one leading "=") or
// inside the key (more): it holds the key and an empty value, and it reads as the writer's line
// for that item, the key and "=", would read. A NUL ends a line's text, as keys, values and ids
// are NUL-terminated texts everywhere else in the system.
TEST(CQ8DataFile, SplitsItemLines) {
  struct Case {
    string line;
    string records;  // Dump() of "object 1", "a=1", the line, "z=after", "end"
  };
  const Case kCases[] = {
      {"k=", "[1] a=1 k= z=after"},
      {"k==x", "[1] a=1 k==x z=after"},
      {"k=a=b", "[1] a=1 k=a=b z=after"},
      {"k", "[1] a=1 k= z=after"},
      {"a b=c d", "[1] a=1 a b=c d z=after"},
      {"", "[1] a=1 z=after"},
      {"   ", "[1] a=1 z=after"},
      // Lines beginning with "=".
      {"=k=x", "[1] a=1 k= z=after"},
      {"=k", "[1] a=1 k= z=after"},
      {"==k=x", "[1] a=1 k= z=after"},
      {"===key=value=x", "[1] a=1 key= z=after"},
      {"=", "[1] a=1 z=after"},
      {"===", "[1] a=1 z=after"},
      {"=   =x", "[1] a=1 z=after"},
      {"= k=x", "[1] a=1 k= z=after"},
      {"=\tx=y", "[1] a=1\\nx= z=after"},     // as "\tx=": a continuation
      {"=object g=x", "[1] a=1 <g=:after>"},  // as "object g=": a group
      {"=end x", "[1] a=1"},                  // as "end x=": the record's end
      {"=end", "[1] a=1 end= z=after"},
      // Lines holding a NUL.
      {string("k=a\0b", 5), "[1] a=1 k=a z=after"},
      {string("k\0=x", 4), "[1] a=1 k= z=after"},
      {string("\0k=x", 4), "[1] a=1 z=after"},
      {string("\0object x", 9), "[1] a=1 z=after"},
      {string("\t\0x", 3), "[1] a=1\\n z=after"},
      {string("end\0x", 5), "[1] a=1"},
      {string("object\0x g", 10), "[1] a=1 <:after>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Escape(c.line));
    const string input = "object 1\na=1\n" + c.line + "\nz=after\nend\n";
    DataFile file(input);
    ASSERT_EQ(file.Parse(), 0);
    EXPECT_EQ(Dump(file.data()), c.records);
    // The rewritten file reads back the same.
    DataFile again(file.Rewrite());
    ASSERT_EQ(again.Parse(), 0);
    EXPECT_EQ(Dump(again.data()), c.records);
  }
}

TEST(CQ8DataFile, ReadsObjectLinesUpToANul) {
  RunFileCases({
      {"the id ends at the NUL", string("object 5\0junk\nk=v\nend\n", 22), 0, "[5] k=v",
       "object 5\r\nk=v\r\nend\r\n"},
      {"a NUL inside object is no record line", string("obj\0ect 5\nend\n", 14), kQ8NotFound, "",
       ""},
  });
}

TEST(CQ8DataFile, CutsNamesTo63Bytes) {
  const string long70(70, 'x');
  const string cut(63, 'x');
  RunFileCases({
      {"id", "object " + long70 + "\nend\n", 0, "[" + cut + "]", "object " + cut + "\r\nend\r\n"},
      {"key, with the value after the whole key", "object 1\n" + long70 + "=v\nend\n", 0,
       "[1] " + cut + "=v", "object 1\r\n" + cut + "=v\r\nend\r\n"},
      {"group name", "object 1\nobject " + long70 + "\nend\nend\n", 0, "[1] <" + cut + ":>",
       "object 1\r\nobject " + cut + "\r\nend\r\nend\r\n"},
  });
}

TEST(CQ8DataFile, ReadsLinesLongerThanItsBuffers) {
  // Lines of 2048 bytes and more, and lines across the 8192-byte chunks, are read whole.
  const string value(20000, 'v');
  const string filler(8190, 'f');
  DataFile file(filler + "\n   object 1\nk=" + value + "\n\t" + value + "\nend\n");
  ASSERT_EQ(file.Parse(), 0);
  string got;
  ASSERT_EQ(file.data().GetItem("k", &got), 0);
  EXPECT_EQ(got, value + "\n" + value);
  // The blanks before "object" straddle the chunk boundary and are not part of the record.
  EXPECT_EQ(file.data().current_record()->start, 8194);
}

// A record's byte range is what an in-place save overwrites: it starts at the first byte of its
// "object" line (after dropped blanks) and ends just after the LF of its "end" line.
TEST(CQ8DataFile, KeepsEachRecordsByteRange) {
  struct Case {
    const char* name;
    string input;
    std::vector<std::pair<int64_t, int64_t>> ranges;
  };
  const Case kCases[] = {
      {"CR LF lines", "object 1\r\nk=v\r\nend\r\n  object 2\r\nend\r\n", {{0, 20}, {22, 37}}},
      {"LF lines and blank lines between",
       "\nobject 1\nend\n\n\nobject 2\nend\n",
       {{1, 14}, {16, 29}}},
      {"an open last record ends with the file",
       "object 1\nend\nobject 2\nk=v\nend",
       {{0, 13}, {13, 29}}},
      {"a group's end is not the record's", "object 1\nobject g\nend\nend\n", {{0, 26}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DataFile file(c.input);
    ASSERT_EQ(file.Parse(), 0);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (file.data().MoveFirst(); file.data().current_record(); file.data().MoveNext()) {
      got.emplace_back(file.data().current_record()->start, file.data().current_record()->end);
    }
    EXPECT_EQ(got, c.ranges);
  }
  // Read from a file in the writer's form, each range holds exactly that record's bytes.
  const string canonical =
      "object 1\r\nk=v\r\nend\r\nobject 2\r\nobject g\r\n_item=1\r\nend\r\nend\r\n";
  DataFile file(canonical);
  ASSERT_EQ(file.Parse(), 0);
  const CQ8Record* first = file.data().current_record();
  EXPECT_EQ(canonical.substr(first->start, first->end - first->start),
            "object 1\r\nk=v\r\nend\r\n");
  file.data().MoveNext();
  const CQ8Record* second = file.data().current_record();
  EXPECT_EQ(canonical.substr(second->start, second->end - second->start),
            "object 2\r\nobject g\r\n_item=1\r\nend\r\nend\r\n");
}

TEST(CQ8DataFile, ReadsOneRecordById) {
  const string three = "object 1\nk=a\nend\nobject 2\nk=b\nend\nobject 2\nk=c\nend\n";
  const string id63(63, '7');
  // A group named like the wanted id inside a record that is passed over stays a group.
  const string grouped =
      "object 2\nobject 3\n_item=1\nend\nobject 3\nend\nend\nobject 3\nk=real\nend\n";
  struct Case {
    const char* name;
    string input;
    const char* wanted;
    int rc;
    string current;  // the current record's id after the read
    string records;
  };
  const Case kCases[] = {
      {"the first of two equal ids", three, "2", 0, "2", "[2] k=b"},
      {"an absent id", three, "9", kQ8NotFound, "", ""},
      {"ids compare as text", three, "02", kQ8NotFound, "", ""},
      {"an empty id reads all", three, "", 0, "1", "[1] k=a ; [2] k=b ; [2] k=c"},
      {"an object line without id is no match for 1", "object\nend\n", "1", kQ8NotFound, "", ""},
      {"groups of passed records", grouped, "3", 0, "3", "[3] k=real"},
      {"the wanted record open at the end", "object 1\nend\nobject 2\nk=v\n", "2", 0, "2",
       "[2] k=v"},
      {"an id of more than 63 bytes is found as it is kept",
       "object " + string(70, '7') + "\nend\n", id63.c_str(), 0, id63, "[" + id63 + "]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DataFile file(c.input);
    EXPECT_EQ(file.Parse(c.wanted), c.rc);
    const CQ8Record* current = file.data().current_record();
    EXPECT_EQ(current ? current->id : "", c.current);
    EXPECT_EQ(Dump(file.data()), c.records);
  }
  DataFile file(three);
  ASSERT_EQ(file.Parse("2"), 0);
  EXPECT_EQ(file.data().current_record()->start, 17);
  EXPECT_EQ(file.data().current_record()->end, 34);
  EXPECT_EQ(file.data().highest_id(), 2);
}

TEST(CQ8DataFile, TakesTheHighestNumericId) {
  struct Case {
    string input;
    int highest;
  };
  const Case kCases[] = {
      {"object 01\nend\nobject 7\nend\nobject 3\nend\n", 7},
      {"object x\nend\n", 0},
      {"object 12abc\nend\n", 12},
      {"object 99999999999\nend\n", INT_MAX},
      // A first record sets the highest id, also below 0.
      {"object -5\nend\n", -5},
  };
  for (const Case& c : kCases) {
    DataFile file(c.input);
    ASSERT_EQ(file.Parse(), 0);
    EXPECT_EQ(file.data().highest_id(), c.highest) << c.input;
  }
}

TEST(CQ8DataFile, ReportsReaderFailures) {
  DataFile file("object 1\nend\n");
  EXPECT_EQ(file.data().ParseFile(nullptr, nullptr), kQ8NoReadBuffer);
  CQ8ReadBuffer none;
  EXPECT_EQ(file.data().ParseFile(&none, nullptr), kQ8NoReadBuffer);

  platform::ScopedTestEnv env;
  env.FailNext(platform::Op::kSeek, platform::Error::kIoError);
  EXPECT_EQ(file.Parse(), kQ8SeekFailed);
  EXPECT_EQ(file.data().GetRecordCount(), 0);
  // A failed read is no end of the file, neither at the first chunk nor at a later one.
  env.FailNext(platform::Op::kRead, platform::Error::kIoError);
  EXPECT_EQ(file.Parse(), kQ8OpenFailed);
  EXPECT_EQ(file.Parse(), 0);
  EXPECT_EQ(Dump(file.data()), "[1]");

  string big;
  for (int id = 1; id <= 400; ++id)
    big += "object " + std::to_string(id) + "\nk=" + string(40, 'v') + "\nend\n";
  DataFile many(big);
  env.FailNext(platform::Op::kRead, platform::Error::kIoError, "", 1, /*skip=*/1);
  EXPECT_EQ(many.Parse(), kQ8OpenFailed);
}

TEST(CQ8DataFile, AppendsToRecordsAlreadyHeld) {
  // A list that reads a second file into the same record set has its records appended after the
  // current one.
  DataFile file("object 5\nend\n");
  file.data().AddRecord("1", false);
  file.data().AddRecord("2", false);
  file.data().MoveFirst();
  ASSERT_EQ(file.Parse(), 0);
  EXPECT_EQ(Ids(file.data()), "1 5 2");
  EXPECT_EQ(file.data().GetRecordID(), 1);
}

// -------------------------------------------------------------------------------------------
// The writer and the byte shift.

TEST(CQ8DataWriter, WritesTheExampleRecordMadeInMemory) {
  DataFile file("");
  CQ8Data& d = file.data();
  ASSERT_EQ(d.AddRecord("3", false), 0);
  ASSERT_EQ(d.SetItem("memo", "a\nb"), 0);
  ASSERT_EQ(d.SetItem("kind", "", false), 0);
  ASSERT_EQ(d.SetItem("gone", ""), 0);  // omit-empty adds nothing
  ASSERT_EQ(d.AddGroupId("users", 5, false), 0);
  ASSERT_EQ(d.AddGroupId("users", 7, false), 0);
  EXPECT_EQ(file.Rewrite(),
            "object 3\r\n"
            "memo=a\r\n"
            "\tb\r\n"
            "kind=\r\n"
            "object users\r\n"
            "_item=5\r\n"
            "_item=7\r\n"
            "end\r\n"
            "end\r\n");
  // A record made in memory has no old bytes: its whole length is a shift.
  EXPECT_EQ(d.byte_shift(), 71);
}

TEST(CQ8DataWriter, FormatsItemAndGroupLines) {
  struct Case {
    const char* value;
    bool removed;
    string line;
  };
  const Case kCases[] = {
      {"v", false, "k=v\r\n"},
      {"", false, "k=\r\n"},
      {"a\nb\n", false, "k=a\r\n\tb\r\n\t\r\n"},
      {"a\r\nb\rc", false, "k=a\r\n\tbc\r\n"},
      {"", true, ""},
  };
  for (const Case& c : kCases) {
    DataFile file("");
    file.data().AddRecord("1", false);
    if (c.removed) file.data().SetItem("k", "v");
    file.data().SetItem("k", c.value, c.removed);
    EXPECT_EQ(file.Rewrite(), "object 1\r\n" + c.line + "end\r\n") << Escape(c.value);
  }
  // A group entry is one line: CR and LF leave its value, so that no value can end the group
  // and forge records of its own behind it.
  DataFile file("");
  file.data().AddRecord("1", false);
  file.data().AddGroupValue("g", "1", false);
  file.data().AddGroupValue("g", "a\nb", false);
  file.data().AddGroupValue("g", "a\r\nend\r\nobject 99\r\nlevel=1", false);
  const string written = file.Rewrite();
  EXPECT_EQ(written,
            "object 1\r\nobject g\r\n_item=1\r\n_item=ab\r\n_item=aendobject 99level=1\r\n"
            "end\r\nend\r\n");
  DataFile again(written);
  ASSERT_EQ(again.Parse(), 0);
  EXPECT_EQ(Ids(again.data()), "1");
}

class RecordSkipper : public CQ8RecordSkipper {
 public:
  explicit RecordSkipper(const char* id) : id_(id) {}
  bool IsSkipRecord(CQ8Data* record) override { return record->CompareId(id_) == 0; }

 private:
  const char* id_;
};

TEST(CQ8DataWriter, LeavesOutRemovedItemsDeletedAndSkippedRecords) {
  DataFile file("object 1\r\na=1\r\nb=2\r\nend\r\nobject 2\r\nend\r\nobject 3\r\nend\r\n");
  CQ8Data& d = file.data();
  ASSERT_EQ(file.Parse(), 0);
  ASSERT_EQ(d.SetItem("a", ""), 0);
  EXPECT_EQ(d.GetItemCount(), 2);
  ASSERT_EQ(d.MarkDeleted(3), 0);
  d.MoveFirst();
  ASSERT_TRUE(platform::SetFilePointer(d.handle(), 0, platform::Whence::kBegin));
  RecordSkipper skip2("2");
  ASSERT_EQ(d.WriteRecords(nullptr, &skip2), 0);
  ASSERT_TRUE(platform::SetEndOfFile(d.handle()));
  EXPECT_EQ(file.contents(), "object 1\r\nb=2\r\nend\r\n");
  EXPECT_EQ(d.current_record(), nullptr);  // a full write runs past the last record
}

TEST(CQ8DataWriter, KeepsTheByteShiftOfRewrittenAndDroppedRecords) {
  // Records of 20, 15 and 15 bytes at 0, 20 and 35.
  DataFile file("object 1\r\nk=v\r\nend\r\nobject 2\r\nend\r\nobject 3\r\nend\r\n");
  CQ8Data& d = file.data();
  ASSERT_EQ(file.Parse(), 0);
  EXPECT_EQ(d.byte_shift(), 0);
  // Record 1 grows by 3 bytes.
  ASSERT_EQ(d.SetItem("k", "vvvv"), 0);
  EXPECT_EQ(file.WriteCurrent("1"), "object 1\r\nk=vvvv\r\nend\r\n");
  EXPECT_EQ(d.byte_shift(), 3);
  EXPECT_EQ(d.GetRecordID(), 1);  // a single record leaves the cursor on it
  // Record 2 is deleted in place: nothing is written and its 15 bytes go.
  ASSERT_EQ(d.MarkDeleted(2), 0);
  EXPECT_EQ(file.WriteCurrent("2"), "");
  EXPECT_EQ(d.byte_shift(), -12);
  // Written under another id text.
  d.MoveLast();
  EXPECT_EQ(file.WriteCurrent("30"), "object 30\r\nend\r\n");
  EXPECT_EQ(d.byte_shift(), -11);
}

TEST(CQ8DataWriter, ReportsAFailedWrite) {
  DataFile file("object 1\nk=v\nend\n");
  ASSERT_EQ(file.Parse(), 0);
  platform::ScopedTestEnv env;
  env.FailNext(platform::Op::kWrite, platform::Error::kDiskFull);
  EXPECT_EQ(file.data().WriteRecords(nullptr, nullptr), kQ8WriteFailed);
}

TEST(CQ8DataWriter, WritesInSortedOrder) {
  DataFile file("object 1\nd=b\nend\nobject 2\nd=a\nend\n");
  ASSERT_EQ(file.Parse(), 0);
  ASSERT_EQ(file.data().AddSortKey("d"), 0);
  ASSERT_EQ(file.data().Sort(), 0);
  EXPECT_EQ(file.Rewrite(), "object 2\r\nd=a\r\nend\r\nobject 1\r\nd=b\r\nend\r\n");
}

}  // namespace
