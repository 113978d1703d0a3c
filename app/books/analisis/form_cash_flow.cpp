/*
 * Runs the cash projection of the current exercise and shows it as a grid, a chart, an interest
 * table and statistics. Calcula gathers the settings from the editors, walks the window's own
 * Diario table and keeps the days in dias_; LlenaCaja copies them to the in-memory table caja_, to
 * which grids, chart, navigator and listing are bound through dsCaja_. The cell colours read dias_
 * directly, so dias_ and caja_ must hold the same days in the same order. A data link keeps the
 * calendar on the current row of caja_, and a click on the calendar moves that row.
 */
#include "app/books/analisis/form_cash_flow.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "app/books/analisis/informe_cash_flow.h"
#include "app/books/saldos/form_tipo_grafico.h"
#include "app/data/centimos.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/charts/db_chart.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_grid.h"
#include "platform/ui/db/db_navigator.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoCashFlow = 8;
const QColor kVerde(0, 128, 0);
const QColor kRojo(255, 0, 0);
const QColor kFondoVerde(128, 255, 128);
const QColor kFondoRojo(255, 164, 164);

// TDateTime counts days from 30 December 1899, with the time as the fraction: 45292.75 gives 1
// January 2024. The floor drops the time.
QDate AFecha(TDateTime d) {
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(d)));
}
// The inverse for whole days: 20 January 2023 gives 44946.
TDateTime DeFecha(const QDate& d) { return static_cast<TDateTime>(QDate(1899, 12, 30).daysTo(d)); }

// Sign 0 leaves the style as it came, so a zero balance keeps the grid's normal colour.
void ColorSigno(int signo, TGridCellStyle& estilo) {
  if (signo > 0) estilo.text = kVerde;
  if (signo < 0) estilo.text = kRojo;
}

}  // namespace

// Keeps the calendar on the current day.
class TFormCashFlow::Enlace : public db::TDataLink {
 public:
  explicit Enlace(TFormCashFlow* v) : v_(v) {}

 protected:
  // Runs on notifications from the data set, also while the table is being emptied or refilled, so
  // MuestraDiaActual has to cope with an empty table.
  void DataSetChanged() override { v_->MuestraDiaActual(); }

 private:
  // Not owned. The window detaches the link at the start of its destructor, before the calendar
  // goes.
  TFormCashFlow* v_;
};

TFormCashFlow::TFormCashFlow(QWidget* padre)
    : TFormLibro(QStringLiteral("TFormCashFlow"), QStringLiteral("FormCashFlow"),
                 QStringLiteral("Cash-Flow"), kIconoCashFlow, padre) {
  SetCaption(QStringLiteral("Cash-Flow"));
  int y = 0, m = 0, d = 0;
  // A start date that cannot be decoded leaves the year at 0, whatever the call may have written
  // to y.
  if (!TryDecodeDate(DM->InicioEjercicio, y, m, d)) y = 0;
  ano_ = y;
  // Comes before the navigator and the pages, because these bind to dsCaja_ and the chart and
  // grids name its fields.
  CreaCaja();
  // A table object of the window's own: Calcula changes its filter and walks it to the end, which
  // must not move the cursor of a table that other windows share.
  diario_ = std::make_unique<TQuarixTable>();
  diario_->SetDatabaseName(DM->RutaEmpresa);
  diario_->SetTableName("Diario");
  diario_->SetIndexName("TipoFecha");
  RunDataAction([this] { diario_->Open(); });

  // Only the movement buttons are shown; the rows are computed, so there is nothing for the user
  // to insert, edit or delete.
  Navegador()->SetVisibleButtons(
      {TNavigateBtn::nbFirst, TNavigateBtn::nbPrior, TNavigateBtn::nbNext, TNavigateBtn::nbLast});
  Navegador()->SetDataSource(&dsCaja_);
  Navegador()->AddButton(QStringLiteral("BtnTipoGrafico"), QStringLiteral("Tipo de gráfico"),
                         QStringLiteral("Tipo de gráfico"), [this] { TipoGrafico(); });
  Navegador()->AddButton(QStringLiteral("BtnImprimir"), QStringLiteral("Imprimir"),
                         QStringLiteral("Imprimir"), [this] { Imprimir(); });
  Navegador()->AddButton(QStringLiteral("BtnCerrar"), QStringLiteral("Cerrar"),
                         QStringLiteral("Cerrar"), [this] { Close(); });

  auto* radios = new QHBoxLayout;
  radios_ = new QButtonGroup(this);
  const char* const nombres[] = {"RadioDatos", "RadioGrafico", "RadioIntereses"};
  const QString textos[] = {QStringLiteral("DATOS"), QStringLiteral("GRÁFICO"),
                            QStringLiteral("INTERESES")};
  // The button id is the loop index, and MuestraPagina uses that same number as the page index.
  // The names, the texts and the order in which the pages are added below must therefore agree.
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(textos[i], this);
    r->setObjectName(QString::fromLatin1(nombres[i]));
    radios_->addButton(r, i);
    radios->addWidget(r);
  }
  radios->addStretch(1);
  Cuerpo()->addLayout(radios);
  paginas_ = new QStackedWidget(this);
  paginas_->setObjectName(QStringLiteral("Paginas"));
  paginas_->addWidget(PaginaDatos());
  paginas_->addWidget(PaginaGrafico());
  paginas_->addWidget(PaginaIntereses());
  Cuerpo()->addWidget(paginas_, 1);
  connect(radios_, &QButtonGroup::idClicked, this, [this](int id) { MuestraPagina(id); });
  MuestraPagina(kDatos);

  // Attached once the pages exist, since its notifications end in the calendar that PaginaDatos
  // creates.
  enlace_ = std::make_unique<Enlace>(this);
  enlace_->SetDataSource(&dsCaja_);
  resize(1000, 700);
  // The first calculation comes last: it reads the editors of two pages and refreshes both grids,
  // the chart and the statistics labels.
  Calcula();
}

// Takes things down in reverse dependency: first the calendar link, then the controls bound to
// dsCaja_, then the data source, and the tables last.
TFormCashFlow::~TFormCashFlow() {
  enlace_->SetDataSource(nullptr);
  // Deleted by hand because Qt would delete the child widgets only in the QWidget base destructor,
  // when dsCaja_ and caja_, which are members, are already gone and the grids and chart would
  // still point to them.
  delete paginas_;
  paginas_ = nullptr;
  Navegador()->SetDataSource(nullptr);
  dsCaja_.SetDataSet(nullptr);
  // An exception leaving a destructor would end the program, so a failure to close or delete the
  // table stops here.
  try {
    caja_.Close();
    if (caja_.Exists()) caja_.DeleteTable();
  } catch (...) {
    // The in-memory table goes with the process anyway.
  }
  if (diario_) diario_->Close();
}

// The method is const but its callers need a table they can move, hence the cast.
db::TDataSet* TFormCashFlow::TablaPrincipal() const { return const_cast<TQuarixTable*>(&caja_); }

// Defines, creates and opens the in-memory table with one row per day. The order matters: the
// fields and the index are defined before CreateTable, and the field objects get their formats
// once the table is open.
void TFormCashFlow::CreaCaja() {
  caja_.SetSessionName(std::string());
  caja_.SetDatabaseName("Memory");
  caja_.SetTableName("Caja");
  // A table left under this name is dropped first, so that the new one starts from the definitions
  // below.
  if (caja_.Exists()) caja_.DeleteTable();
  auto& defs = caja_.FieldDefs();
  defs.Clear();
  defs.Add("Fecha", db::ftDate);
  for (const char* n :
       {"SaldoInicial", "Ingresos", "Pagos", "SaldoFinal", "IntsD", "IntsH", "IntsT"})
    defs.Add(n, db::ftCurrency);
  caja_.IndexDefs().Clear();
  caja_.IndexDefs().Add("Fecha", "Fecha", db::TIndexOptions{});
  caja_.CreateTable();
  caja_.SetIndexName("Fecha");
  // The window is the table's only user; emptying it needs it alone.
  caja_.SetExclusive(true);
  caja_.Open();
  for (db::TField* f : caja_.Fields().List())
    if (f->DataType() == db::ftCurrency) f->SetDisplayFormat(DM->FormatoImporte);
  // Has to follow the loop, which would otherwise overwrite this format with the general one.
  caja_.FieldByName("IntsD")->SetDisplayFormat(",0.##");
  caja_.FieldByName("SaldoInicial")->SetDisplayLabel("Saldo Inicial");
  caja_.FieldByName("SaldoFinal")->SetDisplayLabel("Saldo Final");
  dsCaja_.SetDataSet(&caja_);
}

