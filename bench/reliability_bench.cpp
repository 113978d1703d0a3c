// What keeping record operations undoable costs: appending and modifying
// 100,000 records on an exclusive cursor, and 10,000 through a shared
// cursor inside a directory transaction. Prints one line per case with the
// best rate of three runs (records per second); bench/compare_reliability.sh
// runs it on two builds side by side.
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

namespace quarix {
namespace {

// Every record in primary order gets a new name (a secondary key moves)
// and a new amount.
int Modify(TDataCursor& cursor) {
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  const int name = cursor.FieldDescByName("Nombre").FieldNo;
  const int amount = cursor.FieldDescByName("Importe").FieldNo;
  int count = 0;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(record) == 0) {
    if (cursor.GetCurRecord(record, true) != 0) break;
    const std::string text = "Proveedor " + std::to_string(count % 3000);
    const std::int32_t importe = count;
    cursor.PutFieldValue(name, record, reinterpret_cast<const std::uint8_t*>(text.c_str()));
    cursor.PutFieldValue(amount, record, reinterpret_cast<const std::uint8_t*>(&importe));
    cursor.ModifyRecord(record, true, false, false);
    ++count;
  }
  return count;
}

using TClock = std::chrono::steady_clock;

// The best of three runs of `measured`, after `prepare` made a fresh table.
double BestRate(int records, const std::function<void(TBenchFolder&)>& prepare,
                const std::function<int(TBenchFolder&)>& measured) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    TBenchFolder folder;
    prepare(folder);
    const auto start = TClock::now();
    const int done = measured(folder);
    const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
    if (done != records) {
      std::fprintf(stderr, "only %d of %d records\n", done, records);
      std::exit(1);
    }
    best = std::max(best, records / seconds);
  }
  return best;
}

}  // namespace
}  // namespace quarix

int main() {
  using namespace quarix;
  constexpr int kExclusive = 100000;
  constexpr int kTransaction = 10000;
  const auto none = [](TBenchFolder& f) { f.CreateTable("Apuntes"); };
  const auto filled = [](int count) {
    return [count](TBenchFolder& f) {
      f.CreateTable("Apuntes");
      auto cursor = f.Open("Apuntes", true);
      AppendBenchRecords(*cursor, count);
      cursor->CloseCursor(false);
    };
  };
  std::printf("exclusive_append %.0f\n", BestRate(kExclusive, none, [](TBenchFolder& f) {
                auto cursor = f.Open("Apuntes", true);
                AppendBenchRecords(*cursor, kExclusive);
                cursor->CloseCursor(false);
                return kExclusive;
              }));
  std::printf("exclusive_modify %.0f\n",
              BestRate(kExclusive, filled(kExclusive), [](TBenchFolder& f) {
                auto cursor = f.Open("Apuntes", true);
                const int done = Modify(*cursor);
                cursor->CloseCursor(false);
                return done;
              }));
  std::printf("transaction_append %.0f\n", BestRate(kTransaction, none, [](TBenchFolder& f) {
                auto cursor = f.Open("Apuntes", false);
                f.Directory().StartTransaction();
                AppendBenchRecords(*cursor, kTransaction);
                f.Directory().Commit(false, true);
                cursor->CloseCursor(false);
                return kTransaction;
              }));
  std::printf("transaction_modify %.0f\n",
              BestRate(kTransaction, filled(kTransaction), [](TBenchFolder& f) {
                auto cursor = f.Open("Apuntes", false);
                f.Directory().StartTransaction();
                const int done = Modify(*cursor);
                f.Directory().Commit(false, true);
                cursor->CloseCursor(false);
                return done;
              }));
  return 0;
}
