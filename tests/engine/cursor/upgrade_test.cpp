// Upgrading tables of the older file formats: every version is built from
// its layout, refused when opened, upgraded, and read back field by field
// against the model; failures and stops leave the old files untouched, and
// damaged old files are refused before anything is written.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cursor_test_helpers.h"
#include "engine/cursor/cursor_blobs.h"
#include "engine/cursor/maintenance/old_format_reader.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "old_table_writer.h"
#include "platform/db/bcd.h"

namespace quarix {

namespace {

using namespace testing_old;

// Every model carries this as its language, and the tests expect it back as LocaleID twice: from
// the header of the refused old table and from the upgraded one.
constexpr std::uint16_t kSpanish = 0x0C0A;

// These helpers give little-endian bytes, the form in which the model keeps its values. Outside
// BLOB and old decimal fields those same bytes are compared with the upgraded record, so a helper
// of the wrong width would shift the comparison.
std::vector<std::uint8_t> I32(std::int32_t v) { return LE<std::int32_t>(v); }
std::vector<std::uint8_t> I16(std::int16_t v) { return LE<std::int16_t>(v); }
std::vector<std::uint8_t> F64(double v) { return LE<double>(v); }

// Gives 240 bytes: ten pieces of 9 characters for 0 to 9 and fifteen of 10 for 10 to 24.
std::string LongNote() {
  std::string s;
  for (int i = 0; i < 25; ++i) s += "linea " + std::to_string(i) + "; ";
  return s;
}

// The model every version is built from. Before 3.00 the default texts are
// in the old form, written with the table's (Spanish) formats.
TOldTable Model(std::uint8_t version) {
  const bool old = version < kOldVersion300;
  TOldTable t;
  t.Version = version;
  t.LanguageID = kSpanish;
  t.Description = "Diario de 1999";
  // Field numbers are positions in this list counted from 1, so the index on {5} is Numero, {1}
  // Nombre and {8} Saldo. The values of a record below are given in the same order; a field added
  // here needs a value at the same place there and perhaps new index numbers. The last name is a
  // reserved one, which the upgrade must change to _recordid.
  t.Fields = {
      {"Nombre", ftString, 0, 20, 0, true, 0, "", "", ""},
      {"Alta", ftDate, 0, 0, 0, false, 0, old ? "DATE" : "CURRENT_DATE",
       old ? "01/01/1990" : "1990-01-01", ""},
      {"Activo", ftBoolean},
      {"Lineas", ftSmallInt},
      {"Numero", ftInteger},
      {"Codigo", ftInteger, fstAutoInc},
      {"Tasa", ftFloat, 0, 0, 0, false, 0, old ? "2,5" : "2.5", "", ""},
      {"Saldo", ftBCD, 0, 10, 2, false, 0, old ? "10,25" : "10.25", "", ""},
      {"Clave", ftBytes, 0, 4},
      {"Hora", ftTime, 0, 0, 0, false, 0, old ? "TIME" : "CURRENT_TIME", "", ""},
      {"Marca", ftTimeStamp, 0, 0, 0, false, 0, old ? "NOW" : "CURRENT_TIMESTAMP", "", ""},
      {"Orden", ftWord},
      {"Notas", ftBlob, fstMemo},
      {"recordid", ftInteger},
  };
  t.Indexes = {
      {"", {5}, true}, {"PorNombre", {1}, false, true}, {"PorSaldo", {8}, false, false, true}};
  t.TextFields = {1};
  // Takes cents and gives the stored form of the version: an old decimal before 3.00, BCD from
  // then on. CurrencyToBCD is handed ten-thousandths, so 12345 cents go in as 1234500 for 123.45.
  const auto saldo = [&](std::int64_t cents) {
    if (version < kOldVersion300) return OldDecimal(cents, 2);
    const TBcd bcd = CurrencyToBCD(cents * 100, 2);
    return std::vector<std::uint8_t>(bcd.begin(), bcd.end());
  };
  // Builds one live record from the few values the index orders depend on and derives the others
  // from the id, so that a value mixed up between two records shows. The 60000 of Orden doesn't
  // fit a signed 16-bit integer; the conversion keeps the bits EA60, which an unsigned word reads
  // as 60000 again.
  const auto record = [&](int id, const std::string& name, int numero, std::int64_t cents,
                          const std::string& note) {
    TOldRecord r;
    r.RecordID = id;
    const std::uint8_t key[4] = {9, 8, 7, static_cast<std::uint8_t>(id)};
    r.Values = {{Text(name, 21)},   {I32(730000 + id)},
                {I16(id % 2)},      {I16(static_cast<std::int16_t>(-id))},
                {I32(numero)},      {I32(100 + id)},
                {F64(1.25 * id)},   {saldo(cents)},
                {RawBytes(key, 4)}, {I32(3600000 * id)},
                {F64(6.3e10 + id)}, {I16(60000)},
                {{}, note},         {I32(id * 7)}};
    return r;
  };
  t.Records.push_back(record(1, "Cliente uno", 30, 12345, "Nota corta"));
  // A deleted record between live ones, with one empty value per field. The upgrade log counts it
  // among its 4 records, while the new table reports 3 and the walk over it must not meet ID 2.
  TOldRecord gone;
  gone.Deleted = true;
  gone.RecordID = 2;
  gone.Values.resize(t.Fields.size());
  t.Records.push_back(gone);
  t.Records.push_back(record(3, "cliente tres", 10, -50, LongNote()));
  t.Records.push_back(record(4, "CLIENTE DOS", 20, 99999999, ""));
  return t;
}

// std::to_string promotes the one-byte version to int, so the file name carries its decimal number
// and not a character.
std::string GoldenPath(std::uint8_t version, const char* extension) {
  const std::filesystem::path here = std::filesystem::path(QUINTARAL_TEST_DIR);
  return (here / "old_format_golden" / ("v" + std::to_string(version) + extension)).string();
}

// The data pointer must be a vector of strings that lives as long as the cursor may log. The text
// is copied, so the view may end with the call.
void CollectLog(void* data, std::string_view text) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(text);
}

class UpgradeTest : public CursorTest {
 protected:
  std::string Path(const std::string& table, const char* extension) {
    return folder.path() + "/" + table + extension;
  }
  // A table without BLOB bytes gets no .blb file at all, rather than an empty one.
  void Install(const std::string& table, const TOldFiles& files) {
    WriteFile(Path(table, ".dat"), files.Data);
    WriteFile(Path(table, ".idx"), files.Index);
    if (!files.Blob.empty()) WriteFile(Path(table, ".blb"), files.Blob);
  }
  // Leaves the cursor closed on purpose: opening an old table throws QUARIX_OLDVERSION, and the
  // tests run UpgradeTable on a cursor that was not opened successfully.
  std::unique_ptr<TDataCursor> Closed(const std::string& table) {
    auto c = std::make_unique<TDataCursor>(*directory);
    c->SetTableName(table);
    c->SetExclusive(true);
    return c;
  }
  // Turns an engine error into its code, and gives QUARIX_NONE when the action ran through. An
  // exception of another type is not caught and fails the test, so it can't pass for either.
  TErrorCode CodeOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const EQuarixEngineError& e) {
      return e.ErrorCode();
    }
    return QUARIX_NONE;
  }
  // A directory iterator promises no order, so the names are sorted to make two listings
  // comparable with ==.
  std::vector<std::string> FolderFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// The expected stored bytes of a field of record `r` after the upgrade.
