// Planning and running a SELECT whose WHERE is a long OR chain on the key
// column (100, 400 and 900 terms, the last near the engine's bound on a
// statement's height): equalities, ranges mixed with AND, and the same
// chain in the WHERE of a join. Each sample prepares, executes and reads
// the result to the end, as one client's request to the server does.
// QUARIX_BENCH_RECORDS sets the table size (10,000 by default).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <span>
#include <string>

#include "bench/bench_folder.h"
#include "engine/sql/query_statement.h"

namespace quarix {
namespace {

int RecordCount() {
  const char* text = std::getenv("QUARIX_BENCH_RECORDS");
  const long value = text != nullptr ? std::atol(text) : 0;
  return value > 0 ? static_cast<int>(value) : 10000;
}

// Clientes and Otros: Id 1..n (primary), Nombre (indexed), Importe.
class TChainTables {
 public:
  TChainTables() : folder_("quarix-or-chain-bench") {
    for (const char* name : {"Clientes", "Otros"}) {
      folder_.CreateTable(name);
      auto cursor = folder_.Open(name, true);
      AppendBenchRecords(*cursor, RecordCount());
    }
  }
  TDataDirectory& Directory() { return folder_.Directory(); }

 private:
  TBenchFolder folder_;
};

TChainTables& Tables() {
  static TChainTables tables;
  return tables;
}

std::int64_t Run(const std::string& sql) {
  TQueryStatement s(Tables().Directory());
  s.Prepare(sql);
  std::int64_t rows = 0;
  s.ExecuteForward([&rows](std::span<const std::uint8_t>) {
    ++rows;
    return true;
  });
  return rows;
}

// Keys spread over the table, so every term meets a record.
std::string Key(int i) { return std::to_string(1 + (i * 37) % RecordCount()); }

std::string EqualityChain(const std::string& column, int terms) {
  std::string w = column + " = " + Key(0);
  for (int i = 1; i < terms; ++i) w += " OR " + column + " = " + Key(i);
  return w;
}

std::string RangeChain(int terms) {
  std::string w;
  for (int i = 0; i < terms; ++i) {
    if (i > 0) w += " OR ";
    w += "(Id >= " + Key(i) + " AND Id < " + Key(i) + " + 3)";
  }
  return w;
}

void Report(benchmark::State& state, std::int64_t rows) {
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["terms"] = static_cast<double>(state.range(0));
}

void BM_KeyEqualityChain(benchmark::State& state) {
  const std::string sql =
      "SELECT * FROM Clientes WHERE " + EqualityChain("Id", static_cast<int>(state.range(0)));
  Tables();  // filled outside the timing
  std::int64_t rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rows = Run(sql));
  Report(state, rows);
}

void BM_KeyRangeChain(benchmark::State& state) {
  const std::string sql =
      "SELECT * FROM Clientes WHERE " + RangeChain(static_cast<int>(state.range(0)));
  Tables();  // filled outside the timing
  std::int64_t rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rows = Run(sql));
  Report(state, rows);
}

void BM_UnindexedChain(benchmark::State& state) {
  const std::string sql =
      "SELECT * FROM Clientes WHERE " + EqualityChain("Importe", static_cast<int>(state.range(0)));
  Tables();  // filled outside the timing
  std::int64_t rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rows = Run(sql));
  Report(state, rows);
}

void BM_JoinChain(benchmark::State& state) {
  const std::string sql = "SELECT c.Id, o.Nombre FROM Clientes c, Otros o WHERE c.Id = o.Id AND (" +
                          EqualityChain("c.Id", static_cast<int>(state.range(0))) + ")";
  Tables();  // filled outside the timing
  std::int64_t rows = 0;
  for (auto _ : state) benchmark::DoNotOptimize(rows = Run(sql));
  Report(state, rows);
}

BENCHMARK(BM_KeyEqualityChain)->Arg(100)->Arg(400)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyRangeChain)->Arg(100)->Arg(400)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnindexedChain)->Arg(100)->Arg(400)->Arg(900)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JoinChain)->Arg(100)->Arg(400)->Arg(900)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarix
