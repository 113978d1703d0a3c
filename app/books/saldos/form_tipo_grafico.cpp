/*
 * Offers a gallery of chart types and gives the one picked to the target chart, closing with mrOk;
 * the button closes with mrCancel and leaves the chart as it was.
 */
#include "app/books/saldos/form_tipo_grafico.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/charts/chart_gallery.h"
#include "platform/ui/charts/db_chart.h"

namespace quarix::app {

TFormTipoGrafico::TFormTipoGrafico(TDBChart* destino, QWidget* padre)
    : TForm(QStringLiteral("TFormTipoGrafico"), QStringLiteral("FormTipoGrafico"), padre),
      destino_(destino) {
  SetCaption(QStringLiteral("Seleccione el tipo de gráfico"));
  auto* lay = new QVBoxLayout(this);
  galeria_ = new TChartGallery(this);
  lay->addWidget(galeria_, 1);
  galeria_->on_choose = [this](TChartSeriesType tipo) {
    // With no target chart the choice changes nothing, yet the dialog still closes with mrOk. The
    // chart is not owned here.
    if (destino_) destino_->SetSeriesType(tipo);
    SetModalResult(mrOk);
  };
  auto* fila = new QHBoxLayout;
  fila->addStretch(1);
  auto* cerrar = new QPushButton(QStringLiteral("&Cerrar"), this);
  cerrar->setObjectName(QStringLiteral("BtnCerrar"));
  connect(cerrar, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  fila->addWidget(cerrar);
  lay->addLayout(fila);
  resize(420, 240);
}

}  // namespace quarix::app
