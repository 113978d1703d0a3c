// Every window of the shell that opens modally belongs to the main window:
// it is a dialog of it (kept over it by the window manager, out of the task
// bar) and opens centred over it.
#include <QApplication>
#include <QScreen>

#include "app/access/registro_acceso.h"
#include "app/backup/dlg_backup.h"
#include "app/companies/registro_empresas.h"
#include "app/settings/registro_configuracion.h"
#include "app/upkeep/registro_mantenimiento.h"
#include "platform/ui/application.h"
#include "platform/ui/modal_dialog.h"
#include "platform/ui/testing/widget_driver.h"
#include "principal_fixture.h"

namespace quarix::app {
namespace {

TEST_F(PrincipalTest, EveryModalWindowIsADialogOfTheMainWindowCentredOverIt) {
  AbreDM(2024);
  CreaPrincipal();
  TApplication::SetMainForm(principal.get());
  principal->setGeometry(120, 80, 900, 640);
  RegistraPrueba("TFormSelecEmp", "FormSelecEmp");
  script.AnswerDialog("TFormSelecEmp", [](TForm&) {});
  principal->show();
  ProcessEventsFor(50);
  ASSERT_TRUE(dm->AbreEmpresa(kEmpresaEjemplo, "2024"));

  RegistraVentanasAcceso();
  RegistraVentanasEmpresas();
  RegistraVentanasMantenimiento();
  RegistraVentanasConfiguracion();
  RegistraVentanasCopia();

  QStringList vistas;
  const TModalDialogHandler previo = SetModalDialogHandler([&](TForm& f) {
    vistas << f.ClassName();
    EXPECT_EQ(f.parentWidget(), principal.get()) << f.ClassName().toStdString();
    EXPECT_EQ(f.windowType(), Qt::Dialog) << f.ClassName().toStdString();
    const QPoint centro = f.geometry().center(), suyo = principal->geometry().center();
    // Within a few pixels: a window may settle its size once polished.
    EXPECT_LE((centro - suyo).manhattanLength(), 8)
        << f.ClassName().toStdString() << " at " << centro.x() << "," << centro.y();
    return mrCancel;
  });
  // The shell's windows that the program opens modally.
  const QStringList modales{
      "TPasswordDlg",      "TFormHelpAcceso",  "TFormCambioPassword", "TFormSeguridad",
      "TDlgReportAccesos", "TFormSelecEmp",    "TFormAltaEjercicio",  "TDlgReportEmpresas",
      "TFormIndexar",      "TFormUpgrade",     "TFormUtilidades",     "TFormActualiza",
      "TFormConfigu",      "TFormAmbito",      "TFormDatos",          "TFormRemoto",
      "TDlgBackup",        "TDlgBorrarBackup", "TFormConfigBackup"};
  for (const QString& clase : modales) {
    std::unique_ptr<TForm> f;
    try {
      f.reset(CreateForm(clase));
    } catch (const std::exception& e) {
      ADD_FAILURE() << clase.toStdString() << ": " << e.what();
      continue;
    }
    if (!f) continue;
    f->ShowModal();
  }
  SetModalDialogHandler(previo);
  // The shell's dialogs are all among them.
  EXPECT_EQ(vistas, modales);
  principal->hide();
  TApplication::SetMainForm(nullptr);
}

}  // namespace
}  // namespace quarix::app
