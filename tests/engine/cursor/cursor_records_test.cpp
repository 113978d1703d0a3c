// Record operations: values as stored, constraints, defaults, counters and
// the record hash, duplicates refused before anything is written, slot
// reuse, triggers and the error hook, the two lock protocols (between two
// processes for the pessimistic one) and transactions rolled back.
#include <functional>

#include "cursor_test_helpers.h"
#include "engine/core/child_process.h"
#include "engine/core/crypto/md5.h"
#include "engine/core/engine_hooks.h"
#include "engine/core/os/os_locks.h"
#include "engine/core/silent_abort.h"
#include "platform/db/bcd.h"
#include "platform/db/date_time.h"

namespace quarix {

namespace {

// The definition nearly all these tests share. Index keys name fields by number counted from 1, so
// index 0 is unique on Numero and index 1, PorCliente, is unique on Cliente: two records of a test
// cannot carry the same client. An empty text in Bounds leaves that side open, so Serie has a
// minimum of B and no maximum. Cobrada admits no TRUE and Urgente admits no FALSE, which checks
// that booleans are ordered FALSE before TRUE.
TTableDefinition Invoices() {
  return MakeDefinition(
      {TFieldDef("Numero", ftInteger, 0, fstAutoInc),
       TFieldDef("Cliente", ftString, 20).Require().WithCase(TFieldCharCase::Upper),
       TFieldDef("Codigo", ftString, 6, fstFixed), TFieldDef("Serie", ftString, 4).Bounds("B", ""),
       TFieldDef("Importe", ftInteger).Bounds("-100", "5000"),
       TFieldDef("Cobrada", ftBoolean).Bounds("", "FALSE"),
       TFieldDef("Urgente", ftBoolean).Bounds("TRUE", "")},
      {{"", {1}, true}, {"PorCliente", {2}, true}});
}

// Copies the digest into a string, so that two hashes compare by value and the test macros can
// print them.
std::string HashOf(std::span<const std::uint8_t> record) {
  const TMD5Digest d = TDataCursor::GetRecordHash(record);
  return std::string(reinterpret_cast<const char*>(d.bytes), sizeof d.bytes);
}

// A valid invoice; the tests break one field at a time.
void Fill(TRecordBuffer& r, const std::string& client, std::int32_t amount = 10) {
  // Clearing first keeps what an earlier read or append left in the buffer out of the new record.
  // Numero stays NULL so that the append numbers the record, and the other values lie inside the
  // bounds of Invoices. Codigo is not set here; a test that needs it sets it after this call.
  r.Clear();
  r.Null("Numero").Text("Cliente", client).Text("Serie", "C").Int("Importe", amount);
  r.Bool("Cobrada", false).Bool("Urgente", true);
}

}  // namespace

// Each value is put in one form and read back in its stored form. The append leaves the cursor on
// the new record, so GetCurRecord reads it without a search; its false asks for a plain read,
// while true would take the record for editing.
TEST_F(CursorTest, ValuesAreStoredAsTheFieldsSay) {
  CreateTable("Facturas", Invoices());
  auto cursor = Open("Facturas");
  TRecordBuffer r(*cursor);
  Fill(r, "  acme sa  ");
  r.Text("Codigo", "AB  ");
  cursor->AppendRecord(r.Span());
  TRecordBuffer read(*cursor);
  ASSERT_EQ(cursor->GetCurRecord(read.Span(), false), 0);
  // Trailing blanks go, case follows the field, a fixed CHAR keeps them.
  EXPECT_EQ(read.GetText("Cliente"), "  ACME SA");
  // Codigo holds six characters, yet the four given come back as four: the blanks written are kept
  // and no padding is added.
  EXPECT_EQ(read.GetText("Codigo"), "AB  ");
  // An empty string is NULL.
  read.Text("Serie", "");
  EXPECT_TRUE(read.IsNull("Serie"));
  read.Text("Codigo", "");
  EXPECT_TRUE(read.IsNull("Codigo"));
  // A boolean is stored as 0 or 1 whatever was given.
  const std::uint16_t seven = 7;
  // The raw two-byte value goes straight to PutFieldValue, since the Bool helper takes a bool and
  // could not hand over a 7. The conversion to 1 therefore happens in the cursor and not in the
  // test's buffer.
  cursor->PutFieldValue(read.Field("Urgente"), read.Span(),
                        reinterpret_cast<const std::uint8_t*>(&seven));
  EXPECT_EQ(
      LoadLE<std::uint16_t>(cursor->GetFieldValue(read.Field("Urgente"), read.Span()).Bytes.data()),
      1);
}

// Every case starts from a valid record and spoils one field, so the code and the field name in
// the error can come from that field alone. The error must carry the display name, not the table
// name Facturas.
TEST_F(CursorTest, ConstraintsRefuseTheRecordAndNameTheField) {
  CreateTable("Facturas", Invoices());
  auto cursor = Open("Facturas");
  cursor->SetDisplayName("Facturas emitidas");
  TRecordBuffer r(*cursor);
  const struct {
    const char* what;
    std::function<void(TRecordBuffer&)> spoil;
    TErrorCode code;
    const char* field;
  } cases[] = {
      {"required string left empty", [](TRecordBuffer& b) { b.Text("Cliente", ""); },
       QUARIX_REQDERR, "Cliente"},
      {"NULL string below its minimum", [](TRecordBuffer& b) { b.Null("Serie"); }, QUARIX_MINVALERR,
       "Serie"},
      {"string below its minimum", [](TRecordBuffer& b) { b.Text("Serie", "A"); }, QUARIX_MINVALERR,
       "Serie"},
      {"integer below its minimum", [](TRecordBuffer& b) { b.Int("Importe", -101); },
       QUARIX_MINVALERR, "Importe"},
      {"integer above its maximum", [](TRecordBuffer& b) { b.Int("Importe", 5001); },
       QUARIX_MAXVALERR, "Importe"},
      {"TRUE above a maximum of FALSE", [](TRecordBuffer& b) { b.Bool("Cobrada", true); },
       QUARIX_MAXVALERR, "Cobrada"},
      {"FALSE below a minimum of TRUE", [](TRecordBuffer& b) { b.Bool("Urgente", false); },
       QUARIX_MINVALERR, "Urgente"},
  };
  // The same client serves for all the cases because none of them may be stored. If one got
  // through, ADD_FAILURE would report it, and the count of 0 after the loop would fail too.
  for (const auto& c : cases) {
    Fill(r, "Cliente");
    c.spoil(r);
    try {
      cursor->AppendRecord(r.Span());
      ADD_FAILURE() << c.what;
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.what;
      EXPECT_EQ(e.ErrorInfo().FieldName, c.field) << c.what;
      EXPECT_EQ(e.ErrorInfo().TableName, "Facturas emitidas");
    }
  }
  EXPECT_EQ(cursor->GetTotalRecordCount(), 0);
  // The bounds themselves pass.
  Fill(r, "Limites", 5000);
  // Importe is at its maximum of 5000, Cobrada at its maximum of FALSE and Urgente at its minimum
  // of TRUE, so one append covers three inclusive bounds.
  cursor->AppendRecord(r.Span());
  EXPECT_EQ(cursor->GetTotalRecordCount(), 1);
}

TEST_F(CursorTest, CountersRecordIDsAndHashes) {
  TTableDefinition definition = Invoices();
  // The counter holds the last number given, not the next one: starting from 10, the first record
  // gets 11.
  definition.Info.LastAutoInc = 10;
  CreateTable("Facturas", definition);
  auto cursor = Open("Facturas");
  TRecordBuffer r(*cursor);
  TRecordBuffer read(*cursor);
  // Appends an invoice and reads it back into read, where the checks that follow look. A number of
  // 0 means none: Numero stays NULL and the counter supplies it.
  const auto append = [&](const std::string& client, std::int32_t number) {
    Fill(r, client);
    if (number != 0) r.Int("Numero", number);
    cursor->AppendRecord(r.Span());
    EXPECT_EQ(cursor->GetCurRecord(read.Span(), false), 0);
  };
  append("uno", 0);
  EXPECT_EQ(read.GetInt("Numero"), 11);
  EXPECT_EQ(read.RecordID(), 1);
  append("dos", 50);  // a value of its own raises the counter
  EXPECT_EQ(read.GetInt("Numero"), 50);
  // The counter goes 10, 11, 50, stays at 50 for the 20, and then gives 51. The RecordID runs
  // apart from it and counts the appends, so the fourth record has 4 whatever its Numero.
  append("tres", 20);  // a lower one leaves it
  append("cuatro", 0);
  EXPECT_EQ(read.GetInt("Numero"), 51);
  EXPECT_EQ(read.RecordID(), 4);
  EXPECT_EQ(cursor->GetLastAutoIncValue(), 51);

  // The hash covers the bytes after the record header.
  std::vector<std::uint8_t> body(read.Bytes().begin() + kRecordHeaderSize, read.Bytes().end());
  // The digest is worked out here a second time from the bytes after the header, so the test fixes
  // which bytes are covered and does not merely compare GetRecordHash with itself.
  TMD5Digest digest{};
  MD5Buffer(body.data(), static_cast<std::uint32_t>(body.size()), digest);
  EXPECT_EQ(HashOf(read.Span()), std::string(reinterpret_cast<const char*>(digest.bytes), 16));
  const std::string before = HashOf(read.Span());
  // Passing true takes the record for editing, which ModifyRecord then completes. Importe goes
  // from 10 to 77, so the hash must differ, while the RecordID must survive the change.
  ASSERT_EQ(cursor->GetCurRecord(read.Span(), true), 0);
  read.Int("Importe", 77);
  cursor->ModifyRecord(read.Span());
  ASSERT_EQ(cursor->GetCurRecord(read.Span(), false), 0);
  EXPECT_NE(HashOf(read.Span()), before);
  EXPECT_EQ(read.RecordID(), 4);

  // In copy mode the RecordID comes with the record.
  cursor->SetCopyMode(true);
  Fill(r, "copiado");
  // The RecordID is set after Fill, because Fill clears the buffer. The 900 also raises the
  // table's own count: once copy mode is off, the next append gets 901 and not 5.
  TDataCursor::SetRecordID(r.Span(), 900);
  cursor->AppendRecord(r.Span());
  ASSERT_EQ(cursor->GetCurRecord(read.Span(), false), 0);
  EXPECT_EQ(read.RecordID(), 900);
  cursor->SetCopyMode(false);
  append("siguiente", 0);
  EXPECT_EQ(read.RecordID(), 901);
}

TEST_F(CursorTest, ADuplicateIsRefusedBeforeAnythingIsWrittenAndFreedSlotsComeBackLastFirst) {
  CreateTable("Facturas", Invoices());
  auto cursor = Open("Facturas");
  TRecordBuffer r(*cursor);
  for (const char* client : {"A", "B", "C", "D", "E"}) {
    Fill(r, client);
    cursor->AppendRecord(r.Span());
  }
  // The size taken here is compared after the refused append. Together with the record count and
  // the counter still at 5, it shows that the refusal comes before a slot or a number is used up.
  const std::uint64_t size = cursor->GetDataFileSize();
  Fill(r, "c");  // upper-cased to an existing client
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(r.Span()); }), QUARIX_KEYVIOL);
  EXPECT_EQ(cursor->GetTotalRecordCount(), 5);
  EXPECT_EQ(cursor->GetDataFileSize(), size);
  EXPECT_EQ(cursor->GetLastAutoIncValue(), 5);

  // Delete B then D: the next appends take D's slot, then B's.
  cursor->SwitchToIndex(1);
  for (const char* client : {"B", "D"}) {
    r.Clear();
    r.Text("Cliente", client);
    // The same buffer is both the key and the result, so after the search r holds the whole record
    // found and can go straight to DeleteRecord. Index 1 has to be active, as the key is a client.
    ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    cursor->DeleteRecord(r.Span());
  }
  EXPECT_EQ(cursor->GetRecordCount(), 3);
  // A to E fill slots 1 to 5, and deleting B and then D frees 2 and then 4. F takes 4, G takes 2,
  // and H, with no free slot left, extends the file to 6. The append writes the slot number into
  // the caller's buffer, which is why r is checked without reading the record again.
  for (const auto& [client, slot] : {std::pair{"F", 4}, std::pair{"G", 2}, std::pair{"H", 6}}) {
    Fill(r, client);
    cursor->AppendRecord(r.Span());
    EXPECT_EQ(r.RecordNumber(), slot) << client;
  }
}

