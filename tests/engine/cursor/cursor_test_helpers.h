// Shared pieces of the cursor tests: a table definition built field by
// field, a fixture with a folder, a session and a directory, typed access to
// the fields of a record buffer, and an independent check of an index's
// B-tree (order, counts, links, node keys and the free page list).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/data_table_helpers.h"
#include "engine/core/engine_error.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/byte_routines.h"
#include "engine/core/format/field_types.h"
#include "engine/core/format/little_endian.h"
#include "engine/core/format/record_layout.h"
#include "engine/core/storage/index_file.h"
#include "engine/core/storage/table_buffers.h"
#include "engine/core/temp_folder.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

struct TFieldDef {
  TFieldDef(std::string name, TFieldType type, std::uint16_t size = 0,
            TFieldSubType subType = fstNone)
      : Name(std::move(name)), Type(type), Size(size), SubType(subType) {}
  TFieldDef& Require() {
    Required = true;
    return *this;
  }
  TFieldDef& Bounds(std::string min, std::string max) {
    Min = std::move(min);
    Max = std::move(max);
    return *this;
  }
  TFieldDef& WithDefault(std::string text) {
    Default = std::move(text);
    return *this;
  }
  TFieldDef& WithCase(TFieldCharCase charCase) {
    CharCase = charCase;
    return *this;
  }
  TFieldDef& WithScale(std::uint8_t scale) {
    Scale = scale;
    return *this;
  }

  std::string Name;
  TFieldType Type;
  std::uint16_t Size;
  TFieldSubType SubType;
  bool Required = false;
  std::string Min;
  std::string Max;
  std::string Default;
  std::uint8_t Scale = 0;
  TFieldCharCase CharCase = TFieldCharCase::None;
};

struct TIndexDef {
  TIndexDef(std::string name, std::vector<std::int16_t> fields, bool unique = false,
            bool caseInsensitive = false, std::vector<bool> descending = {},
            TIndexCompression compression = icNone)
      : Name(std::move(name)),
        Fields(std::move(fields)),
        Unique(unique),
        CaseInsensitive(caseInsensitive),
        Descending(std::move(descending)),
        Compression(compression) {}

  std::string Name;  // empty for the primary
  std::vector<std::int16_t> Fields;
  bool Unique;
  bool CaseInsensitive;
  std::vector<bool> Descending;
  TIndexCompression Compression;
};

// A table definition from field and index lists. Without indexes the table
// has the default RecordID primary.
inline TTableDefinition MakeDefinition(const std::vector<TFieldDef>& defs,
                                       const std::vector<TIndexDef>& indexes = {},
                                       std::int32_t pageSize = 4096, TLocaleId locale = 0) {
  TTableDefinition d;
  std::uint16_t offset = kRecordHeaderSize;
  std::uint16_t number = 1;
  for (const TFieldDef& def : defs) {
    TFieldDesc f;
    f.FieldNo = number++;
    f.Name = def.Name;
    f.FieldType = def.Type;
    f.SubType = def.SubType;
    f.Size = def.Size;
    f.Scale = def.Scale;
    f.Required = def.Required;
    f.MinValue = def.Min;
    f.MaxValue = def.Max;
    f.DefaultValue = def.Default;
    f.CharCase = def.CharCase;
    SetPhysicalFieldSize(f);
    SetPhysicalFieldScale(f);
    f.RecordOffset = offset;
    offset = static_cast<std::uint16_t>(offset + f.PhysicalSize + 1);
    d.Fields.push_back(f);
  }
  d.Info.IndexPageSize = pageSize;
  d.Info.BlobBlockSize = 512;
  d.Info.LocaleID = locale;
  TDataFileImage image;
  image.FieldDescs = d.Fields;
  const std::vector<TIndexFieldInfo> infos = IndexFieldInfos(image);
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    const TIndexDef& def = indexes[i];
    TIndexDesc desc;
    desc.Name = def.Name;
    desc.Unique = i == 0 || def.Unique;
    desc.CaseInsensitive = def.CaseInsensitive;
    desc.Compression = def.Compression;
    for (std::size_t k = 0; k < def.Fields.size(); ++k) {
      desc.FieldNumbers[k] = def.Fields[k];
      if (k < def.Descending.size() && def.Descending[k]) desc.DescendingFields[k] = 1;
    }
    const TIndexKeyLayout layout =
        ComputeIndexKeyLayout(desc, infos, static_cast<std::uint32_t>(pageSize), "x");
    desc.KeySize = layout.KeySize;
    desc.FieldCount = layout.FieldCount;
    d.Indexes.push_back(desc);
  }
  return d;
}

// Typed access to the fields of a cursor's record buffer, by field name.
class TRecordBuffer {
 public:
  explicit TRecordBuffer(TDataCursor& cursor)
      : cursor_(&cursor), bytes_(cursor.GetRecordSize(), 0) {}

