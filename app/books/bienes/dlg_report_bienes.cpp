/*
 * Builds the options dialog and the printed listing of the investment goods with their plan rows.
 * The constructor opens three tables of its own on the session and database of DM->Bienes: one
 * that the report walks, one that feeds the two combos and one for the plan rows. Imprime checks
 * both ranges, turns them into filters, lays out the bands and hands the report to ImprimeInforme.
 * During the report TPipelinePlan narrows the plan table to the current good, on top of the year
 * filter that Imprime has set.
 */
#include "app/books/bienes/dlg_report_bienes.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QSpinBox>

#include "app/common/elementos_informe.h"
#include "app/data/funciones_fechas.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_model.h"
#include "platform/ui/application.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;
constexpr int kIconoBienes = 6;

// Returns the table still closed, so that the constructor can attach the data sources and then
// open the three together. Being a separate cursor, it has a filter and a position apart from
// those of DM->Bienes. The index matters to both uses: DESCRIPCION gives the order of the listing
// and of the combos, and SetRange in TPipelinePlan works on the key of CODIGO.
std::unique_ptr<TQuarixTable> Tabla(const std::string& nombre, const std::string& indice) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetSessionName(DM->Bienes.SessionName());
  t->SetDatabaseName(DM->Bienes.DatabaseName());
  t->SetTableName(nombre);
  t->SetIndexName(indice);
  return t;
}

// The plan rows of the good the listing prints: the report walks the goods
// with their controls disabled, so a master link would not follow them.
class TPipelinePlan : public rp::TDataSetPipeline {
 public:
  // Both tables are kept by reference, so they must outlive the pipeline. Here they are members of
  // the dialog, while the pipeline is a local of Imprime.
  TPipelinePlan(db::TDataSource* plan, TQuarixTable& bienes, TQuarixTable& amortizaciones)
      : rp::TDataSetPipeline("Amortizaciones", "Amortizaciones", plan),
        bienes_(bienes),
        amortizaciones_(amortizaciones) {}

 protected:
  // The range is set before the base class moves to the first row, so the rows read are those of
  // the good now printed. Both bounds are the same code: for good 7 the range goes from 7 to 7.
  // The last range stays on the table until Imprime cancels it.
  bool DoFirst() override {
    const db::Variant codigo(bienes_.FieldByName("Codigo")->AsFloat());
    amortizaciones_.SetRange({codigo}, {codigo});
    return rp::TDataSetPipeline::DoFirst();
  }

 private:
  TQuarixTable& bienes_;
  TQuarixTable& amortizaciones_;
};

}  // namespace

TDlgReportBienes::TDlgReportBienes(QWidget* padre)
    : TDlgListado(QStringLiteral("TDlgReportBienes"), QStringLiteral("DlgReportBienes"),
                  QStringLiteral("Listado de Bienes de Inversión y Amortizaciones"), kIconoBienes,
                  padre) {
  bienes_ = Tabla("Bienes", "DESCRIPCION");
  lista_ = Tabla("Bienes", "DESCRIPCION");
  amortizaciones_ = Tabla("Amortizaciones", "CODIGO");
  dsBienes_.SetDataSet(bienes_.get());
  dsLista_.SetDataSet(lista_.get());
  dsAmortizaciones_.SetDataSet(amortizaciones_.get());
  RunDataAction([this] {
    bienes_->Open();
    lista_->Open();
    amortizaciones_->Open();
    DM->EstableceFiltroActividad(*bienes_);
    DM->EstableceFiltroActividad(*lista_);
  });

  const int ano = std::atoi(DM->EjercicioActivo.c_str());
  auto* periodo = new QGroupBox(QStringLiteral(" Período "), this);
  auto* fp = new QFormLayout(periodo);
  auto spin = [ano](const char* nombre) {
    auto* s = new QSpinBox;
    s->setObjectName(QString::fromLatin1(nombre));
    // The range goes before the value, because a new QSpinBox accepts 0 to 99 and would cut a year
    // such as 2005 down to 99. A year text that atoi reads as 0 is raised to 1900.
    s->setRange(1900, 9999);
    s->setValue(ano);
    return s;
  };
  desdeAno_ = spin("SpinDesde");
  hastaAno_ = spin("SpinHasta");
  fp->addRow(QStringLiteral("Desde Ejercicio:"), desdeAno_);
  fp->addRow(QStringLiteral("Hasta Ejercicio:"), hastaAno_);
  Cuerpo()->addWidget(periodo);

  auto* grupo = new QGroupBox(QStringLiteral(" Bienes "), this);
  auto* fb = new QFormLayout(grupo);
  auto combo = [this](const char* nombre) {
    auto* c = new TDBLookupCombo(this);
    c->setObjectName(QString::fromLatin1(nombre));
    c->SetListSource(&dsLista_);
    // The key is the description itself and not the code, since Imprime compares descriptions in
    // its filter.
    c->SetKeyField(QStringLiteral("Descripcion"));
    c->SetListFields(QStringLiteral("Descripcion"), {30});
    c->setMinimumWidth(280);
    return c;
  };
  desde_ = combo("LookupDesde");
  hasta_ = combo("LookupHasta");
  fb->addRow(QStringLiteral("Desde Bien:"), desde_);
  fb->addRow(QStringLiteral("Hasta  Bien:"), hasta_);
  Cuerpo()->addWidget(grupo);
  bajas_ = new QCheckBox(QStringLiteral("Mostrar bienes dados de baja"), this);
  bajas_->setObjectName(QStringLiteral("CheckBajas"));
  bajas_->setChecked(true);
  Cuerpo()->addWidget(bajas_);

  // The table is in order of description, so its first and last rows give bounds that take in the
  // whole register. With a closed or empty table both combos stay without a key.
  if (lista_->Active() && !lista_->IsEmpty()) {
    lista_->First();
    desde_->SetKeyValue(QString::fromStdString(lista_->FieldByName("Descripcion")->AsString()));
    lista_->Last();
    hasta_->SetKeyValue(QString::fromStdString(lista_->FieldByName("Descripcion")->AsString()));
  }
}

