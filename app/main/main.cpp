// Quintaral: started in its start folder, whose QUINTARAL.INI names the data
// root.
//
//   quintaral [--captura FICHERO.png]
//
// With --captura the main window's picture is saved a few seconds after it
// is shown and the program ends (the run script does so when there is no
// display, where nobody could use it).
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/main/form_principal.h"
#include "app/main/programa.h"
#include "app/main/registro_ventanas.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QString captura;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--captura") == 0) captura = QString::fromLocal8Bit(argv[i + 1]);
  std::function<void(quarix::app::TFormPrincipal&)> mostrada;
  if (!captura.isEmpty())
    mostrada = [captura](quarix::app::TFormPrincipal& f) {
      // After the start dialogs have had their turn.
      QTimer::singleShot(3000, &f, [captura, &f] {
        const bool ok = f.grab().save(captura);
        std::fprintf(stderr, ok ? "Captura guardada en %s\n" : "No se ha podido guardar %s\n",
                     captura.toLocal8Bit().constData());
        // Leaves every loop, the one of a dialog still open included.
        QCoreApplication::exit(ok ? 0 : 1);
      });
    };
  return quarix::app::EjecutaQuintaral(QDir::currentPath().toStdString(),
                                       quarix::app::RegistraVentanasQuintaral, mostrada);
}
