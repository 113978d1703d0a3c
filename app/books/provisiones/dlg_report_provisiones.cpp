/*
 * Dialog that prints one of three books over a period: the provisions, the outlays, or each
 * provision with its outlays. The constructor opens its own three table objects and reads their
 * first and last dates, which ReglaLibro offers as the period of the chosen book. Imprime puts the
 * date range on the table that leads the listing, joins the tables to a report through named
 * pipelines, has one of the three builders design it, and prints. The builders share Cabecera and
 * Columnas, and Cabecera needs the company and period text that Imprime sets beforehand.
 */
#include "app/books/provisiones/dlg_report_provisiones.h"

#include <QFormLayout>
#include <QGroupBox>
#include <iterator>
#include <memory>

#include "app/common/elementos_informe.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/db/variant.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoProvisiones = 8;
// The part after the semicolon is for negative amounts, which keep their minus sign.
const std::string kFormato = "#,0.00;-#,0.00";

// Session and database are taken from the data module's Provisiones, so these separate table
// objects read the same data without moving the shared table's row.
void Prepara(TQuarixTable& t, const char* tabla, const char* indice) {
  t.SetSessionName(DM->Provisiones.SessionName());
  t.SetDatabaseName(DM->Provisiones.DatabaseName());
  t.SetTableName(tabla);
  t.SetIndexName(indice);
}

// The first and the last date of a table on its index FECHA.
void Extremos(TQuarixTable& t, TDateTime& primera, TDateTime& ultima) {
  // 0 stands for no date: both stay at 0 when the table is closed, empty or without a single date.
  primera = ultima = 0;
  if (!t.Active() || t.IsEmpty()) return;
  t.First();
  // The index puts rows without a date first, so they are skipped to reach the earliest one. Rows
  // dated null, 3 January and 20 December give 3 January and 20 December.
  const db::TField* f = t.FieldByName("FECHA");
  while (!t.Eof() && f->IsNull()) t.Next();
  if (!t.Eof()) primera = f->AsDateTime();
  t.Last();
  if (!f->IsNull()) ultima = f->AsDateTime();
}

rp::TItem Derecha(rp::TItem i) {
  i.align = rp::THAlign::Right;
  return i;
}

rp::TItem Importe(const char* campo, double x, double ancho) {
  rp::TItem i = Derecha(CampoInforme(campo, x, 0, ancho));
  i.display_format = kFormato;
  return i;
}

// A count over the whole listing, tied to no field: the rows are numbered 1, 2, 3 and the
// numbering goes on across pages.
rp::TItem Orden(double x) {
  rp::TItem i = CampoInforme("", x, 0, 12);
  i.kind = rp::TItemKind::Computed;
  i.name = "Orden";
  i.calc = rp::TCalc::Count;
  i.scope = rp::TCalcScope::Listing;
  return i;
}

// One column of a listing, measured in millimetres; importe right-aligns the heading and the field
// and gives the field the amount format.
struct TColumna {
  const char* cabecera;
  const char* campo;
  double x, ancho;
  bool importe;
};

// Adds each heading to one band and its field to another at the same x, so the two stay aligned. y
// places only the headings; the fields go at the top of their band. The optional ORDEN column
// takes 0 to 12 mm, which is why the tables below leave that space free and start at 14.
void Columnas(rp::TBand& cabecera, double y, rp::TBand& detalle, const TColumna* c, size_t n,
              bool orden) {
  if (orden) {
    cabecera.items.push_back(EtiquetaInforme("ORDEN", 0, y, 12));
    detalle.items.push_back(Orden(0));
  }
  for (size_t i = 0; i < n; ++i) {
    rp::TItem e = EtiquetaInforme(c[i].cabecera, c[i].x, y, c[i].ancho);
    if (c[i].importe) e.align = rp::THAlign::Right;
    cabecera.items.push_back(e);
    detalle.items.push_back(c[i].importe ? Importe(c[i].campo, c[i].x, c[i].ancho)
                                         : CampoInforme(c[i].campo, c[i].x, 0, c[i].ancho));
  }
}

const TColumna kProvisiones[] = {{"FECHA", "FECHA", 14, 18, false},
                                 {"DOCUMENTO", "DOCUMENTO", 33, 20, false},
                                 {"NIF", "NIF", 54, 20, false},
                                 {"PAGADOR", "PAGADOR", 75, 45, false},
                                 {"CONCEPTO", "CONCEPTO", 121, 48, false},
                                 {"IMPORTE", "IMPORTE", 170, 27, true}};
