/*
 * Exercises the settings object that InitApp builds from record 1 of the store file q8app, and the
 * message log kept inside that object. The loading tests put a file with chosen bytes, call
 * InitApp and compare a snapshot of the settings with expected values. The message log tests
 * follow a message from AppendLog, which stores it as lines of hex, to WriteLog, which adds the
 * stored text to the log file. Two of the settings also depend on environment variables, so the
 * fixture unsets those around every test.
 */
#include "core/object/cq8app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/object/cq8dataio.h"
#include "core/object/result_codes.h"
#include "platform/platform.h"
#include "platform/test_env.h"
#include "tests/app_state.h"
#include "tests/core/object/store_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;

// Sets or unsets an environment variable for the life of the object.
class ScopedVar {
 public:
  // Only the pointer to the name is kept, so the name must outlive the object; string literals do.
  // The old value is copied into old_ because the memory getenv returns may change with the next
  // setenv. A null value unsets the variable.
  ScopedVar(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // had_ tells a variable that was unset from one that was set to an empty string, so each goes
  // back to its own state. Nested objects for one name work because they are destroyed in reverse
  // order.
  ~ScopedVar() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  bool had_ = false;
  string old_;
};

// A data root without CGI variables and without a settings object; the settings object, the
// log target and the store's reporter are left as they were found.
class AppTest : public StoreTest {
 protected:
  ScopedAppState app_;

  CQ8BaseApp& App() { return *GetApp(); }

