// Table maintenance through remote cursors: what the server's cursor does
// must be what a local cursor does on the same folder, with the progress,
// log, data-lost and record-error questions answered by the client.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/core/format/data_header.h"
#include "engine/core/error_codes.h"
#include "engine/core/format/little_endian.h"
#include "engine/cursor/cursor_fulltext_words.h"
#include "engine/cursor/maintenance/table_maintenance.h"
#include "engine/cursor/maintenance/table_streams.h"
#include "remote_cursor_fixture.h"
#include "server_launcher.h"

namespace quarix::server {
namespace {

using quarix::testing::CodeOf;
using quarix::testing::DiarioDefinition;
using quarix::testing::FillDiarioRow;
using quarix::testing::TDiarioDatabase;
using quarix::testing::TRemoteDiario;
using quarix::testing::TServerProcess;
using RemoteMaintenance = quarix::testing::RemoteCursor;
namespace fs = std::filesystem;

// Twelve fields, a primary, two secondary indexes and a full-text index on
// the notes.
TTableDefinition ClientesDefinition() {
  TTableDefinition d =
      MakeDefinition({TFieldDef("Codigo", ftInteger), TFieldDef("Nombre", ftString, 40),
                      TFieldDef("Nif", ftString, 9), TFieldDef("Direccion", ftString, 60),
                      TFieldDef("Poblacion", ftString, 30), TFieldDef("Provincia", ftString, 20),
                      TFieldDef("CodPostal", ftString, 5), TFieldDef("Telefono", ftString, 15),
                      TFieldDef("Alta", ftDate), TFieldDef("Saldo", ftFloat),
                      TFieldDef("Activo", ftBoolean), TFieldDef("Notas", ftString, 200)},
                     {TIndexDef("", {1}), TIndexDef("NOMBRE", {2}), TIndexDef("NIF", {3}, true)});
  d.Info.Description = "Clientes de la empresa";
  d.Info.UserMajorVersion = 3;
  d.Info.UserMinorVersion = 7;
  // The full-text descriptor is assigned before it is written through the arrow below, which needs
  // a value to point at. Field numbers count from 1, as in the index definitions above, so 12 is
  // Notas, the last field; adding a field before it means changing this number.
  d.FullTextIndex = TIndexDesc{};
  d.FullTextIndex->FieldNumbers[0] = 12;
  return d;
}

// Reads byte for byte until the end of the stream. A file that cannot be opened gives an empty
// vector and no error, so two missing files would compare equal; callers check for existence or
// size where that matters.
std::vector<char> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of a table by their extension, read whole.
std::map<std::string, std::vector<char>> TableFiles(const fs::path& folder,
                                                    const std::string& stem) {
  // Keyed by extension, so that the files of one folder can be matched with those of another. The
  // stem must be equal as a whole: "Clientes2.dat" does not count as a file of "Clientes".
  std::map<std::string, std::vector<char>> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().stem() == stem) files[entry.path().extension()] = FileBytes(entry.path());
  return files;
}

// Creates one definition twice, first by a local cursor in a folder of its own and then through a
// server running as a separate process, and compares the resulting files byte by byte.
TEST(RemoteMaintenanceDaemon, CreatesTheFilesALocalCursorCreates) {
  TDiarioDatabase db(10);
  const fs::path localFolder = db.Folder.File("Local");
  fs::create_directory(localFolder);
  {
    // The inner scope ends the local session and its cursor before the files are read for the
    // comparison.
    quarix::testing::TLocalDiario local(localFolder.string());
    TDataCursor cursor(*local.Directory);
    cursor.SetTableName("Clientes");
    cursor.SetExclusive(true);
    TTableMaintenance::For(cursor)->CreateTable(ClientesDefinition(), false);
  }
  TServerProcess daemon(db.Folder.path());
  ASSERT_TRUE(daemon.Start());
  TRemoteDiario remote(daemon.MainPort());
  {
    TDataCursor cursor(*remote.Directory);
    cursor.SetTableName("Clientes");
    TTableMaintenance::For(cursor)->CreateTable(ClientesDefinition(), false);
    // Creating the same table again must be refused, not replace what is there, and the refusal
    // must arrive as the engine's own error code.
    EXPECT_EQ(
        CodeOf([&] { TTableMaintenance::For(cursor)->CreateTable(ClientesDefinition(), false); }),
        QUARIX_TABLEEXISTS);
  }
  auto mine = TableFiles(localFolder, "Clientes");
  auto theirs = TableFiles(db.Database, "Clientes");
  // The data header's time of the last change is the one value that may
  // differ.
  constexpr std::size_t kLastUpdateAt = 63;
  // Both sides get zeros in bytes 63 to 70, so the time stamp cannot make them differ. The size
  // check comes first because the fill needs at least 71 bytes; a missing .dat would appear here
  // as an empty entry and fail it.
  for (auto* files : {&mine, &theirs}) {
    ASSERT_GE((*files)[".dat"].size(), kLastUpdateAt + 8);
    std::fill_n((*files)[".dat"].begin() + kLastUpdateAt, 8, 0);
  }
  ASSERT_FALSE(mine.empty());
  // Equal counts, together with the lookup of each local extension below, prove that both folders
  // hold the same set of files. The lookup also has to precede at(), which throws on a missing
  // key.
  ASSERT_EQ(theirs.size(), mine.size());
  for (const auto& [extension, bytes] : mine) {
    ASSERT_TRUE(theirs.count(extension)) << extension;
    EXPECT_TRUE(theirs.at(extension) == bytes) << extension;
  }

  // The default stop words unless the client set others; none when it set
  // an empty list.
  auto opened = remote.Open("Clientes");
  TLocaleStringList defaults;
  TTextCharSet spaces{}, includes{};
  GetDefaultTextIndexParams(defaults, spaces, includes);
  // Without this check, two empty lists would satisfy the comparison that follows.
  ASSERT_GT(defaults.Count(), 0u);
  EXPECT_EQ(opened->TextIndex().GetStopWords().Count(), defaults.Count());
  opened.reset();
  TDataCursor bare(*remote.Directory);
  bare.SetTableName("Clientes2");
  // A null list stands for no stop words. The two character sets are still the defaults fetched
  // above, so only the stop words differ from the first table.
  bare.TextIndex().SetParams(nullptr, spaces, includes);
  TTableMaintenance::For(bare)->CreateTable(ClientesDefinition(), false);
  EXPECT_EQ(remote.Open("Clientes2")->TextIndex().GetStopWords().Count(), 0u);
  // The daemon is stopped while the remote session object still exists, and must end with exit
  // code 0.
  EXPECT_EQ(daemon.Stop(), 0);
}

// Follows one copy through its life: copied from Diario, emptied, renamed to Vacia and deleted,
// all by remote cursors. The results are looked up through the local directory, so they are seen
// on the tables themselves and not only in the server's answers.
TEST_F(RemoteMaintenance, RenamesEmptiesCopiesAndDeletesTables) {
  TRemoteDiario remote(port);
  {
    TDataCursor closed(*remote.Directory);
    closed.SetTableName("Diario");
    // The header of a table no cursor has open.
    const TDataHeader header = closed.GetDataHeader();
    EXPECT_EQ(header.RecordCount, kRows);
  }
  {
    auto cursor = remote.Open();
    TTableMaintenance::For(*cursor)->CopyTable("", "Copia", true, false);
    // The same cursor object moves on to the copy: it is closed, given the new name and exclusive
    // use, and only then opened. It is closed once more before the rename.
    cursor->CloseCursor(false);
    cursor->SetTableName("Copia");
    cursor->SetExclusive(true);
    cursor->OpenCursor();
    EXPECT_EQ(cursor->GetRecordCount(), kRows);
    TTableMaintenance::For(*cursor)->EmptyTable();
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    cursor->CloseCursor(false);
    TTableMaintenance::For(*cursor)->RenameTable("Vacia");
  }
  EXPECT_TRUE(local->Directory->TableExists("Vacia", false, false));
  EXPECT_FALSE(local->Directory->TableExists("Copia", false, false));
  TDataCursor gone(*remote.Directory);
  gone.SetTableName("Vacia");
  TTableMaintenance::For(gone)->DeleteTable();
  EXPECT_FALSE(local->Directory->TableExists("Vacia", false, false));
  // Emptying and deleting touched the copy alone; the source still has its rows.
  EXPECT_EQ(local->Open()->GetRecordCount(), kRows);

  // Names that leave the database, and a reader who may not create.
  TDataCursor outside(*remote.Directory);
  outside.SetTableName("Diario");
  EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(outside)->RenameTable("../Fuera"); }),
            QUARIX_REMOTENOTAUTH);
  // This user may open and read the table, so the refusal below concerns the creation of the new
  // one.
  TRemoteDiario reader(port, "lector", "Clave2");
  auto readOnly = reader.Open();
  EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*readOnly)->CopyTable("", "Otra", true, false); }),
            QUARIX_REMOTENOTAUTH);
  EXPECT_FALSE(local->Directory->TableExists("Otra", false, false));
}

