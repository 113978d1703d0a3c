// The client and supplier ledger listing: every book row of a range of
// codes within a period (under the activity filter), grouped by client
// with its totals, a client without rows printing its zeros.
#pragma once

#include "app/common/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/component.h"
#include "platform/db/data_source.h"

class QCheckBox;

namespace quarix {
class TDBLookupCombo;
class TDatePicker;
}  // namespace quarix

namespace quarix::app {

class TDlgReportMayorClientes : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportMayorClientes(QWidget* padre = nullptr);
  ~TDlgReportMayorClientes() override;

  TDatePicker* DesdeFecha() const { return desdeFecha_; }
  TDatePicker* HastaFecha() const { return hastaFecha_; }
  TDBLookupCombo* DesdeCodigo() const { return desde_; }
  TDBLookupCombo* HastaCodigo() const { return hasta_; }
  QCheckBox* Salto() const { return salto_; }

  void Imprime(bool pantalla) override;

 private:
  db::TComponent campos_;
  TQuarixTable clientes_, diario_;
  db::TDataSource dsClientes_, dsDiario_;
  TDatePicker* desdeFecha_;
  TDatePicker* hastaFecha_;
  TDBLookupCombo* desde_;
  TDBLookupCombo* hasta_;
  QCheckBox* salto_;
};

}  // namespace quarix::app
