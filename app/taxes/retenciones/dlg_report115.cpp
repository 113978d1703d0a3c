/*
 * Runs a dialog of two pages over the 'A' withholdings: one shows a quarter and prints the year,
 * the other produces the agency's record. Both share Retenciones and Resumen, and the page shown
 * decides which control gives the quarter. On the official path PreparaOficial must come first, as
 * it fills the Resumen that the sign, the result and EscribeRegistro then use. The steps common to
 * quarterly returns are left to the base class.
 */
#include "app/taxes/retenciones/dlg_report115.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_fechas.h"
#include "app/data/prepara_informe.h"
#include "app/data/tdm.h"
#include "app/taxes/common/carpeta_presentacion.h"
#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/form_datos_aeat.h"
#include "app/taxes/retenciones/facsimil_retenciones.h"
#include "platform/db/field.h"
#include "platform/report/report_model.h"
#include "platform/report/report_printer.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

namespace rp = quintaral::report;

constexpr int kIconoRetenciones = 11;

}  // namespace

TDlgReport115::TDlgReport115(QWidget* padre)
    : TDlgTrimestral(QStringLiteral("TDlgReport115"), QStringLiteral("DlgReport115"), "115", padre),
      Retenciones('A') {
  const QString titulo = QStringLiteral("Modelo 115. Retenciones Arrendamientos");
  SetCaption(titulo);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 8);
  cabecera_ = CreaCabecera(this, titulo, kIconoRetenciones);
  lay->addWidget(cabecera_);
  // The full-size font is kept because SetPagina shrinks the title for the return page and needs
  // the original to start from.
  if (auto* t = cabecera_->findChild<QLabel*>(QStringLiteral("LabelTitulo")))
    fuenteTitulo_ = t->font();

  Notebook1 = new TPageControl(this);
  Notebook1->setObjectName(QStringLiteral("Notebook1"));
  // With the tab bar hidden the user cannot switch pages; the page changes only through SetPagina.
  Notebook1->tabBar()->hide();
  Notebook1->setDocumentMode(true);
  lay->addWidget(Notebook1, 1);

  // The detail page.
  QWidget* detalle = Notebook1->AddPage(QStringLiteral("Detalle"), QStringLiteral("Detalle"));
  auto* ld = new QVBoxLayout(detalle);
  ld->setContentsMargins(8, 4, 8, 0);
  Detalle = CreaDetalleRetenciones(
      detalle, ld, &Retenciones.DSDiario, QStringLiteral("DBGrid1"),
      {{QStringLiteral("Fecha"), 10, QStringLiteral("Fecha"), true},
       {QStringLiteral("Factura"), 12, QStringLiteral("Factura"), true},
       {QStringLiteral("NombreCliente"), 30, QStringLiteral("Cliente"), true},
       {QStringLiteral("Total"), 12, QStringLiteral("Total"), true},
       {QStringLiteral("Retencion"), 11, QStringLiteral("Retencion"), true},
       {QStringLiteral("CuotaRetencion"), 12, QStringLiteral("Cuota"), true}});
  auto* bd = new QHBoxLayout;
  bd->addStretch();
  BtnImprimir = new QPushButton(QIcon(BitmapImprimir()), QStringLiteral("&Imprimir"), detalle);
  BtnImprimir->setObjectName(QStringLiteral("BtnImprimir"));
  BtnCerrar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("&Cerrar"), detalle);
  BtnCerrar->setObjectName(QStringLiteral("BtnCerrar"));
  bd->addWidget(BtnImprimir);
  bd->addWidget(BtnCerrar);
  ld->addLayout(bd);

  // The return page.
  QWidget* modelo = Notebook1->AddPage(QStringLiteral("Modelo"), QStringLiteral("Modelo"));
  auto* lm = new QVBoxLayout(modelo);
  lm->setContentsMargins(12, 6, 12, 0);
  auto* cabeza = new QHBoxLayout;
  auto* etiquetaModelo = new QLabel(QStringLiteral("Modelo"), modelo);
  auto* numeroModelo = new QLabel(QStringLiteral("115"), modelo);
  QFont grande = numeroModelo->font();
  grande.setBold(true);
  grande.setPointSizeF(grande.pointSizeF() * 1.6);
  numeroModelo->setFont(grande);
  cabeza->addWidget(etiquetaModelo);
  cabeza->addWidget(numeroModelo);
  cabeza->addStretch();
  lm->addLayout(cabeza);
  auto* devengo = new QGroupBox(QStringLiteral("Devengo"), modelo);
  auto* fd = new QFormLayout(devengo);
  // The quarter, year, date and official-box controls placed below belong to the base class, and
  // this call has to come before they are added to the layouts.
  CreaControles(devengo, modelo);
  auto* trimestre = new QHBoxLayout;
  trimestre->addWidget(EditTrimestre);
  trimestre->addWidget(LabelTrimestre, 1);
  fd->addRow(QStringLiteral("Ejercicio:"), ComboEjercicio);
  fd->addRow(QStringLiteral("Trimestre:"), trimestre);
  lm->addWidget(devengo);
  lm->addWidget(CheckBoxAEAT);
  auto* fecha = new QHBoxLayout;
  fecha->addWidget(LabelFecha);
  fecha->addWidget(EditFecha);
  fecha->addStretch();
  lm->addLayout(fecha);
  lm->addStretch();
  auto* bm = new QHBoxLayout;
  BtnAceptar = CreaBotones(modelo, bm, QStringLiteral("BtnAceptar"), true, true);
  lm->addLayout(bm);

  EstableceFormatosRetenciones(Retenciones.Diario);
  Detalle.TabControl1->setCurrentIndex(0);
  Detalle.PageControl1->setCurrentIndex(0);
  // The page is set before the first calculation, since Calcula looks at it to choose between the
  // selected tab and EditTrimestre.
  SetPagina(0);
  TabControl1Change();
  // An earlier return's work file is never shown to the print program.
  BorraFicheroTemporal(FicheroTrabajoAEAT());
  Conecta();
  resize(680, 480);

  connect(Detalle.TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
  connect(BtnImprimir, &QPushButton::clicked, this, [this] { BtnImprimirClick(); });
  SetButtonModalResult(BtnCerrar, this, mrCancel);
  // Run when the window is shown and not only set up here, so the controls that depend on the
  // official box match its state at that moment.
  on_show = [this] { CheckBoxAEATClick(); };
}

