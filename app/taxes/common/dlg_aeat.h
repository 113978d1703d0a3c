// "Impresión Modelos Oficiales A.E.A.T.": which official forms to print,
// per model and quarter. Printing them was never written: "Imprimir" says
// so. The main window's entry to it is hidden.
#pragma once

#include <array>

#include "platform/ui/form.h"

class QCheckBox;
class QPushButton;
class QToolButton;

namespace quarix::app {

class TDlgAEAT : public TForm {
  Q_OBJECT

 public:
  explicit TDlgAEAT(QWidget* padre = nullptr);

  // By column (quarter 1 to 4), then row 1 to 6: TUno1 .. TCuatro6.
  std::array<std::array<QCheckBox*, 6>, 4> Casillas{};
  QCheckBox* TUno(int fila) const { return Casillas[0][fila - 1]; }
  QCheckBox* TDos(int fila) const { return Casillas[1][fila - 1]; }
  QCheckBox* TTres(int fila) const { return Casillas[2][fila - 1]; }
  QCheckBox* TCuatro(int fila) const { return Casillas[3][fila - 1]; }
  // "Marcar todos" and "Desmarcar todos" of each column.
  std::array<QToolButton*, 4> BotonesMarcar{}, BotonesDesmarcar{};
  QPushButton* BtnImprimir = nullptr;
  QPushButton* BtnSalir = nullptr;

  // Ticks or clears the six boxes of a column (1 to 4).
  void MarcaColumna(int columna, bool marcar);
  void BtnImprimirClick();
};

}  // namespace quarix::app
