/*
 * Checks a list of attachments that is stored in a record as three parallel groups, attach,
 * attachdisp and mimetype, matched by position. Read turns the groups into items, Add appends an
 * item directly, and Write copies the files into a target directory under numbered names and
 * rewrites the groups. CopyTo copies in the same way but renames the items instead of touching a
 * record. The tests compare the items, the groups and the directory tree with expected values, and
 * the last ones send a list through the store and back.
 */
#include "core/object/cq8attachs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/cq8string.h"
#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "tests/core/object/store_fixture.h"
#include "tests/file_tree.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using q8test::ReadFileBytes;
using q8test::ReadTree;
using q8test::TempDir;
using q8test::Tree;
using q8test::WriteFileBytes;
using std::string;
using std::vector;

using Groups = std::map<string, vector<string>>;

// The groups of the record's current record, by name.
Groups GroupsOf(const CQ8Data& data) {
  // A group without entries still gets a key with an empty vector, so the result tells an empty
  // group from one that is not there. No current record gives an empty map.
  Groups groups;
  const CQ8Record* record = data.current_record();
  if (!record) return groups;
  for (size_t g = 0; g < record->group_count(); ++g) {
    vector<string>& entries = groups[string(record->group_name(g))];
    for (size_t e = 0; e < record->entry_count(g); ++e) {
      entries.emplace_back(record->entry(g, e));
    }
  }
  return groups;
}

// A record "1" holding the given groups.
void Fill(CQ8Data* data, const Groups& groups) {
  // The calls depend on their order: a record, then a group in it, then the group's name and
  // entries. The map hands the groups over sorted by name. A failed ASSERT here ends only Fill,
  // not the calling test.
  ASSERT_EQ(data->AddRecord("1", false), 0);
  for (const auto& [name, entries] : groups) {
    ASSERT_EQ(data->AddGroup(), 0);
    ASSERT_EQ(data->SetGroupName(name.c_str()), 0);
    for (const string& entry : entries) {
      ASSERT_EQ(data->AddGroupValue(nullptr, entry.c_str(), true), 0);
    }
  }
}

struct Item {
  string file;
  string display;
  string mime;
  bool operator==(const Item& o) const {
    return file == o.file && display == o.display && mime == o.mime;
  }
};

void PrintTo(const Item& x, std::ostream* os) {
  *os << "{" << x.file << ", " << x.display << ", " << x.mime << "}";
}

vector<Item> ItemsOf(const CQ8Attachs& list) {
  vector<Item> items;
  for (int i = 0; i < list.count(); ++i) {
    const CQ8AttachItem* it = list.item(i);
    items.push_back({it->file_name().Get(), it->display_name().Get(), it->mime_type().Get()});
  }
  return items;
}

// ---------------------------------------------------------------------------------------------
// Reading the three groups.

struct ReadCase {
  // Doubles as the test's name in googletest, which takes letters, digits and underscores there,
  // and no two alike.
  const char* name;
  Groups groups;
  int code;
  vector<Item> items;  // what the list holds afterwards
};

void PrintTo(const ReadCase& x, std::ostream* os) { *os << x.name; }

// The longest type that is taken and, below it, the shortest that is refused. They stand above the
// tables because objects of one source file are initialised in the order they are defined.
const string kMime126(126, 'm');
const string kMime127(127, 'm');

