// The pictures a user sees: the program icon on the main window and the
// about box, glyphs on the side bar and the standard buttons, icons in the
// window headers, and a tick on a year marked for backup.
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include "app/access/registro_acceso.h"
#include "app/backup/arbol_ejercicios.h"
#include "app/backup/dlg_backup.h"
#include "app/main/about_box.h"
#include "app/settings/registro_configuracion.h"
#include "app/upkeep/registro_mantenimiento.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/outlook_bar.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

// True as soon as one pixel is not fully transparent. This tells a real picture from an icon that
// exists but draws nothing, which isNull() alone would let pass.
bool ConDibujo(const QPixmap& p) {
  if (p.isNull()) return false;
  const QImage img = p.toImage();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 0) return true;
  return false;
}

TEST_F(PrincipalTest, TheMainWindowAndTheAboutBoxShowTheProgramIconAndTheSideBarItsGlyphs) {
  AbreDM(2024);
  CreaPrincipal();
  EXPECT_TRUE(ConDibujo(principal->windowIcon().pixmap(32, 32)));
  const QList<QToolButton*> botones = principal->Bar()->findChildren<QToolButton*>();
  // The exact number matters: over an empty list the loop below would check nothing and still
  // pass.
  ASSERT_EQ(botones.size(), 16);
  for (QToolButton* b : botones)
    EXPECT_TRUE(ConDibujo(b->icon().pixmap(32, 32))) << b->text().toStdString();

  TAboutBox acerca;
  auto* icono = FindWidgetAs<QLabel>(&acerca, "ProgramIcon");
  ASSERT_NE(icono, nullptr);
  EXPECT_TRUE(ConDibujo(icono->pixmap()));
  EXPECT_TRUE(ConDibujo(acerca.windowIcon().pixmap(32, 32)));
}

TEST_F(PrincipalTest, HeadersAndStandardButtonsOfTheShellsWindowsCarryTheirPictures) {
  AbreDM(2024);
  CreaPrincipal();
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  RegistraVentanasAcceso();
  RegistraVentanasMantenimiento();
  RegistraVentanasConfiguracion();
  // One row for each window. A null cabecera skips the header check and an empty botones skips the
  // buttons, so TFormConfigu is checked for its buttons alone and TFormSeguridad for its header
  // alone.
  const struct {
    const char* clase;
    const char* cabecera;
    std::vector<const char*> botones;
  } casos[] = {
      {"TFormSeguridad", "ImageCabecera", {}},
      {"TFormUtilidades", "Image1", {"BitBtnSalir"}},
      {"TFormConfigu", nullptr, {"BtnGrabar", "BtnSalir"}},
      {"TFormDatos", "ImageCabecera", {"BitBtnGrabar", "BitBtnSalir"}},
      {"TFormCambioPassword", "ImageCabecera", {}},
  };
  for (const auto& c : casos) {
    // The caller owns the form CreateForm() returns; the unique_ptr destroys it at the end of each
    // turn, before the next window is made.
    std::unique_ptr<TForm> f(CreateForm(QString::fromLatin1(c.clase)));
    ASSERT_NE(f, nullptr) << c.clase;
    f->show();
    // Lets the events of the showing run, so that pictures set at that moment are in place too.
    ProcessEventsFor(10);
    if (c.cabecera) {
      auto* img = FindWidgetAs<QLabel>(f.get(), c.cabecera);
      ASSERT_NE(img, nullptr) << c.clase;
      EXPECT_TRUE(ConDibujo(img->pixmap())) << c.clase;
    }
    for (const char* b : c.botones) {
      auto* boton = FindWidgetAs<QPushButton>(f.get(), b);
      ASSERT_NE(boton, nullptr) << c.clase << " " << b;
      // Only the presence of an icon is asked for here, not that it has visible pixels as with the
      // headers.
      EXPECT_FALSE(boton->icon().isNull()) << c.clase << " " << b;
    }
    f->hide();
  }
  // The padlock of the security settings is a picture, not a character.
  std::unique_ptr<TForm> seg(CreateForm("TFormSeguridad"));
  // This form is never shown, so the padlock has to be there from its creation.
  auto* candado = FindWidgetAs<QLabel>(seg.get(), "ImageCandado");
  ASSERT_NE(candado, nullptr);
  EXPECT_TRUE(candado->text().isEmpty());
  EXPECT_TRUE(ConDibujo(candado->pixmap()));
}

TEST_F(PrincipalTest, AYearMarkedInTheBackupTreeShowsATick) {
  AbreDM(2024);
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  TDlgBackup f;
  // The mode is set before the window is shown, and the tree is read only after its events have
  // run.
  f.SetModo("BACKUP");
  f.show();
  ProcessEventsFor(20);
  TArbolEjercicios* arbol = f.TreeBackup;
  ASSERT_GT(arbol->topLevelItemCount(), 0);
  QTreeWidgetItem* empresa = arbol->topLevelItem(0);
  ASSERT_GT(empresa->childCount(), 0);
  QTreeWidgetItem* ano = empresa->child(0);
  EXPECT_TRUE(ConDibujo(empresa->icon(0).pixmap(16, 16)));
  // The year may start out marked or not, so the test notes its state and expects the opposite
  // after one toggle.
  const bool antes = ano->checkState(0) == Qt::Checked;
  const qint64 icono = ano->icon(0).cacheKey();
  arbol->Conmuta(ano);
  EXPECT_EQ(ano->checkState(0) == Qt::Checked, !antes);
  // The cache key of an icon changes with its contents, so a new key means the picture was changed
  // along with the check state.
  EXPECT_NE(ano->icon(0).cacheKey(), icono);
  // Starting unmarked, the toggle leaves one year marked; starting marked, it leaves none.
  EXPECT_EQ(arbol->NumeroMarcados(), antes ? 0 : 1);
  // Toggles back if the first toggle removed the mark, so the last checks always look at a marked
  // year.
  if (antes) arbol->Conmuta(ano);
  EXPECT_EQ(ano->checkState(0), Qt::Checked);
  EXPECT_TRUE(ConDibujo(ano->icon(0).pixmap(16, 16)));
  f.hide();
}

}  // namespace
}  // namespace quarix::app