const TColumna kSuplidos[] = {{"FECHA", "FECHA", 14, 18, false},
                              {"NIF Cliente", "NIF", 33, 20, false},
                              {"Nº Factura", "FACTURA", 54, 20, false},
                              {"NIF Perceptor", "NIF2", 75, 20, false},
                              {"Nombre Perceptor", "NOMBRE", 96, 70, false},
                              {"IMPORTE", "IMPORTE", 170, 27, true}};
const TColumna kSuplidosProvision[] = {{"FECHA", "FECHA", 14, 18, false},
                                       {"Nº Factura", "FACTURA", 33, 20, false},
                                       {"NIF Perceptor", "NIF2", 54, 20, false},
                                       {"Nombre Perceptor", "NOMBRE", 75, 90, false},
                                       {"IMPORTE", "IMPORTE", 170, 27, true}};

}  // namespace

TDlgReportProvisiones::TDlgReportProvisiones(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportProvisiones"), QStringLiteral("DlgReportProvisiones"),
                  QStringLiteral("Libro de provisiones de Fondos y Suplidos"), kIconoProvisiones,
                  padre) {
  // The index follows the use of each table: FECHA for the date range and the first and last
  // dates, CODIGO for finding the outlays of one provision.
  Prepara(provisiones_, "Provisiones", "FECHA");
  Prepara(suplidos_, "Suplidos", "FECHA");
  Prepara(provSupl_, "Suplidos", "CODIGO");
  dsProvisiones_.SetDataSet(&provisiones_);
  dsSuplidos_.SetDataSet(&suplidos_);
  dsProvSupl_.SetDataSet(&provSupl_);
  RunDataAction([this] {
    for (TQuarixTable* t : {&provisiones_, &suplidos_, &provSupl_}) {
      t->Open();
      DM->EstableceFiltroActividad(*t);
      t->FieldByName("IMPORTE")->SetDisplayFormat(kFormato);
    }
    // Read after the activity filter is on, so the period offered is that of the filtered rows.
    Extremos(provisiones_, primeraProvision_, ultimaProvision_);
    Extremos(suplidos_, primerSuplido_, ultimoSuplido_);
  });

  libro_ = new TRadioGroup(this);
  libro_->setObjectName(QStringLiteral("RadioLibro"));
  libro_->setTitle(QStringLiteral(" Libro "));
  libro_->SetItems({QStringLiteral("Provisiones de Fondos"), QStringLiteral("Suplidos"),
                    QStringLiteral("Suplidos por Provisión")});
  libro_->SetColumns(3);
  libro_->SetItemIndex(0);
  Cuerpo()->addWidget(libro_);
  auto* periodo = new QGroupBox(QStringLiteral(" Período "), this);
  auto* fp = new QFormLayout(periodo);
  desde_ = new TDatePicker(periodo);
  desde_->setObjectName(QStringLiteral("EditDesde"));
  hasta_ = new TDatePicker(periodo);
  hasta_->setObjectName(QStringLiteral("EditHasta"));
  fp->addRow(QStringLiteral("Desde Fecha:"), desde_);
  fp->addRow(QStringLiteral("Hasta Fecha:"), hasta_);
  Cuerpo()->addWidget(periodo);
  connect(libro_, &TRadioGroup::ItemIndexChanged, this, [this] { ReglaLibro(); });
  // The first index was set before the signal was connected, so the initial dates have to be put
  // in by hand.
  ReglaLibro();
}

void TDlgReportProvisiones::SetLibro(int libro) {
  if (libro < 0 || libro > 2) return;
  libro_->SetItemIndex(libro);
  // Called directly so that the dates are put back even if the book was already the chosen one.
  ReglaLibro();
}

// Only book 1 takes its dates from the outlays; book 2 is led by the provisions and uses theirs.
// Dates typed by the user are replaced on every change of book.
void TDlgReportProvisiones::ReglaLibro() {
  const bool suplidos = libro_->ItemIndex() == 1;
  const auto pon = [](TDatePicker* p, TDateTime f) {
    p->SetDate(f > 0 ? f : TDatePicker::kEmptyDate);
  };
  pon(desde_, suplidos ? primerSuplido_ : primeraProvision_);
  pon(hasta_, suplidos ? ultimoSuplido_ : ultimaProvision_);
}

