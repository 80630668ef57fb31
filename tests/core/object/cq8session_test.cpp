/*
 * Runs sessions through their whole life against a store with a fixed clock and scripted random
 * draws. Create draws an id, reserves an empty file under day and minute folders, purges old days
 * and derives the key; Save fills the file, and LoadByKey turns a key back into the path and reads
 * the user. KeyOf and PlainOf repeat the key's encoding in both directions, so tests can build
 * keys by hand and look inside real ones. Draws and failures have to be queued before the call
 * that uses them. The last tests reach a session through the cookie header.
 */
#include "core/object/cq8session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "core/cgi.h"
#include "core/cq8string.h"
#include "core/object/result_codes.h"
#include "core/scramble.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace {

namespace fs = std::filesystem;
using platform::Error;
using platform::Op;
using std::string;

// A key as Create makes it, from its plain text.
string KeyOf(const string& plain) {
  ScrambleBuffer buffer;
  // Scrambling comes first and URL encoding second, because the scrambled text may hold bytes that
  // a URL cannot carry. PlainOf undoes the two steps in reverse order.
  ScrambleString(&buffer, plain.c_str());
  string key;
  EXPECT_TRUE(UrlEncode(buffer.scrambled, &key));
  return key;
}

// The plain text of a key.
string PlainOf(const string& key) {
  ScrambleBuffer buffer;
  buffer.scrambled = key;
  // Decodes in place, since Unscramble takes its input from the same field and leaves the result
  // in buffer.plain.
  UrlDecode(&buffer.scrambled);
  Unscramble(&buffer);
  return buffer.plain;
}

// Sessions made at 23:59:30 on 29 February 2024, with ids drawn from a script.
class SessionTest : public q8test::StoreTest {
 protected:
  // Hour, minute and second all differ, so a path or key built from the wrong one shows up. The
  // leap day also tests the date arithmetic of the purge.
  SessionTest() { env_.set_local_time({2024, 2, 29, 23, 59, 30}); }

  static string Store(const string& day, const string& minute, const string& id) {
    // The id is used as given, so callers pass it padded to ten digits, as the file names are.
    return "q8user/session/" + day + "/" + minute + "/" + id;
  }
  // The top-level entries of the sessions folder.
  std::vector<string> Days(const string& root = "q8user") const {
    std::vector<string> names;
    std::error_code ec;
    // With the error code argument a missing folder gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(File(root + "/session"), ec)) {
      names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified, and the tests compare whole vectors.
    std::sort(names.begin(), names.end());
    return names;
  }

  platform::ScopedTestEnv env_;
};

TEST_F(SessionTest, CreateReservesAFileAndPurgesOldDays) {
  for (const char* day : {"20240225", "20240226", "20240227", "20240229"}) {
    Put("q8user/session/" + string(day) + "/10/0000000001", "object 1\r\nUserID=1\r\nend\r\n");
  }
  // Not a date at all, but "0" sorts before "2", so the purge takes it along with the old days.
  Put("q8user/session/0junk", "x");
  env_.QueueRandom(123);

  CQ8Session session;
  ASSERT_EQ(session.Create(), 0);

  EXPECT_EQ(session.GetObjID(), 123);
  EXPECT_STREQ(session.time().Get(), "20240229235930");
  EXPECT_TRUE(session.user_id().IsEmpty());
  // Three days before the 29th is the 26th: that day and everything sorting before it go.
  EXPECT_EQ(Days(), (std::vector<string>{"20240227", "20240229"}));
  // The minute, not the hour, names the folder; the file stays empty until saved.
  EXPECT_TRUE(Exists(Store("20240229", "59", "0000000123")));
  EXPECT_EQ(Get(Store("20240229", "59", "0000000123")), "");
  // Eight digits of date, two of minute and ten of id make 20. The hour and the seconds are left
  // out.
  EXPECT_EQ(PlainOf(session.key().Get()), "20240229590000000123");
  // URL-encoded: nothing but letters, digits and %XX.
  EXPECT_EQ(
      string(session.key().Get())
          .find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz%+"),
      string::npos);
}

