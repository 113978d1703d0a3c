/*
 * Shows the 'P' withholdings of one quarter and prints the facsimile of the year. Each tab change
 * runs TabControl1Change, which stores the quarter's summary in Resumen; the fields and the grid's
 * footer are both filled from there, so they agree. Printing computes the year through the same
 * Retenciones object and ends by showing the selected quarter again.
 */
#include "app/taxes/retenciones/dlg_report110.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/taxes/retenciones/facsimil_retenciones.h"
#include "platform/db/format_routines.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tab_order.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;

constexpr int kIconoRetenciones = 11;

}  // namespace

// "2010" is not greater than itself and keeps the 110 titles; "2011" is the first year to get
// those of 111.
TTitulosMod110 TitulosMod110(const std::string& ejercicio) {
  // The year is compared as text, as the open year always has four digits.
  if (ejercicio > "2010")
    return {QStringLiteral("Modelo 111 (Retenciones actividades económicas )"),
            "Modelo 111. Retenciones de Profesionales"};
  return {QStringLiteral("Modelo 110. Retenciones Profesionales"),
          "Modelo 110. Retenciones de Profesionales"};
}

TDlgReport110::TDlgReport110(QWidget* padre)
    : TForm(QStringLiteral("TDlgReport110"), QStringLiteral("DlgReport110"), padre),
      Retenciones('P'),
      Titulos(TitulosMod110(DM->EjercicioActivo)) {
  SetCaption(Titulos.ventana);
  KeepTabOrderOnScreen(this);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 8);
  auto* cabecera = CreaCabecera(this, Titulos.ventana, kIconoRetenciones);
  lay->addWidget(cabecera);
  auto* cuerpo = new QVBoxLayout;
  cuerpo->setContentsMargins(8, 4, 8, 0);
  lay->addLayout(cuerpo, 1);
  Detalle = CreaDetalleRetenciones(
      this, cuerpo, &Retenciones.DSDiario, QStringLiteral("wwDBGrid1"),
      {{QStringLiteral("Fecha"), 10, QStringLiteral("Fecha"), true},
       {QStringLiteral("Factura"), 12, QStringLiteral("Factura"), true},
       {QStringLiteral("NombreCliente"), 30, QStringLiteral("Cliente"), true},
       {QStringLiteral("BaseTotal"), 16, QStringLiteral("Base Imponible"), true},
       {QStringLiteral("Retencion"), 13, QStringLiteral("% Retención"), true},
       {QStringLiteral("CuotaRetencion"), 12, QStringLiteral("Retención"), true}});
  TDBGrid* grid = Detalle.Grid;
  grid->setAlternatingRowColors(true);
  // A shade that shows on every style, as the rows of the return's detail
  // are read across.
  QPalette paleta = grid->palette();
  paleta.setColor(QPalette::AlternateBase, QColor(0xE6, 0xEC, 0xF5));
  grid->setPalette(paleta);
  grid->SetFooterVisible(true);
  // The callback captures the dialog, so the destructor has to clear it before the grid goes.
  grid->on_update_footer = [this] { wwDBGrid1UpdateFooter(); };
  auto* botones = new QHBoxLayout;
  botones->addStretch();
  BtnImprimir = new QPushButton(QIcon(BitmapImprimir()), QStringLiteral("Im&primir"), this);
  BtnImprimir->setObjectName(QStringLiteral("BtnImprimir"));
  BtnCerrar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("&Cerrar"), this);
  BtnCerrar->setObjectName(QStringLiteral("BtnCerrar"));
  botones->addWidget(BtnImprimir);
  botones->addWidget(BtnCerrar);
  cuerpo->addLayout(botones);

  EstableceFormatosRetenciones(Retenciones.Diario);
  Detalle.TabControl1->setCurrentIndex(0);
  Detalle.PageControl1->setCurrentIndex(0);
  // The first tab is already current once the tabs exist, so selecting it emits no signal; this
  // call computes the first quarter. The signal is connected further down, which keeps the setup
  // from computing it twice.
  TabControl1Change();
  resize(720, 480);

  connect(Detalle.TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
  connect(BtnImprimir, &QPushButton::clicked, this, [this] { BtnImprimirClick(); });
  SetButtonModalResult(BtnCerrar, this, mrCancel);
}

// The grid is a child widget, deleted by the base class after the members, Retenciones among them,
// are gone. It must let go of the data source here, and the callback is cleared first so that
// detaching cannot call back into the dialog.
TDlgReport110::~TDlgReport110() {
  Detalle.Grid->on_update_footer = nullptr;
  Detalle.Grid->SetDataSource(nullptr);
}

// Resumen has to be replaced first: the footer reads it, and would otherwise repeat the totals of
// the previous quarter.
void TDlgReport110::TabControl1Change() {
  Resumen = Retenciones.Calcula(Detalle.Trimestre());
  Detalle.Muestra(Resumen);
  Detalle.Grid->UpdateFooter();
}

// The totals are taken from Resumen, not added up from the grid's rows, and each cell is found by
// its column's field name.
void TDlgReport110::wwDBGrid1UpdateFooter() {
  auto texto = [](double x) { return QString::fromStdString(db::FormatFloat(",0.00", x)); };
  Detalle.Grid->SetFooterText(QStringLiteral("BaseTotal"), texto(Resumen.Base()));
  Detalle.Grid->SetFooterText(QStringLiteral("CuotaRetencion"), texto(Resumen.Retenciones()));
}

void TDlgReport110::BtnImprimirClick() {
  {
    // The inner block ends the hourglass before the preview opens.
    THourglass reloj;
    const std::array<TResumenRetenciones, 4> ano = Retenciones.CalculaAno(Detalle.Trimestre());
    // The report is held by the dialog, so it outlives this call and is freed by the next print or
    // with the dialog.
    Report110 = std::make_unique<rp::TReport>();
    ConstruyeReport110(*Report110, Titulos.informe, ano);
  }
  PreparaInforme(*Report110, "DtScreen");
  // A failed print is reported and does not leave the method, so the selected quarter is still
  // restored below.
  try {
    rp::PrintReport(*Report110);
  } catch (const std::exception& error) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(error.what()), TMsgDlgType::mtError,
               mbOK, this);
  }
  TabControl1Change();
}

}  // namespace quarix::app
