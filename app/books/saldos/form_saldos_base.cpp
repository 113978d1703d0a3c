/*
 * Builds a window that shows one calculated table of balances as grids, charts and a page of
 * statistics. The constructor opens the source table and the diary, creates the balance table and
 * binds the controls to it through dsSaldos_, so moving the navigator moves them together. It does
 * not fill the table: Recalcula does that, and a derived class calls it once this constructor is
 * done. A small data link keeps the header text on the current row, and the destructor undoes the
 * bindings before the tables go.
 */
#include "app/books/saldos/form_saldos_base.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/books/saldos/form_tipo_grafico.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/charts/db_chart.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"

namespace quarix::app {

namespace {

const char* const kMesesLargos[] = {"ENERO",      "FEBRERO", "MARZO",     "ABRIL",
                                    "MAYO",       "JUNIO",   "JULIO",     "AGOSTO",
                                    "SEPTIEMBRE", "OCTUBRE", "NOVIEMBRE", "DICIEMBRE"};

// The table comes back closed; the caller opens it once the database, name and index are set.
std::unique_ptr<TQuarixTable> Tabla(const std::string& nombre, const std::string& indice) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(DM->RutaEmpresa);
  t->SetTableName(nombre);
  t->SetIndexName(indice);
  return t;
}

// Makes the balance table's field names: Campo("S", 2, "T") is S2T, a quarter, and Campo("S", 12)
// is S12, a month.
QString Campo(const char* prefijo, int n, const char* sufijo = "") {
  return QString::fromLatin1(prefijo) + QString::number(n) + QString::fromLatin1(sufijo);
}

}  // namespace

// Keeps the header's "CONCEPTO:" line on the current balance row.
class TFormSaldosBase::Enlace : public db::TDataLink {
 public:
  explicit Enlace(TFormSaldosBase* ventana) : ventana_(ventana) {}

 protected:
  // Opening or closing the table and moving or changing its row both end in the same redraw of the
  // header line.
  void ActiveChanged() override { ventana_->MuestraFila(); }
  void DataSetChanged() override { ventana_->MuestraFila(); }

 private:
  TFormSaldosBase* ventana_;
};

