// The listing of the book of issued or of received invoices for a period.
#pragma once

#include "app/books/diario/dlg_report_libro.h"

namespace quarix::app {

class TDlgReportFacturas : public TDlgReportLibro {
  Q_OBJECT

 public:
  explicit TDlgReportFacturas(QWidget* padre = nullptr);
};

}  // namespace quarix::app
