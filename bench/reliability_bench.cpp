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

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/index_file.h"
#include "engine/core/os_system.h"
#include "engine/core/record_layout.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {
namespace {

// A folder with a session and a directory, removed at the end.
class TBenchFolder {
 public:
  TBenchFolder() {
    std::string pattern = OSGetTempPath() + "quarix-reliab-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    session_ = GetEngine().CreateSession();
    directory_ = session_->OpenDataDirectory("Bench", path_);
  }
  ~TBenchFolder() {
    GetEngine().FreeSession(session_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  TDataDirectory& Directory() { return *directory_; }

  // Id integer (primary), Nombre string(20) (secondary, not unique),
  // Importe integer.
  void CreateTable(const std::string& name) {
    TTableDefinition d;
    std::uint16_t offset = kRecordHeaderSize;
    auto add = [&](std::uint16_t number, const char* field, TFieldType type, std::uint16_t size) {
      TFieldDesc f;
      f.FieldNo = number;
      f.Name = field;
      f.FieldType = type;
      f.Size = size;
      SetPhysicalFieldSize(f);
      f.RecordOffset = offset;
      offset = static_cast<std::uint16_t>(offset + f.PhysicalSize + 1);
      d.Fields.push_back(f);
    };
    add(1, "Id", ftInteger, 0);
    add(2, "Nombre", ftString, 20);
    add(3, "Importe", ftInteger, 0);
    d.Info.IndexPageSize = 4096;
    d.Info.BlobBlockSize = 512;
    TDataFileImage image;
    image.FieldDescs = d.Fields;
    const std::vector<TIndexFieldInfo> infos = IndexFieldInfos(image);
    TIndexDesc primary;
    primary.Unique = true;
    primary.FieldNumbers[0] = 1;
    TIndexDesc byName;
    byName.Name = "PorNombre";
    byName.FieldNumbers[0] = 2;
    for (TIndexDesc* desc : {&primary, &byName}) {
      const TIndexKeyLayout layout = ComputeIndexKeyLayout(*desc, infos, 4096, "x");
      desc->KeySize = layout.KeySize;
      desc->FieldCount = layout.FieldCount;
    }
    d.Indexes = {primary, byName};
    TDataTable& table = directory_->CreateTable(name, "", false, d);
    directory_->CloseTable(table, false, false, false, false);
  }

  std::unique_ptr<TDataCursor> Open(const std::string& name, bool exclusive) {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

 private:
  std::string path_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
};

void Append(TDataCursor& cursor, int count) {
  std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
  std::iota(ids.begin(), ids.end(), 1);
  std::shuffle(ids.begin(), ids.end(), std::mt19937(2024));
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
      Append(*cursor, count);
      cursor->CloseCursor(false);
    };
  };
  std::printf("exclusive_append %.0f\n", BestRate(kExclusive, none, [](TBenchFolder& f) {
                auto cursor = f.Open("Apuntes", true);
                Append(*cursor, kExclusive);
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
                Append(*cursor, kTransaction);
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
