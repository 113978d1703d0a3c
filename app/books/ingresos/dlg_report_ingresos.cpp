/*
 * Prints the automatic income batches, alone or with their Diario rows. The constructor opens the
 * dialog's own two tables and fills both code lists from the batches; Imprime ranges ingresos_
 * between the chosen codes, has Resumido or Detallado lay out a report model, and passes it to
 * ImprimeInforme. Both layouts start with Cabecera and place their columns through Columnas, and
 * the sums are set by hand at the position of the column they add up.
 */
#include "app/books/ingresos/dlg_report_ingresos.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <memory>

#include "app/common/elementos_informe.h"
#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/db/variant.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/control_link.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoIngresos = 6;
// Shared by the printed amount fields and by the batch sum that Detallado formats itself, so both
// look alike.
const std::string kFormato = "#,0.00;-#,0.00";
const char* const kTitulo = "INGRESOS GENERADOS AUTOMÁTICAMENTE";

rp::TItem Derecha(rp::TItem i) {
  i.align = rp::THAlign::Right;
  return i;
}

rp::TItem Importe(const char* campo, double x, double y, double ancho) {
  rp::TItem i = Derecha(CampoInforme(campo, x, y, ancho));
  i.display_format = kFormato;
  return i;
}

// Takes place and format from Importe, then turns the item into a bold sum over the whole listing.
// The name is derived from the field: "Importe" gives "SumaImporte".
rp::TItem Suma(const char* campo, double x, double y, double ancho) {
  rp::TItem i = Importe(campo, x, y, ancho);
  i.kind = rp::TItemKind::Computed;
  i.name = std::string("Suma") + campo;
  i.font.bold = true;
  i.calc = rp::TCalc::Sum;
  i.scope = rp::TCalcScope::Listing;
  return i;
}

// One column of a listing; importe right-aligns both head and value and gives the value the amount
// format.
struct TColumna {
  const char* cabecera;
  const char* campo;
  double x, ancho;
  bool importe;
};

// Heads in one band, the values in another, each column in its place.
void Columnas(rp::TBand& cabecera, double yCabecera, rp::TBand& valores, double yValores,
              const std::vector<TColumna>& columnas) {
  // Head and value take x and width from the same entry, so a column moved in its table moves in
  // both bands.
  for (const TColumna& c : columnas) {
    rp::TItem e = EtiquetaInforme(c.cabecera, c.x, yCabecera, c.ancho);
    if (c.importe) e.align = rp::THAlign::Right;
    cabecera.items.push_back(e);
    valores.items.push_back(c.importe ? Importe(c.campo, c.x, yValores, c.ancho)
                                      : CampoInforme(c.campo, c.x, yValores, c.ancho));
  }
}

// The page foot sum in Resumido repeats the 36 and 26 of the Importe column; change them together.
const std::vector<TColumna> kLotesResumido = {
    {"Cód. Ing.", "Codigo", 0, 15, false},   {"Fecha", "Fecha", 17, 18, false},
    {"Importe", "Importe", 36, 26, true},    {"Concepto Ingresos", "Concepto", 66, 50, false},
    {"% I.V.A.", "Porc_IVA", 117, 15, true}, {"% R.E.", "Porc_RE", 134, 15, true},
    {"Cliente", "Cliente", 155, 40, false}};
// Importe stands at 42 with width 26, and the closing sum of Detallado uses the same two numbers.
const std::vector<TColumna> kLotesDetallado = {
    {"Cód. Ing.", "Codigo", 0, 15, false},   {"Fecha creación", "Fecha", 17, 24, false},
    {"Importe", "Importe", 42, 26, true},    {"Concepto Ingresos", "Concepto", 72, 50, false},
    {"% I.V.A.", "Porc_IVA", 124, 15, true}, {"% R.E.", "Porc_RE", 141, 15, true}};
