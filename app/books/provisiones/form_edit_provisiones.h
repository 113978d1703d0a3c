// The editor of a provision of funds: date, document, the payer (NIF and
// name, which the client picker fills from a client), concept, amount and
// activity. "Grabar" checks them in a fixed order; any close with unsaved
// changes asks first.
#pragma once

#include "app/books/common/form_edicion.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"

class QPushButton;

namespace quarix {
class TDBCalcEdit;
class TDBDateEdit;
class TDBEdit;
class TDBLookupCombo;
}  // namespace quarix

namespace quarix::app {

class TFormEditProvisiones : public TFormEdicion {
  Q_OBJECT

 public:
  explicit TFormEditProvisiones(QWidget* padre = nullptr);
  ~TFormEditProvisiones() override;

  TDBLookupCombo* Clientes() const { return clientes_; }
  // "&Clientes": the client picker.
  void EligeCliente();
  // Copies the client's NIF and name into the payer.
  void ClienteElegido(const QString& codigo);
  void BtnGrabar();
  void BtnCancelar();

 private:
  TQuarixTable listaClientes_;
  db::TDataSource dsClientes_;
  TDBDateEdit* fecha_;
  TDBEdit* documento_;
  TDBEdit* nif_;
  TDBEdit* nombre_;
  TDBEdit* concepto_;
  TDBCalcEdit* importe_;
  TDBLookupCombo* clientes_;
  TDBLookupCombo* actividad_;
  QPushButton* cancelar_;
};

}  // namespace quarix::app
