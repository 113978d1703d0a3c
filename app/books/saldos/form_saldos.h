// "Saldos y Gráficos por Conceptos": the balances of every concept.
#pragma once

#include "app/books/saldos/form_saldos_base.h"

namespace quarix::app {

class TFormSaldos : public TFormSaldosBase {
  Q_OBJECT

 public:
  explicit TFormSaldos(QWidget* padre = nullptr);
  ~TFormSaldos() override;

  // The open concept window, if any: the concept listing prints its table.
  static TFormSaldos* Abierta();

  Q_INVOKABLE void CalculaSaldosConceptos() { Recalcula(); }

 protected:
  void Imprimir() override;
};

}  // namespace quarix::app
