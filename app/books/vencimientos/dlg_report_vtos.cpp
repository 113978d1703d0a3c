/*
 * Prints the listing of due dates for collections, payments or both, limited by code, date and
 * state. The constructor opens three client lists and loads the dues from the book into the
 * dialog's own table; ReglaPestana fits the controls to the chosen tab. Imprime checks the limits,
 * sets index and filter on the loaded rows, has Vencimientos or FlujoCaja fill the report, prints
 * it and closes the dialog. The cash-flow figures come from one accumulator driven by the report's
 * print hooks, so they depend on the order in which the bands print. The data module DM must exist
 * before the dialog does.
 */
#include "app/books/vencimientos/dlg_report_vtos.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <memory>

#include "app/common/elementos_informe.h"
#include "app/books/vencimientos/libro_vencimientos.h"
#include "app/books/vencimientos/listado_vencimientos.h"
#include "app/data/centimos.h"
#include "app/data/funciones_fechas.h"
#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/db/variant.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoVencimientos = 7;
const std::string kFormato = "#,0.00;-#,0.00";
// Raised for each dialog, so that two open at once work on tables of different names; the first
// one gets Vencimi1.
std::atomic<int> siguienteTabla{0};

// These three arrays are indexed by the tab: collections, payments, both. Their order must stay in
// step with one another and with the tests on pvCobros, pvPagos and pvCobrosPagos.
const char* const kSegundoEstado[] = {"Cobrados", "Pagados", "Cobrados y Pagados"};
const char* const kPestanas[] = {" Cobros ", " Pagos ", " Cobros y Pagos "};
const char* const kRangos[] = {" Rango de Clientes ", " Rango de Proveedores ",
                               " Rango de Clientes / Proveedores "};

// Opens a table object of the dialog's own in the session and database of the data module's client
// table, so filtering and moving through it leave the module's object alone. An empty filter turns
// filtering off and lists clients and suppliers together.
void AbreLista(TQuarixTable& t, const std::string& filtro) {
  t.SetSessionName(DM->Clientes.SessionName());
  t.SetDatabaseName(DM->Clientes.DatabaseName());
  t.SetTableName("CLIENTES");
  t.SetFilter(filtro);
  t.SetFilteredProperty(!filtro.empty());
  t.Open();
}

std::string Importe(TCurrency c) { return db::FormatCurr(kFormato, c); }

// Takes the item by value and returns the changed copy, so that it can wrap a builder call
// directly.
rp::TItem Derecha(rp::TItem i) {
  i.align = rp::THAlign::Right;
  return i;
}

// The name is the key by which a band's print hook finds the item to fill.
rp::TItem Nombrada(rp::TItem i, const std::string& nombre) {
  i.name = nombre;
  return i;
}

// Sums Importe over the given scope. The item stands at the top of its band; the summary moves its
// own copy down afterwards.
rp::TItem Suma(const std::string& nombre, rp::TCalcScope ambito, double x, double ancho) {
  rp::TItem i = CampoInforme("Importe", x, 0, ancho);
  i.kind = rp::TItemKind::Computed;
  i.name = nombre;
  i.calc = rp::TCalc::Sum;
  i.scope = ambito;
  i.display_format = kFormato;
  i.align = rp::THAlign::Right;
  return i;
}

rp::TItem Sistema(rp::TSystemValue v, double x, double y, double ancho, rp::THAlign a) {
  rp::TItem s;
  s.kind = rp::TItemKind::SystemValue;
  s.system_value = v;
  s.left_mm = x;
  s.top_mm = y;
  s.width_mm = ancho;
  s.height_mm = 4.5;
  s.font.size_pt = 8;
  s.align = a;
  return s;
}

// A value that is not a number, such as an empty field, counts as zero. Numbers arrive as doubles
// and go back to scaled currency before they are added.
TCurrency Moneda(const rp::TFieldValue& v) {
  if (v.kind != rp::TFieldValue::Kind::Number) return 0;
  return db::Currency::FromDouble(v.number).scaled;
}

