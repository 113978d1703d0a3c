// Creating tables from definitions, the definition checks, and the
// operations that delete, rename, empty, optimise, copy and alter tables.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "cursor_test_helpers.h"
#include "engine/core/error_codes.h"
#include "engine/cursor/maintenance/table_create.h"
#include "engine/cursor/maintenance/table_maintenance.h"

namespace quarix {

namespace {

// Runs the action and turns a thrown engine error into its code, so success and failure can be
// compared in the same EXPECT_EQ. A normal return counts as QUARIX_NONE. An exception of another
// type is not caught here and fails the test that called it.
template <typename F>
TErrorCode ErrorOf(F&& action) {
  try {
    action();
  } catch (const EQuarixEngineError& e) {
    return e.ErrorCode();
  }
  return QUARIX_NONE;
}

// Definitions as a caller writes them: no offsets, no key sizes.
TTableDefinition Plain(const std::vector<TFieldDef>& fields,
                       const std::vector<TIndexDef>& indexes = {}) {
  // The index list goes in empty and the indexes are appended below by hand, so their KeySize and
  // FieldCount keep the defaults of TIndexDesc and the engine has to work them out.
  TTableDefinition d = MakeDefinition(fields, {});
  for (TFieldDesc& f : d.Fields) f.RecordOffset = 0;
  for (const TIndexDef& def : indexes) {
    TIndexDesc desc;
    desc.Name = def.Name;
    desc.Unique = def.Unique;
    desc.CaseInsensitive = def.CaseInsensitive;
    // Field numbers count from 1 and fill the key from position 0. Positions past the last field
    // keep their default, which ends the key.
    for (std::size_t k = 0; k < def.Fields.size(); ++k) desc.FieldNumbers[k] = def.Fields[k];
    d.Indexes.push_back(desc);
  }
  return d;
}

// The tests change this definition by position: Fields[0] to Fields[2] are Id, Nombre and Importe
// with field numbers 1 to 3, Indexes[0] is the unnamed unique primary index on Id, and Indexes[1]
// is the non-unique PorNombre. Reordering anything here changes what those tests do.
TTableDefinition Accounts() {
  return Plain({{"Id", ftInteger}, {"Nombre", ftString, 24}, {"Importe", ftInteger}},
               {{"", {1}, true}, {"PorNombre", {2}}});
}

// Stands in for a user who is asked about data loss: it records each question and gives the
// answers set beforehand in the two flags. The cursor gets a raw pointer to it, so the tests
// declare the log before the cursor and it is destroyed after it.
struct TLossLog {
  std::vector<std::pair<std::uint8_t, std::string>> calls;
  // With the defaults the operation accepts the loss and goes on asking, so the number of calls
  // equals the number of losses. Setting keepGoing to false makes the first loss stop the
  // operation.
  bool keepGoing = true;
  bool stopAsking = false;
  // Static, so that it can be passed as a plain callback; the log itself travels through the data
  // pointer given to SetDataLostCallback.
  static void Answer(void* data, std::uint8_t cause, std::string_view context, bool& go,
                     bool& stop) {
    auto* log = static_cast<TLossLog*>(data);
    // The context arrives as a view, so it is copied into a string that stays valid after the
    // callback returns.
    log->calls.emplace_back(cause, std::string(context));
    go = log->keepGoing;
    stop = log->stopAsking;
  }
};

class CreateAlterTest : public CursorTest {
 protected:
  // Gives a cursor that names a table without opening it, which is what creating, renaming,
  // deleting and altering work on here. Exclusive is the default because creating and optimising
  // are refused with QUARIX_NEEDEXCLACCESS without it.
  std::unique_ptr<TDataCursor> Closed(const std::string& name, bool exclusive = true) {
    auto c = std::make_unique<TDataCursor>(*directory);
    c->SetTableName(name);
    c->SetExclusive(exclusive);
    return c;
  }

  // The temporary cursor lives until the end of the statement, so it is there for the whole of
  // CreateTable and gone before the next call opens the table.
  void Create(const std::string& name, const TTableDefinition& d, bool replace = false) {
    TTableMaintenance::For(*Closed(name))->CreateTable(d, replace);
  }

  // Accounts with ids 1..count, names "N<id>" and amounts id * 10.
  void Fill(const std::string& name, int count) {
    auto c = Open(name, true);
    TRecordBuffer r(*c);
    for (int i = 1; i <= count; ++i) {
      // The same buffer serves all records; clearing it keeps values of the previous record out of
      // the next, including fields that are not set here.
      r.Clear();
      r.Int("Id", i).Text("Nombre", "N" + std::to_string(i)).Int("Importe", i * 10);
      c->AppendRecord(r.Span());
    }
  }

  // Id -> (name, amount) of every record, read in primary order.
  std::map<std::int32_t, std::pair<std::string, std::int32_t>> Contents(const std::string& name) {
    // Tests take this map before and after an operation and compare the two, which checks ids,
    // names and amounts at once. Two records with the same Id would share one entry, so the size
    // counts distinct ids.
    std::map<std::int32_t, std::pair<std::string, std::int32_t>> out;
    auto c = Open(name);
    TRecordBuffer r(*c);
    // Places the cursor before the first record, so the first GetNextRecord returns that record
    // instead of skipping it.
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE)
      out[r.GetInt("Id")] = {r.GetText("Nombre"), r.GetInt("Importe")};
    return out;
  }

  bool Exists(const std::string& file) const { return std::filesystem::exists(folder.File(file)); }

  // The data file with its change counter and last-update time blanked:
  // both move whenever any file of the table changes, so that other
  // sessions know to read it again.
  std::vector<char> DataBytes(const std::string& name) const {
    std::vector<char> bytes = Bytes(name + ".dat");
    constexpr std::size_t kChangeCount = 0;
    constexpr std::size_t kLastUpdate = 63;
    // A file shorter than 71 bytes (63 + 8) comes back as it is, because blanking the time would
    // write past the end of the vector.
    if (bytes.size() < kLastUpdate + 8) return bytes;
    std::fill_n(bytes.begin() + kChangeCount, 4, 0);
    std::fill_n(bytes.begin() + kLastUpdate, 8, 0);
    return bytes;
  }

