/*
 * Writes a sample plan to disk as a data root. Settings, users, purposes, form parts and notices
 * go through the library's own record classes, while the database is filled directly with SQLite.
 * Run sets the base paths first, because the later paths are built on them, and writes the notice
 * boxes last, because ReportFiles only gathers their contents in memory. Names are Shift_JIS in
 * the plan and in the record files, and are converted to UTF-8 for the database. The first failure
 * ends the run and leaves what was written so far.
 */
#include "tools/q8sample/sample_writer.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "core/charset.h"
#include "core/object/basepaths.h"
#include "core/object/cq8app.h"
#include "core/object/cq8data.h"
#include "core/object/cq8dataio.h"
#include "core/object/cq8index.h"
#include "core/object/cq8user.h"
#include "formparts/cqyhioformparts.h"
#include "nippo/cq8hmokuteki.h"
#include "nippo/cq8notice.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Reports 1 to 999 share directory 1, and report 1000 opens directory 2.
int Bucket(int reportId) { return reportId / 1000 + 1; }

// Relative on purpose: form parts use it as a store name, attachments put it under the file
// directory. Report 1000 gives "q8nippo/2/1000".
std::string ReportDir(int reportId) {
  return "q8nippo/" + std::to_string(Bucket(reportId)) + "/" + std::to_string(reportId);
}

// Under the library's directories, in the form the operating system takes.
std::string UnderData(const std::string& relative) {
  return platform::NativePath(UnderDataDir(relative));
}
std::string UnderFile(const std::string& relative) {
  return platform::NativePath(UnderFileDir(relative));
}

// The visit purposes of the sample's reports, ids 1 to 3, in Shift_JIS.
const char* const kPurposes[] = {"\x96\x4b\x96\xe2", "\x8f\xa4\x92\x6b", "\x8c\xa9\x90\xcf"};
// The purpose a report takes when none is given.
constexpr int kDefaultPurpose = 12;