// The cash flow prints red below zero, as the year's amounts count it.
std::uint32_t ColorFlujo(TCurrency flujo) {
  // The test is strict, so a flow of exactly zero prints black.
  return Centimos(flujo, DM->MonedaEjercicio) < 0 ? 0xFF0000 : 0x000000;
}

}  // namespace

// The tables are opened and loaded before the controls are built, because the closing call to
// ReglaPestana reads the first and last codes from the lists.
TDlgReportVtos::TDlgReportVtos(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportVtos"), QStringLiteral("DlgReportVtos"),
                  QStringLiteral("Listado de Vencimientos"), kIconoVencimientos, padre) {
  diario_.SetSessionName(DM->Diario.SessionName());
  diario_.SetDatabaseName(DM->Diario.DatabaseName());
  diario_.SetTableName("Diario");
  diario_.SetIndexName("TipoFecha");
  VigilaImportesLibro(diario_);
  dsLineas_.SetDataSet(&lineas_);
  dsClientes_.SetDataSet(&clientes_);
  dsProveedores_.SetDataSet(&proveedores_);
  dsTodos_.SetDataSet(&todos_);
  {
    THourglass reloj;
    // The outcome is not used: the dialog is built even if the data could not be opened, and
    // ReglaPestana then finds the list closed and leaves the code range blank.
    RunDataAction([this] {
      AbreLista(clientes_, "Tipo='C'");
      AbreLista(proveedores_, "Tipo='P'");
      AbreLista(todos_, "");
      CreaTablaVencimientos(lineas_, "Vencimi" + std::to_string(++siguienteTabla), true, campos_);
      diario_.Open();
      // The dues are loaded once, here. Imprime only changes the index and the filter over them.
      CargaVencimientos(*DM, diario_, lineas_);
    });
  }

  pestanas_ = new QTabBar(this);
  pestanas_->setObjectName(QStringLiteral("TabControl"));
  for (const char* p : kPestanas) pestanas_->addTab(QString::fromUtf8(p));
  Cuerpo()->addWidget(pestanas_);

  auto* fila = new QHBoxLayout;
  estados_ = new TRadioGroup(this);
  estados_->setObjectName(QStringLiteral("RadioVencimientos"));
  estados_->setTitle(QStringLiteral(" Vencimientos  "));
  // The position of the button is what Imprime passes on as the state. The text of the second one
  // is replaced by ReglaPestana according to the tab.
  estados_->SetItems({QStringLiteral("Pendientes"), QStringLiteral("Cobrados"),
                      QStringLiteral("Devueltos"), QStringLiteral("Todos")});
  estados_->SetItemIndex(0);
  fila->addWidget(estados_);
  auto* derecha = new QVBoxLayout;
  orden_ = new TRadioGroup(this);
  orden_->setObjectName(QStringLiteral("RadioOrden"));
  orden_->setTitle(QStringLiteral(" Ordenar listado por "));
  orden_->SetItems({QStringLiteral("Fechas"), QStringLiteral("Subcuentas")});
  orden_->SetItemIndex(0);
  derecha->addWidget(orden_);
  auto* fechas = new QGroupBox(QStringLiteral(" Fechas  "), this);
  auto* ff = new QFormLayout(fechas);
  desde_ = new TDatePicker(fechas);
  desde_->setObjectName(QStringLiteral("EditDesde"));
  hasta_ = new TDatePicker(fechas);
  hasta_->setObjectName(QStringLiteral("EditHasta"));
  // The range starts as the whole accounting year.
  desde_->SetDate(DM->InicioEjercicio);
  hasta_->SetDate(DM->FinEjercicio);
  ff->addRow(QStringLiteral("Desde:"), desde_);
  ff->addRow(QStringLiteral("Hasta:"), hasta_);
  derecha->addWidget(fechas);
  fila->addLayout(derecha);
  Cuerpo()->addLayout(fila);

  grupoFlujo_ = new QGroupBox(QStringLiteral(" Flujo de Caja "), this);
  grupoFlujo_->setObjectName(QStringLiteral("GroupFlujo"));
  auto* fc = new QFormLayout(grupoFlujo_);
  saldo_ = new TCalcEdit(grupoFlujo_);
  saldo_->setObjectName(QStringLiteral("EditSaldo"));
  saldo_->SetDisplayFormat(QString::fromStdString(DM->FormatoImporte));
  saldo_->SetValue(0.0);
  fc->addRow(QStringLiteral("Saldo inicial para el flujo de caja:"), saldo_);
  Cuerpo()->addWidget(grupoFlujo_);

  grupoCodigos_ = new QGroupBox(this);
  grupoCodigos_->setObjectName(QStringLiteral("GroupCodigos"));
  auto* fg = new QFormLayout(grupoCodigos_);
  // Both combos get their key and columns here but no list yet; ReglaPestana attaches the list
  // that suits the tab.
  const auto combo = [this](const char* nombre) {
    auto* c = new TDBLookupCombo(this);
    c->setObjectName(QString::fromLatin1(nombre));
    c->SetKeyField(QStringLiteral("CODIGO"));
    c->SetListFields(QStringLiteral("CODIGO;NOMBRE;NIF"), {10, 30, 12});
    c->setMinimumWidth(260);
    return c;
  };
  codigoDesde_ = combo("LookupDesde");
  codigoHasta_ = combo("LookupHasta");
  fg->addRow(QStringLiteral("Desde Código:"), codigoDesde_);
  fg->addRow(QStringLiteral("Hasta Código:"), codigoHasta_);
  Cuerpo()->addWidget(grupoCodigos_);

  // Connected after the tabs are added, because adding the first tab already makes it current and
  // emits the signal, when the widgets that ReglaPestana touches would not exist yet.
  connect(pestanas_, &QTabBar::currentChanged, this, [this] { ReglaPestana(); });
  // The opening balance can be edited only when the listing is ordered by dates, index 0.
  // Disabling the edit does not clear its value.
  connect(orden_, &TRadioGroup::ItemIndexChanged, this,
          [this](int i) { saldo_->setEnabled(i == 0); });
  // The first tab became current before the signal was connected, so its rules are applied by
  // hand.
  ReglaPestana();
}

