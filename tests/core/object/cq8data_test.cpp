#include "core/object/cq8data.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/test_util.h"

namespace {

using std::string;
using namespace cq8data;

// A data file in a fresh directory, held open for update as a transaction holds it.
class DataFile {
 public:
  explicit DataFile(const string& bytes) : path_(dir_.Sub("data")) {
    q8test::WriteFileBytes(path_, bytes);
    buffer_.bytes.reset(new char[kReadChunk]);
    const platform::Handle h =
        platform::CreateFile(path_, platform::kAccessReadWrite, platform::kShareNone,
                             platform::Disposition::kOpenExisting);
    EXPECT_NE(h, platform::kInvalidHandle);
    data_.set_handle(h);
  }
  ~DataFile() { platform::CloseHandle(data_.handle()); }

  CQ8Data& data() { return data_; }
  int Parse(const char* wanted = nullptr) { return data_.ParseFile(&buffer_, wanted); }

  // A full rewrite of the file, as a transaction's save does it; the file's bytes afterwards.
  string Rewrite() {
    EXPECT_TRUE(platform::SetFilePointer(data_.handle(), 0, platform::Whence::kBegin));
    data_.MoveFirstSorted();
    EXPECT_EQ(data_.WriteRecords(nullptr, nullptr), 0);
    EXPECT_TRUE(platform::SetEndOfFile(data_.handle()));
    return contents();
  }
  string contents() const { return q8test::ReadFileBytes(path_); }
  // The current record alone, written under idText to an empty file; that file's bytes.
  string WriteCurrent(const char* idText) {
    EXPECT_TRUE(platform::SetFilePointer(data_.handle(), 0, platform::Whence::kBegin));
    EXPECT_TRUE(platform::SetEndOfFile(data_.handle()));
    EXPECT_EQ(data_.WriteRecords(idText, nullptr), 0);
    return q8test::ReadFileBytes(path_);
  }

