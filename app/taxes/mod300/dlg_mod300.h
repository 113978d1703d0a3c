// Model 300, the quarterly VAT return of the years up to 2008: the quarter
// is computed from the book and either previewed as the facsimile or, on the
// official path, written as the tax agency's record of its year and run
// through the agency's print program or saved for presentation.
#pragma once

#include <memory>

#include "app/taxes/common/dlg_trimestral.h"
#include "app/taxes/mod300/calculo_mod300.h"

namespace quintaral::report {
class TReport;
}

namespace quarix::app {

class TDlgMod300 : public TDlgTrimestral {
  Q_OBJECT
 public:
  explicit TDlgMod300(QWidget* parent = nullptr);
  ~TDlgMod300() override;

  QPushButton* BtnImprimir = nullptr;
  TCalculoMod300 Calculo;
  std::unique_ptr<quintaral::report::TReport> Report300;

  void BtnImprimirClick() { Acepta(); }
  // The quarter's figures over the data module's book table (left as it was
  // found). With `registro` the record of the year's design is written into
  // the work file: false, and no work file, when it could not be, or when a
  // list holds more rates than the record can take. Otherwise the
  // facsimile is laid out.
  bool CalculaDatos(int trimestre, bool registro);
  // Saves the written record under a name the user confirms.
  using TDlgTrimestral::GrabaAEAT;
  std::string NombrePresentacion() const override;

 protected:
  void ImprimeBorrador(int trimestre) override;
  bool PreparaOficial(int trimestre) override;
  int SignoResultado() const override { return Calculo.SignoResultado(); }
  double ResultadoModelo() const override { return Calculo.Resultado; }
  bool EscribeRegistro(const TFormDatosAEAT& datos, int trimestre, TDateTime presentacion) override;

 private:
  // The "more than three rates" messages of the last computation, once each;
  // on the official path they say that no record is written.
  void AvisaTipos(bool registro);
};

}  // namespace quarix::app