  // Reads in binary mode, so the bytes arrive without newline translation. A file that cannot be
  // opened gives an empty vector, not an error; check Exists as well where absence matters.
  std::vector<char> Bytes(const std::string& file) const {
    std::ifstream in(folder.File(file), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// Every index of the table is a sound tree holding every record once.
void CheckTree(TDataCursor& cursor) {
  TTreeCheck check(cursor);
  // The loop below switches indexes, so the current one is kept and put back at the end for
  // callers that go on using the cursor.
  const std::uint8_t current = cursor.GetIndexNo();
  // Index 0 is the primary and GetIndexCount counts the secondary ones, hence the inclusive bound:
  // Accounts has a count of 1 and two trees to check.
  for (std::uint32_t i = 0; i <= cursor.GetIndexCount(); ++i) {
    cursor.SwitchToIndex(static_cast<std::uint8_t>(i));
    check.CheckIndex();
    EXPECT_EQ(check.records.size(), static_cast<std::size_t>(cursor.GetTotalRecordCount()));
  }
  check.CheckFreePages(cursor.Table());
  cursor.SwitchToIndex(current);
}

}  // namespace

TEST_F(CreateAlterTest, EveryFieldTypeAndTwoIndexesReadBackAsCreated) {
  TTableDefinition d = Plain({{"Texto", ftString, 100},
                              {"Fecha", ftDate},
                              {"Nota", ftBlob, 0, fstMemo},
                              {"Activo", ftBoolean},
                              {"Corto", ftSmallInt},
                              {"Entero", ftInteger},
                              {"Contador", ftInteger, 0, fstAutoInc},
                              {"Real", ftFloat},
                              {"Decimal", ftBCD},
                              {"Bytes", ftBytes, 10},
                              {"Hora", ftTime},
                              {"Marca", ftTimeStamp},
                              {"Palabra", ftWord},
                              {"Varios", ftVarBytes, 20},
                              {"Grande", ftLargeInt},
                              {"Ancho", ftString, 256, fstWide}},
                             {{"", {1}, true}, {"PorFecha", {2, 6}}});
  // Positions are one less than field numbers: Fields[8] is Decimal, number 9, and Fields[5] is
  // Entero, number 6.
  d.Fields[8].Scale = 2;
  d.Fields[5].DefaultValue = "7";
  // The blanks check that names are trimmed before they are stored: the table must give back
  // "Texto".
  d.Fields[0].Name = "  Texto  ";
  d.Info.Description = "Diario";
  Create("Tipos", d);

  auto c = Open("Tipos");
  const TTableDefinition back = TTableCreate(*c).GetTableDefinition();
  ASSERT_EQ(back.Fields.size(), d.Fields.size());
  // Recomputes the layout independently: the first field starts right after the record header, and
  // each one takes its physical size plus one more byte. A gap or overlap shows up at the first
  // field whose offset differs.
  std::uint32_t offset = kRecordHeaderSize;
  for (std::size_t i = 0; i < d.Fields.size(); ++i) {
    const TFieldDesc& f = back.Fields[i];
    EXPECT_EQ(f.Name, i == 0 ? "Texto" : d.Fields[i].Name);
    EXPECT_EQ(f.FieldType, d.Fields[i].FieldType) << f.Name;
    EXPECT_EQ(f.SubType, d.Fields[i].SubType) << f.Name;
    EXPECT_EQ(f.FieldNo, i + 1);
    EXPECT_EQ(f.RecordOffset, offset) << f.Name;
    offset += f.PhysicalSize + 1u;
  }
  EXPECT_EQ(back.Fields[8].Scale, 2);
  EXPECT_EQ(back.Fields[5].DefaultValue, "7");
  EXPECT_EQ(back.Info.Description, "Diario");
  // The record may be longer than the sum of its fields, but it must not end before the last one
  // does.
  EXPECT_GE(c->GetRecordSize(), offset);

  // The primary index carries no name and is unique; its key is the field's
  // key with the presence byte; a non-unique index adds the RecordID.
  ASSERT_EQ(back.Indexes.size(), 2u);
  EXPECT_TRUE(back.Indexes[0].Name.empty());
  EXPECT_TRUE(back.Indexes[0].Unique);
  EXPECT_EQ(back.Indexes[0].KeySize, GetKeyFieldSize(back.Fields[0]) + 1);
  EXPECT_EQ(back.Indexes[1].Name, "PorFecha");
  // Fields 2 and 6 form this key, so it holds the keys of Fecha and Entero with one presence byte
  // each, followed by the 4 bytes of the RecordID.
  EXPECT_EQ(back.Indexes[1].KeySize,
            GetKeyFieldSize(back.Fields[1]) + 1 + GetKeyFieldSize(back.Fields[5]) + 1 + 4);
  EXPECT_EQ(back.Indexes[1].FieldCount, 2);

  // A record round-trips through the created layout.
  c.reset();
  auto w = Open("Tipos", true);
  TRecordBuffer r(*w);
  r.Text("Texto", "uno").Int("Entero", 3);
  w->AppendRecord(r.Span());
  // Empties the buffer so that the values checked below come from the table and are not left over
  // from the append.
  r.Clear();
  w->SetToBegin();
  ASSERT_EQ(w->GetNextRecord(r.Span()), QUARIX_NONE);
  EXPECT_EQ(r.GetText("Texto"), "uno");
  // Contador was not set before the append; as an auto-increment field it received its first
  // value, 1, from the engine.
  EXPECT_EQ(r.GetInt("Contador"), 1);
}

// Each case applies one change to a fresh Accounts definition and expects one error code. Limits
// are mostly tested in pairs, the last accepted value and the first refused one, so moving a limit
// in the engine breaks the matching pair.
TEST_F(CreateAlterTest, DefinitionErrorsCarryTheirCodes) {
  using TChange = std::function<void(TTableDefinition&)>;
  auto many = [](std::size_t n) {
    // Captured by value, since the returned lambda runs long after the call to many has ended.
    return [n](TTableDefinition& d) {
      d.Fields.clear();
      for (std::size_t i = 0; i < n; ++i) {
        TFieldDesc f;
        f.FieldNo = static_cast<std::uint16_t>(i + 1);
        f.Name = "F" + std::to_string(i);
        f.FieldType = ftBoolean;
        d.Fields.push_back(f);
      }
      // The indexes of Accounts refer to fields that have just been replaced, or that do not exist
      // when n is 0. Without them the outcome depends on the number of fields alone.
      d.Indexes.clear();
    };
  };
  // Makes a change that appends one single-field index to the definition. PorNombre is already
  // there, so "PORNOMBRE" also tests that index names are compared without regard to case.
  auto secondary = [](std::string name, std::int16_t field) {
    return [name, field](TTableDefinition& d) {
      TIndexDesc x;
      x.Name = name;
      x.FieldNumbers[0] = field;
      d.Indexes.push_back(x);
    };
  };
  const struct {
    const char* what;
    TChange change;
    TErrorCode code;
  } cases[] = {
      {"unchanged", [](TTableDefinition&) {}, QUARIX_NONE},
      {"1024 fields", many(1024), QUARIX_NONE},
      {"1025 fields", many(1025), QUARIX_FLDLIMIT},
      {"no fields", many(0), QUARIX_FLDLIMIT},
      {"page 1024", [](TTableDefinition& d) { d.Info.IndexPageSize = 1024; }, QUARIX_NONE},
      {"page 1023 rounds up", [](TTableDefinition& d) { d.Info.IndexPageSize = 1023; },
       QUARIX_NONE},
      {"page 16384", [](TTableDefinition& d) { d.Info.IndexPageSize = 16384; }, QUARIX_NONE},
      {"page 16385", [](TTableDefinition& d) { d.Info.IndexPageSize = 16385; }, QUARIX_INDEXLIMIT},
      {"page 512", [](TTableDefinition& d) { d.Info.IndexPageSize = 512; }, QUARIX_INDEXLIMIT},
      {"block 57 rounds up", [](TTableDefinition& d) { d.Info.BlobBlockSize = 57; }, QUARIX_NONE},
      {"block 60", [](TTableDefinition& d) { d.Info.BlobBlockSize = 60; }, QUARIX_NONE},
      {"block 56", [](TTableDefinition& d) { d.Info.BlobBlockSize = 56; }, QUARIX_BLOBLIMIT},
      {"block 65537", [](TTableDefinition& d) { d.Info.BlobBlockSize = 65537; }, QUARIX_BLOBLIMIT},
      {"RecordId with blanks", [](TTableDefinition& d) { d.Fields[1].Name = " recordid "; },
       QUARIX_INVALIDFIELDNAME},
      {"RecordHash", [](TTableDefinition& d) { d.Fields[1].Name = "RECORDHASH"; },
       QUARIX_INVALIDFIELDNAME},
      {"digit first", [](TTableDefinition& d) { d.Fields[1].Name = "1Nombre"; },
       QUARIX_INVALIDFIELDNAME},
      {"empty name", [](TTableDefinition& d) { d.Fields[1].Name = "   "; },
       QUARIX_INVALIDFIELDNAME},
      {"underscore first", [](TTableDefinition& d) { d.Fields[1].Name = "_Nombre"; }, QUARIX_NONE},
      {"same name in other case", [](TTableDefinition& d) { d.Fields[2].Name = "NOMBRE"; },
       QUARIX_INVALIDFIELDNAME},
      {"same field number", [](TTableDefinition& d) { d.Fields[2].FieldNo = 2; },
       QUARIX_INVALIDFLDTYPE},
      {"type 0", [](TTableDefinition& d) { d.Fields[2].FieldType = 0; }, QUARIX_INVALIDFLDTYPE},
      {"string size 0", [](TTableDefinition& d) { d.Fields[1].Size = 0; }, QUARIX_INVALIDFLDTYPE},
      {"string size 513", [](TTableDefinition& d) { d.Fields[1].Size = 513; },
       QUARIX_INVALIDFLDTYPE},
      {"wide 256",
       [](TTableDefinition& d) {
         // A wide string reaches its limit at 256, while a plain one is refused at 513 in the case
         // above, so the subtype has to be taken into account when the size is checked.
         d.Fields[1].SubType = fstWide;
         d.Fields[1].Size = 256;
       },
       QUARIX_NONE},
      {"wide 257",
       [](TTableDefinition& d) {
         d.Fields[1].SubType = fstWide;
         d.Fields[1].Size = 257;
       },
       QUARIX_INVALIDFLDTYPE},
      {"bad default", [](TTableDefinition& d) { d.Fields[2].DefaultValue = "mucho"; },
       QUARIX_INVALIDVCHKSTRUCT},
      {"bad minimum", [](TTableDefinition& d) { d.Fields[2].MinValue = "1.5.7"; },
       QUARIX_INVALIDVCHKSTRUCT},
      {"compression outside BLOB", [](TTableDefinition& d) { d.Fields[2].CompressionLevel = 1; },
       QUARIX_INVALIDFLDTYPE},
      {"computed field", [](TTableDefinition& d) { d.Fields[2].Computed = true; },
       QUARIX_INVALIDFLDTYPE},
      {"encrypted without password", [](TTableDefinition& d) { d.Info.Encrypted = true; },
       QUARIX_INVALIDPASSWORD},
      {"locale not installed", [](TTableDefinition& d) { d.Info.LocaleID = 0x7FFF1234; },
       QUARIX_CANNOTLOADLDDRV},
      {"index name digit first", secondary("9Indice", 2), QUARIX_INVALIDINDEXNAME},
      {"index name twice", secondary("PORNOMBRE", 3), QUARIX_INDEXEXISTS},
      {"index on a missing field", secondary("PorNada", 9), QUARIX_INVALIDIDXDESC},
      {"gap in key fields",
       [](TTableDefinition& d) {
         // A zero ends the list of key fields. Field 3 after that zero must be reported, because
         // ignoring it would silently create an index with a shorter key than the caller asked
         // for.
         d.Indexes[1].FieldNumbers[1] = 0;
         d.Indexes[1].FieldNumbers[2] = 3;
       },
       QUARIX_INVALIDIDXDESC},
      {"index on a BLOB",
       [](TTableDefinition& d) {
         // Adds a valid memo as field 4, so that the index on it is the only thing left to refuse.
         // Memos can be reached by a full-text index, as the check after the loop shows, but not
         // by an ordinary one.
         TFieldDesc memo;
         memo.FieldNo = 4;
         memo.Name = "Nota";
         memo.FieldType = ftBlob;
         memo.SubType = fstMemo;
         d.Fields.push_back(memo);
         TIndexDesc x;
         x.Name = "PorNota";
         x.FieldNumbers[0] = 4;
         d.Indexes.push_back(x);
       },
       QUARIX_SEARCHCOLREQD},
      {"full text on an integer",
       [](TTableDefinition& d) {
         // FullTextIndex is empty until a descriptor is assigned, so the assignment has to come
         // before its field numbers are reached through the arrow.
         d.FullTextIndex = TIndexDesc{};
         d.FullTextIndex->FieldNumbers[0] = 3;
       },
       QUARIX_SEARCHCOLREQD},
      {"full text on a string",
       [](TTableDefinition& d) {
         d.FullTextIndex = TIndexDesc{};
         d.FullTextIndex->FieldNumbers[0] = 2;
       },
       QUARIX_NONE},
      {"key too big for the page",
       [](TTableDefinition& d) {
         // Each value is accepted by itself; the combination fails. The key of PorNombre becomes
         // 400 + 1 + 1 + 4 = 406 bytes, with the presence byte and the RecordID, which is too much
         // for a page of 1024.
         d.Info.IndexPageSize = 1024;
         d.Fields[1].Size = 400;
       },
       QUARIX_INVALIDKEY},
      {"31 secondary indexes",
       [](TTableDefinition& d) {
         // Accounts already has PorNombre, so 30 more make 31 secondary indexes. Their names
         // differ, which keeps the duplicate-name error from hiding the limit.
         for (int i = 0; i < 30; ++i) {
           TIndexDesc x;
           x.Name = "I" + std::to_string(i);
           x.FieldNumbers[0] = 3;
           d.Indexes.push_back(x);
         }
       },
       QUARIX_INDEXLIMIT},
  };
  for (const auto& c : cases) {
    TTableDefinition d = Accounts();
    c.change(d);
    // Replace is needed because an accepted case leaves the table Prueba behind, and the next
    // accepted one would otherwise end in QUARIX_TABLEEXISTS.
    EXPECT_EQ(ErrorOf([&] { Create("Prueba", d, true); }), c.code) << c.what;
  }

  // A full-text index on a memo passes and is named and sized by the engine.
  TTableDefinition memo = Plain({{"Nota", ftBlob, 0, fstMemo}});
  memo.FullTextIndex = TIndexDesc{};
  memo.FullTextIndex->FieldNumbers[0] = 1;
  auto cursor = Closed("Prueba");
  // The check completes the definition in place, so the same object is inspected afterwards for
  // what was filled in.
  TTableCreate(*cursor).CheckTableDefinition(memo, true);
  EXPECT_EQ(memo.FullTextIndex->KeySize, 68);
  EXPECT_EQ(memo.FullTextIndex->FieldCount, 1);
  // The definition had no index at all; the check supplied a primary index over the RecordID. That
  // is also why the 1024-field case passes without indexes.
  EXPECT_TRUE(memo.Indexes[0].FieldNumbers[0] == kRecordIDFieldNo);
}

TEST_F(CreateAlterTest, CreatingAnExistingTableNeedsReplaceAndExclusiveAccess) {
  Create("Cuentas", Accounts());
  Fill("Cuentas", 3);
  EXPECT_EQ(ErrorOf([&] { Create("Cuentas", Accounts()); }), QUARIX_TABLEEXISTS);
  // The refusal has to come before anything is written: all three records are still there.
  EXPECT_EQ(Contents("Cuentas").size(), 3u);
  EXPECT_EQ(ErrorOf([&] {
              TTableMaintenance::For(*Closed("Otra", false))->CreateTable(Accounts(), false);
            }),
            QUARIX_NEEDEXCLACCESS);
  // The lack of exclusive access is noticed before any file is made, so a refused create leaves no
  // data file behind.
  EXPECT_FALSE(Exists("Otra.dat"));
  // Replacing starts a new table; the three old records are not carried over, even though the
  // definition is the same.
  Create("Cuentas", Accounts(), true);
  EXPECT_TRUE(Contents("Cuentas").empty());
}

// Checks the page size chosen when the definition gives none. The expected values put the steps
// right after keys of 256 and 512 bytes, and each step is tested on both sides.
TEST_F(CreateAlterTest, DefaultIndexPageSizeFollowsTheLongestKey) {
  // A string of declared size n has a key of n + 1 bytes and a presence
  // byte: the primary key of size 254 is 256 bytes.
  auto pageFor = [](std::uint16_t size, bool secondary) {
    std::vector<TFieldDesc> fields(1);
    fields[0].FieldNo = 1;
    fields[0].FieldType = ftString;
    fields[0].Size = size;
    // Fills in the physical size from type and declared size. It has to run before key sizes are
    // computed, here as well as for the probe below.
    SetPhysicalFieldSize(fields[0]);
    std::vector<TIndexDesc> indexes(1);
    indexes[0].FieldNumbers[0] = 1;
    // The copy takes the position of a secondary index and is not unique. With size 251 its key is
    // 251 + 2 + 4 = 257 bytes, while the primary key has 253, so the secondary alone pushes the
    // page to 8192.
    if (secondary) indexes.push_back(indexes[0]);
    return TTableCreate::DefaultIndexPageSize(indexes, fields);
  };
  TFieldDesc probe;
  probe.FieldType = ftString;
  probe.Size = 254;
  SetPhysicalFieldSize(probe);
  // Confirms the arithmetic the cases below rest on: 254 + 1 + 1 = 256. If key sizes change, the
  // test stops here and not at a puzzling page size.
  ASSERT_EQ(GetKeyFieldSize(probe) + 1, 256);
  // The key has exactly 256 bytes and still gets the smallest page expected here; size 255 makes
  // it 257 and doubles the page.
  EXPECT_EQ(pageFor(254, false), 4096);
  EXPECT_EQ(pageFor(255, false), 8192);
  // A non-unique secondary adds the RecordID to its key.
  EXPECT_EQ(pageFor(251, true), 8192);
  // 510 + 2 = 512 bytes is the last key for a page of 8192. Size 511 gives 513 and moves on to
  // 16384.
  EXPECT_EQ(pageFor(510, false), 8192);
  EXPECT_EQ(pageFor(511, false), 16384);
}

TEST_F(CreateAlterTest, DeleteRenameAndEmptyRespectTheTableBeingInUse) {
  Create("Cuentas", Accounts());
  Fill("Cuentas", 5);

  // Holds the table open so that a second cursor finds the files in use. The error depends on who
  // has it open: another cursor gives QUARIX_OSEACCES, the calling cursor itself QUARIX_TABLEOPEN.
  auto user = Open("Cuentas");
  EXPECT_EQ(ErrorOf([&] { TTableMaintenance::For(*Closed("Cuentas"))->RenameTable("Diario"); }),
            QUARIX_OSEACCES);
  EXPECT_EQ(ErrorOf([&] { TTableMaintenance::For(*Closed("Cuentas"))->DeleteTable(); }),
            QUARIX_OSEACCES);
  EXPECT_EQ(ErrorOf([&] { TTableMaintenance::For(*user)->DeleteTable(); }), QUARIX_TABLEOPEN);
  // Emptying needs the table to itself.
  EXPECT_EQ(ErrorOf([&] { TTableMaintenance::For(*user)->EmptyTable(); }), QUARIX_NEEDEXCLACCESS);
  // Closes the table; the rename below would otherwise fail just as the first attempt did.
  user.reset();

  TTableMaintenance::For(*Closed("Cuentas"))->RenameTable("Diario");
  EXPECT_FALSE(Exists("Cuentas.dat"));
  EXPECT_EQ(Contents("Diario").size(), 5u);

  {
    auto c = Open("Diario", true);
    // Unlike delete and rename, emptying works on an open cursor, which stays usable: it stands at
    // both ends of an empty table and accepts a new record at once.
    TTableMaintenance::For(*c)->EmptyTable();
    EXPECT_TRUE(c->IsBOF() && c->IsEOF());
    EXPECT_EQ(c->GetRecordCount(), 0);
    TRecordBuffer r(*c);
    r.Int("Id", 1).Text("Nombre", "otra vez");
    c->AppendRecord(r.Span());
    EXPECT_EQ(c->GetRecordCount(), 1);
  }
  EXPECT_EQ(Contents("Diario").at(1).first, "otra vez");

  TTableMaintenance::For(*Closed("Diario"))->DeleteTable();
  EXPECT_FALSE(Exists("Diario.dat"));
  // A missing table gives its own code, so callers can tell it apart from a table in use.
  EXPECT_EQ(ErrorOf([&] { TTableMaintenance::For(*Closed("Diario"))->DeleteTable(); }),
            QUARIX_OSENOENT);
  EXPECT_EQ(ErrorOf([&] { TTableMaintenance::For(*Closed("Nada"))->RenameTable("Algo"); }),
            QUARIX_OSENOENT);

  // A file that is not a table is neither deleted nor renamed.
  TempFolder::Write(folder.File("Falsa.dat"), std::string(4096, 'x'));
  // The file has a table's extension but only the letter x inside. Its signature is checked before
  // the file is removed, so it survives the failed delete.
  EXPECT_EQ(ErrorOf([&] { TTableMaintenance::For(*Closed("Falsa"))->DeleteTable(); }),
            QUARIX_BADSIGNATURE);
  EXPECT_TRUE(Exists("Falsa.dat"));
}

TEST_F(CreateAlterTest, OptimiseKeepsTheRecordsAndShrinksTheFiles) {
  Create("Cuentas", Accounts());
  Fill("Cuentas", 200);
  std::map<std::int32_t, std::int32_t> ids;
  {
    auto c = Open("Cuentas", true);
    TRecordBuffer r(*c);
    for (int id = 1; id <= 200; ++id) {
      r.Clear();
      r.Int("Id", id);
      // The buffer is both the key and the target: it goes in with just the Id and comes back with
      // the whole record, RecordID included, which the delete and the map below rely on.
      ASSERT_TRUE(c->FindKey(false, r.Span(), r.Span(), 0, false, 0));
      // Of 200 records the multiples of 4 stay, which leaves 50 and deletes 150. The RecordIDs of
      // the survivors are kept to show later that optimising did not renumber them.
      if (id % 4 != 0)
        c->DeleteRecord(r.Span());
      else
        ids[id] = r.RecordID();
    }
  }
  const auto before = Contents("Cuentas");
  // Measured after the deletions and with the table closed, so a smaller file later on is due to
  // optimising alone.
  const auto dataSize = std::filesystem::file_size(folder.File("Cuentas.dat"));

  EXPECT_EQ(ErrorOf([&] {
              TTableMaintenance::For(*Closed("Cuentas", false))->OptimizeTable("", false, false);
            }),
            QUARIX_NEEDEXCLACCESS);
  EXPECT_EQ(ErrorOf([&] {
              TTableMaintenance::For(*Closed("Cuentas"))->OptimizeTable("PorNada", false, false);
            }),
            QUARIX_INVALIDINDEXNAME);

  auto c = Closed("Cuentas");
  std::vector<std::uint16_t> progress;
  // Four steps over 50 records are 12.5 records each, so a report falls due at the 13th record and
  // then after every 13.
  session->SetProgressSteps(4);
  c->SetProgressCallback(
      [](void* data, std::uint16_t p) {
        static_cast<std::vector<std::uint16_t>*>(data)->push_back(p);
      },
      &progress);
  // The result is the number of records kept. The second argument suppresses the backup; it is
  // false here, and the .dbk and .ibk files are expected below.
  EXPECT_EQ(TTableMaintenance::For(*c)->OptimizeTable("PorNombre", false, true), 50);
  // 50 records in steps of 25 percent: reports at 13, 26 and 39 records.
  EXPECT_EQ(progress, (std::vector<std::uint16_t>{26, 52, 78, 100}));
  EXPECT_FALSE(c->IsOpen());

  EXPECT_EQ(Contents("Cuentas"), before);
  EXPECT_LT(std::filesystem::file_size(folder.File("Cuentas.dat")), dataSize);
  EXPECT_TRUE(Exists("Cuentas.dbk"));
  EXPECT_TRUE(Exists("Cuentas.ibk"));
  {
    auto o = Open("Cuentas", true);
    // The physical count equals the number of live records, so no deleted slots were carried into
    // the new file.
    EXPECT_EQ(o->GetPhysicalRecordCount(), 50);
    TRecordBuffer r(*o);
    o->SetToBegin();
    while (o->GetNextRecord(r.Span()) == QUARIX_NONE)
      EXPECT_EQ(r.RecordID(), ids.at(r.GetInt("Id")));
    // New records continue after the old RecordIDs.
    r.Clear();
    r.Int("Id", 1000);
    o->AppendRecord(r.Span());
    r.Clear();
    r.Int("Id", 1000);
    ASSERT_TRUE(o->FindKey(false, r.Span(), r.Span(), 0, false, 0));
    // Numbering goes on from the highest RecordID ever given, 200, and not from the 50 records
    // left. Starting at 51 would collide with survivors such as 52.
    EXPECT_EQ(r.RecordID(), 201);
    CheckTree(*o);
  }

  // An empty table is optimised too, and without backup leaves no files.
  std::filesystem::remove(folder.File("Cuentas.dbk"));
  std::filesystem::remove(folder.File("Cuentas.ibk"));
  // The temporary cursor closes at the end of the statement, which frees the table for the
  // exclusive optimise on the next line.
  TTableMaintenance::For(*Open("Cuentas", true))->EmptyTable();
  EXPECT_EQ(TTableMaintenance::For(*Closed("Cuentas"))->OptimizeTable("", true, false), 0);
  EXPECT_FALSE(Exists("Cuentas.dbk"));
  EXPECT_TRUE(Contents("Cuentas").empty());
}

TEST_F(CreateAlterTest, CopyWritesTheVisibleRecordsByteForByte) {
  TTableDefinition d = Accounts();
  // Adds a memo as field 4, behind the fields of Accounts. Fill leaves it unset, so the copy also
  // meets records with an empty BLOB.
  d.Fields.push_back(TFieldDesc{});
  d.Fields.back().FieldNo = 4;
  d.Fields.back().Name = "Nota";
  d.Fields.back().FieldType = ftBlob;
  d.Fields.back().SubType = fstMemo;
  Create("Cuentas", d);
  Fill("Cuentas", 30);
  TempFolder other;
  ASSERT_TRUE(other.ok());

  auto c = Open("Cuentas");
  // The third argument decides whether the indexes go along: Copia is checked for PorNombre below,
  // while Parte, copied with false, must come out without it.
  TTableMaintenance::For(*c)->CopyTable(other.path(), "Copia", true, false);
  EXPECT_TRUE(c->IsOpen());
  // A range limits the copy to what the cursor shows.
  TRecordBuffer low(*c), high(*c);
  low.Int("Id", 11);
  high.Int("Id", 20);
  // One key field counts on each side and both ends are included, so ids 11 to 20 stay visible and
  // Parte must hold 10 records.
  c->SetRange(false, low.Span(), 1, high.Span(), 1);
  TTableMaintenance::For(*c)->CopyTable("", "Parte", false, false);

  TDataDirectory* there = session->OpenDataDirectory("Otra", other.path());
  auto copy = Open("Copia", false, there);
  EXPECT_EQ(copy->GetIndexCount(), 1u);
  EXPECT_EQ(copy->GetIndexDesc(1).Name, "PorNombre");
  // The range was still in force for the second copy. Without this reset the comparison would see
  // 10 records of the source against 30 of the copy.
  c->ResetRange();
  c->SetToBegin();
  copy->SetToBegin();
  std::vector<std::uint8_t> a(c->GetRecordSize()), b(copy->GetRecordSize());
  int n = 0;
  while (c->GetNextRecord(a) == QUARIX_NONE) {
    ASSERT_EQ(copy->GetNextRecord(b), QUARIX_NONE);
    EXPECT_EQ(TDataCursor::GetRecordID(a), TDataCursor::GetRecordID(b));
    // Field bytes are the same, up to the BLOB reference.
    const TFieldDesc& memo = c->GetTableFieldDesc(4);
    // The compared bytes run from the end of the record header to the start of the memo, so they
    // cover Id, Nombre and Importe. The RecordID lies outside them and is compared separately
    // above.
    EXPECT_TRUE(std::equal(a.begin() + kRecordHeaderSize, a.begin() + memo.RecordOffset,
                           b.begin() + kRecordHeaderSize));
    ++n;
  }
  // Guards the loop: had it ended early or not run at all, the comparisons inside would have
  // passed unnoticed.
  EXPECT_EQ(n, 30);
  copy.reset();

  auto part = Open("Parte");
  EXPECT_EQ(part->GetRecordCount(), 10);
  // Without its indexes the copy falls back on the default primary index, not the one on Id.
  EXPECT_TRUE(part->HasDefaultPrimaryIndex());
  EXPECT_EQ(part->GetIndexCount(), 0u);
  // The cursor on this directory was released above, before the directory it uses is closed.
  session->CloseDataDirectory(there);
}

TEST_F(CreateAlterTest, AlterAddsDropsAndRetypesFieldsKeepingTheData) {
  Create("Cuentas", Accounts());
  Fill("Cuentas", 20);
  TTableDefinition d = Accounts();
  // Drop Importe (3), add Saldo as a new number, widen Nombre and make Id
  // a float; a new index on the new field.
  d.Fields[1].Size = 40;
  // Id carries the primary index, so this change also converts the values of the key and rebuilds
  // that index.
  d.Fields[0].FieldType = ftFloat;
  d.Fields.pop_back();
  TFieldDesc saldo;
  // Old and new fields are matched by number, not by name or position. Number 7 does not occur in
  // the old table, so Saldo counts as new; 1 and 2 keep their data, and 3, which is now missing,
  // counts as dropped.
  saldo.FieldNo = 7;
  saldo.Name = "Saldo";
  saldo.FieldType = ftInteger;
  // Existing records have no value for the new field, so all 20 must receive this default.
  saldo.DefaultValue = "5";
  d.Fields.push_back(saldo);
  TIndexDesc bySaldo;
  bySaldo.Name = "PorSaldo";
  // The index uses the number from the definition. After the alter, fields are renumbered by
  // position, and both the field and this key entry must say 3.
  bySaldo.FieldNumbers[0] = 7;
  d.Indexes.push_back(bySaldo);

  TLossLog log;
  // Importe is lost in all 20 records, but one answer settles the matter. The default keepGoing
  // lets the operation continue.
  log.stopAsking = true;
  auto c = Closed("Cuentas");
  c->SetDataLostCallback(&TLossLog::Answer, &log);
  TTableMaintenance::For(*c)->AlterTable(d, false, false, true);
  // Dropping a field is a loss in every record, asked until stop asking.
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], (std::pair<std::uint8_t, std::string>{dlFieldDeletion, "Importe"}));
  EXPECT_TRUE(Exists("Cuentas.dbk"));

