/*
 * Shows the net income by quarter or for the whole year and prints the view on screen. Tabs and
 * check boxes all lead to TabControlChange, which picks the grid and has TCalculoRendimiento
 * recompute its lines; Muestra then turns those lines into cells. Printing reads the cells back
 * instead of calculating again, so the paper matches the window. The first calculation waits until
 * the window is shown.
 */
#include "app/taxes/rendimiento/form_rendimiento.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/elementos_informe.h"
#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/common/cursor_espera.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "platform/db/format_routines.h"
#include "platform/report/jit_pipeline.h"
#include "platform/report/report_printer.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoRendimiento = 12;
// Must match the position of the annual tab in the constructor's list; the tabs before it, 0 to 3,
// stand for quarters 1 to 4.
constexpr int kTabAnual = 4;

// There is no default case, so a compiler can warn when a colour is added to the enumeration;
// until it is handled, it would come out black.
QColor Color(TColorRendimiento c) {
  switch (c) {
    case TColorRendimiento::Azul:
      return QColor(0, 0, 255);
    case TColorRendimiento::Marino:
      return QColor(0, 0, 128);
    case TColorRendimiento::Rojo:
      return QColor(255, 0, 0);
    case TColorRendimiento::Negro:
      break;
  }
  return QColor(0, 0, 0);
}

// Starts with no rows because Muestra sets the count from the computed lines. Cells cannot be
// edited, as they are the result of a calculation and also the source of the printout.
QTableWidget* Rejilla(QWidget* padre, const QString& nombre, const QStringList& columnas) {
  auto* g = new QTableWidget(0, columnas.size(), padre);
  g->setObjectName(nombre);
  g->setHorizontalHeaderLabels(columnas);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->verticalHeader()->setVisible(false);
  g->verticalHeader()->setDefaultSectionSize(g->fontMetrics().height() + 6);
  return g;
}

}  // namespace

