// Faults of the store found by trying it from outside: failed reads while a file is parsed, a
// record saved in place twice, folders, a temporary directory made by someone else meanwhile, and
// data roots in UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

// A file of many records, several read chunks long.
string ManyRecords(int count) {
  string bytes;
  for (int id = 1; id <= count; ++id) bytes += NoteRecord(std::to_string(id), string(40, 'v'));
  return bytes;
}

// A read that fails part way through the file must fail the open: taken for the end of the file
// it left a record set without the rest, and the next save wrote the rest away.
TEST_F(StoreTest, FailedReadFailsTheOpen) {
  const string bytes = ManyRecords(400);
  ASSERT_GT(bytes.size(), 3 * 8192u);
  struct Case {
    const char* name;
    int (*open)(CQ8DataIO*, Note*);
  };
  const Case kCases[] = {
      {"create", [](CQ8DataIO* io, Note* n) { return io->OpenCreate(n); }},
      {"update", [](CQ8DataIO* io, Note* n) { return io->OpenUpdate(n); }},
      {"update by id", [](CQ8DataIO* io, Note* n) { return io->OpenUpdateById(n, 400); }},
      {"read", [](CQ8DataIO* io, Note* n) { return io->Read(n); }},
  };
  for (const Case& c : kCases) {
    for (int chunk : {0, 2}) {
      SCOPED_TRACE(string(c.name) + " chunk " + std::to_string(chunk));
      Put("notes", bytes);
      {
        platform::ScopedTestEnv env;
        CQ8DataIO io;
        Note note;
        env.FailNext(platform::Op::kRead, platform::Error::kIoError, "notes", 1, chunk);
        EXPECT_EQ(c.open(&io, &note), kQ8OpenFailed);
        EXPECT_EQ(io.slot_count(), 0);
      }
      EXPECT_TRUE(Get("notes") == bytes);
      EXPECT_TRUE(Backups().empty());
    }
  }
}

// Saving one record in place twice in one transaction: the second save replaces the first, at
// the place where the record now stands, whatever the lengths.
TEST_F(StoreTest, SameRecordSavedInPlaceTwice) {
  const string r1 = NoteRecord("1", "aaaa"), r2 = NoteRecord("2", "bbbb"),
               r3 = NoteRecord("3", "cccc");
  struct Step {
    int id;
    const char* text;  // nullptr deletes
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    string after;
  };
  const Case kCases[] = {
      {"grow then shrink", {{2, "bbbbbbbbbbbb"}, {2, "b"}}, r1 + NoteRecord("2", "b") + r3},
      {"shrink then grow", {{2, ""}, {2, "bbbbbbbbbbbb"}}, r1 + NoteRecord("2", "bbbbbbbbbbbb") + r3},
      {"first record, then a later one",
       {{1, "a"}, {1, "aaaaaaaaa"}, {3, "c"}},
       NoteRecord("1", "aaaaaaaaa") + r2 + NoteRecord("3", "c")},
      {"update then delete", {{2, "bbbbbbbbbbbb"}, {2, nullptr}}, r1 + r3},
      {"three times", {{3, "c"}, {3, "cccccccccccccc"}, {3, "cc"}}, r1 + r2 + NoteRecord("3", "cc")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("notes", r1 + r2 + r3);
    CQ8DataIO io;
    Note note;
    ASSERT_EQ(io.OpenUpdate(&note), 0);
    for (const Step& step : c.steps) {
      CQ8Data* data = io.GetRecordSet(&note);
      ASSERT_GT(data->MoveToId(std::to_string(step.id).c_str(), 0), 0);
      if (step.text == nullptr) {
        ASSERT_EQ(io.Delete(&note, step.id), 0);
      } else {
        note.text = step.text;
        ASSERT_EQ(io.Update(&note, step.id), 0);
      }
    }
    EXPECT_EQ(Get("notes"), c.after);
    ASSERT_EQ(io.CloseAll(), 0);
    EXPECT_EQ(Get("notes"), c.after);
  }
}

// A folder has no backup copy: it is removed at once, without the pauses that a busy file gets.
TEST_F(StoreTest, RemoveFileOfAFolder) {
  for (bool fail : {false, true}) {
    SCOPED_TRACE(fail ? "failure recorded" : "kept");
    Put("reports/7/a", "a");
    Put("reports/7/sub/b", "b");
    platform::ScopedTestEnv env;
    {
      CQ8DataIO io;
      Note folder("reports/7");
      EXPECT_EQ(io.RemoveFile(&folder), 0);
      EXPECT_EQ(io.failure(), 0);
      EXPECT_FALSE(std::filesystem::exists(File("reports/7")));
      if (fail) io.set_failure(kQ8WriteFailed);
      EXPECT_EQ(io.CloseAll(), 0);
    }
    EXPECT_TRUE(env.pauses().empty());
    // Nothing was copied, so a failed transaction has nothing to put back.
    EXPECT_FALSE(std::filesystem::exists(File("reports/7")));
    EXPECT_TRUE(Backups().empty());
  }
}

// The temporary directory is found missing, and another process makes it before this one does:
// a directory that exists when it is to be made is as good as made.
TEST_F(StoreTest, TmpDirectoryMadeByAnotherProcessMeanwhile) {
  Put("notes", NoteRecord("1", "x"));
  std::filesystem::create_directories(TmpDir());
  {
    platform::ScopedTestEnv env;
    CQ8DataIO io;
    Note note;
    // The backup's create finds no directory; by the time it is made, it is there.
    env.FailNext(platform::Op::kOpen, platform::Error::kPathNotFound, "vyrtmp");
    EXPECT_EQ(io.OpenCreate(&note), 0);
  }
  {
    platform::ScopedTestEnv env;
    CQ8DataIO io;
    Note gone("notes");
    // The copy and the look at the directory find none; then the directory is there.
    env.FailNext(platform::Op::kCopy, platform::Error::kPathNotFound, "vyrtmp");
    // (The first look there is for a note of the file, which finds none either way.)
    env.FailNext(platform::Op::kStat, platform::Error::kPathNotFound, "data/tmp", 1, 1);
    EXPECT_EQ(io.RemoveFile(&gone), 0);
    EXPECT_FALSE(Exists("notes"));
    io.set_failure(kQ8WriteFailed);
    EXPECT_EQ(io.CloseAll(), 0);
  }
  EXPECT_EQ(Get("notes"), NoteRecord("1", "x"));
}

// Data roots whose names are UTF-8 or Shift_JIS: the files land inside the root, never in a
// directory beside it whose name took the separator after the root for a character's second byte.
TEST(StoreRoots, FilesLandInsideTheRoot) {
  const char* const kRoots[] = {
      "\xE3\x81\x82",                          // "a" of the kana, UTF-8
      "\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF",  // "data" in katakana, UTF-8
      "\xE5\x96\xB6\xE6\xA5\xAD",              // "sales", UTF-8
      "\x95\x5C",                              // "table" in Shift_JIS: its second byte is '\'
  };
  for (const char* name : kRoots) {
    SCOPED_TRACE(name);
    TempDir dir;
    const string root = dir.path() + "/" + name;
    std::filesystem::create_directories(root);
    ASSERT_EQ(SetBasePaths(root.c_str()), 0);
    {
      CQ8DataIO io;
      Note note("q8nippo/status", "1");
      ASSERT_EQ(io.UpdateSingle(&note), 0);
    }
    EXPECT_EQ(ReadFileBytes(root + "/data/q8nippo/status"), NoteRecord("1", "1"));
    std::vector<string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      beside.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(beside, std::vector<string>{name});
  }
}

}  // namespace
}  // namespace q8test
