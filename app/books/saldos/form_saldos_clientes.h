// "Saldos y Gráficos de Clientes y Proveedores": the balances of every
// client and supplier, its "TOTAL" columns marked and its bars labelled
// with the quarters and the months.
#pragma once

#include "app/books/saldos/form_saldos_base.h"

namespace quarix::app {

class TFormSaldosClientes : public TFormSaldosBase {
  Q_OBJECT

 public:
  explicit TFormSaldosClientes(QWidget* padre = nullptr);
  ~TFormSaldosClientes() override;

  // The open client window, if any: the client listing prints its table.
  static TFormSaldosClientes* Abierta();

  Q_INVOKABLE void CalculaSaldos() { Recalcula(); }

 protected:
  void Imprimir() override;
};

}  // namespace quarix::app
