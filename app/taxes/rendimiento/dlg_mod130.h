// "Modelo 130. Pago trimestral I.R.P.F.": the quarter, and either the
// figures of the facsimile or the official record of the tax agency, which
// is then printed by the agency's program or saved for presentation.
#pragma once

#include <memory>

#include "app/taxes/common/dlg_trimestral.h"
#include "app/taxes/rendimiento/calculo_mod130.h"

namespace quintaral::report {
class TReport;
}

namespace quarix::app {

class TDlgMod130 : public TDlgTrimestral {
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
  using TDlgTrimestral::GrabaAEAT;
  void BtnAceptarClick() { Acepta(); }

  // The proposed presentation name of the quarter.
  std::string NombrePresentacion() const override;

  const TDatosMod130& Datos() const { return datos_; }
  // Boxes 01 to 12 of the facsimile as shown ("0" for the boxes the
  // program does not fill).
  QString Importe(int casilla) const { return importes_[casilla]; }
  QString LabelEjercicio, LabelPeriodo;
  // The facsimile, laid out by the last computation without a record.
  std::unique_ptr<quintaral::report::TReport> Report130;

  QPushButton* BtnAceptar = nullptr;

 protected:
  void ImprimeBorrador(int trimestre) override;
  bool PreparaOficial(int trimestre) override;
  int SignoResultado() const override;
  double ResultadoModelo() const override { return datos_.Resultado; }
  void AjustaDatosAEAT(TFormDatosAEAT& datos) override;
  bool EscribeRegistro(const TFormDatosAEAT& datos, int trimestre, TDateTime presentacion) override;

 private:
  TDatosMod130 datos_;
  QString importes_[13];
};

}  // namespace quarix::app