// The combos are children of the dialog and are deleted by the QWidget base, after the member
// dsLista_ is gone. They are detached here, while both still exist.
TDlgReportBienes::~TDlgReportBienes() {
  desde_->SetListSource(nullptr);
  hasta_->SetListSource(nullptr);
}

// A rejected range puts the focus on its first control and returns without a modal result, so the
// dialog stays open for another try. Once a listing has been made, or there was nothing to list,
// the dialog closes with mrOk.
void TDlgReportBienes::Imprime(bool pantalla) {
  if (!ValidaValores(desdeAno_->value(), hastaAno_->value())) {
    desdeAno_->setFocus();
    return;
  }
  const std::string desde = desde_->KeyValue().toStdString();
  const std::string hasta = hasta_->KeyValue().toStdString();
  if (!ValidaValores(desde, hasta)) {
    desde_->setFocus();
    return;
  }
  THourglass reloj;
  TQuarixTable& b = *bienes_;
  TQuarixTable& a = *amortizaciones_;
  // The bounds are descriptions as typed or chosen: quoted as literals.
  std::string filtro =
      "Descripcion>=" + db::QuotedStr(desde) + " AND Descripcion<=" + db::QuotedStr(hasta);
  // Both bounds are inclusive: with Coche and Mesa the text so far is Descripcion>='Coche' AND
  // Descripcion<='Mesa'. The extra condition keeps the goods without a removal date.
  if (!bajas_->isChecked()) filtro += " AND FechaBaja IS Null";
  const bool aplicado = RunDataAction([&] {
    b.SetFilter(filtro);
    b.SetFilteredProperty(true);
    DM->EstableceFiltroActividad(b);
    // The years are inclusive too: 2003 to 2005 keeps up to three yearly rows of a good. This
    // filter holds for the whole report while the range moves from good to good, and a row has to
    // pass both.
    a.SetFilter("Ano>=" + std::to_string(desdeAno_->value()) +
                " AND Ano<=" + std::to_string(hastaAno_->value()));
    a.SetFilteredProperty(true);
    a.Refresh();
    b.First();
  });
  if (!aplicado) return;
  if (b.IsEmpty()) {
    AvisoListadoVacio(this);
    SetModalResult(mrOk);
    return;
  }
  for (const char* n : {"Base", "CuotaIVA"}) b.FieldByName(n)->SetDisplayFormat(DM->FormatoImporte);
  for (const char* n : {"Importe", "Acumulado"})
    a.FieldByName(n)->SetDisplayFormat(DM->FormatoImporte);

  rp::TReport informe;
  informe.name = "BIENES DE INVERSIÓN";
  informe.document_name = informe.name;
  informe.page.orientation = rp::TOrientation::Landscape;
  // The report receives the pipelines by address, so they are valid only until Imprime returns.
  // The sections below pick their pipeline by the names given here.
  rp::TDataSetPipeline pBienes("Bienes", "Bienes", &dsBienes_);
  TPipelinePlan pAmort(&dsAmortizaciones_, b, a);
  informe.AddPipeline(&pBienes);
  informe.AddPipeline(&pAmort);
  constexpr double kAncho = 284;
  informe.title = rp::TBand(rp::TBandKind::Title, 10);
  informe.title.items.push_back(EtiquetaInforme("BIENES DE INVERSIÓN", 0, 0, kAncho, 14));
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 12);
  auto& ph = informe.page_header.items;
  ph.push_back(EtiquetaInforme("   Valor y Fecha de Adquisición   ", 72, 0, 70));
  ph.push_back(EtiquetaInforme("                         Amortización                         ",
                               146, 0, 90));
  ph.push_back(EtiquetaInforme("                          Baja                    ", 240, 0, 44));
  // The positions are repeated in the field tables below, so a column has to be moved in both
  // places: Cuota stands at 186 here and Importe at 186 in the plan rows. The last column ends at
  // 258 + 26 = 284, the full width kAncho.
  const struct {
    const char* cabecera;
    double x, ancho;
    bool derecha;
  } cabeceras[] = {{"Nº Anotación", 0, 16, false},   {"Descripción del Bien", 18, 52, false},
                   {"Base Imponible", 72, 24, true}, {"I.V.A.", 98, 20, true},
                   {"Fecha", 120, 18, false},        {"Año", 146, 10, false},
                   {"Días", 158, 10, true},          {"% Amort.", 170, 14, true},
                   {"Cuota", 186, 22, true},         {"Acumulado", 210, 24, true},
                   {"Fecha", 240, 16, false},        {"Motivo", 258, 26, false}};
  for (const auto& c : cabeceras) {
    rp::TItem i = EtiquetaInforme(c.cabecera, c.x, 5, c.ancho);
    if (c.derecha) i.align = rp::THAlign::Right;
    ph.push_back(i);
  }
  ph.push_back(LineaInforme(0, 10, kAncho));

  informe.body.pipeline = "Bienes";
  auto& d = informe.body.detail;
  d.height_mm = 5;
  // "Nº Anotación": the order number of each good over the whole listing,
  // counted as the goods are printed, so a range starts again at 1.
  rp::TItem anotacion = CampoInforme("", 0, 0, 16);
  anotacion.kind = rp::TItemKind::Computed;
  anotacion.name = "Anotacion";
  anotacion.calc = rp::TCalc::Count;
  anotacion.scope = rp::TCalcScope::Listing;
  d.items.push_back(anotacion);
  const struct {
    const char* campo;
    double x, ancho;
    bool derecha;
    bool importe;
  } bien[] = {{"Descripcion", 18, 52, false, false}, {"Base", 72, 24, true, true},
              {"CuotaIVA", 98, 20, true, true},      {"FechaInicio", 120, 18, false, false},
              {"FechaBaja", 240, 16, false, false},  {"Motivo", 258, 26, false, false}};
  for (const auto& c : bien) {
    rp::TItem i = CampoInforme(c.campo, c.x, 0, c.ancho);
    if (c.derecha) i.align = rp::THAlign::Right;
    if (c.importe) i.display_format = DM->FormatoImporte;
    d.items.push_back(i);
  }
  auto hijo = std::make_unique<rp::TSection>();
  hijo->pipeline = "Amortizaciones";
  hijo->detail.height_mm = 4.5;
  // These columns fill the gap that the row of the good leaves between FechaInicio, which ends at
  // 120 + 18 = 138, and FechaBaja, which starts at 240.
  const struct {
    const char* campo;
    double x, ancho;
    const char* formato;
  } plan[] = {{"Ano", 146, 10, ""},
              {"Dias", 158, 10, ""},
              {"Porcentaje", 170, 14, "0.00"},
              {"Importe", 186, 22, ",0.00;-,0.00"},
              {"Acumulado", 210, 24, ",0.00;-,0.00"}};
  for (const auto& c : plan) {
    rp::TItem i = CampoInforme(c.campo, c.x, 0, c.ancho);
    if (std::string(c.campo) != "Ano") i.align = rp::THAlign::Right;
    // An empty format leaves the item as CampoInforme made it. Porcentaje takes the text of the
    // table, while the two amounts take DM->FormatoImporte, so for them the text only has to be
    // non-empty.
    if (*c.formato)
      i.display_format = std::string(c.campo) == "Porcentaje" ? c.formato : DM->FormatoImporte;
    hijo->detail.items.push_back(i);
  }
  informe.body.child = std::move(hijo);
  informe.body.child_footer = rp::TBand(rp::TBandKind::GroupFooter, 2);
  informe.body.child_footer.items.push_back(LineaInforme(0, 1, kAncho));
  PieDePagina(informe);
  ImprimeInforme(informe, pantalla);
  // The plan table is still limited to the last good printed, so the range is lifted once the
  // report is done.
  RunDataAction([&a] { a.CancelRange(); });
  SetModalResult(mrOk);
}

}  // namespace quarix::app