  auto o = Open("Cuentas");
  ASSERT_EQ(o->GetFieldCount(), 3);
  EXPECT_EQ(o->GetTableFieldDesc(3).Name, "Saldo");
  EXPECT_EQ(o->GetTableFieldDesc(3).FieldNo, 3);
  EXPECT_EQ(o->GetIndexDesc(2).FieldNumbers[0], 3);
  EXPECT_EQ(o->GetRecordCount(), 20);
  TRecordBuffer r(*o);
  o->SetToBegin();
  // Serves as both expected Id and record counter: it starts at 1 and must stand at 21 after 20
  // records in order.
  double expected = 1;
  while (o->GetNextRecord(r.Span()) == QUARIX_NONE) {
    const TFieldValue id = o->GetFieldValue(1, r.Span());
    ASSERT_FALSE(id.IsNull);
    // Id is now stored as a double, so its bytes are read directly and not through GetInt.
    EXPECT_EQ(LoadLE<double>(id.Bytes.data()), expected);
    EXPECT_EQ(r.GetText("Nombre"), "N" + std::to_string(static_cast<int>(expected)));
    EXPECT_EQ(r.GetInt("Saldo"), 5);
    expected += 1;
  }
  EXPECT_EQ(expected, 21);
  // Counting through the new index shows that it received all 20 records, though they share the
  // key value 5.
  o->SetIndexName("PorSaldo");
  EXPECT_EQ(o->GetRecordCount(), 20);
  CheckTree(*o);
}

TEST_F(CreateAlterTest, NarrowingReportsConversionLossAndHonoursTheAnswers) {
  Create("Cuentas", Accounts());
  Fill("Cuentas", 10);
  {
    auto c = Open("Cuentas", true);
    TRecordBuffer r(*c);
    // 70000 does not fit into 16 bits, whose largest signed value is 32767. The other ten amounts
    // reach 100 at most, so exactly one loss is expected.
    r.Int("Id", 11).Text("Nombre", "grande").Int("Importe", 70000);
    c->AppendRecord(r.Span());
  }
  const auto before = Contents("Cuentas");
  TTableDefinition narrow = Accounts();
  narrow.Fields[2].FieldType = ftSmallInt;

  // Stop: the table is left exactly as it was, and no work table remains.
  {
    TLossLog log;
    log.keepGoing = false;
    auto c = Closed("Cuentas");
    c->SetDataLostCallback(&TLossLog::Answer, &log);
    // A stop is not an error: the call returns normally, and what follows has to show that nothing
    // was changed.
    TTableMaintenance::For(*c)->AlterTable(narrow, false, false, true);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, dlFieldConversion);
    EXPECT_EQ(log.calls[0].second, "Importe");
    EXPECT_EQ(Contents("Cuentas"), before);
    EXPECT_EQ(Open("Cuentas")->GetTableFieldDesc(3).FieldType, ftInteger);
    EXPECT_FALSE(Exists("Cuentas.dbk"));
    std::size_t tables = 0;
    // Counts data files whatever their name, so a leftover work table is found without knowing
    // what it would be called.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      tables += entry.path().extension() == ".dat";
    EXPECT_EQ(tables, 1u);
  }
  // Continue: the value that does not fit becomes NULL, the others stay.
  {
    TLossLog log;
    auto c = Closed("Cuentas");
    c->SetDataLostCallback(&TLossLog::Answer, &log);
    TTableMaintenance::For(*c)->AlterTable(narrow, true, false, true);
    EXPECT_EQ(log.calls.size(), 1u);
    EXPECT_FALSE(Exists("Cuentas.dbk"));
    auto o = Open("Cuentas");
    EXPECT_EQ(o->GetTableFieldDesc(3).FieldType, ftSmallInt);
    TRecordBuffer r(*o);
    o->SetToBegin();
    int seen = 0;
    while (o->GetNextRecord(r.Span()) == QUARIX_NONE) {
      const TFieldValue v = o->GetFieldValue(3, r.Span());
      if (r.GetInt("Id") == 11) {
        // Only the value is lost, not the record: number 11 is still read, and the count of 11
        // below confirms it.
        EXPECT_TRUE(v.IsNull);
      } else {
        ASSERT_FALSE(v.IsNull);
        EXPECT_EQ(LoadLE<std::int16_t>(v.Bytes.data()), r.GetInt("Id") * 10);
      }
      ++seen;
    }
    EXPECT_EQ(seen, 11);
  }
}

