// BLOB values through the operations that rewrite a table's records:
// copy, optimise and alter carry every value over whole, and an alter that
// changes the compression level rewrites the stored form.
#include <gtest/gtest.h>

#include <map>

#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/cursor_test_helpers.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {
namespace {

// Each byte is a sum cut to 8 bits: Pattern(10, 1) starts 7, 38, 69, and seed 2 starts at 14, so
// values of different records can't pass for one another. The i / 251 term matters: i * 31 alone
// repeats every 256 bytes, but with it byte 256 is 8 where byte 0 is 7, so a piece put back 256
// bytes out of place shows up.
std::vector<std::uint8_t> Pattern(std::size_t size, int seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 31 + static_cast<std::size_t>(seed) * 7 + i / 251);
  return bytes;
}

// Answer is static to fit the callback, so the counter arrives through the data pointer and must
// outlive the alter. Both bool references stay untouched, leaving the caller's own values in
// force.
struct TLossCount {
  int calls = 0;
  static void Answer(void* data, std::uint8_t, std::string_view, bool&, bool&) {
    ++static_cast<TLossCount*>(data)->calls;
  }
};

class MaintenanceBlobTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    definition = MakeDefinition({{"Id", ftInteger}, {"Nota", ftBlob, 0, fstMemo}}, {{"", {1}}});
    CreateTable("Notas", definition);
    auto c = Open("Notas", true);
    const int field = c->FieldDescByName("Nota").FieldNo;
    for (const auto& [id, value] : values) {
      TRecordBuffer r(*c);
      r.Int("Id", id);
      // The same record buffer goes through open, put and append, and the handle is freed only
      // once the record is in.
      c->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
      c->Blobs().PutBlob(field, r.Span(), false, value, 0);
      c->AppendRecord(r.Span());
      c->Blobs().FreeBlob(field, r.Span(), false);
    }
  }

  // The cursor is only named and marked exclusive, not opened here; the caller owns it.
  std::unique_ptr<TDataCursor> Closed(const std::string& name) {
    auto c = std::make_unique<TDataCursor>(*directory);
    c->SetTableName(name);
    c->SetExclusive(true);
    return c;
  }

  // Id -> whole value of every record, read through BLOB handles.
  std::map<std::int32_t, std::vector<std::uint8_t>> Values(const std::string& name) {
    std::map<std::int32_t, std::vector<std::uint8_t>> out;
    auto c = Open(name);
    const int field = c->FieldDescByName("Nota").FieldNo;
    TRecordBuffer r(*c);
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      // The size returned by the open sizes the vector, which GetBlob must then fill completely.
      const std::uint32_t size = c->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenRead);
      std::vector<std::uint8_t> value(size);
      EXPECT_EQ(c->Blobs().GetBlob(field, r.Span(), false, value, 0), size);
      c->Blobs().FreeBlob(field, r.Span(), false);
      // Keyed by Id: a lost record shows as a missing entry, but a repeated Id would just
      // overwrite the earlier one.
      out[r.GetInt("Id")] = std::move(value);
    }
    return out;
  }

  std::uint32_t BlobBlocks(const std::string& name) { return Open(name)->GetBlobBlockCount(); }

  void Alter(const TTableDefinition& d, TLossCount& losses) {
    auto c = Closed("Notas");
    c->SetDataLostCallback(&TLossCount::Answer, &losses);
    TTableMaintenance::For(*c)->AlterTable(d, true, false, true);
  }

  TTableDefinition definition;
  // The last length, 70000, doesn't fit in 16 bits.
  const std::map<std::int32_t, std::vector<std::uint8_t>> values{
      {1, Pattern(10, 1)}, {2, Pattern(3000, 2)}, {3, Pattern(70000, 3)}};
};

TEST_F(MaintenanceBlobTest, CopyKeepsEveryValue) {
  auto c = Open("Notas");
  TTableMaintenance::For(*c)->CopyTable("", "Copia", true, false);
  EXPECT_EQ(Values("Copia"), values);
  EXPECT_EQ(Values("Notas"), values);
}

TEST_F(MaintenanceBlobTest, OptimiseKeepsEveryValueAndLeavesNoStrayBlocks) {
  const std::uint32_t blocks = BlobBlocks("Notas");
  // The temporary cursor lives until the end of this statement, long enough for the whole
  // optimise.
  TTableMaintenance::For(*Closed("Notas"))->OptimizeTable("", true, false);
  EXPECT_EQ(Values("Notas"), values);
  // Each value is stored once: a second chain per value would double the file.
  EXPECT_EQ(BlobBlocks("Notas"), blocks);
}

TEST_F(MaintenanceBlobTest, AlterAddingAFieldKeepsEveryValue) {
  TTableDefinition d = definition;
  TFieldDesc extra;
  extra.FieldNo = 3;
  extra.Name = "Extra";
  extra.FieldType = ftInteger;
  d.Fields.push_back(extra);
  TLossCount losses;
  Alter(d, losses);
  EXPECT_EQ(losses.calls, 0);
  EXPECT_EQ(Values("Notas"), values);
  EXPECT_EQ(Open("Notas")->GetFieldCount(), 3);
}

TEST_F(MaintenanceBlobTest, AlterChangingTheCompressionLevelRewritesTheValues) {
  // Counted before the alter, as the baseline for both checks below.
  const std::uint32_t plainBlocks = BlobBlocks("Notas");
  TTableDefinition packed = definition;
  packed.Fields[1].CompressionLevel = 6;
  TLossCount losses;
  Alter(packed, losses);
  EXPECT_EQ(Values("Notas"), values);
  // The patterns repeat every few hundred bytes: compressed they take far
  // fewer blocks, which shows the stored form really changed.
  EXPECT_LT(BlobBlocks("Notas"), plainBlocks / 4);

  // Back to the uncompressed definition: the block count must return exactly to the baseline. The
  // same counter serves both alters, so the final zero covers each.
  Alter(definition, losses);
  EXPECT_EQ(Values("Notas"), values);
  EXPECT_EQ(BlobBlocks("Notas"), plainBlocks);
  EXPECT_EQ(losses.calls, 0);
}

TEST_F(MaintenanceBlobTest, AlterTurningTheMemoIntoAStringReportsTheLoss) {
  TTableDefinition d = definition;
  d.Fields[1].FieldType = ftString;
  d.Fields[1].SubType = fstNone;
  d.Fields[1].Size = 20;
  // Called after type and size are set, since it works on the finished descriptor.
  SetPhysicalFieldSize(d.Fields[1]);
  TLossCount losses;
  Alter(d, losses);
  // One call per record, even for the 10-byte value that is shorter than the new size of 20.
  EXPECT_EQ(losses.calls, 3);
}

}  // namespace
}  // namespace quarix