// Base1 stands at 60 with width 28, which the rule and the sum in the batch foot of Detallado
// repeat.
const std::vector<TColumna> kApuntes = {
    {"Fecha", "Fecha", 10, 18, false},       {"Factura", "Factura", 30, 22, false},
    {"B. Imponible", "Base1", 60, 28, true}, {"I.V.A.", "CuotaIVA1", 92, 25, true},
    {"R.Eq.", "CuotaRE1", 121, 25, true},    {"TOTAL", "Total", 150, 28, true}};

}  // namespace

TDlgReportIngresos::TDlgReportIngresos(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportIngresos"), QStringLiteral("DlgReportIngresos"),
                  QStringLiteral("Listado de Ingresos generados automáticamente"), kIconoIngresos,
                  padre) {
  for (TQuarixTable* t : {&ingresos_, &diario_}) {
    // Same session and database as DM->Ingresos but separate cursors, so ranging and printing do
    // not move the row that other windows share.
    t->SetSessionName(DM->Ingresos.SessionName());
    t->SetDatabaseName(DM->Ingresos.DatabaseName());
  }
  ingresos_.SetTableName("IngresosAut");
  diario_.SetTableName("Diario");
  // Orders the book rows by the batch code, the field by which Imprime links them to their batch.
  diario_.SetIndexName("CODIGOINGRESO");
  VigilaImportesLibro(diario_);
  dsIngresos_.SetDataSet(&ingresos_);
  dsDiario_.SetDataSet(&diario_);

  auto* rango = new QGroupBox(QStringLiteral(" Seleccione el rango de Ingresos a listar "), this);
  auto* fr = new QFormLayout(rango);
  desde_ = new QComboBox(rango);
  desde_->setObjectName(QStringLiteral("ComboDesde"));
  hasta_ = new QComboBox(rango);
  hasta_->setObjectName(QStringLiteral("ComboHasta"));
  fr->addRow(QStringLiteral("Desde Código:"), desde_);
  fr->addRow(QStringLiteral("Hasta Código: "), hasta_);
  Cuerpo()->addWidget(rango);
  tipo_ = new TRadioGroup(this);
  tipo_->setObjectName(QStringLiteral("RadioTipo"));
  tipo_->setTitle(QStringLiteral(" Tipo de informe "));
  tipo_->SetItems({QStringLiteral("Resumido (muestra sólo la suma de los ingresos)"),
                   QStringLiteral("Detallado (muestra cada ingreso detallado)")});
  tipo_->SetItemIndex(0);
  Cuerpo()->addWidget(tipo_);

  RunDataAction([this] {
    for (TQuarixTable* t : {&ingresos_, &diario_}) {
      t->Open();
      DM->EstableceFiltroActividad(*t);
    }
    // The filter is already set here, so the lists offer just the batches it lets through.
    for (ingresos_.First(); !ingresos_.Eof(); ingresos_.Next()) {
      const QString codigo =
          QString::number(static_cast<qlonglong>(ingresos_.FieldByName("Codigo")->AsFloat()));
      // The code goes through an integer because a double would be written with six significant
      // digits: 1234567 would show as 1.23457e+06. Imprime turns this text back into a number.
      desde_->addItem(codigo);
      hasta_->addItem(codigo);
    }
  });
  desde_->setCurrentIndex(0);
  // The default covers the whole list. With no batches count() - 1 is -1, which Qt takes as no
  // selection.
  hasta_->setCurrentIndex(hasta_->count() - 1);
}

