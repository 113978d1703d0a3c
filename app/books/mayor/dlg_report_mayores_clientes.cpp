/*
 * Lists the clients and suppliers whose operations in a period exceed an amount. The dialog
 * borrows the data module's shared client table, keeping its state from construction to
 * destruction. Imprime checks the input, takes the hold on mod347, has CalculaDatos work out the
 * rows and then prints them as a summary or in detail. The summary is laid out here, while the
 * detail reuses the client ledger design with the shared book rows unlinked from their master for
 * the duration.
 */
#include "app/books/mayor/dlg_report_mayores_clientes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "app/common/elementos_informe.h"
#include "app/books/mayor/informe_mayor_clientes.h"
#include "app/books/mayor/operaciones_terceros.h"
#include "app/books/mayor/pipeline_rango.h"
#include "app/data/bloqueo_mod347.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/radio_group.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoClientes = 2;

// The currency of the active year decides the window title, the decimals, the proposed threshold
// and the currency named in the report title.
bool Pesetas() { return DM->MonedaEjercicio == "PTA"; }

QString Titulo() {
  return Pesetas() ? QStringLiteral("Operaciones Superiores a 500.000 ptas.")
                   : QStringLiteral("Operaciones Superiores a 3005.06 €");
}

// The data module's book rows of mod347's codes, opened when the data
// module left them closed, lose their master link while the report walks
// mod347 itself, and get it back (and their state) afterwards.
class TSinMaestro {
 public:
  // The open state is noted in the initializer, before the body can open the table, so that the
  // destructor closes only what was opened here. The index CLIENTE orders the rows by the field on
  // which the detail pipeline is linked.
  TSinMaestro() : abierta_(DM->Diario2.Active()) {
    DM->Diario2.SetMasterSource(nullptr);
    DM->Diario2.SetIndexName("CLIENTE");
    if (!abierta_) DM->Diario2.Open();
  }
  ~TSinMaestro() {
    // A destructor must not let an exception out: during the unwinding of another error it would
    // end the program.
    try {
      if (!abierta_) DM->Diario2.Close();
      DM->Diario2.SetMasterSource(&DM->DS_Mod347);
      DM->Diario2.SetMasterFields("CODIGO");
    } catch (...) {
    }
  }
  TSinMaestro(const TSinMaestro&) = delete;
  TSinMaestro& operator=(const TSinMaestro&) = delete;

 private:
  const bool abierta_;
};

}  // namespace

