// q8sample: makes a sample data root for the purge tool, the way the web application leaves one:
// settings, users, report rows with their cases, addressees, copy users, attachments and
// products, the report directories with form parts and notice files, the users' notice boxes and
// counts, and the attachment trees. The same options and seed always give the same root.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/q8sample/sample_plan.h"
#include "tools/q8sample/sample_writer.h"

#ifndef Q8_SAMPLE_SQL_DIR
#define Q8_SAMPLE_SQL_DIR "tests/fixtures"
#endif

namespace {

int Usage() {
  std::fprintf(
      stderr,
      "usage: q8sample ROOT [--cases N] [--reports-per-case N] [--users N] [--seed N]\n"
      "                [--from YYYYMM] [--months N] [--sql DIR]\n"
      "  Makes a data root of N cases (20) with about 3 reports each, spread over 6\n"
      "  months from 202401, for 12 users. ROOT must be missing or empty. --sql names the\n"
      "  directory of report_schema.sql and report_queries.sql.\n");
  return 2;
}

bool ReadNumber(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  SampleOptions options;
  options.sql_dir = Q8_SAMPLE_SQL_DIR;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg.rfind("--", 0) != 0) {
      if (!options.root.empty()) return Usage();
      options.root = arg;
      continue;
    }
    if (k + 1 >= argc) return Usage();
    const char* value = argv[++k];
    long number = 0;
    if (arg == "--sql") {
      options.sql_dir = value;
    } else if (arg == "--cases" && ReadNumber(value, 0, 1000000, &number)) {
      options.cases = static_cast<int>(number);
    } else if (arg == "--reports-per-case" && ReadNumber(value, 1, 1000, &number)) {
      options.reports_per_case = static_cast<int>(number);
    } else if (arg == "--users" && ReadNumber(value, 2, 100000, &number)) {
      options.users = static_cast<int>(number);
    } else if (arg == "--seed" && ReadNumber(value, 0, 2147483647L, &number)) {
      options.seed = static_cast<uint64_t>(number);
    } else if (arg == "--from" && ReadNumber(value, 190001, 999912, &number) && number % 100 >= 1 &&
               number % 100 <= 12) {
      options.first_month = static_cast<int>(number);
    } else if (arg == "--months" && ReadNumber(value, 1, 1200, &number)) {
      options.months = static_cast<int>(number);
    } else {
      return Usage();
    }
  }
  if (options.root.empty()) return Usage();

  // Adding to an existing root would mix two samples' ids; a fresh one is always wanted.
  std::error_code ec;
  if (std::filesystem::exists(options.root, ec) && !std::filesystem::is_empty(options.root, ec)) {
    std::fprintf(stderr, "q8sample: %s exists and is not empty\n", options.root.c_str());
    return 1;
  }

  const SamplePlan plan = MakePlan(options);
  std::string error;
  if (WriteSampleRoot(options, plan, &error) != 0) {
    std::fprintf(stderr, "q8sample: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu cases, %zu reports, %zu users\n", options.root.c_str(), plan.cases.size(),
              plan.reports.size(), plan.users.size());
  return 0;
}
