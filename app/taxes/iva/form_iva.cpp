/*
 * Builds the quarterly VAT window and fills its labels from TCalculoIVA. Picking a tab leads
 * through TabControlChange to CalculaDatos, which runs the calculation on the shared data module
 * and writes the figures into labels found by name. Those names link the two halves: the
 * constructor enters them in valores_ and CalculaDatos looks them up again. The detail button
 * opens a separate modal window on the dates of the selected quarter.
 */
#include "app/taxes/iva/form_iva.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_fechas.h"
#include "app/data/importes_apunte.h"
#include "app/data/tdm.h"
#include "app/taxes/iva/form_detalle_iva.h"
#include "app/common/cabecera_ventana.h"
#include "platform/db/format_routines.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

TFormIVA::TFormIVA(QWidget* parent)
    : TForm(QStringLiteral("TFormIVA"), QStringLiteral("FormIVA"), parent) {
  SetCaption(QStringLiteral("I.V.A."));
  auto* lay = new QVBoxLayout(this);
  auto* cabecera = new QHBoxLayout;
  cabecera->addWidget(CreaCabecera(this, QStringLiteral("I.V.A."), 11), 1);
  auto* ano = new QLabel(QString::fromStdString("Ejercicio " + DM->EjercicioActivo), this);
  ano->setObjectName(QStringLiteral("LabelEjercicio"));
  QFont f = ano->font();
  f.setBold(true);
  ano->setFont(f);
  cabecera->addWidget(ano);
  lay->addLayout(cabecera);

  TabControl = new QTabBar(this);
  TabControl->setObjectName(QStringLiteral("TabControl"));
  // The fourth tab takes its shortcut at the u, which leaves Alt+C to the Cerrar button.
  for (const char* t : {" &Primer Trimestre ", " &Segundo Trimestre ", " &Tercer Trimestre ",
                        " C&uarto Trimestre "})
    TabControl->addTab(QString::fromUtf8(t));
  lay->addWidget(TabControl);

  // One page serves the four quarters: changing tab rewrites the labels and swaps no widget.
  auto* pagina = new QWidget(this);
  pagina->setObjectName(QStringLiteral("PaginaTrimestre"));
  auto* g = new QGridLayout(pagina);
  g->setHorizontalSpacing(18);
  // The grid row being filled. Both lambdas below read it by reference and do not advance it, so
  // the code between blocks has to step it after each finished row.
  int fila = 0;
  const auto titulo = [&](const QString& texto) {
    auto* l = new QLabel(texto, pagina);
    QFont fl = l->font();
    fl.setBold(true);
    l->setFont(fl);
    g->addWidget(l, fila, 0);
    return l;
  };
  // Creates an empty value label and enters it under its name; a label made without this step
  // could not be found by Valor.
  const auto valor = [&](const QString& nombre, int columna) {
    auto* l = new QLabel(pagina);
    l->setObjectName(nombre);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setFrameShape(QFrame::StyledPanel);
    l->setMinimumWidth(110);
    g->addWidget(l, fila, columna);
    valores_[nombre] = l;
  };
  titulo(QStringLiteral("IVA REPERCUTIDO"));
  int c = 1;
  for (const char* t : {"BASE IMPONIBLE", "TIPO %", "CUOTA"}) {
    auto* l = new QLabel(QString::fromUtf8(t), pagina);
    l->setAlignment(Qt::AlignCenter);
    g->addWidget(l, fila, c++);
  }
  ++fila;
  // Rows 1 to 3 are the VAT bands and 4 to 6 the surcharge bands, so Recargo[0] ends in Base4,
  // Tipo4 and Cuota4.
  for (int n = 1; n <= 6; ++n, ++fila) {
    if (n == 1) g->addWidget(new QLabel(QStringLiteral("Régimen General"), pagina), fila, 0);
    if (n == 4) g->addWidget(new QLabel(QStringLiteral("Recargo Equivalencia"), pagina), fila, 0);
    valor(QStringLiteral("Base%1").arg(n), 1);
    valor(QStringLiteral("Tipo%1").arg(n), 2);
    valor(QStringLiteral("Cuota%1").arg(n), 3);
  }
  // The acquisitions are shown without a rate, hence no Tipo7 label.
  g->addWidget(new QLabel(QStringLiteral("Adquisiciones Intracom."), pagina), fila, 0);
  valor(QStringLiteral("Base7"), 1);
  valor(QStringLiteral("Cuota7"), 3);
  ++fila;
  titulo(QStringLiteral("Total Repercutido"));
  valor(QStringLiteral("TotalRep"), 3);
  ++fila;
  // An empty row of 12 pixels separates the blocks; fila++ steps past it.
  g->setRowMinimumHeight(fila++, 12);
  titulo(QStringLiteral("IVA SOPORTADO"));
  ++fila;
  // The texts follow the classes 0 to 4 of Soportado: the third text is class 2, shown in Sop3.
  const char* const soportado[] = {
      "I.V.A. deducible por cuotas soportadas en operaciones interiores",
      "I.V.A. deducible por cuotas satisfechas en las importaciones",
      "I.V.A. deducible en adquisiciones intracomunitarias",
      "Compensaciones Régimen Especial A. G. y P.", "Regularización inversiones"};
  for (int n = 1; n <= 5; ++n, ++fila) {
    // The text spans columns 0 to 2 and leaves column 3 to the amount.
    g->addWidget(new QLabel(QString::fromUtf8(soportado[n - 1]), pagina), fila, 0, 1, 3);
    valor(QStringLiteral("Sop%1").arg(n), 3);
  }
  titulo(QStringLiteral("Total Soportado"));
  valor(QStringLiteral("TotalSop"), 3);
  ++fila;
  g->setRowMinimumHeight(fila++, 12);
  titulo(QStringLiteral("Diferencia"));
  valor(QStringLiteral("Diferencia"), 3);
  g->setColumnStretch(0, 1);
  lay->addWidget(pagina);
  lay->addStretch();

  auto* botones = new QHBoxLayout;
  botones->addStretch();
  BtnDetalle = new QPushButton(QStringLiteral("&Detalle"), this);
  BtnDetalle->setObjectName(QStringLiteral("BtnDetalle"));
  BtnImprimir = new QPushButton(QIcon(BitmapImprimir()), QStringLiteral("&Imprimir"), this);
  BtnImprimir->setObjectName(QStringLiteral("BtnImprimir"));
  BtnImprimir->setToolTip(QStringLiteral("Imprime la ventana actual"));
  BtnCancelar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("&Cerrar"), this);
  BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
  for (QPushButton* b : {BtnDetalle, BtnImprimir, BtnCancelar}) botones->addWidget(b);
  lay->addLayout(botones);

  connect(TabControl, &QTabBar::currentChanged, this, [this] { TabControlChange(); });
  connect(BtnDetalle, &QPushButton::clicked, this, [this] { BtnDetalleClick(); });
  connect(BtnImprimir, &QPushButton::clicked, this, [this] { PrintWindowPicture(this); });
  connect(BtnCancelar, &QPushButton::clicked, this, [this] { Close(); });
  SetFreeOnClose(true);
  // Adding the first tab selected it before the signal was connected, so the first quarter is
  // calculated by an explicit call.
  TabControlChange();
  DM->Diario.Refresh();
}

