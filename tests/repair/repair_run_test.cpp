// Runs of the repair window on real tables in a temporary folder: sound and
// damaged tables, a file that is no table, a table another process holds
// open, sub-folders, old-format tables upgraded, and the report with its
// summary and its saved file.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QListWidget>
#include <QProgressBar>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/core/child_process.h"
#include "engine/core/data_directory.h"
#include "engine/core/data_session.h"
#include "engine/core/data_table.h"
#include "engine/core/storage/data_file.h"
#include "engine/cursor/data_cursor.h"
#include "engine/cursor/maintenance/old_format_reader.h"
#include "engine/cursor/old_table_writer.h"
#include "platform/db/charset.h"
#include "repair_test_fixture.h"
#include "tests/support/capturas.h"
#include "tools/files/hah_find_files.h"
#include "tools/files/traduccion_informe.h"

namespace quarix {

namespace {

// The lines of one file: from its "Examinando"/"Actualizando" line to the
// empty line that closes it (not included).
struct TFileLines {
  QString header;
  QStringList lines;
};

// The report of a run cut into its parts: the two opening lines, one part
// per file and the summary.
struct TReport {
  // The heading and the dashes under it, present even when no file is found.
  QStringList opening;
  std::vector<TFileLines> files;
  // Starts with the closing marker line itself, as the lists given by Summary do.
  QStringList summary;
};

// Relies on the report's fixed shape. INICIO, the dashes, "Examinando a...", "Error: x", an empty
// line and the marker give one file with one line. A run without files meets the marker at once
// and gives no parts. If the marker is missing, the summary stays empty and the comparison with
// Summary fails.
TReport Parse(const QStringList& report) {
  TReport r;
  r.opening = report.mid(0, 2);
  int i = 2;
  while (i < report.size() && report[i] != "P R O C E S O  F I N A L I Z A D O") {
    TFileLines f;
    f.header = report[i++];
    while (i < report.size() && !report[i].isEmpty()) f.lines << report[i++];
    ++i;  // the empty line
    r.files.push_back(f);
  }
  r.summary = report.mid(i);
  return r;
}

// Matches the start only, because many lines go on with a date or a table name that the test does
// not fix.
bool Has(const QStringList& lines, const QString& prefix) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const QString& l) { return l.startsWith(prefix); });
}

// Gives the expected order by running the finder itself, so the tests do not depend on how the
// file system lists a folder.
std::vector<std::string> FinderOrder(const std::string& dir, bool subFolders) {
  ThahFindFiles finder;
  finder.SetPath(dir);
  finder.SetInSubFolders(subFolders);
  finder.SetFileMask({"*.dat"});
  return finder.Execute();
}

// Binary mode keeps the bytes of a table image as they are, and an existing file is replaced
// whole.
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

