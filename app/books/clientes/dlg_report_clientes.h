// The listing of the general data of clients, suppliers or both, ordered by
// code or by name, over a range of codes or of names, one group per client
// with its remarks at the foot.
#pragma once

#include <memory>

#include "app/books/comun/dlg_listado.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QCheckBox;
class QStackedWidget;

namespace quarix {
class TDBLookupCombo;
class TRadioGroup;
}  // namespace quarix

namespace quarix::app {

class TDlgReportClientes : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgReportClientes(QWidget* padre = nullptr);
  ~TDlgReportClientes() override;

  // " Listado de  ": 0 clients, 1 suppliers, 2 both.
  void SetTipoListado(int tipo);
  TRadioGroup* Tipo() const { return tipo_; }
  // " Ordenar listado por ": 0 code, 1 name.
  TRadioGroup* Orden() const { return orden_; }
  TDBLookupCombo* DesdeCodigo() const { return desdeCodigo_; }
  TDBLookupCombo* HastaCodigo() const { return hastaCodigo_; }
  TDBLookupCombo* DesdeNombre() const { return desdeNombre_; }
  TDBLookupCombo* HastaNombre() const { return hastaNombre_; }
  QCheckBox* Salto() const { return salto_; }

  void Imprime(bool pantalla) override;

 private:
  void ReglaTipo();

  std::unique_ptr<TQuarixTable> clientes_;
  std::unique_ptr<TQuarixTable> nombres_;
  db::TDataSource ds_;
  db::TDataSource dsNombres_;
  TRadioGroup* tipo_;
  TRadioGroup* orden_;
  QStackedWidget* parametros_;
  TDBLookupCombo* desdeCodigo_;
  TDBLookupCombo* hastaCodigo_;
  TDBLookupCombo* desdeNombre_;
  TDBLookupCombo* hastaNombre_;
  QCheckBox* salto_;
};

}  // namespace quarix::app
