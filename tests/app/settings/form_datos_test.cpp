// The data-root settings: the folders a root must hold, the data-root window
// and its INI.
#include "app/settings/form_datos.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "app/settings/carpetas_raiz.h"
#include "engine/components/quarix_engine.h"
#include "engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "support/raiz_generada.h"

namespace quarix::app {
namespace {

namespace fs = std::filesystem;

using UtilidadesTest = prueba::RaizGenerada;
using prueba::Fecha;

TEST_F(UtilidadesTest, TheMissingFoldersAreNamedInTheirOrderWhateverTheirCase) {
  EXPECT_TRUE(CarpetasQueFaltan(QString::fromStdString(raiz)).isEmpty());
  // The lookup ignores letter case, so a root holding "help" still counts as having "Help" and
  // nothing is reported.
  fs::rename(raiz + "/Help", raiz + "/help");
  EXPECT_TRUE(CarpetasQueFaltan(QString::fromStdString(raiz)).isEmpty());
  fs::remove_all(raiz + "/help");
  fs::remove_all(raiz + "/Backup");
  // Help was removed before Backup, yet Backup comes first: the names follow the fixed order of
  // the required folders. Each name carries a space on both sides, which puts two spaces between
  // neighbours.
  EXPECT_EQ(CarpetasQueFaltan(QString::fromStdString(raiz)), " Backup  Help ");
}

TEST_F(UtilidadesTest, TheDataRootWindowChecksTheFolderAndWritesTheIniItWasGiven) {
  const QString ini = QString::fromStdString(folder.File("QUINTARAL.INI"));
  TIniFile(ini).WriteString("FICHEROS", "RUTA:", "/antes");
  TFormDatos f;
  // Giving the window its INI also loads the stored root into the box, so the value has to be
  // written beforehand.
  f.SetFicheroIni(ini);
  EXPECT_EQ(f.Caption(), "Configuración del Acceso a Datos");
  EXPECT_EQ(f.Ruta()->Text(), "/antes");

  // Browsing goes through the folder-dialog seam.
  const auto previo = SetFileDialogHandler([&](const TFileDialogRequest& r) {
    EXPECT_EQ(r.kind, TFileDialogKind::fdFolder);
    return std::optional<QString>(QString::fromStdString(folder.path()));
  });
  ASSERT_TRUE(f.Ruta()->Browse());
  // The handler is shared by the whole process and captures this test's locals by reference, so
  // the previous one goes back as soon as browsing is done.
  SetFileDialogHandler(previo);
  // The answer is queued before the click that raises the message. The browsed folder holds none
  // of the required folders, so all six are named.
  script.AnswerMessage("Atención",
                       "No se han encontrado las siguientes carpetas en la ruta indicada:  Backup  "
                       "General  Empresa  Empresas  Help  Aeat ",
                       mrOk);
  f.BitBtnGrabarClick();
  // A refused folder leaves the window open and the INI with its old value; the same window can
  // then save a valid root.
  EXPECT_EQ(f.ModalResult(), mrNone);
  EXPECT_EQ(TIniFile(ini).ReadString("FICHEROS", "RUTA:", ""), "/antes");

  f.Ruta()->SetText(QString::fromStdString(raiz));
  f.BitBtnGrabarClick();
  EXPECT_EQ(f.ModalResult(), mrOk);
  EXPECT_EQ(TIniFile(ini).ReadString("FICHEROS", "RUTA:", "").toStdString(), raiz);
}

}  // namespace
}  // namespace quarix::app