TEST_F(RepairTest, RepairsEveryTableInTheFindersOrderAndCountsWhatIsNoTable) {
  CreateTable(Path("Diario.dat"), 5);
  CreateTable(Path("Clientes.dat"), 3);
  // Made by a program that writes its names in capitals.
  std::filesystem::rename(Path("Clientes.dat"), Path("Clientes.DAT"));
  // The extension makes the finder pick it up, while its content cannot be opened as a table: this
  // is the one file counted as erroneous.
  TempFolder::Write(Path("Notas.dat"), "Esto no es una tabla.\r\n");
  std::filesystem::create_directory(Path("Sub"));
  CreateTable(Path("Sub/Proveedores.dat"), 2);

  TDBRepairForm form;
  EXPECT_EQ(form.ClassName(), "TDBRepairForm");
  EXPECT_EQ(form.Caption(), "Reparación de Ficheros");
  EXPECT_EQ(form.Informe(), QStringList{"Pulse \"Iniciar\" para iniciar la reparación..."});
  // Sampled each time the bar moves, because the button's state during the run can no longer be
  // seen once Run has returned.
  std::vector<bool> salirDuringRun;
  QObject::connect(form.ProgressBar(), &QProgressBar::valueChanged,
                   [&] { salirDuringRun.push_back(form.EndAction()->isEnabled()); });

  const TReport all = Parse(Run(form, folder.path(), true));
  EXPECT_EQ(all.opening, (QStringList{"INICIO", "----------"}));
  const std::vector<std::string> order = FinderOrder(folder.path(), true);
  // Diario.dat, Clientes.DAT, Notas.dat and Sub/Proveedores.dat: the mask "*.dat" has to match
  // capitals too.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_NE(std::find(order.begin(), order.end(), Path("Clientes.DAT")), order.end());
  // Fatal, because the loop below indexes the report's parts with the positions of the finder's
  // list.
  ASSERT_EQ(all.files.size(), 4u);
  for (std::size_t i = 0; i < order.size(); ++i) {
    const TFileLines& f = all.files[i];
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(f.header, "Examinando " + QString::fromStdString(order[i]) + "...");
    if (order[i].ends_with("Notas.dat")) {
      ASSERT_FALSE(f.lines.isEmpty());
      // The error has to close the file's part, and the next check wants it said just once.
      EXPECT_TRUE(f.lines.back().startsWith("Error: ")) << f.lines.join("\n").toStdString();
      EXPECT_EQ(f.lines.filter("Error: ").size(), 1);
    } else {
      EXPECT_TRUE(Has(f.lines, "Reparación de la tabla ")) << f.lines.join("\n").toStdString();
      EXPECT_FALSE(Has(f.lines, "Error: ")) << f.lines.join("\n").toStdString();
    }
  }
  // Four files processed, one of them erroneous; the erroneous one is included in the four.
  EXPECT_EQ(all.summary, Summary(4, 1));
  EXPECT_EQ(form.FicherosProcesados(), 4);
  EXPECT_EQ(form.FicherosErroneos(), 1);
  EXPECT_EQ(TempFolder::Read(Path("Notas.dat")), "Esto no es una tabla.\r\n")
      << "a file that is no table is left as it was";
  EXPECT_EQ(Names(Path("Sub/Proveedores.dat")), (std::vector<std::string>{"Nombre 1", "Nombre 0"}));
  // Without at least one sample the count below would be 0 and pass without having proved
  // anything.
  ASSERT_FALSE(salirDuringRun.empty());
  EXPECT_EQ(std::count(salirDuringRun.begin(), salirDuringRun.end(), true), 0)
      << "Salir is disabled while the run lasts";
  EXPECT_TRUE(form.EndAction()->isEnabled());

  // A second run in the same window starts afresh.
  const TReport top = Parse(Run(form, folder.path(), false));
  EXPECT_EQ(top.opening, (QStringList{"INICIO", "----------"}));
  // Without sub-folders Proveedores.dat drops out, leaving 3 files with Notas.dat still the
  // erroneous one. Counters carried over from the first run would give 7 and 2.
  EXPECT_EQ(top.files.size(), 3u);
  EXPECT_EQ(top.summary, Summary(3, 1));
}

// Lays one table in four nested folders and asks the form's own session, after the run, how many
// databases it still holds.
TEST_F(RepairTest, NoFolderStaysOpenAfterItsTablesAreDone) {
  // Copies of one table, so that making them opens no folder of the tree.
  std::filesystem::create_directory(Path("Modelo"));
  CreateTable(Path("Modelo/Tabla.dat"), 1);
  for (const std::string dir : {"A", "A/B", "A/B/C", "A/B/C/D"}) {
    std::filesystem::create_directories(Path(dir));
    for (const char* extension : {".dat", ".idx"})
      std::filesystem::copy_file(Path(std::string("Modelo/Tabla") + extension),
                                 Path(dir + "/Tabla" + extension));
  }
  TDBRepairForm form;
  // Looked up by the name the form's table uses, so the count below is that of the session the
  // repair worked in.
  TQuarixSession* session = GetEngineComponent()->FindSession(form.QuarixTable().SessionName());
  ASSERT_NE(session, nullptr);
  // One table each in A, A/B, A/B/C and A/B/C/D.
  EXPECT_EQ(Parse(Run(form, Path("A"), true)).summary, Summary(4, 0));
  EXPECT_EQ(session->DatabaseCount(), 0)
      << "a tree of many folders would otherwise hold a directory open for each";
}