// The grid is deleted with the child widgets, after the Retenciones member that holds its data
// source, so it is detached while the source still exists.
TDlgReport115::~TDlgReport115() { Detalle.Grid->SetDataSource(nullptr); }

int TDlgReport115::Pagina() const { return Notebook1->currentIndex(); }

// Switches the page and refits the window's size hints and title, but computes nothing: the
// figures stay those of the last calculation.
void TDlgReport115::SetPagina(int pagina) {
  // A value other than 1 opens the detail page, so an out-of-range number cannot leave the
  // notebook without a page.
  Notebook1->setCurrentIndex(pagina == 1 ? 1 : 0);
  for (int p = 0; p < Notebook1->count(); ++p) {
    const bool actual = p == Notebook1->currentIndex();
    // A stacked page counts towards the size hint even when hidden, unless its policy is Ignored.
    // Without this the wide grid of the detail page would keep the return page from shrinking.
    const auto politica = actual ? QSizePolicy::Preferred : QSizePolicy::Ignored;
    Notebook1->widget(p)->setSizePolicy(politica, politica);
  }
  Notebook1->updateGeometry();
  // The return page is shown in a small window: the title is set smaller
  // until it fits there, and the header's width follows it.
  auto* t = cabecera_->findChild<QLabel*>(QStringLiteral("LabelTitulo"));
  if (t == nullptr) return;
  // Starting from the saved font and not the label's present one keeps repeated switches from
  // shrinking the title further, and gives the detail page its full size back.
  QFont f = fuenteTitulo_;
  if (Notebook1->currentIndex() == 1) {
    constexpr int kAnchoModelo = 435;
    // The text may take up to 435 - 16 - 80 = 339 pixels. A title 360 wide loses half a point per
    // turn until it fits or the font is down to 8 points, so the loop ends even if the text never
    // fits.
    while (QFontMetrics(f).horizontalAdvance(t->text()) + 80 > kAnchoModelo - 16 &&
           f.pointSizeF() > 8)
      f.setPointSizeF(f.pointSizeF() - 0.5);
  }
  t->setFont(f);
  t->adjustSize();
  // The same 80 pixels allowed for in the loop are added back: a title 330 wide asks for a header
  // of at least 410.
  cabecera_->setMinimumWidth(t->width() + 80);
}

