// Relative moves and record-lock bookkeeping of a remote cursor, checked
// against a local cursor on the same table.
#include <gtest/gtest.h>

#include "remote_cursor_fixture.h"

namespace quarix::testing {
namespace {

using RemoteMoves = RemoteCursor;

TEST_F(RemoteMoves, MoveByLandsWhereALocalCursorLands) {
  TRemoteDiario remote(port);
  auto theirs = remote.Open();
  auto mine = local->Open();
  theirs->SetRemoteReadSize(7);
  TRecordBuffer a(*theirs), b(*mine);
  theirs->SetToBegin();
  mine->SetToBegin();
  // From an end, and then from records, by steps inside and across the
  // records read ahead.
  const std::int32_t moves[] = {1, 5, 20, -3, -1, 0, 13, -30, 2};
  for (const std::int32_t n : moves) {
    SCOPED_TRACE(n);
    theirs->MoveBy(n);
    mine->MoveBy(n);
    ASSERT_EQ(theirs->GetCurRecord(a.Span(), false), QUARIX_NONE);
    ASSERT_EQ(mine->GetCurRecord(b.Span(), false), QUARIX_NONE);
    EXPECT_EQ(a.GetInt("Numero"), b.GetInt("Numero"));
  }
  // Past either end: EOF, then BOF, as locally.
  theirs->MoveBy(kRows + 10);
  mine->MoveBy(kRows + 10);
  EXPECT_TRUE(theirs->IsEOF());
  EXPECT_EQ(theirs->IsEOF(), mine->IsEOF());
  theirs->MoveBy(-(2 * kRows));
  mine->MoveBy(-(2 * kRows));
  EXPECT_EQ(theirs->IsBOF(), mine->IsBOF());
  EXPECT_TRUE(theirs->IsBOF());
  for (const std::int32_t n : {3, 4}) {
    theirs->MoveBy(n);
    mine->MoveBy(n);
    ASSERT_EQ(theirs->GetCurRecord(a.Span(), false), QUARIX_NONE);
    ASSERT_EQ(mine->GetCurRecord(b.Span(), false), QUARIX_NONE);
    EXPECT_EQ(a.GetInt("Numero"), b.GetInt("Numero"));
  }
}

TEST_F(RemoteMoves, LockRecordKeepsOnlyTheTablesBookkeeping) {
  TRemoteDiario remote(port);
  auto cursor = remote.Open();
  cursor->LockRecord(12);
  // Held once in the table's bookkeeping: a second lock of the same record
  // is refused, another record is free.
  EXPECT_EQ(CodeOf([&] { cursor->LockRecord(12); }), QUARIX_RECLOCKFAILED);
  cursor->LockRecord(13);
}

}  // namespace
}  // namespace quarix::testing
