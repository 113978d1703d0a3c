// Remote cursors against a real server on 127.0.0.1: every walk, search and
// block read must give what a local cursor on the same files gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/data_directory.h"
#include "engine/core/data_engine.h"
#include "engine/core/data_session.h"
#include "engine/core/error_codes.h"
#include "engine/core/remote/request_codes.h"
#include "engine/server/data_server.h"
#include "remote_cursor_fixture.h"
#include "server_fixture.h"
#include "server_launcher.h"
#include "wire_helper.h"

namespace quarix::server {
namespace {

using RemoteCursorTest = quarix::testing::RemoteCursor;

using quarix::testing::CodeOf;
using quarix::testing::TDiarioDatabase;
using quarix::testing::TLocalDiario;
using quarix::testing::TRemoteDiario;
using quarix::testing::TServerProcess;

// What a walk saw: per step the record, its record number and the count.
struct TStep {
  std::vector<std::uint8_t> Record;
  std::int32_t RecNo = 0;
  std::int32_t PhysicalRecNo = 0;
  std::int32_t Count = 0;
  // Compares all four members, record bytes included, so equal walks agree on contents, order and
  // numbering.
  bool operator==(const TStep&) const = default;
};

// Starts at the end opposite to the direction and reads until a result other than QUARIX_NONE. The
// position is asked for after each read, so a remote cursor must report the place of the record it
// handed out, not the place its read-ahead has reached.
std::vector<TStep> Walk(TDataCursor& cursor, bool forward) {
  std::vector<TStep> steps;
  std::vector<std::uint8_t> record(cursor.GetRecordSize());
  if (forward)
    cursor.SetToBegin();
  else
    cursor.SetToEnd();
  for (;;) {
    const TErrorCode r = forward ? cursor.GetNextRecord(record) : cursor.GetPriorRecord(record);
    if (r != QUARIX_NONE) {
      // A fatal assertion cannot be used in a function that returns a value; an unexpected code is
      // reported here and the walk still ends.
      EXPECT_EQ(r, forward ? QUARIX_EOF : QUARIX_BOF);
      break;
    }
    steps.push_back(
        {record, cursor.GetRecNo(), cursor.GetPhysicalRecNo(), cursor.GetRecordCount()});
  }
  return steps;
}

// Compares all that a caller can see of a position, without moving either cursor on purpose. Both
// buffers start zeroed, so they also compare equal when neither read fills them, for instance past
// an end.
void ExpectSamePlace(TDataCursor& a, TDataCursor& b, const std::string& what) {
  EXPECT_EQ(a.IsBOF(), b.IsBOF()) << what;
  EXPECT_EQ(a.IsEOF(), b.IsEOF()) << what;
  EXPECT_EQ(a.GetRecNo(), b.GetRecNo()) << what;
  EXPECT_EQ(a.GetPhysicalRecNo(), b.GetPhysicalRecNo()) << what;
  EXPECT_EQ(a.GetRecordCount(), b.GetRecordCount()) << what;
  std::vector<std::uint8_t> ra(a.GetRecordSize()), rb(b.GetRecordSize());
  EXPECT_EQ(a.GetCurRecord(ra, false), b.GetCurRecord(rb, false)) << what;
  EXPECT_EQ(ra, rb) << what;
}

// The 20,000-row table served by a quarix-server process, made once for
// the suite: building it takes longer than any one comparison.
class RemoteCursorDaemon : public ::testing::Test {
 protected:
  static constexpr std::int32_t kRows = 20000;
  // The database comes first because the server is started on its folder, where the configuration
  // file lies. The result of Start is kept and asserted in SetUp, so a failed start is reported by
  // each test with the server's log.
  static void SetUpTestSuite() {
    db_ = new TDiarioDatabase(kRows);
    daemon_ = new TServerProcess(db_->Folder.path());
    started_ = daemon_->Start();
  }
  static void TearDownTestSuite() {
    // Stop is asked for only after a successful start, and a result other than 0 fails the suite
    // with the log. The server object goes before the database whose folder it uses.
    if (started_ && daemon_->Stop() != 0) ADD_FAILURE() << daemon_->ReadLog();
    delete daemon_;
    delete db_;
    daemon_ = nullptr;
    db_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(started_) << daemon_->ReadLog(); }