TDlgReportMayoresClientes::TDlgReportMayoresClientes(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportMayoresClientes"),
                  QStringLiteral("DlgReportMayoresClientes"), Titulo(), kIconoClientes, padre) {
  TQuarixTable& c = DM->Clientes;
  // The state has to be captured before the filter is switched off below, or there would be
  // nothing to give back.
  clientes_ = std::make_unique<TConservaEstadoTabla>(c);
  QString primero, ultimo;
  // The end codes are read with the filter off, so they span clients and suppliers alike. They
  // stay empty if the table is empty or the action fails. They are kept in variables because the
  // lookups that receive them do not exist yet.
  RunDataAction([&] {
    c.SetFilteredProperty(false);
    c.Refresh();
    if (!c.IsEmpty()) {
      c.First();
      primero = QString::fromStdString(c.FieldByName("CODIGO")->AsString());
      c.Last();
      ultimo = QString::fromStdString(c.FieldByName("CODIGO")->AsString());
    }
  });

  auto* fechas = new QGroupBox(QStringLiteral(" Rango de Fechas "), this);
  auto* ff = new QFormLayout(fechas);
  desdeFecha_ = new TDatePicker(fechas);
  desdeFecha_->setObjectName(QStringLiteral("EditDesdeFecha"));
  hastaFecha_ = new TDatePicker(fechas);
  hastaFecha_->setObjectName(QStringLiteral("EditHastaFecha"));
  ff->addRow(QStringLiteral("Desde Fecha:"), desdeFecha_);
  ff->addRow(QStringLiteral("Hasta Fecha:"), hastaFecha_);
  Cuerpo()->addWidget(fechas);

  auto* codigos = new QGroupBox(QStringLiteral(" Rango de Clientes / Proveedores "), this);
  auto* fc = new QFormLayout(codigos);
  // These lookups list the data module's own source, which outlives the dialog; that is why the
  // destructor detaches them explicitly.
  auto combo = [&](const char* nombre) {
    auto* cb = new TDBLookupCombo(codigos);
    cb->setObjectName(QString::fromLatin1(nombre));
    cb->SetListSource(&DM->DS_Clientes);
    cb->SetKeyField(QStringLiteral("CODIGO"));
    cb->SetListFields(QStringLiteral("CODIGO;NOMBRE"), {10, 40});
    cb->SetSearchCaption(QStringLiteral("Búsqueda de Clientes y Proveedores"));
    cb->setMinimumWidth(300);
    return cb;
  };
  desde_ = combo("LookupDesde");
  hasta_ = combo("LookupHasta");
  fc->addRow(QStringLiteral("Desde Código:"), desde_);
  fc->addRow(QStringLiteral("Hasta Código:"), hasta_);
  Cuerpo()->addWidget(codigos);

  auto* importe = new QGroupBox(QStringLiteral(" Importe "), this);
  auto* fi = new QFormLayout(importe);
  importe_ = new TCalcEdit(importe);
  importe_->setObjectName(QStringLiteral("EditImporte"));
  importe_->SetDisplayFormat(QString::fromStdString(DM->FormatoImporte));
  // Pesetas take no decimals and other currencies take two. The proposed amounts are the same
  // threshold in both currencies: 500000 / 166.386 gives 3005.06 euros.
  importe_->SetDecimalPlaces(Pesetas() ? 0 : 2);
  importe_->SetValue(Pesetas() ? 500000.0 : 3005.06);
  fi->addRow(QStringLiteral("Mostrar clientes y proveedores cuyo importe supere: "), importe_);
  Cuerpo()->addWidget(importe);

  tipo_ = new TRadioGroup(this);
  tipo_->setObjectName(QStringLiteral("RadioTipo"));
  tipo_->setTitle(QStringLiteral(" Tipo de Listado "));
  tipo_->SetItems({QStringLiteral("Resumido (Sólo importe total por cada cliente / proveedor)"),
                   QStringLiteral("Detallado (Mostrar cada factura)")});
  Cuerpo()->addWidget(tipo_);
  salto_ = new QCheckBox(QStringLiteral("Salto de página para cada cliente / proveedor"), this);
  salto_->setObjectName(QStringLiteral("CheckSalto"));
  retencion_ = new QCheckBox(QStringLiteral("Incluir operaciones con retención"), this);
  retencion_->setObjectName(QStringLiteral("CheckRetencion"));
  Cuerpo()->addWidget(salto_);
  Cuerpo()->addWidget(retencion_);
  // A page break for each client only matters when invoices are listed, so the box follows the
  // choice of the detailed type, item 1.
  connect(tipo_, &TRadioGroup::ItemIndexChanged, this,
          [this](int i) { salto_->setEnabled(i == 1); });
  // Called once salto_ exists, since it sets the enabled state itself and does not depend on the
  // signal being emitted.
  SetTipoListado(0);

  desdeFecha_->SetDate(DM->PrimeraFechaDiario());
  hastaFecha_->SetDate(DM->UltimaFechaDiario());
  desde_->SetKeyValue(primero);
  hasta_->SetKeyValue(ultimo);
}

TDlgReportMayoresClientes::~TDlgReportMayoresClientes() {
  // The lookups let go of the shared client table before it is given back
  // its filter.
  desde_->SetListSource(nullptr);
  hasta_->SetListSource(nullptr);
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
  // The keeper goes last, when no child control is left that could react to the table changing
  // under it.
  clientes_.reset();
}

int TDlgReportMayoresClientes::TipoListado() const { return tipo_->ItemIndex(); }

// A value other than 1 counts as the summary: passing 2, for instance, selects item 0 and disables
// the page break box.
void TDlgReportMayoresClientes::SetTipoListado(int tipo) {
  tipo_->SetItemIndex(tipo == 1 ? 1 : 0);
  salto_->setEnabled(tipo == 1);
}

