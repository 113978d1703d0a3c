// Model 303, the quarterly VAT return of the years from 2009: the quarter
// is computed from the book and either previewed as the draft facsimile or,
// on the official path, written as the tax agency's record of its year and
// saved for presentation or handed to the agency's web service.
#pragma once

#include "app/taxes/common/dlg_iva_trimestral.h"
#include "app/taxes/mod303/calculo_mod303.h"
#include "engine/components/quarix_table.h"

namespace quarix::app {

class TDlgMod303 : public TDlgIVATrimestral<TCalculoMod303> {
  Q_OBJECT
 public:
  explicit TDlgMod303(QWidget* parent = nullptr);
  ~TDlgMod303() override;

  // The dialog's own table of the book, on index "Fecha": the data
  // module's shared table is never moved.
  TQuarixTable Diario;

  bool CalculaDatos(int trimestre, bool registro) override;
  std::string NombrePresentacion() const override;
  // Copies the written record to the presentation folder and opens the
  // agency's web service on the copy.
  bool httpImprimeAEAT();

 protected:
  // The figures are shown before the data dialog; the record waits for it.
  bool PreparaOficial(int trimestre) override { return CalculaDatos(trimestre, false); }
  bool EscribeRegistro(const TFormDatosAEAT& datos, int trimestre, TDateTime presentacion) override;
  bool PresentaRegistro() override { return httpImprimeAEAT(); }
  void Termina(TModalResult resultado) override;
};

}  // namespace quarix::app
