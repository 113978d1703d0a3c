// The listing of the amortization tables, one group per tax regime, of the
// regimes ticked.
#pragma once

#include "app/common/dlg_listado.h"

class QCheckBox;

namespace quarix::app {

class TDlgReportTiposAmortizacion : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportTiposAmortizacion(QWidget* padre = nullptr);

  QCheckBox* Objetiva() const { return objetiva_; }
  QCheckBox* Directa() const { return directa_; }

  void Imprime(bool pantalla) override;

 private:
  QCheckBox* objetiva_;
  QCheckBox* directa_;
};

}  // namespace quarix::app