// The expected items show that Read makes three passes: file names, then display names, then
// types. In FewerDisplayNames x and y get a and b, z finds no third display name, and Read stops
// there, so no item has a type although three are given. Surplus entries such as "ignored" have no
// effect.
const ReadCase kReadCases[] = {
    {"ThreeGroups",
     {{"attach", {"attach00001.txt", "attach00002.gz"}},
      {"attachdisp", {"a.txt", "b.tar.gz", "ignored"}},
      {"mimetype", {"text/plain", "application/gzip"}}},
     0,
     {{"attach00001.txt", "a.txt", "text/plain"},
      {"attach00002.gz", "b.tar.gz", "application/gzip"}}},
    {"NoAttachGroup", {{"attachdisp", {"a.txt"}}, {"mimetype", {"t"}}}, kQ8GroupMissing, {}},
    {"EmptyAttachGroup", {{"attach", {}}}, 0, {}},
    {"NoDisplayGroup", {{"attach", {"x"}}, {"mimetype", {"t"}}}, kQ8GroupMissing, {{"x", "", ""}}},
    {"FewerDisplayNames",
     {{"attach", {"x", "y", "z"}}, {"attachdisp", {"a", "b"}}, {"mimetype", {"1", "2", "3"}}},
     kQ8NoGroup,
     {{"x", "a", ""}, {"y", "b", ""}, {"z", "", ""}}},
    {"FewerMimeTypes",
     {{"attach", {"x", "y"}}, {"attachdisp", {"a", "b"}}, {"mimetype", {"1"}}},
     kQ8NoGroup,
     {{"x", "a", "1"}, {"y", "b", ""}}},
    {"MimeTypeOf126Bytes",
     {{"attach", {"x"}}, {"attachdisp", {"a"}}, {"mimetype", {kMime126}}},
     0,
     {{"x", "a", kMime126}}},
    {"MimeTypeOf127Bytes",
     {{"attach", {"x"}}, {"attachdisp", {"a"}}, {"mimetype", {kMime127}}},
     kValueTooLong,
     {{"x", "a", ""}}},
    // Entries go out unescaped, so control bytes never come back in either.
    {"ControlBytesDropped",
     {{"attach", {"x"}},
      {"attachdisp",
       {"a\tb\x7F"
        "c"}},
      {"mimetype", {"text/\x01plain"}}},
     0,
     {{"x", "abc", "text/plain"}}},
    // The second byte of 0x95 0x5C is no separator.
    {"TwoByteCharacterWithBackslashKept",
     {{"attach", {"\x95\x5C.txt"}}, {"attachdisp", {"\x95\x5C.txt"}}, {"mimetype", {"t"}}},
     0,
     {{"\x95\x5C.txt", "\x95\x5C.txt", "t"}}},
};

class AttachsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(AttachsRead, FillsItemsFromTheGroups) {
  const ReadCase& c = GetParam();
  CQ8Data data;
  Fill(&data, c.groups);
  CQ8Attachs list(3);
  ASSERT_EQ(list.Add("old", "t", "old"), 0);  // a read replaces what the list held
  EXPECT_EQ(list.Read(&data, "src"), c.code);
  EXPECT_EQ(ItemsOf(list), c.items);
  // The source directory is taken only once there is an entry to read.
  EXPECT_EQ(list.source_dir(), c.items.empty() ? "" : "src");
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachsRead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) {
                           return string(info.param.name);
                         });

// Stored names are joined to the source directory: only plain names are ours.
TEST(AttachsReadNames, RefusesNamesThatAreNoPlainNames) {
  // '/' (0x2F) is outside the range of second bytes in Shift_JIS, so it separates even behind the
  // lead byte 0x95. A backslash (0x5C) is inside that range and counts as a separator only when no
  // lead byte stands before it.
  const char* const kRefused[] = {"../x", "a/b", "..", ".", "", "a\\b", "x\ry", "x\x7F", "\x95/"};
  for (const char* name : kRefused) {
    SCOPED_TRACE(testing::PrintToString(string(name)));
    CQ8Data data;
    // The good name comes first to show what is left behind: its item stays, but without display
    // name and type, because the refusal comes during the pass over the file names.
    Fill(&data, {{"attach", {"ok", name}}, {"attachdisp", {"a", "b"}}, {"mimetype", {"t", "t"}}});
    CQ8Attachs list(3);
    EXPECT_EQ(list.Read(&data, "src"), kValueInvalid);
    EXPECT_EQ(ItemsOf(list), (vector<Item>{{"ok", "", ""}}));
  }
}

TEST(AttachsReadNames, EmptyGroupKeepsTheSourceDirectory) {
  CQ8Data data;
  Fill(&data, {{"attach", {}}});
  CQ8Attachs list(3);
  // Read returns 0 for a group with no entries, yet leaves the directory set here, so a caller
  // cannot count on source_dir() naming the directory it passed.
  list.set_source_dir("kept");
  EXPECT_EQ(list.Read(&data, "other"), 0);
  EXPECT_EQ(list.source_dir(), "kept");
}