// The calculator is created from the open year and the stock setting of DM, so the data module
// must be ready before the window is built.
TFormRendimiento::TFormRendimiento(QWidget* padre)
    : TForm(QStringLiteral("TFormRendimiento"), QStringLiteral("FormRendimiento"), padre),
      calculo_(std::make_unique<TCalculoRendimiento>(DM->EjercicioAbierto(), DM->Existencias)) {
  SetCaption(QStringLiteral("Determinación del Rendimiento Neto"));
  SetFreeOnClose(true);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(
      CreaCabecera(this, QStringLiteral("Determinación del Rendimiento Neto"), kIconoRendimiento));

  auto* barra = new QHBoxLayout;
  barra->setContentsMargins(6, 4, 6, 4);
  imprimir_ = new QToolButton(this);
  imprimir_->setObjectName(QStringLiteral("BtnImprimir"));
  imprimir_->setToolTip(QStringLiteral("Imprimir"));
  imprimir_->setIcon(QIcon(BitmapImprimir()));
  imprimir_->setText(QStringLiteral("Imprimir"));
  imprimir_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  cerrar_ = new QToolButton(this);
  cerrar_->setObjectName(QStringLiteral("NavigatorButton1"));
  cerrar_->setToolTip(QStringLiteral("Cerrar"));
  cerrar_->setIcon(QIcon(BitmapCerrar()));
  cerrar_->setText(QStringLiteral("Cerrar"));
  cerrar_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  acumulado_ = new QCheckBox(QStringLiteral("Acumulado"), this);
  acumulado_->setObjectName(QStringLiteral("CheckBoxAcumulado"));
  cero_ = new QCheckBox(QStringLiteral("Ver títulos con saldo 0"), this);
  cero_->setObjectName(QStringLiteral("CheckBoxCero"));
  cero_->setChecked(true);
  labelAcumulado_ = new QLabel(this);
  labelAcumulado_->setObjectName(QStringLiteral("LabelAcumulado"));
  QFont negrita = labelAcumulado_->font();
  negrita.setBold(true);
  labelAcumulado_->setFont(negrita);
  // The width is reserved for the longer of the two texts the label can show, so the bar does not
  // shift when the check box is toggled.
  labelAcumulado_->setMinimumWidth(
      QFontMetrics(negrita).horizontalAdvance(QStringLiteral("Saldos Trimestrales")) + 8);
  barra->addWidget(imprimir_);
  barra->addWidget(cerrar_);
  barra->addSpacing(12);
  barra->addWidget(acumulado_);
  barra->addWidget(cero_);
  barra->addStretch();
  barra->addWidget(labelAcumulado_);
  lay->addLayout(barra);

  tab_ = new QTabBar(this);
  tab_->setObjectName(QStringLiteral("TabControl"));
  for (const char* t : {" Primer Trimestre ", " Segundo Trimestre ", " Tercer Trimestre ",
                        " Cuarto Trimestre ", " Resumen Anual "})
    tab_->addTab(QString::fromUtf8(t));
  lay->addWidget(tab_);

  notebook_ = new QStackedWidget(this);
  notebook_->setObjectName(QStringLiteral("Notebook"));
  grid_ = Rejilla(notebook_, QStringLiteral("Grid"),
                  {QStringLiteral("Concepto"), QStringLiteral("Importe")});
  grid_->setColumnWidth(0, 286);
  grid_->setColumnWidth(1, 109);
  gridAnual_ = Rejilla(
      notebook_, QStringLiteral("GridAnual"),
      {QStringLiteral("Concepto"), QStringLiteral("1 Trimestre"), QStringLiteral(" 2 Trimestre"),
       QStringLiteral("3 Trimestre"), QStringLiteral("4 Trimestre"), QStringLiteral("TOTAL")});
  gridAnual_->setColumnWidth(0, 286);
  for (int c = 1; c <= 5; ++c) gridAnual_->setColumnWidth(c, 109);
  notebook_->addWidget(grid_);
  notebook_->addWidget(gridAnual_);
  lay->addWidget(notebook_, 1);
  resize(900, 560);

  // The signals are connected after the widgets are filled. Adding the first tab and ticking cero_
  // also emit signals, which would otherwise start calculations in a half-built window.
  connect(tab_, &QTabBar::currentChanged, this, [this] { TabControlChange(); });
  connect(acumulado_, &QCheckBox::toggled, this, [this] { CheckBoxAcumuladoClick(); });
  connect(cero_, &QCheckBox::toggled, this, [this] { TabControlChange(); });
  connect(imprimir_, &QToolButton::clicked, this, [this] { BtnImprimirClick(); });
  connect(cerrar_, &QToolButton::clicked, this, [this] { Close(); });
  on_show = [this] { FormShow(); };
}

TFormRendimiento::~TFormRendimiento() = default;

// Acts on the first showing alone, so showing the window again keeps the tab the user chose. The
// blocker silences the tab change; without it the year would be computed twice, once by the signal
// and once through CheckBoxAcumuladoClick, which also has to set the label.
void TFormRendimiento::FormShow() {
  if (mostrada_) return;
  mostrada_ = true;
  const QSignalBlocker b(tab_);
  tab_->setCurrentIndex(kTabAnual);
  CheckBoxAcumuladoClick();
}

void TFormRendimiento::CheckBoxAcumuladoClick() {
  if (acumulado_->isChecked()) {
    labelAcumulado_->setText(QStringLiteral("Saldos Acumulados"));
    labelAcumulado_->setStyleSheet(QStringLiteral("color: red;"));
  } else {
    labelAcumulado_->setText(QStringLiteral("Saldos Trimestrales"));
    labelAcumulado_->setStyleSheet(QStringLiteral("color: navy;"));
  }
  TabControlChange();
}

// Recomputes even when the tab is unchanged, because the check boxes and the main window call it
// to refresh the same view. Index 2, for instance, asks for quarter 3.
void TFormRendimiento::TabControlChange() {
  const int t = tab_->currentIndex();
  if (t == kTabAnual) {
    notebook_->setCurrentWidget(gridAnual_);
    CalculaRendimientoAnual();
  } else {
    notebook_->setCurrentWidget(grid_);
    CalculaRendimiento(t + 1);
  }
}

