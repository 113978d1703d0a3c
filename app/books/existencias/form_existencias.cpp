/*
 * Edits the year's stock row on five tab pages built by one loop. The edits are bound to the
 * fields of DM->Existencias, while the variations are plain labels, filled from the row when its
 * data changes and from the typed text in between. The constructor builds and connects the
 * controls; the first showEvent opens the row for editing and applies each page's criterion.
 * Activities are numbered 1 to 5 and the page array from 0, so paginas[n - 1] belongs to activity
 * n.
 */
#include "app/books/existencias/form_existencias.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/books/common/botones_edicion.h"
#include "app/books/existencias/variacion_existencias.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/db/format_routines.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"

namespace quarix::app {

namespace {

constexpr int kIconoExistencias = 13;
const char* const kEtiquetas[] = {"Existencias Iniciales.......", "Primer Trimestre.............",
                                  "Segundo Trimestre..........", "Tercer Trimestre..............",
                                  "Existencias Finales............"};
const char* const kCampos[] = {"Iniciales", "A1T", "A2T", "A3T", "Finales"};

// Activity 1 keeps the bare field name and the others append their number: A1T is the first
// quarter of activity 1, A1T3 that of activity 3.
std::string Sufijo(int actividad) {
  return actividad == 1 ? std::string() : std::to_string(actividad);
}

}  // namespace

TFormExistencias::TFormExistencias(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormExistencias"), QStringLiteral("FormExistencias"),
                   &DM->Existencias, padre) {
  SetCaption(QStringLiteral("Control de Existencias"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Control de Existencias"), kIconoExistencias));
  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  lay->addWidget(paginas_, 1);
  db::TDataSource* ds = &DM->DS_Existencias;
  for (int n = 1; n <= 5; ++n) {
    const std::string s = Sufijo(n);
    const QString qs = QString::fromStdString(s);
    // paginas is the array with the controls of each page, paginas_ the tab widget that shows
    // them; the handlers reach the controls through the array.
    TPagina& p = paginas[n - 1];
    auto* hoja = new QWidget;
    auto* lh = new QVBoxLayout(hoja);
    auto* nombre = new QHBoxLayout;
    nombre->addWidget(new QLabel(QStringLiteral("Actividad:")));
    auto* nombreActividad = new QLabel(QString::fromStdString(DM->NombreActividad[n]));
    nombreActividad->setObjectName(QStringLiteral("LabelActividad") + QString::number(n));
    nombreActividad->setStyleSheet(QStringLiteral("font-weight: bold; color: navy;"));
    nombre->addWidget(nombreActividad, 1);
    lh->addLayout(nombre);
    p.criterio = new TDBRadioGroup(hoja);
    p.criterio->setObjectName(QStringLiteral("RadioCriterio") + QString::number(n));
    p.criterio->setTitle(QStringLiteral(" Criterio de imputación "));
    p.criterio->SetItems({QStringLiteral("Trimestral"), QStringLiteral("Anual")});
    p.criterio->SetColumns(2);
    // The stored values follow the order of the items, so ItemIndex 0 means quarterly in
    // ReglaCriterio and VariacionesTecleadas.
    p.criterio->SetValues({QStringLiteral("0"), QStringLiteral("1")});
    p.criterio->SetDataSource(ds);
    p.criterio->SetDataField(QStringLiteral("Criterio") + qs);
    lh->addWidget(p.criterio);
    auto* g = new QGridLayout;
    auto* titulo = new QLabel(QStringLiteral("VARIACIÓN DE EXISTENCIAS"));
    titulo->setAlignment(Qt::AlignCenter);
    g->addWidget(titulo, 0, 2, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("TRIMESTRAL")), 1, 2, Qt::AlignRight);
    g->addWidget(new QLabel(QStringLiteral("ACUMULADA")), 1, 3, Qt::AlignRight);
    for (int i = 0; i < 5; ++i) {
      auto* e = new TDBEdit(hoja);
      e->setObjectName(QStringLiteral("Edit") + QString::fromLatin1(kCampos[i]) + qs);
      e->SetDataSource(ds);
      e->SetDataField(QString::fromLatin1(kCampos[i]) + qs);
      e->setAlignment(Qt::AlignRight);
      e->setMinimumWidth(130);
      p.existencias[i] = e;
      // textEdited answers to the user's keys and not to setText, so an edit refreshed from the
      // row does not start a computation from its text.
      connect(e, &QLineEdit::textEdited, this, [this, n] { VariacionesTecleadas(n); });
      g->addWidget(new QLabel(QString::fromUtf8(kEtiquetas[i])), i + 2, 0);
      g->addWidget(e, i + 2, 1);
      // The opening stock is what the other amounts are measured against and has no variation of
      // its own. The label arrays are therefore one shorter than the edits: edit i goes with label
      // i - 1.
      if (i == 0) continue;
      const QString q = QString::number(i);
      auto var = [&](const QString& campo) {
        auto* t = new QLabel(hoja);
        t->setObjectName(QStringLiteral("Label") + campo);
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        t->setMinimumWidth(110);
        t->setFrameShape(QFrame::StyledPanel);
        return t;
      };
      p.trimestral[i - 1] = var(QStringLiteral("VarP") + q + QStringLiteral("T") + qs);
      p.acumulada[i - 1] = var(QStringLiteral("Var") + q + QStringLiteral("T") + qs);
      g->addWidget(p.trimestral[i - 1], i + 2, 2);
      g->addWidget(p.acumulada[i - 1], i + 2, 3);
    }
    g->setColumnStretch(4, 1);
    lh->addLayout(g);
    lh->addStretch(1);
    paginas_->addTab(hoja, QStringLiteral(" Actividad %1 ").arg(n));
    connect(p.criterio, &TRadioGroup::ItemIndexChanged, this, [this, n] { ReglaCriterio(n); });
  }
  lay->addLayout(BotonesGrabarSalir(
      this, [this] { Grabar(); }, [this] { Salir(); }));

  // The variation labels are not bound to fields, so this extra source listens to the table and
  // refreshes them on each data change.
  vigilante_.OnDataChange = [this](db::TDataSource*, db::TField*) { MuestraVariaciones(); };
  vigilante_.SetDataSet(&DM->Existencias);

  // Amounts in the year's format: whole pesetas or cents.
  TQuarixTable& t = DM->Existencias;
  for (int n = 1; n <= 5; ++n) {
    const std::string s = Sufijo(n);
    for (const char* c : kCampos)
      if (db::TField* f = t.FindField(c + s)) f->SetDisplayFormat(DM->FormatoImporte);
    for (int q = 1; q <= 4; ++q)
      for (const char* v : {"Var", "VarP"})
        if (db::TField* f = t.FindField(v + std::to_string(q) + "T" + s))
          f->SetDisplayFormat(DM->FormatoImporte);
  }
}

void TFormExistencias::showEvent(QShowEvent* evento) {
  TFormEdicion::showEvent(evento);
  // A window can be shown again after being hidden. The row is opened on the first showing alone,
  // so a later one does not cancel an edit in progress.
  if (preparado_) return;
  preparado_ = true;
  RunDataAction([] {
    TQuarixTable& t = DM->Existencias;
    // A pending edit is dropped before the refresh, so that the window starts from the stored row.
    if (t.State() != db::dsBrowse) t.Cancel();
    t.Refresh();
    // The year keeps one row; the first opening starts it.
    if (t.IsEmpty())
      t.Append();
    else
      t.Edit();
  });
  for (int n = 1; n <= 5; ++n) {
    // Page 1 is open whatever HayActividad says; the other pages depend on their activity.
    paginas_->setTabEnabled(n - 1, n == 1 || DM->HayActividad[n]);
    ReglaCriterio(n);
  }
  paginas_->setCurrentIndex(0);
  MuestraVariaciones();
}

void TFormExistencias::MuestraVariaciones() {
  TQuarixTable& t = DM->Existencias;
  if (!t.Active()) return;
  for (int n = 1; n <= 5; ++n) {
    const std::string s = Sufijo(n);
    const TPagina& p = paginas[n - 1];
    for (int q = 1; q <= 4; ++q) {
      const std::string c = std::to_string(q) + "T" + s;
      db::TField* var = t.FindField("Var" + c);
      db::TField* varP = t.FindField("VarP" + c);
      // A variation whose field is not in the table shows as blank.
      p.acumulada[q - 1]->setText(var ? QString::fromStdString(var->DisplayText()) : QString());
      p.trimestral[q - 1]->setText(varP ? QString::fromStdString(varP->DisplayText()) : QString());
    }
  }
}

void TFormExistencias::VariacionesTecleadas(int actividad) {
  const TPagina& p = paginas[actividad - 1];
  std::array<std::string, 5> textos;
  // The texts are taken from the edits because the field does not hold the key just typed.
  for (int i = 0; i < 5; ++i) textos[i] = p.existencias[i]->text().toStdString();
  const auto var = VariacionesEnCurso(p.criterio->ItemIndex() == 0, textos);
  // An empty entry leaves its label alone: under the annual criterion typing moves just the fourth
  // label.
  for (int q = 0; q < 4; ++q)
    if (var[q])
      p.acumulada[q]->setText(QString::fromStdString(db::FormatFloat(DM->FormatoImporte, *var[q])));
}

void TFormExistencias::ReglaCriterio(int actividad) {
  const TPagina& p = paginas[actividad - 1];
  const bool trimestral = p.criterio->ItemIndex() == 0;
  // Indexes 0 and 4 are the opening and closing stock, which both criteria need; the annual one
  // closes the three quarters between them.
  for (int i = 1; i <= 3; ++i) p.existencias[i]->setEnabled(trimestral);
  for (int q = 0; q < 4; ++q) p.trimestral[q]->setEnabled(trimestral);
  // The fourth accumulated variation is left out because closing less opening stock has a meaning
  // under the annual criterion too.
  for (int q = 0; q < 3; ++q) p.acumulada[q]->setEnabled(trimestral);
}

void TFormExistencias::Salir() {
  RunDataAction([] {
    TQuarixTable& t = DM->Existencias;
    // Cancelling before the modal result is set means that no edit is pending when the window
    // closes.
    if (t.State() == db::dsEdit || t.State() == db::dsInsert) t.Cancel();
  });
  SetModalResult(mrCancel);
}

}  // namespace quarix::app
