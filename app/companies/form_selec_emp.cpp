/*
 * Shows the companies and their years in a tree and opens the chosen year through the shared data
 * module. The constructor builds the controls, fills the tree and ties its signals to one rule:
 * the accept button needs a year as the selection. Accepting looks up the level and the currency,
 * closes the open company, opens the chosen one and ends with mrOk, after which the caller reads
 * the choice from the accessors.
 */
#include "app/companies/form_selec_emp.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/companies/arbol_empresas.h"
#include "app/companies/estado_acceso.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/tree_view.h"
#include "platform/ui/desktop_services.h"

namespace quarix::app {

TFormSelecEmp::TFormSelecEmp(QWidget* parent)
    : TForm(QStringLiteral("TFormSelecEmp"), QStringLiteral("FormSelecEmp"), parent) {
  SetCaption(QStringLiteral("Selección de Empresa y Ejercicio"));
  auto* lay = new QVBoxLayout(this);
  auto* herramientas = new QHBoxLayout;
  auto* expandir = new QToolButton(this);
  expandir->setObjectName(QStringLiteral("ToolButtonExpandir"));
  expandir->setText(QStringLiteral("Expandir "));
  auto* contraer = new QToolButton(this);
  contraer->setObjectName(QStringLiteral("ToolButtonContraer"));
  contraer->setText(QStringLiteral(" Contraer "));
  herramientas->addWidget(expandir);
  herramientas->addWidget(contraer);
  herramientas->addStretch(1);
  lay->addLayout(herramientas);
  arbol_ = new TTreeView(this);
  arbol_->setObjectName(QStringLiteral("TreeView1"));
  arbol_->setHeaderHidden(true);
  lay->addWidget(arbol_);
  lay->addLayout(CreaEstadoAcceso(this));
  auto* botones = new QHBoxLayout;
  aceptar_ = new QPushButton(QStringLiteral("&Aceptar"), this);
  aceptar_->setObjectName(QStringLiteral("BitBtnAceptar"));
  auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancelar->setObjectName(QStringLiteral("BitBtnCancelar"));
  auto* ayuda = new QPushButton(QStringLiteral("A&yuda"), this);
  ayuda->setObjectName(QStringLiteral("BitBtnAyuda"));
  botones->addWidget(aceptar_);
  botones->addWidget(cancelar);
  botones->addWidget(ayuda);
  lay->addLayout(botones);
  connect(aceptar_, &QPushButton::clicked, this, [this] { BitBtnAceptarClick(); });
  SetButtonModalResult(cancelar, this, mrCancel);
  connect(ayuda, &QPushButton::clicked, this, [] { ShowHelp(TApplication::HelpFile(), 0); });
  connect(expandir, &QToolButton::clicked, this, [this] { Expandir(); });
  connect(contraer, &QToolButton::clicked, this, [this] { Contraer(); });
  connect(arbol_, &QTreeWidget::currentItemChanged, this, [this] { ActualizaAceptar(); });
  // Double-clicking a company row must not accept, so the button's state, already tied to the
  // selection, decides.
  connect(arbol_, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (aceptar_->isEnabled()) BitBtnAceptarClick();
  });
  CargaArbolEmpresas(arbol_, TEstiloArbol::Seleccion);
  ActualizaAceptar();
  resize(420, 420);
}

void TFormSelecEmp::ActualizaAceptar() { aceptar_->setEnabled(SeleccionArbol(arbol_).esEjercicio); }

void TFormSelecEmp::Expandir() {
  arbol_->expandAll();
  ActualizaAceptar();
}

void TFormSelecEmp::Contraer() {
  arbol_->collapseAll();
  // Turned off outright, whatever row is current; it comes back when the current row changes to a
  // year or Expandir runs with one selected.
  aceptar_->setEnabled(false);
}

void TFormSelecEmp::BitBtnAceptarClick() {
  const TSeleccionArbol s = SeleccionArbol(arbol_);
  if (!s.esEjercicio) return;
  THourglass reloj;
  TQuarixTable& e = DM->Empresas;
  TQuarixTable& j = DM->Ejercicios;
  const std::string empresa = s.empresa.toStdString(), ejercicio = s.ejercicio.toStdString();
  nivel_ = 0;
  // A company that is not found leaves the level at 0, and a missing year leaves the currency
  // empty; neither stops the opening.
  if (e.Locate("NOMBRE", db::Variant(empresa), 0)) nivel_ = e.FieldByName("NIVEL")->AsInteger();
  // FindKey matches its values against the active index, company then year, so the index is set
  // first.
  j.SetIndexName("EMPEJER");
  moneda_.clear();
  if (j.FindKey({db::Variant(empresa), db::Variant(ejercicio)}))
    moneda_ = QString::fromStdString(j.FieldByName("MONEDA")->AsString());
  DM->CierraEmpresa();
  // When the year does not open, the dialog stays up without mrOk, and empresa_ and ejercicio_
  // keep their former values.
  if (!DM->AbreEmpresa(empresa, ejercicio)) return;
  empresa_ = s.empresa;
  ejercicio_ = s.ejercicio;
  SetModalResult(mrOk);
}

}  // namespace quarix::app
