/*
 * Builds the quarter tabs and the two pages under them, and fills the three read-only fields from
 * a summary. CreaDetalleRetenciones hands back plain pointers to widgets that their Qt parents
 * own. It connects no signal, so the dialog itself must react to a tab change by reading
 * Trimestre, computing the figures and passing them to Muestra.
 */
#include "app/taxes/retenciones/detalle_retenciones.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QVBoxLayout>

#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/ui/controls/page_control.h"

namespace quarix::app {

namespace {

QLineEdit* Campo(QWidget* padre, const char* nombre) {
  auto* e = new QLineEdit(padre);
  e->setObjectName(QString::fromLatin1(nombre));
  e->setReadOnly(true);
  e->setAlignment(Qt::AlignRight);
  e->setMaximumWidth(140);
  return e;
}

QString Importe(double x) { return QString::fromStdString(db::FormatFloat(DM->FormatoImporte, x)); }

}  // namespace

// Relies on the four tabs having been added in calendar order: index 0 gives quarter 1, index 3
// gives 4.
int TDetalleRetenciones::Trimestre() const { return TabControl1->currentIndex() + 1; }

void TDetalleRetenciones::Muestra(const TResumenRetenciones& r) {
  EditPerceptores->setText(QString::number(r.perceptores));
  EditBase->setText(Importe(r.Base()));
  EditRetenciones->setText(Importe(r.Retenciones()));
}

// `fuente` is only pointed to by the grid, so the caller must detach it with
// SetDataSource(nullptr) if the source is destroyed before the widgets are.
TDetalleRetenciones CreaDetalleRetenciones(QWidget* padre, QVBoxLayout* lay,
                                           db::TDataSource* fuente, const QString& nombreGrid,
                                           std::vector<TGridColumn> columnas) {
  TDetalleRetenciones d;
  d.TabControl1 = new QTabBar(padre);
  d.TabControl1->setObjectName(QStringLiteral("TabControl1"));
  d.TabControl1->setExpanding(false);
  for (const char* t :
       {" Primer Trimestre ", " Segundo Trimestre ", " Tercer Trimestre ", " Cuarto Trimestre "})
    d.TabControl1->addTab(QString::fromUtf8(t));
  lay->addWidget(d.TabControl1);

  d.PageControl1 = new TPageControl(padre);
  d.PageControl1->setObjectName(QStringLiteral("PageControl1"));
  QWidget* declaracion =
      d.PageControl1->AddPage(QStringLiteral("TabSheet1"), QStringLiteral(" Declaración "));
  auto* v = new QVBoxLayout(declaracion);
  auto* titulo = new QLabel(QStringLiteral("RETENCIONES E INGRESOS A CUENTA"), declaracion);
  QFont negrita = titulo->font();
  negrita.setBold(true);
  titulo->setFont(negrita);
  v->addWidget(titulo);
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignLeft);
  d.EditPerceptores = Campo(declaracion, "EditPerceptores");
  d.EditBase = Campo(declaracion, "EditBase");
  d.EditRetenciones = Campo(declaracion, "EditRetenciones");
  form->addRow(QStringLiteral("Nº de perceptores"), d.EditPerceptores);
  form->addRow(QStringLiteral("Base de las retenciones e ingresos a cuenta"), d.EditBase);
  form->addRow(QStringLiteral("Retenciones e ingresos a cuenta"), d.EditRetenciones);
  v->addLayout(form);
  v->addStretch();

  QWidget* detalle =
      d.PageControl1->AddPage(QStringLiteral("TabSheet2"), QStringLiteral(" Detalle Perceptores "));
  auto* g = new QVBoxLayout(detalle);
  d.Grid = new TDBGrid(detalle);
  d.Grid->setObjectName(nombreGrid);
  d.Grid->SetColumns(std::move(columnas));
  d.Grid->SetReadOnly(true);
  d.Grid->SetDataSource(fuente);
  g->addWidget(d.Grid);
  // The stretch of 1 gives the spare height to the pages, so the grid grows with the window while
  // the tabs keep their height.
  lay->addWidget(d.PageControl1, 1);
  return d;
}

// The table must already have its fields, BaseTotal included, which is not stored but added by
// PreparaDiarioRetenciones.
void EstableceFormatosRetenciones(TQuarixTable& diario) {
  for (const char* n : {"Total", "BaseTotal", "CuotaRetencion"})
    diario.FieldByName(n)->SetDisplayFormat(DM->FormatoImporte);
  // The rate has its own two-decimal format, so a change to FormatoImporte leaves it alone.
  diario.FieldByName("Retencion")->SetDisplayFormat(",0.00");
}

}  // namespace quarix::app
