/*
 * Builds the stock listing in memory and hands it to the shared print routine. Imprime rereads the
 * stored row, sets the amount format on its fields, lays out a page header and one detail band,
 * and then prints or previews. The field names follow one suffix rule in both loops: activity 1
 * uses the bare name, as A1T, and the others append their number, as A1T3.
 */
#include "app/books/existencias/dlg_report_existencias.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/common/elementos_informe.h"
#include "app/data/tdm.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/db/control_link.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoExistencias = 13;
constexpr double kAncho = 196;
constexpr double kBloque = 22;

}  // namespace

TDlgReportExistencias::TDlgReportExistencias(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportExistencias"), QStringLiteral("DlgReportExistencias"),
                  QStringLiteral("Listado de Existencias"), kIconoExistencias, padre) {
  auto* nota = new QLabel(QStringLiteral("Listado no parametrizable"), this);
  nota->setObjectName(QStringLiteral("LabelNota"));
  nota->setAlignment(Qt::AlignCenter);
  nota->setStyleSheet(QStringLiteral("font-weight: bold; color: navy;"));
  nota->setMinimumHeight(60);
  Cuerpo()->addWidget(nota);
}

void TDlgReportExistencias::Imprime(bool pantalla) {
  THourglass reloj;
  TQuarixTable& t = DM->Existencias;
  // An edit or insert still open is cancelled before the refresh, so the listing shows stored
  // figures. If this fails the method returns with nothing printed and no modal result set.
  if (!RunDataAction([&t] {
        if (t.State() != db::dsBrowse) t.Cancel();
        t.Refresh();
      }))
    return;
  const char* const campos[] = {"Iniciales", "A1T", "A2T", "A3T", "Finales", "Var4T"};
  const char* const cabeceras[] = {"INICIALES",   "1 TRIMESTRE", "2 TRIMESTRE",
                                   "3 TRIMESTRE", "4 TRIMESTRE", "VARIACIÓN"};
  for (int n = 1; n <= 5; ++n) {
    const std::string s = n == 1 ? std::string() : std::to_string(n);
    for (const char* c : campos)
      if (db::TField* f = t.FindField(c + s)) f->SetDisplayFormat(DM->FormatoImporte);
  }

  rp::TReport informe;
  informe.name = "Listado de Existencias";
  informe.document_name = informe.name;
  rp::TDataSetPipeline datos("Existencias", "Existencias", &DM->DS_Existencias);
  informe.AddPipeline(&datos);
  informe.body.pipeline = "Existencias";
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 22);
  informe.page_header.items.push_back(EtiquetaInforme("Listado de Existencias", 0, 0, kAncho, 14));
  // Six columns of 26 mm with 1 mm between them: the last starts at 34 + 5 * 27 = 169 and ends at
  // 195, just inside the 196 mm width.
  constexpr double x0 = 34;
  constexpr double ancho = 26;
  for (int i = 0; i < 6; ++i) {
    rp::TItem c = EtiquetaInforme(cabeceras[i], x0 + i * (ancho + 1), 14, ancho);
    c.align = rp::THAlign::Right;
    informe.page_header.items.push_back(c);
  }
  informe.page_header.items.push_back(LineaInforme(0, 20, kAncho));
  auto& detalle = informe.body.detail;
  // The activities are fields of one row and not rows of their own, so a single band of 110 mm
  // holds the five blocks.
  detalle.height_mm = 5 * kBloque;
  for (int n = 1; n <= 5; ++n) {
    const std::string s = n == 1 ? std::string() : std::to_string(n);
    // Block 2 starts at 24 and its 18 mm frame ends at 42, which leaves 4 mm before block 3 at 46.
    const double y = (n - 1) * kBloque + 2;
    rp::TItem marco;
    marco.kind = rp::TItemKind::Shape;
    marco.left_mm = 0;
    marco.top_mm = y;
    marco.width_mm = kAncho;
    marco.height_mm = kBloque - 4;
    detalle.items.push_back(marco);
    detalle.items.push_back(EtiquetaInforme("ACTIVIDAD " + std::to_string(n), 3, y + 2, 60, 9));
    detalle.items.push_back(EtiquetaInforme("EXISTENCIAS:", 3, y + 10, 30, 8));
    for (int i = 0; i < 6; ++i) {
      rp::TItem v = CampoInforme(campos[i] + s, x0 + i * (ancho + 1), y + 10, ancho);
      v.align = rp::THAlign::Right;
      v.display_format = DM->FormatoImporte;
      detalle.items.push_back(v);
    }
  }
  PieDePagina(informe);
  ImprimeInforme(informe, pantalla);
  SetModalResult(mrOk);
}

}  // namespace quarix::app
