/*
 * Builds a header band whose icon and title labels are children of the panel, so Qt deletes them
 * with it.
 */
#include "app/common/cabecera_ventana.h"

#include <QLabel>

#include "app/common/cabecera.h"
#include "platform/ui/controls/gradient_panel.h"

namespace quarix::app {

TGradientPanel* CreaCabecera(QWidget* padre, const QString& titulo, int icono) {
  auto* panel = new TGradientPanel(padre);
  panel->setObjectName(QStringLiteral("PanelCabecera"));
  auto* imagen = new QLabel(panel);
  imagen->setObjectName(QStringLiteral("ImageCabecera"));
  imagen->resize(32, 32);
  CargaIcono(icono, imagen);
  auto* etiqueta = new QLabel(titulo, panel);
  etiqueta->setObjectName(QStringLiteral("LabelTitulo"));
  FormateaCabecera(panel, etiqueta, imagen, icono);
  etiqueta->adjustSize();
  // Replaces the minimum FormateaCabecera set: the title starts at 60, so 80 leaves 20 free after
  // it.
  panel->setMinimumWidth(etiqueta->width() + 80);
  return panel;
}

}  // namespace quarix::app
