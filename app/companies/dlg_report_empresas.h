// The list of companies of a name range, printed on the banded reports.
#pragma once

#include "platform/ui/form.h"

class QComboBox;

namespace quarix::app {

class TDlgReportEmpresas : public TForm {
  Q_OBJECT

 public:
  explicit TDlgReportEmpresas(QWidget* parent = nullptr);
  ~TDlgReportEmpresas() override;

  QComboBox* Desde() const { return desde_; }
  QComboBox* Hasta() const { return hasta_; }
  // "&Visualizar" (screen) and "Im&primir" (printer).
  void Imprime(bool pantalla);

 private:
  QComboBox* desde_;
  QComboBox* hasta_;
};

}  // namespace quarix::app