std::vector<std::uint8_t> Expected(const TOldTable& t, const TOldRecord& r, std::size_t i) {
  const TOldField& f = t.Fields[i];
  const std::vector<std::uint8_t>& v = r.Values[i].Bytes;
  if (f.Type == ftBCD) {
    // From 3.00 on the model already holds the BCD bytes, and the upgrade has to carry them over
    // unchanged.
    if (t.Version >= kOldVersion300) return v;
    // The old decimal is a 64-bit integer with one decimal place more than the cents: 123450
    // divided by 10 gives 12345 cents, which go to CurrencyToBCD as 1234500.
    const std::int64_t stored = LoadLE<std::int64_t>(v.data());
    const std::int64_t cents = stored / 10;
    const TBcd bcd = CurrencyToBCD(cents * 100, 2);
    return std::vector<std::uint8_t>(bcd.begin(), bcd.end());
  }
  return v;
}

}  // namespace

// The old files are made by the writer above from the documented layouts;
// their bytes are kept under tests/ so that a change of the writer shows.
// QUARIX_UPDATE_GOLDEN=1 writes them again.
TEST_F(UpgradeTest, OldFixturesMatchTheirGoldenBytes) {
  // The variable counts as set whatever its value, even "0" or an empty one.
  const bool update = std::getenv("QUARIX_UPDATE_GOLDEN") != nullptr;
  for (std::uint8_t v = kOldVersion100; v <= kOldVersion300; ++v) {
    SCOPED_TRACE(int(v));
    const TOldFiles files = WriteOldTable(Model(v));
    const std::pair<const char*, const std::vector<std::uint8_t>*> parts[] = {
        {".dat", &files.Data}, {".idx", &files.Index}, {".blb", &files.Blob}};
    for (const auto& [extension, bytes] : parts) {
      // The files are written before they are compared, so with the update on, the check below
      // compares the writer with itself; a changed layout then shows as a difference in the golden
      // files, not as a failed test.
      if (update) WriteFile(GoldenPath(v, extension), *bytes);
      EXPECT_EQ(ReadFile(GoldenPath(v, extension)), *bytes) << extension;
    }
  }
}

