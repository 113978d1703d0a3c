// Table streams: round trips of every stored field type in the plain and
// the copy mode, the changes mode applying deletes, updates and appends,
// conversion of a wider stream field, and streams that lie about what they
// hold.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cursor_test_helpers.h"
#include "engine/core/crypto/md5.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/cursor/maintenance/table_streams.h"
#include "platform/db/bcd.h"

namespace quarix {

namespace {

// Field order fixes the field numbers that Values walks: Nombre is 1 and Notas, the one BLOB, is
// 14. Tests that build streams by hand name these fields and their stored sizes, so a change of
// type or size here must be followed there.
TTableDefinition AllTypes(std::uint16_t nameSize = 20) {
  return MakeDefinition({TFieldDef("Nombre", ftString, nameSize), TFieldDef("Fecha", ftDate),
                         TFieldDef("Pagado", ftBoolean), TFieldDef("Lineas", ftSmallInt),
                         TFieldDef("Numero", ftInteger), TFieldDef("Tipo", ftFloat),
                         TFieldDef("Saldo", ftBCD).WithScale(2), TFieldDef("Clave", ftBytes, 8),
                         TFieldDef("Hora", ftTime), TFieldDef("Marca", ftTimeStamp),
                         TFieldDef("Orden", ftWord), TFieldDef("Firma", ftVarBytes, 10),
                         TFieldDef("Grande", ftLargeInt), TFieldDef("Notas", ftBlob, 0, fstMemo)});
}

// No length is passed, so value must point at as many bytes as the field stores: 4 for Fecha, 8
// for Marca, 12 for the buffer of Firma.
void PutRaw(TDataCursor& c, TRecordBuffer& r, const std::string& name, const void* value) {
  c.PutFieldValue(r.Field(name), r.Span(), static_cast<const std::uint8_t*>(value));
}

// Record i of the fixture; record 1 has every value NULL but the name.
void FillAllTypes(TDataCursor& c, TRecordBuffer& r, int i) {
  // The buffer is reused from record to record; without clearing it, values of record i - 1 could
  // stay in fields not set here.
  r.Clear();
  r.Text("Nombre", "Cliente \"" + std::to_string(i) + "\"");
  // One record full of NULLs makes the round trips cover the NULL flag of the other thirteen
  // fields.
  if (i == 1) {
    for (const char* name : {"Fecha", "Pagado", "Lineas", "Numero", "Tipo", "Saldo", "Clave",
                             "Hora", "Marca", "Orden", "Firma", "Grande", "Notas"})
      r.Null(name);
    return;
  }
  const std::int32_t day = 738000 + i;
  const std::uint16_t yes = 1;
  // Negative, so that a lost sign shows up: record 3 stores -3.
  const std::int16_t lines = static_cast<std::int16_t>(-i);
  const double rate = 1.5 * i;
  const TBcd saldo = CurrencyToBCD(123450000LL * i, 2);
  const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, static_cast<std::uint8_t>(i)};
  const std::int32_t ms = 3600000 + i;
  // Built as days times 86400000 plus i, about 6.4e13. That is far below 2^53, so the double holds
  // it exactly and the last unit, i, must survive the trip.
  const double stamp = 738000.0 * 86400000.0 + i;
  // 60001 and up do not fit a signed 16-bit integer, so treating the word as signed would be
  // noticed.
  const std::uint16_t order = static_cast<std::uint16_t>(60000 + i);
  // The first two bytes are a little-endian count of 3, and the bytes 9, 8 and i follow. The
  // buffer has room for that count plus the field's full 10 bytes, the rest being zero.
  std::uint8_t sign[12] = {3, 0, 9, 8, static_cast<std::uint8_t>(i)};
  // Above 32 bits from the first filled record on: i = 2 gives 10000000000.
  const std::int64_t big = 5000000000LL * i;
  PutRaw(c, r, "Fecha", &day);
  PutRaw(c, r, "Pagado", &yes);
  PutRaw(c, r, "Lineas", &lines);
  r.Int("Numero", i * 1000);
  PutRaw(c, r, "Tipo", &rate);
  PutRaw(c, r, "Saldo", saldo.data());
  PutRaw(c, r, "Clave", key);
  PutRaw(c, r, "Hora", &ms);
  PutRaw(c, r, "Marca", &stamp);
  PutRaw(c, r, "Orden", &order);
  PutRaw(c, r, "Firma", sign);
  PutRaw(c, r, "Grande", &big);
  // BLOB content needs an open and a write through Blobs(), which
  // BlobValuesRoundTripInPlainAndCopyMode covers; here the field stays NULL.
  r.Null("Notas");
}

// Rewinds the cursor and reads until GetNextRecord returns something other than 0, so the caller's
// position is lost. The records are copies of the whole buffer, identity and hash included, and
// stay usable after the cursor moves.
std::vector<std::vector<std::uint8_t>> ReadAll(TDataCursor& c) {
  std::vector<std::vector<std::uint8_t>> records;
  std::vector<std::uint8_t> record(c.GetRecordSize());
  c.SetToBegin();
  while (c.GetNextRecord(record) == 0) records.push_back(record);
  return records;
}

// The stored values of every field, NULL flags included.
std::vector<std::string> Values(TDataCursor& c, std::span<const std::uint8_t> record) {
  // Strings serve as byte containers here: they are built with an explicit size, so zero bytes
  // inside a value are compared too. Comparing by field leaves out the record's identity and hash,
  // which plain mode does not carry over.
  std::vector<std::string> values;
  for (std::uint16_t f = 1; f <= c.GetFieldCount(); ++f) {
    const TFieldValue v = c.GetFieldValue(f, record);
    values.push_back(
        v.IsNull ? "<null>"
                 : std::string(reinterpret_cast<const char*>(v.Bytes.data()), v.Bytes.size()));
  }
  return values;
}

// data must point at a vector that outlives the save or load reporting to it.
void RecordProgress(void* data, std::uint16_t percent) {
  static_cast<std::vector<std::uint16_t>*>(data)->push_back(percent);
}

// A stream built by hand: the header, then whatever the test appends.
struct TStreamBytes {
  // The methods append in call order and return the object, so a stream is written as one chain:
  // Header, one Field for each announced field, then the records. Nothing checks that order or the
  // counts, which is what lets the tests build broken streams.
  std::vector<std::uint8_t> bytes;
  TStreamBytes& Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
    return *this;
  }
  // The width comes from T. A bare literal would be deduced as int and write four bytes, so
  // callers name the type wherever one or two bytes are meant.
  template <typename T>
  TStreamBytes& LE(T value) {
    std::uint8_t b[sizeof(T)];
    StoreLE<T>(b, value);
    return Raw(b, sizeof b);
  }
  // Writes type, two-byte size, a zero byte, the name's length in one byte and the name without
  // terminator: Field(ftInteger, 4, "Numero") takes 1 + 2 + 1 + 1 + 6 = 11 bytes. The size is the
  // stored one, so a string of 20 characters is given as 21.
  TStreamBytes& Field(TFieldType type, std::uint16_t size, const std::string& name) {
    LE<std::uint8_t>(type).LE<std::uint16_t>(size).LE<std::uint8_t>(0);
    LE<std::uint8_t>(static_cast<std::uint8_t>(name.size()));
    return Raw(name.data(), name.size());
  }
  // 26 bytes: the engine's 16-byte digest, the version number in eight bytes and the field count
  // in two. The count is written as given, whether or not that many definitions follow.
  TStreamBytes& Header(const TDataEngine& engine, std::uint16_t fields) {
    Raw(engine.SignatureDigest().bytes, 16);
    return LE<std::int64_t>(42600).LE<std::uint16_t>(fields);
  }
  // 25 bytes in front of a record in the copy and changes modes; plain mode has none. In the
  // change lists below, number is the slot, with 0 for a record without one, and status 1 deletes
  // while 2 stores. After the prefix comes one flag byte per field: 0 for NULL, or 1 followed by
  // the value.
  TStreamBytes& Prefix(std::int32_t number, std::int32_t id, std::uint8_t status) {
    LE(number).LE(id);
    const std::uint8_t hash[16] = {};
    return Raw(hash, 16).LE(status);
  }
};

