// Canned SELECT results of the engine against SQLite's on the same
// generated tables in one temporary folder (4096-byte pages, SQLite with
// synchronous OFF), each statement prepared once and executed per sample.
// The two sides run interleaved, case by case and round by round, so a
// machine loaded by other work slows both alike; each figure is the
// median of the rounds. Prints, per size and case, both times, their
// ratio, the target where there is one, and both row counts so that a
// wrong side shows at once.
//
//   sql_bench [--rounds n] [--cache KiB] [--engine-only] [rows ...]
//     (default: 5 rounds, 100000 and 1000000 rows; QUARIX_BENCH_RECORDS
//      gives one size instead)
//
// Each side runs with its own default cache (the engine's 96 KiB of
// records and index pages, SQLite's 2000 KiB) unless --cache gives both
// the same size, split between the engine's records and pages as its
// defaults are.
//
// t: Id (primary), G = Id mod 100, V pseudo-random, K pseudo-random
// 0..999999 (indexed); u: G (primary) and a name, 100 rows.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/core/query_statement.h"

namespace quarix {
namespace {

constexpr int kLookups = 10000;
std::int32_t gCacheKiB = 0;
// Set by --only: the cases whose name holds this text (profiling).
std::string gOnly;
constexpr std::int32_t kRangeWidth = 10000;  // of K's 1,000,000 values: about 1 %
bool gEngineOnly = false;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Integer parameters as the statement handle takes them: each value a
// null flag and four bytes.
class TIntParams {
 public:
  explicit TIntParams(std::uint16_t count) : bytes_(count * 5u, 0) {
    for (std::uint16_t i = 0; i < count; ++i) {
      TFieldDesc d;
      d.FieldNo = static_cast<std::uint16_t>(i + 1);
      d.FieldType = ftInteger;
      d.PhysicalSize = 4;
      d.RecordOffset = static_cast<std::uint16_t>(i * 5);
      descs_.push_back(d);
    }
  }
  void Set(std::size_t i, std::int32_t v) {
    bytes_[i * 5] = 1;
    std::memcpy(&bytes_[i * 5 + 1], &v, 4);
  }
  void ApplyTo(TQueryStatement& s) const {
    s.SetParamValues(static_cast<std::uint16_t>(descs_.size()), descs_, bytes_.data(),
                     bytes_.size());
  }

