// Writing through remote cursors: appends, modifications and deletions,
// record and table locks and semaphores between sessions, and what a lost
// link does to a write and to a read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/error_codes.h"
#include "engine/core/format/field_types.h"
#include "engine/core/os/storage_env.h"
#include "engine/core/remote/request_codes.h"
#include "engine/cursor/cursor_blobs.h"
#include "remote_cursor_fixture.h"
#include "tcp_proxy.h"
#include "tests/engine/core/disk_full_env.h"

namespace quarix::server {
namespace {

using quarix::testing::CodeOf;
using quarix::testing::FillDiarioRow;
using quarix::testing::ReadMemo;
using quarix::testing::TRemoteDiario;
using quarix::testing::WriteMemo;
using RemoteWrites = quarix::testing::RemoteCursor;

// The Concepto of row n as the local oracle reads it; empty when gone.
std::string LocalConcepto(TDataCursor& cursor, std::int32_t n) {
  TRecordBuffer key(cursor);
  key.Int("Numero", n);
  TRecordBuffer found(cursor);
  if (!cursor.FindKey(false, key.Span(), found.Span(), 1, false, 0)) return {};
  return found.GetText("Concepto");
}

bool FindRemote(TDataCursor& cursor, TRecordBuffer& r, std::int32_t n) {
  TRecordBuffer key(cursor);
  key.Int("Numero", n);
  return cursor.FindKey(false, key.Span(), r.Span(), 1, false, 0);
}

TEST_F(RemoteWrites, AppendsModificationsAndDeletionsReachTheTable) {
  TRemoteDiario remote(port);
  auto cursor = remote.Open();
  TRecordBuffer r(*cursor);
  for (std::int32_t n = kRows + 1; n <= kRows + 3; ++n) {
    FillDiarioRow(r, n);
    cursor->AppendRecord(r.Span());
    EXPECT_EQ(cursor->GetRecordCount(), n);
    EXPECT_EQ(r.RecordNumber(), cursor->GetPhysicalRecNo());
  }
  ASSERT_TRUE(FindRemote(*cursor, r, 7));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), QUARIX_NONE);
  r.Text("Concepto", "Modificado");
  cursor->ModifyRecord(r.Span());
  ASSERT_TRUE(FindRemote(*cursor, r, 8));
  cursor->DeleteRecord(r.Span());
  EXPECT_EQ(cursor->GetRecordCount(), kRows + 2);

  auto mine = local->Open();
  EXPECT_EQ(mine->GetRecordCount(), kRows + 2);
  EXPECT_EQ(LocalConcepto(*mine, kRows + 2), "Apunte " + std::to_string(kRows + 2));
  EXPECT_EQ(LocalConcepto(*mine, 7), "Modificado");
  EXPECT_EQ(LocalConcepto(*mine, 8), "");

  // A key violation comes back with its own code and no log record; the
  // cursor goes on working.
  const std::size_t logged = log->Events().size();
  FillDiarioRow(r, 9);
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(r.Span()); }), QUARIX_KEYVIOL);
  EXPECT_EQ(log->Events().size(), logged);
  ASSERT_TRUE(FindRemote(*cursor, r, 9));
  EXPECT_EQ(r.GetText("Concepto"), "Apunte 9");
}

// The server's disk fills as a client appends: the client gets the write
// error the engine raised, full disk and all, the log names the table, and
// the same session appends once space is back.
TEST_F(RemoteWrites, AWriteRefusedForLackOfSpaceReachesTheClientAndTheLog) {
  TRemoteDiario remote(port);
  auto cursor = remote.Open();
  TRecordBuffer r(*cursor);
  quarix::testing::TDiskFullEnv env;
  SetStorageEnv(&env);
  env.FillAt(".dat", 1);
  FillDiarioRow(r, kRows + 1);
  try {
    cursor->AppendRecord(r.Span());
    ADD_FAILURE() << "the append went through on a full disk";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_WRITEERR) << e.what();
    EXPECT_NE(std::string(e.what()).find("'Diario'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no queda espacio en el disco"), std::string::npos)
        << e.what();
  }
  env.Free();
  SetStorageEnv(nullptr);
  EXPECT_TRUE(log->HasText("Diario' - no queda espacio en el disco"));
  FillDiarioRow(r, kRows + 1);
  cursor->AppendRecord(r.Span());
  FillDiarioRow(r, kRows + 2);
  cursor->AppendRecord(r.Span());
  EXPECT_EQ(cursor->GetRecordCount(), kRows + 2);
  auto mine = local->Open();
  EXPECT_EQ(mine->GetRecordCount(), kRows + 2);
  EXPECT_EQ(LocalConcepto(*mine, kRows + 1), "Apunte " + std::to_string(kRows + 1));
}

