// The cost of building id lists, next to the plain containers in the same run. The purge loads
// every report up to a day as one unpaged select and collects the case ids of those reports, so
// both must stay linear in the number of ids.
//
//   LoadIds            an unpaged Q8CdDB select of N ids into a CQ8Index (ids only)
//   LoadIdsSqlite      the floor of that load: the same select stepped through the sqlite3 API
//                      into a std::vector<int>
//   VectorPush         the same N ids pushed into a std::vector<int>
//   CollectIds         N distinct ids, in shuffled order, through CQ8Index::AddID without
//                      duplicates
//   UnorderedSetInsert the same ids into a std::unordered_set<int>
//
// Every benchmark reports ns_per_id; flat across 10,000, 100,000 and 1,000,000 means linear.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/db/cddbconnection.h"
#include "core/db/nunvlist.h"
#include "core/db/q8cddb.h"
#include "core/object/cq8index.h"

namespace {

constexpr int kMaxIds = 1000000;
constexpr char kDbFile[] = "q8nippo.db";

// One database of kMaxIds rows, made once for the whole run and removed at exit.
class IdDatabase {
 public:
  IdDatabase() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/q8listbench.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    sqlite3* db = nullptr;
    const std::string path = dir_ + "/" + kDbFile;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open failed");
    const std::string sql =
        "CREATE TABLE Q8TT_NIPPO_BENCH (ID INTEGER PRIMARY KEY);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
        std::to_string(kMaxIds) + ") INSERT INTO Q8TT_NIPPO_BENCH (ID) SELECT i FROM n;";
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw std::runtime_error("filling the bench database failed");
  }
  ~IdDatabase() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& dir() const { return dir_; }
  std::string path() const { return dir_ + "/" + kDbFile; }

 private:
  std::string dir_;
};

const IdDatabase& Database() {
  static const IdDatabase database;
  return database;
}

std::string SelectUpTo(int64_t n) {
  return "select ID from Q8TT_NIPPO_BENCH where ID<=" + std::to_string(n) + " order by ID";
}

void ReportPerId(benchmark::State& state, int64_t ids) {
  state.SetItemsProcessed(state.iterations() * ids);
  // Seconds per id, scaled to nanoseconds.
  state.counters["ns_per_id"] = benchmark::Counter(
      static_cast<double>(state.iterations() * ids) * 1e-9,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void LoadIds(benchmark::State& state) {
  const int64_t n = state.range(0);
  CdDBConnection_LITE conn;
  NUNVList routes;
  routes.AddString("Q8TT_NIPPO", kDbFile);
  if (conn.Open(Database().dir().c_str(), 0, &routes, 0, -1) != 0) {
    state.SkipWithError("the bench database does not open");
    return;
  }
  const std::string sql = SelectUpTo(n);
  for (auto _ : state) {
    Q8CdDB db(&conn);
    db.SetSql(sql.c_str());
    CQ8Index list;
    list.set_detail(false);
    if (db.Select_Sql(&list, 0, 0) != 0 || list.count() != n) {
      state.SkipWithError("the load failed");
      return;
    }
    benchmark::DoNotOptimize(list.item(static_cast<int>(n - 1)));
  }
  ReportPerId(state, n);
}

void LoadIdsSqlite(benchmark::State& state) {
  const int64_t n = state.range(0);
  sqlite3* db = nullptr;
  if (sqlite3_open(Database().path().c_str(), &db) != SQLITE_OK) {
    state.SkipWithError("the bench database does not open");
    sqlite3_close(db);
    return;
  }
  const std::string sql = SelectUpTo(n);
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    std::vector<int> ids;
    while (sqlite3_step(stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(ids.data());
  }
  sqlite3_close(db);
  ReportPerId(state, n);
}

void VectorPush(benchmark::State& state) {
  const int64_t n = state.range(0);
  for (auto _ : state) {
    std::vector<int> ids;
    for (int id = 1; id <= n; ++id) ids.push_back(id);
    benchmark::DoNotOptimize(ids.data());
  }
  ReportPerId(state, n);
}

std::vector<int> ShuffledIds(int64_t n) {
  std::vector<int> ids(static_cast<size_t>(n));
  std::iota(ids.begin(), ids.end(), 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(42));
  return ids;
}

void CollectIds(benchmark::State& state) {
  const std::vector<int> ids = ShuffledIds(state.range(0));
  for (auto _ : state) {
    CQ8Index list;
    for (int id : ids) list.AddID(id, false);
    // A second pass finds every id held: the duplicate check is half of the purge's work.
    for (int id : ids) list.AddID(id, false);
    if (list.count() != static_cast<int>(ids.size())) {
      state.SkipWithError("ids were lost or doubled");
      return;
    }
  }
  ReportPerId(state, static_cast<int64_t>(ids.size()));
}

void UnorderedSetInsert(benchmark::State& state) {
  const std::vector<int> ids = ShuffledIds(state.range(0));
  for (auto _ : state) {
    std::unordered_set<int> set;
    for (int id : ids) set.insert(id);
    for (int id : ids) set.insert(id);
    benchmark::DoNotOptimize(set.size());
  }
  ReportPerId(state, static_cast<int64_t>(ids.size()));
}

}  // namespace

BENCHMARK(LoadIds)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadIdsSqlite)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(VectorPush)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(CollectIds)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(UnorderedSetInsert)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
