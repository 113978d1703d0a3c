// The table cursor on a real table in the temporary folder: appending
// 100,000 records with a primary and a secondary index (through a shared
// cursor, which writes each change, and through an exclusive one, which
// keeps them in the cache until the end), a full scan by each index, and
// 10,000 finds of random keys.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/os/os_system.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {
namespace {

constexpr int kRecords = 100000;
constexpr int kFinds = 10000;

std::vector<std::int32_t> ShuffledIds() {
  std::vector<std::int32_t> ids(kRecords);
  std::iota(ids.begin(), ids.end(), 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(2024));
  return ids;
}

void Fill(TDataCursor& cursor, const std::vector<std::int32_t>& ids) {
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  const int id = cursor.FieldDescByName("Id").FieldNo;
  const int name = cursor.FieldDescByName("Nombre").FieldNo;
  const int amount = cursor.FieldDescByName("Importe").FieldNo;
  for (const std::int32_t value : ids) {
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    const std::string text = "Cliente " + std::to_string(value % 5000);
    const std::int32_t importe = value * 7;
    cursor.PutFieldValue(id, record, reinterpret_cast<const std::uint8_t*>(&value));
    cursor.PutFieldValue(name, record, reinterpret_cast<const std::uint8_t*>(text.c_str()));
    cursor.PutFieldValue(amount, record, reinterpret_cast<const std::uint8_t*>(&importe));
    cursor.AppendRecord(record, false);
  }
}

void BM_Append(benchmark::State& state) {
  const bool exclusive = state.range(0) != 0;
  const std::vector<std::int32_t> ids = ShuffledIds();
  for (auto _ : state) {
    TBenchFolder folder;
    folder.CreateTable("Apuntes");
    auto cursor = folder.Open("Apuntes", exclusive);
    Fill(*cursor, ids);
    cursor->CloseCursor(false);
    benchmark::DoNotOptimize(cursor->IsOpen());
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Append)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// One filled table shared by the read benchmarks.
TBenchFolder& Filled() {
  static TBenchFolder folder;
  static bool made = false;
  if (!made) {
    folder.CreateTable("Lectura");
    auto cursor = folder.Open("Lectura", true);
    Fill(*cursor, ShuffledIds());
    cursor->CloseCursor(false);
    made = true;
  }
  return folder;
}

void BM_Scan(benchmark::State& state) {
  // A shared cursor asks, at each record the cache does not hold, whether
  // another process changed the table; an exclusive one need not.
  auto cursor = Filled().Open("Lectura", state.range(1) != 0);
  cursor->SwitchToIndex(static_cast<std::uint8_t>(state.range(0)));
  std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
  for (auto _ : state) {
    cursor->SetToBegin();
    int count = 0;
    while (cursor->GetNextRecord(record) == 0) ++count;
    if (count != kRecords) state.SkipWithError("the scan missed records");
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Scan)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(
    benchmark::kMillisecond);

void BM_RandomFinds(benchmark::State& state) {
  auto cursor = Filled().Open("Lectura", state.range(0) != 0);
  std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
  const int id = cursor->FieldDescByName("Id").FieldNo;
  std::mt19937 random(7);
  std::vector<std::int32_t> keys(kFinds);
  for (std::int32_t& key : keys) key = static_cast<std::int32_t>(random() % kRecords + 1);
  for (auto _ : state) {
    for (const std::int32_t key : keys) {
      cursor->PutFieldValue(id, record, reinterpret_cast<const std::uint8_t*>(&key));
      if (!cursor->FindKey(false, record, record, 0, false, 0))
        state.SkipWithError("a key was not found");
    }
  }
  state.SetItemsProcessed(state.iterations() * kFinds);
}
BENCHMARK(BM_RandomFinds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarix
