// The data-root window shows the root the program runs on when the INI
// names none.
#include <gtest/gtest.h>

#include "app/settings/form_datos.h"
#include "platform/ui/controls/file_edit.h"
#include "platform/ui/ini_file.h"
#include "support/raiz_generada.h"

namespace quarix::app {
namespace {

using RaizPorDefectoTest = prueba::RaizGenerada;

TEST_F(RaizPorDefectoTest, WithoutARootInTheIniTheBoxShowsTheRootTheProgramRunsOn) {
  // The INI of the root itself, as when the program starts from it.
  const QString ini = QString::fromStdString(raiz + "/QUINTARAL.INI");
  TIniFile(ini).WriteString("FICHEROS", "OTRA", "x");
  TFormDatos f;
  f.SetFicheroIni(ini);
  EXPECT_EQ(f.Ruta()->Text().toStdString(), raiz);
  // A folder that is no root is not offered.
  const QString otro = QString::fromStdString(folder.File("QUINTARAL.INI"));
  TIniFile(otro).WriteString("FICHEROS", "RUTA:", "");
  f.SetFicheroIni(otro);
  EXPECT_TRUE(f.Ruta()->Text().isEmpty());
}

}  // namespace
}  // namespace quarix::app