QWidget* TFormCashFlow::PaginaDatos() {
  auto* hoja = new QWidget(this);
  hoja->setObjectName(QStringLiteral("TabDatos"));
  auto* lay = new QHBoxLayout(hoja);
  auto* izquierda = new QVBoxLayout;
  auto* ajustes = new QHBoxLayout;
  auto* form = new QFormLayout;
  saldoInicial_ = new TCalcEdit(hoja);
  saldoInicial_->setObjectName(QStringLiteral("EditSaldoInicial"));
  saldoInicial_->SetDisplayFormat(QString::fromStdString(DM->FormatoImporte));
  saldoInicial_->SetValue(0.0);
  saldoInicial_->setMaximumWidth(140);
  fechaInicial_ = new TDatePicker(hoja);
  fechaInicial_->setObjectName(QStringLiteral("EditFechaInicial"));
  TDateTime enero = 0;
  // The start date defaults to 1 January of the exercise, which makes the projection cover the
  // whole year.
  if (TryEncodeDate(ano_, 1, 1, enero)) fechaInicial_->SetDate(enero);
  form->addRow(QStringLiteral("Saldo Inicial:"), saldoInicial_);
  form->addRow(QStringLiteral("Fecha Inicial:"), fechaInicial_);
  ajustes->addLayout(form);
  auto* calcular = new QPushButton(QStringLiteral("&Calcular"), hoja);
  calcular->setObjectName(QStringLiteral("BtnCalcular"));
  connect(calcular, &QPushButton::clicked, this, [this] { Calcula(); });
  ajustes->addWidget(calcular, 0, Qt::AlignBottom);
  ajustes->addStretch(1);
  izquierda->addLayout(ajustes);

  rejillaDatos_ = new TDBGrid(hoja);
  rejillaDatos_->setObjectName(QStringLiteral("GridDatos"));
  rejillaDatos_->SetDataSource(&dsCaja_);
  rejillaDatos_->SetColumns(
      {{QStringLiteral("Fecha"), 10, QStringLiteral("Fecha"), true},
       {QStringLiteral("SaldoInicial"), 14, QStringLiteral("Saldo Inicial"), true},
       {QStringLiteral("Ingresos"), 14, QStringLiteral("Ingresos"), true},
       {QStringLiteral("Pagos"), 14, QStringLiteral("Pagos"), true},
       {QStringLiteral("SaldoFinal"), 14, QStringLiteral("Saldo Final"), true}});
  rejillaDatos_->SetReadOnly(true);
  // The row number indexes dias_ directly. This holds because LlenaCaja adds the days in date
  // order and the table is indexed by Fecha, so row 0 is dias_[0]. The guard covers rows asked for
  // while the two differ in length.
  rejillaDatos_->on_cell_style = [this](int fila, int columna, TGridCellStyle& estilo) {
    if (fila < 0 || fila >= static_cast<int>(dias_.size())) return;
    const TDiaCaja& d = dias_[fila];
    const std::string& moneda = DM->MonedaEjercicio;
    // The numbers follow the order given to SetColumns, with the date as column 0; moving a column
    // there means changing the cases here.
    switch (columna) {
      case 1:
        // The sign is taken on cents, as in the calculation, so the colour agrees with the counts
        // of positive and negative days.
        ColorSigno(SignoCentimos(Centimos(d.saldoInicial, moneda)), estilo);
        break;
      case 2:
        if (Centimos(d.ingresos, moneda) > 0) estilo.text = kVerde;
        break;
      case 3:
        if (Centimos(d.pagos, moneda) > 0) estilo.text = kRojo;
        break;
      case 4: {
        const int signo = SignoCentimos(Centimos(d.saldoFinal, moneda));
        ColorSigno(signo, estilo);
        if (signo > 0) estilo.background = kFondoVerde;
        if (signo < 0) estilo.background = kFondoRojo;
        break;
      }
      default:
        break;
    }
  };
  izquierda->addWidget(rejillaDatos_, 1);
  lay->addLayout(izquierda, 3);

  auto* derecha = new QVBoxLayout;
  calendario_ = new QCalendarWidget(hoja);
  calendario_->setObjectName(QStringLiteral("Calendario"));
  calendario_->setGridVisible(true);
  calendario_->setLocale(QLocale(QLocale::Spanish, QLocale::Spain));
  calendario_->setFirstDayOfWeek(Qt::Monday);
  calendario_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  // The handler uses the date that comes with the signal and not the selected one, because the
  // selectionChanged handler below may already have put the selection back.
  connect(calendario_, &QCalendarWidget::clicked, this,
          [this](const QDate& f) { CalendarioPulsado(f); });
  // The calendar only shows: any other change of its day goes back.
  connect(calendario_, &QCalendarWidget::selectionChanged, this, [this] { MuestraDiaActual(); });
  derecha->addWidget(calendario_);

  auto* estadistica = new QGroupBox(QStringLiteral(" Estadística "), hoja);
  auto* fe = new QFormLayout(estadistica);
  // The object names matter: MuestraEstadistica finds each label by its name to fill it in.
  auto valor = [estadistica](const char* nombre) {
    auto* l = new QLabel(estadistica);
    l->setObjectName(QString::fromLatin1(nombre));
    l->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
    return l;
  };
  fe->addRow(QStringLiteral("Días Totales:"), valor("LabelDiasTotales"));
  fe->addRow(QStringLiteral("Días con Saldo Positivo:"), valor("LabelDiasPositivos"));
  fe->addRow(QStringLiteral("Días con Saldo Negativo:"), valor("LabelDiasNegativos"));
  fe->addRow(QStringLiteral("Días con Saldo 0:"), valor("LabelDiasCero"));
  fe->addRow(QStringLiteral("Mayor Saldo Positivo:"), valor("LabelMayorPositivo"));
  fe->addRow(QStringLiteral("Mayor Saldo Negativo:"), valor("LabelMayorNegativo"));
  fe->addRow(QStringLiteral("Día con mayores Ingresos:"), valor("LabelMayorIngresos"));
  fe->addRow(QStringLiteral("Día con mayores Pagos:"), valor("LabelMayorPagos"));
  derecha->addWidget(estadistica);
  for (auto [titulo, nombre] : {std::pair{" Mayor Período Positivo ", "LabelPeriodoPositivo"},
                                std::pair{" Mayor Período Negativo ", "LabelPeriodoNegativo"}}) {
    auto* g = new QGroupBox(QString::fromUtf8(titulo), hoja);
    auto* lg = new QVBoxLayout(g);
    lg->addWidget(valor(nombre));
    derecha->addWidget(g);
  }
  derecha->addStretch(1);
  lay->addLayout(derecha, 2);
  return hoja;
}

