// The reorganisation failing half-way, for every way a disk fails a write
// (it fills, the quota is spent, the file size limit, an I/O error, an
// fsync that fails) while it repairs the year's damaged book or while it
// optimises it, and for a book whose files may not be written. Each time
// the user gets one Spanish box that names the folder and the engine's
// copies (.dbk, .ibk, .bbk) that really stayed in it, every row of every
// table is still there, and a second run with the disk mended ends well
// and leaves no copy behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/upkeep/form_indexar.h"
#include "engine/core/os/storage_env.h"
#include "platform/db/charset.h"
#include "platform/ui/message_box.h"
#include "tests/app/upkeep/form_indexar_fixture.h"
#include "tests/engine/core/disk_full_env.h"
#include "tests/support/capturas.h"

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

using quarix::testing::TDiskFullEnv;
using quarix::testing::TWriteFault;

enum class TFase { Reparacion, Optimizacion };

const char* NombreFase(TFase f) { return f == TFase::Reparacion ? "reparar" : "optimizar"; }

std::string NombreDe(TOSFileHandle file) {
  char link[4096];
  const std::string proc = "/proc/self/fd/" + std::to_string(file->fd);
  const ssize_t n = readlink(proc.c_str(), link, sizeof link);
  return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

// The disk fails the nth write (or fsync) of one file of the year's book:
// its own index file while the repair rewrites it in place, or the file of
// the work table into which the optimise copies the book once repaired.
class TDiscoQueFalla : public TStorageEnv {
 public:
  TDiscoQueFalla(TWriteFault fallo, TFase fase, std::string extension, std::uint64_t n)
      : disco_(fallo != TWriteFault::DiskFull),
        fallo_(fallo),
        fase_(fase),
        extension_(std::move(extension)),
        n_(n) {}

  bool Alcanzado() const { return disco_.Hit(); }
  void Repara() { disco_.Free(); }

  std::uint64_t FreeBytes(std::string_view path) override { return disco_.FreeBytes(path); }
  std::int32_t Write(TOSFileHandle file, std::int64_t offset, const void* buffer,
                     std::uint32_t count) override {
    Elige(file);
    return disco_.Write(file, offset, buffer, count);
  }
  bool Flush(TOSFileHandle file) override {
    Elige(file);
    return disco_.Flush(file);
  }

 private:
  void Elige(TOSFileHandle file) {
    if (elegido_) return;
    const fs::path p = NombreDe(file);
    const std::string nombre = p.filename().string();
    if (nombre.rfind("Diario.", 0) == 0) reparando_ = true;
    const bool libro = nombre == "Diario" + extension_;
    static const std::regex trabajo("[0-9]+\\.[a-z]+");
    const bool copia =
        reparando_ && std::regex_match(nombre, trabajo) && p.extension().string() == extension_;
    if (fase_ == TFase::Reparacion ? libro : copia) {
      elegido_ = true;
      disco_.FailAt(fallo_, "/" + nombre, n_);
    }
  }

  TDiskFullEnv disco_;
  TWriteFault fallo_;
  TFase fase_;
  std::string extension_;
  std::uint64_t n_;
  bool reparando_ = false;
  bool elegido_ = false;
};

// Every row of every table of a folder, as text, in no particular order:
// what the user would find reading the tables one by one.
using TFilas = std::map<std::string, std::vector<std::string>>;

TFilas Filas(const std::string& carpeta) {
  TFilas r;
  static const std::regex trabajo("[0-9]+");
  for (const auto& e : fs::directory_iterator(carpeta)) {
    if (!SameTextFold(e.path().extension().string(), ".dat")) continue;
    const std::string nombre = e.path().stem().string();
    if (std::regex_match(nombre, trabajo)) continue;
    TQuarixTable t;
    t.SetDatabaseName(carpeta);
    t.SetTableName(nombre);
    std::vector<std::string>& filas = r[UpperCase(nombre)];
    try {
      t.Open();
      for (t.First(); !t.Eof(); t.Next()) {
        std::string fila;
        for (int i = 0; i < t.FieldCount(); ++i) fila += t.Fields()[i]->AsString() + '|';
        filas.push_back(fila);
      }
      t.Close();
    } catch (const std::exception& ex) {
      filas.push_back(std::string("no se puede leer: ") + ex.what());
    }
    std::sort(filas.begin(), filas.end());
  }
  return r;
}

// The engine's copies in a folder, by file name (files only).
std::vector<std::string> Copias(const std::string& carpeta) {
  std::vector<std::string> r;
  for (const auto& e : fs::directory_iterator(carpeta)) {
    const std::string ext = e.path().extension().string();
    if (!e.is_regular_file()) continue;
    if (SameTextFold(ext, ".dbk") || SameTextFold(ext, ".ibk") || SameTextFold(ext, ".bbk"))
      r.push_back(e.path().filename().string());
  }
  std::sort(r.begin(), r.end());
  return r;
}

// One way the work fails: a disk fault at the nth write (or fsync) of a
// file of the book, or the damaged book's files made read-only (Fallo
// unset).
struct TCasoFallo {
  std::optional<TWriteFault> Fallo;
  TFase Fase;
  const char* Extension;
  std::uint64_t N;
};

std::string NombreCaso(const ::testing::TestParamInfo<TCasoFallo>& info) {
  const TCasoFallo& c = info.param;
  std::string n = c.Fallo ? quarix::testing::NameOf(*c.Fallo) : "SoloLectura";
  n += c.Fase == TFase::Reparacion ? "_Reparando" : "_Optimizando";
  n += std::string("_") + (c.Extension + 1) + std::to_string(c.N);
  return n;
}

void PrintTo(const TCasoFallo& c, std::ostream* os) { *os << NombreCaso({c, 0}); }

class FormIndexarFallosTest : public FormIndexarTest,
                              public ::testing::WithParamInterface<TCasoFallo> {
 protected:
  std::vector<std::string> Carpetas() const {
    return {raiz + "/General", raiz + "/Backup", raiz + "/Empresa", ano};
  }
  std::map<std::string, TFilas> TodasLasFilas() {
    std::map<std::string, TFilas> r;
    for (const std::string& c : Carpetas()) r[c] = Filas(c);
    return r;
  }
  // Files opened while the failing disk was in force keep using it: it
  // lives as long as the test's engine.
  std::optional<TDiscoQueFalla> disco;

  void SoloLectura(bool si) {
    for (const char* ext : {".dat", ".idx"})
      fs::permissions(fs::path(ano) / (std::string("Diario") + ext),
                      si ? fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read
                         : fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
  }
};

TEST_P(FormIndexarFallosTest, OneBoxNamesTheCopiesLeftAndNoRowIsLost) {
  const TCasoFallo caso = GetParam();
  const auto antes = TodasLasFilas();
  const bool reparando = caso.Fase == TFase::Reparacion;
  // The disk's faults come while the damaged book is mended: in its repair,
  // or in the optimise after it. A read-only book is refused by the repair
  // (a sound one is optimised all the same: its files are only renamed).
  const bool danada = caso.Fallo || reparando;
  if (danada) {
    ASSERT_NO_FATAL_FAILURE(DanaIndiceDiario());
  }
  if (!caso.Fallo) SoloLectura(true);
  const int vistos = script.Shown().size();
  if (danada) script.AnswerMessage("Atención:", "R E P A R A : Diario", mrOk);
  if (danada && !reparando) script.AnswerMessage("Atención:", "", mrOk);
  script.AnswerMessage("Error", "", mrOk);
  if (caso.Fallo) disco.emplace(*caso.Fallo, caso.Fase, caso.Extension, caso.N);
  if (disco) SetStorageEnv(&*disco);
  bool bien = true;
  {
    TFormIndexar f;
    bien = f.ReindexaFicheros();
  }
  if (disco) {
    EXPECT_TRUE(disco->Alcanzado());
    disco->Repara();
    SetStorageEnv(nullptr);
  }
  EXPECT_FALSE(bien);
  const QStringList shown = script.Shown().mid(vistos);
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.filter(QRegularExpression("^Error \\| ")).size(), 1)
      << shown.join("\n").toStdString();
  ASSERT_TRUE(shown.last().startsWith("Error | ")) << shown.join("\n").toStdString();
  const QString texto = shown.last().mid(8);
  const QString carpeta = QString::fromStdString(ano);
  EXPECT_TRUE(texto.contains(QStringLiteral("al %1 la tabla «Diario»").arg(NombreFase(caso.Fase))))
      << texto.toStdString();
  // The copies named are the ones the folder holds, all of the book.
  const std::vector<std::string> quedan = Copias(ano);
  if (quedan.empty()) {
    EXPECT_TRUE(
        texto.contains("No queda ninguna copia de los ficheros (.dbk, .ibk, .bbk) en la "
                       "carpeta " +
                       carpeta + "."))
        << texto.toStdString();
  } else {
    EXPECT_TRUE(
        texto.contains("Quedan estas copias de los ficheros en la carpeta " + carpeta + ":\n\n"))
        << texto.toStdString();
    for (const std::string& c : quedan) {
      EXPECT_TRUE(c.rfind("Diario.", 0) == 0) << c;
      EXPECT_TRUE(texto.contains("\n    " + QString::fromStdString(c) + "\n")) << c;
    }
  }
  // The repair mends in place: a failed one puts the book back as it stood,
  // and leaves no copy. A failed optimise leaves the repaired book, and the
  // copies of it from before the repair.
  EXPECT_EQ(quedan.empty(), !(danada && !reparando)) << ::testing::PrintToString(quedan);
  for (const char* inglesa : {"Error ", "table", "QUARIX", "Repair"})
    EXPECT_FALSE(texto.contains(inglesa)) << texto.toStdString();
  // The tables finished before keep no copy, and no work table stays.
  for (const std::string& c : Carpetas()) {
    if (c != ano) {
      EXPECT_TRUE(Copias(c).empty()) << c;
    }
    for (const auto& e : fs::directory_iterator(c)) {
      const std::string n = e.path().filename().string();
      EXPECT_FALSE(std::regex_match(n, std::regex("[0-9]+\\.[a-z]+"))) << n;
    }
  }
  // The year came back with every row.
  EXPECT_TRUE(dm->EmpresaAbierta);
  EXPECT_EQ(dm->Diario.RecordCount(), 300);
  dm->CierraEmpresa();
  EXPECT_EQ(TodasLasFilas(), antes);
  MiraLaCaja(QStringLiteral("Error"), texto, TMsgDlgType::mtError,
             QStringLiteral("caja_reorganizacion_fallida_%1.png")
                 .arg(QString::fromStdString(NombreCaso({GetParam(), 0}))));

  // With the fault gone the next run ends well and leaves no copy.
  if (!caso.Fallo) {
    SoloLectura(false);
    // The program started again: the engine keeps a file it found
    // read-only so for as long as it runs.
    dm.reset();
    FinalizeComponents();
    InitializeComponents();
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz);
  }
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  if (reparando) {
    script.AnswerMessage("Atención:", "R E P A R A : Diario", mrOk);
    script.AnswerMessage("Atención:", "", mrOk);
  }
  {
    TFormIndexar f;
    EXPECT_TRUE(f.ReindexaFicheros());
  }
  for (const std::string& c : Carpetas()) EXPECT_TRUE(Copias(c).empty()) << c;
  EXPECT_EQ(Clases(), (std::vector<int>{5, 0}));
  dm->CierraEmpresa();
  auto despues = TodasLasFilas();
  EXPECT_EQ(despues.at(ano).at("DIARIO").size(), 300u);
  despues.at(ano).erase("DIARIO");
  auto esperadas = antes;
  esperadas.at(ano).erase("DIARIO");
  EXPECT_EQ(despues, esperadas);
}

// The copies taken before a repair cannot all be made (a folder stands
// where the index file's copy is written): the book is not touched, the
// copy already made goes, an older copy stays, and the box says why.
TEST_F(FormIndexarTest, ACopyThatCannotBeMadeLeavesTheBookUntouched) {
  std::map<std::string, TFilas> antes;
  for (const std::string& c : {raiz + "/General", ano}) antes[c] = Filas(c);
  ASSERT_NO_FATAL_FAILURE(DanaIndiceDiario());
  const std::string idx = (fs::path(ano) / "Diario.idx").string();
  std::vector<char> danado(fs::file_size(idx));
  {
    std::ifstream f(idx, std::ios::binary);
    f.read(danado.data(), static_cast<std::streamsize>(danado.size()));
  }
  fs::create_directory(fs::path(ano) / "Diario.ibk~");
  // A copy an earlier run left stays as it was.
  { std::ofstream(fs::path(ano) / "Diario.dbk") << "copia anterior"; }
  script.AnswerMessage("Atención:", "R E P A R A : Diario", mrOk);
  script.AnswerMessage("Error", "", mrOk);
  {
    TFormIndexar f;
    EXPECT_FALSE(f.ReindexaFicheros());
  }
  ASSERT_FALSE(script.Shown().isEmpty());
  const QString texto = script.Shown().last();
  EXPECT_TRUE(texto.startsWith(
      "Error | No se ha podido copiar el fichero Diario.idx antes de reparar la tabla «Diario» de "
      "la carpeta " +
      QString::fromStdString(ano) +
      ": hay una carpeta con el nombre de la copia. La tabla no se "
      "ha tocado."))
      << texto.toStdString();
  EXPECT_TRUE(texto.contains(":\n\n    Diario.dbk\n\nNo las borre")) << texto.toStdString();
  EXPECT_EQ(Copias(ano), std::vector<std::string>{"Diario.dbk"});
  {
    std::ifstream anterior(fs::path(ano) / "Diario.dbk");
    std::string linea;
    std::getline(anterior, linea);
    EXPECT_EQ(linea, "copia anterior");
  }
  for (const auto& e : fs::directory_iterator(ano))
    if (e.is_regular_file()) {
      EXPECT_NE(e.path().string().back(), '~') << e.path();
    }
  std::vector<char> ahora(fs::file_size(idx));
  {
    std::ifstream f(idx, std::ios::binary);
    f.read(ahora.data(), static_cast<std::streamsize>(ahora.size()));
  }
  EXPECT_TRUE(ahora == danado) << "the index file is as it was";
  EXPECT_TRUE(dm->EmpresaAbierta);
  dm->CierraEmpresa();
  for (const auto& [c, filas] : antes) EXPECT_EQ(Filas(c), filas) << c;
}

