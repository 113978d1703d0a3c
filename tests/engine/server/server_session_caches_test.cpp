// Two clients of one server are two sessions of the server's process, each
// with its own cache of a table. What one of them commits must reach the
// other's next read at once: changed and deleted records, appends that grow
// the file, keys that split index pages, a BLOB that takes new blocks.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/core/error_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "remote_cursor_fixture.h"

namespace quarix::server {
namespace {

using quarix::testing::FillDiarioRow;
using quarix::testing::ReadMemo;
using quarix::testing::TRemoteDiario;
using quarix::testing::WriteMemo;
using ServerSessionCaches = quarix::testing::RemoteCursor;

// Numero -> Concepto through the primary index; the date index must hold
// the same records, in date order.
std::map<std::int32_t, std::string> ReadAll(TDataCursor& cursor) {
  std::map<std::int32_t, std::string> out;
  TRecordBuffer r(cursor);
  cursor.SetIndexName("");
  cursor.SetToBegin();
  while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE)
    out[r.GetInt("Numero")] = r.GetText("Concepto");
  std::map<std::int32_t, std::string> byDate;
  cursor.SetIndexName("FECHA");
  cursor.SetToBegin();
  std::int32_t lastDate = 0;
  while (cursor.GetNextRecord(r.Span()) == QUARIX_NONE) {
    EXPECT_LE(lastDate, r.GetInt("Fecha"));
    lastDate = r.GetInt("Fecha");
    byDate[r.GetInt("Numero")] = r.GetText("Concepto");
  }
  EXPECT_EQ(byDate, out);
  cursor.SetIndexName("");
  return out;
}

bool Find(TDataCursor& cursor, TRecordBuffer& r, std::int32_t n) {
  TRecordBuffer key(cursor);
  key.Int("Numero", n);
  return cursor.FindKey(false, key.Span(), r.Span(), 1, false, 0);
}

TEST_F(ServerSessionCaches, ACommitOfOneClientIsSeenByAnotherAtOnce) {
  TRemoteDiario writerClient(port);
  TRemoteDiario readerClient(port);
  auto writer = writerClient.Open();
  auto reader = readerClient.Open();

  std::map<std::int32_t, std::string> model;
  for (std::int32_t n = 1; n <= kRows; ++n) model[n] = "Apunte " + std::to_string(n);
  ASSERT_EQ(ReadAll(*reader), model);
  const std::int64_t dataSize = local->Open()->GetDataFileSize();
  const std::int64_t indexSize = local->Open()->GetIndexFileSize();

  TRecordBuffer r(*writer);
  ASSERT_TRUE(Find(*writer, r, 7));
  ASSERT_EQ(writer->GetCurRecord(r.Span(), true), QUARIX_NONE);
  r.Text("Concepto", "Modificado");
  writer->ModifyRecord(r.Span());
  model[7] = "Modificado";
  for (std::int32_t n : {8, 300, 599}) {
    ASSERT_TRUE(Find(*writer, r, n));
    writer->DeleteRecord(r.Span());
    model.erase(n);
  }
  // Seen before the appends as well: one commit at a time.
  EXPECT_EQ(ReadAll(*reader), model);

  for (std::int32_t n = kRows + 1; n <= kRows + 800; ++n) {
    FillDiarioRow(r, n);
    writer->AppendRecord(r.Span());
    model[n] = "Apunte " + std::to_string(n);
  }
  ASSERT_TRUE(Find(*writer, r, 20));
  ASSERT_EQ(writer->GetCurRecord(r.Span(), true), QUARIX_NONE);
  std::string memo;
  for (int line = 0; memo.size() < 20000; ++line) memo += "Linea " + std::to_string(line) + ";";
  WriteMemo(*writer, r, memo);
  writer->ModifyRecord(r.Span());
  writer->Blobs().FreeBlob(r.Field("Nota"), r.Span(), false);

  EXPECT_GT(local->Open()->GetDataFileSize(), dataSize);
  EXPECT_GT(local->Open()->GetIndexFileSize(), indexSize);
  EXPECT_EQ(ReadAll(*reader), model);
  EXPECT_EQ(reader->GetRecordCount(), static_cast<std::int32_t>(model.size()));
  TRecordBuffer seen(*reader);
  ASSERT_TRUE(Find(*reader, seen, kRows + 800));
  EXPECT_EQ(seen.GetText("Concepto"), "Apunte " + std::to_string(kRows + 800));
  ASSERT_TRUE(Find(*reader, seen, 20));
  EXPECT_EQ(ReadMemo(*reader, seen), memo);

  // The reader writes into the slots the deletes freed; the writer sees it.
  FillDiarioRow(seen, 8);
  seen.Text("Concepto", "Otra vez");
  reader->AppendRecord(seen.Span());
  model[8] = "Otra vez";
  EXPECT_EQ(ReadAll(*writer), model);
}

}  // namespace
}  // namespace quarix::server
