// The header band of every window and the glyphs of its buttons, taken from
// the main window's image lists (which the main window hands over when it is
// made) and coloured from the configuration.
#pragma once

#include <QPixmap>

class QLabel;

namespace quarix {
class TGradientPanel;
class TImageList;
}  // namespace quarix

namespace quarix::app {

// The main window's LargeImages and BarImages; null until it exists.
void SetImagenesPrincipales(const TImageList* grandes, const TImageList* barra);

void CargaIcono(int indice, QLabel* imagen);
QPixmap BitmapCerrar();
QPixmap BitmapImprimir();
QPixmap BitmapGrabar();
QPixmap BitmapVisualizar();
QPixmap BitmapAceptar();

// Height 39, lowered bevels, a right-to-left gradient in the configured
// dialog title colours; the picture at (20, 3) with icon `icono` when it is 0 or more,
// the title at (60, 6) in bold Verdana 14.
void FormateaCabecera(TGradientPanel* panel, QLabel* etiqueta, QLabel* imagen, int icono);

// A colour stored as the configuration keeps it (red in the low byte).
QColor ColorRGB(double valor);

}  // namespace quarix::app