// ---------------------------------------------------------------------------------------------
// Adding.

TEST(AttachsAdd, AppendsUpToTheMaximum) {
  // A list built for three takes three. The display name loses its directories with either
  // separator, so "dir/sub/b.tar.gz" is kept as "b.tar.gz", and a null type or display name is
  // stored as empty.
  CQ8Attachs list(3);
  EXPECT_EQ(list.Add("f1", "text/plain", "C:\\work\\report.txt"), 0);
  EXPECT_EQ(list.Add("f2", "", "dir/sub/b.tar.gz"), 0);
  EXPECT_EQ(list.Add("f3", nullptr, nullptr), 0);
  EXPECT_EQ(list.Add("f4", "t", "d"), kQ8AttachListFull);
  EXPECT_EQ(
      ItemsOf(list),
      (vector<Item>{{"f1", "report.txt", "text/plain"}, {"f2", "b.tar.gz", ""}, {"f3", "", ""}}));
}

struct AddCase {
  const char* name;
  const char* file;
  string mime;
  string display;
  int code;
  Item item;  // when code is 0
};

void PrintTo(const AddCase& x, std::ostream* os) { *os << x.name; }

// An overlong type is refused but an overlong display name is cut: in DisplayNameCutTo383Bytes the
// directory "d" goes first, then 383 of the 400 x are kept.
const AddCase kAddCases[] = {
    {"NullFileName", nullptr, "t", "d", kQ8AttachNoFileName, {}},
    {"EmptyFileName", "", "t", "d", kQ8AttachNoFileName, {}},
    {"MimeTypeOf126Bytes", "f", kMime126, "d", 0, {"f", "d", kMime126}},
    {"MimeTypeOf127Bytes", "f", kMime127, "d", kValueTooLong, {}},
    {"DisplayNameCutTo383Bytes",
     "f",
     "t",
     "d\\" + string(400, 'x'),
     0,
     {"f", string(383, 'x'), "t"}},
    // A CR LF in either would end the record when written and start a forged one.
    {"ControlBytesDropped",
     "f",
     "text/plain\r\nend",
     "a\r\nend\r\nobject 99",
     0,
     {"f", "aendobject 99", "text/plainend"}},
    // The whole path is the stored name of a list without a source directory.
    {"FileNameIsAPath", "/tmp/upload/x", "t", "x.txt", 0, {"/tmp/upload/x", "x.txt", "t"}},
};

class AttachsAddOne : public ::testing::TestWithParam<AddCase> {};

