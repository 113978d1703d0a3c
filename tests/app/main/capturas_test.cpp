// Pictures of the windows a new user meets, in the order they meet them,
// saved where support/capturas.h says for a person to look at. Offscreen
// each picture is the window alone; on a real X server (the screenshot
// script runs this test under Xvfb with a window manager) it is the whole
// screen, so a dialog is seen where it opens over the main window.
#include "support/capturas.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <filesystem>

#include "app/backup/arbol_ejercicios.h"
#include "app/backup/dlg_backup.h"
#include "app/companies/form_alta_empresas.h"
#include "app/main/registro_ventanas.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/desktop_services.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

class CapturasTest : public PrincipalTest {
 protected:
  void SetUp() override {
    // The pictures show what a user sees: the program's own formats and
    // Spanish calendars, whatever the machine's locale.
    TApplication::ApplyFixedFormats();
    PrincipalTest::SetUp();
    RegistraVentanasQuintaral();
  }
  void TearDown() override {
    TApplication::SetMainForm(nullptr);
    PrincipalTest::TearDown();
  }

  void Captura(const QString& nombre, QWidget* ventana) {
    const bool pantalla = QGuiApplication::platformName() == QLatin1String("xcb");
    // On a real server the window manager maps and frames the window first.
    ProcessEventsFor(pantalla ? 700 : 30);
    const QPixmap p =
        pantalla ? QGuiApplication::primaryScreen()->grabWindow(0) : ventana->window()->grab();
    ASSERT_FALSE(p.isNull()) << nombre.toStdString();
    const QString ruta = prueba::RutaCaptura(QStringLiteral("quintaral_") + nombre + ".png");
    EXPECT_TRUE(p.save(ruta)) << ruta.toStdString();
    // Something was drawn: a window, not a blank screen.
    const QImage img = p.toImage();
    QSet<QRgb> colores;
    for (int y = 0; y < img.height(); y += 7)
      for (int x = 0; x < img.width(); x += 7) colores.insert(img.pixel(x, y));
    EXPECT_GT(colores.size(), 10) << nombre.toStdString();
    hechas << nombre;
  }

  // One picture per page of the window's page control.
  void CapturaPaginas(const QString& nombre, TForm& f, TPageControl* paginas) {
    ASSERT_NE(paginas, nullptr) << nombre.toStdString();
    for (int i = 0; i < paginas->count(); ++i) {
      if (!paginas->isTabVisible(i)) continue;
      paginas->setCurrentIndex(i);
      Captura(nombre + QStringLiteral("_%1").arg(i + 1), &f);
    }
  }

  // The first year of the first company marked, as a click marks it.
  static void MarcaAno(TArbolEjercicios* arbol) {
    ASSERT_GT(arbol->topLevelItemCount(), 0);
    QTreeWidgetItem* ano = arbol->topLevelItem(0)->child(0);
    ASSERT_NE(ano, nullptr);
    if (ano->checkState(0) != Qt::Checked) arbol->Conmuta(ano);
  }

  QStringList hechas;
};

TEST_F(CapturasTest, TheWindowsANewUserMeets) {
  AbreDM(2024);
  CreaPrincipal();
  TApplication::SetMainForm(principal.get());
  if (QScreen* s = QGuiApplication::primaryScreen()) principal->setGeometry(s->availableGeometry());
  const std::string destino = folder.File("copias");
  std::filesystem::create_directories(destino);

  // The first start: the selection of company and year over the main window.
  // Its "Ayuda" on a machine with no viewer: the program's own help window.
  script.AnswerDialog("FormSelecEmp", [&](TForm& f) {
    Captura("01_primer_inicio", &f);
    TDesktopServices sin;
    sin.open_url = [](const QString&) { return false; };
    const TDesktopServices previo = SetDesktopServices(sin);
    auto* boton = f.findChild<QPushButton*>(QStringLiteral("BitBtnAyuda"));
    ASSERT_NE(boton, nullptr);
    boton->click();
    SetDesktopServices(previo);
    QWidget* ayuda = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("VentanaAyuda") && w->isVisible()) ayuda = w;
    ASSERT_NE(ayuda, nullptr);
    Captura("13_ayuda", ayuda);
    ayuda->close();
  });
  principal->show();
  ProcessEventsFor(100);
  // The automatic processes would only add reminders to the pictures.
  principal->Timer1()->stop();
  ASSERT_TRUE(script.Pending().isEmpty()) << script.Pending().join("; ").toStdString();

  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));
  principal->MuestraTitulo();
  principal->UpdateMenu();
  Captura("02_principal_con_ejercicio", principal.get());

  principal->Ejecuta("GestindeEmpresas1");
  Captura("03_gestion_empresas", principal.get());
  principal->CierraVentanas();

  {
    TFormAltaEmpresas alta(true);
    script.AnswerDialog("FormAltaEmpresas",
                        [&](TForm& f) { CapturaPaginas("04_alta_empresa", f, alta.Paginas()); });
    alta.ShowModal();
  }
  script.AnswerDialog("FormConfigu", [&](TForm& f) {
    CapturaPaginas("05_configurar_entorno", f, f.findChild<TPageControl*>("PageControl"));
  });
  principal->Ejecuta("Configurarentorno1");
  script.AnswerDialog("FormUtilidades", [&](TForm& f) { Captura("06_utilidades_varias", &f); });
  principal->Ejecuta("Utilidadesvarias1");

  script.AnswerDialog("DlgBackup", [&](TForm& f) {
    auto& d = dynamic_cast<TDlgBackup&>(f);
    MarcaAno(d.TreeBackup);
    d.EditCarpeta->setText(QString::fromStdString(destino));
    d.EditNombre->setText("Capturas");
    Captura("07_copia_con_ejercicio_marcado", &f);
    script.AnswerMessage("Atención:", "Copia de seguridad finalizada.", mrOk);
    d.AceptarBackup();
  });
  principal->Ejecuta("Realizarcopiasdeseguridad1");
  script.AnswerDialog("DlgBackup", [&](TForm& f) {
    auto& d = dynamic_cast<TDlgBackup&>(f);
    d.SeleccionaCopia(QString::fromStdString(destino + "/Capturas.ZIP"));
    MarcaAno(d.TreeRestore);
    Captura("08_restaurar_con_ejercicio_marcado", &f);
  });
  principal->Ejecuta("Restaurarcopiasdeseguridad1");

  {
    std::unique_ptr<TForm> login(CreateForm("TPasswordDlg"));
    ASSERT_NE(login, nullptr);
    script.AnswerDialog("PasswordDlg", [&](TForm& f) { Captura("09_acceso", &f); });
    login->ShowModal();
  }
  principal->Ejecuta("ControldeAccesos1");
  Captura("10_control_accesos", principal.get());
  principal->CierraVentanas();

  // Every window was reached (a dialog the script never saw leaves a gap).
  for (const char* n : {"01_primer_inicio", "13_ayuda", "02_principal_con_ejercicio",
                        "03_gestion_empresas", "04_alta_empresa_1", "05_configurar_entorno_1",
                        "06_utilidades_varias", "07_copia_con_ejercicio_marcado",
                        "08_restaurar_con_ejercicio_marcado", "09_acceso", "10_control_accesos"})
    EXPECT_TRUE(hechas.contains(QLatin1String(n))) << n;
  principal->hide();
}

}  // namespace
}  // namespace quarix::app
