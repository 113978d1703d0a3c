// Building a filter of two AND conditions over a large table, one keeping
// 0.1 % of the records and the other half of them: through the indexes
// (the rare condition's key range first, the common one decided on what it
// leaves) against deciding every record. QUARIX_BENCH_RECORDS sets the
// table size (1,000,000 by default).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/os/os_system.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/cursor_filters.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {
namespace {

// Unset, non-numeric, zero or negative text all end as 1,000,000, since atol gives 0 for text
// without a number. The variable is read again at each call, so the fill and the expected count
// agree only while it stays unchanged.
std::int32_t RecordCount() {
  const char* text = std::getenv("QUARIX_BENCH_RECORDS");
  const long value = text != nullptr ? std::atol(text) : 0;
  return value > 0 ? static_cast<std::int32_t>(value) : 1000000;
}

// Id (primary), Rara = Id mod 1000 and Mitad = Id mod 2, both indexed.
class TFilterTable {
 public:
  TFilterTable() {
    std::string pattern = OSGetTempPath() + "quarix-filter-bench-XXXXXX";
    // mkdtemp replaces the X's inside the string's own buffer, so path_ takes the name of the
    // folder really created.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    session_ = GetEngine().CreateSession();
    directory_ = session_->OpenDataDirectory("Bench", path_);
    Create();
    Fill();
  }
  // The cursor goes first because it works on a directory of the session freed next; the files are
  // removed last. The error_code overload keeps a failed removal from throwing out of the
  // destructor.
  ~TFilterTable() {
    cursor_.reset();
    GetEngine().FreeSession(session_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would free the same session and remove the same folder a second time.
  TFilterTable(const TFilterTable&) = delete;
  TFilterTable& operator=(const TFilterTable&) = delete;

  TDataCursor& Cursor() { return *cursor_; }

 private:
  void Create() {
    TTableDefinition d;
    std::uint16_t offset = kRecordHeaderSize;
    for (std::uint16_t number = 1; number <= 3; ++number) {
      static const char* const kNames[] = {"Id", "Rara", "Mitad"};
      TFieldDesc f;
      f.FieldNo = number;
      f.Name = kNames[number - 1];
      f.FieldType = ftInteger;
      SetPhysicalFieldSize(f);
      f.RecordOffset = offset;
      // Each field takes one byte more than its physical size, so the next offset must skip both.
      offset = static_cast<std::uint16_t>(offset + f.PhysicalSize + 1);
      d.Fields.push_back(f);
    }
    d.Info.IndexPageSize = 4096;
    d.Info.BlobBlockSize = 512;
    TDataFileImage image;
    image.FieldDescs = d.Fields;
    const std::vector<TIndexFieldInfo> infos = IndexFieldInfos(image);
    std::vector<TIndexDesc> indexes(3);
    // The first index stays unnamed and unique, as the primary one on Id. The other two must allow
    // duplicates: Rara and Mitad repeat.
    indexes[0].Unique = true;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
      if (i > 0) indexes[i].Name = i == 1 ? "PorRara" : "PorMitad";
      indexes[i].FieldNumbers[0] = static_cast<std::int16_t>(i + 1);
      // The 4096 here has to match IndexPageSize above, as the key layout is computed for that
      // page size.
      const TIndexKeyLayout layout = ComputeIndexKeyLayout(indexes[i], infos, 4096, "x");
      indexes[i].KeySize = layout.KeySize;
      indexes[i].FieldCount = layout.FieldCount;
    }
    d.Indexes = indexes;
    TDataTable& table = directory_->CreateTable("Grande", "", false, d);
    // CreateTable hands back a table, which is closed here before the cursor opens it for
    // exclusive use.
    directory_->CloseTable(table, false, false, false, false);
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("Grande");
    cursor_->SetExclusive(true);
    cursor_->OpenCursor();
  }

  void Fill() {
    std::vector<std::uint8_t> record(cursor_->GetRecordSize(), 0);
    const std::int32_t count = RecordCount();
    for (std::int32_t id = 1; id <= count; ++id) {
      // Id 1007, for instance, stores Rara 7 and Mitad 1.
      const std::int32_t values[] = {id, id % 1000, id % 2};
      for (int f = 0; f < 3; ++f)
        cursor_->PutFieldValue(f + 1, record, reinterpret_cast<const std::uint8_t*>(&values[f]));
      cursor_->AppendRecord(record, false);
    }
  }

  std::string path_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
};

// The table is built and filled on the first call, before the timed loop, and both runs then share
// it.
TFilterTable& Table() {
  static TFilterTable table;
  return table;
}

// Arg 0: the indexed form; 1: the same conditions over expressions of the
// columns, which no index serves.
void BM_TwoAndOperands(benchmark::State& state) {
  TDataCursor& cursor = Table().Cursor();
  // The common condition is written first, so the text's order does not already favour the rare
  // one.
  const char* text =
      state.range(0) == 0 ? "Mitad = 1 AND Rara = 7" : "Mitad + 0 = 1 AND Rara + 0 = 7";
  TFilter* filter =
      cursor.AddFilter(nullptr, text, false, false, true, false, nullptr, true, nullptr);
  // Ids ending in 007 are all odd, so Mitad = 1 removes none of them. With 2,500 records the count
  // is 2 + 1 = 3: ids 7, 1007 and 2007.
  const std::int32_t expected = RecordCount() / 1000 + (RecordCount() % 1000 >= 7 ? 1 : 0);
  for (auto _ : state) {
    cursor.ActivateFilter(filter);
    if (cursor.GetRecordCount() != expected) state.SkipWithError("wrong record count");
    // Deactivating is left out of the time, yet needed so that each pass activates the filter
    // anew.
    state.PauseTiming();
    cursor.DeactivateFilter(filter);
    state.ResumeTiming();
  }
  // The counters are read from the filter's own nodes, so this must come before DropFilter.
  state.counters["level"] = filter->optimizeLevel;
  state.counters["estimated"] = filter->estimatedRecords;
  if (filter->tree->left != nullptr && filter->tree->right != nullptr) {
    state.counters["firstLevel"] = filter->tree->left->optimizeLevel;
    state.counters["secondLevel"] = filter->tree->right->optimizeLevel;
  }
  cursor.DropFilter(filter);
}
BENCHMARK(BM_TwoAndOperands)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarix
