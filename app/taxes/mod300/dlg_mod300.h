// Model 300, the quarterly VAT return of the years up to 2008: the quarter
// is computed from the book and either previewed as the facsimile or, on the
// official path, written as the tax agency's record of its year and run
// through the agency's print program or saved for presentation.
#pragma once

#include "app/taxes/common/dlg_iva_trimestral.h"
#include "app/taxes/mod300/calculo_mod300.h"

namespace quarix::app {

class TDlgMod300 : public TDlgIVATrimestral<TCalculoMod300> {
  Q_OBJECT
 public:
  explicit TDlgMod300(QWidget* parent = nullptr);
  ~TDlgMod300() override;

  // Over the data module's book table (left as it was found). No record is
  // written, and no work file left, either when a list holds more rates
  // than the record can take.
  bool CalculaDatos(int trimestre, bool registro) override;
  std::string NombrePresentacion() const override;

 protected:
  bool PreparaOficial(int trimestre) override;
  bool EscribeRegistro(const TFormDatosAEAT& datos, int trimestre, TDateTime presentacion) override;

 private:
  // The "more than three rates" messages of the last computation, once each;
  // on the official path they say that no record is written.
  void AvisaTipos(bool registro);
};

}  // namespace quarix::app
