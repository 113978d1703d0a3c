// Appends through the schema-aware table on a schema-aware database whose
// table definition has no relations, aggregates or triggers, against the
// plain table component on the same table: the nested update around each
// post should cost little (target: at least 80 % of the plain rate).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/components/database_schema.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table_ext.h"
#include "bench/bench_folder.h"
#include "engine/core/os/os_system.h"

namespace quarix {
namespace {

constexpr int kRecords = 50000;


// Diario: Id integer (primary), Concepto string(20), Importe integer.
void DefineDiario(schema::TDatabaseSchema& schema) {
  schema::TTableDefinition* def = schema.TableDefs().Add();
  def->SetName("Diario");
  const std::pair<const char*, db::TFieldType> fields[] = {
      {"Id", db::ftInteger}, {"Concepto", db::ftString}, {"Importe", db::ftInteger}};
  for (const auto& [name, type] : fields) {
    schema::TFieldDefinition* f = def->FieldDefs().Add();
    f->SetName(name);
    f->SetDataType(type);
  }
  schema::TIndexDefinition* primary = def->IndexDefs().Add();
  primary->SetFields("Id");
  primary->SetOptions(db::ixPrimary | db::ixUnique);
}

template <typename Table>
void Append(Table& t) {
  for (int i = 1; i <= kRecords; ++i) {
    t.Append();
    t.FieldByName("Id")->SetAsInteger(i);
    t.FieldByName("Concepto")->SetAsString("Concepto");
    t.FieldByName("Importe")->SetAsInteger(i % 1000);
    t.Post();
  }
}

template <typename Table>
void RunAppends(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    TBenchTempFolder folder("quarix-schema-bench");
    schema::TDatabaseSchema schema;
    DefineDiario(schema);
    TQuarixDatabaseExt database;
    database.SetDatabaseName("Bench");
    database.SetDirectory(folder.Path());
    database.Open();
    database.SetSchema(&schema);
    database.UpdateDatabaseStructure();
    auto t = std::make_unique<Table>();
    t->SetDatabaseName("Bench");
    t->SetTableName("Diario");
    t->SetExclusive(true);
    t->Open();
    state.ResumeTiming();
    Append(*t);
    state.PauseTiming();
    t.reset();
    database.Close();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SchemaTableAppend(benchmark::State& state) { RunAppends<TQuarixTableExt>(state); }
BENCHMARK(BM_SchemaTableAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainTableAppend(benchmark::State& state) { RunAppends<TQuarixTable>(state); }
BENCHMARK(BM_PlainTableAppend)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quarix