TEST_P(AttachsAddOne, StoresOrRefusesLeavingTheListAlone) {
  const AddCase& c = GetParam();
  CQ8Attachs list(3);
  // An item already in the list shows that a refused Add neither drops nor changes what was there.
  ASSERT_EQ(list.Add("first", "t", "first"), 0);
  EXPECT_EQ(list.Add(c.file, c.mime.c_str(), c.display.c_str()), c.code);
  vector<Item> expected{{"first", "first", "t"}};
  if (c.code == 0) expected.push_back(c.item);
  EXPECT_EQ(ItemsOf(list), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachsAddOne, ::testing::ValuesIn(kAddCases),
                         [](const ::testing::TestParamInfo<AddCase>& info) {
                           return string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// Writing and copying, on real files.

class AttachsFiles : public ::testing::Test {
 protected:
  AttachsFiles() : src_(dir_.Sub("src")), target_(dir_.Sub("target")) {
    fs::create_directories(src_);
  }
  // A source file of the list's source directory.
  void Source(const string& name, const string& bytes) { WriteFileBytes(src_ + "/" + name, bytes); }
  // A list read from the three groups, with src as source directory.
  void ReadList(CQ8Attachs* list, const vector<Item>& items) {
    // The three groups are made even for no items, because Read reports a missing group as
    // kQ8GroupMissing.
    Groups groups{{"attach", {}}, {"attachdisp", {}}, {"mimetype", {}}};
    for (const Item& i : items) {
      groups["attach"].push_back(i.file);
      groups["attachdisp"].push_back(i.display);
      groups["mimetype"].push_back(i.mime);
    }
    CQ8Data data;
    Fill(&data, groups);
    ASSERT_EQ(list->Read(&data, src_), 0);
  }

  // Must be declared before src_ and target_, which are built from it: members are initialised in
  // the order of their declaration.
  TempDir dir_;
  string src_;
  string target_;
};

// A stored name is "attach", the position counted from 1 in five digits, and the extension of the
// display name from its last '.': the second item, "b.tar.gz", becomes attach00002.gz. Write
// empties the three groups first, so "stale" goes, and leaves "other" alone.
TEST_F(AttachsFiles, WriteCopiesUnderNewNamesAndRewritesTheGroups) {
  Source("up1", "one");
  Source("up2", "two");
  CQ8Attachs list(3);
  ReadList(&list, {{"up1", "a.txt", "text/plain"}, {"up2", "b.tar.gz", "application/gzip"}});
  CQ8Data data;
  Fill(&data,
       {{"attach", {"stale"}}, {"attachdisp", {"s"}}, {"mimetype", {"s"}}, {"other", {"o"}}});

  ASSERT_EQ(list.Write(&data, target_.c_str(), false), 0);

  EXPECT_EQ(ReadTree(target_), (Tree{{"attach00001.txt", "one"}, {"attach00002.gz", "two"}}));
  EXPECT_EQ(GroupsOf(data), (Groups{{"attach", {"attach00001.txt", "attach00002.gz"}},
                                    {"attachdisp", {"a.txt", "b.tar.gz"}},
                                    {"mimetype", {"text/plain", "application/gzip"}},
                                    {"other", {"o"}}}));
  // The items keep their names: only CopyTo renames them.
  EXPECT_EQ(list.item(0)->file_name().Compare("up1"), 0);
}

TEST_F(AttachsFiles, ExtensionIsTakenFromTheDisplayName) {
  struct Case {
    const char* display;
    const char* stored;
  };
  const Case kCases[] = {
      {"a.txt", "attach00001.txt"},
      {"b.tar.gz", "attach00001.gz"},
      {".profile", "attach00001"},  // a first '.' starts no extension
      {"noext", "attach00001"},
      {"trailing.", "attach00001."},
      {"\x95\x5C.csv", "attach00001.csv"},
      // A separator in a display name read from a file never reaches the stored name.
      {"evil.\\..\\x", "attach00001"},
      {"dir/a.b/c", "attach00001"},
  };
  Source("up", "bytes");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.display);
    CQ8Attachs list(3);
    ReadList(&list, {{"up", c.display, "t"}});
    CQ8Data data;
    Fill(&data, {});
    ASSERT_EQ(list.Write(&data, target_.c_str(), false), 0);
    // The cases share one target and write the same number, so a single file in the tree also
    // shows that the file of the case before was removed.
    EXPECT_EQ(ReadTree(target_), (Tree{{c.stored, "bytes"}}));
    EXPECT_EQ(GroupsOf(data)["attach"], vector<string>{c.stored});
  }
}

// Files are matched by the number, whatever their extension, so the old .doc goes along with the
// old .txt. Without that, a changed extension would leave two files for the first attachment.
// Another number is not touched.
TEST_F(AttachsFiles, CopyItemRemovesAStaleFileOfItsNumberFirst) {
  Source("up", "new");
  fs::create_directories(target_);
  WriteFileBytes(target_ + "/attach00001.txt", "stale");
  WriteFileBytes(target_ + "/attach00001.doc", "stale");
  WriteFileBytes(target_ + "/attach00002.txt", "kept");
  CQ8Attachs list(3);
  ReadList(&list, {{"up", "a.txt", "t"}});
  CQ8Data data;
  Fill(&data, {});
  EXPECT_EQ(list.CopyItem(target_.c_str(), &data, list.item(0), 0, src_, false, false), 0);
  EXPECT_EQ(ReadTree(target_), (Tree{{"attach00001.txt", "new"}, {"attach00002.txt", "kept"}}));
}

TEST_F(AttachsFiles, WriteMakesMissingTargetFolders) {
  Source("up", "x");
  CQ8Attachs list(3);
  ReadList(&list, {{"up", "a.txt", "t"}});
  CQ8Data data;
  Fill(&data, {});
  const string deep = dir_.Sub("t1/t2/t3");
  ASSERT_EQ(list.Write(&data, deep.c_str(), false), 0);
  EXPECT_EQ(ReadFileBytes(deep + "/attach00001.txt"), "x");
}

TEST_F(AttachsFiles, KeptNamesRewriteTheGroupsAndCopyNothing) {
  Source("attach00001.txt", "x");
  CQ8Attachs list(3);
  ReadList(&list, {{"attach00001.txt", "a.txt", "t"}, {"attach00001.txt", "b.txt", "u"}});
  CQ8Data data;
  Fill(&data, {{"attach", {"old1", "old2"}}, {"attachdisp", {"o"}}, {"mimetype", {"o"}}});
  // An empty target is accepted here because kept names mean that no file is copied; with false it
  // is refused, as EmptyTargetCopiesNothingToTheRoot shows.
  ASSERT_EQ(list.Write(&data, "", true), 0);
  // "attach" takes a name once; the display names and types are added as they come.
  EXPECT_EQ(GroupsOf(data), (Groups{{"attach", {"attach00001.txt"}},
                                    {"attachdisp", {"a.txt", "b.txt"}},
                                    {"mimetype", {"t", "u"}}}));
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(ReadTree(src_).size(), 1u);
}

TEST_F(AttachsFiles, NullTargetDoesNothing) {
  CQ8Attachs list(3);
  ReadList(&list, {{"up", "a.txt", "t"}});
  CQ8Data data;
  Fill(&data, {{"attach", {"old"}}});
  // A null target returns 0 and leaves the record as it was, even its old groups, whereas an empty
  // one is an error when files are to be copied.
  EXPECT_EQ(list.Write(&data, nullptr, false), 0);
  EXPECT_EQ(GroupsOf(data), (Groups{{"attach", {"old"}}}));
}

TEST_F(AttachsFiles, EmptyTargetCopiesNothingToTheRoot) {
  Source("up", "x");
  CQ8Attachs list(3);
  ReadList(&list, {{"up", "a.txt", "t"}});
  CQ8Data data;
  Fill(&data, {{"attach", {"old"}}, {"attachdisp", {"old.txt"}}, {"mimetype", {"t"}}});
  const Groups groups = GroupsOf(data);
  EXPECT_EQ(list.Write(&data, "", false), kQ8AttachCopyFailed);
  EXPECT_FALSE(fs::exists("/attach00001.txt"));
  EXPECT_EQ(GroupsOf(data), groups);  // refused before any group is emptied
}

TEST_F(AttachsFiles, MissingSourceFailsAfterTheEarlierItems) {
  Source("up1", "one");
  CQ8Attachs list(3);
  // The missing file is in the middle: the first item is copied and entered in the groups, the
  // third is not tried although its source exists.
  ReadList(&list, {{"up1", "a.txt", "t"}, {"gone", "b.txt", "u"}, {"up1", "c.txt", "v"}});
  CQ8Data data;
  Fill(&data, {});
  // The copy of a missing file fails as one into a missing folder would; the folder is there,
  // so making it fails.
  EXPECT_EQ(list.Write(&data, target_.c_str(), false), kQ8AttachDirsFailed);
  // Nothing is rolled back.
  EXPECT_EQ(ReadTree(target_), (Tree{{"attach00001.txt", "one"}}));
  EXPECT_EQ(
      GroupsOf(data),
      (Groups{{"attach", {"attach00001.txt"}}, {"attachdisp", {"a.txt"}}, {"mimetype", {"t"}}}));
}

TEST_F(AttachsFiles, CopyFailingForAnotherReasonThanAMissingFolder) {
  Source("up", "new");
  fs::create_directories(target_);
  CQ8Attachs list(3);
  ReadList(&list, {{"up", "a.txt", "t"}});
  CQ8Data data;
  Fill(&data, {});
  // A directory of the stored name that the prefix removal cannot take away (a read-only file
  // in it) is in the way of the copy.
  fs::create_directories(target_ + "/attach00001.txt");
  WriteFileBytes(target_ + "/attach00001.txt/ro", "r");
  fs::permissions(target_ + "/attach00001.txt/ro", fs::perms::owner_read);
  EXPECT_EQ(list.CopyItem(target_.c_str(), &data, list.item(0), 0, src_, false, false),
            kQ8AttachCopyFailed);
  // An item goes into the groups after its copy has succeeded, so a failed copy adds none.
  EXPECT_EQ(GroupsOf(data), Groups{});
}

// Stored names and lengths, refused before any file is touched.
struct RefusalCase {
  const char* name;
  Item item;
  bool keepNames;
  int code;
};

void PrintTo(const RefusalCase& x, std::ostream* os) { *os << x.name; }

// A name of 383 bytes fits and one of 384 does not, whether it is kept or built. The display name
// of 512 bytes is refused for its own length, since its stored name would be just attach00001.txt.
// KeptNameOf383Bytes is the one case that passes, to fix the limit from below.
const RefusalCase kRefusals[] = {
    {"ParentInSourceName", {"../outside", "a.txt", "t"}, false, kValueInvalid},
    {"SlashInSourceName", {"a/b", "a.txt", "t"}, false, kValueInvalid},
    {"DotDotKept", {"..", "a.txt", "t"}, true, kValueInvalid},
    {"SlashKept", {"a/b", "a.txt", "t"}, true, kValueInvalid},
    {"ControlByteKept", {"a\nb", "a.txt", "t"}, true, kValueInvalid},
    {"KeptNameOf383Bytes", {string(383, 'k'), "a.txt", "t"}, true, 0},
    {"KeptNameOf384Bytes", {string(384, 'k'), "a.txt", "t"}, true, kValueTooLong},
    {"DisplayNameOf512Bytes", {"f", string(508, 'd') + ".txt", "t"}, false, kValueTooLong},
    // attach00001 (11 bytes) and an extension of 373 bytes make 384.
    {"StoredNameOf384Bytes", {"f", "d." + string(372, 'e'), "t"}, false, kValueTooLong},
};

class AttachsRefusal : public AttachsFiles, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AttachsRefusal, RefusedBeforeAnyFileIsTouched) {
  const RefusalCase& c = GetParam();
  // Makes "../outside" name a file that exists, so its refusal comes from the name and not from a
  // missing source.
  WriteFileBytes(dir_.Sub("outside"), "o");
  Source("f", "f");
  fs::create_directories(target_);
  // CopyItem clears the files of a number before it copies. This one has to survive, which shows
  // that the checks come before the clearing.
  WriteFileBytes(target_ + "/attach00001.txt", "earlier");
  // Add takes any name: a list without a source directory stores whole paths.
  CQ8Attachs list(3);
  ASSERT_EQ(list.Add(c.item.file.c_str(), c.item.mime.c_str(), "x"), 0);
  // A display name longer than Add keeps comes from a record.
  CQ8Data record;
  Fill(&record, {{"attach", {"f"}}, {"attachdisp", {c.item.display}}, {"mimetype", {"t"}}});
  CQ8Attachs fromRecord(3);
  ASSERT_EQ(fromRecord.Read(&record, src_), 0);
  // The cases with "f" are about the display name. Among the others are names such as "a/b", which
  // Read refuses, so those items have to come from Add.
  CQ8AttachItem* item = c.item.file == "f" ? fromRecord.item(0) : list.item(0);

