// The daily report record: its columns as statement texts, its selects, and a round trip of a
// report with its child rows and attachments through the sample report database.
#include "nippo/cq8nippo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/db/nunvlist.h"
#include "core/db/q8cddb.h"
#include "core/object/basepaths.h"
#include "core/object/result_codes.h"
#include "nippo/nippo_codes.h"
#include "nippo/schedule_codes.h"
#include "tests/nippo/nippo_db_fixture.h"
#include "tests/test_util.h"

namespace q8test {
namespace {

using std::string;
using std::vector;
using Values = vector<std::pair<const char*, const char*>>;

// The members hold text in Shift_JIS, so these four bytes are two characters. Statement text and
// rows carry UTF-8, which is why the expectations further down write the same name as six bytes,
// \xE4\xBD\x90\xE8\x97\xA4.
const char* const kSato = "\x8d\xb2\x93\xa1";  // sato in kanji

// Applies the pairs in order through SetValue, so a list key such as "otherto" may be given twice
// to add two users. A failing ASSERT leaves this helper only; the calling test goes on with a
// partly filled report.
void SetAll(CQ8Nippo* report, const Values& values) {
  for (const auto& [key, value] : values) {
    ASSERT_EQ(report->SetValue(key, value), 0) << key << "=" << value;
  }
}

// id:Name:Kana of each user of a list.
vector<string> UsersOf(const CQ8Users& list) {
  // Empty parts still leave their colons, so a user known by id alone reads "13::" and one with a
  // name but no kana reads "7:C:". The result keeps the list's order, which the comparisons rely
  // on.
  vector<string> users;
  for (int i = 0; i < list.count(); ++i) {
    CQ8User* user = list.user(i);
    users.push_back(std::to_string(user->GetObjID()) + ":" + user->name().Get() + ":" +
                    user->kana().Get());
  }
  return users;
}

// A statement without a place list gives an empty vector, so tests can compare against {} for
// selects that bind nothing. A null value becomes "", since building a string from a null pointer
// is undefined.
vector<string> PlaceValues(const Q8CdDB& statement) {
  vector<string> values;
  const NUNVList* places = statement.place_values();
  for (int i = 0; places != nullptr && i < places->count(); ++i) {
    const char* value = nullptr;
    places->GetValueAt(i, &value);
    values.push_back(value != nullptr ? value : "");
  }
  return values;
}

// The columns of one row of the sqlite3 shell's output, which joins them by '|'.
vector<string> Fields(string row) {
  // Only one newline is dropped, the one that ends the row; left in, it would become part of the
  // last column. The split knows no escaping, so a value holding '|' would count as two columns.
  if (!row.empty() && row.back() == '\n') row.pop_back();
  vector<string> fields;
  size_t start = 0;
  // Two bars in a row give an empty field rather than being merged: "a||b" becomes "a", "", "b".
  // That keeps each field at the index of its column.
  for (size_t bar; (bar = row.find('|', start)) != string::npos; start = bar + 1) {
    fields.push_back(row.substr(start, bar - start));
  }
  // The last column has no bar after it, so it is added outside the loop. An empty row therefore
  // gives one empty field, not none.
  fields.push_back(row.substr(start));
  return fields;
}

// The columns a report with nothing but its required values binds.
constexpr const char* kColumns =
    "INSERT INTO Q8TT_NIPPO (sdate,stime,etime,nmctanto1,nmctanto2,hmokuteki,hmokutekistr,"
    "hmokutekif,shohinf,shohindtl,sresult,sresultf,mikomi,mikomif,Note,mitsumori,jutyu,"
    "ararigaku,mmemo,jmemo,num,jutyuyotei,noki,nmdoko,tantogroup,tantogroupname,tanto,tantoname,"
    "tantokana";

// Builds the INSERT text without a database and compares it whole, so a column that is missing,
// moved or bound with the wrong type shows up. The failing cases pin the order of the checks:
// person in charge, customer, date, then the two times.
TEST(NippoColumns, SetFieldValuesChecksThenBindsTheColumnsInOrder) {
  const Values kValid = {{"tanto", "11"}, {"cdealer", "101"}, {"sdate", "20240110"}};
  struct Case {
    const char* name;
    Values values;  // over an empty report
    int rc;
    string insert;  // "" when nothing was bound
  };
  // In the last cases the values change on their way to the text: "1,200" loses its comma and
  // becomes the number 1200, the month 202403 becomes '20240399', an empty "noki" becomes
  // '99999999' and the quote in O'Neil is doubled. Equal start and end times pass, and so does the
  // end marker "*", although it sorts before any digit. The customer is checked but makes no
  // column of its own.
  const Case kCases[] = {
      // The checks in their order: each case fails all the later ones as well.
      {"no person in charge", {{"stime", "1000"}, {"etime", "0900"}}, kValueRequired, ""},
      {"no customer",
       {{"tanto", "11"}, {"stime", "1000"}, {"etime", "0900"}},
       kNippoNoCustomer,
       ""},
      {"customers of 0",
       {{"tanto", "11"}, {"cdealer", "0"}, {"stime", "1000"}, {"etime", "0900"}},
       kNippoNoCustomer,
       ""},
      {"no date",
       {{"tanto", "11"}, {"cenduser", "201"}, {"stime", "1000"}, {"etime", "0900"}},
       kValueRequired,
       ""},
      {"end before start",
       {{"tanto", "11"},
        {"cenduser", "201"},
        {"sdate", "20240110"},
        {"stime", "1000"},
        {"etime", "0900"}},
       kSchEndTimeBeforeStart,
       ""},
      // The defaults are bound and "entry" and "nmid" of 0 make no column.
      {"defaults",
       {{"tanto", "11"}, {"cdealer", "101"}, {"sdate", "20240110"}, {"entry", "0"}, {"nmid", "0"}},
       0,
       string(kColumns) +
           ",formname) VALUES ('20240110',NULL,NULL,NULL,NULL,12,NULL,NULL,NULL,NULL,'-1',NULL,"
           "-1,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,11,NULL,NULL,"
           "NULL)"},
      {"end marker after a start",
       {{"tanto", "11"},
        {"cdealer", "101"},
        {"sdate", "20240110"},
        {"stime", "1000"},
        {"etime", "*"}},
       0,
       string(kColumns) +
           ",formname) VALUES ('20240110','1000','*',NULL,NULL,12,NULL,NULL,NULL,NULL,'-1',"
           "NULL,-1,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,11,NULL,"
           "NULL,NULL)"},
      {"every column",
       {{"tanto", "11"},
        {"cdealer", "101"},
        {"sdate", "20240110"},
        {"stime", "0900"},
        {"etime", "0900"},
        {"nmctanto1", "Mr. O'Neil"},
        {"nmctanto2", "b"},
        {"hmokuteki", "3"},
        {"hmokutekistr", "Visit"},
        {"hmokutekif", "c"},
        {"shohinf", "d"},
        {"shohindtl", "e"},
        {"sresult", "9"},
        {"sresultf", "f"},
        {"mikomi", "2"},
        {"mikomif", "g"},
        {"Note", "h"},
        {"mitsumori", "1,200"},
        {"jutyu", "-5"},
        {"ararigaku", "0"},
        {"mmemo", "i"},
        {"jmemo", "j"},
        {"num", "4"},
        {"jutyuyotei", "202403"},
        {"noki", ""},
        {"nmdoko", "k"},
        {"tantogroup", "5"},
        {"tantogroupname", "l"},
        {"tantoname", kSato},
        {"tantokana", "m"},
        {"entry", "11"},
        {"nmid", "3"},
        {"formname", "standard"}},
       0,
       string(kColumns) +
           ",entry,nmid,formname) VALUES ('20240110','0900','0900','Mr. O''Neil','b',3,'Visit',"
           "'c','d','e','9','f',2,'g','h',1200,-5,0,'i','j',4,'20240399','99999999','k',5,'l',"
           "11,'\xE4\xBD\x90\xE8\x97\xA4','m',11,3,'standard')"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    CQ8Nippo report;
    SetAll(&report, c.values);
    // The null argument stands for no connection: the test needs only the text the statement
    // builds from its table name and bound columns.
    Q8CdDB statement(nullptr);
    statement.SetTable("Q8TT_NIPPO");
    EXPECT_EQ(report.SetFieldValues(&statement), c.rc);
    string text;
    // With nothing bound the text stays empty, which is how a failed check is shown to have
    // stopped before the first column.
    statement.BuildInsertSql(&text);
    EXPECT_EQ(text, c.insert);
    // The defaults reach the members only once the checks have passed.
    EXPECT_EQ(report.purpose().IsEmpty(), c.rc != 0);
    // No failing case sets any of these three members itself, so a value found in one after a
    // failure could only be a default written too early.
    EXPECT_EQ(report.sresult().IsEmpty(), c.rc != 0);
    EXPECT_EQ(report.mikomi().IsEmpty(), c.rc != 0);
  }

  // The defaults stay in the report that was saved.
  CQ8Nippo report;
  // Sets just what the checks require, so the three values read below can come only from
  // SetFieldValues. Binding a report thus changes it: a caller who reads it after a save sees the
  // defaults too.
  SetAll(&report, kValid);
  Q8CdDB statement(nullptr);
  statement.SetTable("Q8TT_NIPPO");
  ASSERT_EQ(report.SetFieldValues(&statement), 0);
  EXPECT_STREQ(report.purpose().Get(), "12");
  EXPECT_STREQ(report.sresult().Get(), "-1");
  EXPECT_STREQ(report.mikomi().Get(), "-1");
}

// SetDBValue takes names of result columns, SetValue takes keys of the input, and the two sets
// differ: "shohin" is a list key that no row column fills, so only SetValue knows it.
TEST(NippoColumns, KeysOfTheRowTheCaseAndTheLists) {
  CQ8Nippo report;
  EXPECT_EQ(report.SetDBValue("tantogroupname", "G"), 0);
  EXPECT_STREQ(report.tantogroupname().Get(), "G");
  EXPECT_EQ(report.SetDBValue("shohin", "12"), kQ8UnknownKey);
  EXPECT_EQ(report.SetValue("shohin", "12"), 0);
  EXPECT_EQ(report.SetValue("SHOHIN", "12"), 0);
  // The key was given in both cases with the same id and each call returned 0, yet the list holds
  // 12 once. Keys ignore case, and a repeated id is dropped without an error.
  EXPECT_EQ(IdsOf(report.shohin()), vector<int>{12});
  EXPECT_EQ(report.SetValue("otherto", "3"), 0);
  EXPECT_EQ(report.SetDBValue("otherto", "3"), 0);
  EXPECT_EQ(report.SetValue("copyto", "4"), 0);
  EXPECT_EQ(IdsOf(report.other_to()), vector<int>{3});
  EXPECT_EQ(IdsOf(report.copyto()), vector<int>{4});
  EXPECT_EQ(report.SetValue("hmokutekistr", "Visit"), 0);  // a report keeps it, as a column
  EXPECT_EQ(report.SetValue("memo", "x"), kQ8UnknownKey);  // a schedule's key only
  EXPECT_EQ(report.SetValue("id", "1"), kQ8UnknownKey);
  // Text from a row arrives as UTF-8 and is converted for the member, the reverse of what binding
  // does.
  EXPECT_EQ(report.SetDBValue("managename", "\xE4\xBD\x90\xE8\x97\xA4"), 0);
  EXPECT_STREQ(report.managename().Get(), kSato);
  // Month 13 is refused and the member stays empty, so a rejected date leaves no partial value
  // behind.
  EXPECT_EQ(report.SetValue("noki", "20241301"), kValueInvalidDate);
  EXPECT_STREQ(report.noki().Get(), "");
}

// Parts are padded to fixed width, so "2" and "3" give 0203 and hour "9" gives 09. A missing month
// and day are filled with 9999, but a day without a month is an error, as it fits no such form.
// Keys are checked by kind: "sdate" is no time, and "edate" is no date of a report.
TEST(NippoColumns, DateAndTimePartsGoToTheirMembers) {
  CQ8Nippo report;
  EXPECT_EQ(report.SetDateParts("sdate", "2024", "2", "3"), 0);
  EXPECT_STREQ(report.start_date().Get(), "20240203");
  EXPECT_EQ(report.SetDateParts("noki", "2024", "", ""), 0);
  EXPECT_STREQ(report.noki().Get(), "20249999");
  EXPECT_EQ(report.SetDateParts("jutyuyotei", "2024", "", "5"), kNippoPartialDate);
  EXPECT_EQ(report.SetDateParts("edate", "2024", "2", "3"), kQ8UnknownKey);
  EXPECT_EQ(report.SetTimeParts("stime", "9", "30"), 0);
  EXPECT_STREQ(report.start_time().Get(), "0930");
  EXPECT_EQ(report.SetTimeParts("etime", "*", ""), 0);
  EXPECT_STREQ(report.end_time().Get(), "*");
  EXPECT_EQ(report.SetTimeParts("sdate", "9", "30"), kQ8UnknownKey);
}

// Checks which statement each mode picks and what it binds. By id, the join flag chooses between
// 00002 and 00001 and the id goes out as the parameter. The other modes bind place values instead:
// the last report needs the case, the previous and next ones need the case and the reference
// report.
TEST(NippoColumns, GetSelectSqlSyntaxIDByMode) {
  struct Case {
    int mode;
    bool join;
    const char* nmid;
    const char* reference;
    int rc;
    const char* suffix;
    vector<string> places;
    const char* param;  // with report id 7
  };
  // An id of "0" counts as missing just like an empty one. In those cases the suffix stays empty
  // and no place value is added, so a failed call leaves no half-built select.
  const Case kCases[] = {
      {CQ8Nippo::kSelectById, true, "3", "4", 0, "00002", {}, "7"},
      {CQ8Nippo::kSelectById, false, "3", "4", 0, "00001", {}, "7"},
      {CQ8Nippo::kSelectLast, true, "3", "", 0, "00003", {"3"}, ""},
      {CQ8Nippo::kSelectLast, true, "", "4", kQ8Missing, "", {}, ""},
      {CQ8Nippo::kSelectPrev, true, "3", "4", 0, "00004", {"3", "4"}, ""},
      {CQ8Nippo::kSelectPrev, true, "3", "0", kQ8Missing, "", {}, ""},
      {CQ8Nippo::kSelectNext, true, "3", "4", 0, "00005", {"3", "4"}, ""},
      {CQ8Nippo::kSelectNext, true, "0", "4", kQ8Missing, "", {}, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + (c.join ? " joined" : ""));
    CQ8Nippo report;
    // The id is set in every case, so an empty parameter in the other modes shows that they ignore
    // it rather than that there was none.
    ASSERT_EQ(report.SetObjID(7), 0);
    report.set_select_mode(c.mode);
    report.set_manage_join(c.join);
    ASSERT_EQ(report.nmid().Set(c.nmid), 0);
    ASSERT_EQ(report.reference_id().Set(c.reference), 0);
    Q8CdDB statement(nullptr);
    string suffix;
    EXPECT_EQ(report.GetSelectSqlSyntaxID(&statement, &suffix), c.rc);
    EXPECT_EQ(suffix, c.suffix);
    // The order matters, because place values are matched by position: the case comes first, then
    // the reference report.
    EXPECT_EQ(PlaceValues(statement), c.places);
    string param;
    report.GetParamID(&param);
    EXPECT_EQ(param, c.param);
  }
  CQ8Nippo report;
  string suffix;
  EXPECT_EQ(report.GetSelectSqlSyntaxID(nullptr, &suffix), kQ8NullArgument);
}

// What survives Clear must be reset by a caller who reuses the object. The purpose itself is
// emptied while its name stays, so the two no longer belong together until a new purpose or name
// is set.
TEST(NippoColumns, ClearKeepsTheIdTheNameOfThePurposeAndTheFlags) {
  CQ8Nippo report;
  ASSERT_EQ(report.SetObjID(7), 0);
  SetAll(&report, {{"tanto", "11"},
                   {"sdate", "20240110"},
                   {"hmokuteki", "3"},
                   {"hmokutekistr", "Visit"},
                   {"otherto", "3"},
                   {"Note", "n"},
                   {"nmid", "2"}});
  ASSERT_EQ(report.retire().SetOn(), 0);
  ASSERT_EQ(report.AddAttach("a.txt", "a.txt", "text/plain"), 0);
  // Both settings are moved away from the values a new report has or is given elsewhere, so that
  // keeping them can be told from setting them again.
  report.set_manage_join(false);
  report.set_select_mode(CQ8Nippo::kSelectLast);
  report.Clear();
  EXPECT_EQ(report.GetObjID(), 7);
  EXPECT_STREQ(report.purpose_name().Get(), "Visit");
  EXPECT_FALSE(report.manage_join());
  EXPECT_EQ(report.select_mode(), CQ8Nippo::kSelectLast);
  for (CQ8String* value :
       vector<CQ8String*>{&report.tanto(), &report.start_date(), &report.purpose(), &report.note(),
                          &report.nmid(), &report.retire()}) {
    EXPECT_TRUE(value->IsEmpty());
  }
  EXPECT_EQ(report.other_to().count(), 0);
  EXPECT_EQ(report.attachs().count(), 0);
}

// The display name is the part after the last backslash of the name given, so a full Windows path
// shows as "report.txt". The call with an empty file path fails without using up a place: three
// more calls follow, of which two are taken and the third finds the list full.
TEST(NippoColumns, AttachmentsOfAReportAreAtMostThree) {
  CQ8Nippo report;
  EXPECT_EQ(report.AddAttach("/tmp/u1", "C:\\work\\report.txt", "text/plain"), 0);
  EXPECT_STREQ(report.attachs().item(0)->display_name().Get(), "report.txt");
  EXPECT_EQ(report.AddAttach("", "b.txt", "text/plain"), kQ8AttachNoFileName);
  EXPECT_EQ(report.AddAttach("/tmp/u2", "b.txt", "text/plain"), 0);
  EXPECT_EQ(report.AddAttach("/tmp/u3", "c.txt", "text/plain"), 0);
  EXPECT_EQ(report.AddAttach("/tmp/u4", "d.txt", "text/plain"), kQ8AttachListFull);
  EXPECT_EQ(report.attachs().count(), 3);
}

// Adds user files to the sample database of the base fixture, for tests whose result depends on
// whether a user's record exists.
class NippoTest : public NippoDbTest {
 protected:
  // A user record as the user files hold it.
  void PutUser(int id, const char* name) {
    // The id appears twice, in the directory name and in the "object" line of the record, and both
    // must agree. The directories are created first because writing a file does not create them.
    const string path = dir_.Sub("data/q8user/" + std::to_string(id) + "/info");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileBytes(path, "object " + std::to_string(id) + "\r\nName=" + name + "\r\nend\r\n");
  }
};

// The bucket is the id divided by 1000, plus 1: 999 gives 1, 1000 and 1999 give 2, and 0 gives 1.
// Buckets keep the number of directories at one level small.
TEST_F(NippoTest, GetFileDirNamesTheBucketAndTheReport) {
  const string fileDir = GetFileDir();
  struct Case {
    int id;
    const char* tail;
  };
  const Case kCases[] = {{999, "\\q8nippo/1/999"},
                         {1000, "\\q8nippo/2/1000"},
                         {1999, "\\q8nippo/2/1999"},
                         {0, "\\q8nippo/1/0"}};
  for (const Case& c : kCases) {
    CQ8Nippo report;
    ASSERT_EQ(report.SetObjID(c.id), 0);
    string dir;
    EXPECT_EQ(report.GetFileDir(&dir), 0);
    EXPECT_EQ(dir, fileDir + c.tail);
  }
  EXPECT_EQ(fileDir.substr(fileDir.size() - 5), "\\file");
  // Without a root there is no such directory, rather than one under the file-system root.
  ScopedDataRoot none("");
  CQ8Nippo report;
  ASSERT_EQ(report.SetObjID(999), 0);
  string dir;
  EXPECT_EQ(report.GetFileDir(&dir), kQ8Missing);
  EXPECT_EQ(dir, "");
}

// Saves one report with two lists and three files, then reads it into a second object, so nothing
// compared below can be left over from the first.
TEST_F(NippoTest, ARoundTripKeepsEveryValueChildRowAndAttachment) {
  const string upload = dir_.Sub("upload");
  std::filesystem::create_directories(upload);
  WriteFileBytes(upload + "/x.pdf", "pdf bytes");
  WriteFileBytes(upload + "/y.txt", "text bytes");
  WriteFileBytes(upload + "/z", "plain bytes");
  string note;
  // Each character grows from two bytes to three in the row, so a size taken from the member's
  // text would cut the stored note short, and a cut inside a character would spoil its end.
  for (int i = 0; i < 1000; ++i) note += "\x8d\xb2";  // 2,000 bytes, 3,000 as UTF-8

  CQ8Nippo report;
  SetAll(&report, {{"tanto", "11"},
                   {"tantoname", kSato},
                   {"cdealer", "101"},
                   {"sdate", "20240301"},
                   {"stime", "0900"},
                   {"etime", "1000"},
                   {"nmid", "1"},
                   {"entry", "11"},
                   {"mitsumori", "1,200"},
                   {"noki", "202404"},
                   {"otherto", "3"},
                   {"otherto", "5"},
                   {"copyto", "7"}});
  ASSERT_EQ(report.note().Set(note.c_str()), 0);
  // Names are set by position, so this relies on the lists keeping the order of the "otherto"
  // values above: user 3 first, then 5.
  report.other_to().user(0)->name().Set("A");
  report.other_to().user(0)->kana().Set("a");
  report.other_to().user(1)->name().Set(kSato);
  report.copyto().user(0)->name().Set("C");
  // The attachments are then named relative to this directory, so it has to be in place before the
  // insert reads the files.
  report.attachs().set_source_dir(upload);
  ASSERT_EQ(report.AddAttach("x.pdf", "x.pdf", "application/pdf"), 0);
  ASSERT_EQ(report.AddAttach("y.txt", "y.txt", "text/plain"), 0);
  ASSERT_EQ(report.AddAttach("z", "z", ""), 0);
  // Asks the insert to store the files along with the rows; the stored copy is checked after it.
  report.set_save_attachs(true);
  ASSERT_EQ(report.InsertDB(0, nullptr), 0);
  EXPECT_EQ(report.GetObjID(), 6);  // the sample's counter stood at 5
  EXPECT_TRUE(Logged().empty());
  // A stored file is named by its position in five digits and keeps its extension, so the second
  // file, y.txt, becomes attach00002.txt. The path follows the bucket rule: report 6 lies in
  // bucket 1.
  EXPECT_EQ(ReadFileBytes(dir_.Sub("file/q8nippo/1/6/attach00002.txt")), "text bytes");

  CQ8Nippo read;
  read.set_detail(false);  // a report is read whole all the same
  // The lists' own detail flags ask for the users' names.
  read.other_to().set_detail(true);
  read.copyto().set_detail(true);
  ASSERT_EQ(read.Read(6), 0);
  EXPECT_FALSE(read.detail());
  EXPECT_STREQ(read.start_date().Get(), "20240301");
  EXPECT_STREQ(read.end_time().Get(), "1000");
  EXPECT_STREQ(read.tantoname().Get(), kSato);
  EXPECT_EQ(string(read.note().Get()), note);
  EXPECT_STREQ(read.mitsumori().Get(), "1200");
  EXPECT_STREQ(read.noki().Get(), "20240499");
  EXPECT_STREQ(read.purpose().Get(), "12");
  EXPECT_STREQ(read.sresult().Get(), "-1");
  EXPECT_STREQ(read.entry().Get(), "11");
  // User 5 was given no kana, so the text ends in a bare colon; the order of the two users is that
  // of the save.
  EXPECT_EQ(UsersOf(read.other_to()), (vector<string>{"3:A:a", "5:" + string(kSato) + ":"}));
  EXPECT_EQ(UsersOf(read.copyto()), vector<string>{"7:C:"});
  ASSERT_EQ(read.attachs().count(), 3);
  EXPECT_STREQ(read.attachs().item(0)->file_name().Get(), "attach00001.pdf");
  EXPECT_STREQ(read.attachs().item(2)->display_name().Get(), "z");
  // After a read the source directory is the report's own one, so the stored names above can be
  // resolved against it.
  string dir;
  read.GetFileDir(&dir);
  EXPECT_EQ(read.attachs().source_dir(), dir);
  // The case's values come with the joined select.
  EXPECT_STREQ(read.dealer().Get(), "101");
  // The report was saved with only "cdealer", so 201 must come from the sample's case 1, which
  // "nmid" points to.
  EXPECT_STREQ(read.end_user().Get(), "201");
  EXPECT_STREQ(read.manageid().Get(), "11");
  EXPECT_STREQ(read.managename().Get(), kSato);
  EXPECT_EQ(IdsOf(read.shohin()), (vector<int>{502, 501}));
}

// Every column of the row as the sqlite3 shell reads it back: after an insert of a report with
// every member set, then after an update by a report holding only what a save requires, which
// empties each column but the defaults and keeps the row's "entry" and "nmid".
TEST_F(NippoTest, EveryColumnReachesTheRowAsTheShellReadsIt) {
  struct Column {
    const char* key;
    const char* value;     // set for the insert
    const char* inserted;  // quote() of the column after the insert
    const char* updated;   // and after the update
  };
  // quote() tells apart what plain output would not: '0900' is text that keeps its zero, 3 is a
  // number, and NULL differs from an empty string. A "num" of 0 is stored as 0, unlike an "entry"
  // or "nmid" of 0, which would make no column.
  const Column kColumns[] = {
      {"sdate", "20240110", "'20240110'", "'20240111'"},
      {"stime", "0900", "'0900'", "NULL"},
      {"etime", "*", "'*'", "NULL"},
      {"nmctanto1", "Mr. O'Neil", "'Mr. O''Neil'", "NULL"},
      {"nmctanto2", "b", "'b'", "NULL"},
      {"hmokuteki", "3", "3", "12"},
      {"hmokutekistr", "Visit", "'Visit'", "NULL"},
      {"hmokutekif", "c", "'c'", "NULL"},
      {"shohinf", "d", "'d'", "NULL"},
      {"shohindtl", "e", "'e'", "NULL"},
      {"sresult", "9", "'9'", "'-1'"},
      {"sresultf", "f", "'f'", "NULL"},
      {"mikomi", "2", "2", "-1"},
      {"mikomif", "g", "'g'", "NULL"},
      {"Note", "h", "'h'", "NULL"},
      {"mitsumori", "1,234,567", "1234567", "NULL"},
      {"jutyu", "-5", "-5", "NULL"},
      {"ararigaku", "0", "0", "NULL"},
      {"mmemo", "i", "'i'", "NULL"},
      {"jmemo", "j", "'j'", "NULL"},
      {"num", "0", "0", "NULL"},
      {"jutyuyotei", "202403", "'20240399'", "NULL"},
      {"noki", "", "'99999999'", "NULL"},
      {"nmdoko", "k", "'k'", "NULL"},
      {"tantogroup", "5", "5", "NULL"},
      {"tantogroupname", "l", "'l'", "NULL"},
      {"tanto", "11", "11", "12"},
      {"tantoname", kSato, "'\xE4\xBD\x90\xE8\x97\xA4'", "NULL"},
      {"tantokana", "m", "'m'", "NULL"},
      {"entry", "13", "13", "13"},
      {"nmid", "3", "3", "3"},
      {"formname", "standard", "'standard'", "NULL"},
  };
  string select;
  for (const Column& column : kColumns) {
    // The select list is built from the same table as the expectations, so field i of the output
    // belongs to entry i.
    select += (select.empty() ? "SELECT quote(" : ", quote(") + string(column.key) + ")";
  }

  CQ8Nippo report;
  // The customer is no column of the row and so not in the table, but the insert is refused
  // without one.
  SetAll(&report, {{"cdealer", "101"}});
  for (const Column& column : kColumns) SetAll(&report, {{column.key, column.value}});
  ASSERT_EQ(report.InsertDB(0, nullptr), 0);
  const string where = " FROM Q8TT_NIPPO WHERE ID=" + std::to_string(report.GetObjID()) + ";";
  const vector<string> inserted = Fields(Committed(select + where));

  CQ8Nippo update;
  SetAll(&update, {{"tanto", "12"}, {"cenduser", "201"}, {"sdate", "20240111"}});
  // The id is passed in, since the second report has none of its own. Its empty members are bound
  // as NULL and overwrite the row, while an empty "entry" or "nmid" is left out of the statement,
  // so the row's 13 and 3 remain.
  ASSERT_EQ(update.UpdateDB(report.GetObjID()), 0);
  const vector<string> updated = Fields(Committed(select + where));

  // The sizes are asserted before the loop indexes by column; a missing row would give a single
  // empty field and run past the end.
  ASSERT_EQ(inserted.size(), std::size(kColumns));
  ASSERT_EQ(updated.size(), std::size(kColumns));
  for (size_t i = 0; i < std::size(kColumns); ++i) {
    EXPECT_EQ(inserted[i], kColumns[i].inserted) << kColumns[i].key;
    EXPECT_EQ(updated[i], kColumns[i].updated) << kColumns[i].key;
  }
}

// The two flags are independent: the first leaves out the case's values and its "shohin" list, the
// second the attachments. The child rows of the report are read regardless, as the ids in the list
// show.
TEST_F(NippoTest, WithoutTheJoinOnlyTheReportRowIsRead) {
  CQ8Nippo read;
  read.set_manage_join(false);
  read.set_load_attachs(false);
  ASSERT_EQ(read.Read(1), 0);
  EXPECT_STREQ(read.start_date().Get(), "20240110");
  EXPECT_TRUE(read.dealer().IsEmpty());
  EXPECT_TRUE(read.managename().IsEmpty());
  EXPECT_EQ(read.shohin().count(), 0);
  EXPECT_EQ(read.attachs().count(), 0);
  // Without the lists' detail flags, ids only.
  EXPECT_EQ(UsersOf(read.other_to()), (vector<string>{"13::", "12::"}));
  // The same object is used again with an id that the sample lacks; the read must report that
  // rather than return 0 with the earlier values.
  EXPECT_EQ(read.Read(99), kQ8NotFound);
}

// The report is found from the case and a neighbour, without an id being set, and the select fills
// the id in. When nothing matches, as after report 5 in case 3, the id stays 0.
TEST_F(NippoTest, SelectsWithinACase) {
  struct Case {
    int mode;
    const char* nmid;
    const char* reference;
    int id;  // the report found
  };
  const Case kCases[] = {
      {CQ8Nippo::kSelectLast, "1", "", 2},
      {CQ8Nippo::kSelectPrev, "1", "2", 1},
      {CQ8Nippo::kSelectNext, "3", "4", 5},
      {CQ8Nippo::kSelectNext, "3", "5", 0},  // none after the last
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + c.reference);
    CQ8Nippo report;
    report.set_select_mode(c.mode);
    ASSERT_EQ(report.nmid().Set(c.nmid), 0);
    ASSERT_EQ(report.reference_id().Set(c.reference), 0);
    EXPECT_EQ(report.SelectDB(), c.id != 0 ? 0 : kQ8NotFound);
    EXPECT_EQ(report.GetObjID(), c.id);
  }
}

// A case without reports, such as 99, is no error and gives 0, while a case id of 0 or below gives
// kQ8NotFound.
TEST_F(NippoTest, GetNewIDGivesTheLargestReportOfTheCase) {
  struct Case {
    int caseId;
    int rc;
    int id;
  };
  const Case kCases[] = {
      {1, 0, 2}, {3, 0, 5}, {99, 0, 0}, {0, kQ8NotFound, 0}, {-1, kQ8NotFound, 0}};
  for (const Case& c : kCases) {
    CQ8Nippo report;
    // A value that no result can have, so the comparison with 0 proves that the output is written
    // even when the call fails.
    int id = -7;
    EXPECT_EQ(report.GetNewID(c.caseId, &id), c.rc) << c.caseId;
    EXPECT_EQ(id, c.id) << c.caseId;
  }
  CQ8Nippo report;
  EXPECT_EQ(report.GetNewID(1, nullptr), kQ8NullArgument);
  // The counter still stands at the sample's 5: despite its name, the method only looks up an
  // existing id and takes no new number.
  EXPECT_EQ(Rows("SELECT lastid FROM Q8TT_NIPPO_INDEX WHERE tblid='00002'"), "5\n");
}

// Users 4 and 6 have no file and are dropped, one from the middle of a list and one from the
// front, so the removal must not skip the user that moves up. Those who stay get their names from
// their records, as they were added by id alone.
TEST_F(NippoTest, PurgeUserListsDropsUsersWithoutARecord) {
  PutUser(3, "A");
  PutUser(5, "C");
  PutUser(7, "D");
  CQ8Nippo report;
  SetAll(&report,
         {{"otherto", "3"}, {"otherto", "4"}, {"otherto", "5"}, {"copyto", "6"}, {"copyto", "7"}});
  EXPECT_EQ(report.PurgeUserLists(), 0);
  EXPECT_EQ(UsersOf(report.other_to()), (vector<string>{"3:A:", "5:C:"}));
  EXPECT_EQ(UsersOf(report.copyto()), vector<string>{"7:D:"});
  // A null list counts as nothing to purge and is no error.
  EXPECT_EQ(report.PurgeUserList(nullptr), 0);
}

// User 5 is in both lists: the target's entry keeps its name "X" and is not replaced by "B". User
// 3 is new and goes to the end with name and kana.
TEST(NippoLists, CopyUserListAddsTheUsersNotHeldWithTheirNames) {
  CQ8UserItems from;
  CQ8UserItems to;
  ASSERT_EQ(from.AddID(3, false), 0);
  from.user(0)->name().Set("A");
  from.user(0)->kana().Set("a");
  ASSERT_EQ(from.AddID(5, false), 0);
  from.user(1)->name().Set("B");
  ASSERT_EQ(to.AddID(5, false), 0);
  to.user(0)->name().Set("X");
  CQ8Nippo report;
  EXPECT_EQ(report.CopyUserList(&from, &to), 0);
  EXPECT_EQ(UsersOf(to), (vector<string>{"5:X:", "3:A:a"}));
  // A missing source means there is nothing to copy and succeeds; a missing target leaves nowhere
  // to copy to and is an error.
  EXPECT_EQ(report.CopyUserList(nullptr, &to), 0);
  EXPECT_EQ(report.CopyUserList(&from, nullptr), kQ8NullArgument);
}

TEST_F(NippoTest, SetDefaultsTakesThePurposesNameFromTheMaster) {
  const string master = dir_.Sub("data/q8master/hmokuteki");
  std::filesystem::create_directories(std::filesystem::path(master).parent_path());
  WriteFileBytes(master, "object 12\r\nName=Visit\r\nend\r\nobject 3\r\nName=Call\r\nend\r\n");
  struct Case {
    const char* purpose;
    int rc;
    const char* name;
  };
  // With no purpose the default 12 is set first and then looked up, giving "Visit". Purpose 4 is
  // not in the master, so the call fails and the old name stays; 0 skips the lookup and keeps the
  // name without an error.
  const Case kCases[] = {
      {"", 0, "Visit"}, {"3", 0, "Call"}, {"4", kQ8UnknownPurpose, "old"}, {"0", 0, "old"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.purpose);
    CQ8Nippo report;
    SetAll(&report, {{"hmokutekistr", "old"}});
    // An empty purpose is left unset, so that case tests a member that was never given a value.
    if (*c.purpose != '\0') SetAll(&report, {{"hmokuteki", c.purpose}});
    EXPECT_EQ(report.SetDefaults(), c.rc);
    EXPECT_STREQ(report.purpose_name().Get(), c.name);
    // Both defaults are expected in the case with the unknown purpose too, so that error does not
    // keep them from being set.
    EXPECT_STREQ(report.sresult().Get(), "-1");
    EXPECT_STREQ(report.mikomi().Get(), "-1");
  }
}

}  // namespace
}  // namespace q8test