TEST_F(CreateAlterTest, AUniqueIndexOverDuplicatesStopsOrDropsThem) {
  Create("Cuentas", Accounts());
  {
    auto c = Open("Cuentas", true);
    TRecordBuffer r(*c);
    for (int i = 1; i <= 9; ++i) {
      r.Clear();
      // The amounts repeat as 1, 2, 0, so nine records share three values and a unique index on
      // Importe has room for three of them.
      r.Int("Id", i).Text("Nombre", "N").Int("Importe", i % 3);
      c->AppendRecord(r.Span());
    }
  }
  const auto before = Contents("Cuentas");
  TTableDefinition d = Accounts();
  TIndexDesc unique;
  unique.Name = "PorImporte";
  unique.Unique = true;
  unique.FieldNumbers[0] = 3;
  d.Indexes.push_back(unique);

  {
    TLossLog log;
    log.keepGoing = false;
    auto c = Closed("Cuentas");
    c->SetDataLostCallback(&TLossLog::Answer, &log);
    TTableMaintenance::For(*c)->AlterTable(d, false, false, true);
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].first, dlKeyViolation);
    EXPECT_EQ(Contents("Cuentas"), before);
    EXPECT_EQ(Open("Cuentas")->GetIndexCount(), 1u);
  }
  {
    TLossLog log;
    auto c = Closed("Cuentas");
    c->SetDataLostCallback(&TLossLog::Answer, &log);
    TTableMaintenance::For(*c)->AlterTable(d, true, false, true);
    // Without stop asking there is one call for each record dropped: 9 - 3 = 6.
    EXPECT_EQ(log.calls.size(), 6u);
    const auto after = Contents("Cuentas");
    EXPECT_EQ(after.size(), 3u);
    // The first record with each amount stays, here ids 1, 2 and 3 with amounts 1, 2 and 0; later
    // ones with the same amount are the duplicates.
    EXPECT_TRUE(after.count(1) && after.count(2) && after.count(3));
    auto o = Open("Cuentas");
    EXPECT_EQ(o->GetIndexCount(), 2u);
    o->SetIndexName("PorImporte");
    EXPECT_EQ(o->GetRecordCount(), 3);
  }
}

