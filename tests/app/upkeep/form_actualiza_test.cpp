// The schema update on a data root made older on purpose.
#include "app/upkeep/form_actualiza.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "app/schemas/schemas.h"
#include "app/schemas/table_structures.h"
#include "engine/components/quarix_database_ext.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"

namespace fs = std::filesystem;

namespace quarix::app {
namespace {

// A date that does not exist fails the test and comes back as 0.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// Every data file under the root with its bytes (lock files aside).
std::map<std::string, std::string> Contenido(const fs::path& raiz) {
  std::map<std::string, std::string> r;
  for (const auto& e : fs::recursive_directory_iterator(raiz)) {
    if (!e.is_regular_file() || e.path().extension() == ".lck") continue;
    std::ifstream f(e.path(), std::ios::binary);
    // Keys are paths relative to the root, so two snapshots can be compared file by file.
    r[fs::relative(e.path(), raiz).string()] = {std::istreambuf_iterator<char>(f), {}};
  }
  return r;
}

// Opens the table for the length of f and closes it again, so no helper leaves a table open when
// the update needs to rebuild it.
template <typename F>
void EnTabla(const std::string& carpeta, const std::string& tabla, F f) {
  TQuarixTable t;
  t.SetDatabaseName(carpeta);
  t.SetTableName(tabla);
  t.Open();
  f(t);
  t.Close();
}

void PonIvaAM(const std::string& carpeta, bool iva) {
  EnTabla(carpeta, "Conceptos", [&](TQuarixTable& t) {
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("Codigo")->AsString() == "AM") {
        t.Edit();
        t.FieldByName("IVA")->SetAsBoolean(iva);
        t.Post();
      }
  });
}

// The answer starts as true, so a table that has lost its AM row fails the tests' EXPECT_FALSE
// instead of passing unnoticed.
bool IvaAM(const std::string& carpeta) {
  bool r = true;
  EnTabla(carpeta, "Conceptos", [&](TQuarixTable& t) {
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("Codigo")->AsString() == "AM") r = t.FieldByName("IVA")->AsBoolean();
  });
  return r;
}

// SetUp makes a current data root with two companies of two years each and then ages it: values
// changed, a table missing, a table too many and an older version number. The tests run the window
// on that root and look at what it repaired.
class FormActualizaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    {
      // The data module lives in its own block, so it is closed and destroyed before the tables
      // are altered directly below.
      TDM dm;
      dm.DataModuleCreate(raiz);
      ASSERT_TRUE(CreaEmpresaEjemplo(dm, 2024));
      ASSERT_TRUE(dm.CreaEjercicio(kEmpresaEjemplo, 2023, "EUR", Fecha(2023, 1, 1),
                                   Fecha(2023, 12, 31), false));
      ASSERT_TRUE(dm.CreaEmpresa("ACME"));
      for (int a : {2022, 2023})
        ASSERT_TRUE(dm.CreaEjercicio("ACME", a, "EUR", Fecha(a, 1, 1), Fecha(a, 12, 31), false));
      dm.CierraTodo();
    }
    // The row is given a name and nothing else, so the update has fields to fill in. With the
    // example company this makes the two rows the first test counts.
    EnTabla(raiz + "/General", "Empresas", [](TQuarixTable& t) {
      t.Append();
      t.FieldByName("NOMBRE")->SetAsString("ACME");
      t.Post();
    });
    for (const auto& c : Anos()) PonIvaAM(c, true);
    // The template folder for new companies is aged as well, since the update must correct it
    // along with the years.
    PonIvaAM(raiz + "/Empresa", true);
    EnTabla(raiz + "/General", "Empresas", [](TQuarixTable& t) {
      for (t.First(); !t.Eof(); t.Next()) {
        t.Edit();
        // IAE1 becomes null while IAE2 gets a value of its own. The update has to fill the first
        // and leave the second as written here.
        t.FieldByName("IAE1")->Clear();
        t.FieldByName("IAE2")->SetAsString("");
        t.Post();
      }
    });
    {
      // Without this file the update must create the table again from the schema.
      TQuarixTable t;
      t.SetDatabaseName(raiz + "/General");
      t.SetTableName("CopiSeg");
      t.DeleteTable();
    }
    {
      // A table the schema no longer lists, as older versions kept one.
      std::vector<TTableStructure> remoto{
          {"Remoto", {{"Cliente", db::ftString, 50}, {"IP", db::ftString, 15}}, {}}};
      // The schema object is passed to db as a bare pointer, so s is declared first and outlives
      // it.
      auto s = NuevoSchema(remoto);
      TQuarixDatabaseExt db;
      db.SetDatabaseName("QuintaralRemoto");
      db.SetDirectory(raiz + "/General");
      db.SetSchema(s.get());
      db.Open();
      db.CreateDatabase(false, false, false);
      db.Close();
      TQuarixTable t;
      t.SetDatabaseName(raiz + "/General");
      t.SetTableName("Remoto");
      // If the table had not been made, the later check that the update removes it would pass for
      // nothing.
      ASSERT_TRUE(t.Exists());
    }
    // The version goes back one step, from the 2017 that a finished update writes to 2016.
    TIniFile(QString::fromStdString(raiz + "/QUINTARAL.INI"))
        .WriteString("VERSION", "VersionFicheros", "2016");
    // The window is built without a path, so the current directory is what leads it to this root.
    // The former one is kept for TearDown.
    anterior = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(raiz));
  }
  void TearDown() override {
    QDir::setCurrent(anterior);
    FinalizeComponents();
    // A box that was scripted but not shown fails the test here, whichever test it is.
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  // The order counts: the failure test takes index 1, the year 2023 of ACME, as the one to damage.
  std::vector<std::string> Anos() {
    return {raiz + "/Empresas/ACME/Ejercicio2022", raiz + "/Empresas/ACME/Ejercicio2023",
            raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2023",
            raiz + "/Empresas/" + kEmpresaEjemplo + "/Ejercicio2024"};
  }
  QString Version() {
    return TIniFile(QString::fromStdString(raiz + "/QUINTARAL.INI"))
        .ReadString("VERSION", "VersionFicheros", "");
  }

  TempFolder folder;
  TDialogScript script;
  std::string raiz;
  QString anterior;
};

TEST_F(FormActualizaTest, BringsEveryFolderToTheStructuresAndFillsOnlyEmptyValues) {
  {
    // The block destroys the window before the tables are opened for checking.
    TFormActualiza f;
    EXPECT_EQ(f.Caption(), "Actualización Estructura Ficheros");
    script.AnswerMessage("Atención", "Los ficheros han sido actualizados correctamente.", mrOk);
    f.Aceptar();
    EXPECT_EQ(f.ModalResult(), mrOk);
  }
  EXPECT_EQ(Version(), "2017");
  {
    TQuarixTable t;
    t.SetDatabaseName(raiz + "/General");
    t.SetTableName("CopiSeg");
    EXPECT_TRUE(t.Exists());
    t.SetTableName("Remoto");
    EXPECT_FALSE(t.Exists());
  }
  EnTabla(raiz + "/General", "Empresas", [](TQuarixTable& t) {
    int n = 0;
    for (t.First(); !t.Eof(); t.Next(), ++n) {
      // IAE1 was null in both rows and takes the default; IAE2 had been written, so it keeps what
      // SetUp put there.
      EXPECT_EQ(t.FieldByName("IAE1")->AsString(), "011");
      EXPECT_EQ(t.FieldByName("IAE2")->AsString(), "");
      // ACME's row was appended without this field, so a value here comes from the update.
      EXPECT_FALSE(t.FieldByName("SIGLAVIA")->IsNull());
    }
    // The count also guards the loop, which would check nothing on an empty table.
    EXPECT_EQ(n, 2);
  });
  for (const auto& c : Anos()) EXPECT_FALSE(IvaAM(c)) << c;
  EXPECT_FALSE(IvaAM(raiz + "/Empresa"));

  // A second run changes no byte of any data file.
  const auto antes = Contenido(raiz);
  {
    TFormActualiza f;
    script.AnswerMessage("Atención", "Los ficheros han sido actualizados correctamente.", mrOk);
    f.Aceptar();
  }
  const auto despues = Contenido(raiz);
  EXPECT_EQ(antes.size(), despues.size());
  // With equal counts, finding every later file in the first snapshot with the same bytes also
  // proves that none was removed or renamed.
  for (const auto& [k, v] : despues) EXPECT_TRUE(antes.count(k) && antes.at(k) == v) << k;
}

TEST_F(FormActualizaTest, AFailureLeavesTheVersionUnwrittenAndOffersToEnd) {
  // Truncating replaces the table with plain text. The temporary stream closes at the end of the
  // statement, so the bytes are on disk before the window runs.
  std::ofstream(Anos()[1] + "/Diario.dat", std::ios::binary | std::ios::trunc) << "no es una tabla";
  TFormActualiza f;
  script.AnswerMessage("Error", "", mrOk);
  f.Aceptar();
  // The version stays at the old number, so the root does not pass for updated after a run that
  // stopped halfway.
  EXPECT_EQ(Version(), "2016");
  EXPECT_FALSE(f.BtnAceptar->isEnabled());
  // isHidden is asked and not isVisible because the window is not shown in this test, and a button
  // in an unshown window does not count as visible.
  ASSERT_FALSE(f.BtnSalir->isHidden());
  script.AnswerMessage(
      "Atención", "La actualización de ficheros no ha terminado. El programa finalizará.", mrOk);
  f.Salir();
  // mrAbort, unlike the mrOk of a finished run, tells the caller that the program has to end.
  EXPECT_EQ(f.ModalResult(), mrAbort);
}

}  // namespace
}  // namespace quarix::app
