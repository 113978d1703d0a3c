// "Modelo 130. Pago trimestral I.R.P.F.": the quarter, and either the
// figures of the facsimile or the official record of the tax agency, which
// is then printed by the agency's program or saved for presentation.
#pragma once

#include <memory>

#include "app/taxes/rendimiento/calculo_mod130.h"
#include "platform/ui/form.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;
class QPushButton;

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TDatePicker;
}

namespace quarix::app {

class TDlgMod130 : public TForm {
  Q_OBJECT

 public:
  explicit TDlgMod130(QWidget* padre = nullptr);
  ~TDlgMod130() override;

  // The figures of the quarter; with `generaRegistro` the record is written
  // into the work file (false, after the reason is shown, when it could not
  // be), else the facsimile's boxes are filled.
  bool CalculaDatos(bool generaRegistro);
  // The art. 80 bis deduction, proposed and corrected in TDlg80Bis.
  void PideDatos80Bis();
  // Saves a copy of the work file under the presentation name; false when
  // the name was refused or the copy failed (after its message).
  bool GrabaAEAT();
  void BtnAceptarClick();
  void BtnGrabarClick();

  // The proposed presentation name of the quarter.
  std::string NombrePresentacion() const;

  const TDatosMod130& Datos() const { return datos_; }
  // Boxes 01 to 12 of the facsimile as shown ("0" for the boxes the
  // program does not fill).
  QString Importe(int casilla) const { return importes_[casilla]; }
  QString LabelEjercicio, LabelPeriodo;
  // The facsimile, laid out by the last computation without a record.
  std::unique_ptr<quintaral::report::TReport> Report130;

  QComboBox* ComboEjercicio = nullptr;
  QSpinBox* EditTrimestre = nullptr;
  QLabel* LabelTrimestre = nullptr;
  QCheckBox* CheckBoxAEAT = nullptr;
  QLabel* LabelFecha = nullptr;
  TDatePicker* EditFecha = nullptr;
  QPushButton* BtnAceptar = nullptr;
  QPushButton* BtnCancelar = nullptr;
  QPushButton* BtnGrabar = nullptr;

 private:
  void EditTrimestreChange();
  void CheckBoxAEATClick();
  int Trimestre() const;

  TDatosMod130 datos_;
  bool grabar_ = false;
  QString importes_[13];
};

}  // namespace quarix::app
