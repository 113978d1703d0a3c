#include "app/taxes/mod390/dlg_mod390.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/importes_apunte.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/taxes/mod390/informe_mod390.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tab_order.h"

namespace quarix::app {

TDlgMod390::TDlgMod390(QWidget* parent)
    : TForm(QStringLiteral("TDlgMod390"), QStringLiteral("DlgMod390"), parent),
      Calculo(std::make_unique<TCalculoMod390>(DM->MonedaEjercicio)),
      Report390(std::make_unique<quintaral::report::TReport>()) {
  SetCaption(QStringLiteral("Modelo 390. Resumen Anual de I.V.A."));
  KeepTabOrderOnScreen(this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 8);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Modelo 390. Resumen Anual I.V.A."), 11));
  auto* form = new QFormLayout;
  form->setContentsMargins(12, 8, 12, 8);
  ComboEjercicio = new QComboBox(this);
  ComboEjercicio->setObjectName(QStringLiteral("ComboEjercicio"));
  ComboEjercicio->addItem(QString::fromStdString(DM->EjercicioActivo));
  ComboEjercicio->setCurrentIndex(0);
  form->addRow(QStringLiteral("Ejercicio ................."), ComboEjercicio);
  lay->addLayout(form);
  auto* botones = new QHBoxLayout;
  botones->setContentsMargins(12, 0, 12, 0);
  botones->addStretch();
  BtnAceptar = new QPushButton(QIcon(BitmapAceptar()), QStringLiteral("Aceptar"), this);
  BtnAceptar->setObjectName(QStringLiteral("BtnAceptar"));
  BtnCancelar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("Cancelar"), this);
  BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addWidget(BtnAceptar);
  botones->addWidget(BtnCancelar);
  lay->addLayout(botones);
  connect(BtnAceptar, &QPushButton::clicked, this, [this] { BtnAceptarClick(); });
  SetButtonModalResult(BtnCancelar, this, mrCancel);

  Diario.SetDatabaseName(DM->RutaEmpresa);
  Diario.SetTableName("Diario");
  Diario.SetIndexName("Fecha");
  VigilaImportesLibro(Diario);
  Diario.Open();
  ppDetalleIVA = std::make_unique<quintaral::report::TDataSetPipeline>("ppDetalleIVA", "DetalleIVA",
                                                                       &Calculo->DS_DetalleIVA);
}

TDlgMod390::~TDlgMod390() {
  // The report reads the pipeline, the pipeline the tables: gone in that
  // order, the tables last.
  Report390.reset();
  ppDetalleIVA.reset();
  Diario.Close();
  Calculo.reset();
}

void TDlgMod390::CalculaDatos() {
  Calculo->Moneda = DM->MonedaEjercicio;
  Calculo->CalculaDatos(Diario);
}

void TDlgMod390::BtnAceptarClick() {
  try {
    THourglass reloj;
    CalculaDatos();
  } catch (const std::exception& e) {
    MessageDlg(
        QStringLiteral("Atención:"),
        QStringLiteral("No se ha podido calcular el resumen anual: ") + QString::fromUtf8(e.what()),
        TMsgDlgType::mtError, mbOK, this);
    return;
  }
  Report390 = std::make_unique<quintaral::report::TReport>();
  ConstruyeReport390(*Report390, ppDetalleIVA.get(), &DM->ppEmpresas,
                     ComboEjercicio->currentText().toStdString());
  PreparaInforme(*Report390, "Screen");
  try {
    quintaral::report::PrintReport(*Report390);
  } catch (const std::exception& e) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(e.what()), TMsgDlgType::mtError, mbOK,
               this);
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