QWidget* TFormCashFlow::PaginaGrafico() {
  grafico_ = new TDBChart(this);
  grafico_->setObjectName(QStringLiteral("DBChart1"));
  grafico_->SetTitle(
      QStringLiteral("Evolución prevista del Saldo de Tesorería en base a los vencimientos de "
                     "Cobros y Pagos"));
  grafico_->SetNumberFormat(QString::fromStdString(DM->FormatoImporte));
  grafico_->AddSeries(QStringLiteral("Saldo Final"));
  // A month's days to a page; the toolbar pages through the year.
  grafico_->SetPointsPerPage(31);
  // Row binding goes to series 0, the one added above, so the series has to exist first. With 31
  // points to a page, a year of 365 days takes 12 pages, the last with 24 days.
  grafico_->BindRows(0, &dsCaja_, QStringLiteral("Fecha"), QStringLiteral("SaldoFinal"));
  return grafico_;
}

QWidget* TFormCashFlow::PaginaIntereses() {
  auto* hoja = new QWidget(this);
  hoja->setObjectName(QStringLiteral("TabIntereses"));
  auto* lay = new QVBoxLayout(hoja);
  auto* fila = new QHBoxLayout;
  auto* form = new QFormLayout;
  auto tipo = [hoja](const char* nombre, double valor) {
    auto* e = new TCalcEdit(hoja);
    e->setObjectName(QString::fromLatin1(nombre));
    e->SetDisplayFormat(QStringLiteral("0.00##"));
    e->SetValue(valor);
    e->setMaximumWidth(100);
    return e;
  };
  // Both rates start with the same values as the defaults in TAjustesCashFlow; change them
  // together.
  deudor_ = tipo("EditInteresDeudor", 27);
  acreedor_ = tipo("EditInteresAcreedor", 0.01);
  form->addRow(QStringLiteral("% Interés Saldo Deudor"), deudor_);
  form->addRow(QStringLiteral("% Interés Saldo Acreedor"), acreedor_);
  fila->addLayout(form);
  auto* calcular = new QPushButton(QStringLiteral("Calcular Intereses"), hoja);
  calcular->setObjectName(QStringLiteral("BtnCalcularIntereses"));
  // Runs the full calculation, balances included, so a changed opening balance or start date on
  // the first page takes effect here too.
  connect(calcular, &QPushButton::clicked, this, [this] { Calcula(); });
  fila->addWidget(calcular, 0, Qt::AlignBottom);
  fila->addStretch(1);
  lay->addLayout(fila);

  rejillaIntereses_ = new TDBGrid(hoja);
  rejillaIntereses_->setObjectName(QStringLiteral("GridIntereses"));
  rejillaIntereses_->SetDataSource(&dsCaja_);
  rejillaIntereses_->SetColumns(
      {{QStringLiteral("Fecha"), 10, QStringLiteral("Fecha"), true},
       {QStringLiteral("SaldoFinal"), 14, QStringLiteral("Saldo"), true},
       {QStringLiteral("IntsD"), 12, QStringLiteral("Ints Debe"), true},
       {QStringLiteral("IntsH"), 12, QStringLiteral("Ints Haber"), true},
       {QStringLiteral("IntsT"), 12, QStringLiteral("Ints Total"), true}});
  rejillaIntereses_->SetReadOnly(true);
  // Works like the style of the first grid but with its own column numbers: 1 is the balance and 4
  // the accumulated net. The debit and credit columns keep a fixed colour whatever their amount.
  rejillaIntereses_->on_cell_style = [this](int fila, int columna, TGridCellStyle& estilo) {
    if (fila < 0 || fila >= static_cast<int>(dias_.size())) return;
    const TDiaCaja& d = dias_[fila];
    const std::string& moneda = DM->MonedaEjercicio;
    if (columna == 1) ColorSigno(SignoCentimos(Centimos(d.saldoFinal, moneda)), estilo);
    if (columna == 2) estilo.text = kRojo;
    if (columna == 3) estilo.text = kVerde;
    if (columna == 4) ColorSigno(SignoCentimos(Centimos(d.intsT, moneda)), estilo);
  };
  auto* cuerpo = new QHBoxLayout;
  cuerpo->addWidget(rejillaIntereses_, 3);
  auto* derecha = new QVBoxLayout;
  auto* totales = new QGroupBox(QStringLiteral(" Totales "), hoja);
  auto* ft = new QFormLayout(totales);
  // These labels too are filled by name from MuestraEstadistica.
  auto total = [totales](const char* nombre) {
    auto* l = new QLabel(totales);
    l->setObjectName(QString::fromLatin1(nombre));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return l;
  };
  ft->addRow(QStringLiteral("Total Intereses H Período:"), total("LabelTotalH"));
  ft->addRow(QStringLiteral("Total Intereses D Período:"), total("LabelTotalD"));
  ft->addRow(QStringLiteral("Total Intereses Período:"), total("LabelTotalPeriodo"));
  derecha->addWidget(totales);
  auto* nota = new QLabel(
      QStringLiteral("Los intereses se calculan diariamente: saldo × tipo de interés / 36.000.\n"
                     "Los intereses diarios se muestran redondeados a 2 decimales, por lo que "
                     "puede aparecer 0,00 cuando el interés del día es inferior a 0,01 (por "
                     "ejemplo 0,004)."),
      hoja);
  nota->setObjectName(QStringLiteral("LabelExplicacion"));
  nota->setWordWrap(true);
  derecha->addWidget(nota);
  derecha->addStretch(1);
  cuerpo->addLayout(derecha, 2);
  lay->addLayout(cuerpo, 1);
  return hoja;
}

