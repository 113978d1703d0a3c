// Model 110 (called 111 from 2011): the withholdings the company made on
// payments to professionals, per quarter of the open year, with the rows
// behind them and the year facsimile. It has no record file.
#pragma once

#include <memory>

#include "app/taxes/retenciones/detalle_retenciones.h"
#include "app/taxes/retenciones/retenciones_trimestre.h"
#include "platform/ui/form.h"

class QPushButton;

namespace quintaral::report {
class TReport;
}

namespace quarix::app {

// The captions of the open year: the window's and the report's title.
struct TTitulosMod110 {
  QString ventana;
  std::string informe;
};
TTitulosMod110 TitulosMod110(const std::string& ejercicio);

class TDlgReport110 : public TForm {
  Q_OBJECT

 public:
  explicit TDlgReport110(QWidget* padre = nullptr);
  ~TDlgReport110() override;

  // The selected tab's quarter: its figures, its rows and the grid's footer.
  void TabControl1Change();
  // The year facsimile, previewed; the selected tab is shown again after.
  void BtnImprimirClick();
  // The footer cells of the base and the withholding.
  void wwDBGrid1UpdateFooter();

  TRetencionesTrimestre Retenciones;
  TResumenRetenciones Resumen;
  TTitulosMod110 Titulos;
  std::unique_ptr<quintaral::report::TReport> Report110;

  TDetalleRetenciones Detalle;
  QPushButton* BtnImprimir = nullptr;
  QPushButton* BtnCerrar = nullptr;
};

}  // namespace quarix::app