TEST_F(CreateAlterTest, RenamingFieldsRewritesOnlyTheDescriptors) {
  Create("Cuentas", Accounts());
  Fill("Cuentas", 5);
  TTableDefinition d = Accounts();
  // The field keeps number 2, so the new name is taken as a rename and not as one field dropped
  // and another added. Type and size stay the same, hence no record has to be rewritten.
  d.Fields[1].Name = "Titular";
  d.Fields[1].Description = "Nombre del titular";
  d.Indexes[1].Name = "PorTitular";
  d.Info.Description = "Cuentas del año";
  TLossLog log;
  auto c = Closed("Cuentas");
  c->SetDataLostCallback(&TLossLog::Answer, &log);
  TTableMaintenance::For(*c)->AlterTable(d, false, false, true);
  EXPECT_TRUE(log.calls.empty());
  // Nothing was rebuilt: no backup of the old files exists.
  EXPECT_FALSE(Exists("Cuentas.dbk"));
  auto o = Open("Cuentas");
  EXPECT_EQ(o->GetTableFieldDesc(2).Name, "Titular");
  EXPECT_EQ(o->GetTableFieldDesc(2).Description, "Nombre del titular");
  EXPECT_TRUE(o->IndexExists("PorTitular"));
  EXPECT_EQ(o->GetDescription(), "Cuentas del año");
  EXPECT_EQ(o->GetRecordCount(), 5);
}