// A change moves the keys of the indexes whose fields it changes and leaves
// the others: every index lists each record once, under its new values,
// and a unique key is still checked when its field changes.
TEST_F(CursorTest, AChangeMovesTheKeysOfTheFieldsItChanges) {
  CreateTable("Facturas", Invoices());
  auto cursor = Open("Facturas");
  TRecordBuffer r(*cursor);
  for (const char* client : {"A", "B", "C"}) {
    Fill(r, client);
    cursor->AppendRecord(r.Span());
  }
  cursor->SwitchToIndex(1);
  // Finds a client through index 1, takes the record for editing, applies the edit and stores it.
  // The edit comes after GetCurRecord because that call fills r from the table and would overwrite
  // values set earlier.
  const auto change = [&](const char* client, const std::function<void()>& edit) {
    r.Clear();
    r.Text("Cliente", client);
    ASSERT_TRUE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0)) << client;
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
    edit();
    cursor->ModifyRecord(r.Span());
  };
  // Walks the given index from the start and joins client and amount in its order. It goes back to
  // index 1 before returning, because change and the later FindKey search by client.
  const auto listed = [&](std::uint8_t index) {
    cursor->SwitchToIndex(index);
    std::string rows;
    TRecordBuffer read(*cursor);
    cursor->SetToBegin();
    while (cursor->GetNextRecord(read.Span()) == 0)
      rows += read.GetText("Cliente") + std::to_string(read.GetInt("Importe")) + " ";
    cursor->SwitchToIndex(1);
    return rows;
  };
  // The three edits cover a field in no index, an indexed field, and both at once. Numero does not
  // change, so index 0 still lists the records as 1, 2, 3: A is now D7, B is Z99 and C stays C10.
  change("B", [&] { r.Int("Importe", 99); });
  change("B", [&] { r.Text("Cliente", "Z"); });
  change("A", [&] { r.Text("Cliente", "D").Int("Importe", 7); });
  EXPECT_EQ(listed(1), "C10 D7 Z99 ");
  EXPECT_EQ(listed(0), "D7 Z99 C10 ");
  r.Clear();
  r.Text("Cliente", "B");
  EXPECT_FALSE(cursor->FindKey(false, r.Span(), r.Span(), 0, false, 0));
  // Upper-cased to Z's key.
  EXPECT_EQ(CodeOf([&] { change("C", [&] { r.Text("Cliente", "z"); }); }), QUARIX_KEYVIOL);
  // ModifyRecord threw after the record had been taken for editing, so the edit is still open and
  // has to be given up here. The list that follows shows that the refused change left both the
  // record and the order by client as they were.
  cursor->CancelRecord();
  EXPECT_EQ(listed(1), "C10 D7 Z99 ");
}

TEST_F(CursorTest, DefaultValuesFollowTheirTexts) {
  CreateTable("Valores",
              MakeDefinition({TFieldDef("Entero", ftInteger).WithDefault("42"),
                              TFieldDef("Texto", ftString, 10).WithDefault("hola"),
                              TFieldDef("Fecha", ftDate).WithDefault("current_date"),
                              TFieldDef("Hora", ftTime).WithDefault("10:30"),
                              TFieldDef("Marca", ftTimeStamp).WithDefault("CURRENT_TIMESTAMP"),
                              TFieldDef("Activo", ftBoolean).WithDefault("TRUE"),
                              TFieldDef("Precio", ftFloat).WithDefault("2.5"),
                              TFieldDef("Saldo", ftBCD).WithScale(2).WithDefault("12.345"),
                              TFieldDef("Guid", ftString, 38).WithDefault("CURRENT_GUID"),
                              TFieldDef("Nada", ftInteger)}));
  auto cursor = Open("Valores");
  // A fixed clock makes the current date and time exact: 45000 is the day and .75 is 18:00, so the
  // date default must drop the fraction and the timestamp must keep it.
  cursor->SetClock([] { return 45000.75; });
  TRecordBuffer r(*cursor);
  // Filling the buffer with junk shows that SetDefaultValues does not rely on a cleared record:
  // Nada, which has no default, must still come out NULL.
  std::fill(r.Bytes().begin(), r.Bytes().end(), std::uint8_t{0xAB});
  cursor->SetDefaultValues(r.Span());
  EXPECT_EQ(r.GetInt("Entero"), 42);
  EXPECT_EQ(r.GetText("Texto"), "hola");
  std::int32_t day = 0;
  ASSERT_TRUE(DateTimeToStoredDate(45000, day));
  EXPECT_EQ(r.GetInt("Fecha"), day);
  // Times are stored as milliseconds since midnight: 10:30 is 630 minutes, or 37800000.
  EXPECT_EQ(r.GetInt("Hora"), (10 * 60 + 30) * 60 * 1000);
  double stamp = 0;
  ASSERT_TRUE(DateTimeToStoredTimeStamp(45000.75, stamp));
  EXPECT_EQ(LoadLE<double>(cursor->GetFieldValue(r.Field("Marca"), r.Span()).Bytes.data()), stamp);
  EXPECT_EQ(LoadLE<std::uint16_t>(cursor->GetFieldValue(r.Field("Activo"), r.Span()).Bytes.data()),
            1);
  EXPECT_EQ(LoadLE<double>(cursor->GetFieldValue(r.Field("Precio"), r.Span()).Bytes.data()), 2.5);
  TCurrency saldo = 0;
  ASSERT_TRUE(BCDToCurrency(cursor->GetFieldValue(r.Field("Saldo"), r.Span()).Bytes.data(), saldo));
  // TCurrency counts ten-thousandths: 12.345 is rounded to 12.35 at scale 2, which is 123500.
  EXPECT_EQ(saldo, 123500);  // rounded to the field's two decimals
  EXPECT_EQ(r.GetText("Guid").size(), 38u);
  EXPECT_TRUE(r.IsNull("Nada"));
}

TEST_F(CursorTest, TriggersSurroundEachChangeAndTheErrorHookCanRetry) {
  CreateTable("Facturas", Invoices());
  auto cursor = Open("Facturas");
  // Shared by both hooks through their owner pointer, since the hooks are lambdas without
  // captures. failures is how many insert triggers are still to fail, and answer is what the error
  // hook replies.
  struct TLog {
    std::vector<std::string> events;
    int failures = 0;
    std::uint8_t answer = TRIGGER_ACTION_RETRY;
  } log;
  engine.SetTriggerHook(
      &log, [](void* owner, std::uint8_t kind, TDataSession*, std::uint8_t*, std::uint8_t*,
               std::int32_t number, TDataCursor*, TDataDirectory*) {
        auto* l = static_cast<TLog*>(owner);
        l->events.push_back(std::to_string(kind) + "@" + std::to_string(number));
        if (kind == TRIGGER_BEFOREINSERT && l->failures > 0) {
          // Counted down before the raise, so that a retry finds the trigger working. Otherwise
          // the RETRY answer would bring the same error back on every attempt.
          --l->failures;
          RaiseError(QUARIX_LOCKED);
        }
      });
  engine.SetTriggerErrorHook(&log, [](void* owner, std::uint8_t kind, TDataSession*,
                                      std::uint8_t& action, const std::exception&, std::uint8_t*,
                                      std::int32_t number, TDataCursor*, TDataDirectory*) {
    auto* l = static_cast<TLog*>(owner);
    l->events.push_back("error" + std::to_string(kind) + "@" + std::to_string(number));
    action = l->answer;
  });
  TRecordBuffer r(*cursor);
  Fill(r, "X");
  log.failures = 1;
  cursor->AppendRecord(r.Span());
  // The edit starts from the record as stored, hash included.
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), 0);
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  r.Int("Importe", 3);
  cursor->ModifyRecord(r.Span());
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), false), 0);
  cursor->DeleteRecord(r.Span());
  // Kinds 0 and 1 surround the insert, 2 and 3 the change, 4 and 5 the delete. Before an insert
  // there is no slot yet, hence -1. The retry runs the trigger again, so 0@-1 appears on both
  // sides of the error.
  EXPECT_EQ(log.events, (std::vector<std::string>{"0@-1", "error0@-1", "0@-1", "1@1", "2@1", "3@1",
                                                  "4@1", "5@1"}));
  // Abort ends silently; fail passes the error on.
  log.failures = 1;
  log.answer = TRIGGER_ACTION_ABORT;
  EXPECT_THROW(cursor->AppendRecord(r.Span()), EQuarixAbort);
  log.failures = 1;
  log.answer = TRIGGER_ACTION_FAIL;
  EXPECT_EQ(CodeOf([&] { cursor->AppendRecord(r.Span()); }), QUARIX_LOCKED);
  EXPECT_EQ(cursor->GetTotalRecordCount(), 0);
  // A cursor without triggers calls neither hook.
  log.events.clear();
  // A failure is left armed on purpose: if the trigger ran in spite of SetNoTriggers, the append
  // would meet an error as well as leave an event in the log.
  log.failures = 1;
  cursor->SetNoTriggers(true);
  cursor->AppendRecord(r.Span());
  EXPECT_TRUE(log.events.empty());
  // The engine holds the address of log, a local of this test, so both hooks are removed before it
  // goes out of scope.
  engine.SetTriggerHook(nullptr, nullptr);
  engine.SetTriggerErrorHook(nullptr, nullptr);
}

// Both sessions read the same record and both may begin an edit, since no lock is held while
// editing. The first to write wins: its amount of 1 stays, and the second session, whose copy
// dates from before that write, is refused.
TEST_F(CursorTest, OptimisticSessionsDetectAChangeMadeMeanwhile) {
  CreateTable("Facturas", Invoices());
  session->SetLockProtocol(kOptimisticLocking);
  TDataSession* other = engine.CreateSession();
  other->SetLockProtocol(kOptimisticLocking);
  QuickLockRetries(*other);
  TDataDirectory* second = other->OpenDataDirectory("Otra", folder.path());
  auto first = Open("Facturas");
  TRecordBuffer r(*first);
  Fill(r, "Cliente");
  first->AppendRecord(r.Span());
  auto later = Open("Facturas", false, second);
  later->SetToBegin();

  TRecordBuffer mine(*first);
  TRecordBuffer theirs(*later);
  ASSERT_EQ(first->GetCurRecord(mine.Span(), false), 0);
  ASSERT_EQ(first->GetCurRecord(mine.Span(), true), 0);
  ASSERT_EQ(later->GetNextRecord(theirs.Span()), 0);
  ASSERT_EQ(later->GetCurRecord(theirs.Span(), true), 0);
  mine.Int("Importe", 1);
  first->ModifyRecord(mine.Span());
  theirs.Int("Importe", 2);
  EXPECT_EQ(CodeOf([&] { later->ModifyRecord(theirs.Span()); }), QUARIX_KEYORRECDELETED);
  // A stale copy cannot delete the record either.
  EXPECT_EQ(CodeOf([&] { later->DeleteRecord(theirs.Span()); }), QUARIX_KEYORRECDELETED);
  EXPECT_EQ(later->GetTotalRecordCount(), 1);
  // A fresh read replaces the stale copy and shows the amount the first session wrote, not the 2
  // that was refused.
  ASSERT_EQ(later->GetCurRecord(theirs.Span(), false), 0);
  EXPECT_EQ(theirs.GetInt("Importe"), 1);
  // The cursor was opened through a directory of the other session, so it has to go before that
  // session is freed.
  later.reset();
  engine.FreeSession(other);
}

TEST_F(CursorTest, APessimisticEditHoldsTheRecordAgainstAnotherProcess) {
  CreateTable("Facturas", Invoices());
  {
    auto writer = Open("Facturas");
    TRecordBuffer r(*writer);
    for (const char* client : {"A", "B"}) {
      Fill(r, client);
      writer->AppendRecord(r.Span());
    }
  }
  // These live outside the callback so that the peer keeps its cursor and record from one command
  // to the next. The lock taken by 'l' has to be held still while this process tries its own edit.
  std::unique_ptr<TDataCursor> peerCursor;
  std::unique_ptr<TRecordBuffer> peerRecord;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    switch (command) {
      case 'o':
        peerCursor = std::make_unique<TDataCursor>(d);
        peerCursor->SetTableName("Facturas");
        peerCursor->OpenCursor();
        peerRecord = std::make_unique<TRecordBuffer>(*peerCursor);
        return peerCursor->GetNextRecord(peerRecord->Span());
      case 'l':
        return peerCursor->GetCurRecord(peerRecord->Span(), true);
      case 'c':
        peerCursor->CancelRecord();
        return 0;
      case 'r':
        peerCursor->Refresh();
        peerCursor->GetCurRecord(peerRecord->Span(), false);
        return peerRecord->GetInt("Importe");
      default:
        return -1;
    }
  });
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Do('o'), 0);
  ASSERT_EQ(peer.Do('l'), 0);

  auto cursor = Open("Facturas");
  TRecordBuffer r(*cursor);
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
  // Both cursors stand on the first invoice, which the peer holds, so the edit is refused. That
  // refusal leaves no lock behind, which the cancel that follows confirms.
  EXPECT_EQ(CodeOf([&] { cursor->GetCurRecord(r.Span(), true); }), QUARIX_RECLOCKFAILED);
  // Cancelling without an edit releases a lock that is not held.
  EXPECT_EQ(CodeOf([&] { cursor->CancelRecord(); }), QUARIX_UNLOCKFAILED);
  ASSERT_EQ(peer.Do('c'), 0);
  ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
  r.Int("Importe", 333);
  // Storing the change also lets the record go: the peer's next attempt fails because its copy is
  // old, not because the record is locked.
  cursor->ModifyRecord(r.Span());
  // The peer's copy is stale now: its lock finds the record changed.
  EXPECT_EQ(peer.Do('l'), -static_cast<std::int32_t>(QUARIX_KEYORRECDELETED));
  EXPECT_EQ(peer.Do('r'), 333);
  EXPECT_EQ(peer.Finish(), 0);
}

// A transaction alone with its table keeps the locks of the records it
// deletes in its process; a process that opens the table meanwhile must
// still be refused an edit of every one of them, and of no other record.
TEST_F(CursorTest, RecordsATransactionDeletedStayLockedForAProcessThatOpensTheTableLater) {
  CreateTable("Facturas", Invoices());
  constexpr int kInvoices = 300;
  const std::string probe = folder.File("lease.probe");
  TempFolder::Write(probe, "x");
  // Leases are not available everywhere. Where they do not work, the locks must hold all the same
  // and just the check on the lease count is left out.
  const bool leases = testing::LeasesWork(probe);
  auto cursor = Open("Facturas");
  TRecordBuffer r(*cursor);
  for (int n = 1; n <= kInvoices; ++n) {
    // Each amount equals the invoice's position from 1 to 300, so a sum of amounts can stand for a
    // set of records in the single number the peer sends back.
    Fill(r, "C" + std::to_string(n), n);
    cursor->AppendRecord(r.Span());
  }
  std::unique_ptr<TDataCursor> peerCursor;
  std::unique_ptr<TRecordBuffer> peerRecord;
  TTablePeer peer(folder.path(), [&](char command, TDataDirectory& d) -> std::int32_t {
    if (command == 'o') {
      peerCursor = std::make_unique<TDataCursor>(d);
      peerCursor->SetTableName("Facturas");
      peerCursor->OpenCursor();
      peerRecord = std::make_unique<TRecordBuffer>(*peerCursor);
      return 0;
    }
    if (command != 'e') return -1;
    // The records whose edit is refused, as the sum of their amounts.
    std::int32_t refused = 0;
    peerCursor->SetToBegin();
    while (peerCursor->GetNextRecord(peerRecord->Span()) == 0) {
      try {
        peerCursor->GetCurRecord(peerRecord->Span(), true);
        // The peer gives back each record it managed to take, so it holds nothing when it moves on
        // or when the transaction commits.
        peerCursor->CancelRecord();
      } catch (const EQuarixEngineError& e) {
        // Just a refused lock counts towards the sum. Another error is passed on, so that it
        // cannot be mistaken for a locked record.
        if (e.ErrorCode() != QUARIX_RECLOCKFAILED) throw;
        refused += peerRecord->GetInt("Importe");
      }
    }
    return refused;
  });
  ASSERT_TRUE(peer.Started());

  const std::uint64_t leasesBefore = OSLeasesGranted();
  directory->StartTransaction();
  std::int32_t deleted = 0;
  cursor->SetToBegin();
  while (cursor->GetNextRecord(r.Span()) == 0) {
    const std::int32_t amount = r.GetInt("Importe");
    // Deletes every third invoice, 3 to 300, whose amounts add up to 15150. The untouched ones
    // between them would show in the peer's sum if they were locked too.
    if (amount % 3 != 0) continue;
    cursor->DeleteRecord(r.Span());
    deleted += amount;
  }
  if (leases) {
    EXPECT_GT(OSLeasesGranted(), leasesBefore);
  }
  // The peer opens the table after the deletes and before the commit. The deleted records are
  // still there for it to read, and the locks on them were taken when it did not have the table
  // open.
  ASSERT_EQ(peer.Do('o'), 0);
  EXPECT_EQ(peer.Do('e'), deleted);
  directory->Commit(false, true);
  // Once committed, no record is refused any more, so the commit has released the locks.
  EXPECT_EQ(peer.Do('e'), 0);
  EXPECT_EQ(peer.Finish(), 0);
}

TEST_F(CursorTest, ARolledBackTransactionLeavesTheRecordsAsTheyWere) {
  CreateTable("Facturas", Invoices());
  // The shared and the exclusive table go through the same steps. The cursor closes at the end of
  // each round, so the exclusive open does not meet the shared one.
  for (bool exclusive : {false, true}) {
    auto cursor = Open("Facturas", exclusive);
    TRecordBuffer r(*cursor);
    Fill(r, "Antes");
    cursor->AppendRecord(r.Span());
    directory->StartTransaction();
    Fill(r, "Durante");
    cursor->AppendRecord(r.Span());
    cursor->SetToBegin();
    // The first record by Numero is Antes, which was stored before the transaction. The rollback
    // therefore has to undo both an append and a change to an older record, whose amount must
    // return from 999 to 10.
    ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
    ASSERT_EQ(cursor->GetCurRecord(r.Span(), true), 0);
    r.Int("Importe", 999);
    cursor->ModifyRecord(r.Span());
    EXPECT_EQ(cursor->GetRecordCount(), 2);
    directory->Rollback();
    EXPECT_EQ(cursor->GetTotalRecordCount(), 1);
    cursor->SetToBegin();
    std::vector<std::string> clients;
    while (cursor->GetNextRecord(r.Span()) == 0) {
      clients.push_back(r.GetText("Cliente"));
      EXPECT_EQ(r.GetInt("Importe"), 10);
    }
    EXPECT_EQ(clients, std::vector<std::string>{"ANTES"}) << "exclusive " << exclusive;
    EXPECT_EQ(cursor->GetRecordCount(), 1);
    // Empty the table for the next round.
    cursor->SetToBegin();
    // The next round appends Antes again, which the unique index on Cliente would refuse if this
    // one stayed.
    ASSERT_EQ(cursor->GetNextRecord(r.Span()), 0);
    cursor->DeleteRecord(r.Span());
  }
}

TEST_F(CursorTest, ReadingAtTheEndsAndCloning) {
  CreateTable("Facturas", Invoices());
  auto cursor = Open("Facturas");
  TRecordBuffer r(*cursor);
  // A freshly opened cursor has no current record. That and the two ends of the table come back as
  // result codes, not as exceptions.
  EXPECT_EQ(cursor->GetCurRecord(r.Span(), false), QUARIX_NOCURRREC);
  EXPECT_EQ(cursor->CloneCurRecord(r.Span()), QUARIX_NOCURRREC);
  Fill(r, "Original", 123);
  cursor->AppendRecord(r.Span());
  cursor->SetToBegin();
  EXPECT_EQ(cursor->GetCurRecord(r.Span(), false), QUARIX_BOF);
  cursor->SetToEnd();
  EXPECT_EQ(cursor->GetCurRecord(r.Span(), false), QUARIX_EOF);
  TRecordBuffer clone(*cursor);
  // Cloning works at the end of the table, where GetCurRecord has just answered QUARIX_EOF. The
  // copy takes the values of the last record but leaves Numero NULL, so it can be appended under a
  // number of its own.
  ASSERT_EQ(cursor->CloneCurRecord(clone.Span()), 0);
  EXPECT_TRUE(clone.IsNull("Numero"));
  EXPECT_EQ(clone.GetText("Cliente"), "ORIGINAL");
  EXPECT_EQ(clone.GetInt("Importe"), 123);
}

}  // namespace quarix