void TDlgReportMayoresClientes::Imprime(bool pantalla) {
  // The input is checked in full before the hold is requested, so a wrong date or amount never
  // occupies mod347. Each early return leaves the dialog open.
  TParametrosTerceros p;
  p.desde = desdeFecha_->Date();
  p.hasta = hastaFecha_->Date();
  if (FechaVacia(p.desde)) {
    desdeFecha_->setFocus();
    return;
  }
  if (FechaVacia(p.hasta)) {
    hastaFecha_->setFocus();
    return;
  }
  if (!ValidaFechas(p.desde, p.hasta)) {
    hastaFecha_->setFocus();
    return;
  }
  const std::optional<double> umbral = importe_->Value();
  // The edit yields no value when its content cannot be used as an amount; a threshold is passed
  // on only when there is one.
  if (!umbral) {
    MessageDlg(QStringLiteral("Atención"), QStringLiteral("Importe incorrecto."),
               TMsgDlgType::mtWarning, mbOK, this);
    importe_->setFocus();
    return;
  }
  p.umbral = *umbral;
  p.desdeCodigo = desde_->KeyValue().toStdString();
  p.hastaCodigo = hasta_->KeyValue().toStdString();
  p.incluirRetencion = retencion_->isChecked();

  // Computing and printing happen under the hold, so that a run of model
  // 347 or of this listing by another user cannot empty mod347 meanwhile.
  TBloqueoMod347 bloqueo(*DM);
  // The hold is a local of the whole method, so it lasts until the chosen listing has been
  // printed, and a refusal stops here before mod347 is touched.
  if (!bloqueo.AvisaSiOcupado()) return;
  bool calculado = false;
  {
    THourglass reloj;
    // The hourglass covers the calculation alone; its block ends before a message or the report
    // can appear.
    calculado = RunDataAction([&] { CalculaDatos(*DM, p); });
  }
  if (!calculado) return;
  // An empty result is announced instead of being printed, and the dialog remains open so that the
  // ranges or the amount can be changed.
  if (DM->Mod347.IsEmpty()) {
    AvisoFicheroVacio(this);
    return;
  }
  // The title takes the amount as it reads in the edit, followed by the currency code, and both
  // listings put their own wording before it.
  const std::string titulo =
      importe_->text().toStdString() + " " + (Pesetas() ? std::string("PTA") : std::string("EUR"));
  if (TipoListado() == 1)
    ImprimeDetalle(pantalla, "Listado Detallado Operaciones con Terceros Superiores a " + titulo);
  else
    ImprimeResumen(pantalla, "Listado de Operaciones con Terceros Superiores a " + titulo);
  SetModalResult(mrOk);
}