 private:
  std::vector<TFieldDesc> descs_;
  std::vector<std::uint8_t> bytes_;
};

class TBothTables {
 public:
  explicit TBothTables(std::int32_t rows) : folder_("quarix-sql-bench"), rows_(rows) {
    TDataEngine& engine = GetEngine();
    if (gCacheKiB > 0) {
      const std::int32_t bytes = gCacheKiB * 1024;
      engine.MaxTableDataBufferSize = bytes / 3;
      engine.MaxTableIndexBufferSize = bytes - bytes / 3;
      engine.MaxTableDataBufferCount = 1 << 20;
      engine.MaxTableIndexBufferCount = 1 << 20;
    }
    session_ = engine.CreateSession();
    directory_ = session_->OpenDataDirectory("Bench", folder_.Path());
    // Keys this short get 4096-byte index pages, as SQLite's pages.
    Run("CREATE TABLE t (Id INTEGER, G INTEGER, V INTEGER, K INTEGER, PRIMARY KEY (Id))");
    Run("CREATE INDEX PorK ON t (K)");
    Run("CREATE TABLE u (G INTEGER, N VARCHAR(20), PRIMARY KEY (G))");
    if (!gEngineOnly) {
      sqlite3_open((folder_.Path() + "/lite.db").c_str(), &lite_);
      sqlite3_exec(lite_, "PRAGMA page_size = 4096; PRAGMA synchronous = OFF;", nullptr, nullptr,
                   nullptr);
      if (gCacheKiB > 0)
        sqlite3_exec(lite_, ("PRAGMA cache_size = -" + std::to_string(gCacheKiB)).c_str(), nullptr,
                     nullptr, nullptr);
      sqlite3_exec(lite_,
                   "CREATE TABLE t (Id INTEGER PRIMARY KEY, G INTEGER, V INTEGER, K INTEGER);"
                   "CREATE INDEX PorK ON t (K);"
                   "CREATE TABLE u (G INTEGER PRIMARY KEY, N VARCHAR(20)); BEGIN",
                   nullptr, nullptr, nullptr);
    }
    sqlite3_stmt* insert = nullptr;
    if (lite_ != nullptr)
      sqlite3_prepare_v2(lite_, "INSERT INTO t VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    TDataCursor cursor(*directory_);
    cursor.SetTableName("t");
    cursor.OpenCursor();
    std::vector<std::uint8_t> record(cursor.GetRecordSize());
    std::uint32_t seed = 7;
    for (std::int32_t id = 1; id <= rows_; ++id) {
      seed = seed * 1103515245u + 12345u;
      const std::int32_t values[4] = {id, id % 100, static_cast<std::int32_t>(seed >> 20),
                                      static_cast<std::int32_t>((seed >> 8) % 1000000)};
      cursor.ClearRecordBuffer(record);
      for (int f = 0; f < 4; ++f) {
        cursor.PutTableFieldValue(f + 1, record, reinterpret_cast<const std::uint8_t*>(&values[f]));
        if (insert != nullptr) sqlite3_bind_int(insert, f + 1, values[f]);
      }
      cursor.AppendRecord(record, false);
      if (insert != nullptr) {
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
    }
    cursor.CloseCursor(false);
    for (int g = 0; g < 100; ++g) {
      const std::string values = std::to_string(g) + ", 'grupo " + std::to_string(g) + "'";
      Run("INSERT INTO u VALUES (" + values + ")");
      if (lite_ != nullptr)
        sqlite3_exec(lite_, ("INSERT INTO u VALUES (" + values + ")").c_str(), nullptr, nullptr,
                     nullptr);
    }
    if (lite_ != nullptr) {
      sqlite3_finalize(insert);
      sqlite3_exec(lite_, "COMMIT", nullptr, nullptr, nullptr);
    }
  }
  ~TBothTables() {
    if (lite_ != nullptr) sqlite3_close(lite_);
    GetEngine().FreeSession(session_);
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
  std::int32_t Rows() const { return rows_; }

 private:
  TBenchTempFolder folder_;
  std::int32_t rows_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  sqlite3* lite_ = nullptr;
};

// One statement on both sides; each run executes it once per parameter
// set and returns the rows it gave in all.
struct TCase {
  const char* Name;
  const char* EngineSql;
  const char* LiteSql;
  double Target;  // engine / SQLite at most; 0 when only reported
};

class TRunner {
 public:
  TRunner(TBothTables& tables, const TCase& c, std::vector<std::vector<std::int32_t>> params)
      : tables_(tables), params_(std::move(params)), statement_(tables.Directory()) {
    statement_.Prepare(c.EngineSql);
    if (tables.Lite() != nullptr) sqlite3_prepare_v2(tables.Lite(), c.LiteSql, -1, &lite_, nullptr);
  }
  ~TRunner() {
    if (lite_ != nullptr) sqlite3_finalize(lite_);
  }
  TRunner(const TRunner&) = delete;
  TRunner& operator=(const TRunner&) = delete;

  std::int64_t RunEngine() {
    std::int64_t rows = 0;
    const std::size_t runs = std::max<std::size_t>(params_.size(), 1);
    TIntParams values(params_.empty() ? 0 : static_cast<std::uint16_t>(params_[0].size()));
    for (std::size_t i = 0; i < runs; ++i) {
      if (!params_.empty()) {
        for (std::size_t p = 0; p < params_[i].size(); ++p) values.Set(p, params_[i][p]);
        values.ApplyTo(statement_);
      }
      statement_.Execute();
      rows += statement_.RowsAffected();
    }
    return rows;
  }
  std::int64_t RunLite() {
    std::int64_t rows = 0;
    const std::size_t runs = std::max<std::size_t>(params_.size(), 1);
    for (std::size_t i = 0; i < runs; ++i) {
      if (!params_.empty())
        for (std::size_t p = 0; p < params_[i].size(); ++p)
          sqlite3_bind_int(lite_, static_cast<int>(p + 1), params_[i][p]);
      while (sqlite3_step(lite_) == SQLITE_ROW) ++rows;
      sqlite3_reset(lite_);
    }
    return rows;
  }
  bool HasLite() const { return lite_ != nullptr; }

 private:
  TBothTables& tables_;
  std::vector<std::vector<std::int32_t>> params_;
  TQueryStatement statement_;
  sqlite3_stmt* lite_ = nullptr;
};

double TimeMs(const std::function<std::int64_t()>& run, std::int64_t& rows) {
  const auto start = std::chrono::steady_clock::now();
  rows = run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void RunSize(std::int32_t size, int rounds) {
  std::printf("Building both tables of %d rows (cache: %s)...\n", size,
              gCacheKiB > 0 ? (std::to_string(gCacheKiB) + " KiB on both sides").c_str()
                            : "each side's default");
  std::fflush(stdout);
  TBothTables tables(size);
  std::mt19937 random(19);
  std::vector<std::vector<std::int32_t>> ids;
  for (int i = 0; i < kLookups; ++i)
    ids.push_back({std::uniform_int_distribution<std::int32_t>(1, size)(random)});
  std::vector<std::vector<std::int32_t>> range = {{400000, 400000 + kRangeWidth - 1}};

  const TCase cases[] = {
      {"indexed lookup x10000", "SELECT * FROM t WHERE Id = ?", "SELECT * FROM t WHERE Id = ?",
       1.5},
      {"range scan ~1 %", "SELECT Id, V FROM t WHERE K BETWEEN ? AND ?",
       "SELECT Id, V FROM t WHERE K BETWEEN ? AND ?", 1.5},
      {"GROUP BY 100 groups", "SELECT G, COUNT(*), SUM(V), MIN(V), MAX(V) FROM t GROUP BY G",
       "SELECT G, COUNT(*), SUM(V), MIN(V), MAX(V) FROM t GROUP BY G", 1.5},
      {"join ~1 % x 100",
       "SELECT t.Id, u.N FROM t INNER JOIN u ON u.G = t.G WHERE t.K BETWEEN ? AND ?",
       "SELECT t.Id, u.N FROM t INNER JOIN u ON u.G = t.G WHERE t.K BETWEEN ? AND ?", 0},
      {"TOP 100 unindexed", "SELECT Id, V FROM t ORDER BY V TOP 100",
       "SELECT Id, V FROM t ORDER BY V LIMIT 100", 0},
  };
  struct TResult {
    std::vector<double> Engine, Lite;
    std::int64_t EngineRows = 0, LiteRows = 0;
  };
  std::vector<TResult> results(std::size(cases));
  std::vector<std::unique_ptr<TRunner>> runners;
  std::vector<const TCase*> chosen;
  for (const TCase& c : cases) {
    if (!gOnly.empty() && std::string(c.Name).find(gOnly) == std::string::npos) continue;
    chosen.push_back(&c);
    const bool lookup = std::strstr(c.EngineSql, "Id = ?") != nullptr;
    const bool ranged = std::strstr(c.EngineSql, "BETWEEN ?") != nullptr;
    runners.push_back(std::make_unique<TRunner>(
        tables, c, lookup ? ids : (ranged ? range : std::vector<std::vector<std::int32_t>>{})));
  }
  // One warm-up run of each, then the rounds, the sides alternating.
  for (std::size_t i = 0; i < runners.size(); ++i) {
    runners[i]->RunEngine();
    if (runners[i]->HasLite()) runners[i]->RunLite();
  }
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t i = 0; i < runners.size(); ++i) {
      TRunner& r = *runners[i];
      results[i].Engine.push_back(TimeMs([&] { return r.RunEngine(); }, results[i].EngineRows));
      if (r.HasLite())
        results[i].Lite.push_back(TimeMs([&] { return r.RunLite(); }, results[i].LiteRows));
    }
  }
  std::printf("%-24s %10s %10s %8s %8s %10s %10s\n", "case", "engine ms", "sqlite ms", "ratio",
              "target", "eng rows", "lite rows");
  for (std::size_t i = 0; i < runners.size(); ++i) {
    const double e = Median(results[i].Engine), l = Median(results[i].Lite);
    char target[16] = "report";
    if (chosen[i]->Target > 0) std::snprintf(target, sizeof target, "<= %.1f", chosen[i]->Target);
    std::printf("%-24s %10.3f %10.3f %8.2f %8s %10lld %10lld\n", chosen[i]->Name, e, l,
                l > 0 ? e / l : 0.0, target, static_cast<long long>(results[i].EngineRows),
                static_cast<long long>(results[i].LiteRows));
  }
  std::fflush(stdout);
}

}  // namespace
}  // namespace quarix

int main(int argc, char** argv) {
  int rounds = 5;
  std::vector<std::int32_t> sizes;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--cache" && i + 1 < argc) {
      quarix::gCacheKiB = std::max(0, std::atoi(argv[++i]));
    } else if (a == "--only" && i + 1 < argc) {
      quarix::gOnly = argv[++i];
    } else if (a == "--engine-only") {
      quarix::gEngineOnly = true;
    } else {
      sizes.push_back(static_cast<std::int32_t>(std::atol(argv[i])));
    }
  }
  if (sizes.empty()) {
    const char* text = std::getenv("QUARIX_BENCH_RECORDS");
    if (text != nullptr && std::atol(text) > 0)
      sizes.push_back(static_cast<std::int32_t>(std::atol(text)));
    else
      sizes = {100000, 1000000};
  }
  for (const std::int32_t size : sizes)
    if (size > 0) quarix::RunSize(size, rounds);
  return 0;
}