// When the fields stay as they are, an alter can leave the data file alone and rebuild just the
// index file. Each case shows this by comparing file bytes before and after, then checks the trees
// and the record contents.
TEST_F(CreateAlterTest, ChangingOnlySecondaryIndexesRewritesTheIndexFileAlone) {
  // Each case starts from Accounts with 40 records: ids 1..40, names
  // "N<id>", amounts id * 10.
  struct TCase {
    const char* what;
    std::function<void(TTableDefinition&)> change;
    bool noBackup;
    std::vector<std::string> indexes;  // the secondary indexes afterwards
  };
  const std::vector<TCase> cases = {
      {"adds an index",
       [](TTableDefinition& d) {
         TIndexDesc byAmount;
         byAmount.Name = "PorImporte";
         byAmount.FieldNumbers[0] = 3;
         // Descending order is asked for in this case alone. The case without backup sorts
         // upwards, which is how the last check of the loop tells them apart.
         byAmount.DescendingFields[0] = 1;
         d.Indexes.push_back(byAmount);
       },
       false,
       {"PorNombre", "PorImporte"}},
      {"adds an index without backup",
       [](TTableDefinition& d) {
         TIndexDesc byAmount;
         byAmount.Name = "PorImporte";
         byAmount.FieldNumbers[0] = 3;
         d.Indexes.push_back(byAmount);
       },
       true,
       {"PorNombre", "PorImporte"}},
      {"drops the only secondary index",
       [](TTableDefinition& d) { d.Indexes.pop_back(); },
       false,
       {}},
      {"changes the index's key",
       [](TTableDefinition& d) {
         // The index keeps its name but changes its key, so comparing names would not be enough to
         // notice it. The 40 amounts are all different, so making it unique causes no violation.
         d.Indexes[1].FieldNumbers[0] = 3;
         d.Indexes[1].Unique = true;
       },
       false,
       {"PorNombre"}},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.what);
    // Replacing the table does not concern an index backup left by the previous case, and the case
    // without backup would then find one.
    std::filesystem::remove(folder.File("Cuentas.ibk"));
    Create("Cuentas", Accounts(), true);
    Fill("Cuentas", 40);
    const auto before = Contents("Cuentas");
    const std::vector<char> data = DataBytes("Cuentas");
    const std::vector<char> index = Bytes("Cuentas.idx");
    TTableDefinition d = Accounts();
    test.change(d);
    TLossLog log;
    auto c = Closed("Cuentas");
    c->SetDataLostCallback(&TLossLog::Answer, &log);
    TTableMaintenance::For(*c)->AlterTable(d, test.noBackup, false, true);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(DataBytes("Cuentas"), data);
    // Shows that an alter really took place; without it, the unchanged data file would prove
    // nothing.
    EXPECT_NE(Bytes("Cuentas.idx"), index);
    EXPECT_FALSE(Exists("Cuentas.dbk"));
    EXPECT_EQ(Exists("Cuentas.ibk"), !test.noBackup);
    if (!test.noBackup) {
      // The backup is the old index file byte for byte, so it matches the data file as it was
      // before the alter.
      EXPECT_EQ(Bytes("Cuentas.ibk"), index);
    }
    EXPECT_EQ(Contents("Cuentas"), before);
    auto o = Open("Cuentas");
    ASSERT_EQ(o->GetIndexCount(), test.indexes.size());
    for (const std::string& name : test.indexes) EXPECT_TRUE(o->IndexExists(name)) << name;
    CheckTree(*o);
    if (test.indexes.size() == 2) {
      // The new index orders by amount, descending where asked.
      o->SetIndexName("PorImporte");
      TRecordBuffer r(*o);
      o->SetToBegin();
      ASSERT_EQ(o->GetNextRecord(r.Span()), QUARIX_NONE);
      // Ascending order starts with the amount of id 1, which is 10; descending order starts with
      // that of id 40, which is 400.
      EXPECT_EQ(r.GetInt("Importe"), test.noBackup ? 10 : 400);
    }
  }
}

