// The listing of the agenda: the pages of a period, one group per date, each
// page with its hourly tasks and its comments in rich text.
#pragma once

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

namespace quarix {
class TDatePicker;
}

namespace quarix::app {

class TDlgReportAgenda : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportAgenda(QWidget* padre = nullptr);

  TDatePicker* Desde() const { return desde_; }
  TDatePicker* Hasta() const { return hasta_; }

  void Imprime(bool pantalla) override;

 protected:
  void showEvent(QShowEvent* evento) override;

 private:
  // Opens the pages (the program creates the dialog at start, before it may
  // read them) and puts the period on the first and the last page.
  void Prepara();

  TQuarixTable agenda_;
  db::TDataSource dsAgenda_;
  TDatePicker* desde_;
  TDatePicker* hasta_;
};

}  // namespace quarix::app
