// "Listado de Saldos por Conceptos": prints the concept balance window's
// table, quarterly or monthly.
#pragma once

#include "app/common/dlg_listado.h"

namespace quarix {
class TRadioGroup;
}

namespace quarix::app {

class TDlgSaldosConceptos : public TDlgListado {
  Q_OBJECT

 public:
  explicit TDlgSaldosConceptos(QWidget* padre = nullptr);

  TRadioGroup* Tipo() const { return tipo_; }
  void Imprime(bool pantalla) override;

 private:
  TRadioGroup* tipo_;
};

}  // namespace quarix::app