TDlgReportVtos::~TDlgReportVtos() {
  // The lookups go before the tables they list.
  codigoDesde_->SetListSource(nullptr);
  codigoHasta_->SetListSource(nullptr);
  // The source lets go of the table before the table is deleted, so nothing stays linked to it.
  dsLineas_.SetDataSet(nullptr);
  BorraTablaVencimientos(lineas_);
}

// A tab outside 0 to 2 is ignored. When the tab is already current, setCurrentIndex would emit no
// signal, so the rules are applied directly; in both cases the code range goes back to the full
// list.
void TDlgReportVtos::SetPestana(int pestana) {
  if (pestana < 0 || pestana > 2) return;
  if (pestanas_->currentIndex() == pestana)
    ReglaPestana();
  else
    pestanas_->setCurrentIndex(pestana);
}

int TDlgReportVtos::Pestana() const { return pestanas_->currentIndex(); }

void TDlgReportVtos::ReglaPestana() {
  // The tab bar answers -1 when it has no current tab; that is taken as the first one, since the
  // value indexes the arrays.
  const int p = std::max(0, pestanas_->currentIndex());
  if (QRadioButton* b = estados_->Button(1)) b->setText(QString::fromUtf8(kSegundoEstado[p]));
  grupoFlujo_->setVisible(p == pvCobrosPagos);
  grupoCodigos_->setTitle(QString::fromUtf8(kRangos[p]));
  // The list and its source are chosen by the same test and must stay paired: the default codes
  // are read from one and the combos show the other.
  TQuarixTable& lista = p == pvCobros ? clientes_ : p == pvPagos ? proveedores_ : todos_;
  db::TDataSource* ds = p == pvCobros ? &dsClientes_ : p == pvPagos ? &dsProveedores_ : &dsTodos_;
  QString primero, ultimo;
  RunDataAction([&] {
    // A closed or empty list leaves both codes blank instead of reading a row that is not there.
    if (!lista.Active() || lista.IsEmpty()) return;
    // The first and last rows, in the order the table opened with, give the widest range.
    lista.First();
    primero = QString::fromStdString(lista.FieldByName("CODIGO")->AsString());
    lista.Last();
    ultimo = QString::fromStdString(lista.FieldByName("CODIGO")->AsString());
  });
  // The lists are changed before the keys are set below, because the new codes belong to the new
  // list and may not be in the former one.
  for (TDBLookupCombo* c : {codigoDesde_, codigoHasta_}) {
    c->SetListSource(ds);
    c->RefreshList();
  }
  codigoDesde_->SetKeyValue(primero);
  codigoHasta_->SetKeyValue(ultimo);
}

// The dialog stays open when a range is refused, when the data action fails or when no row
// matches, so that the user can correct the choice. It closes with mrOk only once the report has
// been handed to ImprimeInforme.
void TDlgReportVtos::Imprime(bool pantalla) {
  TSeleccionVtos s;
  s.pestana = std::max(0, pestanas_->currentIndex());
  s.codigoDesde = codigoDesde_->KeyValue().toStdString();
  s.codigoHasta = codigoHasta_->KeyValue().toStdString();
  if (!ValidaValores(s.codigoDesde, s.codigoHasta)) {
    // The focus goes to the upper limit, for codes here and for dates below.
    codigoHasta_->setFocus();
    return;
  }
  s.desde = desde_->Date();
  s.hasta = hasta_->Date();
  if (!ValidaFechas(s.desde, s.hasta)) {
    hasta_->setFocus();
    return;
  }
  s.estado = estados_->ItemIndex();
  const bool porCuenta = orden_->ItemIndex() == 1;
  bool vacio = true;
  {
    // Kept in its own block so that the hourglass is gone before the notice or the report appears.
    THourglass reloj;
    if (!RunDataAction([&] {
          // The index must sort first by the field the report groups on, Cliente or Vencimiento.
          // In another order the same client or day would come up in several separate groups.
          lineas_.SetIndexName(porCuenta ? "CtaFecha" : "FechaCta");
          lineas_.SetFilter(FiltroVencimientos(s));
          lineas_.SetFilteredProperty(true);
          lineas_.First();
          // Asked after the filter is in force, so it tells whether the selection is empty and not
          // the table.
          vacio = lineas_.IsEmpty();
        }))
      return;
  }
  if (vacio) {
    AvisoListadoVacio(this);
    return;
  }
  for (const char* n : {"Importe", "Total"}) lineas_.FieldByName(n)->SetDisplayFormat(kFormato);
  const std::string periodo =
      "Del " + desde_->Text().toStdString() + " al " + hasta_->Text().toStdString();
  rp::TReport informe;
  // The report is given just a pointer, so the pipeline has to live until ImprimeInforme returns.
  // Its name must match the one set as the body's pipeline.
  rp::TDataSetPipeline pipeline("Vencimi", "Vencimi", &dsLineas_);
  informe.AddPipeline(&pipeline);
  informe.body.pipeline = "Vencimi";
  // Collections and payments share one layout with different titles; the tab of both has the
  // cash-flow layout.
  if (s.pestana == pvCobrosPagos)
    FlujoCaja(informe, periodo);
  else
    Vencimientos(informe, periodo);
  ImprimeInforme(informe, pantalla);
  SetModalResult(mrOk);
}

// Lays out the landscape listing for a single tab. Its figures are computed items of the report,
// with no print hooks, unlike those of FlujoCaja.
void TDlgReportVtos::Vencimientos(rp::TReport& informe, const std::string& periodo) {
  const bool cobros = pestanas_->currentIndex() == pvCobros;
  const bool porCuenta = orden_->ItemIndex() == 1;
  informe.name = cobros ? "Listado de Vencimientos: COBROS" : "Listado de Vencimientos: PAGOS";
  informe.document_name = informe.name;
  informe.page.orientation = rp::TOrientation::Landscape;
  informe.page.margin_left_mm = informe.page.margin_right_mm = 10;
  informe.page.margin_top_mm = informe.page.margin_bottom_mm = 10;
  // The width of A4 landscape less the two side margins: 297 - 10 - 10 = 277 mm.
  constexpr double kAncho = 277;

  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 20);
  auto& ph = informe.page_header.items;
  ph.push_back(EtiquetaInforme(DM->EmpresaActiva, 0, 0, 150, 10));
  ph.push_back(Sistema(rp::TSystemValue::PrintDate, kAncho - 60, 0, 60, rp::THAlign::Right));
  ph.push_back(EtiquetaInforme(informe.name, 0, 7, 150, 12));
  ph.push_back(Sistema(rp::TSystemValue::PageDescription, kAncho - 60, 7, 60, rp::THAlign::Right));
  ph.push_back(EtiquetaInforme(periodo, 0, 14, 150, 9, false));
  ph.push_back(LineaInforme(0, 19, kAncho));

  // Each group stands whole on a page when it fits on one.
  rp::TGroup grupo;
  // Follows the same choice as the index set in Imprime; the two must change together.
  grupo.field = porCuenta ? "Cliente" : "Vencimiento";
  grupo.keep_together = true;
  grupo.header = rp::TBand(rp::TBandKind::GroupHeader, 12);
  auto& gh = grupo.header.items;
  gh.push_back(CampoInforme(grupo.field, 0, 1, 60, 10));
  gh.back().font.bold = true;
  // Positions and widths are repeated in the detail band below, so a column moved here must be
  // moved there too: Importe, for one, stands at 136 and is 26 wide in both.
  const struct {
    const char* cabecera;
    double x, ancho;
    bool derecha;
  } cabeceras[] = {{"Vencimiento", 0, 22, false},
                   {"Subcuenta", 24, 20, false},
                   {"Cliente / Proveedor", 46, 62, false},
                   {"Factura", 110, 24, false},
                   {"Importe", 136, 26, true},
                   {"   Acumulado", 164, 28, true},
                   {"  Acumulado T.", 194, 28, true},
                   {"Estado", 226, 24, false},
                   {"F. Fra.", 252, 25, false}};
  for (const auto& c : cabeceras) {
    rp::TItem i = EtiquetaInforme(c.cabecera, c.x, 6.5, c.ancho);
    if (c.derecha) i.align = rp::THAlign::Right;
    gh.push_back(i);
  }
  gh.push_back(LineaInforme(0, 11.5, kAncho));
  // An empty footer that leaves 3 mm between one group and the next.
  grupo.footer = rp::TBand(rp::TBandKind::GroupFooter, 3);
  // The group is moved into the report, so neither it nor the reference to its header items may be
  // used after this line.
  informe.body.groups.push_back(std::move(grupo));

  auto& d = informe.body.detail;
  d.height_mm = 5;
  d.items.push_back(CampoInforme("Vencimiento", 0, 0, 22));
  d.items.push_back(CampoInforme("Cliente", 24, 0, 20));
  d.items.push_back(CampoInforme("NombreCliente", 46, 0, 62));
  d.items.push_back(CampoInforme("Factura", 110, 0, 24));
  rp::TItem importe = Derecha(CampoInforme("Importe", 136, 0, 26));
  importe.display_format = kFormato;
  d.items.push_back(importe);
  // Both columns add up Importe, but the first restarts with each group and the second runs on.
  // Dues of 100 and 50 in one group and 30 in the next give 100, 150, 30 and 100, 150, 180.
  d.items.push_back(Suma("Acumulado", rp::TCalcScope::Group, 164, 28));
  d.items.push_back(Suma("AcumuladoT", rp::TCalcScope::Listing, 194, 28));
  d.items.push_back(CampoInforme("Estado", 226, 0, 24));
  d.items.push_back(CampoInforme("Fecha", 252, 0, 25));

  informe.summary = rp::TBand(rp::TBandKind::Summary, 10);
  informe.summary.items.push_back(LineaInforme(110, 1, 112));
  informe.summary.items.push_back(EtiquetaInforme(
      cobros ? "T O T A L   C O B R O S :" : "T O T A L   P A G O S :", 46, 3, 88, 9));
  // The same x and width as the Importe column, so that the total stands under its amounts; it is
  // lowered to 3 mm to line up with its label.
  rp::TItem total = Suma("Total", rp::TCalcScope::Listing, 136, 26);
  total.top_mm = 3;
  total.font.bold = true;
  informe.summary.items.push_back(total);
}

