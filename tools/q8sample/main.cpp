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
      "  months from 202401, for 12 users (--users) and one more who has left the\n"
      "  company (notices, but no user record): 13 in all. ROOT must be missing or\n"
      "  empty. --sql names the directory of report_schema.sql and report_queries.sql.\n");
  return 2;
}

bool ReadNumber(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return false;
  *out = value;
  return true;
}

struct NumberOption {
  const char* name;
  const char* what;
  long low;
  long high;
  void (*set)(SampleOptions*, long);
};

constexpr NumberOption kNumbers[] = {
    {"--cases", "a number", 0, 1000000,
     [](SampleOptions* o, long n) { o->cases = static_cast<int>(n); }},
    {"--reports-per-case", "a number", 1, 1000,
     [](SampleOptions* o, long n) { o->reports_per_case = static_cast<int>(n); }},
    {"--users", "a number", 2, 100000,
     [](SampleOptions* o, long n) { o->users = static_cast<int>(n); }},
    {"--seed", "a number", 0, 2147483647L,
     [](SampleOptions* o, long n) { o->seed = static_cast<uint64_t>(n); }},
    {"--from", "a month YYYYMM", 190001, 999912,
     [](SampleOptions* o, long n) { o->first_month = static_cast<int>(n); }},
    {"--months", "a number", 1, 1200,
     [](SampleOptions* o, long n) { o->months = static_cast<int>(n); }},
};

// Each refusal names what it refused before the usage: the usage alone leaves the user to guess
// which part of a long command line was wrong.
int Refused(const std::string& what) {
  std::fprintf(stderr, "q8sample: %s\n", what.c_str());
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  SampleOptions options;
  options.sql_dir = Q8_SAMPLE_SQL_DIR;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg.rfind("--", 0) != 0) {
      if (!options.root.empty()) return Refused("one root only, not also '" + arg + "'");
      options.root = arg;
      continue;
    }
    const NumberOption* numeric = nullptr;
    for (const NumberOption& option : kNumbers) {
      if (arg == option.name) numeric = &option;
    }
    if (numeric == nullptr && arg != "--sql") return Refused("unknown option " + arg);
    if (k + 1 >= argc) return Refused(arg + " needs a value");
    const char* value = argv[++k];
    if (numeric == nullptr) {
      options.sql_dir = value;
      continue;
    }
    long number = 0;
    if (!ReadNumber(value, numeric->low, numeric->high, &number) ||
        (arg == "--from" && (number % 100 < 1 || number % 100 > 12))) {
      return Refused(arg + " takes " + numeric->what + " from " + std::to_string(numeric->low) +
                     " to " + std::to_string(numeric->high) + ", not '" + value + "'");
    }
    numeric->set(&options, number);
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
