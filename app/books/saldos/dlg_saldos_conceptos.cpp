/*
 * Prints the concept balances as a quarterly or monthly report taken from the table of a
 * TFormSaldos. Imprime uses the open window when there is one and otherwise makes a temporary one,
 * whose constructor already calculates the balances, so it need not be shown.
 */
#include "app/books/saldos/dlg_saldos_conceptos.h"

#include <QVBoxLayout>
#include <memory>

#include "app/books/saldos/form_saldos.h"
#include "app/books/saldos/informe_saldos.h"
#include "app/data/tdm.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoSaldos = 8;

}  // namespace

TDlgSaldosConceptos::TDlgSaldosConceptos(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgSaldosConceptos"), QStringLiteral("DlgSaldosConceptos"),
                  QStringLiteral("Listado de Saldos por Conceptos"), kIconoSaldos, padre) {
  tipo_ = new TRadioGroup(this);
  tipo_->setObjectName(QStringLiteral("RadioTipo"));
  tipo_->setTitle(QStringLiteral(" Tipo de Listado "));
  tipo_->SetItems({QStringLiteral("Saldos Trimestrales"), QStringLiteral("Saldos Mensuales")});
  tipo_->SetItemIndex(0);
  Cuerpo()->addWidget(tipo_);
}

void TDlgSaldosConceptos::Imprime(bool pantalla) {
  // The listing prints the window's table; the main menu opens the window
  // first, and one made here for want of it goes when the listing is done.
  std::unique_ptr<TFormSaldos> propia;
  // An open window is only borrowed; propia stays empty then and nothing is destroyed at the end.
  TFormSaldos* ventana = TFormSaldos::Abierta();
  if (!ventana) {
    propia = std::make_unique<TFormSaldos>();
    ventana = propia.get();
  }
  {
    // The block ends the report, its pipeline and the hourglass while the window they read from
    // still exists.
    THourglass reloj;
    rp::TReport informe;
    rp::TDataSetPipeline datos("Balance", "Balance", &ventana->DSSaldos());
    informe.AddPipeline(&datos);
    InformeSaldosConceptos(informe, "Balance", tipo_->ItemIndex() == 1, DM->EmpresaActiva,
                           DM->EjercicioActivo);
    ImprimeInforme(informe, pantalla);
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
