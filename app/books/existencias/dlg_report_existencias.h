// The stock listing: the one row of the year as five framed blocks, one per
// activity whether or not the company has it, with the stock at the start,
// at each quarter's end and the variation of the year. It takes no
// parameters.
#pragma once

#include "app/common/dlg_listado.h"

namespace quarix::app {

class TDlgReportExistencias : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportExistencias(QWidget* padre = nullptr);

  void Imprime(bool pantalla) override;
};

}  // namespace quarix::app
