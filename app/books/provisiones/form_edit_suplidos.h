// The editor of an outlay: the recipient (NIF and name, which the supplier
// picker fills), date, amount (a refund is negative), invoice, concept, the
// provision it is paid from (which also gives the client's NIF) and the
// activity. "&Aceptar" checks them in a fixed order; "&Cancelar" drops the
// row, and any other close with unsaved changes asks first.
#pragma once

#include "app/books/common/form_edicion.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QPushButton;
class QVBoxLayout;

namespace quarix {
class TDBCalcEdit;
class TDBDateEdit;
class TDBEdit;
class TDBLookupCombo;
}  // namespace quarix

namespace quarix::app {

class TFormEditSuplidos : public TFormEdicion {
  Q_OBJECT

 public:
  explicit TFormEditSuplidos(QWidget* padre = nullptr);
  ~TFormEditSuplidos() override;

  TDBLookupCombo* Proveedores() const { return proveedores_; }
  TDBLookupCombo* Provision() const { return provision_; }
  // "&Proveedores": the supplier picker.
  void EligeProveedor();
  void ProveedorElegido(const QString& codigo);
  // A provision chosen in "Provisión de Fondos relacionada:".
  void ProvisionElegida(const QString& codigo);
  void BtnAceptar();
  void BtnCancelar();

 protected:
  void showEvent(QShowEvent* evento) override;

 private:
  // The window is built one group at a time, in the order they stand.
  void AbreListas();
  void CreaGrupoPerceptor(QVBoxLayout* lay);
  void CreaGrupoSuplido(QVBoxLayout* lay);
  void CreaGrupoProvision(QVBoxLayout* lay);
  void CreaFilaActividad(QVBoxLayout* lay);
  void CreaBotones(QVBoxLayout* lay);
  void AnadeComprobaciones();
  void ConectaControles();

  TQuarixTable listaProveedores_, listaProvisiones_;
  db::TDataSource dsProveedores_, dsProvisiones_;
  TDBEdit* nif2_;
  TDBEdit* nombre_;
  TDBDateEdit* fecha_;
  TDBCalcEdit* importe_;
  TDBEdit* factura_;
  TDBEdit* concepto_;
  TDBEdit* nif_;
  TDBLookupCombo* proveedores_;
  TDBLookupCombo* provision_;
  TDBLookupCombo* actividad_;
  QPushButton* botonProveedores_;
  QPushButton* aceptar_;
  QPushButton* cancelar_;
};

}  // namespace quarix::app
