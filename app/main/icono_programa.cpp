#include "app/main/icono_programa.h"

#include <QImage>

// The resource lives in a static library: naming it here keeps the linker
// from leaving it out. Q_INIT_RESOURCE must be called outside a namespace.
static void CargaRecursoIcono() { Q_INIT_RESOURCE(quintaral); }

namespace quarix::app {

QIcon IconoPrograma() {
  static const bool cargado = [] {
    CargaRecursoIcono();
    return true;
  }();
  (void)cargado;
  const QString ruta = QStringLiteral(":/quintaral/quintaral.svg");
  // The plugin renders each size on demand; ask for one now so that a
  // missing plugin gives a null icon instead of one that draws nothing.
  if (QImage(ruta).isNull()) return {};
  return QIcon(ruta);
}

}  // namespace quarix::app