  CQ8Data data;
  Fill(&data, {});
  EXPECT_EQ(list.CopyItem(target_.c_str(), &data, item, 0, src_, c.keepNames, false), c.code);
  EXPECT_EQ(ReadTree(target_), (Tree{{"attach00001.txt", "earlier"}}));
  EXPECT_EQ(GroupsOf(data).size(), c.code == 0 ? 3u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, AttachsRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return string(info.param.name);
                         });

TEST_F(AttachsFiles, PathsOf512BytesAreRefused) {
  Source("up", "x");
  // target + "/attach00001.txt" (16 bytes) of exactly 511 and 512 bytes.
  const string base = dir_.Sub("");
  // Returns a directory path of length - 16 bytes. The folders are 100 letters long and the last
  // has at most 101, well under the usual limit of 255 bytes for one name, so that only the length
  // of the whole path is tested. For 511 the target has 495 bytes, for 512 it has 496.
  auto targetOfPathLength = [&](size_t length) {
    string t = base;
    const size_t want = length - 16;
    while (t.size() + 101 < want) t += string(100, 'd') + "/";
    t += string(want - t.size(), 'e');
    return t;
  };
  for (size_t length : {511u, 512u}) {
    SCOPED_TRACE(length);
    const string target = targetOfPathLength(length);
    ASSERT_EQ(target.size() + 16, length);
    CQ8Attachs list(3);
    ReadList(&list, {{"up", "a.txt", "t"}});
    CQ8Data data;
    Fill(&data, {});
    EXPECT_EQ(list.Write(&data, target.c_str(), false), length < 512 ? 0 : kQ8AttachCopyFailed);
    EXPECT_EQ(fs::exists(target + "/attach00001.txt"), length < 512);
  }
}