void TFormCashFlow::MuestraPagina(int pagina) {
  paginas_->setCurrentIndex(pagina);
  // Keeps the radio button in step when the page is changed from code. Checking it this way does
  // not emit idClicked, so the method is not called again.
  if (QAbstractButton* b = radios_->button(pagina)) b->setChecked(true);
}

// An unknown name gives an empty text, the same as a label with nothing in it.
QString TFormCashFlow::TextoEtiqueta(const QString& nombre) const {
  auto* l = findChild<QLabel*>(nombre);
  return l ? l->text() : QString();
}

// The one path that renews the figures: read the editors, project the days, work out the
// statistics, refill the table, show the labels. Both buttons and the constructor come through
// here.
void TFormCashFlow::Calcula() {
  THourglass reloj;
  TAjustesCashFlow a;
  // An empty editor counts as 0. For the rates this means no interest, not the default of 27 or
  // 0.01.
  a.saldoInicial = saldoInicial_->Value().value_or(0);
  TDateTime inicio = 0;
  // A missing or negative date becomes 0, which lies before any day of the year, so the projection
  // starts on 1 January.
  a.fechaInicial = fechaInicial_->TryDate(inicio) && inicio >= 0 ? inicio : 0;
  a.interesDeudor = deudor_->Value().value_or(0);
  a.interesAcreedor = acreedor_->Value().value_or(0);
  const TCalculoCashFlow calculo(ano_, DM->MonedaEjercicio);
  RunDataAction([&] {
    // The former filter is switched off and cleared before the activity filter is set, so that
    // nothing from an earlier run limits the rows. The calculation then sees only what the new
    // filter lets through.
    diario_->SetFilteredProperty(false);
    diario_->SetFilter("");
    DM->EstableceFiltroActividad(*diario_);
    diario_->DisableControls();
    try {
      // The assignment happens only when the whole walk succeeds; an exception leaves the former
      // days in dias_.
      dias_ = calculo.Calcula(a, *diario_);
    } catch (...) {
      // Each DisableControls needs its EnableControls, also on failure, or the table would stay
      // cut off from its controls.
      diario_->EnableControls();
      throw;
    }
    diario_->EnableControls();
  });
  // Worked out from dias_ and not from the table, so it does not depend on the filling below.
  estadistica_ = calculo.Estadistica(dias_);
  LlenaCaja();
  MuestraEstadistica();
}