// Lays out the portrait listing of collections and payments with the running cash flow. The
// amounts are not bound to fields: the bands carry blank named labels, and the print hooks fill
// them from one shared TFlujoCaja.
void TDlgReportVtos::FlujoCaja(rp::TReport& informe, const std::string& periodo) {
  const bool porCuenta = orden_->ItemIndex() == 1;
  informe.name = "LISTADO DE VENCIMIENTOS (Cobros y Pagos)";
  informe.document_name = informe.name;
  // The columns below end at this width: the last starts at 171 and is 26 wide.
  constexpr double kAncho = 197;
  // The edit's value even while it is disabled ("Subcuentas").
  const TCurrency saldo = db::Currency::FromDouble(saldo_->Value().value_or(0.0)).scaled;
  // Each hook holds its own shared pointer, because the report is printed by Imprime after this
  // method has returned and its local variables are gone.
  auto flujo = std::make_shared<TFlujoCaja>();

  // One pass of the hooks makes the figures: the report lays the listing
  // out once and fills in the page count afterwards.
  informe.title = rp::TBand(rp::TBandKind::Title, 0);
  // The title band has no height and shows nothing; it is there so that its hook sets the opening
  // balance before the first row is counted.
  informe.title.before_print = [flujo, saldo](rp::TBandPrint&) { flujo->Inicia(saldo); };

  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 25);
  auto& ph = informe.page_header.items;
  ph.push_back(EtiquetaInforme(DM->EmpresaActiva, 0, 0, 130, 10));
  ph.push_back(Sistema(rp::TSystemValue::PrintDate, kAncho - 50, 0, 50, rp::THAlign::Right));
  ph.push_back(EtiquetaInforme(informe.name, 0, 7, 130, 11));
  ph.push_back(Sistema(rp::TSystemValue::PageDescription, kAncho - 50, 7, 50, rp::THAlign::Right));
  ph.push_back(EtiquetaInforme(periodo, 0, 13, 100, 9, false));
  ph.push_back(EtiquetaInforme("Saldo inicial tesorería:", 110, 13, 45, 9));
  // The opening balance is known already, so it is written as fixed text and needs no hook.
  rp::TItem inicial = EtiquetaInforme(Importe(saldo), 155, 13, 42, 9);
  inicial.align = rp::THAlign::Right;
  inicial.color = ColorFlujo(saldo);
  ph.push_back(inicial);
  ph.push_back(LineaInforme(0, 23, kAncho));

  const struct {
    const char* cabecera;
    double x, ancho;
    bool derecha;
  } cabeceras[] = {{"Vencim.  ", 0, 18, false},
                   {"Subcuenta", 19, 17, false},
                   {"Cliente / Proveedor", 37, 50, false},
                   {"Factura", 88, 18, false},
                   {"Estado", 107, 17, false},
                   {"Cobros", 125, 22, true},
                   {"Pagos", 148, 22, true},
                   {"Cash-Flow", 171, 26, true}};
  rp::TGroup grupo;
  grupo.field = porCuenta ? "Cliente" : "Vencimiento";
  // This header carries the column heads, so they are printed with each group and not in the page
  // header.
  grupo.header = rp::TBand(rp::TBandKind::GroupHeader, 12);
  auto& gh = grupo.header.items;
  gh.push_back(CampoInforme(grupo.field, 0, 1, 60, 10));
  gh.back().font.bold = true;
  for (const auto& c : cabeceras) {
    rp::TItem i = EtiquetaInforme(c.cabecera, c.x, 6.5, c.ancho);
    if (c.derecha) i.align = rp::THAlign::Right;
    gh.push_back(i);
  }
  gh.push_back(LineaInforme(0, 11.5, kAncho));

  grupo.footer = rp::TBand(rp::TBandKind::GroupFooter, 8);
  auto& gf = grupo.footer.items;
  gf.push_back(LineaInforme(125, 0.5, 72));
  gf.push_back(EtiquetaInforme(
      porCuenta ? "T O T A L   S U B C U E N T A :" : "T O T A L   D I A :", 37, 2, 86, 9));
  // Blank labels that the hook below fills in. The names Cobros, Pagos and Flujo come back in the
  // group footer, the detail and the summary, and each hook looks them up in the band it is given.
  gf.push_back(Nombrada(Derecha(EtiquetaInforme("", 125, 2, 22, 9)), "Cobros"));
  gf.push_back(Nombrada(Derecha(EtiquetaInforme("", 148, 2, 22, 9)), "Pagos"));
  gf.push_back(Nombrada(Derecha(EtiquetaInforme("", 171, 2, 26, 9)), "Flujo"));
  grupo.footer.before_print = [flujo](rp::TBandPrint& b) {
    // The group's figures are taken in one call and kept, and the three items are then written
    // from that copy.
    const TFlujoCaja::TLinea g = flujo->CierraGrupo();
    b.Item("Cobros").text = Importe(g.cobros);
    b.Item("Pagos").text = Importe(g.pagos);
    b.Item("Flujo").text = Importe(g.flujo);
    b.Item("Flujo").color = ColorFlujo(g.flujo);
  };
  // Moved only after the footer hook is in place; the references to the header and footer items
  // are not to be used from here on.
  informe.body.groups.push_back(std::move(grupo));

  auto& d = informe.body.detail;
  d.height_mm = 5;
  d.items.push_back(CampoInforme("Vencimiento", 0, 0, 18));
  d.items.push_back(CampoInforme("Cliente", 19, 0, 17));
  d.items.push_back(CampoInforme("NombreCliente", 37, 0, 50));
  d.items.push_back(CampoInforme("Factura", 88, 0, 18));
  d.items.push_back(CampoInforme("Estado", 107, 0, 17));
  // Cobros, Pagos and Flujo keep the x and width of their heads, 125, 148 and 171, as they do in
  // the group footer and the summary.
  d.items.push_back(Nombrada(Derecha(EtiquetaInforme("", 125, 0, 22, 8, false)), "Cobros"));
  d.items.push_back(Nombrada(Derecha(EtiquetaInforme("", 148, 0, 22, 8, false)), "Pagos"));
  d.items.push_back(Nombrada(Derecha(EtiquetaInforme("", 171, 0, 26, 8, false)), "Flujo"));
  d.before_print = [flujo](rp::TBandPrint& b) {
    const rp::TFieldValue tipo = b.Value("Tipo");
    // The row's type and amount are handed to the accumulator, which answers with the three
    // figures to print. The running flow depends on each row passing here once and in listing
    // order, so this call must not be repeated for a row.
    const TFlujoCaja::TLinea l = flujo->Linea(tipo.text, Moneda(b.Value("Importe")));
    b.Item("Cobros").text = Importe(l.cobros);
    b.Item("Pagos").text = Importe(l.pagos);
    b.Item("Flujo").text = Importe(l.flujo);
    b.Item("Flujo").color = ColorFlujo(l.flujo);
  };

  informe.summary = rp::TBand(rp::TBandKind::Summary, 10);
  auto& su = informe.summary.items;
  su.push_back(LineaInforme(125, 1, 72));
  su.push_back(EtiquetaInforme("T O T A L   L I S T A D O :", 37, 3, 86, 9));
  su.push_back(Nombrada(Derecha(EtiquetaInforme("", 125, 3, 22, 9)), "Cobros"));
  su.push_back(Nombrada(Derecha(EtiquetaInforme("", 148, 3, 22, 9)), "Pagos"));
  su.push_back(Nombrada(Derecha(EtiquetaInforme("", 171, 3, 26, 9)), "Flujo"));
  // Reads the totals from the same accumulator that the detail hook has fed, so they are complete
  // only when the summary prints after the last row.
  informe.summary.before_print = [flujo](rp::TBandPrint& b) {
    const TFlujoCaja::TLinea t = flujo->Total();
    b.Item("Cobros").text = Importe(t.cobros);
    b.Item("Pagos").text = Importe(t.pagos);
    b.Item("Flujo").text = Importe(t.flujo);
    b.Item("Flujo").color = ColorFlujo(t.flujo);
  };
}

}  // namespace quarix::app
