/*
 * Builds the dialog and the landscape listing of book rows grouped by concept. The chosen book
 * filters two cursors on Conceptos: one fills the lookups, the other is cut to the chosen range
 * and leads the report. A third cursor gives the book rows, filtered by date and linked to the
 * concept being printed. ReglaTipo filters again at each change of book; Imprime checks the dates,
 * sets range and filter, describes the bands, prints, and then lifts both.
 */
#include "app/books/mayor/dlg_report_mayor.h"

#include <QFormLayout>
#include <QGroupBox>

#include "app/common/elementos_informe.h"
#include "app/books/mayor/diario_mayor.h"
#include "app/books/mayor/filtro_periodo.h"
#include "app/books/mayor/informe_mayor_clientes.h"
#include "app/books/mayor/pipeline_rango.h"
#include "app/data/funciones_fechas.h"
#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoMayor = 3;
// Values of the field Tipo, in the order of the items of the radio group. The box captions and
// report titles follow the same order, since one index picks from all of them: 1 gives G, the
// expense concepts and the expense title.
const char* const kTipos[] = {"I", "G", "B"};

// Leaves the table closed, in the session and database of the data module's own Conceptos, so that
// ranges and filters set here do not touch that shared cursor.
void TablaConceptos(TQuarixTable& t, const std::string& indice) {
  t.SetSessionName(DM->Conceptos.SessionName());
  t.SetDatabaseName(DM->Conceptos.DatabaseName());
  t.SetTableName("Conceptos");
  t.SetIndexName(indice);
}

}  // namespace

TDlgReportMayor::TDlgReportMayor(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportMayor"), QStringLiteral("DlgReportMayor"),
                  QStringLiteral("Listado Movimientos por Conceptos (Libro Mayor)"), kIconoMayor,
                  padre) {
  // Two cursors on one table: Imprime puts its range on conceptos_, while lista_ feeds the combos.
  // With a single cursor the range would also cut what the combos offer.
  TablaConceptos(conceptos_, "DESCRIPCION");
  TablaConceptos(lista_, "DESCRIPCION");
  // campos_ owns the fields created here and is declared before diario_, so it is destroyed after
  // the table that uses them.
  PreparaDiarioMayor(diario_, campos_, "TipoFecha");
  VigilaImportesLibro(diario_);
  dsConceptos_.SetDataSet(&conceptos_);
  dsLista_.SetDataSet(&lista_);
  dsDiario_.SetDataSet(&diario_);
  RunDataAction([this] {
    conceptos_.Open();
    lista_.Open();
    diario_.Open();
    DM->EstableceFiltroActividad(diario_);
  });

  auto* periodo = new QGroupBox(QStringLiteral(" Período "), this);
  auto* fp = new QFormLayout(periodo);
  desdeFecha_ = new TDatePicker(periodo);
  desdeFecha_->setObjectName(QStringLiteral("EditDesdeFecha"));
  hastaFecha_ = new TDatePicker(periodo);
  hastaFecha_->setObjectName(QStringLiteral("EditHastaFecha"));
  fp->addRow(QStringLiteral("Desde Fecha:"), desdeFecha_);
  fp->addRow(QStringLiteral("Hasta Fecha:"), hastaFecha_);
  Cuerpo()->addWidget(periodo);

  libro_ = new TRadioGroup(this);
  libro_->setObjectName(QStringLiteral("RadioLibro"));
  libro_->setTitle(QStringLiteral(" Libro "));
  libro_->SetItems(
      {QStringLiteral("Ingresos"), QStringLiteral("Gastos"), QStringLiteral("Bienes")});
  libro_->SetColumns(3);
  libro_->SetItemIndex(0);
  Cuerpo()->addWidget(libro_);

  grupoConceptos_ = new QGroupBox(this);
  grupoConceptos_->setObjectName(QStringLiteral("GroupConceptos"));
  auto* fc = new QFormLayout(grupoConceptos_);
  auto combo = [this](const char* nombre) {
    auto* c = new TDBLookupCombo(grupoConceptos_);
    c->setObjectName(QString::fromLatin1(nombre));
    c->SetListSource(&dsLista_);
    // The key is the description and not the code, because Imprime passes it straight to a range
    // on the index DESCRIPCION. The code is only shown beside it.
    c->SetKeyField(QStringLiteral("Descripcion"));
    c->SetListFields(QStringLiteral("Descripcion;Codigo"), {40, 4});
    c->setMinimumWidth(300);
    return c;
  };
  desde_ = combo("LookupDesde");
  hasta_ = combo("LookupHasta");
  fc->addRow(QStringLiteral("Desde concepto:"), desde_);
  fc->addRow(QStringLiteral("Hasta concepto:"), hasta_);
  Cuerpo()->addWidget(grupoConceptos_);

  // The period of the book as it stands, whatever state the shared book
  // table was left in.
  desdeFecha_->SetDate(DM->PrimeraFechaDiario());
  hastaFecha_->SetDate(DM->UltimaFechaDiario());
  // Connected only now, since ReglaTipo needs the group box and both combos, which did not exist
  // when the first item was selected. That is why the first call is made by hand.
  connect(libro_, &TRadioGroup::ItemIndexChanged, this, [this] { ReglaTipo(); });
  ReglaTipo();
}