INSTANTIATE_TEST_SUITE_P(
    FallosDelDisco, FormIndexarFallosTest,
    ::testing::Values(TCasoFallo{TWriteFault::DiskFull, TFase::Reparacion, ".idx", 1},
                      TCasoFallo{TWriteFault::Quota, TFase::Reparacion, ".idx", 2},
                      TCasoFallo{TWriteFault::FileTooBig, TFase::Reparacion, ".idx", 1},
                      TCasoFallo{TWriteFault::IOError, TFase::Reparacion, ".idx", 1},
                      TCasoFallo{TWriteFault::IOError, TFase::Reparacion, ".dat", 1},
                      TCasoFallo{TWriteFault::FailedFsync, TFase::Reparacion, ".idx", 1},
                      TCasoFallo{TWriteFault::DiskFull, TFase::Optimizacion, ".dat", 1},
                      TCasoFallo{TWriteFault::Quota, TFase::Optimizacion, ".idx", 2},
                      TCasoFallo{TWriteFault::FileTooBig, TFase::Optimizacion, ".dat", 3},
                      TCasoFallo{TWriteFault::IOError, TFase::Optimizacion, ".idx", 1},
                      TCasoFallo{TWriteFault::FailedFsync, TFase::Optimizacion, ".dat", 1},
                      TCasoFallo{TWriteFault::FailedFsync, TFase::Optimizacion, ".idx", 1},
                      TCasoFallo{std::nullopt, TFase::Reparacion, ".dat", 0}),
    NombreCaso);

}  // namespace
}  // namespace quarix::app