void TFormRendimiento::CalculaRendimiento(int trimestre) {
  TCursorEspera espera;
  // Year and options are copied again before each calculation, since the open year or a check box
  // may have changed while the window, and its calculator, stayed alive.
  calculo_->Ejercicio = DM->EjercicioAbierto();
  calculo_->Acumulado = acumulado_->isChecked();
  calculo_->VerCeros = cero_->isChecked();
  calculo_->CalculaRendimiento(trimestre);
  Muestra(grid_, false);
}

// Uses the same settings as the quarterly view but fills the annual grid, with four quarters and a
// total on each line of amounts. Neither this method nor CalculaRendimiento switches the visible
// page; TabControlChange does that.
void TFormRendimiento::CalculaRendimientoAnual() {
  TCursorEspera espera;
  calculo_->Ejercicio = DM->EjercicioAbierto();
  calculo_->Acumulado = acumulado_->isChecked();
  calculo_->VerCeros = cero_->isChecked();
  calculo_->CalculaRendimientoAnual();
  Muestra(gridAnual_, true);
}

void TFormRendimiento::Muestra(QTableWidget* grid, bool anual) {
  // setRowCount keeps the items of the rows that remain, and blank lines and titles below leave
  // cells unset. Without clearing first, amounts from the previous view would show through in
  // them.
  grid->clearContents();
  const auto& lineas = calculo_->Lineas;
  grid->setRowCount(static_cast<int>(lineas.size()));
  const std::string formato = DM->FormatoImporte;
  for (int r = 0; r < static_cast<int>(lineas.size()); ++r) {
    const TLineaRendimiento& l = lineas[r];
    const QColor color = Color(l.color);
    auto celda = [&](int c, const QString& texto, bool negrita, bool coloreada) {
      auto* item = new QTableWidgetItem(texto);
      QFont f = grid->font();
      f.setBold(negrita);
      item->setFont(f);
      item->setForeground(coloreada ? color : QColor(0, 0, 0));
      if (c > 0) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The grid takes ownership of the item and deletes it when it is cleared or replaced.
      grid->setItem(r, c, item);
    };
    // A blank line keeps its row but gets no items, so code that reads the grid must expect null
    // there.
    if (l.vacia) continue;
    celda(0, QString::fromStdString(l.texto), l.negrita, true);
    // A title has no amounts: column 1 gets a space and, in the annual grid, columns 2 to 5 stay
    // without items.
    if (l.titulo) {
      celda(1, QStringLiteral(" "), l.negrita, true);
      continue;
    }
    auto importe = [&](int i) {
      return QString::fromStdString(db::FormatFloat(formato, l.importes[i]));
    };
    // The quarterly view reads its figure from importes[0]. The annual view reads quarters 1 to 4
    // from importes[0] to importes[3] and the total from importes[4], so that array has to be
    // filled for the view being shown.
    if (!anual) {
      celda(1, importe(0), l.negrita, false);
    } else {
      for (int c = 1; c <= 4; ++c) celda(c, importe(c - 1), l.negrita, false);
      // The total is bold and takes the line's colour, whereas the quarter amounts are black and
      // follow the line's own weight.
      celda(5, importe(4), true, true);
    }
  }
}

QString TFormRendimiento::TituloInforme() const {
  static const char* const titulos[] = {"Primer Trimestre", "Segundo Trimestre", "Tercer Trimestre",
                                        "Cuarto Trimestre", "Ejercicio Completo"};
  const int t = tab_->currentIndex();
  // An index outside the list, such as -1 for no current tab, falls back to the first title.
  QString titulo = QString::fromUtf8(titulos[t < 0 || t > 4 ? 0 : t]);
  // The first quarter gets no suffix, because accumulating from January gives the same period. The
  // second reads "Segundo Trimestre (Acumulado)" or "(No Acumulado)".
  if (t > 0)
    titulo += acumulado_->isChecked() ? QStringLiteral(" (Acumulado)")
                                      : QStringLiteral(" (No Acumulado)");
  return titulo;
}