TEST_F(RepairTest, AMissingFolderOrOneWithoutTablesGivesNoFiles) {
  std::filesystem::create_directory(Path("Vacia"));
  TempFolder::Write(Path("Vacia/leeme.txt"), "x");
  // Lies outside the folders tried below, so it would show up in a report if the run fell back to
  // the parent folder.
  CreateTable(Path("Diario.dat"), 1);
  TDBRepairForm form;
  // The empty string stands for a window whose folder was never filled in; it too must end in a
  // normal report with zero files.
  for (const std::string& dir : {Path("NoExiste"), Path("Vacia"), std::string()}) {
    SCOPED_TRACE(dir);
    const QStringList report = Run(form, dir, true);
    EXPECT_EQ(report, QStringList({"INICIO", "----------"}) + Summary(0, 0));
  }
}

// Damages a table of 300 rows in two ways, shows that it no longer verifies, repairs it through
// the window and then checks both the report and the rows.
TEST_F(RepairTest, ADamagedTableIsRepairedAndTheBarReaches100) {
  CreateTable(Path("Diario.dat"), 300);
  // A secondary index page overwritten and a record count in the header
  // that the records do not hold.
  std::uint64_t pageOffset = 0;
  std::int32_t pageSize = 0;
  {
    engine->SetActive(true);
    TDataEngine& e = engine->Engine();
    TDataSession* session = e.CreateSession();
    TDataDirectory* directory = session->OpenDataDirectory("Danos", folder.path());
    {
      TDataCursor c(*directory);
      c.SetTableName("Diario");
      c.SetExclusive(true);
      c.OpenCursor();
      TDataTable& table = c.Table();
      pageSize = table.GetIndexPageSize();
      // Pages are counted from 1, so page 1 lies right at the first buffer's offset. With pages of
      // 4096 bytes, root page 3 would start 2 * 4096 = 8192 bytes after it. The cast comes before
      // the product so that it is worked out in 64 bits.
      pageOffset = table.IndexFile().GetFirstBufferOffset() +
                   std::uint64_t(table.GetIndexRootPage(1) - 1) * pageSize;
      // The table really holds 300 rows; the repair has to report 290 as the wrong count and
      // restore 300.
      table.SetRecordCount(290);
      c.CloseCursor(false);
    }
    // Cursor, directory and session are given up from the inside out, before the index file is
    // changed behind the engine's back.
    session->CloseDataDirectory(directory);
    e.FreeSession(session);
  }
  {
    // Opening for both reading and writing keeps the file's content; writing alone would empty it.
    std::fstream idx(Path("Diario.idx"), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(idx.good());
    // The junk starts 16 bytes into the page and is 32 bytes shorter than it, so the first and
    // last 16 bytes stay. In a page of 4096 bytes it covers 16 to 4079.
    idx.seekp(static_cast<std::streamoff>(pageOffset + 16));
    const std::string junk(static_cast<std::size_t>(pageSize) - 32, '\x5A');
    idx.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  {
    // In a block of its own, so that this table object is gone before the form works on the same
    // files.
    TQuarixTable t;
    t.SetTableName(Path("Diario.dat"));
    // Proves that the patches hit something that matters; otherwise the run below would pass on a
    // sound table.
    ASSERT_FALSE(t.VerifyTable()) << "the damage is there";
  }

  TDBRepairForm form;
  std::vector<int> bar;
  QObject::connect(form.ProgressBar(), &QProgressBar::valueChanged,
                   [&](int value) { bar.push_back(value); });
  const TReport report = Parse(Run(form, folder.path(), true));
  ASSERT_EQ(report.files.size(), 1u);
  const QStringList& lines = report.files[0].lines;
  EXPECT_TRUE(Has(lines, "Reparación de la tabla Diario iniciada el "))
      << lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains("Índices no válidos corregidos")) << lines.join("\n").toStdString();
  EXPECT_TRUE(lines.contains("Número total de registros no válido: 290, error corregido"))
      << lines.join("\n").toStdString();
  EXPECT_FALSE(Has(lines, "Error: "));
  EXPECT_EQ(report.summary, Summary(1, 0));
  ASSERT_FALSE(bar.empty());
  // The highest value is compared, not the last one, so a bar set back to 0 after the table passes
  // as well.
  EXPECT_EQ(*std::max_element(bar.begin(), bar.end()), 100);

  TQuarixTable t;
  t.SetTableName(Path("Diario.dat"));
  EXPECT_TRUE(t.VerifyTable()) << "sound after the run";
  EXPECT_EQ(Names(Path("Diario.dat")).size(), 300u) << "no record lost";
  // Reading in this order needs the index to lead to the rows again, beyond passing verification.
  // As text, "Nombre 0" sorts ahead of "Nombre 1" and "Nombre 10".
  t.SetIndexName("PorNombre");
  t.Open();
  t.First();
  EXPECT_EQ(t.FieldByName("Nombre")->AsString(), "Nombre 0");
  EXPECT_EQ(t.RecordCount(), 300);
}

// A forked child holds one of two tables open while the parent repairs the folder. The held one
// must fail with its own message and count, and the free one must still be repaired.
TEST_F(RepairTest, ATableOpenInAnotherProcessFailsAndTheRunGoesOn) {
  CreateTable(Path("Abierta.dat"), 4);
  CreateTable(Path("Libre.dat"), 4);
  // Done before the fork, so that the child does not start with a copy of an active engine and its
  // open state.
  engine->SetActive(false);
  // One pipe for each direction, made before the fork so that both processes share them.
  testing::Pipe commands, replies;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child opens the table, reports 'O' and then blocks until it is told to go. Its exit code
  // tells what happened: 0 after 'Q', 31 after any other command, 30 when something threw.
  if (child == 0) {
    int code = 30;
    try {
      TQuarixTable other;
      other.SetTableName(Path("Abierta.dat"));
      other.Open();
      replies.Send('O');
      code = commands.Receive() == 'Q' ? 0 : 31;
    } catch (...) {
    }
    // Leaves without running the exit handlers and static destructors copied from the parent, and
    // keeps the child out of the rest of the test program.
    _exit(code);
  }
  // Waits until the table is really open in the child; starting the run earlier would leave it to
  // chance which process gets there first.
  ASSERT_EQ(replies.Receive(), 'O');
  // Both files are read before the run, to be compared byte for byte after it.
  const std::string before = TempFolder::Read(Path("Abierta.dat"));
  const std::string beforeIndex = TempFolder::Read(Path("Abierta.idx"));

  TDBRepairForm form;
  const TReport report = Parse(Run(form, folder.path(), true));
  // Sent only after the run, so the table is held throughout it, and before WaitChild, which would
  // otherwise wait for a child that is itself waiting. The fatal checks on the report come later,
  // so a failing one cannot leave the child blocked.
  commands.Send('Q');
  EXPECT_EQ(testing::WaitChild(child), 0);

  ASSERT_EQ(report.files.size(), 2u);
  for (const TFileLines& f : report.files) {
    SCOPED_TRACE(f.header.toStdString());
    if (f.header.contains("Abierta.dat")) {
      // Said in Spanish, with the way forward; not counted as a file that
      // is no table.
      EXPECT_EQ(f.lines, QStringList{"Error: La tabla «Abierta» está en uso por otro programa: "
                                     "cierre Quintaral y vuelva a ejecutar la reparación."});
    } else {
      EXPECT_TRUE(Has(f.lines, "Reparación de la tabla ")) << f.lines.join("\n").toStdString();
    }
  }
  // Two files processed, none erroneous, one in use: a held table has a count of its own.
  EXPECT_EQ(report.summary, Summary(2, 0, 1));
  EXPECT_EQ(form.FicherosErroneos(), 0);
  EXPECT_EQ(form.FicherosEnUso(), 1);
  // The window as the user reads it, for a person to look at.
  form.resize(900, 440);
  form.show();
  EXPECT_TRUE(form.grab().save(app::prueba::RutaCaptura("repara_tabla_en_uso.png")));
  EXPECT_EQ(TempFolder::Read(Path("Abierta.dat")), before) << "the other's file is untouched";
  EXPECT_EQ(TempFolder::Read(Path("Abierta.idx")), beforeIndex);
}

TEST_F(RepairTest, UpgradeModeConvertsOldTablesAndLeavesTheBarAt0) {
  using namespace testing_old;
  // Builds the same three-row table in the asked version, so that a difference between the two
  // conversions can only come from the format.
  const auto oldTable = [](std::uint8_t version) {
    TOldTable t;
    t.Version = version;
    t.Fields = {{"Nombre", ftString, 0, 20, 0, false, 0, "", "", ""},
                {"Numero", ftInteger, 0, 0, 0, false, 0, "", "", ""}};
    // The primary index is on field 2, Numero, and not on the order in which the records are
    // added.
    t.Indexes = {{"", {2}, true}};
    for (const auto& [id, name] :
         std::vector<std::pair<int, std::string>>{{1, "Garcia"}, {2, "Lopez"}, {3, "Ruiz"}}) {
      TOldRecord r;
      r.RecordID = id;
      // Numero falls as the id rises: 39 for Garcia, 38 for Lopez, 37 for Ruiz. Key order is thus
      // the reverse of record order, which the last check of this test uses.
      r.Values = {{Text(name, 21), ""}, {LE<std::int32_t>(40 - id), ""}};
      t.Records.push_back(r);
    }
    return WriteOldTable(t);
  };
  std::filesystem::create_directory(Path("Año 1999"));
  // Two old versions, the second in a sub-folder whose name has a space and an accented letter, so
  // the paths are tried as well.
  const std::vector<std::pair<std::string, std::uint8_t>> olds = {
      {"Viejo.dat", kOldVersion100}, {"Año 1999/Antiguo.dat", kOldVersion300}};
  for (const auto& [name, version] : olds) {
    const TOldFiles files = oldTable(version);
    // Cuts the four characters of ".dat", so "Viejo.dat" gives the base "Viejo" for the table's
    // other files.
    const std::string base = Path(name.substr(0, name.size() - 4));
    WriteBytes(base + ".dat", files.Data);
    WriteBytes(base + ".idx", files.Index);
    if (!files.Blob.empty()) WriteBytes(base + ".blb", files.Blob);
  }
  // Already in the current format: it is counted among the three files, but gets a message of its
  // own instead of a conversion.
  CreateTable(Path("Actual.dat"), 2);

  TDBRepairForm form;
  // Set before the run, as it changes the caption and the waiting text as well as what the run
  // does to each file.
  form.EstableceModo(true);
  EXPECT_EQ(form.Caption(), "Actualización de Ficheros");
  EXPECT_EQ(form.Informe(), QStringList{"Pulse \"Iniciar\" para iniciar la actualización..."});
  std::vector<int> bar;
  QObject::connect(form.ProgressBar(), &QProgressBar::valueChanged,
                   [&](int value) { bar.push_back(value); });
  const TReport report = Parse(Run(form, folder.path(), true));
  ASSERT_EQ(report.files.size(), 3u);
  const std::vector<std::string> order = FinderOrder(folder.path(), true);
  for (std::size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i]);
    EXPECT_EQ(report.files[i].header, "Actualizando " + QString::fromStdString(order[i]) + "...");
    const QStringList& lines = report.files[i].lines;
    if (order[i].ends_with("Actual.dat"))
      EXPECT_TRUE(Has(lines, "Actual ya tiene la versión de tabla más reciente"))
          << lines.join("\n").toStdString();
    else
      EXPECT_TRUE(Has(lines, "Actualización de la tabla ")) << lines.join("\n").toStdString();
  }
  EXPECT_EQ(report.summary, Summary(3, 0));
  // valueChanged is emitted only when the value changes, so an empty list together with the 0
  // below means that the bar never moved.
  EXPECT_TRUE(bar.empty()) << "no progress in upgrade mode";
  EXPECT_EQ(form.ProgressBar()->value(), 0);

  for (const auto& [name, version] : olds) {
    SCOPED_TRACE(name);
    TQuarixTable t;
    t.SetTableName(Path(name));
    EXPECT_EQ(t.GetTableVersion(), "4.00");
    // Read by Numero: 37 Ruiz, 38 Lopez, 39 Garcia. This order shows that the key was converted
    // along with the rows.
    EXPECT_EQ(Names(Path(name)), (std::vector<std::string>{"Ruiz", "Lopez", "Garcia"}));
  }
}