bool WriteBytes(const std::string& path, const std::string& bytes) {
  // An error here needs no handling of its own: without the directory the file cannot be opened,
  // and the stream's state reports that. Empty bytes still make a file, which the lock files rely
  // on.
  std::error_code ignored;
  fs::create_directories(fs::path(path).parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// For Shift_JIS text only; the database takes ASCII values such as dates and kana as they are.
std::string Utf8(const std::string& sjis) {
  std::string out;
  SjisToUtf8(sjis.c_str(), &out);
  return out;
}

// A form part kept where the report's form lives. The kinds that render themselves are not
// needed to fill a sample, so the stored definition is given as it is.
class SamplePart : public CQYHioFormParts {
 public:
  SamplePart(std::string store, std::string html) : store_(std::move(store)), html_(html) {}
  // All parts of one form return the same store name, so any of them can stand for the file;
  // WriteParts uses the first.
  int GetStoreName(std::string* out) override {
    *out = store_;
    return 0;
  }
  // The definition is the same whether or not full is set.
  int MakeHtml(CQ8String* out, bool full) override { return out->Set(html_.c_str()); }

 private:
  std::string store_;
  std::string html_;
};

// An empty value means that the part gets no "preval" item at all, not an empty one.
struct PartKind {
  const char* type;
  const char* name;
  const char* html;
  const char* value;
};

// ReportFiles takes these in order with k % 5, so the number of entries and that 5 must change
// together. A report of 3 parts has the first three.
const PartKind kParts[] = {
    {"1", "\x93\xfa\x95\xf1", "<FONT size=\"2\">", ""},  // static text
    {"3", "\x8c\xda\x8b\x71", "<INPUT type=\"text\" size=\"40\" maxlength=\"80\">",
     "\x93\x8c\x8b\x9e\x8f\xa4\x8e\x96"},
    {"5", "\x8b\xe0\x8a\x7a", "<INPUT type=\"text\" size=\"10\" maxlength=\"10\">", "120000"},
    {"4", "\x94\xf5\x8d\x6c", "<TEXTAREA cols=\"60\" rows=\"4\">",
     "\x91\xe5\x8d\xe3\x95\xa8\x8e\x59\x82\xc6\x8f\xa4\x92\x6b"},
    {"6", "\x8e\x9f\x89\xf1", "<SELECT name=\"year\">", "20240401"},
};
// Kept apart from kParts so that only reports planned with an attachment part get one, always as
// their last part.
const PartKind kAttachPart = {"10", "\x93\x59\x95\x74", "<INPUT type=\"file\">", ""};

// Needs at least one kind, since the first part also stands for the whole file when it is opened,
// extended and saved. Record keys are positions from 1, and the attachment directory in
// ReportFiles is named by such a key.
int WriteParts(const std::string& store, const std::vector<const PartKind*>& kinds, bool hidden) {
  std::vector<std::unique_ptr<SamplePart>> parts;
  for (const PartKind* kind : kinds) {
    auto part = std::make_unique<SamplePart>(store, kind->html);
    part->SetValue("type", kind->type);
    part->SetValue("Name", kind->name);
    part->SetValue("namehide", "0");
    if (*kind->value) part->SetValue("preval", kind->value);
    if (hidden) part->SetValue("partshide", "1");
    parts.push_back(std::move(part));
  }
  CQ8DataIO io;
  if (int rc = io.OpenCreate(parts[0].get())) return rc;
  for (size_t k = 0; k < parts.size(); ++k)
    if (int rc = io.NewRecord(parts[k].get(), parts[0].get(), std::to_string(k + 1).c_str()))
      return rc;
  return io.SaveAll(parts[0].get());
}

// Good for one Run: boxes_ and counts_ grow as reports are written and are not cleared. The
// options, the plan and the error string belong to the caller and must outlive the object.
class Writer {
 public:
  Writer(const SampleOptions& options, const SamplePlan& plan, std::string* error)
      : options_(options), plan_(plan), error_(error) {}

  int Run() {
    // Must precede every UnderData, UnderFile and record call, as those find their directories
    // through the base paths.
    if (SetBasePaths(options_.root.c_str()) != 0) return Fail("data root too long");
    std::error_code ec;
    fs::create_directories(UnderData("tmp"), ec);
    fs::create_directories(UnderFile("q8nippo"), ec);
    if (ec) return Fail("cannot make the directories: " + ec.message());
    if (int rc = Settings()) return Fail("settings", rc);
    if (int rc = Users()) return Fail("users", rc);
    if (int rc = Purposes()) return Fail("visit purposes", rc);
    // Returned as it is, because the steps inside have already called Fail with SQLite's text or a
    // file name; another Fail would overwrite that message.
    if (int rc = Database()) return rc;
    // Reports are taken in id order, so each box and count receives its reports by rising id.
    for (const SampleReport& report : plan_.reports)
      if (int rc = ReportFiles(report)) return Fail("report " + std::to_string(report.id), rc);
    if (int rc = Boxes()) return Fail("notice boxes", rc);
    return 0;
  }

 private:
  // The result is -1 whatever the code, so callers can return it directly. The code goes only into
  // the message, as in "users: code 5"; 0 means there is none to show.
  int Fail(const std::string& what, int code = 0) {
    *error_ = code == 0 ? what : what + ": code " + std::to_string(code);
    return -1;
  }

  // Works because user ids run from 1 without gaps. It also finds the user who has left, whose
  // name is still needed for copy-user rows.
  const SampleUser& User(int uid) const { return plan_.users[uid - 1]; }

  // Both . and .. are taken out of the log path by text alone: ROOT "./s" started in /w gives
  // /w/s/log/q8nippodel.log.
  int Settings() {
    // The tool and the web application run from anywhere: a relative log path in the settings
    // would put the log under whatever directory each of them was started in.
    const std::string logDir =
        platform::NativePath((fs::absolute(options_.root) / "log").lexically_normal().string());
    std::error_code ec;
    fs::create_directories(logDir, ec);
    CQ8BaseApp app;
    app.Clear();
    if (int rc = app.logpath().Set((logDir + "/q8nippodel.log").c_str())) return rc;
    CQ8DataIO io;
    return io.UpdateSingle(&app);
  }

  // Writes a record for each user and gathers their ids in the index, which is saved once at the
  // end.
  int Users() {
    CQ8Users index(true);
    CQ8DataIO io;
    if (int rc = io.OpenCreate(&index)) return rc;
    CQ8Data* data = io.GetRecordSet(&index);
    // Comes before the loop because AddIdValue and SetItem below work on the record set without
    // naming a record.
    if (int rc = data->AddRecord("1", false)) return rc;
    // Ends as the highest id that has a record: with 12 users it is 12, although the plan also
    // holds user 13.
    int last = 0;
    for (const SampleUser& sample : plan_.users) {
      if (!sample.has_info) continue;  // left the company: record and index entry gone
      CQ8User user;
      user.Clear();
      user.name().Set(sample.name.c_str());
      user.user_id().Set(sample.login.c_str());
      user.kana().Set(sample.kana.c_str());
      user.mail().Set((sample.login + "@example.com").c_str());
      // Groups 1 to 3 by id. Rows works out a report's group with the same formula, so the two
      // must change together.
      user.group().Set(std::to_string(1 + sample.id % 3).c_str());
      // Each user has an io of its own, since the outer one holds the index open until the end.
      CQ8DataIO userIo;
      user.SetObjID(sample.id);
      if (int rc = userIo.OpenCreate(&user)) return rc;
      if (int rc = userIo.AppendWithId(&user, sample.id)) return rc;
      if (int rc = data->AddIdValue(sample.id, true)) return rc;
      last = sample.id;
      // Users who opened a report since the web application kept lock files have one, empty.
      if (sample.id % 2 == 1 &&
          !WriteBytes(UnderData("q8user/" + std::to_string(sample.id) + "/q8nippo/locksts"), ""))
        return -1;
    }
    if (int rc = data->SetItem("_lastid", std::to_string(last).c_str())) return rc;
    return io.SaveAll(&index);
  }

  // The visit-purpose master: the purposes the sample's reports name, and the one a new report
  // takes when it names none, whose name the web application copies into the report.
  int Purposes() {
    struct Entry {
      int id;
      const char* name;
    };
    // The names of ids 1 to 3 come from kPurposes, which Rows also copies into the reports, so
    // master and rows agree.
    static const Entry kEntries[] = {{1, kPurposes[0]},
                                     {2, kPurposes[1]},
                                     {3, kPurposes[2]},
                                     {kDefaultPurpose, "\x82\xbb\x82\xcc\x91\xbc"}};
    CQ8HMokuteki master;
    CQ8DataIO io;
    if (int rc = io.OpenCreate(&master)) return rc;
    for (const Entry& entry : kEntries) {
      CQ8HMokuteki item;
      if (int rc = item.name().Set(entry.name)) return rc;
      if (int rc = io.NewRecord(&item, &master, std::to_string(entry.id).c_str())) return rc;
    }
    return io.SaveAll(&master);
  }

  // The database: schema, stored queries and every row, in one transaction.
  int Database() {
    const std::string dir = platform::NativePath(GetDefaultDBDir());
    std::error_code ec;
    fs::create_directories(dir, ec);
    const std::string path = dir + "/q8nippo.db";
    // sqlite3_open would open an old file and the schema would meet existing tables. A missing
    // file is the normal case, so the error is ignored.
    fs::remove(path, ec);
    sqlite3* raw = nullptr;
    if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
      // SQLite may hand out a handle even when opening fails, and it has to be closed too; closing
      // a null handle does nothing.
      sqlite3_close(raw);
      return Fail("cannot create " + path);
    }
    // Closes the database on every return below. The statements live inside Rows and are finalized
    // before that, which matters because sqlite3_close refuses a connection with open statements.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    // The schema runs first, then the queries. Each file may hold many statements, as sqlite3_exec
    // runs them one after another.
    for (const char* name : {"report_schema.sql", "report_queries.sql"}) {
      std::ifstream in(options_.sql_dir + "/" + name, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      if (!in) return Fail("cannot read " + options_.sql_dir + "/" + name);
      if (int rc = Exec(db.get(), text.str())) return rc;
    }
    // Outside a transaction SQLite would commit every insert by itself, which is slow for a large
    // sample. If Rows fails, COMMIT is not reached and closing the database rolls the rows back.
    if (int rc = Exec(db.get(), "BEGIN")) return rc;
    if (int rc = Rows(db.get())) return rc;
    return Exec(db.get(), "COMMIT");
  }

  int Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return 0;
    // The text is copied before SQLite's buffer is freed. Freeing null is allowed, so the case
    // without a message needs no branch.
    const std::string text = message ? message : "?";
    sqlite3_free(message);
    return Fail("database: " + text);
  }

  // One prepared statement; Run binds the values in order (nullptr binds NULL).
  class Insert {
   public:
    // A failed prepare is not reported here; the statement stays null and the first Run returns
    // false.
    Insert(sqlite3* db, const char* sql) : db_(db) {
      if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
    }
    ~Insert() { sqlite3_finalize(statement_); }
    // Values are passed by address so that nullptr can mean NULL; the strings must live until the
    // call returns. Numbers are bound as text as well, and the column's type decides how SQLite
    // stores them.
    bool Run(std::initializer_list<const std::string*> values) {
      if (statement_ == nullptr) return false;
      // A statement that has been stepped must be reset before it takes new values. Reset keeps
      // the old bindings, so each call has to give a value for every placeholder.
      sqlite3_reset(statement_);
      // SQLite numbers placeholders from 1.
      int k = 1;
      for (const std::string* value : values) {
        if (value == nullptr)
          sqlite3_bind_null(statement_, k);
        else
          sqlite3_bind_text(statement_, k, value->c_str(), -1, SQLITE_TRANSIENT);
        ++k;
      }
      // An INSERT yields no rows, so success is SQLITE_DONE and not SQLITE_ROW.
      return sqlite3_step(statement_) == SQLITE_DONE;
    }
    std::string Error() const { return sqlite3_errmsg(db_); }

   private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
  };

  int Rows(sqlite3* db) {
    const auto n = [](int value) { return std::to_string(value); };
    Insert manage(db,
                  "INSERT INTO Q8TT_NIPPO_MANAGE (ID, cdealer, cenduser, manageid, managename) "
                  "VALUES (?, ?, ?, ?, ?)");
    // ID is the product here and nmid the case, so the case's id is bound second.
    Insert product(db, "INSERT INTO Q8TT_NIPPO_SHOHIN (ID, nmid) VALUES (?, ?)");
    for (const SampleCase& item : plan_.cases) {
      // Named strings because Run takes addresses. Dealer or end user 0 is stored as NULL, while
      // the manager is always set.
      const std::string id = n(item.id), dealer = n(item.dealer), endUser = n(item.end_user),
                        manager = n(item.manager), name = Utf8(User(item.manager).name);
      if (!manage.Run({&id, item.dealer ? &dealer : nullptr, item.end_user ? &endUser : nullptr,
                       &manager, &name}))
        return Fail("case rows: " + manage.Error());
      for (int p : item.products) {
        const std::string productId = n(p);
        if (!product.Run({&productId, &id})) return Fail("product rows: " + product.Error());
      }
    }

    // Sixteen columns but thirteen placeholders: sresult, mikomi and formname are fixed in the
    // statement. The order of the values in Run below must follow the column list.
    Insert report(db,
                  "INSERT INTO Q8TT_NIPPO (ID, sdate, stime, etime, hmokuteki, hmokutekistr, "
                  "sresult, mikomi, Note, tantogroup, tanto, tantoname, tantokana, entry, nmid, "
                  "formname) VALUES (?, ?, ?, ?, ?, ?, '1', -1, ?, ?, ?, ?, ?, ?, ?, 'standard')");
    // In this table and the next, ID is the user and nid the report.
    Insert to(db, "INSERT INTO Q8TT_NIPPO_USER (ID, nid, Name, Kana) VALUES (?, ?, ?, ?)");
    Insert copy(db, "INSERT INTO Q8TT_NIPPO_COPYUSER (ID, nid, Name, Kana) VALUES (?, ?, ?, ?)");
    Insert attach(db,
                  "INSERT INTO Q8TT_NIPPO_ATTACH (SID_ATTACH, id, filename, dispname, mimetype) "
                  "VALUES (?, ?, ?, ?, 'application/pdf')");
    for (const SampleReport& r : plan_.reports) {
      const SampleUser& tanto = User(r.tanto);
      // Purposes count from 1 and the array from 0. The person in charge is bound twice below, as
      // tanto and as entry.
      const std::string id = n(r.id), purpose = n(r.purpose),
                        purposeName = Utf8(kPurposes[r.purpose - 1]), note = "visit " + r.date,
                        group = n(1 + tanto.id % 3), tantoId = n(tanto.id),
                        tantoName = Utf8(tanto.name), caseId = n(r.case_id);
      if (!report.Run({&id, &r.date, &r.start_time, &r.end_time, &purpose, &purposeName, &note,
                       &group, &tantoId, &tantoName, &tanto.kana, &tantoId,
                       r.null_case ? nullptr : &caseId}))
        return Fail("report rows: " + report.Error());
      // Both tables have the same columns, so one loop serves them. A user who is both to-user and
      // copy user gets a row in each, unlike in the box, where BoxRecipients keeps one.
      for (auto [users, insert] : {std::pair{&r.to_users, &to}, std::pair{&r.copy_users, &copy}}) {
        for (int uid : *users) {
          const std::string userId = n(uid), name = Utf8(User(uid).name);
          if (!insert->Run({&userId, &id, &name, &User(uid).kana}))
            return Fail("user rows: " + insert->Error());
        }
      }
      // Attachment numbers start at 1 again for each report. The stored name must match the file
      // ReportFiles writes, while the shown name carries the report's id.
      for (int k = 1; k <= r.attachments; ++k) {
        const std::string sid = n(k), file = AttachmentName(k), shown = "quote-" + id + ".pdf";
        if (!attach.Run({&sid, &id, &file, &shown})) return Fail("attachments: " + attach.Error());
      }
    }

    // Ids rise through the plan, so the last element has the highest; an empty plan records 0. Key
    // '00001' holds the case number and '00002' the report number.
    const int lastCase = plan_.cases.empty() ? 0 : plan_.cases.back().id;
    const int lastReport = plan_.reports.empty() ? 0 : plan_.reports.back().id;
    return Exec(db, "INSERT INTO Q8TT_NIPPO_INDEX (tblid, lastid) VALUES ('00001', " + n(lastCase) +
                        "), ('00002', " + n(lastReport) + ")");
  }

  // Used for both the row and the file on disk, so that the two cannot drift apart.
  static std::string AttachmentName(int k) { return "att" + std::to_string(k) + ".pdf"; }

  // Besides writing the report's files, it adds the report to boxes_ and counts_, so it must run
  // once for each report and before Boxes.
  int ReportFiles(const SampleReport& r) {
    const std::string dir = ReportDir(r.id);

    std::vector<const PartKind*> kinds;
    for (int k = 0; k < r.parts; ++k) kinds.push_back(&kParts[k % 5]);
    if (r.attach_part) kinds.push_back(&kAttachPart);
    if (int rc = WriteParts(dir + "/formparts", kinds, false)) return rc;
    // The hidden form has a single part, the second of kParts, marked with "partshide".
    if (r.hidden_parts)
      if (int rc = WriteParts(dir + "/formpartshide", {&kParts[1]}, true)) return rc;
    if (r.attach_part) {
      // The attachment part's files live beside the form, outside the report's directories.
      const std::string part = std::to_string(kinds.size());
      // The part number is the count of kinds, since the attachment part is last and WriteParts
      // numbers from 1. Report 7 with three ordinary parts gives q8nippo/formdiv/1/7/4.
      const std::string base = "q8nippo/formdiv/" + std::to_string(Bucket(r.id)) + "/" +
                               std::to_string(r.id) + "/" + part;
      if (!WriteBytes(UnderFile(base + "/drawing.pdf"),
                      "%PDF-1.4 form part of report " + std::to_string(r.id) + "\n"))
        return -1;
    }

    for (const SampleNoticeEntry& entry : r.notices) {
      CQ8Notice notice;
      notice.Clear();
      notice.SetValue("entry", std::to_string(entry.entry).c_str());
      // Stays in Shift_JIS, as notices are record files and not database rows.
      notice.SetValue("entryname", User(entry.entry).name.c_str());
      notice.SetValue("AddDate", entry.add_date.c_str());
      notice.SetValue("memo", "\x8a\x6d\x94\x46\x8d\xcf");
      notice.SetValue("kubun", std::to_string(entry.kubun).c_str());
      if (int rc = notice.InsertNotice(r.id)) return rc;
    }

    // The recipient index as delivery leaves it: the to-users, then the copy users, each once.
    CQ8NoticeTo index;
    for (const std::vector<int>* users : {&r.to_users, &r.copy_users}) {
      // A fresh list for each pass, or the second AddUsers would be given the to-users again.
      CQ8Index list;
      for (int uid : *users) list.AddID(uid, false);
      if (int rc = index.AddUsers(r.id, &list)) return rc;
    }
    // With to-users {3, 5} and copy users {5, 7}, users 3 and 5 get ordinary records and only 7 a
    // copy record: a to-user who is also a copy user counts as a to-user.
    const std::vector<int> recipients = BoxRecipients(r);
    for (size_t k = 0; k < recipients.size(); ++k) {
      const bool copy = k >= r.to_users.size();
      boxes_[{recipients[k], 1}].push_back({r.id, copy, r.read[k]});
      // Every box-1 recipient is counted, whether or not the notice is marked read; box 2 adds
      // nothing.
      counts_[recipients[k]].push_back(r.id);
    }
    // The person in charge is never a recipient, so this record is the report's only trace in that
    // user's boxes. It is marked as read and not as a copy.
    if (r.tanto_box2) boxes_[{r.tanto, 2}].push_back({r.id, false, true});

    for (int k = 1; k <= r.attachments; ++k)
      if (!WriteBytes(UnderFile(dir + "/" + AttachmentName(k)),
                      "%PDF-1.4 attachment " + std::to_string(k) + " of report " +
                          std::to_string(r.id) + "\n"))
        return -1;
    return 0;
  }

  // Each box and count written whole, once: delivering report by report would rewrite a box per
  // report, and a sample of many reports would take hours for the same bytes.
  int Boxes() {
    // Each user and box pair is a file of its own, opened and saved once.
    for (const auto& [key, records] : boxes_) {
      const std::string uid = std::to_string(key.first);
      CQ8NoticePrivate box;
      box.SetUserID(uid.c_str());
      box.SetBox(std::to_string(key.second).c_str());
      CQ8DataIO io;
      if (int rc = io.OpenCreate(&box)) return rc;
      for (const BoxRecord& record : records) {
        // box stands for the whole set, and notice carries one record into it under the report's
        // id. Those keys do not clash, because a report puts at most one record into a given box.
        CQ8NoticePrivate notice;
        notice.SetValue("kind", "1");
        // Flags are written only when set; an unset one leaves no item.
        if (record.copy) notice.SetValue("copyflg", "1");
        if (record.read) notice.SetValue("read", "1");
        if (int rc = io.NewRecord(&notice, &box, std::to_string(record.report).c_str())) return rc;
      }
      if (int rc = io.SaveAll(&box)) return rc;
    }
    for (const auto& [uid, reports] : counts_) {
      CQ8NoticeCount count;
      CQ8DataIO io;
      // The count names its file by the user id it was last given; Add sets it, so go through it.
      if (int rc = count.Add(std::to_string(uid).c_str(), reports.front())) return rc;
      // Add has already stored the first report, so the file is opened for update; creating it
      // anew would lose that entry.
      if (int rc = io.OpenUpdate(&count)) return rc;
      CQ8Data* data = io.GetRecordSet(&count);
      data->MoveFirst();
      // Starts at 1 because the report at 0 went in through Add; with reports {4, 9, 11} the loop
      // adds 9 and 11.
      for (size_t k = 1; k < reports.size(); ++k)
        if (int rc = data->AddIdValue(reports[k], true)) return rc;
      if (int rc = io.SaveAll(&count)) return rc;
    }
    return 0;
  }

  struct BoxRecord {
    int report;
    bool copy;
    bool read;
  };

  const SampleOptions& options_;
  const SamplePlan& plan_;
  std::string* error_;
  std::map<std::pair<int, int>, std::vector<BoxRecord>> boxes_;  // (uid, box)
  // By user id, the reports delivered to that user's box 1, in delivery order.
  std::map<int, std::vector<int>> counts_;
};

}  // namespace

// Returns 0, or -1 with the reason in *error, which must not be null. On success *error is left
// untouched.
int WriteSampleRoot(const SampleOptions& options, const SamplePlan& plan, std::string* error) {
  return Writer(options, plan, error).Run();
}
