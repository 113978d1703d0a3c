// The listing of the book of incomes or of expenses for a period.
#pragma once

#include "app/books/diario/dlg_report_libro.h"

namespace quarix::app {

class TDlgReportDiario : public TDlgReportLibro {
  Q_OBJECT

 public:
  explicit TDlgReportDiario(QWidget* padre = nullptr);
};

}  // namespace quarix::app
