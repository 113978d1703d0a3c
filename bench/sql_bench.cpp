// GROUP BY and a TOP over an unindexed column, run as canned SELECT
// results by the engine and by SQLite on the same generated table in one
// temporary folder, each statement prepared once and executed per
// iteration. QUARIX_BENCH_RECORDS sets the table size (100,000 by default).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/os_system.h"
#include "engine/core/query_statement.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {
namespace {

std::int32_t RecordCount() {
  const char* text = std::getenv("QUARIX_BENCH_RECORDS");
  const long value = text != nullptr ? std::atol(text) : 0;
  return value > 0 ? static_cast<std::int32_t>(value) : 100000;
}

// t: Id (primary), G = Id mod 100, V and K pseudo-random, K indexed.
class TBothTables {
 public:
  TBothTables() {
    std::string pattern = OSGetTempPath() + "quarix-sql-bench-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    session_ = GetEngine().CreateSession();
    directory_ = session_->OpenDataDirectory("Bench", path_);
    Run("CREATE TABLE t (Id INTEGER, G INTEGER, V INTEGER, K INTEGER, PRIMARY KEY (Id))");
    Run("CREATE INDEX PorK ON t (K)");
    sqlite3_open((path_ + "/lite.db").c_str(), &lite_);
    sqlite3_exec(lite_, "PRAGMA synchronous = OFF; PRAGMA page_size = 4096;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(lite_,
                 "CREATE TABLE t (Id INTEGER PRIMARY KEY, G INTEGER, V INTEGER, K INTEGER);"
                 "CREATE INDEX PorK ON t (K); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(lite_, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    TDataCursor cursor(*directory_);
    cursor.SetTableName("t");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    std::uint32_t seed = 7;
    for (std::int32_t id = 1; id <= RecordCount(); ++id) {
      seed = seed * 1103515245u + 12345u;
      const std::int32_t values[4] = {id, id % 100, static_cast<std::int32_t>(seed >> 20),
                                      static_cast<std::int32_t>((seed >> 8) % 1000000)};
      cursor.ClearRecordBuffer(record);
      for (int f = 0; f < 4; ++f) {
        cursor.PutTableFieldValue(f + 1, record, reinterpret_cast<const std::uint8_t*>(&values[f]));
        sqlite3_bind_int(insert, f + 1, values[f]);
      }
      cursor.AppendRecord(record, false);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(lite_, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~TBothTables() {
    sqlite3_close(lite_);
    GetEngine().FreeSession(session_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TBothTables(const TBothTables&) = delete;
  TBothTables& operator=(const TBothTables&) = delete;

  void Run(const std::string& sql) {
    TQueryStatement s(*directory_);
    s.Prepare(sql);
    s.Execute();
  }
  TDataDirectory& Directory() { return *directory_; }
  sqlite3* Lite() { return lite_; }

 private:
  std::string path_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  sqlite3* lite_ = nullptr;
};

TBothTables& Tables() {
  static TBothTables tables;
  return tables;
}

void EngineQuery(benchmark::State& state, const char* sql) {
  TQueryStatement s(Tables().Directory());
  s.Prepare(sql);
  for (auto _ : state) {
    s.Execute();
    benchmark::DoNotOptimize(s.RowsAffected());
  }
}

void LiteQuery(benchmark::State& state, const char* sql) {
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(Tables().Lite(), sql, -1, &s, nullptr);
  for (auto _ : state) {
    std::int64_t rows = 0;
    while (sqlite3_step(s) == SQLITE_ROW) ++rows;
    sqlite3_reset(s);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(s);
}

constexpr const char* kGroupBy = "SELECT G, COUNT(*), SUM(V), MIN(V), MAX(V) FROM t GROUP BY G";
constexpr const char* kTopEngine = "SELECT Id, V FROM t ORDER BY V TOP 100";
constexpr const char* kTopLite = "SELECT Id, V FROM t ORDER BY V LIMIT 100";
constexpr const char* kRangeEngine = "SELECT Id, V FROM t WHERE K BETWEEN 5000 AND 15000";
constexpr const char* kRangeLite = "SELECT Id, V FROM t WHERE K BETWEEN 5000 AND 15000";

BENCHMARK_CAPTURE(EngineQuery, GroupBy, kGroupBy)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LiteQuery, GroupBy, kGroupBy)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineQuery, RangeScan, kRangeEngine)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LiteQuery, RangeScan, kRangeLite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineQuery, Top100, kTopEngine)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LiteQuery, Top100, kTopLite)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarix
