/*
 * Runs one session of the program from start-up to exit code. The main window is created first,
 * because the data module opens on the path that it reports; only when both succeed are the fixed
 * windows built and the message loop entered. Teardown then closes the child windows and destroys
 * the main window, the data module and the components, in that order.
 */
#include "app/main/programa.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <exception>
#include <memory>

#include "app/data/tdm.h"
#include "app/main/carpeta_solo_lectura.h"
#include "app/main/form_principal.h"
#include "app/main/icono_programa.h"
#include "engine/components/quarix_engine.h"
#include "platform/ui/application.h"
#include "platform/ui/guarded_application.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

int EjecutaQuintaral(const std::string& carpetaInicio, const TRegistraVentanas& registra,
                     const std::function<void(TFormPrincipal&)>& mostrada) {
  TApplication::Initialize();
  SetExceptionText(TextoErrorPrograma);
  QApplication::setWindowIcon(IconoPrograma());
  InitializeComponents();
  if (registra) registra();
  int codigo = 0;
  {
    auto principal = std::make_unique<TFormPrincipal>();
    TApplication::SetMainForm(principal.get());
    // When this answers false the loop is not entered and the exit code stays 0, as it does when
    // the database fails to open.
    if (principal->FormCreate(carpetaInicio)) {
      std::unique_ptr<TDM> dm;
      try {
        dm = std::make_unique<TDM>();
        dm->DataModuleCreate(principal->RutaDatos());
      } catch (const std::exception& e) {
        MessageDlg(QStringLiteral("Atención"),
                   QStringLiteral("No se ha podido abrir la base de datos del sistema en ") +
                       QString::fromStdString(principal->RutaDatos()) + QStringLiteral(": ") +
                       ExceptionText(e),
                   TMsgDlgType::mtError, mbOK, principal.get());
        // The module may already exist when DataModuleCreate throws; dropping it makes the test
        // below fail.
        dm.reset();
      }
      if (dm) {
        dm->VentanaDatos = principal.get();
        principal->CreaVentanasFijas();
        // Without a window manager "maximised" alone does not fill the screen.
        if (QScreen* pantalla = QGuiApplication::primaryScreen())
          principal->setGeometry(pantalla->availableGeometry());
        principal->showMaximized();
        // The zero timer fires once the loop runs; capturing by reference holds because exec
        // returns before the locals go.
        if (mostrada) QTimer::singleShot(0, principal.get(), [&] { mostrada(*principal); });
        codigo = QApplication::exec();
        principal->CierraVentanas();
        dm->VentanaDatos = nullptr;
        principal.reset();
        dm.reset();
      }
    }
    TApplication::SetMainForm(nullptr);
  }
  SetExceptionText({});
  FinalizeComponents();
  return codigo;
}

}  // namespace quarix::app
