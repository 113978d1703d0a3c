// The listing of due dates: collections, payments, or both with a running
// cash flow from an initial balance, over a range of due dates and of
// client or supplier codes, by state, ordered and grouped by date or by
// account. The dialog loads the lines into its own in-memory table as the
// book does, with the client code beside each.
#pragma once

#include <memory>

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

class QGroupBox;
class QTabBar;

namespace quintaral::report {
class TReport;
}

namespace quarix {
class TCalcEdit;
class TDatePicker;
class TDBLookupCombo;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgReportVtos : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportVtos(QWidget* padre = nullptr);
  ~TDlgReportVtos() override;

  // The tab (0 collections, 1 payments, 2 both); the tab rule follows.
  void SetPestana(int pestana);
  int Pestana() const;

  QTabBar* Pestanas() const { return pestanas_; }
  TRadioGroup* Estados() const { return estados_; }
  TRadioGroup* Orden() const { return orden_; }
  TDatePicker* Desde() const { return desde_; }
  TDatePicker* Hasta() const { return hasta_; }
  TCalcEdit* SaldoInicial() const { return saldo_; }
  QGroupBox* GrupoFlujo() const { return grupoFlujo_; }
  QGroupBox* GrupoCodigos() const { return grupoCodigos_; }
  TDBLookupCombo* CodigoDesde() const { return codigoDesde_; }
  TDBLookupCombo* CodigoHasta() const { return codigoHasta_; }
  TQuarixTable& Lineas() { return lineas_; }

  void Imprime(bool pantalla) override;

 private:
  void ReglaPestana();
  void Vencimientos(quintaral::report::TReport& informe, const std::string& periodo);
  void FlujoCaja(quintaral::report::TReport& informe, const std::string& periodo);

  TQuarixTable diario_;
  TQuarixTable lineas_;
  TQuarixTable clientes_, proveedores_, todos_;
  db::TDataSource dsLineas_, dsClientes_, dsProveedores_, dsTodos_;
  db::TComponent campos_;
  QTabBar* pestanas_;
  TRadioGroup* estados_;
  TRadioGroup* orden_;
  TDatePicker* desde_;
  TDatePicker* hasta_;
  QGroupBox* grupoFlujo_;
  TCalcEdit* saldo_;
  QGroupBox* grupoCodigos_;
  TDBLookupCombo* codigoDesde_;
  TDBLookupCombo* codigoHasta_;
};

}  // namespace quarix::app