// A failure while reading leaves the dialog open with no result set; an empty range shows the
// notice and still closes it with mrOk, as a printed listing does.
void TDlgReportIngresos::Imprime(bool pantalla) {
  const double desde = desde_->currentText().toDouble();
  const double hasta = hasta_->currentText().toDouble();
  bool vacia = true;
  {
    // The block ends before the notice or the printing, so the hourglass is gone by then.
    THourglass reloj;
    if (!RunDataAction([&] {
          for (TQuarixTable* t : {&ingresos_, &diario_}) {
            // Starts from the full tables read afresh, since batches and rows can have changed
            // after the dialog was opened.
            t->CancelRange();
            t->Refresh();
            DM->EstableceFiltroActividad(*t);
          }
          // No batch at all leaves both lists empty: nothing to print.
          if (desde_->count() == 0) return;
          // Both ends count: from 5 to 5 lists batch 5 alone.
          ingresos_.SetRange({db::Variant(desde)}, {db::Variant(hasta)});
          ingresos_.First();
          vacia = ingresos_.IsEmpty();
        }))
      return;
  }
  if (vacia) {
    AvisoListadoVacio(this);
  } else {
    // Set before the layouts are built, as Cabecera prints it.
    empresa_ = "Empresa: " + DM->EmpresaActiva;
    rp::TReport informe;
    // The report receives pointers to these local pipelines, so it has to be printed before this
    // block ends.
    rp::TDataSetPipeline pIngresos("Ingresos", "Ingresos", &dsIngresos_);
    rp::TDataSetPipeline pDiario("Diario", "Diario", &dsDiario_);
    // For each batch the Diario pipeline yields the rows whose CodigoIngreso equals its Codigo.
    // Only Detallado uses them; Resumido names the Ingresos pipeline alone.
    pDiario.SetMaster(&pIngresos, {"Codigo"}, {"CodigoIngreso"});
    informe.AddPipeline(&pIngresos);
    informe.AddPipeline(&pDiario);
    if (tipo_->ItemIndex() == 1)
      Detallado(informe);
    else
      Resumido(informe);
    ImprimeInforme(informe, pantalla);
  }
  // The outcome is not checked: the listing is done, and the dialog closes either way.
  RunDataAction([this] { ingresos_.CancelRange(); });
  SetModalResult(mrOk);
}

// Assigns a new page header band, so it must run before a layout adds heads to it. The frame ends
// at 16, and alto decides what is left below: 25 in Resumido leaves room for heads at 19 and a
// rule at 24.
void TDlgReportIngresos::Cabecera(rp::TReport& informe, double alto) {
  informe.name = "Ingresos generados automáticamente";
  informe.document_name = informe.name;
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, alto);
  auto& ph = informe.page_header.items;
  rp::TItem marco;
  marco.kind = rp::TItemKind::Shape;
  marco.width_mm = 197;
  marco.height_mm = 16;
  marco.pen_width_mm = 0.4;
  ph.push_back(marco);
  rp::TItem t = EtiquetaInforme(kTitulo, 2, 2, 193, 13);
  t.align = rp::THAlign::Center;
  ph.push_back(t);
  rp::TItem e = EtiquetaInforme(empresa_, 2, 10, 193, 9, false);
  e.align = rp::THAlign::Center;
  ph.push_back(e);
}

void TDlgReportIngresos::Resumido(rp::TReport& informe) {
  Cabecera(informe, 25);
  informe.body.pipeline = "Ingresos";
  informe.body.detail = rp::TBand(rp::TBandKind::Detail, 5);
  Columnas(informe.page_header, 19, informe.body.detail, 0, kLotesResumido);
  informe.page_header.items.push_back(LineaInforme(0, 24, 197));
  // The sum so far at the foot of every page, above the date and the page.
  PieDePagina(informe);
  // PieDePagina has to come first: the loop moves the items it made down to 7, while the rule and
  // the sum pushed afterwards keep their places above them.
  rp::TBand& pie = informe.page_footer;
  pie.height_mm = 12;
  for (rp::TItem& i : pie.items) i.top_mm = 7;
  pie.items.push_back(LineaInforme(0, 0.5, 197));
  pie.items.push_back(EtiquetaInforme("SUMA INGRESOS:", 0, 1.5, 34, 9));
  rp::TItem suma = Suma("Importe", 36, 1.5, 26);
  suma.font.size_pt = 9;
  pie.items.push_back(suma);
}