class StreamsTest : public CursorTest {
 protected:
  // The records are appended in order to a new table, so record i of the fixture has identity i,
  // which the tests count on.
  std::unique_ptr<TDataCursor> Filled(const std::string& name, int count) {
    CreateTable(name, AllTypes());
    auto c = Open(name);
    TRecordBuffer r(*c);
    for (int i = 1; i <= count; ++i) {
      FillAllTypes(*c, r, i);
      c->AppendRecord(r.Span());
    }
    return c;
  }

  // The detail text of the load error, or "" when the load succeeded.
  std::string LoadError(TDataCursor& c, std::span<const std::uint8_t> stream, std::uint8_t mode,
                        TErrorCode expected = QUARIX_LOADSTREAMERROR) {
    // An out-of-range error is answered with its field name, other engine errors with their
    // message. The expected code is compared only when something was thrown; a load that wrongly
    // succeeds is caught by the caller, as "" does not match the detail it expects.
    try {
      TTableMaintenance::For(c)->LoadFromStream(stream, 0, false, mode);
    } catch (const EQuarixEngineError& e) {
      EXPECT_EQ(e.ErrorCode(), expected) << e.what();
      return e.ErrorCode() == QUARIX_OUTOFRANGE ? e.ErrorInfo().FieldName : e.ErrorInfo().Message;
    }
    return "";
  }
};

}  // namespace