// Copying empties the target first, so a source file inside it would be lost.
TEST_F(AttachsFiles, SourceInsideTheTargetIsRefusedWithEveryFileInPlace) {
  struct Case {
    const char* name;
    string source;  // the list's source directory
    string target;
  };
  fs::create_directories(src_ + "/sub");
  fs::create_directory_symlink(src_, dir_.Sub("link"));
  // In the cases with a link or ".." the two strings differ though the directories are the same,
  // so the check has to compare resolved paths, not text.
  const Case kCases[] = {
      {"SameDirectory", src_, src_},
      {"SourceBelowTarget", src_ + "/sub", src_},
      {"TargetThroughALink", src_, dir_.Sub("link")},
      {"SourceThroughALink", dir_.Sub("link"), src_ + "/"},
      {"DotDot", src_ + "/sub/..", src_},
  };
  Source("attach00001.txt", "one");
  // There is no "up" in sub, yet SourceBelowTarget expects kQ8AttachCopyFailed and not the
  // kQ8AttachDirsFailed of a missing source: the refusal comes before the first copy.
  Source("sub/attach00001.txt", "two");
  Source("up", "three");
  const Tree before = ReadTree(src_);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8Attachs list(3);
    CQ8Data record;
    Fill(&record, {{"attach", {"up", "attach00001.txt"}},
                   {"attachdisp", {"a.txt", "b.txt"}},
                   {"mimetype", {"t", "u"}}});
    ASSERT_EQ(list.Read(&record, c.source), 0);
    const Groups groups = GroupsOf(record);
    EXPECT_EQ(list.Write(&record, c.target.c_str(), false), kQ8AttachCopyFailed);
    EXPECT_EQ(GroupsOf(record), groups);  // no group emptied
    EXPECT_EQ(list.CopyTo(c.target.c_str()), kQ8AttachCopyFailed);
    // CopyTo renames items when it copies, so the old name shows that it stopped before the first
    // one.
    EXPECT_EQ(ItemsOf(list)[0].file, "up");
    EXPECT_EQ(ReadTree(src_), before);
  }
}

