/*
 * Checks how a user becomes a record and comes back, and how the index of users is read. Each user
 * has a file of its own, named from the id, so the id must be set before the file is opened.
 * Values enter through SetValue or the members, go out through CQ8DataIO and return through Read;
 * the password is scrambled on the way out and restored on the way in. CQ8Users takes ids from a
 * single index file and, when details are wanted, also reads each user's own file and can leave
 * out report viewers.
 */
#include "core/object/cq8user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "core/scramble.h"
#include "tests/core/object/store_fixture.h"

namespace q8test {
namespace {

using std::string;

class UserTest : public StoreTest {
 protected:
  // Writes the user as record `id` of its own file, creating the file or replacing the record.
  int Write(CQ8User* user, int id) {
    // Comes before the open calls, because the store name is built from the id.
    user->SetObjID(id);
    CQ8DataIO io;
    // The two paths are not interchangeable: an existing file needs its record opened by id and
    // replaced, a new one needs a record appended. Tests that write the same id twice rely on this
    // choice.
    if (Exists(UserFile(id))) {
      if (int rc = io.OpenUpdateById(user, id)) return rc;
      return io.Update(user, id);
    }
    if (int rc = io.OpenCreate(user)) return rc;
    return io.AppendWithId(user, id);
  }
  static string UserFile(int id) { return "q8user/" + std::to_string(id) + "/info"; }
  // The stored value of the key in a file of one record; "(none)" without the item.
  string StoredValue(int id, const string& key) {
    const string bytes = Get(UserFile(id));
    // The line break in front and the "=" behind make the key match a whole item name. The first
    // line can't match, but that is always the object line.
    const size_t at = bytes.find("\r\n" + key + "=");
    if (at == string::npos) return "(none)";
    // Skips the line break, the key and the "=": for "_word" that is 5 + 3 = 8 characters past the
    // match.
    const size_t start = at + key.size() + 3;
    return bytes.substr(start, bytes.find("\r\n", start) - start);
  }
};

TEST_F(UserTest, WrittenFileBytes) {
  struct Case {
    const char* name;
    bool clear;
    string bytes;
  };
  const Case kCases[] = {
      // The flags hold "0" only after Clear; a new user has no text in them.
      {"cleared", true,
       "object 7\r\nName=Taro\r\nUserID=taro\r\nlevel=0\r\nnippoview=0\r\nend\r\n"},
      {"new", false, "object 7\r\nName=Taro\r\nUserID=taro\r\nend\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Without this the second case would update the first one's file instead of creating its own.
    platform::Remove(File(UserFile(7)));
    CQ8User user;
    if (c.clear) user.Clear();
    ASSERT_EQ(user.SetValue("Name", "Taro"), 0);
    ASSERT_EQ(user.SetValue("UserID", "Taro"), 0);  // stored lower-cased
    ASSERT_EQ(Write(&user, 7), 0);
    EXPECT_EQ(Get(UserFile(7)), c.bytes);
  }
}

TEST_F(UserTest, EveryKeyInFileOrderAndBack) {
  CQ8User user;
  user.Clear();
  // Listed in the order in which the record writes its items, since the check below walks the file
  // and this table side by side. The name's trail bytes, 0x52 and 0x63, are in the ASCII range and
  // must pass through unchanged.
  const std::vector<std::pair<string, string>> kFields = {
      {"Name", "\x8e\x52\x93\x63"},  // Shift_JIS
      {"UserID", "yamada"},
      {"Mail", "y@example.com"},
      {"level", "1"},
      {"Group", "12"},
      {"_word", "secret"},
      {"Kana", "yamada"},
      {"Office", "Osaka"},
      {"Dept1", "Sales"},
      {"Dept2", "East"},
      {"Post", "Chief"},
      {"Tel1", "06-1"},
      {"Tel2", "06-2"},
      {"Naisen", "123"},
      {"TelFax", "06-3"},
      {"TelHome", "06-4"},
      {"TelOther", "06-5"},
      {"TelHand", "090-1"},
      {"nippoview", "1"},
      {"mobileid", "ym01"},
  };
  for (const auto& field : kFields) {
    ASSERT_EQ(user.SetValue(field.first.c_str(), field.second.c_str()), 0) << field.first;
  }
  ASSERT_EQ(Write(&user, 3), 0);

  const string bytes = Get(UserFile(3));
  ASSERT_EQ(bytes.compare(0, 10, "object 3\r\n"), 0) << bytes;
  // The length of "object 3" with its line break. From here on, the position always stands at the
  // start of an item.
  size_t at = 10;
  for (const auto& field : kFields) {
    SCOPED_TRACE(field.first);
    const string head = field.first + "=";
    ASSERT_EQ(bytes.compare(at, head.size(), head), 0) << bytes.substr(at);
    const size_t end = bytes.find("\r\n", at);
    // What is left of the line after the key and the "=".
    const string value = bytes.substr(at + head.size(), end - at - head.size());
    if (field.first == "_word") {
      // Kept scrambled: never the clear text, and it turns back into it.
      EXPECT_NE(value, field.second);
      // The stored form goes straight into Unscramble; unlike a session key it is not URL-encoded.
      ScrambleBuffer buffer;
      buffer.scrambled = value;
      Unscramble(&buffer);
      EXPECT_EQ(buffer.plain, field.second);
    } else {
      EXPECT_EQ(value, field.second);
    }
    // Steps over the line break. Since each item must begin exactly here, an extra or misplaced
    // item fails the next comparison.
    at = end + 2;
  }
  // Nothing may follow the last listed item but the end line, so the table has to cover every item
  // written.
  EXPECT_EQ(bytes.substr(at), "end\r\n");

  CQ8User back;
  // A fresh object, so each value below can only have come from the file.
  ASSERT_EQ(back.Read(3), 0);
  EXPECT_STREQ(back.name().Get(), "\x8e\x52\x93\x63");
  EXPECT_STREQ(back.user_id().Get(), "yamada");
  EXPECT_STREQ(back.mail().Get(), "y@example.com");
  EXPECT_STREQ(back.level().Get(), "1");
  EXPECT_STREQ(back.group().Get(), "12");
  EXPECT_STREQ(back.password().Get(), "secret");
  EXPECT_STREQ(back.kana().Get(), "yamada");
  EXPECT_STREQ(back.office().Get(), "Osaka");
  EXPECT_STREQ(back.dept1().Get(), "Sales");
  EXPECT_STREQ(back.dept2().Get(), "East");
  EXPECT_STREQ(back.post().Get(), "Chief");
  EXPECT_STREQ(back.tel1().Get(), "06-1");
  EXPECT_STREQ(back.tel2().Get(), "06-2");
  EXPECT_STREQ(back.naisen().Get(), "123");
  EXPECT_STREQ(back.tel_fax().Get(), "06-3");
  EXPECT_STREQ(back.tel_home().Get(), "06-4");
  EXPECT_STREQ(back.tel_other().Get(), "06-5");
  EXPECT_STREQ(back.tel_hand().Get(), "090-1");
  EXPECT_STREQ(back.nippo_view().Get(), "1");
  EXPECT_STREQ(back.mobile_id().Get(), "ym01");
}

TEST_F(UserTest, PasswordMaskKeepsTheStoredForm) {
  struct Case {
    const char* name;
    const char* password;
    bool kept;         // the stored form is left byte for byte
    const char* read;  // what reading the user gives back; nullptr: no "_word" item
  };
  // Only exactly fifteen asterisks mean "keep the old password". Fourteen are an ordinary password
  // and are stored as such.
  const Case kCases[] = {
      {"mask of fifteen asterisks", "***************", true, "old"},
      {"fourteen asterisks", "**************", false, "**************"},
      {"new password", "new", false, "new"},
      {"empty password removes the item", "", false, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    platform::Remove(File(UserFile(5)));
    CQ8User first;
    first.Clear();
    first.name().Set("Hanako");
    first.password().Set("old");
    ASSERT_EQ(Write(&first, 5), 0);
    const string stored = StoredValue(5, "_word");
    // Without a stored password, the later comparison would find "(none)" on both sides and pass
    // for no reason.
    ASSERT_NE(stored, "(none)");

    // A new object that knows only the mask, not the old password, so the kept form has to come
    // from the record in the file.
    CQ8User user;
    user.Clear();
    user.name().Set("Hanako");
    user.password().Set(c.password);
    ASSERT_EQ(Write(&user, 5), 0);
    if (c.kept) {
      EXPECT_EQ(StoredValue(5, "_word"), stored);
    }
    // Holds for all cases: neither the mask nor a new password may appear as typed, and an empty
    // password may not leave an empty item.
    EXPECT_EQ(Get(UserFile(5)).find(string("_word=") + c.password + "\r\n"), string::npos);

    CQ8User back;
    // Gives Read something to clear, so a missing item can't be confused with a member that was
    // empty all along.
    back.password().Set("unchanged");
    ASSERT_EQ(back.Read(5), 0);
    if (c.read) {
      EXPECT_STREQ(back.password().Get(), c.read);
    } else {
      EXPECT_EQ(StoredValue(5, "_word"), "(none)");
      EXPECT_STREQ(back.password().Get(), "");  // Read clears before reading
    }
  }
}

TEST_F(UserTest, SetValueByKey) {
  struct Case {
    const char* key;
    string value;
    int result;
    string held;  // the member's text afterwards
    // A plain function pointer; the lambdas below convert to it because they capture nothing.
    const char* (*member)(CQ8User&);
  };
  const auto uid = [](CQ8User& u) { return u.user_id().Get(); };
  const auto mobile = [](CQ8User& u) { return u.mobile_id().Get(); };
  const auto level = [](CQ8User& u) { return u.level().Get(); };
  const auto group = [](CQ8User& u) { return u.group().Get(); };
  const auto name = [](CQ8User& u) { return u.name().Get(); };
  const auto tel = [](CQ8User& u) { return u.tel1().Get(); };
  const auto word = [](CQ8User& u) { return u.password().Get(); };
  // Keys match in any letter case, and user and mobile ids are stored in lower case. A rejected
  // value has different effects: the two ids lose their old text, while group keeps "9" and name
  // keeps "Old".
  const Case kCases[] = {
      {"UserID", "Taro", 0, "taro", uid},
      {"userid", "taro", 0, "taro", uid},
      {"USERID", "taro", 0, "taro", uid},
      {"uSeRiD", "taro", 0, "taro", uid},
      {"UserID", "ta ro", kQ8InvalidUserId, "", uid},
      {"mobileid", "a:b", kQ8InvalidMobileId, "", mobile},
      {"MobileID", "M1", 0, "m1", mobile},
      {"LEVEL", "2", kValueInvalid, "0", level},
      {"group", "12x", kValueInvalid, "9", group},
      {"Group", "1234567890", kValueTooManyDigits, "9", group},
      {"name", "", kValueRequired, "Old", name},
      {"TEL1", string(127, '1'), kValueTooLong, "", tel},
      {"_WORD", "pw", 0, "pw", word},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.key + (" = " + c.value));
    CQ8User user;
    // Gives level its "0" and empties the phone number; the four calls after it plant old values,
    // so a rejected SetValue shows whether it kept or erased them.
    user.Clear();
    user.user_id().Set("old");
    user.mobile_id().Set("old");
    user.group().Set("9");
    user.name().Set("Old");
    EXPECT_EQ(user.SetValue(c.key, c.value.c_str()), c.result);
    EXPECT_EQ(c.member(user), c.held);
  }
  CQ8User user;
  EXPECT_EQ(user.SetValue("Nickname", "x"), kQ8UnknownKey);
  // The trailing blank is not trimmed, so this is a different key.
  EXPECT_EQ(user.SetValue("Name ", "x"), kQ8UnknownKey);
}

TEST_F(UserTest, NamelessUser) {
  CQ8User user;
  user.Clear();
  user.user_id().Set("anon");
  // Has to run before GetName, which gives the user a name and would take away the reason for this
  // failure.
  EXPECT_EQ(Write(&user, 4), kValueRequired);
  EXPECT_EQ(Get(UserFile(4)), "");  // nothing written
  EXPECT_STREQ(user.GetName(), "?????");
  // GetName does not merely return the placeholder, it also puts it into the empty member.
  EXPECT_STREQ(user.name().Get(), "?????");
  user.name().Set("Jiro");
  EXPECT_STREQ(user.GetName(), "Jiro");
}

TEST_F(UserTest, ClearEmptiesAllButTheFlags) {
  CQ8User user;
  user.name().Set("A");
  user.mail().Set("m");
  user.password().Set("p");
  user.level().Set("1");
  // Both flags start at "1", so the "0" found afterwards was set by Clear.
  user.nippo_view().Set("1");
  user.tel_hand().Set("9");
  user.Clear();
  EXPECT_STREQ(user.name().Get(), "");
  EXPECT_STREQ(user.mail().Get(), "");
  EXPECT_STREQ(user.password().Get(), "");
  EXPECT_STREQ(user.tel_hand().Get(), "");
  EXPECT_STREQ(user.level().Get(), "0");
  EXPECT_STREQ(user.nippo_view().Get(), "0");
}

TEST_F(UserTest, StoreNames) {
  const struct {
    const char* id;
    int result;
    const char* store;
  } kCases[] = {
      {"7", 0, "q8user/7/info"},
      {"007", 0, "q8user/7/info"},
      {"123456789", 0, "q8user/123456789/info"},
      {"", kQ8Missing, "unchanged"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.id);
    CQ8User user;
    user.id().Set(c.id);
    string store = "unchanged";
    EXPECT_EQ(user.GetStoreName(&store), c.result);
    EXPECT_EQ(store, c.store);
  }
  // The index has one fixed name and needs no id.
  CQ8Users users;
  string store;
  EXPECT_EQ(users.GetStoreName(&store), 0);
  EXPECT_EQ(store, "q8user/index");
}

// ---------------------------------------------------------------------------------------------
// The user index.

class UsersTest : public UserTest {
 protected:
  void SetUp() override {
    Put(UserFile(1), "object 1\r\nName=Ichiro\r\nnippoview=0\r\nend\r\n");
    // The only report viewer of the three, and so the one that goes missing when viewers are left
    // out.
    Put(UserFile(2), "object 2\r\nName=Jiro\r\nnippoview=1\r\nend\r\n");
    // No file for user 3: listed with its id alone.
  }
  struct Loaded {
    std::vector<int> ids;
    std::vector<string> names;
  };
  // Reads nothing itself; it flattens a list that has already been read, so that whole vectors can
  // be compared.
  Loaded Load(CQ8Users* users) {
    Loaded out;
    for (int i = 0; i < users->count(); ++i) {
      CQ8User* user = users->user(i);
      if (user == nullptr) {
        // A missing element becomes a visible value, so the comparison fails with a readable
        // result instead of a crash.
        out.ids.push_back(-1);
        out.names.push_back("(empty)");
        continue;
      }
      out.ids.push_back(user->GetObjID());
      out.names.push_back(user->name().Get());
    }
    return out;
  }
};

TEST_F(UsersTest, IndexWithAndWithoutLastId) {
  struct Case {
    const char* name;
    const char* record;
    // False leaves out the users whose report-view flag is set.
    bool includeAll;
    // True reads each listed user's own file as well; false stops at the ids of the index.
    bool detail;
    std::vector<int> ids;
    std::vector<string> names;
  };
  // The three indexes list the same users and differ only in the counter: after the items, before
  // them, or absent. The result must not depend on that.
  const char* kWithLastId = "object 1\r\n_item=1\r\n_item=2\r\n_item=3\r\n_lastid=3\r\nend\r\n";
  const char* kLastIdFirst = "object 1\r\n_lastid=3\r\n_item=1\r\n_item=2\r\n_item=3\r\nend\r\n";
  const char* kWithout = "object 1\r\n_item=1\r\n_item=2\r\n_item=3\r\nend\r\n";
  const Case kCases[] = {
      {"lastid, all", kWithLastId, true, true, {1, 2, 3}, {"Ichiro", "Jiro", ""}},
      {"lastid, report viewers left out", kWithLastId, false, true, {1, 3}, {"Ichiro", ""}},
      {"lastid first, all", kLastIdFirst, true, true, {1, 2, 3}, {"Ichiro", "Jiro", ""}},
      {"lastid first, viewers out", kLastIdFirst, false, true, {1, 3}, {"Ichiro", ""}},
      // Without the counter no user is lost.
      {"no lastid, all", kWithout, true, true, {1, 2, 3}, {"Ichiro", "Jiro", ""}},
      {"no lastid, viewers out", kWithout, false, true, {1, 3}, {"Ichiro", ""}},
      // Ids only: the report-view flags are not read, so nobody is left out.
      {"ids only", kWithLastId, false, false, {1, 2, 3}, {"", "", ""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Put("q8user/index", c.record);
    CQ8Users users(c.includeAll);
    users.set_detail(c.detail);
    // User 3 has no file, yet the read as a whole succeeds and keeps that user with an empty name.
    ASSERT_EQ(users.Read(), 0);
    const Loaded got = Load(&users);
    EXPECT_EQ(got.ids, c.ids);
    EXPECT_EQ(got.names, c.names);
  }
}

TEST_F(UsersTest, IsExcluded) {
  CQ8User viewer;
  viewer.nippo_view().Set("1");
  CQ8User plain;
  plain.Clear();
  CQ8User unset;  // no text: reads as 0
  CQ8Users some(false);
  CQ8Users all(true);
  EXPECT_TRUE(some.IsExcluded(&viewer));
  EXPECT_FALSE(some.IsExcluded(&plain));
  EXPECT_FALSE(some.IsExcluded(&unset));
  // Null is accepted and not excluded.
  EXPECT_FALSE(some.IsExcluded(nullptr));
  // A list that includes everyone does not look at the flag's value, so even a viewer stays.
  EXPECT_FALSE(all.IsExcluded(&viewer));
}

}  // namespace
}  // namespace q8test