TEST_F(StreamsTest, EveryFieldTypeRoundTripsInPlainAndCopyMode) {
  auto source = Filled("Origen", 4);
  const auto records = ReadAll(*source);
  ASSERT_EQ(records.size(), 4u);
  // The source is saved once per mode and loaded into a table of its own, so the second round does
  // not see records of the first.
  for (std::uint8_t mode : {TTableStreams::kStreamPlain, TTableStreams::kStreamCopy}) {
    SCOPED_TRACE(int(mode));
    const std::string target = mode == 0 ? "Plano" : "Copia";
    // A table with records of its own shows what plain mode does with
    // identities: the loaded records get new ones.
    CreateTable(target, AllTypes());
    auto t = Open(target);
    // This record takes identity 1 in the target, which pushes the four loaded ones to 2 through
    // 5.
    if (mode == TTableStreams::kStreamPlain) {
      TRecordBuffer r(*t);
      FillAllTypes(*t, r, 9);
      t->AppendRecord(r.Span());
    }
    std::vector<std::uint16_t> progress;
    // The vector lives for one round while the source stays open, so the callback has to be set
    // again before the next save.
    source->SetProgressCallback(&RecordProgress, &progress);
    const std::vector<std::uint8_t> stream =
        TTableMaintenance::For(*source)->SaveToStream(false, mode);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    TTableMaintenance::For(*t)->LoadFromStream(stream, 0, false, mode);
    auto loaded = ReadAll(*t);
    // Drops the target's own record, so that loaded[i] lines up with records[i].
    if (mode == TTableStreams::kStreamPlain) loaded.erase(loaded.begin());
    ASSERT_EQ(loaded.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(Values(*t, loaded[i]), Values(*source, records[i])) << "record " << i;
      if (mode == TTableStreams::kStreamCopy) {
        EXPECT_EQ(TDataCursor::GetRecordID(loaded[i]), TDataCursor::GetRecordID(records[i]));
        // Copy mode must bring the hash along with the identity, not compute a different one.
        EXPECT_EQ(std::memcmp(TDataCursor::GetRecordHash(loaded[i]).bytes,
                              TDataCursor::GetRecordHash(records[i]).bytes, 16),
                  0);
      } else {
        // i = 0 gives 2, the first identity free after the target's own record.
        EXPECT_EQ(TDataCursor::GetRecordID(loaded[i]), static_cast<std::int32_t>(i + 2));
      }
    }
    // Loading must not leave the cursor in copy mode, or later appends would still be treated as
    // copies.
    EXPECT_FALSE(t->CopyMode());
  }
}