TEST_F(RemoteMaintenance, ImportAndExportStayInTheDatabaseFolder) {
  TRemoteDiario remote(port);
  auto cursor = remote.Open();
  TDelimitedTextOptions options;
  options.Delimiter = ';';
  options.Fields = {cursor->FieldDescByName("Numero"), cursor->FieldDescByName("Concepto")};
  const fs::path outside = db->Folder.File("fuera.txt");
  // Tries both ways of naming a file elsewhere: a relative path that climbs out, and an absolute
  // one.
  for (const std::string& name : {std::string("../fuera.txt"), outside.string()}) {
    options.FileName = name;
    EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*cursor)->ExportTable(options); }),
              QUARIX_REMOTENOTAUTH)
        << name;
    EXPECT_FALSE(fs::exists(outside));
    // The file is put there so that the import cannot fail merely because nothing is found; its
    // line fits the two chosen fields. The temporary stream closes at the end of the statement, so
    // the content is complete by then.
    std::ofstream(outside) << "1;x\n";
    EXPECT_EQ(CodeOf([&] { TTableMaintenance::For(*cursor)->ImportTable(options); }),
              QUARIX_REMOTENOTAUTH)
        << name;
    // Removed so that the next name starts without the file, as the existence check after the
    // export requires.
    fs::remove(outside);
  }
  EXPECT_EQ(cursor->GetRecordCount(), kRows);

  // Written in the database's folder as a local export writes it, and read
  // back by an import into a second table.
  options.FileName = "salida.txt";
  EXPECT_EQ(TTableMaintenance::For(*cursor)->ExportTable(options), kRows);
  const fs::path written = fs::path(db->Database) / "salida.txt";
  ASSERT_TRUE(fs::exists(written));
  options.FileName = (fs::path(db->Folder.path()) / "local.txt").string();
  TTableMaintenance::For(*local->Open())->ExportTable(options);
  EXPECT_TRUE(FileBytes(written) == FileBytes(options.FileName));
  TTableMaintenance::For(*cursor)->CopyTable("", "Importada", false, false);
  {
    TDataCursor target(*remote.Directory);
    target.SetTableName("Importada");
    target.SetExclusive(true);
    target.OpenCursor();
    // The copy arrives with rows, so it is emptied first; the count at the end then comes from the
    // import alone.
    TTableMaintenance::For(target)->EmptyTable();
    // The local export left an absolute path in the shared options. The server would refuse it, so
    // the name inside the database's folder is set again.
    options.FileName = "salida.txt";
    EXPECT_EQ(TTableMaintenance::For(target)->ImportTable(options), kRows);
    EXPECT_EQ(target.GetRecordCount(), kRows);
  }
}