// Replaces the rows of caja_ with the days of dias_. Controls are disabled meanwhile, so the grids
// and the calendar do not follow every added row.
void TFormCashFlow::LlenaCaja() {
  RunDataAction([this] {
    caja_.DisableControls();
    try {
      caja_.EmptyTable();
      // The field objects are looked up once, outside the loop, since a full year adds some 365
      // rows.
      db::TField* fecha = caja_.FieldByName("Fecha");
      db::TField* campos[] = {caja_.FieldByName("SaldoInicial"), caja_.FieldByName("Ingresos"),
                              caja_.FieldByName("Pagos"), caja_.FieldByName("SaldoFinal")};
      db::TField* intsD = caja_.FieldByName("IntsD");
      db::TField* intsH = caja_.FieldByName("IntsH");
      db::TField* intsT = caja_.FieldByName("IntsT");
      for (const TDiaCaja& d : dias_) {
        caja_.Append();
        fecha->SetAsDateTime(d.fecha);
        const TCurrency valores[] = {d.saldoInicial, d.ingresos, d.pagos, d.saldoFinal};
        // The scaled integer goes in as it is, with no trip through double, so the table holds the
        // exact balance of the calculation.
        for (int i = 0; i < 4; ++i) campos[i]->SetAsCurrency(db::Currency{valores[i]});
        // For the first day the three interest fields are not set and remain null, which shows as
        // empty cells and not as 0.
        if (d.conIntereses) {
          // The interest of a day keeps its fractions of a cent.
          intsD->SetAsFloat(d.intsD);
          intsH->SetAsFloat(d.intsH);
          intsT->SetAsFloat(d.intsT);
        }
        caja_.Post();
      }
      // Back to the first day, so that the grids open at the top and the calendar shows the start
      // of the projection.
      caja_.First();
    } catch (...) {
      caja_.EnableControls();
      throw;
    }
    caja_.EnableControls();
  });
  // The colours come from dias_, which changed without the grids knowing, so they are asked to
  // work out their styles again.
  rejillaDatos_->RefreshCellStyles();
  rejillaIntereses_->RefreshCellStyles();
  grafico_->Refresh();
}