TEST_F(AttachsFiles, CopyToRenamesTheItemsIntoAFreshTarget) {
  Source("up1", "one");
  Source("up2", "two");
  fs::create_directories(target_);
  WriteFileBytes(target_ + "/stray", "s");
  CQ8Attachs list(3);
  CQ8Data record;
  Fill(&record, {{"attach", {"up1", "up2"}},
                 {"attachdisp", {"a.txt", "dir\\b.tar.gz"}},
                 {"mimetype", {"t", "u"}}});
  ASSERT_EQ(list.Read(&record, src_), 0);
  // CopyTo clears the whole target, "stray" included, whereas CopyItem removes just the files of
  // its own number.
  ASSERT_EQ(list.CopyTo(target_.c_str()), 0);
  EXPECT_EQ(ReadTree(target_), (Tree{{"attach00001.txt", "one"}, {"attach00002.gz", "two"}}));
  EXPECT_EQ(ItemsOf(list),
            (vector<Item>{{"attach00001.txt", "a.txt", "t"}, {"attach00002.gz", "b.tar.gz", "u"}}));
  // The source directory stays the old one although the items now bear the names used in the
  // target, so a caller that goes on with the copies has to set it.
  EXPECT_EQ(list.source_dir(), src_);
}

TEST_F(AttachsFiles, CopyToWithoutSourceDirectoryOnlyRemovesTheTarget) {
  fs::create_directories(target_);
  WriteFileBytes(target_ + "/old", "o");
  CQ8Attachs list(3);
  ASSERT_EQ(list.Add("up", "t", "a.txt"), 0);
  EXPECT_EQ(list.CopyTo(target_.c_str()), 0);
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_EQ(ItemsOf(list), (vector<Item>{{"up", "a.txt", "t"}}));
  EXPECT_EQ(list.CopyTo(""), 0);
  EXPECT_EQ(list.CopyTo(nullptr), 0);
}