TEST_F(SessionTest, SavedUserLoadsByKey) {
  env_.QueueRandom(123);
  CQ8Session session;
  ASSERT_EQ(session.Create(), 0);
  ASSERT_EQ(session.user_id().Set("42"), 0);
  ASSERT_EQ(session.Save(), 0);
  // The record carries the plain id 123, while the file name pads it to ten digits.
  EXPECT_EQ(Get(Store("20240229", "59", "0000000123")), "object 123\r\nUserID=42\r\nend\r\n");

  CQ8Session loaded;
  ASSERT_EQ(loaded.LoadByKey(session.key().Get()), 0);
  EXPECT_STREQ(loaded.user_id().Get(), "42");
  EXPECT_EQ(loaded.GetObjID(), 123);
  // Only the date and the minute are in the key.
  EXPECT_STREQ(loaded.time().Get(), "20240229005900");
  EXPECT_STREQ(loaded.key().Get(), session.key().Get());

  // A second save rewrites the record in place.
  ASSERT_EQ(loaded.user_id().Set("7"), 0);
  // The loaded session knows its file from the key alone, so it can be saved without going through
  // Create.
  ASSERT_EQ(loaded.Save(), 0);
  EXPECT_EQ(Get(Store("20240229", "59", "0000000123")), "object 123\r\nUserID=7\r\nend\r\n");
}

TEST_F(SessionTest, SaveRecreatesAPurgedFile) {
  env_.QueueRandom(5);
  CQ8Session session;
  ASSERT_EQ(session.Create(), 0);
  // Removes the day and minute folders too, so Save has to make the whole path again. The user was
  // never set and is written as 0.
  fs::remove_all(File("q8user/session"));
  ASSERT_EQ(session.Save(), 0);
  EXPECT_EQ(Get(Store("20240229", "59", "0000000005")), "object 5\r\nUserID=0\r\nend\r\n");
}

TEST_F(SessionTest, TakenNamesAndOutOfRangeDrawsDrawAgain) {
  Put(Store("20240229", "59", "0000000123"), "taken");
  // 0 and 1,000,000,000 lie outside the ids; 123 is taken.
  for (uint32_t draw : {0u, 1000000000u, 123u, 999999999u}) env_.QueueRandom(draw);
  CQ8Session session;
  ASSERT_EQ(session.Create(), 0);
  // The largest id accepted. Each rejected draw costs one from the queue, which gives four draws
  // in all.
  EXPECT_EQ(session.GetObjID(), 999999999);
  EXPECT_EQ(env_.random_draws(), 4);
  EXPECT_EQ(Get(Store("20240229", "59", "0000000123")), "taken");
  EXPECT_TRUE(Exists(Store("20240229", "59", "0999999999")));
}

TEST_F(SessionTest, AThousandTakenNamesGiveUp) {
  Put(Store("20240229", "59", "0000000123"), "taken");
  for (int i = 0; i < 1000; ++i) env_.QueueRandom(123);
  // This draw would succeed, but Create stops after 1000 tries and leaves it in the queue.
  env_.QueueRandom(124);
  CQ8Session session;
  EXPECT_EQ(session.Create(), kQ8OpenFailed);
  EXPECT_EQ(env_.random_draws(), 1000);
  EXPECT_FALSE(Exists(Store("20240229", "59", "0000000124")));
}

// One operation made to fail during Create, and the code that must come out.
struct CreateFailure {
  // Also becomes the suffix of the test name, so it may hold only letters, digits and underscores.
  const char* name;
  Op op;
  Error error;
  const char* pathPart;
  int code;
};

// Found by googletest through the argument's namespace; without it a failing case would be printed
// as raw bytes.
void PrintTo(const CreateFailure& x, std::ostream* os) { *os << x.name; }