// Carries the answers from the test to the callback and the number of questions back.
struct TLossLog {
  int Questions = 0;
  int StopAfter = 0;  // answer "stop asking" at this question; 0 never
  bool GoOn = true;
};

// Goes with TLossLog as its data pointer. With StopAfter 3, questions 1 and 2 leave stopAsking
// false and question 3 sets it; with 0 the first half of the condition keeps it false however many
// questions come.
void AnswerLoss(void* data, std::uint8_t, std::string_view, bool& goOn, bool& stopAsking) {
  auto* log = static_cast<TLossLog*>(data);
  ++log->Questions;
  goOn = log->GoOn;
  stopAsking = log->StopAfter != 0 && log->Questions >= log->StopAfter;
}

TEST_F(RemoteMaintenance, AlterAsksTheClientAboutEachLossUntilToldToStop) {
  TRemoteDiario remote(port);
  TTableDefinition narrow = DiarioDefinition();
  for (TFieldDesc& f : narrow.Fields)
    if (f.Name == "Concepto") {
      // No "Apunte n" converts to a number: every record loses its value.
      f.FieldType = ftInteger;
      // The physical size is set last, once the new type and size are in place.
      f.Size = 0;
      SetPhysicalFieldSize(f);
    }
  // The refused alter has to run first: it leaves the text field as it was, so the second round
  // still has something to lose.
  for (const auto& [goOn, stopAfter] : {std::pair{false, 0}, std::pair{true, 3}}) {
    TLossLog log{.StopAfter = stopAfter, .GoOn = goOn};
    TDataCursor cursor(*remote.Directory);
    cursor.SetTableName("Diario");
    cursor.SetExclusive(true);
    cursor.SetDataLostCallback(AnswerLoss, &log);
    if (!goOn) {
      // The error code, if there is one, is dropped on purpose of this check: what counts is that
      // one question was asked and that the first record kept its text.
      CodeOf([&] { TTableMaintenance::For(cursor)->AlterTable(narrow, true, false, true); });
      EXPECT_EQ(log.Questions, 1);
      auto mine = local->Open();
      TRecordBuffer r(*mine);
      ASSERT_TRUE(mine->GetNextRecord(r.Span()) == QUARIX_NONE);
      EXPECT_EQ(r.GetText("Concepto").substr(0, 7), "Apunte ") << "a refused alter changed it";
    } else {
      TTableMaintenance::For(cursor)->AlterTable(narrow, true, false, true);
      // Every record loses its value, yet the questions end with the third, and the alter still
      // runs to completion with all rows kept.
      EXPECT_EQ(log.Questions, 3);
      auto mine = local->Open();
      TRecordBuffer r(*mine);
      ASSERT_TRUE(mine->GetNextRecord(r.Span()) == QUARIX_NONE);
      EXPECT_EQ(mine->FieldDescByName("Concepto").FieldType, ftInteger);
      EXPECT_EQ(mine->GetRecordCount(), kRows);
    }
  }
}

