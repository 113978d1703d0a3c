// The listing of the general data of clients, suppliers or both, ordered by
// code or by name, over a range of codes or of names, one group per client
// with its remarks at the foot.
#pragma once

#include "app/common/dlg_listado.h"
#include "app/books/common/rango_clientes.h"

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
  TDBLookupCombo* DesdeCodigo() const { return rango_.DesdeCodigo(); }
  TDBLookupCombo* HastaCodigo() const { return rango_.HastaCodigo(); }
  TDBLookupCombo* DesdeNombre() const { return rango_.DesdeNombre(); }
  TDBLookupCombo* HastaNombre() const { return rango_.HastaNombre(); }
  QCheckBox* Salto() const { return salto_; }

  void Imprime(bool pantalla) override;

 private:
  void ReglaTipo();

  TRangoClientes rango_;
  TRadioGroup* tipo_;
  TRadioGroup* orden_;
  QStackedWidget* parametros_;
  QCheckBox* salto_;
};

}  // namespace quarix::app
