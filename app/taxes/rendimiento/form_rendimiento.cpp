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

#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "platform/db/format_routines.h"

namespace quarix::app {

namespace {

constexpr int kIconoRendimiento = 12;
constexpr int kTabAnual = 4;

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

class TCursorEspera {
 public:
  TCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TCursorEspera() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

TFormRendimiento::TFormRendimiento(QWidget* padre)
    : TForm(QStringLiteral("TFormRendimiento"), QStringLiteral("FormRendimiento"), padre),
      calculo_(std::make_unique<TCalculoRendimiento>()) {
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
  imprimir_->setIcon(QIcon::fromTheme(QStringLiteral("document-print")));
  imprimir_->setText(QStringLiteral("Imprimir"));
  imprimir_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  cerrar_ = new QToolButton(this);
  cerrar_->setObjectName(QStringLiteral("NavigatorButton1"));
  cerrar_->setToolTip(QStringLiteral("Cerrar"));
  cerrar_->setIcon(QIcon::fromTheme(QStringLiteral("window-close")));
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

  connect(tab_, &QTabBar::currentChanged, this, [this] { TabControlChange(); });
  connect(acumulado_, &QCheckBox::toggled, this, [this] { CheckBoxAcumuladoClick(); });
  connect(cero_, &QCheckBox::toggled, this, [this] { TabControlChange(); });
  connect(cerrar_, &QToolButton::clicked, this, [this] { Close(); });
  on_show = [this] { FormShow(); };
}

TFormRendimiento::~TFormRendimiento() = default;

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
  calculo_->Acumulado = acumulado_->isChecked();
  calculo_->VerCeros = cero_->isChecked();
  calculo_->CalculaRendimiento(trimestre);
  Muestra(grid_, false);
}

void TFormRendimiento::CalculaRendimientoAnual() {
  TCursorEspera espera;
  calculo_->Acumulado = acumulado_->isChecked();
  calculo_->VerCeros = cero_->isChecked();
  calculo_->CalculaRendimientoAnual();
  Muestra(gridAnual_, true);
}

void TFormRendimiento::Muestra(QTableWidget* grid, bool anual) {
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
      grid->setItem(r, c, item);
    };
    if (l.vacia) continue;
    celda(0, QString::fromStdString(l.texto), l.negrita, true);
    if (l.titulo) {
      celda(1, QStringLiteral(" "), l.negrita, true);
      continue;
    }
    auto importe = [&](int i) {
      return QString::fromStdString(db::FormatFloat(formato, l.importes[i]));
    };
    if (!anual) {
      celda(1, importe(0), l.negrita, false);
    } else {
      for (int c = 1; c <= 4; ++c) celda(c, importe(c - 1), l.negrita, false);
      celda(5, importe(4), true, true);
    }
  }
}

QString TFormRendimiento::TituloInforme() const {
  static const char* const titulos[] = {"Primer Trimestre", "Segundo Trimestre", "Tercer Trimestre",
                                        "Cuarto Trimestre", "Ejercicio Completo"};
  const int t = tab_->currentIndex();
  QString titulo = QString::fromUtf8(titulos[t < 0 || t > 4 ? 0 : t]);
  if (t > 0)
    titulo += acumulado_->isChecked() ? QStringLiteral(" (Acumulado)")
                                      : QStringLiteral(" (No Acumulado)");
  return titulo;
}

}  // namespace quarix::app
