// Quintaral: started in its start folder, whose QUINTARAL.INI names the data
// root.
//
//   quintaral [--captura FICHERO.png] [--vistas-pdf CARPETA]
//
// With --captura the main window's picture is saved a few seconds after it
// is shown and the program ends (the run script does so when there is no
// display, where nobody could use it).
//
// With --vistas-pdf every print preview the program shows is also saved as
// CARPETA/vista_N.pdf (N counts from 1), the file the preview's "Exportar a
// PDF" writes, before the preview opens as usual. A test that drives the
// program on a virtual screen reads what the user was shown from there.
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "app/main/form_principal.h"
#include "app/main/programa.h"
#include "app/main/registro_ventanas.h"
#include "platform/report/export.h"
#include "platform/report/report_printer.h"
#include "platform/ui/guarded_application.h"

namespace {

namespace rep = quintaral::report;

// Wraps the previewer the window registration installed.
void GuardaVistasEnPdf(const QString& carpeta) {
  rep::TPreviewerFactory muestra = rep::SetPreviewerFactory(nullptr);
  auto vistas = std::make_shared<int>(0);
  rep::SetPreviewerFactory(
      [muestra, carpeta, vistas](rep::TReport& r, std::vector<rep::TPage> paginas) {
        const QString fichero = QStringLiteral("%1/vista_%2.pdf").arg(carpeta).arg(++*vistas);
        try {
          rep::ExportPages(r, paginas, rep::TExportFormat::Pdf, fichero.toStdString());
          std::fprintf(stderr, "Vista guardada en %s\n", fichero.toLocal8Bit().constData());
        } catch (const std::exception& e) {
          std::fprintf(stderr, "No se ha podido guardar %s: %s\n",
                       fichero.toLocal8Bit().constData(), e.what());
        }
        if (muestra) muestra(r, std::move(paginas));
      });
}

}  // namespace

int main(int argc, char** argv) {
  quarix::TGuardedApplication app(argc, argv);
  QString captura, vistas;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--captura") == 0) captura = QString::fromLocal8Bit(argv[i + 1]);
    if (std::strcmp(argv[i], "--vistas-pdf") == 0) vistas = QString::fromLocal8Bit(argv[i + 1]);
  }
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
  const auto registra = [vistas] {
    quarix::app::RegistraVentanasQuintaral();
    if (!vistas.isEmpty()) GuardaVistasEnPdf(vistas);
  };
  return quarix::app::EjecutaQuintaral(QDir::currentPath().toStdString(), registra, mostrada);
}