TEST_F(RepairTest, TheReportIsSavedAsUtf8TextWhereTheUserChooses) {
  std::filesystem::create_directory(Path("Año"));
  CreateTable(Path("Año/Diario.dat"), 2);
  std::filesystem::create_directory(Path("Informes"));
  const std::string target = Path("Informes/informe.log");
  // An earlier report stands at the target, so the comparison below also shows that a save
  // replaces the file and does not append to it.
  TempFolder::Write(target, "informe anterior");

  TDBRepairForm form;
  form.SetDirectorio(QString::fromStdString(Path("Año")));
  // The answers are queued first, because StartActionExecute shows its boxes before it returns. An
  // empty Pending list afterwards means that each expected box did appear.
  script.AnswerMessage("Confirmación", "Reparación finalizada. ¿Quiere grabar el informe?", mrYes);
  script.AnswerMessage("Información", "Informe grabado.", mrOk);
  saveAnswer = QString::fromStdString(target);
  form.StartActionExecute();
  EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join(", ").toStdString();
  ASSERT_EQ(saveRequests.size(), 1u);
  EXPECT_EQ(saveRequests[0].kind, TFileDialogKind::fdSave);
  EXPECT_EQ(saveRequests[0].initial_dir, QString::fromStdString(Path("Año")))
      << "the repaired folder, not the program's own";
  EXPECT_EQ(saveRequests[0].file_name, QString::fromStdString(Path("Año")) + "/REPARACION.LOG");
  EXPECT_EQ(saveRequests[0].default_suffix, "log");

  std::string expected;
  // Each line ends in CR LF, the last one included, so the file has as many line feeds as the
  // report has lines.
  for (const QString& line : form.Informe()) expected += line.toStdString() + "\r\n";
  const std::string saved = TempFolder::Read(target);
  EXPECT_EQ(saved, expected);
  // The bytes C3 B1 are "ñ" in UTF-8; a single-byte character set would have written one byte
  // here.
  EXPECT_NE(saved.find("/A\xC3\xB1o/Diario.dat..."), std::string::npos) << "UTF-8 text";
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), form.Informe().size());

  // A save that cannot be written leaves what was there and says so.
  // Each run repairs again and its log lines carry the time they were
  // written, so the runs are compared without their digits.
  const auto sinCifras = [](QStringList lines) {
    // A time such as 12:05:33 becomes "::", so reports of two runs match whenever their wording
    // does.
    for (QString& l : lines) l.remove(QRegularExpression(QStringLiteral("[0-9]")));
    return lines;
  };
  const QStringList shown = sinCifras(form.Informe());
  // Two targets that cannot be written: a file in a folder that does not exist, and a path that is
  // itself a folder.
  for (const std::string& bad : {Path("NoExiste/informe.log"), Path("Informes")}) {
    SCOPED_TRACE(bad);
    script.AnswerMessage("Confirmación", "Reparación finalizada. ¿Quiere grabar el informe?",
                         mrYes);
    script.AnswerMessage("Información", "No se puede grabar el informe.", mrOk);
    saveAnswer = QString::fromStdString(bad);
    form.StartActionExecute();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join(", ").toStdString();
    EXPECT_EQ(sinCifras(form.Informe()), shown) << "the report stays on screen";
  }
  EXPECT_EQ(TempFolder::Read(target), saved);
  // The failed save must not have created the missing folder on the way.
  EXPECT_FALSE(std::filesystem::exists(Path("NoExiste")));

  // Root is not held back by permission bits, so the save would not fail and the case is left out.
  if (geteuid() != 0) {
    // Only the folder loses its write permission, while informe.log keeps its own, so the expected
    // failure depends on the folder and not on the file.
    ASSERT_EQ(chmod(Path("Informes").c_str(), 0555), 0);
    script.AnswerMessage("Confirmación", "Reparación finalizada. ¿Quiere grabar el informe?",
                         mrYes);
    script.AnswerMessage("Información", "No se puede grabar el informe.", mrOk);
    saveAnswer = QString::fromStdString(target);
    form.StartActionExecute();
    EXPECT_TRUE(script.Pending().isEmpty());
    EXPECT_EQ(TempFolder::Read(target), saved) << "a read-only folder keeps the earlier report";
    // Given back so that the temporary folder can be emptied at the end. The checks on the run are
    // EXPECTs, which let the test get this far even when they fail.
    chmod(Path("Informes").c_str(), 0755);
  }

  // Cancelling the dialog writes nothing and shows nothing more.
  script.AnswerMessage("Confirmación", "Reparación finalizada. ¿Quiere grabar el informe?", mrYes);
  // An empty answer stands for a cancelled dialog, so only the question is scripted and no box
  // about the outcome.
  saveAnswer.reset();
  form.StartActionExecute();
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_EQ(TempFolder::Read(target), saved);
}