  // Both are unset because SCRIPT_NAME is appended to kzqserver and HTTP_COOKIE can supply cid;
  // with either inherited from the shell, the comparisons with kDefaults could fail.
  ScopedVar script_{"SCRIPT_NAME", nullptr};
  ScopedVar cookie_{"HTTP_COOKIE", nullptr};
};

// ---------------------------------------------------------------------------------------------
// Loading the settings.

struct Settings {
  // Snapshot and the expected values below fill these by position. All are strings, so a swapped
  // pair would still compile and show up only as a failed comparison.
  string cid, maxuser, maxdir, logpath, dbdirdata, sqlpath, deluser, kzqserver, url, copyright,
      commitunit, maxselopt;
};

Settings Snapshot(CQ8BaseApp& app) {
  return {app.cid().Get(),       app.maxuser().Get(),    app.maxdir().Get(),
          app.logpath().Get(),   app.dbdirdata().Get(),  app.sqlpath().Get(),
          app.deluser().Get(),   app.kzqserver().Get(),  app.url().Get(),
          app.copyright().Get(), app.commitunit().Get(), app.maxselopt().Get()};
}

void ExpectSettings(const Settings& got, const Settings& want) {
  EXPECT_EQ(got.cid, want.cid);
  EXPECT_EQ(got.maxuser, want.maxuser);
  EXPECT_EQ(got.maxdir, want.maxdir);
  EXPECT_EQ(got.logpath, want.logpath);
  EXPECT_EQ(got.dbdirdata, want.dbdirdata);
  EXPECT_EQ(got.sqlpath, want.sqlpath);
  EXPECT_EQ(got.deluser, want.deluser);
  EXPECT_EQ(got.kzqserver, want.kzqserver);
  EXPECT_EQ(got.url, want.url);
  EXPECT_EQ(got.copyright, want.copyright);
  EXPECT_EQ(got.commitunit, want.commitunit);
  EXPECT_EQ(got.maxselopt, want.maxselopt);
}

// What a settings object holds when nothing was read: for instance maxuser 1000, deluser 100 and
// maxselopt 5000, with the paths empty. The cid of 1 holds only without a cid cookie.
const Settings kDefaults = {"1", "1000", "1000", "", "", "", "100", "", CQ8BaseApp::kDefaultUrl,
                            "",  "",     "5000"};

TEST_F(AppTest, DefaultsWhenTheFileOrItsRecordIsMissing) {
  const struct {
    const char* name;
    const char* bytes;  // nullptr: no file
  } kCases[] = {
      {"no file", nullptr},
      {"empty file", ""},
      {"no record 1", "object 2\r\nmaxuser=7\r\nend\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // InitApp reads nothing while a settings object exists, so the object of the previous case has
    // to go first, and its file with it.
    DestroyApp();
    platform::Remove(File("q8app"));
    if (c.bytes) Put("q8app", c.bytes);
    ASSERT_EQ(InitApp(), 0);
    ASSERT_NE(GetApp(), nullptr);
    ExpectSettings(Snapshot(App()), kDefaults);
    EXPECT_EQ(App().current_user(), nullptr);
    EXPECT_TRUE(App().message_log().IsEmpty());
    // Only read: nothing is created and no backup is taken.
    EXPECT_EQ(Exists("q8app"), c.bytes != nullptr);
    EXPECT_TRUE(Backups().empty());
  }
}

// The file sets each key to a value other than its default, so a key that was skipped would show.
// The line from LogPrintf then proves that InitApp pointed the log at logpath: the entry gets a
// time stamp in front, and its LF reaches the disk as CR LF.
TEST_F(AppTest, ReadsEveryKeyAndPointsTheLog) {
  const string log = dir_.Sub("app.log");
  Put("q8app",
      "object 1\r\ncid=3\r\nmaxuser=50\r\nmaxdir=60\r\nlogpath=" + log +
          "\r\ndbdirdata=D:\\db\r\nsqlpath=D:\\sql.log\r\ndeluser=7\r\nkzqserver=srv"
          "\r\nUrl=http://example/\r\ncopyright=(c)\r\ncommitunit=20\r\nmaxselopt=900\r\nend\r\n");
  ASSERT_EQ(InitApp(), 0);
  ExpectSettings(Snapshot(App()), {"3", "50", "60", log, "D:\\db", "D:\\sql.log", "7", "srv",
                                   "http://example/", "(c)", "20", "900"});
  LogPrintf("%s\n", "hello");
  const string bytes = ReadFileBytes(log);
  EXPECT_TRUE(std::regex_match(bytes, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d hello\r\n)")))
      << bytes;
}

TEST_F(AppTest, RefusedValueEndsTheRead) {
  const string log = dir_.Sub("app.log");
  const string longPath(256, 'p');
  struct Case {
    const char* name;
    string items;
    int result;
    Settings want;
  };
  // After a refusal, want mixes the values read before it with defaults. In the first case cid=5
  // is kept, maxuser=abc is refused and maxdir=9 is not reached, so maxdir stays 1000.
  const Case kCases[] = {
      {"maxuser not a number",
       "cid=5\r\nmaxuser=abc\r\nmaxdir=9\r\nlogpath=" + log,
       kValueInvalid,
       // What came before stays; nothing after it is read.
       {"5", "1000", "1000", "", "", "", "100", "", CQ8BaseApp::kDefaultUrl, "", "", "5000"}},
      {"logpath of 256 characters",
       "maxdir=9\r\nlogpath=" + longPath + "\r\ndeluser=8",
       kValueTooLong,
       {"1", "1000", "9", "", "", "", "100", "", CQ8BaseApp::kDefaultUrl, "", "", "5000"}},
      {"cid of ten digits", "cid=1234567890\r\nmaxuser=2", kValueTooManyDigits, kDefaults},
      // The log path was read, but a refusal comes before the log is pointed at it.
      {"deluser after logpath",
       "logpath=" + log + "\r\ndeluser=x\r\nUrl=u",
       kValueInvalid,
       {"1", "1000", "1000", log, "", "", "100", "", CQ8BaseApp::kDefaultUrl, "", "", "5000"}},
      {"kzqserver too long", "kzqserver=" + longPath + "\r\nUrl=u", kValueTooLong, kDefaults},
      // The last two keys never stop the start.
      {"commitunit and maxselopt",
       "deluser=4\r\ncommitunit=x\r\nmaxselopt=y\r\nlogpath=" + log,
       0,
       {"1", "1000", "1000", log, "", "", "4", "", CQ8BaseApp::kDefaultUrl, "", "", "5000"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DestroyApp();
    // Detaches the log and deletes its file, so that a file found at the end of the case was made
    // by this case.
    SetLogFile(nullptr);
    platform::Remove(log);
    Put("q8app", "object 1\r\n" + c.items + "\r\nend\r\n");
    EXPECT_EQ(InitApp(), c.result);
    ASSERT_NE(GetApp(), nullptr);  // kept, with what was read
    ExpectSettings(Snapshot(App()), c.want);
    LogPrintf("x\n");
    EXPECT_EQ(FileExists(log), c.result == 0);
  }
}

TEST_F(AppTest, ServerNameTakesTheScriptName) {
  const struct {
    const char* name;
    const char* item;    // nullptr: no "kzqserver" item
    const char* script;  // nullptr: unset
    const char* want;
  } kCases[] = {
      {"stored and script", "srv", "/x.exe", "srv/x.exe"},
      {"stored only", "srv", nullptr, "srv"},
      {"script only", nullptr, "/x.exe", "/x.exe"},
      {"neither", nullptr, nullptr, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ScopedVar script("SCRIPT_NAME", c.script);
    DestroyApp();
    string record = "object 1\r\n";
    if (c.item) record += string("kzqserver=") + c.item + "\r\n";
    Put("q8app", record + "end\r\n");
    ASSERT_EQ(InitApp(), 0);
    EXPECT_STREQ(App().kzqserver().Get(), c.want);
  }
}

TEST_F(AppTest, CidDefaultsToTheCookie) {
  const struct {
    const char* cookie;
    const char* want;
  } kCases[] = {
      {"cid=42", "42"},
      {"a=1; cid=8", "8"},
      {"cid=", "1"},
      {"other=3", "1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.cookie);
    // Has to stand before app is constructed, since the cookie supplies the default of cid. The
    // name is found behind other pairs too, as in "a=1; cid=8", while an empty value counts as
    // none and gives 1.
    ScopedVar cookie("HTTP_COOKIE", c.cookie);
    CQ8BaseApp app;
    EXPECT_STREQ(app.cid().Get(), c.want);
  }
}

TEST_F(AppTest, ClearKeepsCopyrightAndTheMessageLog) {
  CQ8BaseApp app;
  app.maxuser().Set("5");
  app.logpath().Set("x.log");
  app.copyright().Set("(c)");
  app.message_log().Append("6162\r\n");
  app.Clear();
  EXPECT_STREQ(app.maxuser().Get(), "1000");
  EXPECT_STREQ(app.logpath().Get(), "");
  EXPECT_STREQ(app.copyright().Get(), "(c)");
  EXPECT_STREQ(app.message_log().Get(), "6162\r\n");
}

TEST_F(AppTest, SecondInitReadsNothing) {
  Put("q8app", "object 1\r\nmaxuser=5\r\nend\r\n");
  ASSERT_EQ(InitApp(), 0);
  CQ8BaseApp* first = GetApp();
  // This text alone would make InitApp return kValueInvalid, so the 0 below shows that the file
  // was not read again.
  Put("q8app", "object 1\r\nmaxuser=abc\r\nend\r\n");
  EXPECT_EQ(InitApp(), 0);
  EXPECT_EQ(GetApp(), first);
  EXPECT_STREQ(App().maxuser().Get(), "5");
}

TEST_F(AppTest, HeldFileIsTriedTenTimes) {
  const string original = "object 1\r\nmaxuser=5\r\nend\r\n";
  Put("q8app", original);
  Child holder(ProbePath(), {"hold", File("q8app"), "rw", "none"});
  // Waits until the other process reports that it has the file; without this InitApp could get in
  // first and succeed.
  ASSERT_EQ(holder.ReadLine(), "held");
  {
    platform::ScopedTestEnv env;
    EXPECT_EQ(InitApp(), kQ8FileBusy);
    // Ten read attempts, one second apart.
    EXPECT_EQ(env.pauses(), std::vector<uint32_t>(9, 1000u));
  }
  ASSERT_NE(GetApp(), nullptr);
  ExpectSettings(Snapshot(App()), kDefaults);
  holder.CloseInput();
  holder.Wait();
  EXPECT_EQ(Get("q8app"), original);
}

TEST_F(AppTest, WritesTheKeysOfTheWebApplication) {
  CQ8BaseApp app;
  app.logpath().Set("D:\\q8.log");
  // Given a value so that its absence from the file cannot be put down to the rule that empty keys
  // are left out.
  app.commitunit().Set("20");
  app.copyright().Set("(c)");
  CQ8DataIO io;
  ASSERT_EQ(io.UpdateSingle(&app), 0);
  ASSERT_EQ(io.CloseAll(), 0);
  // Empty keys are left out; "commitunit" and "maxselopt" are never written.
  EXPECT_EQ(Get("q8app"), string("object 1\r\ncid=1\r\nmaxuser=1000\r\nmaxdir=1000\r\n"
                                 "logpath=D:\\q8.log\r\ndeluser=100\r\nUrl=") +
                              CQ8BaseApp::kDefaultUrl + "\r\ncopyright=(c)\r\nend\r\n");
}

// ---------------------------------------------------------------------------------------------
// The message log.

TEST_F(AppTest, MessageLogEncoding) {
  struct Case {
    const char* name;
    std::vector<string> messages;  // each appended with "%s"
    string want;
  };
  // Each byte becomes two lower-case hex digits, so 'r' is 72 and '[' is 5b; only line ends stay
  // as they are.
  const Case kCases[] = {
      {"plain", {"ret[-100]"}, "7265745b2d3130305d\r\n"},
      {"CR dropped, LF kept as CR LF", {"a\r\nb"}, "61\r\n62\r\n"},
      {"lone LF and lone CR", {"\na\rb\n"}, "\r\n6162\r\n\r\n"},
      {"blank and bytes above 0x7F", {" \x7f\x80\x82\xa0\xff"}, "207f8082a0ff\r\n"},
      {"two entries", {"a", "b"}, "61\r\n62\r\n"},
      {"empty first message adds nothing", {""}, ""},
      {"empty message after an entry", {"a", ""}, "61\r\n\r\n"},
  };
  ASSERT_EQ(InitApp(), 0);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    App().message_log().Clear();
    for (const string& message : c.messages) EXPECT_EQ(AppendLog("%s", message.c_str()), 0);
    EXPECT_EQ(App().message_log().Get(), c.want);
  }
}

TEST_F(AppTest, MessageLogFormatsAndCuts) {
  ASSERT_EQ(InitApp(), 0);
  EXPECT_EQ(AppendLog("[%s:%d] ret[%d] errno=[%d]", "cq8nippo", 3031, -1116, 13), 0);
  EXPECT_EQ(DecodeLog(App().message_log().Get()), "[cq8nippo:3031] ret[-1116] errno=[13]\r\n");

  // The cut to 8191 bytes comes before the encoding. 8190 letters, an LF and "z" are 8192 bytes,
  // so "z" is lost and the LF, now last, still becomes CR LF ahead of the entry's own line end.
  const struct {
    const char* name;
    string message;
    string kept;
  } kCases[] = {
      {"8191 bytes whole", string(8191, 'a'), string(8191, 'a')},
      {"8192 bytes cut", string(8192, 'a'), string(8191, 'a')},
      {"LF beyond the cut", string(8191, 'a') + "\n", string(8191, 'a')},
      {"LF at the last kept byte", string(8190, 'a') + "\nz", string(8190, 'a') + "\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    App().message_log().Clear();
    EXPECT_EQ(AppendLog("%s", c.message.c_str()), 0);
    EXPECT_EQ(DecodeLog(App().message_log().Get()), c.kept + "\r\n");
  }
}

TEST_F(AppTest, WriteLogBytesOnDisk) {
  const string log = dir_.Sub("app.log");
  Put("q8app", "object 1\r\nlogpath=" + log + "\r\nend\r\n");
  ASSERT_EQ(InitApp(), 0);

  WriteLog();  // an empty message log writes nothing
  EXPECT_FALSE(FileExists(log));

  ASSERT_EQ(AppendLog("a\nb"), 0);
  ASSERT_EQ(AppendLog("ret[%d]", -1000004), 0);
  WriteLog();
  WriteLog();  // the message log is not emptied by writing it
  // One entry per call: the stamp, the message log, the "\n" of the entry. The log file's text
  // mode turns each LF into CR LF, so the CR LF of the message log reaches the disk as CR CR LF.
  const string body = "61\r\r\n62\r\r\n7265745b2d313030303030345d\r\r\n\r\n";
  const std::regex stamp(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )");
  const string bytes = ReadFileBytes(log);
  // Fatal, because the loop below cuts at fixed offsets. The stamp has 20 bytes and body 41, so
  // the entries start at 0 and 61 and the file has 122 bytes.
  ASSERT_EQ(bytes.size(), 2 * (20 + body.size())) << bytes;
  for (size_t at : {size_t{0}, 20 + body.size()}) {
    EXPECT_TRUE(std::regex_match(bytes.substr(at, 20), stamp)) << bytes;
    EXPECT_EQ(bytes.substr(at + 20, body.size()), body);
  }
}

TEST_F(AppTest, NoSettingsObjectNoMessageLog) {
  const string log = dir_.Sub("app.log");
  // A log target is set here, so the file can only be missing because there is no settings object
  // to hold a message log.
  SetLogFile(log.c_str());
  ASSERT_EQ(GetApp(), nullptr);
  EXPECT_EQ(AppendLog("ret[%d]", -1), 0);
  WriteLog();
  EXPECT_FALSE(FileExists(log));
}

TEST_F(AppTest, FailedRestoreGoesToTheMessageLog) {
  ASSERT_EQ(InitApp(), 0);
  Put("notes", NoteRecord("1", "old"));
  CQ8DataIO io;
  Note note("notes", "changed");
  ASSERT_EQ(io.OpenUpdate(&note), 0);
  ASSERT_EQ(io.Update(&note, 1), 0);
  platform::ScopedTestEnv env;
  // Armed after OpenUpdate and Update have passed, so the read that fails is one made by CloseAll
  // while it puts the file back. InitApp came first because without a settings object the message
  // would be dropped.
  env.FailNext(platform::Op::kRead, platform::Error::kIoError, "vyrtmp");
  io.set_failure(kQ8WriteFailed);
  EXPECT_EQ(io.CloseAll(), kQ8RestoreFailed);
  const string text = DecodeLog(App().message_log().Get());
  EXPECT_NE(text.find("ret[-199]"), string::npos) << text;
  EXPECT_NE(text.find("notes]"), string::npos) << text;
}

}  // namespace
}  // namespace q8test