TEST_F(StreamsTest, ChangesModeDeletesUpdatesAndAppends) {
  auto source = Filled("Origen", 3);
  CreateTable("Copia", AllTypes());
  auto copy = Open("Copia");
  // A full copy first, so that slots and identities agree in both tables; the changes applied next
  // are addressed by slot.
  TTableMaintenance::For(*copy)->LoadFromStream(
      TTableMaintenance::For(*source)->SaveToStream(false, TTableStreams::kStreamCopy), 0, false,
      TTableStreams::kStreamCopy);

  // A slot deleted in the source travels as a change and deletes the same
  // slot in the copy.
  ASSERT_TRUE(source->SetToRecNo(2));
  std::vector<std::uint8_t> record(source->GetRecordSize());
  ASSERT_EQ(source->GetCurRecord(record, false), 0);
  source->DeleteRecord(record);
  const auto changes =
      TTableMaintenance::For(*source)->SaveToStream(false, TTableStreams::kStreamChanges);
  TTableMaintenance::For(*copy)->LoadFromStream(changes, 0, false, TTableStreams::kStreamChanges);
  auto left = ReadAll(*copy);
  ASSERT_EQ(left.size(), 2u);
  // Identities 1 and 3 remain, which shows that slot 2 was deleted and the others kept their
  // identity.
  EXPECT_EQ(TDataCursor::GetRecordID(left[0]), 1);
  EXPECT_EQ(TDataCursor::GetRecordID(left[1]), 3);

  // A hand-made change list: update slot 1, append a record, and a delete of
  // a record the copy never had is ignored.
  TStreamBytes s;
  // Two of the fourteen fields are enough: fields are found by name, so a stream may carry a
  // subset of the table.
  s.Header(engine, 2).Field(ftString, 21, "Nombre").Field(ftInteger, 4, "Numero");
  char name[21] = "Cambiado";
  s.Prefix(1, 1, 2).LE<std::uint8_t>(1).Raw(name, 21).LE<std::uint8_t>(1).LE<std::int32_t>(77);
  // Only the first six bytes are overwritten, so the rest of "Cambiado" stays behind the
  // terminator. The value is still sent as 21 bytes and must read back as "Nuevo".
  std::strcpy(name, "Nuevo");
  s.Prefix(0, 50, 2).LE<std::uint8_t>(1).Raw(name, 21).LE<std::uint8_t>(0);
  // A deletion still carries one flag byte per field, here two zeros; without them the stream
  // would end inside the record.
  s.Prefix(0, 51, 1).LE<std::uint8_t>(0).LE<std::uint8_t>(0);
  TTableMaintenance::For(*copy)->LoadFromStream(s.bytes, 0, false, TTableStreams::kStreamChanges);
  left = ReadAll(*copy);
  ASSERT_EQ(left.size(), 3u);
  TRecordBuffer r(*copy);
  // Puts a saved record into the buffer so the getters can read it by field name.
  r.Bytes() = left[0];
  EXPECT_EQ(r.GetText("Nombre"), "Cambiado");
  EXPECT_EQ(r.GetInt("Numero"), 77);
  // The appended record has identity 50 and is expected last, after 1 and 3.
  r.Bytes() = left[2];
  EXPECT_EQ(r.GetText("Nombre"), "Nuevo");
  EXPECT_TRUE(r.IsNull("Numero"));

  // An update of a slot the copy has freed is refused, not written over the
  // free list.
  TStreamBytes update;
  update.Header(engine, 1).Field(ftInteger, 4, "Numero");
  // The first change deletes slot 1 and the second tries to store into that same slot, so the slot
  // is freed within this very load.
  update.Prefix(1, 1, 1).LE<std::uint8_t>(0).Prefix(1, 1, 2).LE<std::uint8_t>(0);
  try {
    TTableMaintenance::For(*copy)->LoadFromStream(update.bytes, 0, false,
                                                  TTableStreams::kStreamChanges);
    ADD_FAILURE() << "update of a freed slot loaded";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_KEYORRECDELETED);
  }
  // Three records less the deleted one: the change applied before the refusal stays applied.
  EXPECT_EQ(copy->GetRecordCount(), 2);
}

// The field names differ in case as well, Nombre against nombre, so this also checks that stream
// fields are matched without regard to case.
TEST_F(StreamsTest, WiderStreamFieldIsConvertedToTheTableField) {
  CreateTable("Ancho", MakeDefinition({TFieldDef("Nombre", ftString, 40)}));
  CreateTable("Estrecho", MakeDefinition({TFieldDef("nombre", ftString, 10)}));
  auto wide = Open("Ancho");
  auto narrow = Open("Estrecho");
  TRecordBuffer r(*wide);
  r.Text("Nombre", "Corto");
  wide->AppendRecord(r.Span());
  TTableMaintenance::For(*narrow)->LoadFromStream(
      TTableMaintenance::For(*wide)->SaveToStream(false, 0), 0, false, 0);
  TRecordBuffer n(*narrow);
  narrow->SetToBegin();
  ASSERT_EQ(narrow->GetNextRecord(n.Span()), 0);
  EXPECT_EQ(n.GetText("nombre"), "Corto");

  // A longer value is shortened to the table's size.
  r.Text("Nombre", "Mucho mas largo que diez");
  wide->AppendRecord(r.Span());
  // A new target, since the next stream holds both records and "Corto" is already in the first
  // one.
  CreateTable("Estrecho2", MakeDefinition({TFieldDef("nombre", ftString, 10)}));
  auto second = Open("Estrecho2");
  TTableMaintenance::For(*second)->LoadFromStream(
      TTableMaintenance::For(*wide)->SaveToStream(false, 0), 0, false, 0);
  TRecordBuffer s(*second);
  second->SetToBegin();
  ASSERT_EQ(second->GetNextRecord(s.Span()), 0);
  EXPECT_EQ(s.GetText("nombre"), "Corto");
  ASSERT_EQ(second->GetNextRecord(s.Span()), 0);
  // The first ten characters are "Mucho mas " with a blank at the end; the text read back has
  // nine, without that blank.
  EXPECT_EQ(s.GetText("nombre"), "Mucho mas");
}

TEST_F(StreamsTest, EmptyBlockLoadsNothingAndReportsCompletion) {
  CreateTable("T", AllTypes());
  auto t = Open("T");
  std::vector<std::uint16_t> progress;
  t->SetProgressCallback(&RecordProgress, &progress);
  TTableMaintenance::For(*t)->LoadFromStream({}, 0, false, 0);
  // Exactly one report, 100: the caller hears of completion even when there is nothing to read.
  EXPECT_EQ(progress, std::vector<std::uint16_t>{100});
  EXPECT_EQ(t->GetRecordCount(), 0);
}

TEST_F(StreamsTest, MalformedStreamsAreRefusedWithTheirDetail) {
  CreateTable("T", AllTypes());
  auto t = Open("T");
  // Returns a new stream on each call, so a case can go on appending to its own header. The
  // chained calls return a reference to that temporary, which is copied into the case before it
  // goes away.
  const auto header = [&](std::uint16_t fields) {
    TStreamBytes s;
    s.Header(engine, fields);
    return s;
  };
  // detail is the message expected, or the field name when code is QUARIX_OUTOFRANGE, following
  // what LoadError returns.
  struct TCase {
    const char* what;
    TStreamBytes stream;
    std::uint8_t mode;
    std::string detail;
    TErrorCode code = QUARIX_LOADSTREAMERROR;
  };
  // Right length and otherwise well formed, so the digest alone can be the reason for the refusal.
  TStreamBytes foreign;
  foreign.Raw("0123456789abcdef", 16).LE<std::int64_t>(42600).LE<std::uint16_t>(0);
  TStreamBytes tenBytes;
  tenBytes.Raw("0123456789", 10);
  TStreamBytes noVersion;
  // Four of the eight version bytes.
  noVersion.Raw(engine.SignatureDigest().bytes, 16).LE<std::int32_t>(1);
  TStreamBytes noCount;
  // One of the two count bytes.
  noCount.Raw(engine.SignatureDigest().bytes, 16).LE<std::int64_t>(42600).LE<std::uint8_t>(1);
  // Each stream is sound up to the one defect it is named for, so the detail shows which check
  // stopped it. With 1025 fields no definition follows, yet the count is blamed, so it is checked
  // first. "value cut" gives two of an integer's four bytes, and "BLOB into an integer" is refused
  // even at length 0. The mode matters in two cases: the cut prefix needs mode 1 and the slot
  // number mode 2.
  std::vector<TCase> cases = {
      {"ten bytes", tenBytes, 0, "Invalid signature in stream data"},
      {"foreign digest", foreign, 0, "Invalid signature in stream data"},
      {"no version", noVersion, 0, "Invalid engine version number in stream data"},
      {"no count", noCount, 0, "Invalid field count in stream data"},
      {"too many fields", header(1025), 0, "Invalid field count in stream data"},
      {"definition cut", header(1).LE<std::uint8_t>(ftInteger).LE<std::uint16_t>(4), 0,
       "Invalid field definitions in stream data"},
      {"name cut",
       header(1)
           .LE<std::uint8_t>(ftInteger)
           .LE<std::uint16_t>(4)
           .LE<std::uint8_t>(0)
           .LE<std::uint8_t>(30)
           .Raw("Num", 3),
       0, "Invalid field definitions in stream data"},
      {"unknown type", header(1).Field(200, 4, "Numero"), 0,
       "Invalid field definitions in stream data"},
      {"integer of two bytes", header(1).Field(ftInteger, 2, "Numero"), 0,
       "Invalid field definitions in stream data"},
      {"unknown field", header(1).Field(ftInteger, 4, "Falta"), 0, "Falta", QUARIX_OUTOFRANGE},
      {"no fields but bytes", header(0).LE<std::uint8_t>(1), 0,
       "Invalid field count in stream data"},
      {"value cut",
       header(1).Field(ftInteger, 4, "Numero").LE<std::uint8_t>(1).LE<std::uint16_t>(7), 0,
       "Invalid data value in stream data"},
      {"null byte missing",
       header(2).Field(ftInteger, 4, "Numero").Field(ftSmallInt, 2, "Lineas").LE<std::uint8_t>(0),
       0, "Invalid NULL byte in stream data"},
      {"prefix cut", header(1).Field(ftInteger, 4, "Numero").LE<std::int32_t>(0), 1,
       "Invalid record prefix in stream data"},
      {"BLOB length cut",
       header(1).Field(ftBlob, 10, "Notas").LE<std::uint8_t>(1).LE<std::uint16_t>(1), 0,
       "Invalid BLOB field size in stream data"},
      {"BLOB longer than stream",
       header(1)
           .Field(ftBlob, 10, "Notas")
           .LE<std::uint8_t>(1)
           .LE<std::int32_t>(1000000)
           .Raw("abc", 3),
       0, "Invalid BLOB data value in stream data"},
      {"negative BLOB length",
       header(1).Field(ftBlob, 10, "Notas").LE<std::uint8_t>(1).LE<std::int32_t>(-5), 0,
       "Invalid BLOB data value in stream data"},
      {"BLOB into an integer",
       header(1).Field(ftBlob, 10, "Numero").LE<std::uint8_t>(1).LE<std::int32_t>(0), 0,
       "Invalid data value in stream data"},
      {"slot beyond the table",
       header(1).Field(ftInteger, 4, "Numero").Prefix(99, 1, 2).LE<std::uint8_t>(0), 2,
       "Invalid record number in stream data"},
  };
  for (TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one table, so a load that left records or a mode behind would disturb the
    // cases after it and the final count.
    EXPECT_EQ(LoadError(*t, c.stream.bytes, c.mode, c.code), c.detail);
    EXPECT_FALSE(t->CopyMode());
  }
  EXPECT_EQ(t->GetRecordCount(), 0);
}

// Cuts a valid stream at each possible length, then flips bytes in it.
TEST_F(StreamsTest, EveryTruncationOrCorruptionFailsCleanly) {
  auto source = Filled("Origen", 2);
  const auto stream =
      TTableMaintenance::For(*source)->SaveToStream(false, TTableStreams::kStreamCopy);
  // Where the records start: a cut at a record boundary is a shorter but
  // valid stream.
  CreateTable("T", AllTypes());
  auto t = Open("T");
  std::size_t loadedWhole = 0;
  // The cut stops one byte short of the full stream, so the complete load is not among those
  // counted.
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    const std::int32_t before = t->GetRecordCount();
    // Uses the default expected code, so a cut must fail with QUARIX_LOADSTREAMERROR and no other
    // engine error.
    const std::string detail =
        LoadError(*t, std::span(stream).first(cut), TTableStreams::kStreamCopy);
    if (detail.empty()) ++loadedWhole;
    // Earlier records of a failed load stay: the count never shrinks.
    EXPECT_GE(t->GetRecordCount(), before);
    // Each load adds copies with the same identities; start again empty so
    // the copies do not collide on the RecordID index.
    std::vector<std::uint8_t> record(t->GetRecordSize());
    t->SetToBegin();
    while (t->GetNextRecord(record) == 0) t->DeleteRecord(record);
  }
  // The empty block, the header alone and the cut after the first record.
  EXPECT_EQ(loadedWhole, 3u);

  // Flipped bytes anywhere either load or are refused; never an overrun,
  // which the sanitizer build would catch.
  for (std::size_t at = 0; at < stream.size(); at += 3) {
    auto bad = stream;
    // XOR with a nonzero value always changes the byte, so no round loads the stream unharmed.
    bad[at] ^= 0xA5;
    // Only engine errors are accepted as a refusal; another exception, such as one from the
    // standard library, would escape and fail the test.
    try {
      TTableMaintenance::For(*t)->LoadFromStream(bad, 0, false, TTableStreams::kStreamPlain);
    } catch (const EQuarixEngineError&) {
    }
  }
}

