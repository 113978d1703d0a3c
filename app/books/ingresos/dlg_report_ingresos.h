// The listing of periodic income batches over a range of batch numbers: in
// summary (one line per batch and the running sum of the amounts at the foot
// of every page) or in detail (each batch with its book rows and the sum of
// their bases).
#pragma once

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QComboBox;

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TRadioGroup;
}

namespace quarix::app {

class TDlgReportIngresos : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportIngresos(QWidget* padre = nullptr);

  QComboBox* Desde() const { return desde_; }
  QComboBox* Hasta() const { return hasta_; }
  // " Tipo de informe ": 0 summary, 1 detail.
  TRadioGroup* Tipo() const { return tipo_; }

  void Imprime(bool pantalla) override;

 private:
  void Cabecera(quintaral::report::TReport& informe, double alto);
  void Resumido(quintaral::report::TReport& informe);
  void Detallado(quintaral::report::TReport& informe);

  TQuarixTable ingresos_, diario_;
  db::TDataSource dsIngresos_, dsDiario_;
  std::string empresa_;
  QComboBox* desde_;
  QComboBox* hasta_;
  TRadioGroup* tipo_;
};

}  // namespace quarix::app