TFormSaldosBase::TFormSaldosBase(TTipoSaldos tipo, const QString& clase, const QString& nombre,
                                 const QString& titulo, int icono, QWidget* padre)
    : TFormLibro(clase, nombre, titulo, icono, padre), tipo_(tipo) {
  SetCaption(titulo);
  const bool conceptos = tipo == TTipoSaldos::Conceptos;
  // The kind of window picks the source of the rows, and the next line picks the matching diary
  // index: TIPOGASTO for concepts, CLIENTE otherwise.
  origen_ = Tabla(conceptos ? "Conceptos" : "CLIENTES", "");
  diario_ = Tabla("Diario", conceptos ? "TIPOGASTO" : "CLIENTE");
  RunDataAction([this] {
    origen_->Open();
    diario_->Open();
    // The activity filter goes on the diary alone, so rows of the source table stay whatever the
    // activity.
    DM->EstableceFiltroActividad(*diario_);
  });
  saldos_ = std::make_unique<TTablaSaldos>(tipo, DM->MonedaEjercicio);
  TQuarixTable& t = saldos_->Tabla();
  // Amount fields take the program's amount format here, before the controls are bound; other
  // field types keep their own.
  for (db::TField* f : t.Fields().List())
    if (f->DataType() == db::ftCurrency || f->DataType() == db::ftFloat)
      f->SetDisplayFormat(DM->FormatoImporte);
  dsSaldos_.SetDataSet(&t);

  etiquetaConcepto_ = new QLabel(Cabecera());
  etiquetaConcepto_->setObjectName(QStringLiteral("LabelConcepto"));
  etiquetaConcepto_->setStyleSheet(
      QStringLiteral("color: navy; font-weight: bold; background: transparent;"));
  CabeceraDerecha()->addWidget(etiquetaConcepto_);

  // Only the movement buttons are kept, because the rows are calculated and not meant to be
  // edited.
  Navegador()->SetVisibleButtons(
      {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});
  Navegador()->SetDataSource(&dsSaldos_);
  // Imprimir is virtual, so the button opens the dialog of the derived window.
  Navegador()->AddButton(QStringLiteral("BtnImprimir"), QStringLiteral("Imprimir"),
                         QStringLiteral("Imprimir"), [this] { Imprimir(); });
  Navegador()->AddButton(QStringLiteral("BtnTipoGrafico"), QStringLiteral("Tipo de gráfico"),
                         QStringLiteral("Tipo de gráfico"), [this] { TipoGrafico(); });
  Navegador()->AddButton(QStringLiteral("BtnSalir"), QStringLiteral("Salir"),
                         QStringLiteral("Salir"), [this] { Close(); });

  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  auto rejilla = [this](const char* nombre, std::vector<TGridColumn> columnas) {
    auto* r = new TDBGrid(paginas_);
    r->setObjectName(QString::fromLatin1(nombre));
    // Both grids share the data source, so a row chosen in one is current in the other and in the
    // charts.
    r->SetDataSource(&dsSaldos_);
    r->SetColumns(std::move(columnas));
    r->SetReadOnly(true);
    return r;
  };
  std::vector<TGridColumn> trimestres{
      {QStringLiteral("Codigo"), 10, QStringLiteral("CÓDIGO"), true}};
  // Quarter 2, for instance, becomes a column on field S2T headed "2 TRIMESTRE".
  for (int q = 1; q <= 4; ++q)
    trimestres.push_back({Campo("S", q, "T"), 14, QStringLiteral("%1 TRIMESTRE").arg(q), true});
  trimestres.push_back({QStringLiteral("ST"), 14, QStringLiteral("TOTAL"), true});
  rejillaTrimestral_ = rejilla("GridTrimestral", std::move(trimestres));
  std::vector<TGridColumn> meses{{QStringLiteral("Codigo"), 10, QStringLiteral("CÓDIGO"), true}};
  // The headings of the months come from the table's own field labels, so saldos_ must already
  // exist.
  for (int m = 1; m <= 12; ++m)
    meses.push_back({Campo("S", m), 11,
                     QString::fromStdString(t.FieldByName("S" + std::to_string(m))->DisplayLabel()),
                     true});
  meses.push_back({QStringLiteral("ST"), 12, QStringLiteral("TOTAL"), true});
  rejillaMensual_ = rejilla("GridMensual", std::move(meses));
  paginas_->addTab(rejillaTrimestral_, QStringLiteral(" Saldos Trimestrales "));
  paginas_->addTab(rejillaMensual_, QStringLiteral(" Saldos Mensuales "));

  auto grafico = [this](const char* nombre, const QString& titulo, const QStringList& campos) {
    auto* g = new TDBChart(paginas_);
    g->setObjectName(QString::fromLatin1(nombre));
    g->SetTitle(titulo);
    g->SetNumberFormat(QString::fromStdString(DM->FormatoImporte));
    g->AddSeries(QStringLiteral("Saldo"));
    // Series 0 is the one just added. Its values are fields of the current row, S1T to S4T or S1
    // to S12, so the chart follows the navigator.
    g->BindFields(0, &dsSaldos_, campos);
    return g;
  };
  QStringList camposTrimestres, camposMeses;
  for (int q = 1; q <= 4; ++q) camposTrimestres << Campo("S", q, "T");
  for (int m = 1; m <= 12; ++m) camposMeses << Campo("S", m);
  graficoTrimestral_ = grafico("DBChartTrimestral",
                               conceptos ? QStringLiteral(" Saldos Trimestrales por Conceptos ")
                                         : QStringLiteral(" Saldos Trimestrales "),
                               camposTrimestres);
  graficoMensual_ = grafico("DBChartMensual",
                            conceptos ? QStringLiteral(" Saldos Mensuales por Conceptos ")
                                      : QStringLiteral(" Saldos Mensuales"),
                            camposMeses);
  paginas_->addTab(graficoTrimestral_, QStringLiteral(" Gráficos Trimestrales "));
  paginas_->addTab(graficoMensual_, QStringLiteral(" Gráficos Mensuales "));
  paginas_->addTab(PaginaEstadistica(), QStringLiteral(" Estadística "));
  Cuerpo()->addWidget(paginas_);

  // Linked last, since its notices call MuestraFila, which reads the label and the balance table.
  enlace_ = std::make_unique<Enlace>(this);
  enlace_->SetDataSource(&dsSaldos_);
  resize(900, 600);
}

TFormSaldosBase::~TFormSaldosBase() {
  // The controls and links go before the table they show.
  enlace_->SetDataSource(nullptr);
  // Takes the grids, charts and statistics edits with it while dsSaldos_ is still there.
  delete paginas_;
  paginas_ = nullptr;
  // The navigator belongs to the base form and outlives this body, so it is unbound instead of
  // deleted.
  Navegador()->SetDataSource(nullptr);
  dsSaldos_.SetDataSet(nullptr);
  // By now no control or data source points at the balance table; the diary and source tables are
  // closed after it.
  saldos_.reset();
  if (diario_) diario_->Close();
  if (origen_) origen_->Close();
}