TEST_F(CreateAlterTest, AStoppedReindexPutsTheOldIndexesBack) {
  Create("Cuentas", Accounts());
  {
    auto c = Open("Cuentas", true);
    TRecordBuffer r(*c);
    for (int i = 1; i <= 9; ++i) {
      r.Clear();
      // Amounts repeat after three records, so id 4 is the first to violate a unique index on
      // Importe.
      r.Int("Id", i).Text("Nombre", "N" + std::to_string(i)).Int("Importe", i % 3);
      c->AppendRecord(r.Span());
    }
  }
  const auto before = Contents("Cuentas");
  // Compared in full here, without blanking the change counter and update time: a stopped alter
  // has to leave even those bytes as they were.
  const std::vector<char> data = Bytes("Cuentas.dat");
  const std::vector<char> index = Bytes("Cuentas.idx");
  // The second secondary index is added and the first is replaced, so the
  // stop has to undo both a dropped and an added index.
  TTableDefinition d = Accounts();
  d.Indexes[1].FieldNumbers[0] = 3;
  d.Indexes[1].Name = "PorImporte";
  // Taking over the place of PorNombre removes the old index, while uniqueness provokes the
  // violation that triggers the stop.
  d.Indexes[1].Unique = true;
  TIndexDesc byName;
  byName.Name = "PorNombre2";
  byName.FieldNumbers[0] = 2;
  d.Indexes.push_back(byName);

  TLossLog log;
  log.keepGoing = false;
  auto c = Closed("Cuentas");
  c->SetDataLostCallback(&TLossLog::Answer, &log);
  TTableMaintenance::For(*c)->AlterTable(d, false, false, true);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0].first, dlKeyViolation);
  // For a key violation the context names the index, whereas for field losses it names the field.
  EXPECT_EQ(log.calls[0].second, "PorImporte");
  EXPECT_EQ(Bytes("Cuentas.dat"), data);
  // Byte equality is stricter than having the same indexes again: pages must also lie where they
  // lay before.
  EXPECT_EQ(Bytes("Cuentas.idx"), index);
  EXPECT_FALSE(Exists("Cuentas.ibk"));
  EXPECT_EQ(Contents("Cuentas"), before);
  auto o = Open("Cuentas");
  ASSERT_EQ(o->GetIndexCount(), 1u);
  EXPECT_TRUE(o->IndexExists("PorNombre"));
  EXPECT_FALSE(o->IndexExists("PorImporte"));
  CheckTree(*o);
  o->SetIndexName("PorNombre");
  EXPECT_EQ(o->GetRecordCount(), 9);
}