// A refused folder has a code of its own, while a refused file and a failing random source share
// one.
const CreateFailure kCreateFailures[] = {
    {"FoldersRefused", Op::kMakeDir, Error::kAccessDenied, "session", kQ8NoFolder},
    {"CreateRefused", Op::kOpen, Error::kAccessDenied, "0000000123", kQ8OpenFailed},
    {"RandomSourceFails", Op::kRandom, Error::kIoError, "", kQ8OpenFailed},
};

class SessionCreateFailure : public SessionTest,
                             public ::testing::WithParamInterface<CreateFailure> {};

TEST_P(SessionCreateFailure, GivesItsCodeAndNoKey) {
  const CreateFailure& c = GetParam();
  // Queued for every case, so that the folder and file cases work with id 123, the name checked at
  // the end.
  env_.QueueRandom(123);
  env_.FailNext(c.op, c.error, c.pathPart);
  CQ8Session session;
  EXPECT_EQ(session.Create(), c.code);
  // A key without a file behind it would name a session that cannot load, so a failed Create
  // leaves it empty.
  EXPECT_TRUE(session.key().IsEmpty());
  EXPECT_FALSE(Exists(Store("20240229", "59", "0000000123")));
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionCreateFailure, ::testing::ValuesIn(kCreateFailures),
                         [](const ::testing::TestParamInfo<CreateFailure>& info) {
                           return string(info.param.name);
                         });

TEST_F(SessionTest, UserDirectoryFlagMovesTheSessions) {
  Put("user/session/20240101/00/0000000001", "");
  Put("q8user/session/20240101/00/0000000001", "");
  env_.QueueRandom(9);
  CQ8Session session;
  // Has to be set before Create, which chooses the folder both for the new file and for the purge.
  session.set_user_dir(true);
  ASSERT_EQ(session.Create(), 0);
  EXPECT_TRUE(Exists("user/session/20240229/59/0000000009"));
  EXPECT_EQ(Days("user"), std::vector<string>{"20240229"});
  EXPECT_EQ(Days("q8user"), std::vector<string>{"20240101"});  // not its purge
}

struct KeyCase {
  const char* name;
  string key;
  int code;
};

void PrintTo(const KeyCase& x, std::ostream* os) { *os << x.name; }

// Session 123 of 20240229, minute 59, saved for user 42, is on disk for each case.
const KeyCase kKeyCases[] = {
    {"Empty", "", kQ8NotFound},
    {"TenThousandBytes", string(10000, 'A'), kQ8NotFound},
    {"NotScrambled", "20240229590000000123", kQ8NotFound},
    {"NineteenDigits", KeyOf("2024022959000000123"), kQ8NotFound},
    {"TwentyOneDigits", KeyOf("202402295900000001230"), kQ8NotFound},
    {"LetterInTheId", KeyOf("2024022959000000012x"), kQ8NotFound},
    {"IdZero", KeyOf("20240229590000000000"), kQ8NotFound},
    {"IdBeyondNineDigits", KeyOf("20240229599999999999"), kQ8NotFound},
    {"OtherMinute", KeyOf("20240229580000000123"), kQ8NotFound},
    {"OtherId", KeyOf("20240229590000000124"), kQ8NotFound},
    {"NoCalendarDate", KeyOf("20240230590000000123"), kValueInvalid},
    {"MinuteOutOfRange", KeyOf("20240229600000000123"), kValueInvalid},
    {"MadeByHand", KeyOf("20240229590000000123"), 0},
};

class SessionKey : public SessionTest, public ::testing::WithParamInterface<KeyCase> {};

// A key of the wrong shape, or one without a file, is reported as not found. A key of the right
// shape with an impossible date or minute, such as 30 February or minute 60, is reported as an
// invalid value.
TEST_P(SessionKey, LoadsOnlyKeysOfThisSystem) {
  const KeyCase& c = GetParam();
  Put(Store("20240229", "59", "0000000123"), "object 123\r\nUserID=42\r\nend\r\n");
  CQ8Session session;
  EXPECT_EQ(session.LoadByKey(c.key.c_str()), c.code);
  // A failed load must leave no user behind, whatever the reason.
  EXPECT_STREQ(session.user_id().Get(), c.code == 0 ? "42" : "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SessionKey, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           return string(info.param.name);
                         });

