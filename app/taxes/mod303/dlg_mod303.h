// Model 303, the quarterly VAT return of the years from 2009: the quarter
// is computed from the book and either previewed as the draft facsimile or,
// on the official path, written as the tax agency's record of its year and
// saved for presentation or handed to the agency's web service.
#pragma once

#include <memory>

#include "app/taxes/mod303/calculo_mod303.h"
#include "engine/components/quarix_table.h"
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

class TDlgMod303 : public TForm {
  Q_OBJECT
 public:
  explicit TDlgMod303(QWidget* parent = nullptr);
  ~TDlgMod303() override;

  QComboBox* ComboEjercicio = nullptr;
  QSpinBox* EditTrimestre = nullptr;
  QLabel* LabelTrimestre = nullptr;
  QCheckBox* CheckBoxAEAT = nullptr;
  QLabel* LabelFecha = nullptr;
  TDatePicker* EditFecha = nullptr;
  QPushButton* BtnImprimir = nullptr;
  QPushButton* BtnGrabar = nullptr;
  QPushButton* BtnCancelar = nullptr;
  // The dialog's own table of the book, on index "Fecha": the data
  // module's shared table is never moved.
  TQuarixTable Diario;
  TCalculoMod303 Calculo;
  std::unique_ptr<quintaral::report::TReport> Report300;

  void EditTrimestreChange();
  void CheckBoxAEATClick();
  void BtnImprimirClick();
  void BtnGrabarClick();
  // The quarter's figures; with `registro` the record of the year's design
  // is written into the work file (false when it could not be), otherwise
  // the facsimile is laid out.
  bool CalculaDatos(int trimestre, bool registro);
  // Saves the written record under a name the user confirms.
  bool GrabaAEAT();
  // Copies the written record to the presentation folder and opens the
  // agency's web service on the copy.
  bool httpImprimeAEAT();

 private:
  int Ano() const;
  bool grabar_ = false;
};

}  // namespace quarix::app