void TDlgReportProvisiones::Imprime(bool pantalla) {
  const int libro = libro_->ItemIndex();
  const TDateTime desde = desde_->Date();
  const TDateTime hasta = hasta_->Date();
  if (!ValidaFechas(desde, hasta)) {
    hasta_->setFocus();
    return;
  }
  // The period limits only the table that leads the listing. In book 2 that is the provisions, so
  // their outlays are listed whatever their own date.
  TQuarixTable& restringida = libro == 1 ? suplidos_ : provisiones_;
  bool vacia = true;
  {
    // The inner block ends the hourglass before the notice or the printing begins.
    THourglass reloj;
    if (!RunDataAction([&] {
          // Ranges left from an earlier run are dropped and the rows read again, so the listing
          // starts from current data.
          for (TQuarixTable* t : {&provisiones_, &suplidos_, &provSupl_}) {
            t->CancelRange();
            t->Refresh();
            DM->EstableceFiltroActividad(*t);
          }
          restringida.SetRange({db::Variant(db::DateTimeValue{desde})},
                               {db::Variant(db::DateTimeValue{hasta})});
          restringida.First();
          vacia = restringida.IsEmpty();
        }))
      return;
  }
  if (vacia) {
    AvisoListadoVacio(this);
  } else {
    empresa_ = "Empresa: " + DM->EmpresaActiva + "  Período: " + desde_->Text().toStdString() +
               " a " + hasta_->Text().toStdString();
    rp::TReport informe;
    rp::TDataSetPipeline pProvisiones("Provisiones", "Provisiones", &dsProvisiones_);
    rp::TDataSetPipeline pSuplidos("Suplidos", "Suplidos", &dsSuplidos_);
    rp::TDataSetPipeline pProvSupl("ProvSupl", "ProvSupl", &dsProvSupl_);
    // For each provision, this pipeline gives just the outlays with the same CODIGO. The builders
    // choose pipelines by the names given here, so both must agree.
    pProvSupl.SetMaster(&pProvisiones, {"CODIGO"}, {"CODIGO"});
    informe.AddPipeline(&pProvisiones);
    informe.AddPipeline(&pSuplidos);
    informe.AddPipeline(&pProvSupl);
    if (libro == 0)
      Provisiones(informe);
    else if (libro == 1)
      Suplidos(informe);
    else
      ProvisionesSuplidos(informe);
    ImprimeInforme(informe, pantalla);
  }
  // Reached after an empty listing too, so the dialog also closes then; wrong dates or a failed
  // read return earlier and leave it open.
  RunDataAction([&restringida] { restringida.CancelRange(); });
  SetModalResult(mrOk);
}

// Assigns a new page header band, so whatever an earlier call or builder had put there is dropped.
void TDlgReportProvisiones::Cabecera(rp::TReport& informe, const std::string& titulo, double alto) {
  informe.name = titulo;
  informe.document_name = titulo;
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, alto);
  auto& ph = informe.page_header.items;
  rp::TItem marco;
  marco.kind = rp::TItemKind::Shape;
  marco.left_mm = 0;
  marco.top_mm = 0;
  marco.width_mm = 197;
  marco.height_mm = 16;
  marco.pen_width_mm = 0.4;
  ph.push_back(marco);
  rp::TItem t = EtiquetaInforme(titulo, 2, 2, 193, 13);
  t.align = rp::THAlign::Center;
  ph.push_back(t);
  rp::TItem e = EtiquetaInforme(empresa_, 2, 10, 193, 9, false);
  e.align = rp::THAlign::Center;
  ph.push_back(e);
}

void TDlgReportProvisiones::Provisiones(rp::TReport& informe) {
  Cabecera(informe, "Registro de Provisiones de Fondos", 25);
  informe.body.pipeline = "Provisiones";
  informe.body.detail.height_mm = 5;
  Columnas(informe.page_header, 19, informe.body.detail, kProvisiones, std::size(kProvisiones),
           true);
  informe.page_header.items.push_back(LineaInforme(0, 24, 197));
  PieDePagina(informe);
  // These positions rely on PieDePagina having just put its own two items first in the footer;
  // anything added before it would shift them.
  informe.page_footer.items[0].system_value = rp::TSystemValue::PrintDateTime;
  informe.page_footer.items[1].left_mm = 75;
  informe.page_footer.items.push_back(EtiquetaInforme("SUMA:", 145, 1, 20));
  // Its scope is the listing, so the sum is not started again on each page.
  rp::TItem suma = Importe("IMPORTE", 170, 27);
  suma.kind = rp::TItemKind::Computed;
  suma.name = "Suma";
  suma.top_mm = 1;
  suma.font.bold = true;
  suma.calc = rp::TCalc::Sum;
  suma.scope = rp::TCalcScope::Listing;
  informe.page_footer.items.push_back(suma);
}

// Builds the provisions listing first to keep its page footer, then replaces the header, the
// pipeline and the detail band. The SUMA item works unchanged because both tables have an IMPORTE
// field.
void TDlgReportProvisiones::Suplidos(rp::TReport& informe) {
  Provisiones(informe);
  Cabecera(informe, "Registro de Suplidos", 25);
  informe.body.pipeline = "Suplidos";
  informe.body.detail = rp::TBand(rp::TBandKind::Detail, 5);
  Columnas(informe.page_header, 19, informe.body.detail, kSuplidos, std::size(kSuplidos), true);
  informe.page_header.items.push_back(LineaInforme(0, 24, 197));
}

