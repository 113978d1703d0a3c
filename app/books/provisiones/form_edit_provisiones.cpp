/*
 * Edits the current row of DM->Provisiones through controls bound to DS_Provisiones; the opener
 * has already put that row in insert or edit state. A second, private table over CLIENTES feeds a
 * hidden picker, whose chosen code comes back through ClienteElegido and fills the payer's two
 * fields. The constructor also registers the checks on the stored fields. On saving, BtnGrabar
 * first brings the controls' text into the record, then tests the date, and then leaves the rest
 * to the inherited Grabar.
 */
#include "app/books/provisiones/form_edit_provisiones.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/books/common/alta_clientes.h"
#include "app/books/provisiones/reglas_provisiones.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/date_edit.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_lookup_combo.h"

namespace quarix::app {

namespace {

constexpr int kIconoProvisiones = 8;

// Null, empty and blank-only values all count as missing: "   " trims to nothing and gives true.
// It reads the record, not the control, so text still being typed must reach the record first.
bool Vacio(const char* campo) {
  const db::TField* f = DM->Provisiones.FieldByName(campo);
  return f->IsNull() || QString::fromStdString(f->AsString()).trimmed().isEmpty();
}

}  // namespace

TFormEditProvisiones::TFormEditProvisiones(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormEditProvisiones"), QStringLiteral("FormEditProvisiones"),
                   &DM->Provisiones, padre) {
  SetCaption(QStringLiteral("Provisiones de Fondos"));
  db::TDataSource* ds = &DM->DS_Provisiones;
  // A table of its own on the session and database of DM->Clientes: filtering it and moving
  // through it leaves the row and filter of DM->Clientes alone.
  listaClientes_.SetSessionName(DM->Clientes.SessionName());
  listaClientes_.SetDatabaseName(DM->Clientes.DatabaseName());
  listaClientes_.SetTableName("CLIENTES");
  listaClientes_.SetFilter("Tipo='C'");
  listaClientes_.SetFilteredProperty(true);
  dsClientes_.SetDataSet(&listaClientes_);
  RunDataAction([this] { listaClientes_.Open(); });

  // The edits are created as children of the window; those later added to the payer's grid are
  // reparented by Qt to the group box that owns it.
  const auto edit = [this, ds](const char* nombre, const char* campo) {
    auto* e = new TDBEdit(this);
    e->setObjectName(QString::fromLatin1(nombre));
    e->SetDataSource(ds);
    e->SetDataField(QString::fromLatin1(campo));
    return e;
  };
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Provisiones de Fondos"), kIconoProvisiones));
  auto* form = new QFormLayout;
  fecha_ = new TDBDateEdit(this);
  fecha_->setObjectName(QStringLiteral("EditFecha"));
  fecha_->SetDataSource(ds);
  fecha_->SetDataField(QStringLiteral("FECHA"));
  form->addRow(QStringLiteral("Fecha:"), fecha_);
  documento_ = edit("EditDocumento", "DOCUMENTO");
  form->addRow(QStringLiteral("Número documento:"), documento_);
  lay->addLayout(form);

  auto* pagador = new QGroupBox(QStringLiteral(" Pagador Provisión "), this);
  auto* fp = new QGridLayout(pagador);
  nif_ = edit("EditNIF", "NIF");
  nombre_ = edit("EditNombre", "PAGADOR");
  nombre_->setMinimumWidth(260);
  auto* botonClientes = new QPushButton(QStringLiteral("&Clientes"), pagador);
  botonClientes->setObjectName(QStringLiteral("BtnClientes"));
  fp->addWidget(new QLabel(QStringLiteral("NIF "), pagador), 0, 0);
  fp->addWidget(nif_, 0, 1);
  fp->addWidget(botonClientes, 0, 2);
  fp->addWidget(new QLabel(QStringLiteral("Nombre:"), pagador), 1, 0);
  fp->addWidget(nombre_, 1, 1, 1, 2);
  lay->addWidget(pagador);
  // The picker lists the clients; it stores nothing itself.
  clientes_ = new TDBLookupCombo(pagador);
  clientes_->setObjectName(QStringLiteral("LookupClientes"));
  clientes_->SetListSource(&dsClientes_);
  clientes_->SetKeyField(QStringLiteral("CODIGO"));
  clientes_->SetListFields(QStringLiteral("NOMBRE;CODIGO;NIF;COMERCIAL"), {30, 10, 12, 25});
  clientes_->SetSearchCaption(QStringLiteral("Clientes"));
  // The new client is entered through another window, so this list is reread afterwards to pick it
  // up. The filter still applies: a row whose Tipo is not 'C' will not be listed.
  clientes_->on_add = [this] {
    AbreAltaClientes();
    RunDataAction([this] { listaClientes_.Refresh(); });
  };
  // Kept hidden and out of the layouts, because what is used of it is its search dialog and its
  // KeyChosen signal.
  clientes_->hide();

  auto* resto = new QFormLayout;
  concepto_ = edit("EditConcepto", "CONCEPTO");
  concepto_->setMinimumWidth(260);
  resto->addRow(QStringLiteral("Concepto:"), concepto_);
  importe_ = new TDBCalcEdit(this);
  importe_->setObjectName(QStringLiteral("EditImporte"));
  importe_->SetDisplayFormat(QString::fromStdString(DM->FormatoImporte));
  // Pesetas take no decimals; any other currency of the year takes two.
  importe_->SetDecimalPlaces(DM->MonedaEjercicio == "PTA" ? 0 : 2);
  importe_->SetDataSource(ds);
  importe_->SetDataField(QStringLiteral("IMPORTE"));
  resto->addRow(QStringLiteral("Importe:"), importe_);
  actividad_ = new TDBLookupCombo(this);
  actividad_->setObjectName(QStringLiteral("ComboActividad"));
  actividad_->SetListSource(&DM->DS_Actividades);
  actividad_->SetKeyField(QStringLiteral("Codigo"));
  actividad_->SetListFields(QStringLiteral("Actividad"), {30});
  actividad_->SetDataSource(ds);
  actividad_->SetDataField(QStringLiteral("Actividad"));
  actividad_->setEnabled(DM->HayActividad[2]);
  resto->addRow(QStringLiteral("Actividad:"), actividad_);
  lay->addLayout(resto);

  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  auto* grabar = new QPushButton(QStringLiteral("Grabar"), this);
  grabar->setObjectName(QStringLiteral("BtnGrabar"));
  cancelar_ = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancelar_->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addWidget(grabar);
  botones->addWidget(cancelar_);
  lay->addLayout(botones);

  // Each condition answers true when the field is wrong, not when it is right. They are added in
  // the order of the fields on screen, so keep that order when adding one.
  AnadeComprobacion({[] { return Vacio("DOCUMENTO"); },
                     QStringLiteral("Introduzca el número de documento"), documento_});
  AnadeComprobacion(
      {[] { return Vacio("NIF"); }, QStringLiteral("El campo <NIF> es obligatorio"), nif_});
  AnadeComprobacion({[] { return Vacio("PAGADOR"); },
                     QStringLiteral("Por favor, rellene el campo <Nombre>"), nombre_});
  AnadeComprobacion({[] { return Vacio("CONCEPTO"); },
                     QStringLiteral("Por favor, rellene el campo <Concepto>"), concepto_});
  // A null amount is refused before its value is read; any other is judged together with the
  // year's currency.
  AnadeComprobacion({[] {
                       const db::TField* f = DM->Provisiones.FieldByName("IMPORTE");
                       return f->IsNull() ||
                              !ImporteProvisionValido(f->AsFloat(), DM->MonedaEjercicio);
                     },
                     QStringLiteral("Por favor, introduzca el importe"), importe_});

  connect(botonClientes, &QPushButton::clicked, this, [this] { EligeCliente(); });
  connect(clientes_, &TDBLookupCombo::KeyChosen, this,
          [this](const QString& codigo) { ClienteElegido(codigo); });
  connect(grabar, &QPushButton::clicked, this, [this] { BtnGrabar(); });
  connect(cancelar_, &QPushButton::clicked, this, [this] { BtnCancelar(); });
}

// The combo is a child widget, destroyed by the QWidget base after this class's members are gone.
// Detaching it here keeps it from pointing at dsClientes_ once that no longer exists.
TFormEditProvisiones::~TFormEditProvisiones() { clientes_->SetListSource(nullptr); }

void TFormEditProvisiones::EligeCliente() { clientes_->ShowSearchDialog(); }

// Runs when the picker reports a key. A code that is not found leaves the payer as it was, but the
// return leaves just the lambda, so the focus still moves below.
void TFormEditProvisiones::ClienteElegido(const QString& codigo) {
  RunDataAction([this, &codigo] {
    if (!listaClientes_.Locate("CODIGO", db::Variant(codigo.toStdString()), 0)) return;
    TQuarixTable& p = DM->Provisiones;
    // A row being added stays an insertion; Edit is called just when the row is in neither state,
    // since the fields are about to be written.
    if (p.State() != db::dsEdit && p.State() != db::dsInsert) p.Edit();
    p.FieldByName("NIF")->SetAsString(
        CortaTexto(listaClientes_.FieldByName("NIF")->AsString(), 10));
    p.FieldByName("PAGADOR")->SetAsString(
        CortaTexto(listaClientes_.FieldByName("NOMBRE")->AsString(), 25));
  });
  // Goes on to the concept, the next field to fill after the payer, unless the user is already on
  // the cancel button.
  if (!cancelar_->hasFocus()) concepto_->setFocus();
}

void TFormEditProvisiones::BtnGrabar() {
  TQuarixTable& p = DM->Provisiones;
  // The text of the controls has to be in the record before FECHA is read, or the date test would
  // judge the former value. If that step fails, nothing is saved and the window stays open.
  if (p.State() == db::dsEdit || p.State() == db::dsInsert)
    if (!RunDataAction([&p] { p.UpdateRecord(); })) return;
  const db::TField* f = p.FieldByName("FECHA");
  // An empty date goes in as 0. This test runs ahead of the registered checks, so a wrong date is
  // dealt with before a missing document or NIF.
  if (!ValidaFechaEjercicio(true, true, f->IsNull() ? TDateTime(0) : f->AsDateTime())) {
    fecha_->setFocus();
    return;
  }
  Grabar();
}

// Leaves the row untouched and takes the ordinary way of closing, unlike the outlay editor, which
// cancels the row itself.
void TFormEditProvisiones::BtnCancelar() { Close(); }

}  // namespace quarix::app
