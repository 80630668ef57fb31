/*
 * Checks the name rule of one master entry and the text records such entries are stored as. The
 * first two tests stay in memory; the others go through the store. One writes entries with
 * CQ8DataIO and compares the raw text, while the last two put raw text in place and read it back,
 * by id through the entry itself or whole through CQ8DatasIO. Writing and reading are thus each
 * held against literal text, not against each other.
 */
#include "nippo/cq8hmokuteki.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "tests/core/object/store_fixture.h"

namespace q8test {
namespace {

const char kMaster[] = "q8master/hmokuteki";
// A two-byte character ("\x96\x4B", visit) so that byte counts are not character counts.
const std::string kVisit = "\x96\x4B";

// Always writes a Name line, even for an empty name, so the tests spell out records without one by
// hand.
std::string Entry(const std::string& id, const std::string& name) {
  return "object " + id + "\r\nName=" + name + "\r\nend\r\n";
}

class HMokutekiTest : public StoreTest {};

TEST_F(HMokutekiTest, NameHoldsFortyBytes) {
  struct Case {
    std::string name;
    int rc;
    bool stored;
  };
  const Case cases[] = {
      {std::string(40, 'a'), kValueOk, true},
      {std::string(41, 'a'), kValueTooLong, false},
      {std::string(38, 'a') + kVisit, kValueOk, true},
      {std::string(39, 'a') + kVisit, kValueTooLong, false},
      {std::string(40, '\xB1'), kValueOk, true},  // half-width kana: 120 bytes of UTF-8
      {"", kValueOk, true},
  };
  for (const Case& c : cases) {
    CQ8HMokuteki entry;
    // A refused name must leave the old one whole, not store a cut one: 39 letters and the
    // two-byte character make 41 bytes, and "held" stays.
    ASSERT_EQ(entry.SetValue("Name", "held"), kValueOk);
    EXPECT_EQ(entry.SetValue("Name", c.name.c_str()), c.rc) << c.name.size();
    EXPECT_EQ(std::string(entry.GetName()), c.stored ? c.name : "held") << c.name.size();
  }
}

TEST_F(HMokutekiTest, SetValueKnowsOnlyTheName) {
  CQ8HMokuteki entry;
  EXPECT_EQ(entry.SetValue("NAME", "a"), kValueOk);
  EXPECT_STREQ(entry.GetName(), "a");
  EXPECT_EQ(entry.SetValue("name", "b"), kValueOk);
  EXPECT_STREQ(entry.GetName(), "b");
  // Letter case is ignored in a key, but a longer key that merely begins with "Name" does not
  // match.
  EXPECT_EQ(entry.SetValue("Names", "c"), kQ8UnknownKey);
  EXPECT_EQ(entry.SetValue("id", "3"), kQ8UnknownKey);
  EXPECT_STREQ(entry.GetName(), "b");
  entry.Clear();
  EXPECT_STREQ(entry.GetName(), "");
}

TEST_F(HMokutekiTest, EntriesAreWrittenAsOneRecordEach) {
  const std::string name40 = std::string(38, 'x') + kVisit;
  {
    CQ8DataIO io;
    CQ8HMokuteki entry;
    ASSERT_EQ(io.OpenCreate(&entry), 0);
    ASSERT_EQ(entry.SetValue("Name", name40.c_str()), 0);
    ASSERT_EQ(io.AppendWithId(&entry, 3), 0);
    entry.Clear();  // an empty name writes no item
    ASSERT_EQ(io.AppendWithId(&entry, 4), 0);
  }
  EXPECT_EQ(Get(kMaster), Entry("3", name40) + "object 4\r\nend\r\n");
}

TEST_F(HMokutekiTest, ReadingOneEntryById) {
  // Record 6 holds 41 bytes, which SetValue refuses, so it can only be put there as raw text.
  Put(kMaster, Entry("3", "Visit") + "object 5\r\nend\r\n" + Entry("6", std::string(41, 'z')) +
                   Entry("7", kVisit));
  struct Case {
    int id;
    int rc;
    std::string name;
  };
  const Case cases[] = {
      {3, 0, "Visit"},
      {7, 0, kVisit},
      // No "Name": empty, and no failure.
      {5, 0, ""},
      // A stored name over 40 bytes fails the read.
      {6, kValueTooLong, ""},
      {9, kQ8NotFound, ""},
  };
  for (const Case& c : cases) {
    CQ8HMokuteki entry;
    // Shows that a read replaces the name: record 5 has no Name line and must give "", not
    // "before".
    ASSERT_EQ(entry.SetValue("Name", "before"), 0);
    EXPECT_EQ(entry.Read(c.id), c.rc) << c.id;
    if (c.rc == 0) {
      EXPECT_EQ(std::string(entry.GetName()), c.name) << c.id;
      EXPECT_EQ(entry.GetObjID(), c.id);
    }
  }
  // A missing master file gives the same code as an id that is not in it.
  std::filesystem::remove(File(kMaster));
  CQ8HMokuteki entry;
  EXPECT_EQ(entry.Read(3), kQ8NotFound);
}

TEST_F(HMokutekiTest, TheWholeMasterAsAList) {
  // The ids are out of order and the last record ends its lines with a bare LF: the list must keep
  // file order and accept both line endings.
  Put(kMaster, Entry("7", "seven") + Entry("2", "two") + "object 4\nName=four\nend\n");
  CQ8HMokuteki master;
  CQ8DatasIO io;
  ASSERT_EQ(io.OpenObjects(&master), 0);
  ASSERT_EQ(io.ReadObjects(&master), 0);
  std::vector<std::pair<int, std::string>> read;
  for (int k = 0; k < master.count(); ++k) {
    CQ8Object* item = master.item(k);
    ASSERT_NE(item, nullptr);
    read.emplace_back(item->GetObjID(), item->GetName());
  }
  const std::vector<std::pair<int, std::string>> expected = {{7, "seven"}, {2, "two"}, {4, "four"}};
  EXPECT_EQ(read, expected);
  EXPECT_STREQ(master.GetName(), "");  // the list's own name is no entry's
}

}  // namespace
}  // namespace q8test