TEST_F(RemoteWrites, MemosTravelWholeWithTheirRecords) {
  TRemoteDiario remote(port);
  auto cursor = remote.Open();
  TRecordBuffer r(*cursor);
  const int nota = r.Field("Nota");
  const std::string longText(5000, 'x');
  FillDiarioRow(r, kRows + 1);
  WriteMemo(*cursor, r, "Factura de " + longText);
  cursor->AppendRecord(r.Span());
  cursor->Blobs().FreeBlob(nota, r.Span(), false);
  // A value opened for writing and left empty stores a NULL memo.
  FillDiarioRow(r, kRows + 2);
  WriteMemo(*cursor, r, "");
  cursor->AppendRecord(r.Span());
  cursor->Blobs().FreeBlob(nota, r.Span(), false);
  // A stored record's memo changed through the edit.
  ASSERT_TRUE(FindRemote(*cursor, r, 3));
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), QUARIX_NONE);
  WriteMemo(*cursor, r, "Nueva nota");
  cursor->ModifyRecord(r.Span());
  cursor->Blobs().FreeBlob(nota, r.Span(), false);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 0u);
  // A clone carries copies of the memos of its own, stored as new values.
  ASSERT_TRUE(FindRemote(*cursor, r, kRows + 1));
  ASSERT_EQ(cursor->CloneCurRecord(r.Span()), QUARIX_NONE);
  EXPECT_EQ(cursor->Blobs().OpenBlobCount(), 1u);
  r.Int("Numero", kRows + 3);
  cursor->AppendRecord(r.Span());
  cursor->Blobs().FreeAllBlobs(true);

  auto mine = local->Open();
  TRecordBuffer m(*mine);
  for (const auto& [n, text] :
       std::vector<std::pair<std::int32_t, std::string>>{{kRows + 1, "Factura de " + longText},
                                                         {kRows + 2, "<null>"},
                                                         {3, "Nueva nota"},
                                                         {kRows + 3, "Factura de " + longText}}) {
    ASSERT_TRUE(FindRemote(*mine, m, n));
    EXPECT_EQ(ReadMemo(*mine, m), text) << n;
    ASSERT_TRUE(FindRemote(*cursor, r, n));
    EXPECT_EQ(ReadMemo(*cursor, r), text) << n;
  }
}

// The field values of a filled record as the change blocks take them, with
// a memo of its own.
std::vector<TBlockFieldValue> BlockValues(TDataCursor& cursor,
                                          const std::vector<std::uint8_t>& record,
                                          const std::string& memo) {
  std::vector<TBlockFieldValue> values;
  for (int i = 1; i <= cursor.GetFieldCount(); ++i) {
    const TFieldDesc& desc = cursor.FieldDescByNumber(i);
    if (desc.FieldType == ftBlob) {
      values.push_back(
          {memo.empty(), {reinterpret_cast<const std::uint8_t*>(memo.data()), memo.size()}});
      continue;
    }
    values.push_back(
        {record[desc.RecordOffset] == 0,
         std::span<const std::uint8_t>(record).subspan(desc.RecordOffset + 1, desc.PhysicalSize)});
  }
  return values;
}

TEST_F(RemoteWrites, RecordBlockChangesReportEachRecordsOutcome) {
  TRemoteDiario remote(port);
  auto cursor = remote.Open();
  TRecordBuffer source(*cursor), r(*cursor);
  std::vector<std::uint8_t> key(cursor->GetKeyLength());
  std::uint32_t done = 9;
  FillDiarioRow(source, kRows + 5);
  const std::string memo = "Nota del bloque";
  cursor->Blocks().AddRecordBlock(done, BlockValues(*cursor, source.Bytes(), memo), key, r.Span());
  EXPECT_EQ(done, 1u);
  EXPECT_EQ(TDataCursor::GetRecordStatus(r.Span()), 0);
  // The same key again fails in the record's outcome, not as an error.
  cursor->Blocks().AddRecordBlock(done, BlockValues(*cursor, source.Bytes(), memo), key, r.Span());
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(TDataCursor::GetRecordStatus(r.Span()), 2);
  EXPECT_EQ(TDataCursor::GetRecordNumber(r.Span()), QUARIX_KEYVIOL);

  ASSERT_TRUE(FindRemote(*cursor, r, 11));
  cursor->GetCurrentKey(key);
  source.Bytes() = r.Bytes();
  source.Text("Concepto", "Por bloque");
  cursor->Blocks().UpdateRecordBlock(done, BlockValues(*cursor, source.Bytes(), ""), key, r.Span());
  EXPECT_EQ(done, 1u);

  std::vector<std::uint8_t> keys(2 * key.size()), records(2 * cursor->GetRecordSize());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(FindRemote(*cursor, r, 30 + i));
    cursor->GetCurrentKey(std::span<std::uint8_t>(keys).subspan(i * key.size(), key.size()));
    std::copy(r.Bytes().begin(), r.Bytes().end(), records.begin() + i * r.Bytes().size());
  }
  cursor->Blocks().DeleteRecordBlock(2, done, keys, records);
  EXPECT_EQ(done, 2u);

  auto mine = local->Open();
  EXPECT_EQ(mine->GetRecordCount(), kRows - 1);
  TRecordBuffer m(*mine);
  ASSERT_TRUE(FindRemote(*mine, m, kRows + 5));
  EXPECT_EQ(ReadMemo(*mine, m), memo);
  ASSERT_TRUE(FindRemote(*mine, m, 11));
  EXPECT_EQ(m.GetText("Concepto"), "Por bloque");
  EXPECT_FALSE(FindRemote(*mine, m, 30));
  EXPECT_FALSE(FindRemote(*mine, m, 31));
}

