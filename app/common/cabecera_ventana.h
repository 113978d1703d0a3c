// The header band of a dialog: title and icon on the configured gradient.
#pragma once

#include <QString>

#include "platform/ui/controls/gradient_panel.h"

namespace quarix::app {

// A header panel ("PanelCabecera") with the title ("LabelTitulo") and the
// main window's large icon `icono` ("ImageCabecera"); the caller lays it out.
TGradientPanel* CreaCabecera(QWidget* padre, const QString& titulo, int icono);

}  // namespace quarix::app