TEST_F(SessionTest, NullKeyAndKeyOfAPurgedSession) {
  CQ8Session session;
  // Null is a caller's error with its own code, unlike the empty key, which is merely not found.
  EXPECT_EQ(session.LoadByKey(nullptr), kQ8NullArgument);

  env_.QueueRandom(77);
  ASSERT_EQ(session.Create(), 0);
  ASSERT_EQ(session.user_id().Set("42"), 0);
  ASSERT_EQ(session.Save(), 0);
  const string key = session.key().Get();
  // Three days on, the next creation purges the day folder.
  env_.set_local_time({2024, 3, 3, 8, 0, 0});
  env_.QueueRandom(78);
  CQ8Session later;
  // Three days before 3 March 2024 is 29 February, and the limit itself is purged, so the first
  // session's folder goes.
  ASSERT_EQ(later.Create(), 0);
  CQ8Session loaded;
  EXPECT_EQ(loaded.LoadByKey(key.c_str()), kQ8NotFound);
}

TEST_F(SessionTest, PurgeRefusesAnInvalidDateAndRemovesNothing) {
  Put("q8user/session/20240101/00/0000000001", "");
  CQ8Session session;
  // The argument is the last day to remove. An impossible date gets the same code as null and is
  // refused before anything is deleted.
  EXPECT_EQ(session.PurgeSessions("20240230"), kQ8NullArgument);
  EXPECT_EQ(session.PurgeSessions(nullptr), kQ8NullArgument);
  EXPECT_EQ(Days(), std::vector<string>{"20240101"});
  EXPECT_EQ(session.PurgeSessions("20240101"), 0);
  EXPECT_TRUE(Days().empty());
}

// Older means at or before the limit. "2024022" is a prefix of it and sorts first, "202402260" is
// longer and sorts after. The byte 0xFF must count as 255; compared as a signed char it would be
// negative and wrongly look older.
TEST(SessionIsOlder, ComparesNamesByteForByte) {
  const struct {
    const char* name;
    bool older;
  } kCases[] = {
      {"20240226", true}, {"20240225", true},   {"20240227", false}, {"0junk", true},
      {"2024022", true},  {"202402260", false}, {"\xFF", false},     {"", true},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(CQ8Session::IsOlder("20240226", c.name), c.older) << c.name;
  }
}

// The "cid" cookie names the session.
class SessionCid : public SessionTest {
 protected:
  // The environment belongs to the whole process, so a cookie left behind would reach later tests.
  ~SessionCid() override { unsetenv("HTTP_COOKIE"); }
  // The final 1 overwrites an existing value, which lets one loop try several headers.
  void Cookie(const string& header) { setenv("HTTP_COOKIE", header.c_str(), 1); }
};

TEST_F(SessionCid, FirstNonEmptyCookieNamesTheUser) {
  Put(Store("20240229", "59", "0000000123"), "object 123\r\nUserID=42\r\nend\r\n");
  // The file exists but holds no record, so its key leads to no user.
  Put(Store("20240229", "59", "0000000124"), "");  // created, never saved
  const string key = KeyOf("20240229590000000123");
  struct Case {
    string header;
    int result;
    const char* user;
  };
  const Case kCases[] = {
      {"cid=; cid=" + key, 1, "42"},
      {"lang=ja; cid=" + key, 1, "42"},
      {"cid=" + KeyOf("20240229590000000124"), 0, ""},                   // no record
      {"cid=" + KeyOf("20240229590000000125") + "; cid=" + key, 0, ""},  // only the first counts
      {"xcid=" + key, 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.header);
    Cookie(c.header);
    string user;
    EXPECT_EQ(GetSessionCid(&user), c.result);
    EXPECT_EQ(user, c.user);
  }
  unsetenv("HTTP_COOKIE");
  // Without the variable the output is not written at all, so the caller's text survives.
  string user = "untouched";
  EXPECT_EQ(GetSessionCid(&user), 0);
  EXPECT_EQ(user, "untouched");
}

}  // namespace