TEST_F(UpgradeTest, EveryOldVersionUpgradesToTheModel) {
  for (std::uint8_t v = kOldVersion100; v <= kOldVersion300; ++v) {
    SCOPED_TRACE(int(v));
    // A name of its own for each version keeps the files of the rounds apart in the one folder.
    const std::string table = "Viejo" + std::to_string(v);
    const TOldTable model = Model(v);
    const TOldFiles files = WriteOldTable(model);
    Install(table, files);

    auto c = Closed(table);
    EXPECT_EQ(CodeOf([&] { c->OpenCursor(); }), QUARIX_OLDVERSION);
    // The header can still be read after the refused open. It names the old version and the
    // locale, but its record count is expected as 0 although the model holds four records.
    const TDataHeader shown = c->GetDataHeader();
    EXPECT_EQ(shown.Version, v);
    EXPECT_EQ(shown.RecordCount, 0);
    EXPECT_EQ(shown.IndexPageSize, 4096);
    EXPECT_EQ(shown.LocaleID, kSpanish);

    std::vector<std::string> log;
    c->SetLogCallback(&CollectLog, &log);
    TTableMaintenance::For(*c)->UpgradeTable(false, true);
    ASSERT_FALSE(log.empty());
    // rfind with position 0 can match at the start alone, so this tests a prefix and leaves the
    // rest of the line, which changes from run to run, unchecked.
    EXPECT_EQ(log.front().rfind("Upgrade of table ", 0), 0u);
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Field name 'recordid' is a reserved field name and has been changed to "
                        "'_recordid'"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "4 records of " + table + " upgraded to latest table version 4.00"),
              log.end());
    EXPECT_EQ(log.back().rfind("Upgrade of table " + table + " to version 4.00 completed at ", 0),
              0u);

    // The old files stay beside the new ones, unchanged.
    EXPECT_EQ(ReadFile(Path(table, ".dup")), files.Data);
    EXPECT_EQ(ReadFile(Path(table, ".iup")), files.Index);
    EXPECT_EQ(ReadFile(Path(table, ".bup")), files.Blob);

    EXPECT_EQ(c->GetTableVersion(), "4.00");
    EXPECT_TRUE(TTableMaintenance::For(*c)->VerifyTable());
    c->OpenCursor();
    EXPECT_EQ(c->GetRecordCount(), 3);
    EXPECT_EQ(c->GetLocaleID(), kSpanish);
    EXPECT_EQ(c->GetUserMajorVersion(), 2);
    EXPECT_EQ(c->GetUserMinorVersion(), 7);

    // Defaults in this format's text form.
    EXPECT_EQ(c->FieldDescByName("Alta").DefaultValue, "CURRENT_DATE");
    // Models before 3.00 give this as 01/01/1990 and the decimals below with a comma; the upgrade
    // must read them by the table's locale and write the neutral form.
    EXPECT_EQ(c->FieldDescByName("Alta").MinValue, "1990-01-01");
    EXPECT_EQ(c->FieldDescByName("Tasa").DefaultValue, "2.5");
    EXPECT_EQ(c->FieldDescByName("Saldo").DefaultValue, "10.25");
    EXPECT_EQ(c->FieldDescByName("Hora").DefaultValue, "CURRENT_TIME");
    EXPECT_EQ(c->FieldDescByName("Marca").DefaultValue, "CURRENT_TIMESTAMP");
    EXPECT_TRUE(c->FieldDescByName("Nombre").Required);
    EXPECT_NE(c->TableFieldDescByName("_recordid"), nullptr);

    // Every value of every live record.
    TRecordBuffer r(*c);
    std::vector<std::int32_t> seen;
    c->SetToBegin();
    while (c->GetNextRecord(r.Span()) == QUARIX_NONE) {
      seen.push_back(r.RecordID());
      // The walk follows the active index and not the order of the model, so the model's record is
      // looked up by RecordID. An ID the model lacks ends the test here, before the iterator is
      // used.
      const auto found =
          std::find_if(model.Records.begin(), model.Records.end(),
                       [&](const TOldRecord& m) { return m.RecordID == r.RecordID(); });
      ASSERT_NE(found, model.Records.end());
      const TOldRecord* rec = &*found;
      SCOPED_TRACE(rec->RecordID);
      EXPECT_FALSE(rec->Deleted);
      for (std::size_t i = 0; i < model.Fields.size(); ++i) {
        const TOldField& f = model.Fields[i];
        const int fieldNo = static_cast<int>(i + 1);
        // A BLOB is compared by its content, as the record holds no more than a reference to it.
        // Record 4 has an empty note: the size is then 0, GetBlob is skipped, and FreeBlob still
        // closes what OpenBlob opened.
        if (f.Type == ftBlob) {
          const std::string& note = rec->Values[i].Blob;
          const std::uint32_t size =
              c->Blobs().OpenBlob(fieldNo, r.Span(), false, false, kBlobOpenRead);
          std::vector<std::uint8_t> value(size);
          if (size > 0) c->Blobs().GetBlob(fieldNo, r.Span(), false, value, 0);
          c->Blobs().FreeBlob(fieldNo, r.Span(), false);
          EXPECT_EQ(std::string(value.begin(), value.end()), note) << f.Name;
          continue;
        }
        const TFieldValue got = c->GetFieldValue(fieldNo, r.Span());
        ASSERT_FALSE(got.IsNull) << f.Name;
        const std::vector<std::uint8_t> want = Expected(model, *rec, i);
        // The field value may be longer than the model's bytes, so the first want.size() bytes are
        // compared; this check keeps the range below inside the buffer.
        ASSERT_GE(got.Bytes.size(), want.size()) << f.Name;
        EXPECT_EQ(std::vector<std::uint8_t>(got.Bytes.begin(), got.Bytes.begin() + want.size()),
                  want)
            << f.Name;
      }
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 3, 4}));

    // Index order: the primary by number, the case-insensitive secondary by
    // name whatever the case.
    const auto order = [&](std::string_view index) {
      c->SetIndexName(index);
      std::vector<std::int32_t> ids;
      c->SetToBegin();
      while (c->GetNextRecord(r.Span()) == QUARIX_NONE) ids.push_back(r.RecordID());
      return ids;
    };
    // Numero is 30, 10 and 20 for records 1, 3 and 4, so the order is neither that of the file nor
    // of the IDs.
    EXPECT_EQ(order(""), (std::vector<std::int32_t>{3, 4, 1}));
    // Ignoring case, "dos" comes before "tres" and "uno", which gives 4, 3, 1. Compared byte by
    // byte, capitals come first and the result would be 4, 1, 3, so an index that lost its case
    // flag shows here.
    EXPECT_EQ(order("PorNombre"), (std::vector<std::int32_t>{4, 3, 1}));
    // This index runs downwards: 99999999 cents, then 12345, then -50.
    EXPECT_EQ(order("PorSaldo"), (std::vector<std::int32_t>{4, 1, 3}));
    c->CloseCursor(false);
  }
}

