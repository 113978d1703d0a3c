// The table component against the bare table cursor on the same table:
// 100,000 appends with three fields set (through FieldByName on the
// component) and a full scan reading two fields. The component's rates
// should stay close to the cursor's.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/os/os_system.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {
namespace {

// Row count shared by all the benchmarks here. The scans also use it to turn passes into rows per
// second, so the scan table must hold exactly this many rows.
constexpr int kRecords = 100000;

// Id integer (primary), Concepto string(20), Importe integer.
std::unique_ptr<TQuarixTable> NewTable(const std::string& folder) {
  // The table is returned configured but not opened. Each caller decides whether to open it as a
  // component or only to bring up its database for a bare cursor.
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(folder);
  t->SetTableName("Diario");
  t->SetExclusive(true);
  // The definitions are added only when there is no table yet, so a folder that already holds one
  // keeps its structure and rows.
  if (!t->Exists()) {
    t->FieldDefs().Add("Id", db::ftInteger, 0, true);
    t->FieldDefs().Add("Concepto", db::ftString, 20);
    t->FieldDefs().Add("Importe", db::ftInteger);
    t->IndexDefs().Add("", "Id", db::ixPrimary | db::ixUnique);
    t->CreateTable();
  }
  return t;
}

// Id runs from 1 to 100,000 without repeats, as its unique primary index requires. FieldByName is
// called again for every row, so the cost of the lookup by name is part of the measured rate.
// Importe cycles through 0 to 999: row 999 stores 999 and row 1000 stores 0.
void AppendThroughComponent(TQuarixTable& t) {
  for (int i = 1; i <= kRecords; ++i) {
    t.Append();
    t.FieldByName("Id")->SetAsInteger(i);
    t.FieldByName("Concepto")->SetAsString("Concepto");
    t.FieldByName("Importe")->SetAsInteger(i % 1000);
    t.Post();
  }
}

// Writes the same values as AppendThroughComponent, but resolves the field numbers once and reuses
// one record buffer. Keep the two loops storing the same data, or their rates stop being
// comparable.
void AppendThroughCursor(TDataCursor& c) {
  std::vector<std::uint8_t> record(c.GetRecordSize());
  const int id = c.FieldDescByName("Id").FieldNo;
  const int concepto = c.FieldDescByName("Concepto").FieldNo;
  const int importe = c.FieldDescByName("Importe").FieldNo;
  // Sized for the 20 characters of Concepto plus a terminator. The initializer fills the rest with
  // zeros, so no stray bytes can reach the record.
  char text[21] = "Concepto";
  for (std::int32_t i = 1; i <= kRecords; ++i) {
    // The buffer still holds the previous row at this point, so it is cleared before the new
    // values go in.
    c.ClearRecordBuffer(record);
    const std::int32_t amount = i % 1000;
    // Values go in as raw bytes, which is why the counter is a 32-bit integer: its width must
    // match the four bytes that the scans load back.
    c.PutFieldValue(id, record, reinterpret_cast<const std::uint8_t*>(&i));
    c.PutFieldValue(concepto, record, reinterpret_cast<const std::uint8_t*>(text));
    c.PutFieldValue(importe, record, reinterpret_cast<const std::uint8_t*>(&amount));
    c.AppendRecord(record);
  }
}

// Every iteration starts from an empty table in a new folder. Appending to the same one twice
// would repeat the Ids and break the unique index. Creating, opening and closing the table happen
// while the timer is paused.
void BM_ComponentAppend(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TBenchTempFolder folder("quarix-table-bench");
    auto t = NewTable(folder.Path());
    t->Open();
    state.ResumeTiming();
    AppendThroughComponent(*t);
    state.PauseTiming();
    t->Close();
    // Destroys the table while the timer is still paused; left to the end of the scope, that would
    // happen after timing resumes.
    t.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
// Each iteration builds a whole table, so the count is fixed at three instead of being left to the
// library: 3 x 100,000 = 300,000 items.
BENCHMARK(BM_ComponentAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CursorAppend(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TBenchTempFolder folder("quarix-table-bench");
    auto t = NewTable(folder.Path());
    // The bare cursor works in the database the component opened.
    t->SetDatabaseFlag(dbfTable, true);
    // The handle is asked for only after the database flag is set. The cursor works on the
    // component's database, so it has to go before the flag is cleared and the component
    // destroyed.
    auto c = std::make_unique<TDataCursor>(*t->Database()->Handle());
    c->SetTableName("Diario");
    c->SetExclusive(true);
    c->OpenCursor();
    state.ResumeTiming();
    AppendThroughCursor(*c);
    state.PauseTiming();
    c->CloseCursor(false);
    c.reset();
    t->SetDatabaseFlag(dbfTable, false);
    t.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CursorAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

// One filled table for both scans.
class TScanTable {
 public:
  // Fills the table once and leaves it closed. Every user must close what it opens as well,
  // because the table is opened for exclusive use, by the component or by a cursor.
  TScanTable() {
    table_ = NewTable(folder_.Path());
    table_->Open();
    AppendThroughComponent(*table_);
    table_->Close();
  }
  TQuarixTable& Table() { return *table_; }

 private:
  // Declared before table_ on purpose: the constructor needs its path, and members are destroyed
  // in reverse order, so the table goes before its folder.
  TBenchTempFolder folder_{"quarix-table-bench"};
  std::unique_ptr<TQuarixTable> table_;
};

// The table is built on the first call. The scans make that call before their timed loop starts,
// so filling it does not count as scan time.
TScanTable& ScanTable() {
  static TScanTable table;
  return table;
}

void BM_ComponentScan(benchmark::State& state) {
  TQuarixTable& t = ScanTable().Table();
  t.Open();
  std::int64_t sum = 0;
  for (auto _ : state) {
    // The fields are looked up once per pass, not per row as in the append, so the loop measures
    // moving through the rows and reading values.
    db::TField* id = t.FieldByName("Id");
    db::TField* importe = t.FieldByName("Importe");
    for (t.First(); !t.Eof(); t.Next()) {
      sum += id->AsInteger();
      sum += importe->AsInteger();
    }
  }
  benchmark::DoNotOptimize(sum);
  t.Close();
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ComponentScan)->Unit(benchmark::kMillisecond);

void BM_CursorScan(benchmark::State& state) {
  TQuarixTable& t = ScanTable().Table();
  t.SetDatabaseFlag(dbfTable, true);
  TDataCursor c(*t.Database()->Handle());
  c.SetTableName("Diario");
  c.SetExclusive(true);
  c.OpenCursor();
  std::vector<std::uint8_t> record(c.GetRecordSize());
  const int id = c.FieldDescByName("Id").FieldNo;
  const int importe = c.FieldDescByName("Importe").FieldNo;
  std::int64_t sum = 0;
  for (auto _ : state) {
    // Rewinds before every pass; otherwise the second one would start at the end and read nothing.
    // Any nonzero result from GetNextRecord ends the pass.
    c.SetToBegin();
    while (c.GetNextRecord(record) == 0) {
      const TFieldValue a = c.GetFieldValue(id, record);
      const TFieldValue b = c.GetFieldValue(importe, record);
      // The null mark is checked before the bytes are read, so a null field adds nothing to the
      // sum.
      if (!a.IsNull) sum += LoadLE<std::int32_t>(a.Bytes.data());
      if (!b.IsNull) sum += LoadLE<std::int32_t>(b.Bytes.data());
    }
  }
  benchmark::DoNotOptimize(sum);
  c.CloseCursor(false);
  t.SetDatabaseFlag(dbfTable, false);
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_CursorScan)->Unit(benchmark::kMillisecond);

// The two scans above run one after the other, so a machine that other work
// loads unevenly skews their ratio. Here each round scans through the
// component and through the bare cursor in turn, and the ratio is of the
// median passes. The first pass after each open is not counted: it warms
// the cache.
double ScanPassSeconds(const std::function<std::int64_t()>& scan, std::int64_t& sum) {
  // The result of the scan is added to the caller's sum, which later goes to DoNotOptimize, so the
  // work being timed cannot be dropped as unused. The steady clock is not moved by changes to the
  // system time.
  const auto start = std::chrono::steady_clock::now();
  sum += scan();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's samples in order. With an even count it returns the
// upper of the two middle values: for 30 samples, index 15, the 16th smallest. An empty list gives
// 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ScanRatio(benchmark::State& state) {
  constexpr int kPasses = 3;
  TQuarixTable& t = ScanTable().Table();
  std::vector<double> component, cursor;
  std::int64_t sum = 0;
  for (auto _ : state) {
    t.Open();
    // Fetched again after each Open and used only until the Close below.
    db::TField* id = t.FieldByName("Id");
    db::TField* importe = t.FieldByName("Importe");
    const auto componentScan = [&]() {
      std::int64_t s = 0;
      for (t.First(); !t.Eof(); t.Next()) s += id->AsInteger() + importe->AsInteger();
      return s;
    };
    // Runs kPasses + 1 = 4 passes and drops pass 0. Ten rounds therefore give 30 samples for each
    // side.
    for (int pass = 0; pass <= kPasses; ++pass) {
      const double seconds = ScanPassSeconds(componentScan, sum);
      if (pass > 0) component.push_back(seconds);
    }
    // The component has to let go of the table before the cursor opens it exclusively.
    t.Close();

    t.SetDatabaseFlag(dbfTable, true);
    {
      // The enclosing block ends the cursor's life before the database flag is cleared below.
      TDataCursor c(*t.Database()->Handle());
      c.SetTableName("Diario");
      c.SetExclusive(true);
      c.OpenCursor();
      std::vector<std::uint8_t> record(c.GetRecordSize());
      const int idNo = c.FieldDescByName("Id").FieldNo;
      const int importeNo = c.FieldDescByName("Importe").FieldNo;
      const auto cursorScan = [&]() {
        std::int64_t s = 0;
        c.SetToBegin();
        while (c.GetNextRecord(record) == 0) {
          const TFieldValue a = c.GetFieldValue(idNo, record);
          const TFieldValue b = c.GetFieldValue(importeNo, record);
          if (!a.IsNull) s += LoadLE<std::int32_t>(a.Bytes.data());
          if (!b.IsNull) s += LoadLE<std::int32_t>(b.Bytes.data());
        }
        return s;
      };
      for (int pass = 0; pass <= kPasses; ++pass) {
        const double seconds = ScanPassSeconds(cursorScan, sum);
        if (pass > 0) cursor.push_back(seconds);
      }
      c.CloseCursor(false);
    }
    t.SetDatabaseFlag(dbfTable, false);
  }
  benchmark::DoNotOptimize(sum);
  // Rows divided by median seconds. If the component takes 0.05 s and the cursor 0.04 s, the rates
  // are 2,000,000 and 2,500,000 and the ratio is 0.8; below 1 means that the component is slower.
  const double componentRate = kRecords / Median(component);
  const double cursorRate = kRecords / Median(cursor);
  state.counters["component_rows_per_s"] = componentRate;
  state.counters["cursor_rows_per_s"] = cursorRate;
  state.counters["ratio"] = componentRate / cursorRate;
}
BENCHMARK(BM_ScanRatio)->Unit(benchmark::kMillisecond)->Iterations(10);

// The appends the same way: each round fills a new table through the
// component and another through the bare cursor.
void BM_AppendRatio(benchmark::State& state) {
  // The samples are taken by hand around the append loops alone. The time the library reports for
  // this benchmark also includes creating and opening the tables, so the counters are the figures
  // to compare.
  std::vector<double> component, cursor;
  for (auto _ : state) {
    {
      TBenchTempFolder folder("quarix-table-bench");
      auto t = NewTable(folder.Path());
      t->Open();
      const auto start = std::chrono::steady_clock::now();
      AppendThroughComponent(*t);
      component.push_back(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      t->Close();
    }
    {
      TBenchTempFolder folder("quarix-table-bench");
      auto t = NewTable(folder.Path());
      t->SetDatabaseFlag(dbfTable, true);
      {
        TDataCursor c(*t->Database()->Handle());
        c.SetTableName("Diario");
        c.SetExclusive(true);
        c.OpenCursor();
        // Started after OpenCursor and read before CloseCursor, matching the component's half,
        // where Open and Close are also left out.
        const auto start = std::chrono::steady_clock::now();
        AppendThroughCursor(c);
        cursor.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        c.CloseCursor(false);
      }
      t->SetDatabaseFlag(dbfTable, false);
    }
  }
  const double componentRate = kRecords / Median(component);
  const double cursorRate = kRecords / Median(cursor);
  state.counters["component_rows_per_s"] = componentRate;
  state.counters["cursor_rows_per_s"] = cursorRate;
  state.counters["ratio"] = componentRate / cursorRate;
}
BENCHMARK(BM_AppendRatio)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quarix