// A repaired folder that cannot be written (here a read-only mount, which
// stops root too) is no place to propose: the home folder is.
TEST_F(RepairTest, TheReportOfAReadOnlyFolderIsProposedInTheHomeFolder) {
  const std::string fuente = Path("Fuente"), vista = Path("SoloLectura");
  std::filesystem::create_directory(fuente);
  std::filesystem::create_directory(vista);
  // Nothing is mounted yet when this fails, so the test can leave at once without tidying up.
  if (mount(fuente.c_str(), vista.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here (needs root): " << std::strerror(errno);
  // Linux ignores the read-only flag on the call that makes a bind mount, so a second call has to
  // remount it with the flag.
  const bool ro =
      mount(nullptr, vista.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  if (ro) {
    TDBRepairForm form;
    form.SetDirectorio(QString::fromStdString(vista));
    script.AnswerMessage("Confirmación", "Reparación finalizada. ¿Quiere grabar el informe?",
                         mrYes);
    // The dialog is cancelled because only its proposal matters here; nothing gets written to the
    // real home folder.
    saveAnswer.reset();
    form.StartActionExecute();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join(", ").toStdString();
    ASSERT_EQ(saveRequests.size(), 1u);
    EXPECT_EQ(saveRequests[0].initial_dir, QDir::homePath());
    EXPECT_EQ(saveRequests[0].file_name, QDir::homePath() + "/REPARACION.LOG");
  }
  // Unmounted before the temporary folder is removed; the detach flag lets it go even if something
  // still uses it.
  umount2(vista.c_str(), MNT_DETACH);
  // GTEST_SKIP returns immediately, so it has to wait until the mount is undone.
  if (!ro) GTEST_SKIP() << "a bind mount cannot be made read-only here";
}

}  // namespace quarix

namespace quarix {
namespace {

// Where a table's records and its index file lie, read from the engine.
struct TLayout {
  // Offset in the .dat file of the first record; record n, counted from 0, starts at first + n *
  // length.
  std::uint64_t first = 0;
  std::uint32_t length = 0;
  std::uint32_t nombre = 0;   // offset of Nombre's null byte
  std::uint32_t importe = 0;  // and of Importe's, where the table has it
};

// Every kind of damage the engine's repair has words for that a test can
// make on disk, each in a table of its own, run through Repara's window:
// every line it shows must read in Spanish. A line the engine rewords, or a
// new one, shows up here marked as untranslated instead of slipping through
// in English.
TEST_F(RepairTest, EveryLineOfARepairOfRealDamageReadsInSpanish) {
  // Reads the layout from the engine instead of fixing offsets in the test, and closes all it
  // opened, so the files can then be changed from outside.
  const auto layout = [&](const std::string& name) {
    engine->SetActive(true);
    TDataEngine& e = engine->Engine();
    TDataSession* session = e.CreateSession();
    TDataDirectory* directory = session->OpenDataDirectory("Danos", folder.path());
    TLayout l;
    {
      TDataCursor c(*directory);
      c.SetTableName(name);
      c.OpenCursor();
      l.first = c.Table().DataFile().GetFirstBufferOffset();
      l.length = c.Table().GetRecordSize();
      l.nombre = c.FieldDescByName("Nombre").RecordOffset;
      // A table without the field gives null here, and importe stays 0.
      if (const TFieldDesc* f = c.Table().FindFieldByName("Importe")) l.importe = f->RecordOffset;
      c.CloseCursor(false);
    }
    session->CloseDataDirectory(directory);
    e.FreeSession(session);
    return l;
  };
  // Overwrites bytes in place: the file is neither emptied first nor, as long as the patch lies
  // inside it, changed in size.
  const auto patch = [](const std::string& path, std::uint64_t at, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  // A table keyed by its record number alone, with a secondary index.
  const auto createUnkeyed = [](const std::string& path) {
    TQuarixTable t;
    t.SetTableName(path);
    t.FieldDefs().Add("Nombre", db::ftString, 20);
    t.FieldDefs().Add("Importe", db::ftCurrency);
    t.IndexDefs().Add("", "RecordID", db::ixPrimary | db::ixUnique);
    t.IndexDefs().Add("PorNombre", "Nombre", 0);
    t.CreateTable();
    t.Open();
    // Row 3 becomes "Fila 3" with 31.5; its amount is the one damaged later, and the report must
    // name the row by that text.
    for (int i = 1; i <= 6; ++i) {
      t.Append();
      t.FieldByName("Nombre")->SetAsVariant("Fila " + std::to_string(i));
      t.FieldByName("Importe")->SetAsFloat(i * 10.5);
      t.Post();
    }
  };
  // Each damage is a function of the table's two paths and its layout, so the loop below can treat
  // every kind alike.
  const struct {
    const char* name;
    std::function<void(const std::string& dat, const std::string& idx, const TLayout&)> damage;
  } cases[] = {
      {"Vacio", [](const std::string&, const std::string& idx,
                   const TLayout&) { std::filesystem::resize_file(idx, 0); }},
      {"Cortado",
       [](const std::string&, const std::string& idx, const TLayout&) {
         // Half of the index file is cut off, so what is left no longer holds all its pages.
         std::filesystem::resize_file(idx, std::filesystem::file_size(idx) / 2);
       }},
      {"Ceros",
       [&](const std::string& dat, const std::string&, const TLayout& l) {
         // One record length past the first: the whole second record is set to zeros.
         patch(dat, l.first + l.length, std::string(l.length, '\0'));
       }},
      {"Texto",
       [&](const std::string& dat, const std::string&, const TLayout& l) {
         // Two record lengths in lies the third record. The extra 1 steps over Nombre's null byte,
         // so the field still counts as filled and only its first 11 characters change.
         patch(dat, l.first + 2 * l.length + l.nombre + 1, "Otro nombre");
       }},
      {"Importe",
       [&](const std::string& dat, const std::string&, const TLayout& l) {
         // Garbage over the amount of the third row of a table keyed by
         // its record number.
         patch(dat, l.first + 2 * l.length + l.importe,
               std::string(1, '\x01') + std::string(8, '\xff'));
       }},
  };
  for (const auto& c : cases) {
    const std::string dat = Path(std::string(c.name) + ".dat");
    // Compared as std::string, since == on two char pointers would compare addresses.
    if (std::string(c.name) == "Importe")
      createUnkeyed(dat);
    else
      CreateTable(dat, 40);
    // The layout is read while the arguments are evaluated, before the damage is done, so the
    // engine opens a table that is still sound.
    c.damage(dat, Path(std::string(c.name) + ".idx"), layout(c.name));
  }

  TDBRepairForm form;
  const QStringList informe = Run(form, folder.path(), false);
  const TReport report = Parse(informe);
  // One part for each case, so no damaged table was passed over.
  ASSERT_EQ(report.files.size(), std::size(cases));
  const QString todo = informe.join("\n");
  for (const TFileLines& f : report.files) {
    SCOPED_TRACE(f.header.toStdString());
    // More than the start and end lines: the damage was found.
    EXPECT_GT(f.lines.size(), 2) << todo.toStdString();
    for (const QString& l : f.lines) {
      // The mark shows a line for which no translation was found; the words tried next catch
      // English left inside a line that lacks the mark.
      EXPECT_FALSE(l.startsWith(kSinTraducir)) << l.toStdString();
      // Fragments chosen to match within longer text: "nvalid" finds both "Invalid" and "invalid"
      // but not the Spanish "no válido".
      for (const char* english : {" is ", " the ", "nvalid", "fixed", "record #", " of "})
        EXPECT_FALSE(l.contains(QLatin1String(english))) << l.toStdString();
    }
  }
  // The row of the table without a key of its own is named by its index.
  EXPECT_TRUE(todo.contains("tiene las claves de índice Nombre 'Fila 3': compruébelo"))
      << todo.toStdString();
  // The report as the user reads it, for a person to look at.
  form.resize(1000, 700);
  EXPECT_TRUE(form.grab().save(app::prueba::RutaCaptura("repara_informe_danos.png")));
}

}  // namespace
}  // namespace quarix