  std::span<std::uint8_t> Span() { return bytes_; }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }
  void Clear() { std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0}); }

  TRecordBuffer& Int(const std::string& name, std::int32_t value) {
    cursor_->PutFieldValue(Field(name), bytes_, reinterpret_cast<const std::uint8_t*>(&value));
    return *this;
  }
  TRecordBuffer& Text(const std::string& name, const std::string& value) {
    cursor_->PutFieldValue(Field(name), bytes_,
                           reinterpret_cast<const std::uint8_t*>(value.c_str()));
    return *this;
  }
  TRecordBuffer& Bool(const std::string& name, bool value) {
    const std::uint16_t v = value ? 1 : 0;
    cursor_->PutFieldValue(Field(name), bytes_, reinterpret_cast<const std::uint8_t*>(&v));
    return *this;
  }
  TRecordBuffer& Float(const std::string& name, double value) {
    cursor_->PutFieldValue(Field(name), bytes_, reinterpret_cast<const std::uint8_t*>(&value));
    return *this;
  }
  TRecordBuffer& Null(const std::string& name) {
    cursor_->PutFieldValue(Field(name), bytes_, nullptr);
    return *this;
  }

  bool IsNull(const std::string& name) const {
    return cursor_->GetFieldValue(Field(name), bytes_).IsNull;
  }
  std::int32_t GetInt(const std::string& name) const {
    const TFieldValue v = cursor_->GetFieldValue(Field(name), bytes_);
    return v.IsNull ? 0 : LoadLE<std::int32_t>(v.Bytes.data());
  }
  std::string GetText(const std::string& name) const {
    const TFieldValue v = cursor_->GetFieldValue(Field(name), bytes_);
    if (v.IsNull) return {};
    const auto* p = reinterpret_cast<const char*>(v.Bytes.data());
    return std::string(p, strnlen(p, v.Bytes.size()));
  }
  std::int32_t RecordID() const { return TDataCursor::GetRecordID(bytes_); }
  std::int32_t RecordNumber() const { return TDataCursor::GetRecordNumber(bytes_); }

  int Field(const std::string& name) const { return cursor_->FieldDescByName(name).FieldNo; }

 private:
  TDataCursor* cursor_;
  std::vector<std::uint8_t> bytes_;
};

// Appends a record of an integer Id and Importe: the engine's code when it
// is refused, QUARIX_NONE when it went in.
inline TErrorCode AppendIdAndImporte(TDataCursor& c, int id, int importe) {
  TRecordBuffer r(c);
  r.Int("Id", id).Int("Importe", importe);
  try {
    c.AppendRecord(r.Span());
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// The Id of the record the cursor stands on.
inline int CurrentId(TDataCursor& c) {
  TRecordBuffer r(c);
  EXPECT_EQ(c.GetCurRecord(r.Span(), false), QUARIX_NONE);
  return r.GetInt("Id");
}

// The record cache's size while it lives, the engine's own again after it;
// the count is left free so that the bytes alone set the size.
struct TDataCacheSize {
  TDataEngine& Engine = GetEngine();
  const std::int32_t Saved[2] = {Engine.MaxTableDataBufferSize, Engine.MaxTableDataBufferCount};
  explicit TDataCacheSize(std::int32_t bytes) {
    Engine.MaxTableDataBufferSize = bytes;
    Engine.MaxTableDataBufferCount = 1 << 20;
  }
  ~TDataCacheSize() {
    Engine.MaxTableDataBufferSize = Saved[0];
    Engine.MaxTableDataBufferCount = Saved[1];
  }
};

// A folder with a session and a directory on it; cursors are made on the
// directory and freed with the test.
class CursorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    ConfigureTestEngine();
    engine.LoadLocales();
    session = engine.CreateSession();
    QuickLockRetries(*session);
    directory = session->OpenDataDirectory("Prueba", folder.path());
  }

  void CreateTable(const std::string& name, const TTableDefinition& definition) {
    TDataTable& table = directory->CreateTable(name, "", false, definition);
    directory->CloseTable(table, false, false, false, false);
  }

  std::unique_ptr<TDataCursor> Open(const std::string& name, bool exclusive = false,
                                    TDataDirectory* in = nullptr) {
    auto cursor = std::make_unique<TDataCursor>(in != nullptr ? *in : *directory);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    cursor->OpenCursor();
    return cursor;
  }

  TempFolder folder;
  TDataEngine engine;
  TDataSession* session = nullptr;
  TDataDirectory* directory = nullptr;
};

// Walks every index of the table and the free page list, checking what the
// index code must keep true after any change. Failures are reported through
// the test; the keys of each index come back in tree order.
struct TTreeCheck {
  explicit TTreeCheck(TDataCursor& c) : cursor(c) {}

  TDataCursor& cursor;
  std::set<std::uint32_t> seen;
  std::vector<std::vector<std::uint8_t>> keys;
  std::vector<std::uint32_t> records;