TEST_F(StreamsTest, BlobValuesRoundTripInPlainAndCopyMode) {
  TTableDefinition memo =
      MakeDefinition({{"Id", ftInteger}, {"Nota", ftBlob, 0, fstMemo}}, {{"", {1}}});
  std::vector<std::uint8_t> value(5000);
  // Cut to a byte, the pattern 3, 10, 17 and so on repeats only after 256 positions, since 7 is
  // odd. Zero bytes occur too, and a block shifted by less than 256 would not compare equal.
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i * 7 + 3);
  CreateTable("Origen", memo);
  auto source = Open("Origen");
  const int field = source->FieldDescByName("Nota").FieldNo;
  TRecordBuffer r(*source);
  r.Int("Id", 1);
  // The BLOB is opened on the buffer and written before the append, and freed after it, so the
  // record is stored while its BLOB is still open.
  source->Blobs().OpenBlob(field, r.Span(), false, false, kBlobOpenWrite);
  source->Blobs().PutBlob(field, r.Span(), false, value, 0);
  source->AppendRecord(r.Span());
  source->Blobs().FreeBlob(field, r.Span(), false);
  // Clears what the buffer holds of the first record before the second is built with a NULL Nota.
  r.Clear();
  r.Int("Id", 2).Null("Nota");
  source->AppendRecord(r.Span());

  // The target compresses: the stream carries plain bytes, and the load
  // stores them the target's way.
  TTableDefinition packed = memo;
  // Fields counts from 0, so index 1 is Nota, whose field number is 2.
  packed.Fields[1].CompressionLevel = 6;
  for (std::uint8_t mode : {TTableStreams::kStreamPlain, TTableStreams::kStreamCopy}) {
    SCOPED_TRACE(int(mode));
    const std::string name = mode == 0 ? "Plano" : "Copia";
    CreateTable(name, mode == 0 ? memo : packed);
    const std::vector<std::uint8_t> stream =
        TTableMaintenance::For(*source)->SaveToStream(false, mode);
    // This cursor is a temporary that closes at the end of the statement; the check below opens
    // the table anew and reads what was stored, not what a cursor still held.
    TTableMaintenance::For(*Open(name))->LoadFromStream(stream, 0, false, mode);

    auto t = Open(name);
    TRecordBuffer back(*t);
    t->SetToBegin();
    ASSERT_EQ(t->GetNextRecord(back.Span()), QUARIX_NONE);
    // The length returned is compared with the original 5000, also in the compressing table, so it
    // has to be the unpacked length. The field number found in the source holds here because both
    // tables have the same layout.
    ASSERT_EQ(t->Blobs().OpenBlob(field, back.Span(), false, false, kBlobOpenRead), value.size());
    std::vector<std::uint8_t> read(value.size());
    t->Blobs().GetBlob(field, back.Span(), false, read, 0);
    EXPECT_EQ(read, value);
    t->Blobs().FreeBlob(field, back.Span(), false);
    // Proves that FreeBlob released the handle opened for reading.
    EXPECT_EQ(t->Blobs().OpenBlobCount(), 0u);
    ASSERT_EQ(t->GetNextRecord(back.Span()), QUARIX_NONE);
    EXPECT_TRUE(back.IsNull("Nota"));
  }
}

namespace {

// Script and log of AnswerRecordError: answers goes in, and the other three vectors gain one entry
// per call. answers must not be empty, as its last element is looked up by size() - 1.
struct TRecordErrors {
  std::vector<std::uint8_t> answers;  // one a call; the last repeats
  std::vector<std::int32_t> errorCodes;
  std::vector<std::uint8_t> retries;
  std::vector<std::uint8_t> operations;
};

void AnswerRecordError(void* data, std::int32_t /*recordNo*/, std::uint16_t recordSize,
                       const std::uint8_t* record, const std::uint8_t* current,
                       const EQuarixEngineError& error, std::uint8_t operation, std::uint8_t retry,
                       std::uint8_t& action) {
  auto* errors = static_cast<TRecordErrors*>(data);
  // The action arrives preset to fail, so a callback that leaves it alone makes the load fail.
  EXPECT_EQ(action, kRecordErrorFail);
  EXPECT_GT(recordSize, 0);
  EXPECT_NE(record, nullptr);
  EXPECT_NE(current, nullptr);
  // Taken before the push, so it is the index of this call. With {kRecordErrorRetry, 200}, call 0
  // answers retry and call 1, like any after it, 200.
  const std::size_t n = errors->errorCodes.size();
  errors->errorCodes.push_back(error.ErrorCode());
  errors->retries.push_back(retry);
  errors->operations.push_back(operation);
  action = errors->answers[std::min(n, errors->answers.size() - 1)];
}

}  // namespace