TDlgReportMayor::~TDlgReportMayor() {
  // The lookups go before the tables they list.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  diario_.Close();
}

// Narrows both concept cursors to the chosen book and preselects its first and last description,
// so that the proposed range covers all its concepts. A book without concepts leaves both keys
// empty.
void TDlgReportMayor::ReglaTipo() {
  // A negative index would read before the start of the arrays; it counts as 0, incomes.
  const int tipo = std::max(0, libro_->ItemIndex());
  const QString cajas[] = {QStringLiteral(" Conceptos de Ingresos "),
                           QStringLiteral(" Conceptos de Gastos "),
                           QStringLiteral(" Conceptos de Bienes ")};
  grupoConceptos_->setTitle(cajas[tipo]);
  // Item 2, for example, gives Tipo='B'.
  const std::string filtro = std::string("Tipo='") + kTipos[tipo] + "'";
  QString primero, ultimo;
  RunDataAction([&] {
    for (TQuarixTable* t : {&conceptos_, &lista_}) {
      t->SetFilter(filtro);
      t->SetFilteredProperty(true);
      t->SetIndexName("DESCRIPCION");
    }
    if (!lista_.IsEmpty()) {
      lista_.First();
      primero = QString::fromStdString(lista_.FieldByName("Descripcion")->AsString());
      lista_.Last();
      ultimo = QString::fromStdString(lista_.FieldByName("Descripcion")->AsString());
    }
  });
  // The lists are read again before the keys are set, so that the new keys are looked for among
  // the concepts of the new book.
  desde_->RefreshList();
  hasta_->RefreshList();
  desde_->SetKeyValue(primero);
  hasta_->SetKeyValue(ultimo);
  desde_->SetSearchCaption(QStringLiteral("Buscar"));
  hasta_->SetSearchCaption(QStringLiteral("Buscar"));
}

