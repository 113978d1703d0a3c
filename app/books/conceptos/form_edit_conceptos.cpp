/*
 * Edits one concept directly on the current row of DM->Conceptos, which the caller has already put
 * in insert or edit state. The text fields and check boxes are bound to the data source, but the
 * type list is a plain combo, so MuestraTipo copies the stored letter into it and CambiaTipo
 * writes the chosen one back. Both end in ReglaTipo, which lets only expenses be deductible.
 * Leaving through Salir undoes the pending insert or edit.
 */
#include "app/books/conceptos/form_edit_conceptos.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/books/common/botones_edicion.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"

namespace quarix::app {

namespace {

constexpr int kIconoConceptos = 3;
// The items of "Tipo:" and what each stores.
const char* const kTipos[] = {"I", "G", "B"};
// Position of "G" in kTipos, and so of "Gasto" in the combo.
constexpr int kGasto = 1;

}  // namespace

TFormEditConceptos::TFormEditConceptos(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormEditConceptos"), QStringLiteral("FormEditConceptos"),
                   &DM->Conceptos, padre) {
  SetCaption(QStringLiteral("Edición de conceptos"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(
      CreaCabecera(this, QStringLiteral("Conceptos para Ingresos y Gastos"), kIconoConceptos));
  auto* form = new QFormLayout;
  auto edit = [this](const char* nombre, const char* campo) {
    auto* e = new TDBEdit(this);
    e->setObjectName(QString::fromLatin1(nombre));
    e->SetDataSource(&DM->DS_Conceptos);
    e->SetDataField(QString::fromLatin1(campo));
    return e;
  };
  codigo_ = edit("EditCodigo", "Codigo");
  codigo_->SetCharCase(TEditCharCase::ecUpperCase);
  codigo_->setMaximumWidth(60);
  descripcion_ = edit("EditDescripcion", "Descripcion");
  descripcion_->setMinimumWidth(300);
  tipo_ = new QComboBox(this);
  tipo_->setObjectName(QStringLiteral("ComboTipo"));
  // These texts must keep the order of kTipos, because the combo's index is used to look up the
  // stored letter.
  tipo_->addItems(
      {QStringLiteral("Ingreso"), QStringLiteral("Gasto"), QStringLiteral("Bienes de Inversión")});
  auto check = [this](const char* nombre, const QString& texto, const char* campo) {
    auto* c = new TDBCheckBox(this);
    c->setObjectName(QString::fromLatin1(nombre));
    c->setText(texto);
    c->SetDataSource(&DM->DS_Conceptos);
    c->SetDataField(QString::fromLatin1(campo));
    return c;
  };
  deducible_ = check("CheckDeducible", QStringLiteral("Deducible"), "Deducible");
  iva_ = check("CheckIVA", QStringLiteral("Solicitar datos de I.V.A."), "IVA");
  form->addRow(QStringLiteral("Código:"), codigo_);
  form->addRow(QStringLiteral("Descripción:"), descripcion_);
  form->addRow(QStringLiteral("Tipo:"), tipo_);
  form->addRow(QString(), deducible_);
  form->addRow(QString(), iva_);
  lay->addLayout(form);
  lay->addLayout(BotonesGrabarSalir(
      this, [this] { Grabar(); }, [this] { Salir(); }));
  // The activated signal comes only from a choice by the user, so the setCurrentIndex in
  // MuestraTipo does not write to the row.
  connect(tipo_, &QComboBox::activated, this, [this](int i) { CambiaTipo(i); });

  // Each condition returns true when the value is missing, and carries the message and the control
  // that belong to it.
  AnadeComprobacion({[] { return DM->Conceptos.FieldByName("Codigo")->AsString().empty(); },
                     QStringLiteral("El campo <Código> es obligatorio"), codigo_});
  AnadeComprobacion({[] { return DM->Conceptos.FieldByName("Descripcion")->AsString().empty(); },
                     QStringLiteral("Por favor, introduzca la descripción del concepto"),
                     descripcion_});
  // The index is -1 when the stored Tipo is none of the three letters, as MuestraTipo leaves it.
  AnadeComprobacion({[this] { return tipo_->currentIndex() < 0; },
                     QStringLiteral("Seleccione el tipo de concepto"), tipo_});
}

void TFormEditConceptos::showEvent(QShowEvent* evento) {
  TFormEdicion::showEvent(evento);
  // The caller sets Alta after creating the form: read it when shown.
  codigo_->setEnabled(Alta());
  MuestraTipo();
}

// An unknown or empty type gives index -1, which shows no selection and counts as not an expense
// in ReglaTipo.
void TFormEditConceptos::MuestraTipo() {
  const std::string tipo = DM->Conceptos.FieldByName("Tipo")->AsString();
  int indice = -1;
  for (int i = 0; i < 3; ++i)
    if (tipo == kTipos[i]) indice = i;
  tipo_->setCurrentIndex(indice);
  ReglaTipo();
}

void TFormEditConceptos::CambiaTipo(int indice) {
  // Keeps the index within kTipos.
  if (indice < 0 || indice > 2) return;
  RunDataAction([&] {
    TQuarixTable& c = DM->Conceptos;
    // A field can be written only in edit or insert state, so the row is put into edit when it is
    // in neither.
    if (c.State() != db::dsEdit && c.State() != db::dsInsert) c.Edit();
    c.FieldByName("Tipo")->SetAsString(kTipos[indice]);
  });
  ReglaTipo();
}

// Hiding the box is not enough, as its stored value would remain, so the field is cleared too.
// Going from "Gasto" to "Ingreso" and back therefore leaves Deducible unticked. Outside edit and
// insert states only the visibility changes.
void TFormEditConceptos::ReglaTipo() {
  const bool gasto = tipo_->currentIndex() == kGasto;
  deducible_->setVisible(gasto);
  TQuarixTable& c = DM->Conceptos;
  if (!gasto && (c.State() == db::dsEdit || c.State() == db::dsInsert))
    RunDataAction([&c] { c.FieldByName("Deducible")->SetAsBoolean(false); });
}

// Applies the rule of ReglaTipo once more, whatever the state was when the type was last shown. An
// investment good is thus stored as not deductible, just like an income concept.
void TFormEditConceptos::AntesDeGrabar() {
  if (tipo_->currentIndex() != kGasto) DM->Conceptos.FieldByName("Deducible")->SetAsBoolean(false);
}

// The table is shared with the browser, so a pending change must not outlive the dialog. After an
// Append, Cancel drops the new row; after an Edit, it restores the old values.
void TFormEditConceptos::Salir() {
  RunDataAction([] {
    TQuarixTable& c = DM->Conceptos;
    if (c.State() == db::dsEdit || c.State() == db::dsInsert) c.Cancel();
  });
  SetModalResult(mrCancel);
}

}  // namespace quarix::app