// Writes the statistics to the labels by object name. A name that matches no label is passed over
// in silence, so renaming a label means changing its entry here as well.
void TFormCashFlow::MuestraEstadistica() {
  const TEstadisticaCaja& e = estadistica_;
  auto pon = [this](const char* nombre, const std::string& texto) {
    if (auto* l = findChild<QLabel*>(QString::fromLatin1(nombre)))
      l->setText(QString::fromStdString(texto));
  };
  pon("LabelDiasTotales", TCalculoCashFlow::TextoDias(e.dias));
  pon("LabelDiasPositivos", TCalculoCashFlow::TextoDias(e.positivos));
  pon("LabelDiasNegativos", TCalculoCashFlow::TextoDias(e.negativos));
  pon("LabelDiasCero", TCalculoCashFlow::TextoDias(e.cero));
  pon("LabelMayorPositivo", TCalculoCashFlow::TextoDia(e.mayorPositivo));
  pon("LabelMayorNegativo", TCalculoCashFlow::TextoDia(e.mayorNegativo));
  pon("LabelMayorIngresos", TCalculoCashFlow::TextoDia(e.mayorIngresos));
  pon("LabelMayorPagos", TCalculoCashFlow::TextoDia(e.mayorPagos));
  pon("LabelPeriodoPositivo", TCalculoCashFlow::TextoPeriodo(e.periodoPositivo));
  pon("LabelPeriodoNegativo", TCalculoCashFlow::TextoPeriodo(e.periodoNegativo));
  pon("LabelTotalH", TCalculoCashFlow::TextoTotal(e.totalH));
  pon("LabelTotalD", TCalculoCashFlow::TextoTotal(e.totalD));
  pon("LabelTotalPeriodo", TCalculoCashFlow::TextoNeto(e));
  // The colour follows the sign of the rounded net, the same one that chooses the letter H or D in
  // the text; a net shown as 0 is black and has no letter.
  if (auto* l = findChild<QLabel*>(QStringLiteral("LabelTotalPeriodo")))
    l->setStyleSheet(e.signoNeto > 0   ? QStringLiteral("font-weight: bold; color: navy;")
                     : e.signoNeto < 0 ? QStringLiteral("font-weight: bold; color: red;")
                                       : QStringLiteral("font-weight: bold; color: black;"));
}

void TFormCashFlow::MuestraDiaActual() {
  // With no current row there is no day to show, and the calendar keeps the one it has.
  if (!calendario_ || !caja_.Active() || caja_.IsEmpty()) return;
  const QDate hoy = AFecha(caja_.FieldByName("Fecha")->AsDateTime());
  if (calendario_->selectedDate() != hoy) {
    // Setting the date would emit selectionChanged, which is connected to this same method; the
    // blocker stops that round trip.
    const QSignalBlocker bloqueo(calendario_);
    calendario_->setSelectedDate(hoy);
  }
}

void TFormCashFlow::CalendarioPulsado(const QDate& fecha) {
  if (!dias_.empty()) {
    const TDateTime d = DeFecha(fecha);
    // The row offset is the distance in days from the first one: with a start on 1 January, a
    // click on 20 January gives 19, and MoveBy(19) from the first row reaches it. This needs
    // exactly one row per day, in date order.
    const long i = std::lround(d - dias_.front().fecha);
    if (i >= 0 && i < static_cast<long>(dias_.size()))
      RunDataAction([&] {
        caja_.First();
        caja_.MoveBy(static_cast<int>(i));
      });
  }
  // A click outside the projected days moves no row, and this call puts the calendar back on the
  // current one.
  MuestraDiaActual();
}

void TFormCashFlow::TipoGrafico() {
  // The dialog is given the chart itself, so it works on the one the page shows.
  TFormTipoGrafico dialogo(grafico_, this);
  dialogo.ShowModal();
}

void TFormCashFlow::Imprime(bool pantalla) {
  namespace rp = quintaral::report;
  rp::TReport informe;
  // The pipeline reads the rows through dsCaja_, so the listing has the days of the last
  // calculation; changes in the editors count only after Calcula. Its name "Caja" is the one
  // passed to InformeCashFlow below and must match.
  rp::TDataSetPipeline datos("Caja", "Caja", &dsCaja_);
  informe.AddPipeline(&datos);
  InformeCashFlow(informe, "Caja", DM->EmpresaActiva);
  PreparaInforme(informe, pantalla ? "Screen" : "Printer");
  // The grids stay as they are while the listing walks the days.
  caja_.DisableControls();
  try {
    rp::PrintReport(informe);
  } catch (const std::exception& error) {
    // A printing error ends in a message and goes no further, so the EnableControls after it is
    // still reached.
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(error.what()), TMsgDlgType::mtError,
               mbOK, this);
  }
  caja_.EnableControls();
}

}  // namespace quarix::app