void TDlgReportProvisiones::ProvisionesSuplidos(rp::TReport& informe) {
  Cabecera(informe, "Registro de Provisiones de Fondos y Suplidos", 25);
  informe.body.pipeline = "Provisiones";
  // Columnas always fills two bands; this one takes the half that is not wanted, the fields in one
  // call and the headings in the other.
  rp::TBand sinUso(rp::TBandKind::Detail, 0);
  rp::TBand& d = informe.body.detail;
  d.height_mm = 17;
  Columnas(informe.page_header, 19, d, kProvisiones, std::size(kProvisiones), false);
  informe.page_header.items.push_back(EtiquetaInforme("CODIGO", 0, 19, 12));
  informe.page_header.items.push_back(LineaInforme(0, 24, 197));
  d.items.push_back(CampoInforme("CODIGO", 0, 0, 12));
  // Moves only the provision's own fields, so it must come before the outlay label at 7 mm and
  // headings at 12 mm are added to the band.
  for (rp::TItem& i : d.items) i.top_mm = 1;
  d.items.push_back(EtiquetaInforme("SUPLIDOS:", 0, 7, 40, 9));
  rp::TBand cabeceraSuplidos(rp::TBandKind::GroupHeader, 0);
  Columnas(cabeceraSuplidos, 12, sinUso, kSuplidosProvision, std::size(kSuplidosProvision), false);
  for (const rp::TItem& i : cabeceraSuplidos.items) d.items.push_back(i);
  d.items.push_back(LineaInforme(14, 16.5, 183));

  // Each provision on a page of its own.
  rp::TGroup grupo;
  grupo.field = "CODIGO";
  grupo.new_page = true;
  grupo.header = rp::TBand(rp::TBandKind::GroupHeader, 0);
  grupo.footer = rp::TBand(rp::TBandKind::GroupFooter, 0);
  informe.body.groups.push_back(std::move(grupo));

  // The outlays' total and the balance, counted as the lines print.
  struct TCifras {
    TCurrency provision = 0, suplidos = 0;
  };
  // Shared by three hooks that outlive this function. The provision's band sets its amount and
  // clears the outlays, each outlay row adds its own, and the footer prints the result: 1000 with
  // outlays of 300 and 250.50 gives a total of 550.50 and a difference of 449.50. It depends on
  // the bands printing in that order.
  auto cifras = std::make_shared<TCifras>();
  d.before_print = [cifras](rp::TBandPrint& b) {
    const rp::TFieldValue v = b.Value("IMPORTE");
    cifras->provision =
        v.kind == rp::TFieldValue::Kind::Number ? db::Currency::FromDouble(v.number).scaled : 0;
    // Without this reset, the outlays of the previous provision would be carried into this one's
    // total.
    cifras->suplidos = 0;
  };
  auto hijo = std::make_unique<rp::TSection>();
  hijo->pipeline = "ProvSupl";
  hijo->detail.height_mm = 5;
  Columnas(sinUso, 0, hijo->detail, kSuplidosProvision, std::size(kSuplidosProvision), false);
  hijo->detail.before_print = [cifras](rp::TBandPrint& b) {
    const rp::TFieldValue v = b.Value("IMPORTE");
    if (v.kind == rp::TFieldValue::Kind::Number)
      cifras->suplidos += db::Currency::FromDouble(v.number).scaled;
  };
  informe.body.child = std::move(hijo);
  informe.body.child_footer = rp::TBand(rp::TBandKind::GroupFooter, 14);
  auto& cf = informe.body.child_footer.items;
  cf.push_back(LineaInforme(140, 1, 57));
  cf.push_back(EtiquetaInforme("Total Suplidos:", 120, 2.5, 45, 9));
  cf.push_back(Derecha(EtiquetaInforme("", 165, 2.5, 32, 9)));
  cf.back().name = "Total";
  cf.push_back(EtiquetaInforme("Diferencia:", 120, 8, 45, 9));
  cf.push_back(Derecha(EtiquetaInforme("", 165, 8, 32, 9)));
  cf.back().name = "Diferencia";
  // The difference is negative when the outlays exceed the provision: 100 less 120 prints as
  // -20.00.
  informe.body.child_footer.before_print = [cifras](rp::TBandPrint& b) {
    b.Item("Total").text = db::FormatCurr(kFormato, cifras->suplidos);
    b.Item("Diferencia").text = db::FormatCurr(kFormato, cifras->provision - cifras->suplidos);
  };
  PieDePagina(informe);
  informe.page_footer.items[0].system_value = rp::TSystemValue::PrintDateTime;
}

}  // namespace quarix::app
