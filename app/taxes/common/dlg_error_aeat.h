// The list of the errors that the tax agency's print program leaves in
// "Errores.Txt" of the year's tax-agency folder, one row per line.
#pragma once

#include <memory>

#include "platform/ui/form.h"

class QPushButton;

namespace quarix {
class TDBGrid;
namespace db {
class TDataSource;
}
}  // namespace quarix

namespace quarix::app {

class TFixedFormatDataSet;

class TDlgErrorAEAT : public TForm {
  Q_OBJECT

 public:
  // Opens the list; without the file it says so and stays empty.
  explicit TDlgErrorAEAT(QWidget* parent = nullptr);
  ~TDlgErrorAEAT() override;

  TFixedFormatDataSet& Datos() { return *datos_; }
  TDBGrid* DBGrid1 = nullptr;
  QPushButton* BtnAceptar = nullptr;

 private:
  std::unique_ptr<TFixedFormatDataSet> datos_;
  std::unique_ptr<db::TDataSource> fuente_;
};

}  // namespace quarix::app
