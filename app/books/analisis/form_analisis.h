// "Análisis Multidimensional de Datos": the pivot grid over a cube of the
// sales by invoice, item family and employee. No data source feeds the
// cube, so the grid shows its row dimensions and no rows; the main menu's
// entry to it stays hidden.
#pragma once

#include <QStringList>

#include "platform/ui/form.h"

class QTableWidget;

namespace quarix::app {

class TFormAnalisis : public TForm {
  Q_OBJECT

 public:
  explicit TFormAnalisis(QWidget* padre = nullptr);

  // The row dimensions, in the order the grid shows them.
  static QStringList DimensionesFila();
  QTableWidget* Rejilla() const { return rejilla_; }

  // Fills the cube; nothing feeds it.
  void CalculaImportes() {}

 private:
  QTableWidget* rejilla_;
};

}  // namespace quarix::app
