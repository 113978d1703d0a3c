// Model 300, the quarterly VAT return of the years up to 2008: the quarter
// is computed from the book and either previewed as the facsimile or, on the
// official path, written as the tax agency's record of its year and run
// through the agency's print program or saved for presentation.
#pragma once

#include <memory>

#include "app/taxes/mod300/calculo_mod300.h"
#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TDatePicker;
}

namespace quarix::app {

class TDlgMod300 : public TForm {
  Q_OBJECT
 public:
  explicit TDlgMod300(QWidget* parent = nullptr);
  ~TDlgMod300() override;

  QComboBox* ComboEjercicio = nullptr;
  QSpinBox* EditTrimestre = nullptr;
  QLabel* LabelTrimestre = nullptr;
  QCheckBox* CheckBoxAEAT = nullptr;
  QLabel* LabelFecha = nullptr;
  TDatePicker* EditFecha = nullptr;
  QPushButton* BtnImprimir = nullptr;
  QPushButton* BtnGrabar = nullptr;
  QPushButton* BtnCancelar = nullptr;
  TCalculoMod300 Calculo;
  std::unique_ptr<quintaral::report::TReport> Report300;

  void EditTrimestreChange();
  void CheckBoxAEATClick();
  void BtnImprimirClick();
  void BtnGrabarClick();
  // The quarter's figures over the data module's book table (left as it was
  // found). With `registro` the record of the year's design is written into
  // the work file: false, and no work file, when it could not be, or when a
  // list holds more rates than the record can take. Otherwise the
  // facsimile is laid out.
  bool CalculaDatos(int trimestre, bool registro);
  // Saves the written record under a name the user confirms.
  bool GrabaAEAT();

 private:
  int Ano() const;
  // The "more than three rates" messages of the last computation, once each;
  // on the official path they say that no record is written.
  void AvisaTipos(bool registro);
  bool grabar_ = false;
};

}  // namespace quarix::app
