// The upkeep windows: the data-root window and its INI, the table upgrade
// over a whole root (a table it cannot upgrade is named and the others go
// on), the about box and the server connection that waits for remote
// sessions.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "app/utilidades/about_box.h"
#include "app/utilidades/carpetas_raiz.h"
#include "app/utilidades/form_datos.h"
#include "app/utilidades/form_remoto.h"
#include "app/utilidades/form_upgrade.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/temp_folder.h"
#include "engine/cursor/old_format_reader.h"
#include "engine/cursor/old_table_writer.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/file_dialogs.h"
#include "platform/db/field.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;

// An impossible date fails the calling test without stopping it, since EXPECT_TRUE carries on to
// the return.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

// Gives each test a data root of its own under a temporary folder and a script that answers the
// message boxes. The script is strict both ways: a box nobody scripted fails the test at once, and
// a scripted answer that no box used fails it in TearDown.
class UtilidadesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked first because raiz is built from this folder's path; a failed ASSERT here keeps the
    // test body from running.
    ASSERT_TRUE(folder.ok());
    InitializeComponents();
    raiz = folder.path() + "/Datos";
    GeneraRaizDatos(raiz, Fecha(2024, 5, 17));
    script.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: \"" << caption.toStdString() << "\" | \""
                    << text.toStdString() << "\"";
    };
  }
  void TearDown() override {
    FinalizeComponents();
    EXPECT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();
  }
  // Declared first, so it is destroyed after the script and the path.
  TempFolder folder;
  TDialogScript script;
  std::string raiz;
};

TEST_F(UtilidadesTest, TheMissingFoldersAreNamedInTheirOrderWhateverTheirCase) {
  EXPECT_TRUE(CarpetasQueFaltan(QString::fromStdString(raiz)).isEmpty());
  // A folder whose name differs only in case still counts as present.
  fs::rename(raiz + "/Help", raiz + "/help");
  EXPECT_TRUE(CarpetasQueFaltan(QString::fromStdString(raiz)).isEmpty());
  fs::remove_all(raiz + "/help");
  fs::remove_all(raiz + "/Backup");
  // Help was removed first, yet Backup is named first: the order is the function's own, not that
  // of removal. Each name carries a space on both sides, hence the two spaces between them.
  EXPECT_EQ(CarpetasQueFaltan(QString::fromStdString(raiz)), " Backup  Help ");
}

TEST_F(UtilidadesTest, TheDataRootWindowChecksTheFolderAndWritesTheIniItWasGiven) {
  const QString ini = QString::fromStdString(folder.File("QUINTARAL.INI"));
  // The old path is written before the window gets the INI, so the test can tell a refused save,
  // which leaves /antes in place, from an accepted one.
  TIniFile(ini).WriteString("FICHEROS", "RUTA:", "/antes");
  TFormDatos f;
  f.setProperty("FicheroIni", ini);
  EXPECT_EQ(f.Caption(), "Configuración del Acceso a Datos");
  EXPECT_EQ(f.Ruta()->Text(), "/antes");

  // Browsing goes through the folder-dialog seam.
  const auto previo = SetFileDialogHandler([&](const TFileDialogRequest& r) {
    EXPECT_EQ(r.kind, TFileDialogKind::fdFolder);
    return std::optional<QString>(QString::fromStdString(folder.path()));
  });
  // The folder chosen is the parent of the data root. It holds Datos but none of the expected
  // subfolders, so the warning scripted next lists all six.
  ASSERT_TRUE(f.Ruta()->Browse());
  SetFileDialogHandler(previo);
  script.AnswerMessage("Atención",
                       "No se han encontrado las siguientes carpetas en la ruta indicada:  Backup  "
                       "General  Empresa  Empresas  Help  Aeat ",
                       mrOk);
  f.BitBtnGrabarClick();
  // A refused save leaves the window open, with no modal result, and the INI untouched.
  EXPECT_EQ(f.ModalResult(), mrNone);
  EXPECT_EQ(TIniFile(ini).ReadString("FICHEROS", "RUTA:", ""), "/antes");

  f.Ruta()->SetText(QString::fromStdString(raiz));
  f.BitBtnGrabarClick();
  EXPECT_EQ(f.ModalResult(), mrOk);
  EXPECT_EQ(TIniFile(ini).ReadString("FICHEROS", "RUTA:", "").toStdString(), raiz);
}

// The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
// anything opens the table.
void EscribeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(UtilidadesTest, TheUpgradeGoesOverEveryTableAndNamesTheOnesItCannotUpgrade) {
  using namespace testing_old;
  // A one-row table in the old format, added to Backup so that the walk over the root meets
  // something that really needs upgrading.
  TOldTable viejo;
  viejo.Version = kOldVersion300;
  viejo.Fields = {{"Nombre", ftString, 0, 20, 0, false, 0, "", "", ""}};
  viejo.Indexes = {{"", {1}, true}};
  TOldRecord r;
  r.RecordID = 1;
  // The text takes 21 bytes, one more than the field's declared size of 20.
  r.Values = {{Text("Garcia", 21), ""}};
  viejo.Records.push_back(r);
  const TOldFiles ficheros = WriteOldTable(viejo);
  EscribeBytes(raiz + "/Backup/Viejo.dat", ficheros.Data);
  EscribeBytes(raiz + "/Backup/Viejo.idx", ficheros.Index);
  // A table this process holds exclusively cannot be upgraded.
  TQuarixTable abierta;
  abierta.SetTableName(raiz + "/Empresa/Diario.dat");
  // The table stays open until the test ends, so it is still held while the upgrade runs and must
  // be the one reported.
  abierta.SetExclusive(true);
  abierta.Open();

  TFormUpgrade f;
  f.Ruta = QString::fromStdString(raiz);
  EXPECT_EQ(f.Caption(), "Actualización Versión Ficheros");
  script.AnswerMessage("Atención:", "", mrOk);
  f.BitBtnAceptarClick();
  // A table that fails doesn't fail the whole run: the window still closes with mrOk, and the
  // failure shows in Fallidas and in the closing message.
  EXPECT_EQ(f.ModalResult(), mrOk);
  ASSERT_EQ(f.Fallidas().size(), 1) << f.Fallidas().join("\n").toStdString();
  EXPECT_TRUE(f.Fallidas()[0].contains("Diario.dat"));
  // A lower bound rather than an exact count, enough to show that the walk covered the generated
  // root and not just the two tables prepared here.
  EXPECT_GT(f.Revisadas(), 20);
  EXPECT_EQ(f.Progreso()->value(), 100);
  EXPECT_TRUE(script.Shown().last().contains("Diario.dat"));

  TQuarixTable t;
  t.SetTableName(raiz + "/Backup/Viejo.dat");
  // Only the leading digit of the version is compared. Opening the table and reading Garcia back
  // then shows that the row survived the conversion.
  EXPECT_EQ(t.GetTableVersion().substr(0, 1), "4");
  t.Open();
  EXPECT_EQ(t.FieldByName("Nombre")->AsString(), "Garcia");
}

TEST_F(UtilidadesTest, TheAboutBoxScrollsItsCreditsAndClosesOnAnyClickOrKey) {
  TAboutBox f;
  EXPECT_EQ(f.Caption(), "Acerca de Quintaral");
  EXPECT_EQ(f.Version()->text(), "Versión 2014");
  EXPECT_EQ(f.Timer()->interval(), 90);
  f.show();
  EXPECT_TRUE(f.Timer()->isActive());
  const int y = f.Creditos()->y();
  // Called directly instead of waiting for the 90 ms timer; one step moves the credits up one
  // pixel.
  f.Desplaza();
  EXPECT_EQ(f.Creditos()->y(), y - 1);
  // The click lands on the credits label, not on the form's background, and must close the box and
  // stop the timer all the same.
  Click(f.Creditos());
  EXPECT_EQ(f.ModalResult(), mrOk);
  EXPECT_FALSE(f.Timer()->isActive());

  // A second box, because the first already has its modal result and couldn't show that the key
  // sets one.
  TAboutBox g;
  g.show();
  FocusWidget(&g);
  PressKey(Qt::Key_A, Qt::NoModifier, "a");
  EXPECT_EQ(g.ModalResult(), mrOk);
}

TEST_F(UtilidadesTest, ConnectingToAServerSaysRemoteSessionsAreNotAvailable) {
  TFormRemoto f;
  EXPECT_EQ(f.Caption(), "Conexión a equipos remotos");
  // The script must hold the answer before the click; if no message came up, the unused answer
  // would fail the test in TearDown.
  script.AnswerMessage("Atención:",
                       "Las conexiones a servidores remotos no están disponibles en esta versión "
                       "de Quintaral.",
                       mrOk);
  f.ConectarClick();
}

}  // namespace
}  // namespace quarix::app