struct TRepairLog {
  std::vector<std::string> Lines;
  int Steps = 0;
};

// Runs the same repair locally, then through the server with callbacks, then through the server
// without them, and expects the same result each time.
TEST_F(RemoteMaintenance, RepairReportsWhatALocalRepairReports) {
  auto run = [](TDataDirectory& directory, bool withCallbacks, TRepairLog& log) {
    TDataCursor cursor(directory);
    cursor.SetTableName("Diario");
    cursor.SetExclusive(true);
    if (withCallbacks) {
      cursor.SetLogCallback(
          [](void* data, std::string_view line) {
            // The clock time a line ends with differs between two runs.
            const std::size_t at = line.rfind(" at ");
            // Cuts at the last " at ", so "Done at 10:15" is kept as "Done". A line without it
            // stays whole, because rfind then gives npos and substr takes everything.
            static_cast<TRepairLog*>(data)->Lines.emplace_back(line.substr(0, at));
          },
          &log);
      cursor.SetSteppedProgressCallback(
          [](void* data, std::string_view, std::uint16_t) {
            ++static_cast<TRepairLog*>(data)->Steps;
          },
          &log);
    }
    return TTableMaintenance::For(cursor)->RepairTable(true);
  };
  TRepairLog mine, theirs, silent;
  const bool localResult = run(*local->Directory, true, mine);
  TRemoteDiario remote(port);
  EXPECT_EQ(run(*remote.Directory, true, theirs), localResult);
  EXPECT_EQ(theirs.Lines, mine.Lines);
  EXPECT_FALSE(theirs.Lines.empty());
  // Only the presence of steps is checked here, while the log lines must match the local ones
  // exactly.
  EXPECT_GT(theirs.Steps, 0);
  EXPECT_EQ(run(*remote.Directory, false, silent), localResult);
  EXPECT_TRUE(silent.Lines.empty());
}

TEST_F(RemoteMaintenance, IndexesComeAndGoThroughTheServer) {
  TRemoteDiario remote(port);
  // Held by pointer so that it can be destroyed before the local cursor opens the table, which
  // this one holds exclusively.
  auto cursor = std::make_unique<TDataCursor>(*remote.Directory);
  cursor->SetTableName("Diario");
  cursor->SetExclusive(true);
  cursor->OpenCursor();
  TIndexDesc byImporte;
  byImporte.Name = "IMPORTE";
  byImporte.FieldNumbers[0] = 5;
  TTableMaintenance::For(*cursor)->AddSecondaryIndex(byImporte, false, false, false);
  cursor->SetIndexName("IMPORTE");
  TRecordBuffer r(*cursor);
  ASSERT_EQ(cursor->GetNextRecord(r.Span()), QUARIX_NONE);
  EXPECT_EQ(r.GetInt("Numero"), 1);
  cursor->SetIndexName("");
  TTableMaintenance::For(*cursor)->DeleteIndex("FECHA");
  // Selecting the deleted index must fail; which error it gives is left open.
  EXPECT_NE(CodeOf([&] { cursor->SetIndexName("FECHA"); }), QUARIX_NONE);
  TTableMaintenance::For(*cursor)->DeleteAllIndexes();
  cursor.reset();
  auto mine = local->Open();
  // Looks again through a local cursor, so the index is known to be gone from the table and not
  // just from the remote cursor's view. The records must have survived.
  EXPECT_NE(CodeOf([&] { mine->SetIndexName("IMPORTE"); }), QUARIX_NONE);
  EXPECT_EQ(mine->GetRecordCount(), kRows);
}