// A missing or rejected date returns with the focus on its field and the dialog open. From there
// on the dialog closes with mrOk.
void TDlgReportMayor::Imprime(bool pantalla) {
  const TDateTime desde = desdeFecha_->Date(), hasta = hastaFecha_->Date();
  if (FechaVacia(desde)) {
    desdeFecha_->setFocus();
    return;
  }
  if (FechaVacia(hasta)) {
    hastaFecha_->setFocus();
    return;
  }
  if (!ValidaFechas(desde, hasta)) {
    hastaFecha_->setFocus();
    return;
  }
  const int tipo = std::max(0, libro_->ItemIndex());
  const std::string desdeConcepto = desde_->KeyValue().toStdString();
  const std::string hastaConcepto = hasta_->KeyValue().toStdString();
  {
    THourglass reloj;
    const bool listo = RunDataAction([&] {
      diario_.SetIndexName("TipoFecha");
      // The range follows the index DESCRIPCION that ReglaTipo left set, and includes both ends:
      // from "Gas" to "Luz" keeps "Limpieza" and drops "Seguros".
      conceptos_.SetRange({db::Variant(desdeConcepto)}, {db::Variant(hastaConcepto)});
      diario_.SetFilter(FiltroPeriodo(desde, hasta));
      diario_.SetFilteredProperty(true);
      // Applied once more because the filter of the table has just been set anew for the period.
      DM->EstableceFiltroActividad(diario_);
    });
    if (listo) {
      const char* titulos[] = {"INGRESOS CLASIFICADOS POR CONCEPTOS",
                               "GASTOS CLASIFICADOS POR CONCEPTOS", "BIENES DE INVERSIÓN"};
      const std::string empresa = "Empresa: " + DM->EmpresaActiva +
                                  "  Período: " + desdeFecha_->Text().toStdString() + " a " +
                                  hastaFecha_->Text().toStdString();
      rp::TReport informe;
      informe.name = titulos[tipo];
      informe.document_name = informe.name;
      informe.page.orientation = rp::TOrientation::Landscape;
      // Both pipelines are locals that the report holds by pointer, and the footer's callback
      // refers to pDiario, so they must live until ImprimeInforme returns.
      rp::TDataSetPipeline pConceptos("Conceptos", "Conceptos", &dsConceptos_);
      TPipelineRango pDiario("Diario", &dsDiario_, diario_);
      // Under each concept come only the book rows whose TipoGasto equals its Codigo.
      pDiario.SetMaster(&pConceptos, {"Codigo"}, {"TipoGasto"});
      informe.AddPipeline(&pConceptos);
      informe.AddPipeline(&pDiario);
      // Width in millimetres shared by titles and rules; the last column ends at 256 + 26 = 282,
      // within it.
      constexpr double kAncho = 284;
      const std::string& f = DM->FormatoImporte;

      informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 22);
      auto& ph = informe.page_header.items;
      ph.push_back(EtiquetaInforme(titulos[tipo], 0, 0, kAncho, 13));
      ph.push_back(EtiquetaInforme(empresa, 0, 7, kAncho, 9, false));
      // Columns: x and width of each.
      struct TColumna {
        const char* cabecera;
        double x, ancho;
        bool derecha;
      };
      // The field lists further down name these columns by position, 0 to 13, so inserting one in
      // the middle means renumbering them. Columns must not overlap: Fecha ends at 12 + 16 = 28
      // and Factura starts at 29.
      const TColumna columnas[] = {{"Orden", 0, 10, true},
                                   {"Fecha", 12, 16, false},
                                   {"Factura", 29, 18, false},
                                   {"N.I.F.", 48, 20, false},
                                   {"Nombre y Apellidos / Razón social", 69, 50, false},
                                   {"Tipo operación", 120, 32, false},
                                   {"Base", 153, 20, true},
                                   {"%", 174, 8, true},
                                   {"Cuota", 183, 18, true},
                                   {"%", 202, 8, true},
                                   {"Cuota", 211, 16, true},
                                   {"%", 228, 8, true},
                                   {"Cuota", 237, 18, true},
                                   {"Total", 256, 26, true}};
      // Each upper heading spans a rate and its amount: 174 + 27 = 201 is where the VAT amount
      // ends, 183 + 18.
      ph.push_back(EtiquetaInforme("I.V.A.", 174, 12, 27));
      ph.push_back(EtiquetaInforme("RECARGO", 202, 12, 25));
      ph.push_back(EtiquetaInforme("RETENCIÓN", 228, 12, 27));
      for (const TColumna& c : columnas) {
        rp::TItem i = EtiquetaInforme(c.cabecera, c.x, 16, c.ancho);
        if (c.derecha) i.align = rp::THAlign::Right;
        ph.push_back(i);
      }
      ph.push_back(LineaInforme(0, 21, kAncho));
      PieDePagina(informe);
      // The footer was laid out for a portrait page.
      informe.page_footer.items.back().left_mm = kAncho - 50;

      // The outer section prints one band per concept; the book rows hang from it as a child
      // section with a footer of its own.
      informe.body.pipeline = "Conceptos";
      rp::TBand& concepto = informe.body.detail;
      concepto.height_mm = 7;
      rp::TItem nombre = CampoInforme("Descripcion", 0, 1.5, 150, 10);
      nombre.font.bold = true;
      concepto.items.push_back(nombre);

      auto filas = std::make_unique<rp::TSection>();
      filas->pipeline = "Diario";
      rp::TBand& fila = filas->detail;
      fila.height_mm = 4.5;
      rp::TItem orden = CampoInforme("", 0, 0, 10);
      orden.kind = rp::TItemKind::Computed;
      orden.name = "Orden";
      // A running number with no field behind it. The scope is the whole listing, so the count
      // goes on from one concept to the next instead of starting again at 1.
      orden.calc = rp::TCalc::Count;
      orden.scope = rp::TCalcScope::Listing;
      orden.align = rp::THAlign::Right;
      fila.items.push_back(orden);
      const struct {
        const char* campo;
        int columna;
        // Set for money only, so that percentages such as IVA1 do not take the amount format.
        bool importe;
      } campos[] = {
          {"Fecha", 1, false},         {"Factura", 2, false},    {"NifCliente", 3, false},
          {"NombreCliente", 4, false}, {"Concepto", 5, false},   {"Base1", 6, true},
          {"IVA1", 7, false},          {"CuotaIVA1", 8, true},   {"RE1", 9, false},
          {"CuotaRE1", 10, true},      {"Retencion", 11, false}, {"CuotaRetencion", 12, true},
          {"Total", 13, true}};
      for (const auto& c : campos) {
        const TColumna& col = columnas[c.columna];
        rp::TItem i = CampoInforme(c.campo, col.x, 0, col.ancho);
        i.align = col.derecha ? rp::THAlign::Right : rp::THAlign::Left;
        if (c.importe) i.display_format = f;
        fila.items.push_back(i);
      }
      // A book row can carry three rates. The second and third go under the first in the same
      // columns, at 4.5 * (2 - 1) = 4.5 mm and 4.5 * (3 - 1) = 9 mm from the top of the band.
      for (int n = 2; n <= 3; ++n) {
        const std::string s = std::to_string(n);
        const std::pair<std::string, int> linea[] = {{"Base" + s, 6},
                                                     {"IVA" + s, 7},
                                                     {"CuotaIVA" + s, 8},
                                                     {"RE" + s, 9},
                                                     {"CuotaRE" + s, 10}};
        for (const auto& [campo, columna] : linea) {
          const TColumna& col = columnas[columna];
          rp::TItem i = CampoInforme(campo, col.x, 4.5 * (n - 1), col.ancho);
          // The prefix gives each item a name of its own, such as L2Base2.
          i.name = "L" + s + campo;
          i.align = rp::THAlign::Right;
          // Base2 and CuotaIVA2 match a prefix and take the amount format; IVA2 and RE2 are
          // percentages and match neither.
          if (campo.rfind("Base", 0) == 0 || campo.rfind("Cuota", 0) == 0) i.display_format = f;
          fila.items.push_back(i);
        }
      }
      fila.before_print = OcultaLineasSinBase;
      informe.body.child = std::move(filas);
      informe.body.child_footer = rp::TBand(rp::TBandKind::GroupFooter, 8);
      rp::TBand& pie = informe.body.child_footer;
      pie.items.push_back(LineaInforme(153, 0.5, kAncho - 153));
      pie.items.push_back(EtiquetaInforme("Sumas:", 120, 1.5, 30));
      // Left edges of the columns Base, the three Cuota and Total; they must change together with
      // columnas.
      const double x[5] = {153, 183, 211, 237, 256};
      // Gives all the sums one width, 18 mm; the lines below fit the surcharge and the total to
      // their narrower and wider columns.
      AnadeSumas(pie, x, 18, 1.5);
      // Each sum under its column.
      for (rp::TItem& i : pie.items)
        if (i.name == "SumaRE") i.width_mm = 16;
      pie.items.back().width_mm = 26;
      pie.before_print = [&pDiario, f](rp::TBandPrint& b) { PonSumas(b, pDiario, f); };
      ImprimeInforme(informe, pantalla);
    }
    // Also runs when the preparation failed, so that no range or period filter stays on the
    // dialog's cursors.
    RunDataAction([this] {
      conceptos_.CancelRange();
      diario_.SetFilteredProperty(false);
    });
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
