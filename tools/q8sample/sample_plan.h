// What a sample data root holds, decided before anything is written: the users, the cases and
// the reports with their addressees, copy users, notices, form parts and attachments. The plan is
// a pure function of the options, so one seed always gives the same root, byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SampleOptions {
  std::string root;
  int cases = 20;
  int reports_per_case = 3;  // the mean; a case has 1 to 2 * mean - 1 reports
  int users = 12;            // users with an "info" record; one more has left the company
  uint64_t seed = 1;
  int first_month = 202401;  // YYYYMM of the earliest report
  int months = 6;            // the reports spread over this many months
  std::string sql_dir;       // report_schema.sql and report_queries.sql
};

struct SampleUser {
  int id = 0;
  std::string name;   // Shift_JIS
  std::string kana;   // ASCII
  std::string login;  // the login id
  bool has_info = true;
};

struct SampleCase {
  int id = 0;
  int dealer = 0;    // 0: none
  int end_user = 0;  // 0: none
  int manager = 0;   // a user id
  std::vector<int> products;
};

struct SampleNoticeEntry {
  int entry = 0;  // the user who wrote it
  std::string add_date;
  int kubun = 0;
};

struct SampleReport {
  int id = 0;
  int case_id = 0;            // 0 with null_case: a report without a case
  bool null_case = false;     // the case column is NULL rather than 0
  std::string date;           // YYYYMMDD
  std::string start_time;     // hhmm
  std::string end_time;       // hhmm
  int purpose = 0;            // visit purpose id
  int tanto = 0;              // the person in charge
  std::vector<int> to_users;  // never the person in charge
  std::vector<int> copy_users;
  std::vector<bool> read;     // per box-1 recipient (to-users, then new copy users): read flag
  bool tanto_box2 = false;    // the person in charge keeps a record in box 2
  int attachments = 0;        // files in the report's attachment directory
  int parts = 0;              // records of "formparts"
  bool attach_part = false;   // the last part is an attachment part with a file of its own
  bool hidden_parts = false;  // a "formpartshide" file as well
  std::vector<SampleNoticeEntry> notices;
};

struct SamplePlan {
  std::vector<SampleUser> users;      // ids 1 .. n; the last has no "info" record
  std::vector<SampleCase> cases;      // ids 1 .. n
  std::vector<SampleReport> reports;  // ids 1 .. n, in date and time order
};

// The recipients of a report's box-1 notices in delivery order: the to-users, then the copy
// users who are not to-users.
std::vector<int> BoxRecipients(const SampleReport& report);

SamplePlan MakePlan(const SampleOptions& options);