TEST_F(CreateAlterTest, AContinuedReindexDropsTheViolatingRecordsFromEveryIndex) {
  Create("Cuentas", Accounts());
  {
    auto c = Open("Cuentas", true);
    TRecordBuffer r(*c);
    for (int i = 1; i <= 9; ++i) {
      r.Clear();
      r.Int("Id", i).Text("Nombre", "N" + std::to_string(i)).Int("Importe", i % 3);
      c->AppendRecord(r.Span());
    }
  }
  TTableDefinition d = Accounts();
  TIndexDesc unique;
  unique.Name = "PorImporte";
  unique.Unique = true;
  unique.FieldNumbers[0] = 3;
  d.Indexes.push_back(unique);
  TLossLog log;
  // keepGoing stays true, so the single answer means to drop this record and all later violations
  // without asking again.
  log.stopAsking = true;
  auto c = Closed("Cuentas");
  c->SetDataLostCallback(&TLossLog::Answer, &log);
  TTableMaintenance::For(*c)->AlterTable(d, false, false, true);
  // Asked once; with stop asking set the other five go without a call.
  EXPECT_EQ(log.calls.size(), 1u);
  const auto after = Contents("Cuentas");
  EXPECT_EQ(after.size(), 3u);
  EXPECT_TRUE(after.count(1) && after.count(2) && after.count(3));
  auto o = Open("Cuentas");
  // Each tree, the primary and PorNombre included, must hold as many entries as there are records.
  // A dropped record still listed in an index that was not rebuilt would show up here.
  CheckTree(*o);
  o->SetIndexName("PorNombre");
  EXPECT_EQ(o->GetRecordCount(), 3);
}

}  // namespace quarix