TFormIVA::~TFormIVA() = default;

// Answers null for an unknown name. The labels belong to the page; the map only points at them.
QLabel* TFormIVA::Valor(const QString& nombre) const {
  const auto i = valores_.find(nombre);
  return i == valores_.end() ? nullptr : i->second;
}

// Tabs count from 0 and quarters from 1.
void TFormIVA::TabControlChange() { CalculaDatos(TabControl->currentIndex() + 1); }

void TFormIVA::CalculaDatos(int trimestre) {
  try {
    Calculo.CalculaDatos(*DM, trimestre);
  } catch (const EImporteApunte& e) {
    // No figure of the quarter is shown beside the damaged row's name.
    for (const auto& [nombre, etiqueta] : valores_) etiqueta->clear();
    MessageDlg(QStringLiteral("Atención:"), QString::fromStdString(e.what()),
               TMsgDlgType::mtError, mbOK, this);
    // Leaving here keeps the labels blank. Calculo may now mix figures of two runs, so it must not
    // be read until a calculation succeeds.
    return;
  }
  // A name without a label is passed over silently, so a misspelt name shows up as a figure that
  // stays blank.
  const auto pon = [this](const QString& nombre, double v) {
    if (QLabel* l = Valor(nombre))
      l->setText(QString::fromStdString(db::FormatFloat(DM->FormatoImporte, v)));
  };
  for (int b = 0; b < 3; ++b) {
    pon(QStringLiteral("Base%1").arg(b + 1), Calculo.IVA[b].Base);
    pon(QStringLiteral("Tipo%1").arg(b + 1), Calculo.IVA[b].Tipo);
    pon(QStringLiteral("Cuota%1").arg(b + 1), Calculo.IVA[b].Cuota);
    pon(QStringLiteral("Base%1").arg(b + 4), Calculo.Recargo[b].Base);
    // Rates always show two decimals, even in a peseta year.
    if (QLabel* l = Valor(QStringLiteral("Tipo%1").arg(b + 4)))
      l->setText(QString::fromStdString(db::FormatFloat(",0.00", Calculo.Recargo[b].Tipo)));
    // This comes after pon has written the same label in the amount format, so the two-decimal
    // text is the one that stays.
    if (QLabel* l = Valor(QStringLiteral("Tipo%1").arg(b + 1)))
      l->setText(QString::fromStdString(db::FormatFloat(",0.00", Calculo.IVA[b].Tipo)));
    pon(QStringLiteral("Cuota%1").arg(b + 4), Calculo.Recargo[b].Cuota);
  }
  pon(QStringLiteral("Base7"), Calculo.AdquisicionesIntracom.Base);
  pon(QStringLiteral("Cuota7"), Calculo.AdquisicionesIntracom.Cuota);
  pon(QStringLiteral("TotalRep"), Calculo.TotalRepercutido);
  for (int s = 0; s < 5; ++s) pon(QStringLiteral("Sop%1").arg(s + 1), Calculo.Soportado[s]);
  pon(QStringLiteral("TotalSop"), Calculo.TotalSoportado);
  pon(QStringLiteral("Diferencia"), Calculo.Diferencia);
}

void TFormIVA::BtnDetalleClick() {
  const std::string q = std::to_string(TabControl->currentIndex() + 1);
  const std::string desde = FechaFiltro(InicioTrimestre(q)), hasta = FechaFiltro(FinTrimestre(q));
  // The unique_ptr destroys the window on either way out, which also takes it off this form's
  // children.
  auto detalle = std::make_unique<TFormDetalleIVA>(this);
  detalle->Filtra(desde, hasta);
  // Asked after Filtra, so that the answer concerns the quarter and not the whole book.
  if (!detalle->HayRegistros()) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("No hay ningún registro en el rango seleccionado"),
               TMsgDlgType::mtWarning, mbOK, this);
    return;
  }
  detalle->ShowModal();
}

}  // namespace quarix::app