// The second record of the change list collides with a stored key: the
// callback decides whether the load fails, stops or goes on without it.
TEST_F(StreamsTest, ChangesModeRecordErrorsGoToTheCallback) {
  struct Case {
    std::vector<std::uint8_t> answers;
    bool raises;
    std::vector<std::int32_t> loaded;  // Numero of the records after the load
    // The retry argument expected in each call; its length is also the number of calls expected.
    std::vector<std::uint8_t> retries;
  };
  // The table holds Numero 2 and the stream brings 1, 2 and 3. Skipping loses only the stream's 2
  // and leaves {1, 2, 3}; failing and aborting both stop before 3, but only failing raises. After
  // the retry collides again, the answer 200 is expected to end like a skip.
  const Case cases[] = {
      {{kRecordErrorSkip}, false, {1, 2, 3}, {0}},
      {{kRecordErrorFail}, true, {1, 2}, {0}},
      {{kRecordErrorAbort}, false, {1, 2}, {0}},
      // A retry repeats the same buffer, which collides again.
      {{kRecordErrorRetry, 200}, false, {1, 2, 3}, {0, 1}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(round);
    // A new table for each case, so records loaded in one round cannot collide in the next.
    const std::string name = "Codigos" + std::to_string(round++);
    CreateTable(name,
                MakeDefinition({TFieldDef("Nombre", ftString, 20), TFieldDef("Numero", ftInteger)},
                               {TIndexDef("", {1}), TIndexDef("PorNumero", {2}, true)}));
    auto t = Open(name);
    TRecordBuffer r(*t);
    r.Clear();
    r.Text("Nombre", "Guardado");
    // The key the second stream record runs into, through the unique index PorNumero.
    r.Int("Numero", 2);
    t->AppendRecord(r.Span());

    TStreamBytes s;
    s.Header(engine, 2).Field(ftString, 21, "Nombre").Field(ftInteger, 4, "Numero");
    for (int i = 1; i <= 3; ++i) {
      // Zeroed on each pass, so all 21 bytes sent are defined.
      char text[21] = {};
      std::snprintf(text, sizeof text, "Nuevo %d", i);
      // Slot number 0 and status 2 make it an append, which is why the operation reported below is
      // kRecordOpAppend.
      s.Prefix(0, 10 + i, 2)
          .LE<std::uint8_t>(1)
          .Raw(text, 21)
          .LE<std::uint8_t>(1)
          .LE<std::int32_t>(i);
    }
    TRecordErrors errors{c.answers, {}, {}, {}};
    // Set after the record above was stored, so what is logged comes from the load alone.
    t->SetServerCallback(&AnswerRecordError, &errors);
    bool raised = false;
    try {
      TTableMaintenance::For(*t)->LoadFromStream(s.bytes, 0, false, TTableStreams::kStreamChanges);
    } catch (const EQuarixEngineError& e) {
      raised = true;
      EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
    }
    EXPECT_EQ(raised, c.raises);
    // Builds a vector of as many equal codes as calls are expected, checking the number of calls
    // and their codes at once.
    EXPECT_EQ(errors.errorCodes, std::vector<std::int32_t>(c.retries.size(), QUARIX_KEYVIOL));
    EXPECT_EQ(errors.retries, c.retries);
    EXPECT_EQ(errors.operations, std::vector<std::uint8_t>(c.retries.size(), kRecordOpAppend));
    std::vector<std::int32_t> numbers;
    for (const auto& record : ReadAll(*t)) {
      r.Bytes() = record;
      numbers.push_back(r.GetInt("Numero"));
    }
    // The case is about which records arrived, not their reading order.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, c.loaded);
    EXPECT_EQ(t->GetRecordCount(), static_cast<std::int32_t>(c.loaded.size()));
  }
}

// Without a callback a record error fails the load as before.
TEST_F(StreamsTest, ChangesModeWithoutCallbackRaisesTheRecordError) {
  CreateTable("Codigos",
              MakeDefinition({TFieldDef("Nombre", ftString, 20), TFieldDef("Numero", ftInteger)},
                             {TIndexDef("", {1}), TIndexDef("PorNumero", {2}, true)}));
  auto t = Open("Codigos");
  TStreamBytes s;
  s.Header(engine, 1).Field(ftInteger, 4, "Numero");
  // Both records carry Numero 5, so the collision is between two records of the same stream.
  s.Prefix(0, 1, 2).LE<std::uint8_t>(1).LE<std::int32_t>(5);
  s.Prefix(0, 2, 2).LE<std::uint8_t>(1).LE<std::int32_t>(5);
  try {
    TTableMaintenance::For(*t)->LoadFromStream(s.bytes, 0, false, TTableStreams::kStreamChanges);
    ADD_FAILURE() << "duplicate key loaded";
  } catch (const EQuarixEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), QUARIX_KEYVIOL);
  }
  // The first record was stored before the second failed, and it stays.
  EXPECT_EQ(t->GetRecordCount(), 1);
}

}  // namespace quarix
