#include "app/main/registro_ventanas.h"

#include <QDir>

#include "app/access/registro_acceso.h"
#include "app/backup/dlg_backup.h"
#include "app/books/registro_libros.h"
#include "app/companies/registro_empresas.h"
#include "app/fax/form_fax.h"
#include "app/mail/form_email.h"
#include "app/mail/mail_forms.h"
#include "app/main/about_box.h"
#include "app/main/anfitrion_programa.h"
#include "app/main/form_principal.h"
#include "app/settings/registro_configuracion.h"
#include "app/taxes/registro_impuestos.h"
#include "app/update/form_web_update.h"
#include "app/upkeep/registro_mantenimiento.h"
#include "platform/report/print_preview.h"
#include "platform/ui/application.h"
#include "platform/ui/form_registry.h"

namespace quarix::app {

namespace {

// The program runs in its data root; the updater belongs in the folder the
// program was started in, which the update window takes as the current one.
quintaral::update::TFormWebUpdate* CreaWebUpdate(QWidget* parent) {
  QString inicio = QDir::currentPath();
  if (auto* p = dynamic_cast<TFormPrincipal*>(TApplication::MainForm()))
    if (!p->CarpetaInicio().empty()) inicio = QString::fromStdString(p->CarpetaInicio());
  const QString actual = QDir::currentPath();
  QDir::setCurrent(inicio);
  auto* f = new quintaral::update::TFormWebUpdate(
      AnfitrionPrograma(), quintaral::update::ReadWebUpdateSettings(inicio), parent);
  QDir::setCurrent(actual);
  return f;
}

}  // namespace

void RegistraVentanasQuintaral() {
  RegistraVentanasAcceso();
  RegistraVentanasEmpresas();
  RegistraVentanasMantenimiento();
  RegistraVentanasConfiguracion();
  RegisterFormClass(QStringLiteral("TAboutBox"), [](QWidget* p) { return new TAboutBox(p); });
  RegistraVentanasCopia();
  RegistraVentanasLibros();
  RegistraVentanasImpuestos();
  quintaral::mail::RegisterMailForms();
  RegisterFormClass(QStringLiteral("TFormWebUpdate"), [](QWidget* p) { return CreaWebUpdate(p); });
  RegisterFormClass(QStringLiteral("TFormFax"), [](QWidget* p) {
    return new quintaral::fax::TFormFax(AnfitrionPrograma(), p);
  });
  // Screen prints of every report open in the preview window, with its
  // "e-Mail" button.
  quintaral::report::TrbPrintPreview::Register();
  quintaral::mail::InstallEmailHook(AnfitrionPrograma());
}

}  // namespace quarix::app