TEST_F(RemoteWrites, SessionsSeeEachOthersRecordLocksAndSemaphores) {
  TRemoteDiario first(port);
  TRemoteDiario second(port);
  first.Session->SetLockRetryCount(2);
  second.Session->SetLockRetryCount(2);
  second.Session->SetLockWaitTime(1);
  auto a = first.Open();
  auto b = second.Open();
  TRecordBuffer ra(*a), rb(*b);
  ASSERT_TRUE(FindRemote(*a, ra, 20));
  ASSERT_TRUE(FindRemote(*b, rb, 20));
  ASSERT_EQ(a->GetCurRecord(ra.Span(), true), QUARIX_NONE);
  // The second edit waits its retries, then meets the lock.
  EXPECT_EQ(CodeOf([&] { b->GetCurRecord(rb.Span(), true); }), QUARIX_RECLOCKFAILED);
  ra.Text("Concepto", "Primero");
  a->ModifyRecord(ra.Span());
  // Unlocked by the modification: the second session may edit now, once it
  // has the record as it stands.
  b->Refresh();
  ASSERT_TRUE(FindRemote(*b, rb, 20));
  ASSERT_EQ(b->GetCurRecord(rb.Span(), true), QUARIX_NONE);
  EXPECT_EQ(rb.GetText("Concepto"), "Primero");
  b->CancelRecord();

  EXPECT_TRUE(a->LockSemaphore(5));
  EXPECT_FALSE(b->LockSemaphore(5));
  EXPECT_TRUE(a->UnlockSemaphore(5));
  EXPECT_TRUE(b->LockSemaphore(5));

  a->LockTable();
  EXPECT_NE(CodeOf([&] { b->LockTable(); }), QUARIX_NONE);
  a->UnlockTable();
  b->LockTable();
  b->UnlockTable();
  EXPECT_GT(a->TableSize(), 0);
}

TEST_F(RemoteWrites, ALostLinkRepeatsAReadButNeverAWrite) {
  quarix::testing::TTcpProxy proxy(port);
  TRemoteDiario remote(proxy.Port());
  auto cursor = remote.Open();
  auto mine = local->Open();

  // A read of fifty records ahead is sent again and gives the right ones:
  // its position brings the server's cursor back.
  std::vector<std::int32_t> expected, got;
  TRecordBuffer a(*mine), b(*cursor);
  mine->SetToBegin();
  for (int i = 0; i < 120; ++i) {
    ASSERT_EQ(mine->GetNextRecord(a.Span()), QUARIX_NONE);
    expected.push_back(a.GetInt("Numero"));
  }
  cursor->SetRemoteReadSize(50);
  cursor->SetToBegin();
  for (int i = 0; i < 120; ++i) {
    if (i == 60) proxy.DropAfterRequest(REQUEST_GETNEXTRECORD);
    ASSERT_EQ(cursor->GetNextRecord(b.Span()), QUARIX_NONE);
    got.push_back(b.GetInt("Numero"));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(proxy.CountRequests(REQUEST_GETNEXTRECORD), 4u);
  // A block read on from the last one has no position to go back to: the
  // caller hears of the loss.
  const std::size_t size = cursor->GetRecordSize();
  std::vector<std::uint8_t> records(10 * size), keys(10 * 8);
  std::uint32_t count = 10;
  cursor->Blocks().ReadFirstRecordBlock(count, records, keys);
  proxy.DropAfterRequest(REQUEST_READNEXTRECORDBLOCK);
  count = 10;
  EXPECT_EQ(CodeOf([&] { cursor->Blocks().ReadNextRecordBlock(count, records, keys); }),
            QUARIX_REMOTECOMMLOST);

  TRecordBuffer r(*cursor);
  FillDiarioRow(r, kRows + 1);
  proxy.DropReplyOf(REQUEST_APPENDRECORD);
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(r.Span()); }), QUARIX_REMOTECOMMLOST);
  EXPECT_EQ(proxy.CountRequests(REQUEST_APPENDRECORD), 1u);
  // Usable after a refresh, and the record is there once.
  cursor->Refresh();
  EXPECT_EQ(cursor->GetRecordCount(), kRows + 1);
  ASSERT_TRUE(FindRemote(*cursor, r, kRows + 1));
  mine->Refresh();
  EXPECT_EQ(mine->GetRecordCount(), kRows + 1);
}

}  // namespace
}  // namespace quarix::server
