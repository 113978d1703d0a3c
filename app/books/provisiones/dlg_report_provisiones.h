// The registers of provisions of funds and outlays: the provisions, the
// outlays, or each provision on a page of its own with its outlays, their
// total and the provision's balance, over a period that defaults to the
// dates of the chosen book.
#pragma once

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TDatePicker;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgReportProvisiones : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportProvisiones(QWidget* padre = nullptr);

  // " Libro ": 0 provisions, 1 outlays, 2 outlays by provision.
  void SetLibro(int libro);
  TRadioGroup* Libro() const { return libro_; }
  TDatePicker* Desde() const { return desde_; }
  TDatePicker* Hasta() const { return hasta_; }

  void Imprime(bool pantalla) override;

 private:
  void ReglaLibro();
  void Provisiones(quintaral::report::TReport& informe);
  void Suplidos(quintaral::report::TReport& informe);
  void ProvisionesSuplidos(quintaral::report::TReport& informe);
  void Cabecera(quintaral::report::TReport& informe, const std::string& titulo, double ancho);

  TQuarixTable provisiones_, suplidos_, provSupl_;
  db::TDataSource dsProvisiones_, dsSuplidos_, dsProvSupl_;
  TDateTime primeraProvision_ = 0, ultimaProvision_ = 0;
  TDateTime primerSuplido_ = 0, ultimoSuplido_ = 0;
  std::string empresa_;
  TRadioGroup* libro_;
  TDatePicker* desde_;
  TDatePicker* hasta_;
};

}  // namespace quarix::app