  // Shared by all tests of the suite, which therefore must leave the table as they found it; the
  // tests below only read.
  static inline TDiarioDatabase* db_ = nullptr;
  static inline TServerProcess* daemon_ = nullptr;
  static inline bool started_ = false;
};

// The local walks are recorded first, as walks[index][0] forward and walks[index][1] backward, and
// then serve as the expected result for three read sizes.
TEST_F(RemoteCursorDaemon, WalksEveryIndexLikeALocalCursor) {
  // What a local cursor sees, by each index and both ways.
  std::vector<TStep> walks[2][2];
  std::uint16_t fieldCount = 0;
  std::uint16_t recordSize = 0;
  {
    // The block ends the local cursor and session before the remote session starts; what is needed
    // later is copied out.
    TLocalDiario local(db_->Database);
    auto mine = local.Open();
    fieldCount = mine->GetFieldCount();
    recordSize = mine->GetRecordSize();
    for (int index = 0; index < 2; ++index) {
      mine->SetIndexName(index == 0 ? "" : "FECHA");
      walks[index][0] = Walk(*mine, true);
      walks[index][1] = Walk(*mine, false);
      // Without this, two walks that both stopped early could agree and pass.
      ASSERT_EQ(walks[index][0].size(), static_cast<std::size_t>(kRows));
    }
  }
  TRemoteDiario remote(daemon_->MainPort());
  auto theirs = remote.Open();
  EXPECT_EQ(theirs->GetFieldCount(), fieldCount);
  EXPECT_EQ(theirs->GetRecordSize(), recordSize);
  EXPECT_EQ(theirs->GetTotalRecordCount(), kRows);
  for (int index = 0; index < 2; ++index) {
    theirs->SetIndexName(index == 0 ? "" : "FECHA");
    // Size 1 fetches record by record. Size 7 leaves a last block of one record, as 20000 = 2857 *
    // 7 + 1. Size 100 divides the table exactly, so the end falls on a block boundary.
    for (std::uint32_t size : {1u, 7u, 100u}) {
      theirs->SetRemoteReadSize(size);
      EXPECT_TRUE(Walk(*theirs, true) == walks[index][0]) << index << " " << size;
      EXPECT_TRUE(Walk(*theirs, false) == walks[index][1]) << index << " " << size;
    }
  }
}

// Drives a local and a remote cursor through the same operations and compares results and
// positions after each. A step starts where the previous one left both cursors, so the first
// failure may explain those that follow.
TEST_F(RemoteCursorDaemon, SearchesRangesAndBookmarksAgreeWithALocalCursor) {
  TLocalDiario local(db_->Database);
  TRemoteDiario remote(daemon_->MainPort());
  auto mine = local.Open();
  auto theirs = remote.Open();
  TRecordBuffer key(*mine);
  // The fixed seed repeats the same cases in every run, so a case number in a failure message can
  // be reproduced.
  std::mt19937 random(11);
  for (int i = 0; i < 500; ++i) {
    // Gives -20 to 20019, so some numbers lie below the first row and some above the last, and
    // searches that miss are covered as well.
    const std::int32_t n = static_cast<std::int32_t>(random() % (kRows + 40)) - 20;
    const bool bySecondary = i % 2 == 1;
    const char* index = bySecondary ? "FECHA" : "";
    mine->SetIndexName(index);
    theirs->SetIndexName(index);
    quarix::testing::FillDiarioRow(key, n);
    const std::string what = "case " + std::to_string(i);
    // A miss must leave both cursors at the same place too, which is why the position is compared
    // after either kind of search.
    for (bool nearest : {false, true}) {
      std::vector<std::uint8_t> a(mine->GetRecordSize()), b(theirs->GetRecordSize());
      EXPECT_EQ(mine->FindKey(false, key.Span(), a, 1, nearest, 0),
                theirs->FindKey(false, key.Span(), b, 1, nearest, 0))
          << what;
      EXPECT_EQ(a, b) << what;
      ExpectSamePlace(*mine, *theirs, what + " find");
    }
    // Locate by Concepto, case-insensitive, by the whole text or by its first
    // characters. A whole text is sought in key order among the first
    // records only: the search reads every record before the one it finds.
    const std::int16_t concepto = static_cast<std::int16_t>(key.Field("Concepto"));
    TRecordBuffer wanted(*mine);
    // Multiples of 6 are even, so the searches by whole text do not run on the "FECHA" index.
    const bool whole = i % 6 == 0;
    // The mask makes a negative n usable: -1 becomes 32767, which gives 68 for a partial search
    // and 768 for a whole one. Numbers up to 20019 pass through it unchanged, and m stays within 1
    // to 100 or 1 to 2000.
    const std::int32_t m = 1 + (n & 0x7FFF) % (whole ? 2000 : 100);
    // The stored text begins with "Apunte ", so neither spelling matches unless case is ignored.
    const std::string text = (whole ? "apunte " : "aPUNTE ") + std::to_string(m);
    wanted.Text("Concepto", text);
    // 0 asks for the whole text. Otherwise the length is that of the text: "aPUNTE 12" compares 9
    // characters and so also fits "Apunte 120".
    const std::uint16_t partial = whole ? 0 : static_cast<std::uint16_t>(text.size());
    EXPECT_EQ(mine->Locate(1, {&concepto, 1}, wanted.Span(), {}, partial, true),
              theirs->Locate(1, {&concepto, 1}, wanted.Span(), {}, partial, true))
        << what;
    ExpectSamePlace(*mine, *theirs, what + " locate");
    // A bookmark taken on one cursor finds the same record on the other.
    TKeyBuffer bookmark{};
    // The local cursor's key is given to both, so the remote side has to understand a bookmark it
    // did not make.
    mine->GetCurrentKey(bookmark);
    EXPECT_EQ(mine->SetToBookmark(bookmark, false, false),
              theirs->SetToBookmark(bookmark, false, false))
        << what;
    ExpectSamePlace(*mine, *theirs, what + " bookmark");
    // Gives 0 to 20001, one number outside the table at either end.
    const std::int32_t recNo = static_cast<std::int32_t>(random() % (kRows + 2));
    EXPECT_EQ(mine->SetToRecNo(recNo), theirs->SetToRecNo(recNo)) << what;
    ExpectSamePlace(*mine, *theirs, what + " recno");
  }
  // Ranges by one and by two key fields of the type-and-date index; every
  // 25th range is also walked whole, in blocks.
  mine->SetIndexName("TIPOFECHA");
  theirs->SetIndexName("TIPOFECHA");
  theirs->SetRemoteReadSize(100);
  TRecordBuffer low(*mine), high(*mine);
  for (int i = 0; i < 500; ++i) {
    const std::int32_t a = static_cast<std::int32_t>(random() % kRows) + 1;
    const std::int32_t b = static_cast<std::int32_t>(random() % kRows) + 1;
    quarix::testing::FillDiarioRow(low, a);
    quarix::testing::FillDiarioRow(high, b);
    TKeyBuffer lowKey{}, highKey{};
    mine->BuildKeyFromRecord(low.Span(), lowKey);
    mine->BuildKeyFromRecord(high.Span(), highKey);
    // The bounds are drawn at random and may come in the wrong order. Rows 3 and 1, for example,
    // have types "I" and "G", so they are swapped. Comparing the full key puts the types in order
    // as well, which the one-field ranges rely on.
    if (mine->CompareKeys(lowKey.data(), highKey.data(), mine->GetKeyLength()) > 0)
      std::swap(low, high);
    // One field bounds the range by type alone, two bound it by type and date; the rounds
    // alternate.
    const std::int32_t fields = 1 + i % 2;
    mine->SetRange(false, low.Span(), fields, high.Span(), fields);
    theirs->SetRange(false, low.Span(), fields, high.Span(), fields);
    const std::string what = "range " + std::to_string(i);
    EXPECT_EQ(theirs->GetRecordCount(), mine->GetRecordCount()) << what;
    // Rounds 0, 25, 50 and so on are both even and odd, so ranges of one and of two fields are
    // walked whole.
    if (i % 25 == 0) {
      EXPECT_TRUE(Walk(*mine, true) == Walk(*theirs, true)) << what;
    }
    // A narrow range may hold fewer than 50 records; the two cursors must then agree on the
    // failure as well.
    const std::int32_t at = 1 + static_cast<std::int32_t>(random() % 50);
    EXPECT_EQ(mine->SetToRecNo(at), theirs->SetToRecNo(at)) << what;
    ExpectSamePlace(*mine, *theirs, what);
  }
  mine->ResetRange();
  theirs->ResetRange();
  EXPECT_EQ(theirs->GetRecordCount(), kRows);
}

// Covers the two places where the client's position and the server's differ because of read-ahead:
// running out of records, and writing while the server is further on.
TEST_F(RemoteCursorTest, ReadAheadStopsAtTheEndAndAWriteNamesTheRecordTheClientIsOn) {
  TRemoteDiario remote(port);
  auto theirs = remote.Open();
  theirs->SetRemoteReadSize(5);
  theirs->SetToEnd();
  std::vector<std::uint8_t> record(theirs->GetRecordSize());
  // Leaves records read ahead in the backward direction; the jump that follows must not hand them
  // out.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(theirs->GetPriorRecord(record), QUARIX_NONE);
  theirs->SetToRecNo(kRows - 3);
  // Three records are left: the fourth read meets the end.
  std::vector<std::int32_t> seen;
  TRecordBuffer r(*theirs);
  while (theirs->GetNextRecord(r.Span()) == QUARIX_NONE) seen.push_back(r.GetInt("Numero"));
  EXPECT_EQ(seen, (std::vector<std::int32_t>{kRows - 2, kRows - 1, kRows}));
  EXPECT_TRUE(theirs->IsEOF());

  // After a read-ahead of five the server stands on the fifth record; the
  // modification must reach the second.
  theirs->SetToBegin();
  // Two single reads put the client on record 2, while one request for five records has already
  // taken the server to record 5.
  ASSERT_EQ(theirs->GetNextRecord(r.Span()), QUARIX_NONE);
  ASSERT_EQ(theirs->GetNextRecord(r.Span()), QUARIX_NONE);
  ASSERT_EQ(r.GetInt("Numero"), 2);
  ASSERT_EQ(theirs->GetCurRecord(r.Span(), true), QUARIX_NONE);
  r.Text("Concepto", "Cambiado");
  theirs->ModifyRecord(r.Span());
  // Checks the table through a local cursor, so the result does not depend on what the remote
  // cursor remembers.
  auto mine = local->Open();
  TRecordBuffer k(*mine);
  k.Int("Numero", 2);
  std::vector<std::uint8_t> found(mine->GetRecordSize());
  ASSERT_TRUE(mine->FindKey(false, k.Span(), found, 1, false, 0));
  TRecordBuffer check(*mine);
  check.Bytes() = found;
  EXPECT_EQ(check.GetText("Concepto"), "Cambiado");
  // Record 5 is where the server stood; its old text shows that the write did not land there.
  k.Int("Numero", 5);
  ASSERT_TRUE(mine->FindKey(false, k.Span(), found, 1, false, 0));
  check.Bytes() = found;
  EXPECT_EQ(check.GetText("Concepto"), "Apunte 5");
}

// Reads the table with both cursors in blocks of three sizes, from the start to the end, and then
// one block at the end and one from the middle.
TEST_F(RemoteCursorTest, RecordBlocksAgreeWithALocalCursor) {
  TRemoteDiario remote(port);
  auto mine = local->Open();
  auto theirs = remote.Open();
  const std::size_t size = mine->GetRecordSize();
  // Entries past the count read carry nothing.
  auto same = [&](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                  std::uint32_t count) {
    // Compares the first count * size bytes; what lies behind them in the buffers may differ.
    return std::equal(a.begin(), a.begin() + count * size, b.begin());
  };
  for (std::uint32_t want : {1u, 7u, 100u}) {
    std::vector<std::uint8_t> ra(want * size), rb(want * size), ka(want * 8), kb(want * 8);
    // Goes in as the number wanted and comes out as the number read, so both are set again before
    // each call.
    std::uint32_t ca = want, cb = want;
    EXPECT_EQ(mine->Blocks().ReadFirstRecordBlock(ca, ra, ka),
              theirs->Blocks().ReadFirstRecordBlock(cb, rb, kb));
    std::size_t total = 0;
    for (;;) {
      ASSERT_EQ(ca, cb) << want;
      EXPECT_TRUE(same(ra, rb, ca)) << want;
      EXPECT_EQ(mine->GetRecNo(), theirs->GetRecNo()) << want;
      total += ca;
      // A short block is the end. With 7 the last block holds 5 records, as 600 = 85 * 7 + 5. With
      // 1 and 100 the table divides evenly, so one more read, which brings nothing, is needed to
      // get here.
      if (ca < want) break;
      ca = cb = want;
      EXPECT_EQ(mine->Blocks().ReadNextRecordBlock(ca, ra, ka),
                theirs->Blocks().ReadNextRecordBlock(cb, rb, kb));
    }
    EXPECT_EQ(total, static_cast<std::size_t>(kRows)) << want;
    ca = cb = want;
    EXPECT_EQ(mine->Blocks().ReadLastRecordBlock(ca, ra, ka),
              theirs->Blocks().ReadLastRecordBlock(cb, rb, kb));
    ASSERT_EQ(ca, cb);
    EXPECT_TRUE(same(ra, rb, ca));
    ca = cb = want;
    // Even 100 records from 250 on stay well inside the 600 rows, so the block is read away from
    // both ends.
    EXPECT_EQ(mine->Blocks().ReadAbsoluteRecordBlock(250, ca, ra, ka),
              theirs->Blocks().ReadAbsoluteRecordBlock(250, cb, rb, kb));
    ASSERT_EQ(ca, cb);
    EXPECT_TRUE(same(ra, rb, ca));
  }
}

TEST_F(RemoteCursorTest, FullTextParametersComeFromTheServer) {
  TRemoteDiario remote(port);
  auto mine = local->Open();
  auto theirs = remote.Open();
  const TLocaleStringList& a = mine->TextIndex().GetStopWords();
  const TLocaleStringList& b = theirs->TextIndex().GetStopWords();
  // The loop below indexes both lists by the first one's count, so a difference has to stop the
  // test here.
  ASSERT_EQ(a.Count(), b.Count());
  for (std::size_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a[i], b[i]);
  EXPECT_EQ(mine->TextIndex().GetSpaceChars(), theirs->TextIndex().GetSpaceChars());
  EXPECT_EQ(mine->TextIndex().GetIncludeChars(), theirs->TextIndex().GetIncludeChars());
}

TEST_F(RemoteCursorTest, TheSecondOpenOfATableCarriesNoStructureAndStillReads) {
  TRemoteDiario remote(port);
  auto first = remote.Open();
  auto second = remote.Open();
  // Cursors of one session share the table object, which is how the second open can do without the
  // structure.
  EXPECT_EQ(&first->Table(), &second->Table());
  EXPECT_EQ(second->GetRecordCount(), kRows);
  EXPECT_EQ(Walk(*second, true).size(), static_cast<std::size_t>(kRows));
  // The second cursor now holds the table alone. Closing it leaves no cursor of this session on
  // the table, and the reopened one must still read all rows.
  first.reset();
  second->CloseCursor(false);
  second->OpenCursor();
  EXPECT_EQ(Walk(*second, false).size(), static_cast<std::size_t>(kRows));
}

// A raw client of the given version with a cursor on "Empresa".
struct TRawCursor {
  quarix::testing::TWireClient Client;
  std::uint32_t Directory = 0;
  std::uint32_t Cursor = 0;
  // The order matters: the handshake settles the version, the login comes before the database, and
  // the cursor needs the database's handle. The checks are non-fatal because a fatal assertion
  // cannot be used in a constructor, so a failed step is reported and the next ones still run.
  TRawCursor(std::uint16_t port, std::int64_t version, std::string_view user = "ana",
             std::string_view password = "Secreto1") {
    EXPECT_TRUE(Client.Connect(port));
    EXPECT_EQ(Client.Handshake(version, false).Header.Code, 0);
    EXPECT_EQ(Client.Login(user, password).Header.Code, 0);
    quarix::testing::TValues open;
    open.Text("Empresa");
    // From 41700 on the request carries one more byte. Of the versions used in this file, 42600
    // sends it and 41500 and 41600 do not.
    if (version >= 41700) open.Number<std::uint8_t>(0);
    const quarix::testing::TReply dir = Client.Call(REQUEST_OPENDATADIR, open);
    EXPECT_EQ(dir.Header.Code, 0);
    Directory = dir.Number<std::uint32_t>(0);
    Cursor = NewCursor();
  }
  std::uint32_t NewCursor() {
    const quarix::testing::TReply r =
        Client.Call(REQUEST_CREATECURSOR, quarix::testing::TValues().Number(Directory));
    EXPECT_EQ(r.Header.Code, 0) << r.Text(5) << "|" << Directory;
    return r.Number<std::uint32_t>(0);
  }
  // Takes the cursor as an argument so that one session can open the table through several handles
  // from NewCursor.
  quarix::testing::TReply Open(std::uint32_t cursor, std::string_view table) {
    return Client.Call(REQUEST_OPENCURSOR, quarix::testing::TValues()
                                               .Number(cursor)
                                               .Text(table)
                                               .Number<std::uint8_t>(0)
                                               .Number<std::uint8_t>(0));
  }
};

TEST_F(RemoteCursorTest, OpenRepliesCarryTheStructureOnceAndOnlyWhatTheClientMayHave) {
  // The structure block: two flags, the data header, the password text from
  // 41600 on, then 6 field descriptors, the index header, 3 + 1 index
  // descriptors and the BLOB header.
  for (std::int64_t version : {41500, 41600}) {
    TRawCursor raw(port, version);
    const quarix::testing::TReply first = raw.Open(raw.Cursor, "Diario");
    ASSERT_EQ(first.Header.Code, 0) << version;
    const std::size_t password = version >= 41600 ? 1 : 0;
    ASSERT_EQ(first.Values[0].size(), 1u);
    EXPECT_EQ(first.Values[0][0], 0) << "ana may write";
    EXPECT_EQ(first.Values[2].size(), 512u);
    EXPECT_EQ(first.Values[3 + password].size(), 768u) << version;
    // Index of the first state value: 3 + 0 + 6 + 1 + 4 + 1 = 15 for 41500, and 16 for 41600,
    // where the password text comes before the field descriptors.
    const std::size_t state = 3 + password + 6 + 1 + 4 + 1;
    EXPECT_EQ(first.Values[state].size(), 4u) << version;
    EXPECT_EQ(first.Number<std::int32_t>(state + 2), kRows);
    // The second open of the table in this database of the session starts
    // with the state block.
    const quarix::testing::TReply second = raw.Open(raw.NewCursor(), "Diario");
    ASSERT_EQ(second.Header.Code, 0);
    // The first value tells the replies apart: a one-byte flag opens the structure, a four-byte
    // number the state.
    EXPECT_EQ(second.Values[0].size(), 4u);
    EXPECT_EQ(second.Values.size(), 11u);
  }
  TRawCursor reader(port, 42600, "lector", "Clave2");
  const quarix::testing::TReply r = reader.Open(reader.Cursor, "Diario");
  ASSERT_EQ(r.Header.Code, 0);
  // The same flag is 0 for "ana" above; 1 tells the client that it may only read.
  EXPECT_EQ(r.Values[0], std::string(1, '\1'));
  // Table names that leave the database are refused, naming the user.
  for (const char* name : {"../Otra/Diario", "/etc/Diario", "..\\Diario"}) {
    // Tried with a fresh cursor handle per name, so an earlier refusal cannot affect the next one.
    const quarix::testing::TReply refused = reader.Open(reader.NewCursor(), name);
    EXPECT_EQ(refused.Header.Code, QUARIX_REMOTENOTAUTH) << name;
    EXPECT_EQ(refused.Text(0), "lector") << name;
  }
  // Handles that name nothing of this session.
  EXPECT_EQ(reader.Client
                .Call(REQUEST_SETTOBEGIN, quarix::testing::TValues().Number<std::uint32_t>(12345))
                .Header.Code,
            QUARIX_REMOTEINVREQUEST);
}

// Looks at the reply itself, where the test through a remote cursor sees only its effect.
TEST_F(RemoteCursorTest, AReadOfFiveWithThreeLeftCarriesThreeRecordsAndTheEnd) {
  TRawCursor raw(port, 42600);
  ASSERT_EQ(raw.Open(raw.Cursor, "Diario").Header.Code, 0);
  const quarix::testing::TReply at = raw.Client.Call(
      REQUEST_SETTORECNO,
      quarix::testing::TValues().Number(raw.Cursor).Number<std::int32_t>(kRows - 3));
  ASSERT_EQ(at.Header.Code, 0);
  ASSERT_EQ(at.Values.size(), 10u);
  // The key in the state tells the client's place; it goes back to the server with the read below.
  const std::string key = at.Values[7];
  const quarix::testing::TReply read = raw.Client.Call(
      REQUEST_GETNEXTRECORD, quarix::testing::TValues()
                                 .Number(raw.Cursor)
                                 .Bytes(key.data(), static_cast<std::uint32_t>(key.size()))
                                 .Number<std::uint8_t>(0)
                                 .Number<std::uint8_t>(0)
                                 .Number<std::uint32_t>(5));
  ASSERT_EQ(read.Header.Code, 0);
  // Per entry: the result, the ten values of the state, the record.
  ASSERT_EQ(read.Values.size(), 4u * 12u);
  // Four entries, not five: three records and the one that reports the end. They start at values
  // 0, 12, 24 and 36.
  for (std::size_t entry = 0; entry < 4; ++entry) {
    EXPECT_EQ(read.Number<std::uint16_t>(entry * 12), entry < 3 ? 0 : QUARIX_EOF) << entry;
    if (entry < 3) {
      // The state's first value is the record number: 598, 599 and 600 after starting from 597.
      EXPECT_EQ(read.Number<std::int32_t>(entry * 12 + 1), kRows - 2 + entry);
    }
  }
}

TEST_F(RemoteCursorTest, AReadOnlyUserCannotAppend) {
  TRemoteDiario remote(port, "lector", "Clave2");
  auto cursor = remote.Open();
  EXPECT_TRUE(cursor->ReadOnly());
  TRecordBuffer r(*cursor);
  // Number 601 is not in the table, so the refusal cannot come from a duplicate key.
  quarix::testing::FillDiarioRow(r, kRows + 1);
  EXPECT_NE(CodeOf([&] { cursor->AppendRecord(r.Span()); }), QUARIX_NONE);
  // A cursor that believes otherwise gets the server's refusal.
  TRawCursor raw(port, 42600, "lector", "Clave2");
  ASSERT_EQ(raw.Open(raw.Cursor, "Diario").Header.Code, 0);
  std::vector<std::uint8_t> key(4, 0);
  // Sent without a TDataCursor in between, so it is the server that has to refuse, and here the
  // exact code is checked.
  const quarix::testing::TReply append =
      raw.Client.Call(REQUEST_APPENDRECORD,
                      quarix::testing::TValues()
                          .Number(raw.Cursor)
                          .Bytes(key.data(), 4)
                          .Number<std::uint8_t>(1)
                          .Number<std::uint8_t>(0)
                          .Bytes(r.Bytes().data(), static_cast<std::uint32_t>(r.Bytes().size()))
                          .Number<std::uint8_t>(1)
                          .Number<std::uint32_t>(0));
  EXPECT_EQ(append.Header.Code, QUARIX_REMOTENOTAUTH);
}

}  // namespace
}  // namespace quarix::server
