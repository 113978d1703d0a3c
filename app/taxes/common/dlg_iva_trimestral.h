// The quarterly VAT returns (models 300 and 303) on the quarterly dialog:
// a computation of the quarter's book that gives the result the data
// dialog offers, and a facsimile laid out in Report300 and previewed from
// the "Imprimir" button.
#pragma once

#include <QPushButton>
#include <memory>
#include <string>

#include "app/data/prepara_informe.h"
#include "app/taxes/common/dlg_trimestral.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"

namespace quarix::app {

template <class TCalculo>
class TDlgIVATrimestral : public TDlgTrimestral {
 public:
  QPushButton* BtnImprimir = nullptr;
  TCalculo Calculo;
  std::unique_ptr<quintaral::report::TReport> Report300;

  // The quarter's figures; with `registro` the record of the year's design
  // is written into the work file (false when it could not be), otherwise
  // the facsimile is laid out.
  virtual bool CalculaDatos(int trimestre, bool registro) = 0;
  // Saves the written record under a name the user confirms.
  using TDlgTrimestral::GrabaAEAT;

 protected:
  TDlgIVATrimestral(const QString& clase, const std::string& modelo, std::string moneda,
                    TDiseno diseno, QWidget* padre)
      : TDlgTrimestral(clase, clase.mid(1), modelo, padre),
        Calculo(std::move(moneda)),
        Report300(std::make_unique<quintaral::report::TReport>()) {
    diseno.nombreImprimir = QStringLiteral("BtnImprimir");
    BtnImprimir = Construye(diseno);
  }

  void ImprimeBorrador(int trimestre) override {
    CalculaDatos(trimestre, false);
    PreparaInforme(*Report300, "Screen");
    quintaral::report::PrintReport(*Report300);
  }
  int SignoResultado() const override { return Calculo.SignoResultado(); }
  double ResultadoModelo() const override { return Calculo.Resultado; }
};

}  // namespace quarix::app