 private:
  q8test::TempDir dir_;
  string path_;
  CQ8ReadBuffer buffer_;
  CQ8Data data_;
};

string Escape(const string& text) {
  string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

// Calls fn for every record in list order (or sorted order), then puts the cursor back on the
// record it was on.
template <typename F>
void ForEachRecord(CQ8Data& data, bool sorted, F fn) {
  const CQ8Record* was = data.current_record();
  sorted ? data.MoveFirstSorted() : data.MoveFirst();
  for (const CQ8Record* r; (r = data.current_record()) != nullptr;
       sorted ? data.MoveNextSorted() : data.MoveNext()) {
    fn(*r);
  }
  for (data.MoveFirst(); data.current_record() != was; data.MoveNext()) {
  }
}

// Every record in list order: "[id] key=value ... <group:entry,entry>", records joined by " ; ".
// A removed item is shown with "!", a deleted record with "*".
string Dump(CQ8Data& data) {
  string out;
  ForEachRecord(data, false, [&](const CQ8Record& r) {
    if (!out.empty()) out += " ; ";
    out += (r.deleted ? "*[" : "[") + Escape(r.id) + "]";
    for (size_t i = 0; i < r.item_count(); ++i) {
      out += string(" ") + (r.removed(i) ? "!" : "") + Escape(string(r.key(i))) + "=" +
             Escape(string(r.value(i)));
    }
    for (size_t g = 0; g < r.group_count(); ++g) {
      out += " <" + Escape(string(r.group_name(g))) + ":";
      for (size_t i = 0; i < r.entry_count(g); ++i) {
        out += (i ? "," : "") + Escape(string(r.entry(g, i)));
      }
      out += ">";
    }
  });
  return out;
}

string Ids(CQ8Data& data, bool sorted = false) {
  string out;
  ForEachRecord(data, sorted, [&](const CQ8Record& r) { out += (out.empty() ? "" : " ") + r.id; });
  return out;
}

string SortedIds(CQ8Data& data) { return Ids(data, true); }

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
      {"a NUL inside object is no record line", string("obj\0ect 5\nend\n", 14), kQ8NotFound, "", ""},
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
  for (int id = 1; id <= 400; ++id) big += "object " + std::to_string(id) + "\nk=" + string(40, 'v') + "\nend\n";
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

// -------------------------------------------------------------------------------------------
// Records.

TEST(CQ8DataRecords, AddsRecordsAtTheHeadOrAfterTheCurrentOne) {
  CQ8Data d;
  EXPECT_EQ(d.AddRecord(nullptr, false), kQ8NullArgument);
  ASSERT_EQ(d.AddRecord("5", false), 0);
  EXPECT_EQ(d.highest_id(), 5);
  ASSERT_EQ(d.AddRecord("7", false), 0);
  ASSERT_EQ(d.AddRecord("2", true), 0);
  EXPECT_EQ(d.GetRecordID(), 2);
  ASSERT_EQ(d.AddRecord("3", false), 0);  // after the current one, 2
  EXPECT_EQ(Ids(d), "2 3 5 7");
  EXPECT_EQ(d.GetRecordCount(), 4);
  EXPECT_EQ(d.highest_id(), 7);
  ASSERT_EQ(d.AddRecord(string(70, '9').c_str(), false), 0);
  EXPECT_EQ(d.current_record()->id, string(63, '9'));
  EXPECT_EQ(d.highest_id(), INT_MAX);

  // A first record sets the highest id, whatever it was.
  CQ8Data e;
  ASSERT_EQ(e.AddRecord("-4", false), 0);
  EXPECT_EQ(e.highest_id(), -4);
}

TEST(CQ8DataRecords, MovesTheCursor) {
  CQ8Data d;
  EXPECT_EQ(d.MoveNext(), kQ8NotFound);
  EXPECT_EQ(d.GetRecordID(), -1);
  EXPECT_TRUE(d.IsDeleted());
  EXPECT_EQ(d.CompareId("1"), -1);
  d.MoveLast();
  EXPECT_EQ(d.current_record(), nullptr);
  d.AddRecord("1", false);
  d.AddRecord("02", false);
  d.MoveFirst();
  EXPECT_EQ(d.GetRecordID(), 1);
  EXPECT_EQ(d.MoveNext(), 0);
  EXPECT_EQ(d.GetRecordID(), 2);
  EXPECT_EQ(d.CompareId("02"), 0);
  EXPECT_NE(d.CompareId("2"), 0);
  EXPECT_EQ(d.MoveNext(), 0);
  EXPECT_EQ(d.current_record(), nullptr);
  EXPECT_EQ(d.MoveNext(), kQ8NotFound);
  d.MoveLast();
  EXPECT_EQ(d.GetRecordID(), 2);
}

TEST(CQ8DataRecords, MarksDeletedByNumericId) {
  CQ8Data d;
  EXPECT_EQ(d.MarkDeleted(1), kQ8NoCurrent);
  d.AddRecord("1", false);
  d.AddRecord("07", false);
  d.AddRecord("7", false);
  d.MoveFirst();
  EXPECT_EQ(d.MarkDeleted(9), kQ8NotFound);
  EXPECT_EQ(d.GetRecordID(), 1);
  EXPECT_FALSE(d.IsDeleted());
  EXPECT_EQ(d.MarkDeleted(7), 0);
  EXPECT_EQ(d.current_record()->id, "07");
  EXPECT_TRUE(d.IsDeleted());
  EXPECT_EQ(Dump(d), "[1] ; *[07] ; [7]");
}

TEST(CQ8DataRecords, MovesToAnIdAndAnOffset) {
  struct Case {
    const char* id;
    int delta;
    int rc;
    const char* current;  // nullptr: no current record
  };
  const Case kCases[] = {
      {"2", 0, 2, "2"},
      {"2", -1, 1, "1"},
      {"1", -1, 0, "1"},  // before the first record
      {"3", -7, 0, "1"},
      {"2", 2, 4, "4"},
      {"4", 1, kQ8NotFound, nullptr},
      {"9", 0, kQ8NotFound, nullptr},
      {"9", -1, 3, "3"},  // absent: counted from the end
      {"9", 1, kQ8NotFound, nullptr},
      {"02", 0, kQ8NotFound, nullptr},
      {nullptr, 0, 4, nullptr},
      {nullptr, -2, 2, "2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(string(c.id ? c.id : "null") + " " + std::to_string(c.delta));
    CQ8Data d;
    for (const char* id : {"1", "2", "3", "4"}) d.AddRecord(id, false);
    EXPECT_EQ(d.MoveToId(c.id, c.delta), c.rc);
    if (c.current) {
      ASSERT_NE(d.current_record(), nullptr);
      EXPECT_EQ(d.current_record()->id, c.current);
    } else {
      EXPECT_EQ(d.current_record(), nullptr);
    }
  }
  CQ8Data empty;
  EXPECT_EQ(empty.MoveToId("1", -1), kQ8NotFound);
  EXPECT_EQ(empty.MoveToId("1", 0), kQ8NotFound);
}

TEST(CQ8DataRecords, MovesARecordWithinTheList) {
  struct Case {
    int position;  // 1-based position of the record to move
    int delta;
    const char* order;
  };
  const Case kCases[] = {
      {3, -1, "1 2 3 4 5"},  // after its own predecessor: where it was
      {3, -2, "1 3 2 4 5"}, {3, -3, "3 1 2 4 5"}, {3, -9, "3 1 2 4 5"}, {1, -1, "1 2 3 4 5"},
      {3, 1, "1 2 4 3 5"},  {3, 2, "1 2 4 5 3"},  {3, 9, "1 2 4 5 3"},  {5, 1, "1 2 3 4 5"},
      {1, 4, "2 3 4 5 1"},  {3, 0, "1 2 3 4 5"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.position) + " " + std::to_string(c.delta));
    CQ8Data d;
    for (const char* id : {"1", "2", "3", "4", "5"}) d.AddRecord(id, false);
    d.MoveFirst();
    for (int i = 1; i < c.position; ++i) d.MoveNext();
    EXPECT_EQ(d.MoveRecord(c.delta), 0);
    EXPECT_EQ(d.GetRecordID(), c.position);
    EXPECT_EQ(Ids(d), c.order);
  }
  CQ8Data d;
  EXPECT_EQ(d.MoveRecord(1), kQ8NotFound);
}

TEST(CQ8DataRecords, SortsByKeysThenNumericId) {
  // Missing and empty values sort lowest; values compare as unsigned bytes.
  CQ8Data d;
  struct Row {
    const char* id;
    const char* d;  // nullptr: no item
    const char* e;
  };
  const Row kRows[] = {
      {"1", "b", "2"}, {"10", nullptr, nullptr},   {"3", "a", nullptr},     {"4", "", "1"},
      {"5", "b", "1"}, {"6", "\x82\xa0", nullptr}, {"9", nullptr, nullptr},
  };
  for (const Row& r : kRows) {
    d.AddRecord(r.id, false);
    if (r.d) d.SetItem("d", r.d, false);
    if (r.e) d.SetItem("e", r.e);
  }
  d.MarkDeleted(3);  // deleted records are sorted too
  EXPECT_EQ(d.Sort(), 0);
  EXPECT_EQ(SortedIds(d), "1 10 3 4 5 6 9");  // no sort keys: list order
  ASSERT_EQ(d.AddSortKey("d"), 0);
  ASSERT_EQ(d.Sort(), 0);
  EXPECT_EQ(SortedIds(d), "4 9 10 3 1 5 6");
  ASSERT_EQ(d.AddSortKey("e"), 0);
  ASSERT_EQ(d.Sort(), 0);
  EXPECT_EQ(SortedIds(d), "9 10 4 3 5 1 6");
  EXPECT_EQ(Ids(d), "1 10 3 4 5 6 9");  // the list itself is unchanged

  d.MoveFirstSorted();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d.MoveNextSorted(), 0);
  EXPECT_EQ(d.GetRecordID(), 6);
  EXPECT_EQ(d.MoveNextSorted(), kQ8NotFound);
  EXPECT_EQ(d.current_record(), nullptr);

  d.ClearConditions();
  ASSERT_EQ(d.Sort(), 0);
  EXPECT_EQ(SortedIds(d), "1 10 3 4 5 6 9");
  EXPECT_EQ(d.AddSortKey(nullptr), kQ8NullArgument);
}

TEST(CQ8DataRecords, ClearKeepsOnlyTheByteShift) {
  DataFile file("object 4\nk=v\nend\n");
  CQ8Data& d = file.data();
  ASSERT_EQ(file.Parse(), 0);
  d.SetItem("k", "longer");
  file.WriteCurrent("4");
  const int64_t shift = d.byte_shift();
  ASSERT_NE(shift, 0);
  const platform::Handle h = d.handle();
  d.set_data_path("data\\x");
  d.set_backup_path("tmp\\vyrtmp1");
  d.AddSortKey("k");
  d.Sort();
  d.Clear();
  EXPECT_EQ(d.GetRecordCount(), 0);
  EXPECT_EQ(d.highest_id(), 0);
  EXPECT_EQ(d.handle(), platform::kInvalidHandle);
  EXPECT_EQ(d.data_path(), "");
  EXPECT_EQ(d.backup_path(), "");
  EXPECT_FALSE(d.HasCurrentItem());
  EXPECT_EQ(d.GetGroupItemCount(), 0);
  EXPECT_EQ(d.byte_shift(), shift);
  d.set_handle(h);  // for the file's own close
  d.AddRecord("2", false);
  d.AddRecord("1", false);
  d.Sort();  // the sort key went with Clear
  EXPECT_EQ(SortedIds(d), "2 1");
}

// -------------------------------------------------------------------------------------------
// Items.

TEST(CQ8DataItems, GetsItemsOfTheCurrentRecord) {
  CQ8Data d;
  string value = "untouched";
  EXPECT_EQ(d.GetItem("k", &value), kQ8NotFound);
  d.AddRecord("1", false);
  d.SetItem("k", "first");
  d.SetItem("n", "12abc");
  EXPECT_EQ(d.GetItem(nullptr, &value), kQ8NullArgument);
  EXPECT_EQ(d.GetItem("K", &value), 0);  // keys compare byte for byte
  EXPECT_EQ(value, "untouched");
  EXPECT_FALSE(d.HasCurrentItem());
  EXPECT_EQ(d.GetItem("k", &value), 0);
  EXPECT_EQ(value, "first");
  string key;
  ASSERT_EQ(d.GetCurrentItem(&key, &value), 0);
  EXPECT_EQ(key, "k");
  // A removed item is still found.
  d.SetItem("k", "");
  EXPECT_EQ(d.GetItem("k", &value), 0);
  EXPECT_EQ(value, "");
  EXPECT_TRUE(d.IsItemRemoved());

  d.MoveFirstItem();
  d.MoveNextItem();
  int n = 0;
  ASSERT_EQ(d.GetItemInt(&n), 0);
  EXPECT_EQ(n, 12);
  d.MoveNextItem();
  EXPECT_FALSE(d.HasCurrentItem());
  EXPECT_TRUE(d.IsItemRemoved());
  EXPECT_EQ(d.GetItemInt(&n), kQ8NotFound);
  EXPECT_EQ(d.GetCurrentItem(&key, &value), kQ8NotFound);
}

TEST(CQ8DataItems, ReadsItemValuesAsNumbers) {
  struct Case {
    const char* value;
    int number;
  };
  const Case kCases[] = {
      {"", 0},
      {"7", 7},
      {" -7", -7},
      {"+3x", 3},
      {"x3", 0},
      {"2147483647", INT_MAX},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {"\t\n 5", 5},
  };
  for (const Case& c : kCases) {
    CQ8Data d;
    d.SetItem("n", c.value, false);
    int n = -1;
    ASSERT_EQ(d.GetItemInt(&n), 0);
    EXPECT_EQ(n, c.number) << Escape(c.value);
  }
}

TEST(CQ8DataItems, SetsTheFirstItemOfAKey) {
  struct Case {
    const char* name;
    const char* key;
    const char* text;
    bool omitEmpty;
    const char* position;
    bool byKey;
    string after;
  };
  // The record before each case: a=1 b=2 a=3.
  const Case kCases[] = {
      {"replaces the first of two", "a", "x", true, nullptr, false, "[1] a=x b=2 a=3"},
      {"an empty text removes", "b", "", true, nullptr, false, "[1] a=1 !b= a=3"},
      {"an empty text without omit-empty stays", "b", "", false, nullptr, false, "[1] a=1 b= a=3"},
      {"a new key goes last", "c", "4", true, nullptr, false, "[1] a=1 b=2 a=3 c=4"},
      {"a new empty key is not added", "c", "", true, nullptr, false, "[1] a=1 b=2 a=3"},
      {"without omit-empty it is", "c", "", false, nullptr, false, "[1] a=1 b=2 a=3 c="},
      {"a null text is empty", "c", nullptr, false, nullptr, false, "[1] a=1 b=2 a=3 c="},
      {"after the item whose value is the position", "c", "4", true, "2", false,
       "[1] a=1 b=2 c=4 a=3"},
      {"an empty position is none", "c", "4", true, "", false, "[1] a=1 b=2 a=3 c=4"},
      {"the position is met before the key", "a", "x", true, "1", false, "[1] a=1 a=x b=2 a=3"},
      {"a position that no item holds", "c", "4", true, "9", false, "[1] a=1 b=2 a=3 c=4"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8Data d;
    d.SetItem("a", "1");
    d.SetItem("b", "2");
    d.AddItem("a");
    d.SetItemText("3");
    EXPECT_EQ(d.SetItem(c.key, c.text, c.omitEmpty, c.position, c.byKey), 0);
    EXPECT_EQ(Dump(d), c.after);
  }
  // Positions by key number.
  CQ8Data d;
  d.SetItem("1", "a");
  d.SetItem("2", "b");
  ASSERT_EQ(d.SetItem("x", "y", true, "1", true), 0);
  EXPECT_EQ(Dump(d), "[1] 1=a x=y 2=b");
  // A removed item comes back where it stood.
  d.SetItem("1", "");
  d.SetItem("1", "again");
  EXPECT_EQ(Dump(d), "[1] 1=again x=y 2=b");
  EXPECT_EQ(d.SetItem(nullptr, "v"), kQ8NullArgument);
}

TEST(CQ8DataItems, AddsItemsAfterTheCurrentOne) {
  CQ8Data d;
  EXPECT_EQ(d.AddItem("k"), kQ8NoCurrent);
  EXPECT_EQ(d.SetItemText("v"), kQ8NoCurrent);
  EXPECT_EQ(d.AppendItemLine("v"), kQ8NoCurrent);
  d.AddRecord("1", false);
  EXPECT_EQ(d.AddItem(nullptr), kQ8NullArgument);
  EXPECT_EQ(d.SetItemText("v"), kQ8NoCurrent);
  for (const char* k : {"a", "b", "c"}) {
    ASSERT_EQ(d.AddItem(k), 0);
    ASSERT_EQ(d.SetItemText(k), 0);
  }
  // The items behind the current one stay behind the new one.
  d.MoveFirstItem();
  ASSERT_EQ(d.AddItem("x"), 0);
  ASSERT_EQ(d.SetItemText(nullptr), 0);
  ASSERT_EQ(d.AppendItemLine("1"), 0);
  ASSERT_EQ(d.AppendItemLine("2"), 0);
  EXPECT_EQ(d.AppendItemLine(nullptr), kQ8NullArgument);
  EXPECT_EQ(Dump(d), "[1] a=a x=\\n1\\n2 b=b c=c");
  // Without a current item the new one goes first.
  d.MoveNextItem();
  d.MoveNextItem();
  d.MoveNextItem();
  ASSERT_FALSE(d.HasCurrentItem());
  ASSERT_EQ(d.AddItem(string(70, 'k').c_str()), 0);
  EXPECT_EQ(d.current_record()->key(0), string(63, 'k'));
  EXPECT_EQ(d.GetItemCount(), 5);
}

TEST(CQ8DataItems, KeepsValuesThroughManyChanges) {
  // Values replaced over and over leave their old bytes behind until the record's text is
  // compacted; every value, key, group name and entry must come through that unchanged.
  DataFile file("object 1\na=first\nb=x\n\tmore\nobject g\n_item=e1\nend\nend\n");
  CQ8Data& d = file.data();
  ASSERT_EQ(file.Parse(), 0);
  const string big(1000, 'v');
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(d.SetItem("a", (big + std::to_string(i)).c_str()), 0);
    ASSERT_EQ(d.SetItem("b", std::to_string(i).c_str()), 0);
    ASSERT_EQ(d.AppendItemLine("+"), 0);
  }
  for (int i = 0; i < 10; ++i) ASSERT_EQ(d.AddGroupValue("h", (big + "h").c_str(), true), 0);
  ASSERT_EQ(d.AddGroupId("g", 2, false), 0);
  ASSERT_EQ(d.ClearGroup("h"), 0);
  ASSERT_EQ(d.FindGroup("g"), 0);
  ASSERT_EQ(d.SetGroupName("gg"), 0);
  string value;
  ASSERT_EQ(d.GetItem("a", &value), 0);
  EXPECT_EQ(value, big + "39");
  EXPECT_EQ(file.Rewrite(), "object 1\r\na=" + big + "39\r\nb=39\r\n\t+\r\nobject gg\r\n" +
                                "_item=e1\r\n_item=2\r\nend\r\nobject h\r\nend\r\nend\r\n");
}

TEST(CQ8DataItems, AddsAndRemovesListValues) {
  // The record before each step: _lastid=5 _item=7 k=abc.
  auto make = [](CQ8Data* d) {
    d->SetItem("_lastid", "5");
    d->SetItem("_item", "7");
    d->SetItem("k", "abc");
  };
  struct Case {
    const char* name;
    void (*step)(CQ8Data*);
    string after;
  };
  const Case kCases[] = {
      {"_lastid is never matched", [](CQ8Data* d) { d->AddIdValue(5, false); },
       "[1] _lastid=5 _item=7 k=abc _item=5"},
      {"a present id is not added", [](CQ8Data* d) { d->AddIdValue(7, false); },
       "[1] _lastid=5 _item=7 k=abc"},
      {"any key counts, and ids compare as numbers", [](CQ8Data* d) { d->AddIdValue(0, false); },
       "[1] _lastid=5 _item=7 k=abc"},
      {"duplicates when allowed", [](CQ8Data* d) { d->AddIdValue(7, true); },
       "[1] _lastid=5 _item=7 k=abc _item=7"},
      {"remove marks the first match", [](CQ8Data* d) { d->RemoveIdValue(7); },
       "[1] _lastid=5 !_item=7 k=abc"},
      {"remove of an absent id", [](CQ8Data* d) { d->RemoveIdValue(8); },
       "[1] _lastid=5 _item=7 k=abc"},
      {"a removed id comes back",
       [](CQ8Data* d) {
         d->RemoveIdValue(7);
         d->AddIdValue(7, false);
       },
       "[1] _lastid=5 _item=7 k=abc"},
      {"texts compare byte for byte", [](CQ8Data* d) { d->AddTextValue("07", false, nullptr); },
       "[1] _lastid=5 _item=7 k=abc _item=07"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8Data d;
    make(&d);
    c.step(&d);
    EXPECT_EQ(Dump(d), c.after);
  }
  CQ8Data d;
  EXPECT_EQ(d.AddIdValue(1, false), kQ8NoCurrent);
  EXPECT_EQ(d.RemoveIdValue(1), 0);
  bool existed = true;
  ASSERT_EQ(d.AddValue("abc", false, &existed), 0);  // adds record 1
  EXPECT_FALSE(existed);
  ASSERT_EQ(d.AddValue("abc", false, &existed), 0);
  EXPECT_TRUE(existed);
  ASSERT_EQ(d.AddValue("abc", true, &existed), 0);
  EXPECT_FALSE(existed);
  EXPECT_EQ(d.AddValue(nullptr, false, &existed), kQ8NullArgument);
  EXPECT_EQ(Dump(d), "[1] _item=abc _item=abc");
  d.MoveFirstItem();
  EXPECT_FALSE(d.IsLastIdItem());
  d.SetItem("_lastid", "3");
  EXPECT_TRUE(d.IsLastIdItem());
}

// -------------------------------------------------------------------------------------------
// Groups.

TEST(CQ8DataGroups, FindsNamesAndClearsGroups) {
  CQ8Data d;
  EXPECT_EQ(d.FindGroup("g"), kQ8GroupMissing);
  EXPECT_EQ(d.SetGroupName("g"), kQ8NoGroup);
  d.AddRecord("1", false);
  EXPECT_EQ(d.SetGroupName("g"), kQ8NoGroup);
  ASSERT_EQ(d.AddGroup(), 0);
  EXPECT_EQ(d.SetGroupName(nullptr), kQ8NullArgument);
  ASSERT_EQ(d.SetGroupName("a"), 0);
  ASSERT_EQ(d.AddGroupId("b", 1, false), 0);
  ASSERT_EQ(d.AddGroupId("b", 2, false), 0);
  ASSERT_EQ(d.AddGroupId("c", 3, false), 0);
  ASSERT_EQ(d.FindGroup("a"), 0);
  ASSERT_EQ(d.AddGroup(), 0);  // after the current group
  ASSERT_EQ(d.SetGroupName(string(70, 'n').c_str()), 0);
  EXPECT_EQ(Dump(d), "[1] <a:> <" + string(63, 'n') + ":> <b:1,2> <c:3>");

  EXPECT_EQ(d.FindGroup("B"), kQ8GroupMissing);
  EXPECT_EQ(d.GetGroupItemCount(), 1);  // the missing name leaves the last group current
  ASSERT_EQ(d.FindGroup("b"), 0);
  EXPECT_EQ(d.GetGroupItemCount(), 2);
  EXPECT_EQ(d.ClearGroup("b"), 0);
  EXPECT_EQ(d.ClearGroup("none"), 0);
  EXPECT_EQ(Dump(d), "[1] <a:> <" + string(63, 'n') + ":> <b:> <c:3>");
}

TEST(CQ8DataGroups, AddsIdsAndTextsToNamedGroups) {
  CQ8Data d;
  EXPECT_EQ(d.AddGroupValue("g", "x", false), kQ8NoCurrent);
  EXPECT_EQ(d.AddGroupId(nullptr, 1, false), kQ8NoGroup);  // adds record 1, but there is no group
  EXPECT_EQ(d.GetRecordCount(), 1);
  EXPECT_EQ(d.AddGroupValue(nullptr, "x", false), kQ8NoCurrent);
  ASSERT_EQ(d.AddGroupId("ids", 5, false), 0);
  ASSERT_EQ(d.AddGroupId("ids", 5, false), 0);
  ASSERT_EQ(d.AddGroupId("ids", 5, true), 0);
  ASSERT_EQ(d.AddGroupId(nullptr, 6, false), 0);  // the current group
  ASSERT_EQ(d.AddGroupValue("names", "a.txt", false), 0);
  ASSERT_EQ(d.AddGroupValue("names", "a.txt", false), 0);
  ASSERT_EQ(d.AddGroupValue("names", "A.txt", false), 0);
  ASSERT_EQ(d.AddGroupValue(nullptr, "b.txt", false), 0);
  EXPECT_EQ(d.AddGroupValue("names", nullptr, false), kQ8NullArgument);
  EXPECT_EQ(Dump(d), "[1] <ids:5,5,6> <names:a.txt,A.txt,b.txt>");

  ASSERT_EQ(d.FindGroup("ids"), 0);
  d.MoveFirstGroupItem();
  std::vector<int> ids;
  for (int n; d.GetGroupItemInt(&n) == 0; d.MoveNextGroupItem()) ids.push_back(n);
  EXPECT_EQ(ids, (std::vector<int>{5, 5, 6}));
  string value;
  EXPECT_EQ(d.GetGroupItem(&value), kQ8NoGroup);
  ASSERT_EQ(d.FindGroup("names"), 0);
  d.MoveFirstGroupItem();
  ASSERT_EQ(d.GetGroupItem(&value), 0);
  EXPECT_EQ(value, "a.txt");
  ASSERT_EQ(d.ClearGroup("names"), 0);  // the entry cursor goes with the entries
  EXPECT_EQ(d.GetGroupItem(&value), kQ8NoGroup);
}

}  // namespace

namespace {

// ReadItem tells a missing item from an empty one, whatever item the cursor was on before, and
// into a value string passes the string's refusal on with the member unchanged.
TEST(CQ8DataItems, ReadItemTellsMissingFromEmpty) {
  DataFile file("object 1\r\nempty=\r\nfull=x\r\nlong=abcdefghij\r\nend\r\n");
  ASSERT_EQ(file.Parse(), 0);
  file.data().MoveFirst();
  struct Case {
    const char* key;
    bool found;
    const char* text;  // the std::string afterwards; it starts as "old"
    int rc;            // of the read into a flag string (7 bytes at most)
    const char* flag;  // the flag afterwards; it starts as "old"
  };
  const Case kCases[] = {
      {"full", true, "x", 0, "x"},
      {"empty", true, "", 0, ""},
      {"absent", false, "old", 0, "old"},
      {"long", true, "abcdefghij", kValueTooLong, "old"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key);
    string text;
    ASSERT_TRUE(file.data().ReadItem("full", &text));  // the cursor on another item first
    text = "old";
    EXPECT_EQ(file.data().ReadItem(c.key, &text), c.found);
    EXPECT_EQ(text, c.text);

    CQ8FlgStr flag;
    ASSERT_EQ(flag.Set("old"), 0);
    ASSERT_TRUE(file.data().ReadItem("full", &text));
    EXPECT_EQ(file.data().ReadItem(c.key, &flag), c.rc);
    EXPECT_STREQ(flag.Get(), c.flag);
  }
}

// A record set with no current record has no items to read: the read into a member fails, as
// the record classes count on to tell a missing record from one without the item.
TEST(CQ8DataItems, ReadItemWithoutRecordFails) {
  CQ8Data empty;
  CQ8FlgStr flag;
  ASSERT_EQ(flag.Set("old"), 0);
  EXPECT_EQ(empty.ReadItem("full", &flag), kQ8NotFound);
  EXPECT_STREQ(flag.Get(), "old");
  string text = "old";
  EXPECT_FALSE(empty.ReadItem("full", &text));
  EXPECT_EQ(text, "old");
}

}  // namespace