// A failed upgrade (here: the BLOB file is cut short) or one stopped by its
// caller leaves every old file as it was, and no work files behind.
TEST_F(UpgradeTest, FailedOrStoppedUpgradeLeavesTheOldFilesUntouched) {
  TOldFiles files = WriteOldTable(Model(kOldVersion104));
  TOldFiles cut = files;
  cut.Blob.resize(cut.Blob.size() - 30);
  Install("Cortado", cut);
  // Taken after the damaged files were installed, so that any work file or renamed file left by
  // the failed upgrade makes the later listing differ.
  const std::vector<std::string> before = FolderFiles();
  auto c = Closed("Cortado");
  EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*c)->UpgradeTable(false, false); }),
            QUARIX_MEMOCORRUPT);
  EXPECT_EQ(FolderFiles(), before);
  EXPECT_EQ(ReadFile(Path("Cortado", ".dat")), cut.Data);
  EXPECT_EQ(ReadFile(Path("Cortado", ".blb")), cut.Blob);

  Install("Parado", files);
  const std::vector<std::string> withBoth = FolderFiles();
  auto p = Closed("Parado");
  p->SetSteppedProgressCallback(
      [](void*, std::string_view step, std::uint16_t) {
        // The exception is thrown in the middle of the upgrade and must reach the caller with its
        // own type, after the work files are gone.
        if (step.rfind("Upgrading BLOB blocks", 0) == 0) throw std::runtime_error("stopped");
      },
      nullptr);
  EXPECT_THROW(TTableMaintenance::For(*p)->UpgradeTable(true, false), std::runtime_error);
  EXPECT_EQ(FolderFiles(), withBoth);
  EXPECT_EQ(ReadFile(Path("Parado", ".dat")), files.Data);
  EXPECT_EQ(ReadFile(Path("Parado", ".idx")), files.Index);
  EXPECT_EQ(ReadFile(Path("Parado", ".blb")), files.Blob);
  // The table is still an old one, refused as before, so the upgrade can be tried again.
  EXPECT_EQ(CodeOf([&] { p->OpenCursor(); }), QUARIX_OLDVERSION);
}

