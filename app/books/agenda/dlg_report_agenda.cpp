/*
 * Prints or previews the agenda pages between two dates. Showing the dialog runs Prepara, which
 * opens the table if needed and proposes the whole span of dates as the period. Imprime then
 * filters that same table by the chosen dates, builds the report in memory over dsAgenda_, prints
 * it, and lifts the filter again. The dialog uses its own table object, so its filter and
 * movements stay apart from the cursor of DM->Agenda.
 */
#include "app/books/agenda/dlg_report_agenda.h"

#include <QFormLayout>
#include <QGroupBox>

#include "app/books/agenda/tareas_agenda.h"
#include "app/common/elementos_informe.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoAgenda = 9;

// Turns the eight digits "20140307" into "2014-03-07" for the filter; a result of any other length
// gives an empty string.
std::string Literal(TDateTime f) {
  const std::string d = FechaAAAAMMDD(f);
  if (d.size() != 8) return "";
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2);
}

}  // namespace

TDlgReportAgenda::TDlgReportAgenda(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportAgenda"), QStringLiteral("DlgReportAgenda"),
                  QStringLiteral("Listado de Agenda"), kIconoAgenda, padre) {
  dsAgenda_.SetDataSet(&agenda_);
  auto* periodo = new QGroupBox(QStringLiteral(" Período "), this);
  auto* fp = new QFormLayout(periodo);
  desde_ = new TDatePicker(periodo);
  desde_->setObjectName(QStringLiteral("EditDesde"));
  hasta_ = new TDatePicker(periodo);
  hasta_->setObjectName(QStringLiteral("EditHasta"));
  fp->addRow(QStringLiteral("Desde Fecha:"), desde_);
  fp->addRow(QStringLiteral("Hasta Fecha:"), hasta_);
  Cuerpo()->addWidget(periodo);
}

void TDlgReportAgenda::showEvent(QShowEvent* evento) {
  TDlgListado::showEvent(evento);
  Prepara();
}

void TDlgReportAgenda::Prepara() {
  if (!DM) return;
  TDateTime primera = 0, ultima = 0;
  RunDataAction([&] {
    // Set up only while closed; later calls just refresh. The session and database names come from
    // DM->Agenda, so both tables read the same data.
    if (!agenda_.Active()) {
      agenda_.SetSessionName(DM->Agenda.SessionName());
      agenda_.SetDatabaseName(DM->Agenda.DatabaseName());
      agenda_.SetTableName("Agenda");
      agenda_.SetIndexName("FECHA");
      agenda_.Open();
    }
    agenda_.Refresh();
    if (agenda_.IsEmpty()) return;
    // The FECHA index orders the pages by date, so the first page with a date gives the start and
    // the last page the end. The field pointer follows the cursor, which is why it is fetched
    // once.
    const db::TField* f = agenda_.FieldByName("FECHA");
    for (agenda_.First(); !agenda_.Eof() && f->IsNull(); agenda_.Next()) {
    }
    if (!agenda_.Eof()) primera = f->AsDateTime();
    agenda_.Last();
    if (!f->IsNull()) ultima = f->AsDateTime();
  });
  // A zero means no date was found, in an empty table or after a failed read, and leaves the
  // picker empty.
  desde_->SetDate(primera > 0 ? primera : TDatePicker::kEmptyDate);
  hasta_->SetDate(ultima > 0 ? ultima : TDatePicker::kEmptyDate);
}

void TDlgReportAgenda::Imprime(bool pantalla) {
  if (!agenda_.Active()) Prepara();
  const TDateTime desde = desde_->Date();
  const TDateTime hasta = hasta_->Date();
  bool vacia = true;
  {
    // The block ends the hourglass before the empty notice or the report appears.
    THourglass reloj;
    if (!RunDataAction([&] {
          agenda_.SetFilter("Fecha>='" + Literal(desde) + "' AND Fecha<='" + Literal(hasta) + "'");
          agenda_.SetFilteredProperty(true);
          agenda_.First();
          vacia = agenda_.IsEmpty();
        }))
      return;
  }
  if (vacia) {
    AvisoListadoVacio(this);
  } else {
    rp::TReport informe;
    informe.name = "Agenda";
    informe.document_name = informe.name;
    rp::TDataSetPipeline pipeline("Agenda", "Agenda", &dsAgenda_);
    informe.AddPipeline(&pipeline);
    informe.body.pipeline = "Agenda";
    informe.title = rp::TBand(rp::TBandKind::Title, 12);
    rp::TItem titulo = EtiquetaInforme("Agenda", 0, 0, 197, 16);
    titulo.align = rp::THAlign::Center;
    informe.title.items.push_back(titulo);

    rp::TGroup grupo;
    grupo.field = "FECHA";
    grupo.header = rp::TBand(rp::TBandKind::GroupHeader, 14);
    grupo.header.items.push_back(CampoInforme("FECHA", 0, 1, 60, 11));
    grupo.header.items.push_back(EtiquetaInforme("HORA", 0, 8, 14));
    grupo.header.items.push_back(EtiquetaInforme("TAREA", 16, 8, 60));
    grupo.header.items.push_back(LineaInforme(0, 13, 197));
    informe.body.groups.push_back(std::move(grupo));

    rp::TBand& d = informe.body.detail;
    for (int k = 1; k <= kTareasAgenda; ++k) {
      // Rows are 4.5 mm apart: task 1 stands at 1 mm with the hour "7.", task 2 at 5.5 mm with
      // "8.".
      const double y = 1 + (k - 1) * 4.5;
      // The listing's hours stand without the window's padding.
      d.items.push_back(EtiquetaInforme(std::to_string(k + 6) + ".", 0, y, 12, 8, false));
      d.items.back().align = rp::THAlign::Right;
      d.items.push_back(CampoInforme(CampoTarea(k), 16, y, 181));
    }
    rp::TItem comentarios = CampoInforme("Comentarios", 16, 1 + kTareasAgenda * 4.5 + 1, 181);
    comentarios.kind = rp::TItemKind::RichText;
    comentarios.stretch = true;
    comentarios.height_mm = 5;
    d.items.push_back(comentarios);
    // The comments start 2 mm below the task rows and are 5 mm high at first, so this height
    // leaves 2 mm under them.
    d.height_mm = 1 + kTareasAgenda * 4.5 + 8;
    PieDePagina(informe);
    // PieDePagina has to run first, since this drops the first item it puts in the footer.
    informe.page_footer.items.erase(informe.page_footer.items.begin());
    ImprimeInforme(informe, pantalla);
  }
  // The table stays open between uses, so a filter left on would make the next Prepara propose the
  // old period instead of the whole span. An empty listing passes through here too.
  RunDataAction([this] {
    agenda_.SetFilteredProperty(false);
    agenda_.SetFilter("");
  });
  SetModalResult(mrOk);
}

}  // namespace quarix::app
