// Verify and repair of an undamaged table of 100,000 records, each with a
// BLOB value of one or two blocks, a primary and a secondary index: the
// cost of every check of a run that finds nothing wrong.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {
namespace {

constexpr int kRecords = 100000;

// Id integer (primary), Nombre string(20) (secondary), Memo BLOB.
void CreateBlobTable(TDataDirectory& directory, const std::string& name) {
  TTableDefinition d;
  std::uint16_t offset = kRecordHeaderSize;
  // Appends one field and moves the offset past it by its physical size plus one byte: a physical
  // size of 4 would move it by 5. SetPhysicalFieldSize must run before the offset is advanced,
  // since it provides that size.
  auto add = [&](std::uint16_t number, const char* field, TFieldType type, std::uint16_t size,
                 TFieldSubType subType) {
    TFieldDesc f;
    f.FieldNo = number;
    f.Name = field;
    f.FieldType = type;
    f.SubType = subType;
    f.Size = size;
    SetPhysicalFieldSize(f);
    f.RecordOffset = offset;
    offset = static_cast<std::uint16_t>(offset + f.PhysicalSize + 1);
    d.Fields.push_back(f);
  };
  add(1, "Id", ftInteger, 0, fstNone);
  add(2, "Nombre", ftString, 20, fstNone);
  add(3, "Memo", ftBlob, 0, fstMemo);
  d.Info.IndexPageSize = 4096;
  d.Info.BlobBlockSize = 512;
  TDataFileImage image;
  // The index field infos are derived from the image, so the fields must all have been added by
  // now.
  image.FieldDescs = d.Fields;
  const std::vector<TIndexFieldInfo> infos = IndexFieldInfos(image);
  TIndexDesc primary;
  primary.Unique = true;
  primary.FieldNumbers[0] = 1;
  TIndexDesc byName;
  byName.Name = "PorNombre";
  byName.FieldNumbers[0] = 2;
  // Walks pointers so that the computed key size and field count land in primary and byName
  // themselves; d.Indexes copies them afterwards and must stay below this loop.
  for (TIndexDesc* desc : {&primary, &byName}) {
    const TIndexKeyLayout layout = ComputeIndexKeyLayout(*desc, infos, 4096, "x");
    desc->KeySize = layout.KeySize;
    desc->FieldCount = layout.FieldCount;
  }
  d.Indexes = {primary, byName};
  TDataTable& table = directory.CreateTable(name, "", false, d);
  directory.CloseTable(table, false, false, false, false);
}

// Fills the table once for both benchmarks. The flag is set only after the cursor is closed, so an
// exception on the way does not leave a partial table marked as made.
TBenchFolder& Filled() {
  static TBenchFolder folder("quarix-verify-bench");
  static bool made = false;
  if (!made) {
    CreateBlobTable(folder.Directory(), "Notas");
    auto cursor = folder.Open("Notas", true);
    std::vector<std::uint8_t> record(cursor->GetRecordSize(), 0);
    const int id = cursor->FieldDescByName("Id").FieldNo;
    const int name = cursor->FieldDescByName("Nombre").FieldNo;
    const int memo = cursor->FieldDescByName("Memo").FieldNo;
    for (std::int32_t value = 1; value <= kRecords; ++value) {
      std::fill(record.begin(), record.end(), std::uint8_t{0});
      // The remainder gives 5,000 different names with 20 records each, so the secondary index
      // holds many duplicates. The longest, such as "Cliente 4999", has 12 characters and fits the
      // field of 20.
      const std::string text = "Cliente " + std::to_string(value % 5000);
      cursor->PutFieldValue(id, record, reinterpret_cast<const std::uint8_t*>(&value));
      cursor->PutFieldValue(name, record, reinterpret_cast<const std::uint8_t*>(text.c_str()));
      // Lengths run from 300 to 699 bytes: record 1 gets 301, record 399 gets 699 and record 400
      // gets 300 again. The fill byte is the low byte of the number, so record 257 is filled with
      // 1.
      const std::vector<std::uint8_t> note(300 + value % 400, static_cast<std::uint8_t>(value));
      // The BLOB is opened and written against the record buffer before the record is appended,
      // and freed only afterwards, while the buffer still belongs to this record.
      cursor->Blobs().OpenBlob(memo, record, false, false, kBlobOpenWrite);
      cursor->Blobs().PutBlob(memo, record, false, note, 0);
      cursor->AppendRecord(record, false);
      cursor->Blobs().FreeBlob(memo, record, false);
    }
    cursor->CloseCursor(false);
    made = true;
  }
  return folder;
}

// Each iteration makes a new cursor and asks for exclusive use, so that set-up is timed too, while
// the filling is not. A false result marks the benchmark as failed instead of reporting a time for
// a damaged table.
void Run(benchmark::State& state, bool verifyOnly) {
  TBenchFolder& folder = Filled();
  for (auto _ : state) {
    TDataCursor cursor(folder.Directory());
    cursor.SetTableName("Notas");
    cursor.SetExclusive(true);
    if (!TTableMaintenance::For(cursor)->RepairTable(verifyOnly))
      state.SkipWithError("the table was not sound");
  }
  // Turns the time into records per second: three iterations count as 300,000 items.
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_VerifyTable(benchmark::State& state) { Run(state, true); }
void BM_RepairTable(benchmark::State& state) { Run(state, false); }
BENCHMARK(BM_VerifyTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RepairTable)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace quarix
