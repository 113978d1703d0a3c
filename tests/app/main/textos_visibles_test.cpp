// No window of the shell cuts off a text: every label, button, check box,
// group title, tab and column heading of each window (each page of it in
// turn) is as wide as its text, on Qt's offscreen platform at the default
// font, once the window is shown and laid out.
#include <QTabWidget>

#include "app/access/form_accesos.h"
#include "app/access/registro_acceso.h"
#include "app/backup/dlg_backup.h"
#include "app/companies/form_alta_empresas.h"
#include "app/companies/form_empresas.h"
#include "app/companies/registro_empresas.h"
#include "app/main/about_box.h"
#include "app/settings/registro_configuracion.h"
#include "app/upkeep/registro_mantenimiento.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/outlook_bar.h"
#include "platform/ui/testing/clipped_text.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

// Shows the window at the size it takes by itself and walks it.
QStringList Cortados(QWidget* ventana) {
  ventana->show();
  ProcessEventsFor(30);
  QStringList r = ClippedTextsOnEveryPage(ventana);
  ventana->hide();
  return r;
}

TEST_F(PrincipalTest, NoWindowOfTheShellCutsOffAText) {
  AbreDM(2024);
  CreaPrincipal();
  TApplication::SetMainForm(principal.get());
  RegistraPrueba("TFormSelecEmp", "FormSelecEmp");
  script.AnswerDialog("TFormSelecEmp", [](TForm&) {});
  principal->resize(1024, 700);
  principal->show();
  ProcessEventsFor(50);
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));

  RegistraVentanasAcceso();
  RegistraVentanasEmpresas();
  RegistraVentanasMantenimiento();
  RegistraVentanasConfiguracion();
  RegistraVentanasCopia();

  QStringList cortados;
  // The main window with its year open, the side bar on each of its groups.
  for (int g = 0; g < principal->Bar()->GroupCount(); ++g) {
    principal->Bar()->SetActiveGroup(g);
    ProcessEventsFor(10);
    for (const QString& c : ClippedTexts(principal.get()))
      if (!cortados.contains(c)) cortados << c;
  }

  const QStringList modales{"TPasswordDlg",       "TFormHelpAcceso",    "TFormCambioPassword",
                            "TFormSeguridad",     "TDlgReportAccesos",  "TFormSelecEmp",
                            "TFormAltaEjercicio", "TDlgReportEmpresas", "TFormIndexar",
                            "TFormUpgrade",       "TFormUtilidades",    "TFormActualiza",
                            "TFormConfigu",       "TFormAmbito",        "TFormDatos",
                            "TFormRemoto",        "TDlgBorrarBackup",   "TFormConfigBackup"};
  for (const QString& clase : modales) {
    std::unique_ptr<TForm> f(CreateForm(clase));
    if (!f) {
      ADD_FAILURE() << clase.toStdString() << " is not registered";
      continue;
    }
    cortados << Cortados(f.get());
  }
  for (const char* modo : {"BACKUP", "RESTORE", "SEGUIMIENTO"}) {
    TDlgBackup f;
    f.SetModo(QString::fromLatin1(modo));
    cortados << Cortados(&f);
  }
  {
    TFormEmpresas f;
    cortados << Cortados(&f);
  }
  {
    TFormAltaEmpresas f(true);
    cortados << Cortados(&f);
  }
  {
    TFormAccesos f;
    cortados << Cortados(&f);
  }
  {
    TAboutBox f;
    cortados << Cortados(&f);
  }
  EXPECT_TRUE(cortados.isEmpty()) << cortados.join("\n").toStdString();
  principal->hide();
  TApplication::SetMainForm(nullptr);
}

}  // namespace
}  // namespace quarix::app
