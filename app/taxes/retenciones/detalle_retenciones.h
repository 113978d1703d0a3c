// The detail page that models 115 and 110/111 share: the quarter tabs over
// " Declaración " (payees, base and withheld amount of the quarter) and
// " Detalle Perceptores " (the grid of the quarter's rows).
#pragma once

#include <vector>

#include "app/taxes/retenciones/retenciones_trimestre.h"
#include "platform/ui/db/db_grid.h"

class QLineEdit;
class QTabBar;
class QVBoxLayout;
class QWidget;

namespace quarix {
class TPageControl;
}

namespace quarix::app {

struct TDetalleRetenciones {
  QTabBar* TabControl1 = nullptr;
  TPageControl* PageControl1 = nullptr;
  QLineEdit* EditPerceptores = nullptr;
  QLineEdit* EditBase = nullptr;
  QLineEdit* EditRetenciones = nullptr;
  TDBGrid* Grid = nullptr;

  // The quarter of the selected tab, 1 to 4.
  int Trimestre() const;
  // The three fields: payees without decimals, amounts in the year's format.
  void Muestra(const TResumenRetenciones& r);
};

// Lays the tabs and their pages into `lay`; the grid, named `nombreGrid`,
// shows `columnas` of `fuente`, read-only.
TDetalleRetenciones CreaDetalleRetenciones(QWidget* padre, QVBoxLayout* lay,
                                           db::TDataSource* fuente, const QString& nombreGrid,
                                           std::vector<TGridColumn> columnas);

// The display formats of the amounts and rates of the rows.
void EstableceFormatosRetenciones(TQuarixTable& diario);

}  // namespace quarix::app