// Answer is set by the test and handed out by the callback; Codes collects the error of each
// question in order.
struct TRecordErrors {
  std::vector<TErrorCode> Codes;
  std::uint8_t Answer = kRecordErrorSkip;
};

TEST_F(RemoteMaintenance, StreamsTravelBothWaysAndRecordErrorsAskTheClient) {
  TRemoteDiario remote(port);
  std::vector<std::uint8_t> stream;
  int progress = 0;
  {
    auto cursor = remote.Open();
    cursor->SetProgressCallback([](void* data, std::uint16_t) { ++*static_cast<int*>(data); },
                                &progress);
    // The first argument is true here and false in the local save below, and the two streams must
    // still be identical.
    stream = TTableMaintenance::For(*cursor)->SaveToStream(true, TTableStreams::kStreamPlain);
  }
  EXPECT_GT(progress, 0);
  EXPECT_EQ(
      stream,
      TTableMaintenance::For(*local->Open())->SaveToStream(false, TTableStreams::kStreamPlain));

  // A changes-mode stream of three appends whose keys are taken: each
  // collision asks the client, whose answer decides.
  std::vector<std::uint8_t> changes;
  // Appends a value in little-endian order with the width of its type, so the type written at each
  // call fixes the layout: a uint16_t adds two bytes, an int64_t eight. Changing one type shifts
  // everything after it.
  const auto put = [&](auto value) {
    std::uint8_t bytes[sizeof value];
    StoreLE(bytes, value);
    changes.insert(changes.end(), bytes, bytes + sizeof value);
  };
  const TMD5Digest signature = GetEngine().SignatureDigest();
  // assign replaces the whole content, so the 16 signature bytes must come before any put. Up to
  // the field name the stream takes 16+8+2+1+2+1+1+6 = 37 bytes.
  changes.assign(signature.bytes, signature.bytes + 16);
  put(std::int64_t{42600});
  put(std::uint16_t{1});
  put(std::uint8_t{ftInteger});
  put(std::uint16_t{4});
  put(std::uint8_t{0});
  // The number of letters in the name that follows; another field name needs another value here.
  put(std::uint8_t{6});
  changes.insert(changes.end(), {'N', 'u', 'm', 'e', 'r', 'o'});
  // Each round adds 4+4+16+1+1+4 = 30 bytes, so the full stream has 127. The last four are the
  // key, n itself, whose int32_t type matches the size of 4 given for the field.
  for (std::int32_t n = 1; n <= 3; ++n) {
    put(std::int32_t{0});
    put(std::int32_t{100000 + n});
    changes.insert(changes.end(), 16, 0);
    put(std::uint8_t{2});
    put(std::uint8_t{1});
    put(n);
  }
  // One stream serves both rounds, since neither answer lets a row in and the second round meets
  // the same taken keys.
  for (std::uint8_t answer : {kRecordErrorSkip, kRecordErrorFail}) {
    TRecordErrors errors;
    errors.Answer = answer;
    auto cursor = remote.Open();
    cursor->SetServerCallback(
        [](void* data, std::int32_t, std::uint16_t, const std::uint8_t*, const std::uint8_t*,
           const EQuarixEngineError& error, std::uint8_t, std::uint8_t, std::uint8_t& action) {
          auto* self = static_cast<TRecordErrors*>(data);
          self->Codes.push_back(error.ErrorCode());
          action = self->Answer;
        },
        &errors);
    const TErrorCode code = CodeOf([&] {
      TTableMaintenance::For(*cursor)->LoadFromStream(changes, 0, false,
                                                      TTableStreams::kStreamChanges);
    });
    // Stops the test here if no question came, as front() on an empty vector is undefined.
    ASSERT_FALSE(errors.Codes.empty());
    EXPECT_EQ(errors.Codes.front(), QUARIX_KEYVIOL);
    if (answer == kRecordErrorSkip) {
      EXPECT_EQ(code, QUARIX_NONE);
      // Skipping passes over the record and goes on, so all three collisions are asked about and
      // the load ends without error. Failing ends the load at the first one, and its key violation
      // reaches the caller.
      EXPECT_EQ(errors.Codes.size(), 3u);
    } else {
      EXPECT_EQ(code, QUARIX_KEYVIOL);
      EXPECT_EQ(errors.Codes.size(), 1u);
    }
  }
  EXPECT_EQ(local->Open()->GetRecordCount(), kRows);
}

}  // namespace
}  // namespace quarix::server