void TFormRendimiento::BtnImprimirClick() {
  namespace rp = quintaral::report;
  const bool anual = tab_->currentIndex() == kTabAnual;
  QTableWidget* grid = anual ? gridAnual_ : grid_;
  // Five fields are the concept and four quarters, which leaves out the sixth column, TOTAL.
  const int campos = anual ? 5 : 2;
  std::vector<std::string> nombres;
  for (int c = 1; c <= campos; ++c) nombres.push_back("Campo" + std::to_string(c));
  // The report keeps a pointer to this local pipeline, so it must stay alive until PrintReport
  // returns.
  rp::TJITPipeline datos(anual ? "ppSource2" : "ppSource", "ppSource", nombres);
  // Record 0 is the grid's header, so the first detail line is blank.
  datos.SetRecordCount(grid->rowCount() + 1);
  datos.SetOnGetFieldValue([grid](int registro, const std::string& campo) {
    const int fila = registro - 1;
    // The field name carries the column: "Campo3" gives 3 and so grid column 2. Record 1 is grid
    // row 0, and record 0 gives row -1, answered with empty text.
    const int columna = std::stoi(campo.substr(5)) - 1;
    if (fila < 0) return rp::TFieldValue::Text("");
    // Null for blank lines and for the unset cells of titles; these print as empty text.
    const QTableWidgetItem* item = grid->item(fila, columna);
    return rp::TFieldValue::Text(item != nullptr ? item->text().toStdString() : std::string());
  });
  rp::TReport informe;
  informe.name = anual ? "ReportAnual" : "ReportRendimiento";
  informe.document_name = "Determinación del Rendimiento Neto";
  informe.AddPipeline(&datos);
  informe.body.pipeline = datos.name();
  informe.page_header = rp::TBand(rp::TBandKind::PageHeader, 24);
  rp::TItem titulo = EtiquetaInforme(TituloInforme().toStdString(), 0, 0, 196, 12, true);
  titulo.font.family = "Tahoma";
  titulo.color = 0x000080;
  titulo.align = rp::THAlign::Center;
  informe.page_header.items.push_back(titulo);
  const double anchoConcepto = anual ? 84 : 120;
  informe.page_header.items.push_back(
      EtiquetaInforme(anual ? "Concepto" : "Concepto:", 0, 16, anchoConcepto));
  informe.body.detail.items.push_back(CampoInforme("Campo1", 0, 0, anchoConcepto));
  const char* cabeceras[] = {"Trimestre 1º", "Trimestre 2º", "Trimestre 3º", "Trimestre 4º"};
  for (int c = 2; c <= campos; ++c) {
    // Columns are 26 wide and 28 apart. In the summary they start at 86, 114, 142 and 170, so the
    // last ends at 196, the width of the title and the rule. The quarterly view has one, at 122.
    const double x = anchoConcepto + 2 + (c - 2) * 28;
    rp::TItem cab = EtiquetaInforme(anual ? cabeceras[c - 2] : "Importe:", x, 16, 26);
    cab.align = rp::THAlign::Right;
    informe.page_header.items.push_back(cab);
    rp::TItem campo = CampoInforme("Campo" + std::to_string(c), x, 0, 26);
    campo.align = rp::THAlign::Right;
    informe.body.detail.items.push_back(campo);
  }
  informe.page_header.items.push_back(LineaInforme(0, 22, 196));
  informe.body.detail.height_mm = 5;
  PreparaInforme(informe, "Screen");
  // A printing failure is reported here because this runs from a Qt slot, and an exception must
  // not pass through Qt's event loop.
  try {
    rp::PrintReport(informe);
  } catch (const std::exception& error) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(error.what()), TMsgDlgType::mtError,
               mbOK, this);
  }
}

}  // namespace quarix::app
