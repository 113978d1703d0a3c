// The listing of the access log over a period, on a table component of its
// own.
#pragma once

#include <memory>

#include "platform/ui/form.h"

namespace quarix {
class TDatePicker;
class TQuarixTable;
namespace db {
class TDataSource;
}
}  // namespace quarix

namespace quarix::app {

class TDlgReportAccesos : public TForm {
  Q_OBJECT

 public:
  explicit TDlgReportAccesos(QWidget* parent = nullptr);
  ~TDlgReportAccesos() override;

  TDatePicker* Desde() const { return desde_; }
  TDatePicker* Hasta() const { return hasta_; }
  // "&Visualizar" (screen) and "Im&primir" (printer).
  void Imprime(bool pantalla);

 private:
  std::unique_ptr<TQuarixTable> accesos_;
  std::unique_ptr<db::TDataSource> fuente_;
  TDatePicker* desde_;
  TDatePicker* hasta_;
};

}  // namespace quarix::app
