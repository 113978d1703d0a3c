/*
 * Prints or previews the log of program accesses between two dates chosen by the user. The
 * constructor opens a separate table on Accesos and proposes the full span of the log as the
 * period. Imprime checks the dates, filters that table, builds the report in code as bands of
 * label and field items, and feeds it through a pipeline over fuente_. The filter is set before
 * the report is built and taken off after printing.
 */
#include "app/access/dlg_report_accesos.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/data/funciones_fechas.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "engine/components/quarix_table.h"
#include "platform/db/data_source.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;

// Writes a date as yyyy-mm-dd with padded zeros, the form used in the filter of Imprime; 5 March
// 2024 becomes 2024-03-05.
std::string FechaFiltro(TDateTime d) {
  int a = 0, m = 0, dia = 0;
  TryDecodeDate(d, a, m, dia);
  char texto[16];
  std::snprintf(texto, sizeof texto, "%04d-%02d-%02d", a, m, dia);
  return texto;
}

rp::TItem Texto(const std::string& texto, double left, double width, bool negrita = false) {
  rp::TItem i;
  i.kind = rp::TItemKind::Label;
  i.text = texto;
  i.left_mm = left;
  i.width_mm = width;
  i.height_mm = 5;
  i.font.size_pt = 8;
  i.font.bold = negrita;
  return i;
}

// Starts from Texto with empty text so that data cells share the height and font size of the
// headings, then switches the item to read a field.
rp::TItem Campo(const std::string& campo, double left, double width) {
  rp::TItem i = Texto("", left, width);
  i.kind = rp::TItemKind::FieldText;
  i.field = campo;
  return i;
}

}  // namespace

TDlgReportAccesos::TDlgReportAccesos(QWidget* parent)
    : TForm(QStringLiteral("TDlgReportAccesos"), QStringLiteral("DlgReportAccesos"), parent),
      accesos_(std::make_unique<TQuarixTable>()),
      fuente_(std::make_unique<db::TDataSource>()) {
  SetCaption(QStringLiteral("Listado de Accesos al Programa"));
  auto* lay = new QVBoxLayout(this);
  auto* periodo = new QGroupBox(QStringLiteral(" Período "), this);
  auto* lp = new QFormLayout(periodo);
  desde_ = new TDatePicker(periodo);
  desde_->setObjectName(QStringLiteral("DateDesde"));
  hasta_ = new TDatePicker(periodo);
  hasta_->setObjectName(QStringLiteral("DateHasta"));
  lp->addRow(QStringLiteral("Desde:"), desde_);
  lp->addRow(QStringLiteral("Hasta:"), hasta_);
  lay->addWidget(periodo);
  lay->addLayout(BotonesInforme(this, [this](bool pantalla) { Imprime(pantalla); }));

  // A table object apart from DM->Accesos, so the filter and the cursor moves made here do not
  // disturb the grid of the access browser.
  accesos_->SetDatabaseName(DM->RutaGeneral);
  accesos_->SetTableName("Accesos");
  // With rows ordered by entry time, First gives the earliest entry and Last the latest, which
  // become the two default dates. An empty log leaves both pickers as they were created.
  accesos_->SetIndexName("HoraEntrada");
  accesos_->Open();
  fuente_->SetDataSet(accesos_.get());
  accesos_->First();
  if (!accesos_->Eof()) {
    // The cast to an integer drops the time of day, since the day is the whole part: 45000.75
    // becomes 45000.
    desde_->SetDate(static_cast<double>(
        static_cast<long long>(accesos_->FieldByName("HoraEntrada")->AsDateTime())));
    accesos_->Last();
    hasta_->SetDate(static_cast<double>(
        static_cast<long long>(accesos_->FieldByName("HoraEntrada")->AsDateTime())));
  }
}

TDlgReportAccesos::~TDlgReportAccesos() {
  fuente_->SetDataSet(nullptr);
  accesos_->Close();
}

void TDlgReportAccesos::Imprime(bool pantalla) {
  const TDateTime desde = desde_->Date(), hasta = hasta_->Date();
  // On a rejected period the dialog stays open, with no filter set and no modal result.
  if (!ValidaFechas(desde, hasta)) {
    desde_->setFocus();
    return;
  }
  {
    THourglass reloj;
    // Every entry of the last day: before the start of the next one.
    accesos_->SetFilter("HoraEntrada >= '" + FechaFiltro(desde) + "' and HoraEntrada < '" +
                        FechaFiltro(hasta + 1) + "'");
    accesos_->SetFilteredProperty(true);
    accesos_->First();

    rp::TReport informe;
    informe.name = "Listado de Accesos al Programa";
    informe.document_name = informe.name;
    PreparaInforme(informe, pantalla ? "Screen" : "Printer");
    // AddPipeline receives the address of this local, so it must stay alive until PrintReport
    // returns.
    rp::TDataSetPipeline datos("Accesos", "Accesos", fuente_.get());
    informe.AddPipeline(&datos);
    informe.body.pipeline = "Accesos";
    informe.title = rp::TBand(rp::TBandKind::Title, 12);
    rp::TItem titulo = Texto("Listado de Accesos al Programa", 0, 190, true);
    titulo.font.size_pt = 14;
    titulo.height_mm = 8;
    informe.title.items.push_back(titulo);
    const struct {
      const char* titulo;
      const char* campo;
      double ancho;
    } columnas[] = {{"Usuario", "Usuario", 30},
                    {"Hora Entrada", "HoraEntrada", 28},
                    {"Hora Salida", "HoraSalida", 28},
                    {"Equipo", "Equipo", 25},
                    {"Usuario del sistema", "WindowsUser", 25},
                    {"Informe", "Informe", 40},
                    {"Acceso", "Acceso", 20}};
    informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 6);
    informe.body.detail = rp::TBand(rp::TBandKind::Detail, 5);
    // x runs along the row and places each heading and its field at the same left edge: widths 30,
    // 28 and 28 put the first four columns at 0, 30, 58 and 86 mm.
    double x = 0;
    for (const auto& c : columnas) {
      informe.page_header.items.push_back(Texto(c.titulo, x, c.ancho, true));
      informe.body.detail.items.push_back(Campo(c.campo, x, c.ancho));
      x += c.ancho;
    }
    informe.page_footer = rp::TBand(rp::TBandKind::PageFooter, 6);
    rp::TItem pagina;
    pagina.kind = rp::TItemKind::SystemValue;
    pagina.system_value = rp::TSystemValue::PageDescription;
    pagina.left_mm = 150;
    pagina.width_mm = 40;
    pagina.height_mm = 5;
    informe.page_footer.items.push_back(pagina);
    // A std::exception from printing is shown and goes no further, so the filter is still removed
    // below and the dialog closes with mrOk all the same.
    try {
      rp::PrintReport(informe);
    } catch (const std::exception& e) {
      MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(e.what()), TMsgDlgType::mtError,
                 mbOK, this);
    }
    accesos_->SetFilteredProperty(false);
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