  const TPage& Page(std::uint32_t number, std::vector<TPageBuffer*>& pins) {
    TPageBuffer* buffer = cursor.GetIndexPage(number);
    EXPECT_NE(buffer, nullptr);
    pins.push_back(buffer);
    return buffer->Page();
  }

  // Returns the number of keys under the page.
  std::uint64_t Walk(std::uint32_t number, const std::uint8_t* firstKey, int level,
                     std::vector<std::uint32_t>& levelPages, std::vector<TPageBuffer*>& pins) {
    EXPECT_TRUE(seen.insert(number).second) << "page " << number << " reached twice";
    EXPECT_LT(level, 64);
    const TPage& page = Page(number, pins);
    const std::uint32_t count = page.GetKeyCount();
    EXPECT_GT(count, 0u) << "empty page " << number;
    if (count == 0) return 0;
    const std::uint32_t keySize = cursor.GetKeyLength();
    if (firstKey != nullptr) {
      EXPECT_EQ(std::memcmp(page.GetEntryKey(1).data(), firstKey, keySize), 0)
          << "node key differs from the first key of page " << number;
    }
    if (page.IsLeaf()) {
      levelPages.push_back(number);
      for (std::uint32_t n = 1; n <= count; ++n) {
        keys.emplace_back(page.GetEntryKey(n).begin(), page.GetEntryKey(n).end());
        records.push_back(page.GetEntryRef(n));
      }
      return count;
    }
    std::uint64_t total = 0;
    for (std::uint32_t n = 1; n <= count; ++n) {
      const std::vector<std::uint8_t> key(page.GetEntryKey(n).begin(), page.GetEntryKey(n).end());
      const std::uint64_t below =
          Walk(page.GetEntryRef(n), key.data(), level + 1, levelPages, pins);
      EXPECT_EQ(page.GetEntryCount(n), below) << "subtree count of page " << number;
      total += below;
    }
    return total;
  }

  // Checks the current index; true when its keys are in strict order.
  void CheckIndex() {
    keys.clear();
    records.clear();
    const std::uint32_t root = cursor.GetRootPage();
    if (root == 0) return;
    std::vector<TPageBuffer*> pins;
    std::vector<std::uint32_t> leaves;
    Walk(root, nullptr, 1, leaves, pins);
    // The leaf links run through the leaves in key order.
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      const TPage& leaf = Page(leaves[i], pins);
      EXPECT_EQ(leaf.GetPrevPage(), i == 0 ? 0u : leaves[i - 1]);
      EXPECT_EQ(leaf.GetNextPage(), i + 1 == leaves.size() ? 0u : leaves[i + 1]);
    }
    for (TPageBuffer* pin : pins) cursor.ReleaseIndexPage(pin);
    for (std::size_t i = 1; i < keys.size(); ++i)
      EXPECT_LT(cursor.CompareKeys(keys[i - 1].data(), keys[i].data(), cursor.GetKeyLength()), 0)
          << "keys out of order at " << i;
  }

  // Every page of the file is in exactly one tree or on the free list.
  void CheckFreePages(TDataTable& table) {
    std::vector<TPageBuffer*> pins;
    std::uint32_t free = table.IndexFile().Catalog().GetFreePageHead();
    const std::uint32_t pages = table.GetIndexPageCount();
    std::uint32_t guard = 0;
    while (free != 0 && guard++ <= pages) {
      EXPECT_TRUE(seen.insert(free).second) << "free page " << free << " also in use";
      free = Page(free, pins).GetNextPage();
    }
    for (TPageBuffer* pin : pins) cursor.ReleaseIndexPage(pin);
    EXPECT_EQ(seen.size(), pages) << "pages neither in a tree nor free";
  }
};

// A table file's bytes, read and written whole, for tests that damage them.
inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The lines and steps a verify or a repair reports, through the cursor's callbacks.
struct TLog {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, int>> steps;
  static void Line(void* data, std::string_view text) {
    static_cast<TLog*>(data)->lines.emplace_back(text);
  }
  static void Step(void* data, std::string_view step, std::uint16_t percent) {
    static_cast<TLog*>(data)->steps.emplace_back(std::string(step), percent);
  }
  bool Has(const std::string& text) const {
    for (const std::string& line : lines)
      if (line == text) return true;
    return false;
  }
  bool Mentions(const std::string& text) const {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
  }
};

// Verifies, or repairs, a table as the maintenance tools do: opened
// exclusively, its lines and steps going to the log.
inline bool RunRepair(TDataDirectory& directory, const std::string& table, bool verifyOnly,
                      TLog& log, bool force = false) {
  TDataCursor c(directory);
  c.SetTableName(table);
  c.SetExclusive(true);
  c.SetLogCallback(&TLog::Line, &log);
  c.SetSteppedProgressCallback(&TLog::Step, &log);
  return TTableMaintenance::For(c)->RepairTable(verifyOnly, false, force);
}

}  // namespace quarix
