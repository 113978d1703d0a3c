// What an index-only alteration saves: on a table of 200,000 records, an
// alter that only adds a secondary index rebuilds the index file alone,
// while one that also adds a field copies every record into a new table.
// Prints the best of three runs of each, in seconds, and their ratio.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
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
#include "engine/core/os/os_system.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_create.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {
namespace {

using TClock = std::chrono::steady_clock;

constexpr int kRecords = 200000;

// The best of three runs of an alter of a fresh table to what `change`
// makes of its definition.
double BestSeconds(const std::function<void(TTableDefinition&)>& change) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    TBenchFolder folder("quarix-alter");
    folder.CreateTable("Apuntes");
    TTableDefinition definition;
    {
      auto cursor = folder.Open("Apuntes", true);
      AppendBenchRecords(*cursor, kRecords);
      definition = TTableCreate(*cursor).GetTableDefinition();
      cursor->CloseCursor(false);
    }
    change(definition);
    TDataCursor cursor(folder.Directory());
    cursor.SetTableName("Apuntes");
    cursor.SetExclusive(true);
    const auto start = TClock::now();
    TTableMaintenance::For(cursor)->AlterTable(definition, true, false, false);
    best = std::min(best, std::chrono::duration<double>(TClock::now() - start).count());
    auto check = folder.Open("Apuntes", false);
    if (check->GetRecordCount() != kRecords || check->GetIndexCount() != 2) {
      std::fprintf(stderr, "the alter lost records or the index\n");
      std::exit(1);
    }
  }
  return best;
}

void AddIndex(TTableDefinition& definition) {
  TIndexDesc byAmount;
  byAmount.Name = "PorImporte";
  byAmount.FieldNumbers[0] = 3;
  definition.Indexes.push_back(byAmount);
}

}  // namespace
}  // namespace quarix

int main() {
  using namespace quarix;
  const double reindex = BestSeconds(AddIndex);
  const double rebuild = BestSeconds([](TTableDefinition& definition) {
    AddIndex(definition);
    TFieldDesc note;
    note.FieldNo = 4;
    note.Name = "Nota";
    note.FieldType = ftInteger;
    definition.Fields.push_back(note);
  });
  std::printf("alter_add_index %.3f s\nalter_add_index_and_field %.3f s\nratio %.2f\n", reindex,
              rebuild, reindex / rebuild);
  return 0;
}
