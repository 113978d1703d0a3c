// Model 303, the quarterly VAT return of the years from 2009: the quarter
// is computed from the book and either previewed as the draft facsimile or,
// on the official path, written as the tax agency's record of its year and
// saved for presentation or handed to the agency's web service.
#pragma once

#include <memory>

#include "app/taxes/common/dlg_trimestral.h"
#include "app/taxes/mod303/calculo_mod303.h"
#include "engine/components/quarix_table.h"

namespace quintaral::report {
class TReport;
}

namespace quarix::app {

class TDlgMod303 : public TDlgTrimestral {
  Q_OBJECT
 public:
  explicit TDlgMod303(QWidget* parent = nullptr);
  ~TDlgMod303() override;

  QPushButton* BtnImprimir = nullptr;
  // The dialog's own table of the book, on index "Fecha": the data
  // module's shared table is never moved.
  TQuarixTable Diario;
  TCalculoMod303 Calculo;
  std::unique_ptr<quintaral::report::TReport> Report300;

  void BtnImprimirClick() { Acepta(); }
  // The quarter's figures; with `registro` the record of the year's design
  // is written into the work file (false when it could not be), otherwise
  // the facsimile is laid out.
  bool CalculaDatos(int trimestre, bool registro);
  // Saves the written record under a name the user confirms.
  using TDlgTrimestral::GrabaAEAT;
  std::string NombrePresentacion() const override;
  // Copies the written record to the presentation folder and opens the
  // agency's web service on the copy.
  bool httpImprimeAEAT();

 protected:
  void ImprimeBorrador(int trimestre) override;
  bool PreparaOficial(int trimestre) override;
  int SignoResultado() const override { return Calculo.SignoResultado(); }
  double ResultadoModelo() const override { return Calculo.Resultado; }
  bool EscribeRegistro(const TFormDatosAEAT& datos, int trimestre, TDateTime presentacion) override;
  bool PresentaRegistro() override { return httpImprimeAEAT(); }
  void Termina(TModalResult resultado) override;
};

}  // namespace quarix::app