// ---------------------------------------------------------------------------------------------
// Through the store: what a saved list looks like in its file, and what comes back.

class AttachNote : public CQ8Object {
 public:
  AttachNote() : list(3) {}
  int GetStoreName(string* out) override {
    *out = "notes";
    return 0;
  }
  int WriteData(CQ8Data* data) override {
    // The first nonzero code is returned at once, so a refused label keeps the list's files from
    // being copied.
    if (int rc = data->SetItem("label", "L")) return rc;
    return list.Write(data, target, keep);
  }
  int ReadData(CQ8Data* data) override { return list.Read(data, source); }

  CQ8Attachs list;
  // Only the pointer is held, so the string behind it must live until the save is done. The
  // defaults of target and keep rewrite the groups and copy no file.
  const char* target = "";
  bool keep = true;
  string source;
};

class AttachsStore : public q8test::StoreTest {};

TEST_F(AttachsStore, SavedGroupsByteForByte) {
  const string src = dir_.Sub("src");
  const string target = dir_.Sub("target");
  fs::create_directories(src);
  WriteFileBytes(src + "/up1", "one");
  WriteFileBytes(src + "/up2", "two");
  AttachNote note;
  ASSERT_EQ(note.list.Add("up1", "text/plain", "C:\\work\\a.txt"), 0);
  ASSERT_EQ(note.list.Add("up2", "application/gzip", "b.tar.gz"), 0);
  // Add leaves the source directory empty; without this call Write would have no directory to take
  // up1 and up2 from.
  note.list.set_source_dir(src);
  note.target = target.c_str();
  note.keep = false;
  {
    CQ8DataIO io;
    ASSERT_EQ(io.UpdateSingle(&note), 0);
  }
  EXPECT_EQ(Get("notes"),
            "object 1\r\nlabel=L\r\n"
            "object attach\r\n_item=attach00001.txt\r\n_item=attach00002.gz\r\nend\r\n"
            "object attachdisp\r\n_item=a.txt\r\n_item=b.tar.gz\r\nend\r\n"
            "object mimetype\r\n_item=text/plain\r\n_item=application/gzip\r\nend\r\n"
            "end\r\n");
  EXPECT_EQ(ReadFileBytes(target + "/attach00001.txt"), "one");
  EXPECT_EQ(ReadFileBytes(target + "/attach00002.gz"), "two");

  AttachNote back;
  // The stored names are those of the copies, so the list is read back with the target as its
  // source directory.
  back.source = target;
  ASSERT_EQ(back.Read(1), 0);
  EXPECT_EQ(ItemsOf(back.list), (vector<Item>{{"attach00001.txt", "a.txt", "text/plain"},
                                              {"attach00002.gz", "b.tar.gz", "application/gzip"}}));
  EXPECT_EQ(back.list.source_dir(), target);
}

TEST_F(AttachsStore, LineBreaksInNamesForgeNoRecord) {
  // Written as it is, the first "end" would close the group, the second the record, and "object
  // 99" would open a new one with type=3. Without the CR and LF it stays one line of text.
  const string forged = "a\r\nend\r\nend\r\nobject 99\r\ntype=3";
  AttachNote note;
  ASSERT_EQ(note.list.Add("attach00001.txt", forged.c_str(), forged.c_str()), 0);
  {
    CQ8DataIO io;
    ASSERT_EQ(io.UpdateSingle(&note), 0);
  }
  AttachNote back;
  ASSERT_EQ(back.Read(1), 0);
  EXPECT_EQ(
      ItemsOf(back.list),
      (vector<Item>{{"attach00001.txt", "aendendobject 99type=3", "aendendobject 99type=3"}}));
  AttachNote other;
  EXPECT_EQ(other.Read(99), kQ8NotFound);
}

}  // namespace