TEST_F(UpgradeTest, CurrentTablesAreLeftAloneAndForeignVersionsRefused) {
  CreateTable("Nueva", MakeDefinition({TFieldDef("Nombre", ftString, 10)}));
  const std::vector<std::uint8_t> data = ReadFile(Path("Nueva", ".dat"));
  auto c = Closed("Nueva");
  std::vector<std::string> log;
  c->SetLogCallback(&CollectLog, &log);
  TTableMaintenance::For(*c)->UpgradeTable(false, true);
  // The comparison covers the whole log: a table already at 4.00 gets this single line, with no
  // line for a start or an end.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "Nueva is already at the highest table version of 4.00, upgrade aborted"}));
  EXPECT_EQ(ReadFile(Path("Nueva", ".dat")), data);

  TOldFiles files = WriteOldTable(Model(kOldVersion200));
  // Byte 8 now holds a version that is none of the known ones. That must be told apart from an old
  // version: the code is QUARIX_BADSIGNATURE and not QUARIX_OLDVERSION, for reading the header as
  // well as for opening.
  files.Data[8] = 9;
  Install("Rara", files);
  auto r = Closed("Rara");
  EXPECT_EQ(CodeOf([&] { r->GetDataHeader(); }), QUARIX_BADSIGNATURE);
  EXPECT_EQ(CodeOf([&] { r->OpenCursor(); }), QUARIX_BADSIGNATURE);
}

// Damage in an old file is refused with the code of the file it is in,
// before anything is written.
TEST_F(UpgradeTest, DamagedOldFilesAreRefused) {
  struct Case {
    const char* what;
    std::function<void(TOldFiles&)> damage;
    TErrorCode code;
  };
  // The byte offsets belong to the 2.00 layout, the version written below, and would hit other
  // data in another one. The numbers are chosen against the model: 900 and 77 lie past its 14
  // fields, 5000 past its 4 records.
  const Case cases[] = {
      {"field count past the file", [](TOldFiles& f) { StoreLE<std::uint16_t>(&f.Data[23], 900); },
       QUARIX_HEADERCORRUPT},
      {"record length below the header",
       [](TOldFiles& f) { StoreLE<std::uint16_t>(&f.Data[21], 3); }, QUARIX_HEADERCORRUPT},
      {"more records than the file holds",
       [](TOldFiles& f) { StoreLE<std::int32_t>(&f.Data[13], 5000); }, QUARIX_FILECORRUPT},
      {"field offset past the record",
       [](TOldFiles& f) { StoreLE<std::uint16_t>(&f.Data[127 + 768 + 90], 4000); },
       QUARIX_HEADERCORRUPT},
      {"index naming a missing field",
       [](TOldFiles& f) { StoreLE<std::int16_t>(&f.Index[14 + 54], 77); }, QUARIX_INDEXCORRUPT},
      {"BLOB pointer off the block grid",
       [](TOldFiles& f) { StoreLE<std::int32_t>(&f.Blob[13], 515); }, QUARIX_MEMOCORRUPT},
      {"encrypted", [](TOldFiles& f) { f.Data[86] = 1; }, QUARIX_NOTSUFFTABLERIGHTS},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TOldFiles files = WriteOldTable(Model(kOldVersion200));
    // The damage is done before the files are installed, so the comparison at the end is with the
    // damaged bytes and shows that the refused upgrade changed none of them.
    c.damage(files);
    const std::string table = "Danada" + std::to_string(n++);
    Install(table, files);
    auto cursor = Closed(table);
    EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*cursor)->UpgradeTable(false, false); }), c.code);
    EXPECT_EQ(ReadFile(Path(table, ".dat")), files.Data);
    EXPECT_FALSE(std::filesystem::exists(Path(table, ".dup")));
  }
}

}  // namespace quarix
