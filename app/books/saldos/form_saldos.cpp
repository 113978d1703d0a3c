/*
 * Sets up the shared balance window for concepts, calculates the balances on construction and
 * records itself as the open window for the listing dialog to find.
 */
#include "app/books/saldos/form_saldos.h"

#include "app/books/saldos/dlg_saldos_conceptos.h"

namespace quarix::app {

namespace {

constexpr int kIconoSaldos = 8;
TFormSaldos* abierta = nullptr;

}  // namespace

TFormSaldos::TFormSaldos(QWidget* padre)
    : TFormSaldosBase(TTipoSaldos::Conceptos, QStringLiteral("TFormSaldos"),
                      QStringLiteral("FormSaldos"),
                      QStringLiteral("Saldos y Gráficos por Conceptos"), kIconoSaldos, padre) {
  abierta = this;
  CalculaSaldosConceptos();
}

TFormSaldos::~TFormSaldos() {
  // If a later window has taken the pointer, closing this one leaves it alone.
  if (abierta == this) abierta = nullptr;
}

TFormSaldos* TFormSaldos::Abierta() { return abierta; }

void TFormSaldos::Imprimir() {
  TDlgSaldosConceptos dialogo(this);
  dialogo.ShowModal();
}

}  // namespace quarix::app
