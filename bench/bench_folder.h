// A temporary folder with an engine session and a directory on it, and the
// small indexed table the engine benchmarks work on.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/os/os_system.h"
#include "engine/core/format/record_layout.h"
#include "engine/cursor/data_cursor.h"

namespace quarix {

// A fresh temporary folder, removed with everything in it at the end.
class TBenchTempFolder {
 public:
  // mkdtemp writes the final name over the six X in place, hence the writable buffer. On failure
  // nothing is thrown and path_ stays empty.
  explicit TBenchTempFolder(const std::string& prefix) {
    std::string pattern = OSGetTempPath() + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TBenchTempFolder() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, perhaps while the other is still in use.
  TBenchTempFolder(const TBenchTempFolder&) = delete;
  TBenchTempFolder& operator=(const TBenchTempFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A folder, a session and a directory, removed at the end.
class TBenchFolder {
 public:
  explicit TBenchFolder(const std::string& prefix = "quarix-bench")
      : folder_(prefix), path_(folder_.Path()) {
    session_ = GetEngine().CreateSession();
    directory_ = session_->OpenDataDirectory("Bench", path_);
  }
  // The body runs before the members are destroyed, so the session is freed while its folder still
  // exists. Cursors from Open refer to the directory and must be gone by then.
  ~TBenchFolder() { GetEngine().FreeSession(session_); }
  TBenchFolder(const TBenchFolder&) = delete;
  TBenchFolder& operator=(const TBenchFolder&) = delete;

  TDataDirectory& Directory() { return *directory_; }
  const std::string& Path() const { return path_; }

  // Id integer (primary), Nombre string(20) (secondary, not unique) and
  // Importe integer; pages of 4,096 bytes.
  void CreateTable(const std::string& name) {
    TTableDefinition d;
    std::uint16_t offset = kRecordHeaderSize;
    // Lays the fields one after another behind the record header, each taking its physical size
    // plus one byte: a field of physical size 4 at offset h puts the next at h + 5.
    // SetPhysicalFieldSize must come first, as the offset is advanced by its result.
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
    // Only carries the field list to IndexFieldInfos; nothing is written from it.
    TDataFileImage image;
    image.FieldDescs = d.Fields;
    const std::vector<TIndexFieldInfo> infos = IndexFieldInfos(image);
    TIndexDesc primary;
    primary.Unique = true;
    // Holds a FieldNo, which counts from 1, not a position in d.Fields.
    primary.FieldNumbers[0] = 1;
    TIndexDesc byName;
    byName.Name = "PorNombre";
    byName.FieldNumbers[0] = 2;
    // Goes through pointers to change the two descriptors themselves. It must run before d.Indexes
    // copies them, and its page size must match IndexPageSize above.
    for (TIndexDesc* desc : {&primary, &byName}) {
      const TIndexKeyLayout layout = ComputeIndexKeyLayout(*desc, infos, 4096, "x");
      desc->KeySize = layout.KeySize;
      desc->FieldCount = layout.FieldCount;
    }
    d.Indexes = {primary, byName};
    TDataTable& table = directory_->CreateTable(name, "", false, d);
    // The new table comes back open; it is closed here so that callers start afresh through Open,
    // exclusively if they wish.
    directory_->CloseTable(table, false, false, false, false);
  }

  // The caller owns the cursor, already open, and must destroy it before this object.
  std::unique_ptr<TDataCursor> Open(const std::string& name, bool exclusive) {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

 private:
  // Must stay declared before path_, which is initialized from it.
  TBenchTempFolder folder_;
  std::string path_;
  TDataSession* session_ = nullptr;
  TDataDirectory* directory_ = nullptr;
};

// Appends records 1 to `count` of the bench table in a shuffled order, so
// the keys arrive as scattered as a real book's.
inline void AppendBenchRecords(TDataCursor& cursor, int count) {
  std::vector<std::int32_t> ids(static_cast<std::size_t>(count));
  std::iota(ids.begin(), ids.end(), 1);
  // A fixed seed, so that every run appends in the same order and timings can be compared.
  std::shuffle(ids.begin(), ids.end(), std::mt19937(2024));
  std::vector<std::uint8_t> record(cursor.GetRecordSize(), 0);
  const int id = cursor.FieldDescByName("Id").FieldNo;
  const int name = cursor.FieldDescByName("Nombre").FieldNo;
  const int amount = cursor.FieldDescByName("Importe").FieldNo;
  for (const std::int32_t value : ids) {
    // The buffer is reused, so it is cleared lest bytes of the previous record remain, such as the
    // tail of a longer name.
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    // Names repeat every 5,000 records: 1 and 5001 are both Cliente 1, which gives the secondary
    // index duplicate keys.
    const std::string text = "Cliente " + std::to_string(value % 5000);
    // Fits 32 bits for counts up to 306,783,378.
    const std::int32_t importe = value * 7;
    cursor.PutFieldValue(id, record, reinterpret_cast<const std::uint8_t*>(&value));
    cursor.PutFieldValue(name, record, reinterpret_cast<const std::uint8_t*>(text.c_str()));
    cursor.PutFieldValue(amount, record, reinterpret_cast<const std::uint8_t*>(&importe));
    cursor.AppendRecord(record, false);
  }
}

}  // namespace quarix