// The body's detail band prints once per batch and carries both heads and values; a child section
// then prints the batch's book rows, and the child footer their sum.
void TDlgReportIngresos::Detallado(rp::TReport& informe) {
  Cabecera(informe, 20);
  informe.body.pipeline = "Ingresos";
  // Each batch: its heads and values, then its rows.
  rp::TBand& lote = informe.body.detail;
  lote = rp::TBand(rp::TBandKind::Detail, 12);
  // Only a scratch band: Columnas writes the values here at 0, and the loop copies them into the
  // batch band at 7, in bold, under the heads at 2.
  rp::TBand valores(rp::TBandKind::Detail, 0);
  Columnas(lote, 2, valores, 0, kLotesDetallado);
  for (rp::TItem i : valores.items) {
    i.top_mm = 7;
    i.font.bold = true;
    lote.items.push_back(i);
  }
  // Header and footer have no height; the group is there for keep_together, which holds a batch
  // with its rows.
  informe.body.groups.push_back([] {
    rp::TGroup g;
    g.field = "Codigo";
    g.keep_together = true;
    g.header = rp::TBand(rp::TBandKind::GroupHeader, 0);
    g.footer = rp::TBand(rp::TBandKind::GroupFooter, 0);
    return g;
  }());

  auto hijo = std::make_unique<rp::TSection>();
  hijo->pipeline = "Diario";
  hijo->detail = rp::TBand(rp::TBandKind::Detail, 5);
  informe.body.child_header = rp::TBand(rp::TBandKind::GroupHeader, 6);
  Columnas(informe.body.child_header, 0.5, hijo->detail, 0, kApuntes);
  informe.body.child_header.items.push_back(LineaInforme(10, 5, 168));

  // The sum of the bases of each batch, counted in cents as its rows print.
  auto bases = std::make_shared<TCurrency>(0);
  // The three handlers run at printing, after this method has returned, so they own the sum
  // jointly through the shared pointer. The batch band resets it, each row adds to it and the
  // child footer writes it out; without the reset a batch would include the bases of those before
  // it.
  lote.before_print = [bases](rp::TBandPrint&) { *bases = 0; };
  hijo->detail.before_print = [bases](rp::TBandPrint& b) {
    const rp::TFieldValue v = b.Value("Base1");
    // A base that is not a number, such as an empty one, adds nothing. Adding scaled integers
    // keeps binary fractions from building up over many rows.
    if (v.kind == rp::TFieldValue::Kind::Number)
      *bases += db::Currency::FromDouble(v.number).scaled;
  };
  // The child is handed over complete; hijo is empty from here on.
  informe.body.child = std::move(hijo);
  rp::TBand& pieLote = informe.body.child_footer;
  pieLote = rp::TBand(rp::TBandKind::GroupFooter, 9);
  pieLote.items.push_back(LineaInforme(60, 0.5, 28));
  pieLote.items.push_back(EtiquetaInforme("Suma Bases:", 30, 1.5, 28));
  rp::TItem sumaBases = Derecha(EtiquetaInforme("", 60, 1.5, 28));
  // The footer's handler finds the item by this name, and its text stays empty until then.
  sumaBases.name = "SumaBases";
  pieLote.items.push_back(sumaBases);
  pieLote.before_print = [bases](rp::TBandPrint& b) {
    b.Item("SumaBases").text = db::FormatCurr(kFormato, *bases);
  };

  informe.summary = rp::TBand(rp::TBandKind::Summary, 8);
  informe.summary.items.push_back(LineaInforme(0, 1, 197));
  informe.summary.items.push_back(EtiquetaInforme("SUMA INGRESOS:", 0, 2.5, 34, 9));
  // Unlike in Resumido, the sum is printed once, in the summary band that closes the listing.
  rp::TItem suma = Suma("Importe", 42, 2.5, 26);
  suma.font.size_pt = 9;
  informe.summary.items.push_back(suma);
  PieDePagina(informe);
}

}  // namespace quarix::app