// Prints one line for each row of mod347 under a heading for each CLAVE, with a total at the foot
// of the group. It reads the rows Imprime has just computed, so it must run under the same hold.
void TDlgReportMayoresClientes::ImprimeResumen(bool pantalla, const std::string& titulo) {
  constexpr double kAncho = 196;
  const std::string& f = DM->FormatoImporte;
  rp::TReport informe;
  informe.name = titulo;
  informe.document_name = titulo;
  informe.AddPipeline(&DM->ppMod347);
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 20);
  auto& ph = informe.page_header.items;
  ph.push_back(EtiquetaInforme(titulo, 0, 0, kAncho, 12));
  const std::pair<const char*, std::string> etiquetas[] = {
      {"Empresa:", DM->EmpresaActiva}, {"Ejercicio:", DM->EjercicioActivo}, {"Informe:", titulo}};
  // The three lines start at 7, 11.5 and 16, which keeps them below the title and inside the
  // band's height of 20.
  double y = 7;
  for (const auto& [etiqueta, valor] : etiquetas) {
    ph.push_back(EtiquetaInforme(etiqueta, 0, y, 20));
    ph.push_back(EtiquetaInforme(valor, 22, y, 170, 8, false));
    y += 4.5;
  }
  PieDePagina(informe);
  informe.body.pipeline = DM->ppMod347.name();

  rp::TGroup grupo;
  grupo.field = "CLAVE";
  grupo.header = rp::TBand(rp::TBandKind::GroupHeader, 13);
  rp::TItem nombre = EtiquetaInforme("", 0, 1.5, 80, 10);
  nombre.name = "NombreGrupo";
  grupo.header.items.push_back(nombre);
  // The heading and the detail band are both built from this table, so a changed position or width
  // moves the caption and its data together. The last column ends at 160 + 34 = 194, within the
  // width of 196.
  const struct {
    const char* cabecera;
    const char* campo;
    double x, ancho;
  } columnas[] = {{"CÓDIGO", "CODIGO", 0, 24},
                  {"CLIENTE / PROVEEDOR", "NOMBRE", 26, 100},
                  {"N.I.F.", "NIF", 128, 30},
                  {"IMPORTE", "IMPORTE", 160, 34}};
  for (const auto& c : columnas) {
    rp::TItem i = EtiquetaInforme(c.cabecera, c.x, 7.5, c.ancho);
    // The conversion to std::string makes this a comparison of text; comparing the two pointers
    // would only compare addresses.
    if (std::string(c.campo) == "IMPORTE") i.align = rp::THAlign::Right;
    grupo.header.items.push_back(i);
  }
  grupo.header.items.push_back(LineaInforme(0, 12, kAncho));
  // The heading is known only while printing, so the empty item is found by its name and filled in
  // then. The key A reads as suppliers and every other key as clients.
  grupo.header.before_print = [](rp::TBandPrint& b) {
    const rp::TFieldValue clave = b.Value("CLAVE");
    b.Item("NombreGrupo").text = clave.text == "A" ? "PROVEEDORES" : "CLIENTES";
  };
  grupo.footer = rp::TBand(rp::TBandKind::GroupFooter, 9);
  grupo.footer.items.push_back(LineaInforme(128, 0.5, kAncho - 128));
  grupo.footer.items.push_back(EtiquetaInforme("TOTAL:", 128, 1.5, 30));
  // The sum uses the position and width of the IMPORTE column, so it falls right under the
  // amounts. Its group scope gives suppliers and clients separate totals.
  rp::TItem suma = CampoInforme("IMPORTE", 160, 1.5, 34);
  suma.kind = rp::TItemKind::Computed;
  suma.calc = rp::TCalc::Sum;
  suma.scope = rp::TCalcScope::Group;
  suma.pipeline = DM->ppMod347.name();
  suma.display_format = f;
  suma.align = rp::THAlign::Right;
  suma.font.bold = true;
  grupo.footer.items.push_back(suma);
  informe.body.groups.push_back(std::move(grupo));

  rp::TBand& d = informe.body.detail;
  d.height_mm = 4.5;
  for (const auto& c : columnas) {
    rp::TItem i = CampoInforme(c.campo, c.x, 0, c.ancho);
    if (std::string(c.campo) == "IMPORTE") {
      i.align = rp::THAlign::Right;
      i.display_format = f;
    }
    d.items.push_back(i);
  }
  ImprimeInforme(informe, pantalla);
}

void TDlgReportMayoresClientes::ImprimeDetalle(bool pantalla, const std::string& titulo) {
  // Declared first so that it is destroyed last: the master link returns only after the report and
  // its pipeline are gone.
  TSinMaestro sinMaestro;
  rp::TReport informe;
  TPipelineRango pDiario("Diario2", &DM->DS_Diario2, DM->Diario2);
  // With the table's own link removed, this pairing of CODIGO with Cliente selects the invoices of
  // each mod347 row.
  pDiario.SetMaster(&DM->ppMod347, {"CODIGO"}, {"Cliente"});
  informe.AddPipeline(&DM->ppMod347);
  informe.AddPipeline(&pDiario);
  TDisenoMayorClientes d;
  d.titulo = titulo;
  d.maestro = DM->ppMod347.name();
  d.detalle = "Diario2";
  // Names the amount field for the shared design, which the plain client ledger leaves at its
  // default.
  d.importe = "IMPORTE";
  d.saltoPagina = salto_->isChecked();
  d.empresa = DM->EmpresaActiva;
  d.ejercicio = DM->EjercicioActivo;
  d.formato = DM->FormatoImporte;
  DisenaMayorClientes(informe, d, pDiario);
  ImprimeInforme(informe, pantalla);
}

}  // namespace quarix::app