// Lays out the current row as read-only edits: months on the left, quarters and total on the
// right. The page is a child of paginas_ and is deleted with it.
QWidget* TFormSaldosBase::PaginaEstadistica() {
  auto* hoja = new QWidget(paginas_);
  hoja->setObjectName(QStringLiteral("TabEstadistica"));
  auto* lay = new QHBoxLayout(hoja);
  auto edit = [this, hoja](const QString& campo) {
    auto* e = new TDBEdit(hoja);
    // The object name carries the field, as in EditA3 or EditS2T, which keeps the names on the
    // page distinct.
    e->setObjectName(QStringLiteral("Edit") + campo);
    e->SetDataSource(&dsSaldos_);
    e->SetDataField(campo);
    e->SetReadOnlyControl(true);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(110);
    return e;
  };
  auto* meses = new QGroupBox(QStringLiteral(" Mensual "), hoja);
  auto* rm = new QGridLayout(meses);
  const char* const cabeceras[] = {"SIMPLE", "ACUMULADO", "PORCENTAJE"};
  for (int c = 0; c < 3; ++c) {
    auto* l = new QLabel(QString::fromLatin1(cabeceras[c]), meses);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    rm->addWidget(l, 0, c + 1);
  }
  // Row 0 holds the headings, so month m sits in grid row m while its name is at m - 1. March
  // shows S3, A3 and P3.
  for (int m = 1; m <= 12; ++m) {
    rm->addWidget(new QLabel(QString::fromLatin1(kMesesLargos[m - 1]), meses), m, 0);
    rm->addWidget(edit(Campo("S", m)), m, 1);
    rm->addWidget(edit(Campo("A", m)), m, 2);
    rm->addWidget(edit(Campo("P", m)), m, 3);
  }
  lay->addWidget(meses, 3);
  auto* derecha = new QVBoxLayout;
  auto* trimestres = new QGroupBox(QStringLiteral(" TRIMESTRAL "), hoja);
  auto* rt = new QGridLayout(trimestres);
  for (int q = 1; q <= 4; ++q) {
    rt->addWidget(new QLabel(QStringLiteral("%1 TRIMESTRE").arg(q), trimestres), q - 1, 0);
    // This group has no heading row, hence q - 1.
    rt->addWidget(edit(Campo("S", q, "T")), q - 1, 1);
  }
  derecha->addWidget(trimestres);
  auto* total = new QGroupBox(QStringLiteral(" TOTAL "), hoja);
  auto* rtot = new QHBoxLayout(total);
  rtot->addWidget(edit(QStringLiteral("ST")));
  derecha->addWidget(total);
  derecha->addStretch(1);
  lay->addLayout(derecha, 2);
  return hoja;
}

void TFormSaldosBase::MuestraFila() {
  // Guards against a notice that arrives before the label is made.
  if (!etiquetaConcepto_) return;
  TQuarixTable& t = saldos_->Tabla();
  QString texto = QStringLiteral("CONCEPTO:");
  // With the table closed or empty only the word "CONCEPTO:" is shown, and no field is read.
  if (t.Active() && !t.IsEmpty())
    texto += QStringLiteral("  ") + QString::fromStdString(t.FieldByName("Codigo")->AsString()) +
             QStringLiteral("  ") +
             QString::fromStdString(t.FieldByName("Descripcion")->AsString());
  etiquetaConcepto_->setText(texto);
}

db::TDataSet* TFormSaldosBase::TablaPrincipal() const { return &saldos_->Tabla(); }

// Both sources are refreshed first, so entries made in other windows since they were opened count
// in the new balances.
void TFormSaldosBase::Recalcula() {
  THourglass reloj;
  RunDataAction([this] {
    origen_->Refresh();
    diario_->Refresh();
    saldos_->Recalcula(*origen_, *diario_);
  });
}

// The balances derive from the diary, so a new filter shows only after they are calculated again.
void TFormSaldosBase::AplicaFiltroActividad() {
  RunDataAction([this] { DM->EstableceFiltroActividad(*diario_); });
  Recalcula();
}

// The monthly chart is the target only while its own page is shown; any other page, the monthly
// grid included, gives the quarterly chart.
TDBChart* TFormSaldosBase::GraficoDestino() const {
  return paginas_->currentIndex() == kGraficosMensuales ? graficoMensual_ : graficoTrimestral_;
}

void TFormSaldosBase::TipoGrafico() {
  // The target is settled when the dialog is made, from the page shown at that moment.
  TFormTipoGrafico dialogo(GraficoDestino(), this);
  dialogo.ShowModal();
}

}  // namespace quarix::app
