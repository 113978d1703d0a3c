// The listing of operations with third parties above a threshold: the
// clients and suppliers whose operations of a period exceed the amount,
// computed into mod347 under the hold that model 347 also takes, and
// printed in summary (one line each, grouped into suppliers and clients)
// or with every invoice of each.
#pragma once

#include <memory>

#include "app/common/dlg_listado.h"
#include "app/data/estado_tabla.h"
#include "app/common/ventanas_registradas.h"

class QCheckBox;

namespace quarix {
class TCalcEdit;
class TDBLookupCombo;
class TDatePicker;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgReportMayoresClientes : public TDlgListado, public IVentanaListado {
  Q_OBJECT
  Q_PROPERTY(int TipoListado READ TipoListado WRITE SetTipoListado)

 public:
  explicit TDlgReportMayoresClientes(QWidget* padre = nullptr);
  ~TDlgReportMayoresClientes() override;

  // " Tipo de Listado ": 0 summary, 1 detailed.
  int TipoListado() const;
  void SetTipoListado(int tipo) override;

  TDatePicker* DesdeFecha() const { return desdeFecha_; }
  TDatePicker* HastaFecha() const { return hastaFecha_; }
  TDBLookupCombo* DesdeCodigo() const { return desde_; }
  TDBLookupCombo* HastaCodigo() const { return hasta_; }
  TCalcEdit* Importe() const { return importe_; }
  TRadioGroup* RadioTipo() const { return tipo_; }
  QCheckBox* Salto() const { return salto_; }
  QCheckBox* Retencion() const { return retencion_; }

  void Imprime(bool pantalla) override;

 private:
  void ImprimeResumen(bool pantalla, const std::string& titulo);
  void ImprimeDetalle(bool pantalla, const std::string& titulo);

  // The shared client table loses its type filter for the lookups while
  // the dialog is open, and gets it back when it closes.
  std::unique_ptr<TConservaEstadoTabla> clientes_;
  TDatePicker* desdeFecha_;
  TDatePicker* hastaFecha_;
  TDBLookupCombo* desde_;
  TDBLookupCombo* hasta_;
  TCalcEdit* importe_;
  TRadioGroup* tipo_;
  QCheckBox* salto_;
  QCheckBox* retencion_;
};

}  // namespace quarix::app