// With the return page shown and EditTrimestre at 3, the third quarter is computed whatever tab is
// selected. The fields of the detail page are filled in both cases.
TResumenRetenciones TDlgReport115::Calcula() {
  const int q = Pagina() == 1 ? EditTrimestre->value() : Detalle.Trimestre();
  Resumen = Retenciones.Calcula(q);
  Detalle.Muestra(Resumen);
  return Resumen;
}

void TDlgReport115::TabControl1Change() { Calcula(); }

// Both the Imprimir button and, through ImprimeBorrador, the return page without the official box
// end up here.
void TDlgReport115::ImprimeNormal() {
  {
    THourglass reloj;
    const std::array<TResumenRetenciones, 4> ano = Retenciones.CalculaAno(Detalle.Trimestre());
    Report115 = std::make_unique<rp::TReport>();
    ConstruyeReport115(*Report115, ano);
  }
  PreparaInforme(*Report115, "dTScreen");
  try {
    rp::PrintReport(*Report115);
  } catch (const std::exception& error) {
    MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(error.what()), TMsgDlgType::mtError,
               mbOK, this);
  }
  // The rows and figures of the detail page's quarter, as they were.
  Resumen = Retenciones.Calcula(Detalle.Trimestre());
  Detalle.Muestra(Resumen);
}

void TDlgReport115::BtnImprimirClick() { ImprimeNormal(); }

// The quarter comes from EditTrimestre, not from the detail page's tab, as the name is for the
// return being presented.
std::string TDlgReport115::NombrePresentacion() const {
  DM->ReposicionaEmpresaActiva();
  return NombreModelo(CarpetaPresentacion(), EditTrimestre->value());
}

// A quarter with nothing withheld goes on: only a negative amount stops it, and for zero
// SignoResultado gives 0. Resumen is replaced even when the answer is false.
bool TDlgReport115::PreparaOficial(int trimestre) {
  Resumen = Retenciones.Calcula(trimestre);
  // Credit notes larger than the rents: there is nothing the return could
  // declare, and a record with a negative amount would be refused.
  if (Resumen.retenciones < 0) {
    MessageDlg(QStringLiteral("Atención"),
               QStringLiteral("Las retenciones del trimestre suman una cantidad negativa: revise "
                              "los apuntes del trimestre. No se ha generado el modelo 115."),
               TMsgDlgType::mtWarning, mbOK, this);
    return false;
  }
  return true;
}

// The summary is not computed again, so `trimestre` must be the quarter last given to
// PreparaOficial; otherwise the record would carry one quarter's number and another's amounts. The
// result of the writing is shown to the user and returned.
bool TDlgReport115::EscribeRegistro(const TFormDatosAEAT&, int trimestre, TDateTime presentacion) {
  TDatosMod115 d;
  // The open year is held as text, and atoi gives 0 for text that does not start with a number.
  d.ano = std::atoi(DM->EjercicioActivo.c_str());
  d.trimestre = trimestre;
  d.resumen = Resumen;
  d.fechaPresentacion = presentacion;
  return MuestraResultadoAEAT(CalculaAEAT115(d, FicheroTrabajoAEAT()), this);
}

}  // namespace quarix::app
