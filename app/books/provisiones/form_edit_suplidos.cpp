/*
 * Edits the current row of DM->Suplidos, which the opener has already put in insert or edit state.
 * Two private tables serve the pickers: suppliers, whose choice fills the recipient, and
 * provisions, whose choice fills the related number and the client's NIF. Most controls are bound
 * to the row, but the provision combo is not: showEvent loads it from CODIGO and ProvisionElegida
 * writes back after checking the number. Saving goes through the registered checks by way of the
 * inherited Grabar, while cancelling drops the row before the window closes.
 */
#include "app/books/provisiones/form_edit_suplidos.h"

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
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoProvisiones = 8;

// Null, empty and blank-only values are all treated as missing. The value comes from the record of
// DM->Suplidos, not from the control on screen.
bool Vacio(const char* campo) {
  const db::TField* f = DM->Suplidos.FieldByName(campo);
  return f->IsNull() || QString::fromStdString(f->AsString()).trimmed().isEmpty();
}

// Called before the pickers write fields: it starts an edit when none is under way and leaves an
// insertion as it is.
void EditaSuplido() {
  TQuarixTable& s = DM->Suplidos;
  if (s.State() != db::dsEdit && s.State() != db::dsInsert) s.Edit();
}

// Creates a line edit inside the given group and ties it to one column of the outlay. The object
// name and the column are separate, as in "EditNIF2" and "NIF2".
TDBEdit* EditCampo(QWidget* padre, const char* nombre, const char* campo) {
  auto* e = new TDBEdit(padre);
  e->setObjectName(QString::fromLatin1(nombre));
  e->SetDataSource(&DM->DS_Suplidos);
  e->SetDataField(QString::fromLatin1(campo));
  return e;
}

}  // namespace

TFormEditSuplidos::TFormEditSuplidos(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormEditSuplidos"), QStringLiteral("FormEditSuplidos"),
                   &DM->Suplidos, padre) {
  SetCaption(QStringLiteral("Suplidos"));
  // The same heading and kind of notice that ProvisionElegida uses for its own message.
  SetAvisos(QStringLiteral("Atención:"), TMsgDlgType::mtInformation);
  // The list tables are set up first because the groups below attach their combos to them.
  AbreListas();

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Suplidos"), kIconoProvisiones));
  CreaGrupoPerceptor(lay);
  CreaGrupoSuplido(lay);
  CreaGrupoProvision(lay);
  CreaFilaActividad(lay);
  CreaBotones(lay);
  // The checks copy the pointers of the controls and the connections use them too, so both steps
  // must come after every group and button has been created.
  AnadeComprobaciones();
  ConectaControles();
}

// Both lists use tables apart from those of DM, so a search in them does not move the rows that
// the rest of the program is standing on.
void TFormEditSuplidos::AbreListas() {
  listaProveedores_.SetSessionName(DM->Clientes.SessionName());
  listaProveedores_.SetDatabaseName(DM->Clientes.DatabaseName());
  listaProveedores_.SetTableName("CLIENTES");
  listaProveedores_.SetFilter("Tipo='P'");
  listaProveedores_.SetFilteredProperty(true);
  dsProveedores_.SetDataSet(&listaProveedores_);
  // Every provision of the year, whatever the activity filter: an outlay
  // may belong to one of another activity.
  listaProvisiones_.SetSessionName(DM->Provisiones.SessionName());
  listaProvisiones_.SetDatabaseName(DM->Provisiones.DatabaseName());
  listaProvisiones_.SetTableName("Provisiones");
  listaProvisiones_.SetIndexName("CODIGO");
  dsProvisiones_.SetDataSet(&listaProvisiones_);
  // The two openings share one action: an exception in the first skips the second and the format.
  // The format is set on this table's own IMPORTE field, as the one set on DM->Provisiones does
  // not reach it.
  RunDataAction([this] {
    listaProveedores_.Open();
    listaProvisiones_.Open();
    listaProvisiones_.FieldByName("IMPORTE")->SetDisplayFormat(DM->FormatoImporte);
  });
}

// The recipient lives in NIF2 and NOMBRE. The plain NIF column is the client's and belongs to the
// provision group, so the two must not be swapped.
void TFormEditSuplidos::CreaGrupoPerceptor(QVBoxLayout* lay) {
  auto* perceptor = new QGroupBox(QStringLiteral(" Perceptor del Suplido "), this);
  auto* gp = new QGridLayout(perceptor);
  nif2_ = EditCampo(perceptor, "EditNIF2", "NIF2");
  nombre_ = EditCampo(perceptor, "EditNombre", "NOMBRE");
  nombre_->setMinimumWidth(260);
  botonProveedores_ = new QPushButton(QStringLiteral("&Proveedores"), perceptor);
  botonProveedores_->setObjectName(QStringLiteral("BtnProveedores"));
  gp->addWidget(new QLabel(QStringLiteral("NIF "), perceptor), 0, 0);
  gp->addWidget(nif2_, 0, 1);
  gp->addWidget(botonProveedores_, 0, 2);
  gp->addWidget(new QLabel(QStringLiteral("Nombre:"), perceptor), 1, 0);
  gp->addWidget(nombre_, 1, 1, 1, 2);
  lay->addWidget(perceptor);
  proveedores_ = new TDBLookupCombo(perceptor);
  proveedores_->setObjectName(QStringLiteral("LookupProveedores"));
  proveedores_->SetListSource(&dsProveedores_);
  proveedores_->SetKeyField(QStringLiteral("CODIGO"));
  proveedores_->SetListFields(QStringLiteral("NOMBRE;CODIGO;NIF;COMERCIAL"), {30, 10, 12, 25});
  proveedores_->SetSearchCaption(QStringLiteral("Proveedores"));
  // Suppliers are rows of CLIENTES too, hence the same entry window as for clients. After the
  // reread, the new row is listed if its Tipo is 'P'.
  proveedores_->on_add = [this] {
    AbreAltaClientes();
    RunDataAction([this] { listaProveedores_.Refresh(); });
  };
  // Never laid out or shown in the window: the button opens its search dialog and the choice
  // arrives by signal.
  proveedores_->hide();
}

void TFormEditSuplidos::CreaGrupoSuplido(QVBoxLayout* lay) {
  auto* suplido = new QGroupBox(QStringLiteral(" Suplido "), this);
  auto* fs = new QFormLayout(suplido);
  fecha_ = new TDBDateEdit(suplido);
  fecha_->setObjectName(QStringLiteral("EditFecha"));
  fecha_->SetDataSource(&DM->DS_Suplidos);
  fecha_->SetDataField(QStringLiteral("FECHA"));
  fs->addRow(QStringLiteral("Fecha:"), fecha_);
  importe_ = new TDBCalcEdit(suplido);
  importe_->setObjectName(QStringLiteral("EditImporte"));
  importe_->SetDisplayFormat(QString::fromStdString(DM->FormatoImporte));
  // No decimals in pesetas, two in any other currency.
  importe_->SetDecimalPlaces(DM->MonedaEjercicio == "PTA" ? 0 : 2);
  importe_->SetDataSource(&DM->DS_Suplidos);
  importe_->SetDataField(QStringLiteral("IMPORTE"));
  fs->addRow(QStringLiteral("Importe:"), importe_);
  factura_ = EditCampo(suplido, "EditFactura", "FACTURA");
  fs->addRow(QStringLiteral("Número Factura:"), factura_);
  concepto_ = EditCampo(suplido, "EditConcepto", "CONCEPTO");
  concepto_->setMinimumWidth(260);
  fs->addRow(QStringLiteral("Concepto:"), concepto_);
  lay->addWidget(suplido);
}

void TFormEditSuplidos::CreaGrupoProvision(QVBoxLayout* lay) {
  auto* relacionada = new QGroupBox(QStringLiteral(" Provisión de Fondos relacionada "), this);
  auto* fr = new QFormLayout(relacionada);
  // Not bound to CODIGO: a provision numbered beyond the outlay's 16-bit
  // field must be refused before anything is stored.
  provision_ = new TDBLookupCombo(relacionada);
  provision_->setObjectName(QStringLiteral("LookupProvision"));
  provision_->SetListSource(&dsProvisiones_);
  provision_->SetKeyField(QStringLiteral("CODIGO"));
  // Seven columns and seven widths, matched by position: CODIGO takes 6 and IMPORTE takes 12.
  // Adding a field means adding its width at the same place.
  provision_->SetListFields(QStringLiteral("CODIGO;FECHA;DOCUMENTO;NIF;PAGADOR;CONCEPTO;IMPORTE"),
                            {6, 10, 10, 10, 25, 30, 12});
  provision_->setMinimumWidth(260);
  fr->addRow(QStringLiteral("Provisión de Fondos relacionada:"), provision_);
  // Bound to the row, unlike the combo above it, so the NIF that ProvisionElegida stores in the
  // field appears here through the data source.
  nif_ = EditCampo(relacionada, "EditNIF", "NIF");
  fr->addRow(QStringLiteral("NIF Cliente:"), nif_);
  lay->addWidget(relacionada);
}

void TFormEditSuplidos::CreaFilaActividad(QVBoxLayout* lay) {
  auto* fa = new QFormLayout;
  actividad_ = new TDBLookupCombo(this);
  actividad_->setObjectName(QStringLiteral("ComboActividad"));
  actividad_->SetListSource(&DM->DS_Actividades);
  actividad_->SetKeyField(QStringLiteral("Codigo"));
  actividad_->SetListFields(QStringLiteral("Actividad"), {30});
  actividad_->SetDataSource(&DM->DS_Suplidos);
  actividad_->SetDataField(QStringLiteral("Actividad"));
  // The row of the activity stays in the window in either case; the flag decides whether it can be
  // changed.
  actividad_->setEnabled(DM->HayActividad[2]);
  fa->addRow(QStringLiteral("Actividad:"), actividad_);
  lay->addLayout(fa);
}

void TFormEditSuplidos::CreaBotones(QVBoxLayout* lay) {
  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  aceptar_ = new QPushButton(QStringLiteral("&Aceptar"), this);
  aceptar_->setObjectName(QStringLiteral("BtnAceptar"));
  cancelar_ = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancelar_->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addWidget(aceptar_);
  botones->addWidget(cancelar_);
  lay->addLayout(botones);
}

// What "&Aceptar" checks before storing, in the order it checks them.
void TFormEditSuplidos::AnadeComprobaciones() {
  // Tests the stored number, not what the combo shows. A null CODIGO is passed as false with a
  // filler 0, so that the 0 is not taken for a provision's number. Any result other than Valida
  // fails the check.
  AnadeComprobacion({[this] {
                       const db::TField* c = DM->Suplidos.FieldByName("CODIGO");
                       return CompruebaProvision(listaProvisiones_, !c->IsNull(),
                                                 c->IsNull() ? 0 : c->AsLargeInt()) !=
                              TProvisionSuplido::Valida;
                     },
                     QStringLiteral("Seleccione la provisión de fondos relacionada"), provision_});
  AnadeComprobacion(
      {[] { return Vacio("NIF"); }, QStringLiteral("Introduzca el NIF del cliente"), nif_});
  // This condition moves the focus itself, so it carries neither text nor control. An empty date
  // is passed as 0. In this editor the date comes third, after the provision and the client's NIF,
  // whereas the provision editor tests it first.
  AnadeComprobacion(
      {[this] {
         const db::TField* f = DM->Suplidos.FieldByName("FECHA");
         if (ValidaFechaEjercicio(true, true, f->IsNull() ? TDateTime(0) : f->AsDateTime()))
           return false;
         fecha_->setFocus();
         return true;
       },
       QString(), nullptr});
  // Null fails at once. The rest is left to the outlay's own rule, which is not the one used for
  // provisions.
  AnadeComprobacion({[] {
                       const db::TField* f = DM->Suplidos.FieldByName("IMPORTE");
                       return f->IsNull() ||
                              !ImporteSuplidoValido(f->AsFloat(), DM->MonedaEjercicio);
                     },
                     QStringLiteral("Introduzca el importe del suplido"), importe_});
  AnadeComprobacion({[] { return Vacio("FACTURA"); },
                     QStringLiteral("Introduzca el número de factura"), factura_});
  AnadeComprobacion({[] { return Vacio("CONCEPTO"); },
                     QStringLiteral("Introduzca el concepto del suplido"), concepto_});
  AnadeComprobacion({[] { return Vacio("NIF2"); },
                     QStringLiteral("Introduzca el NIF del perceptor del suplido"), nif2_});
  AnadeComprobacion({[] { return Vacio("NOMBRE"); },
                     QStringLiteral("Introduzca el nombre del perceptor del suplido"), nombre_});
}

void TFormEditSuplidos::ConectaControles() {
  connect(botonProveedores_, &QPushButton::clicked, this, [this] { EligeProveedor(); });
  connect(proveedores_, &TDBLookupCombo::KeyChosen, this,
          [this](const QString& codigo) { ProveedorElegido(codigo); });
  connect(provision_, &TDBLookupCombo::KeyChosen, this,
          [this](const QString& codigo) { ProvisionElegida(codigo); });
  connect(aceptar_, &QPushButton::clicked, this, [this] { BtnAceptar(); });
  connect(cancelar_, &QPushButton::clicked, this, [this] { BtnCancelar(); });
}

// The combos are child widgets and outlive the data source members, so both are detached before
// those go. The activity combo needs no such step because its list belongs to DM.
TFormEditSuplidos::~TFormEditSuplidos() {
  proveedores_->SetListSource(nullptr);
  provision_->SetListSource(nullptr);
}

// Loads the unbound combo by hand from the row being edited; a null CODIGO gives an empty key.
// Showing the window again gives the same result, since an accepted choice has already been
// written to CODIGO.
void TFormEditSuplidos::showEvent(QShowEvent* evento) {
  TFormEdicion::showEvent(evento);
  const db::TField* c = DM->Suplidos.FieldByName("CODIGO");
  provision_->SetKeyValue(c->IsNull() ? QString() : QString::fromStdString(c->AsString()));
}

void TFormEditSuplidos::EligeProveedor() { proveedores_->ShowSearchDialog(); }

// If the supplier is not found the recipient is kept and no edit is started. Otherwise the NIF and
// name are copied with limits of 10 and 25, the same ones as for a provision's payer.
void TFormEditSuplidos::ProveedorElegido(const QString& codigo) {
  RunDataAction([this, &codigo] {
    if (!listaProveedores_.Locate("CODIGO", db::Variant(codigo.toStdString()), 0)) return;
    EditaSuplido();
    DM->Suplidos.FieldByName("NIF2")->SetAsString(
        CortaTexto(listaProveedores_.FieldByName("NIF")->AsString(), 10));
    DM->Suplidos.FieldByName("NOMBRE")->SetAsString(
        CortaTexto(listaProveedores_.FieldByName("NOMBRE")->AsString(), 25));
  });
  // The recipient is the last thing checked, so the focus goes to the accept button, unless the
  // user is already on the cancel one.
  if (!cancelar_->hasFocus()) aceptar_->setFocus();
}

// The key arrives as text. An empty or non-numeric one leaves the outlay untouched. It is read as
// a 64-bit number so that 40000 reaches the range test whole instead of being narrowed first.
void TFormEditSuplidos::ProvisionElegida(const QString& codigo) {
  bool ok = false;
  const qlonglong numero = codigo.toLongLong(&ok);
  if (!ok) return;
  const db::TField* actual = DM->Suplidos.FieldByName("CODIGO");
  // Stops just for a number out of range. A provision that is not in the list passes this point
  // and is turned away by Locate below, without a message.
  if (CompruebaProvision(listaProvisiones_, true, numero) == TProvisionSuplido::FueraDeRango) {
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("Esta provisión de fondos no admite suplidos: su número supera "
                              "32767."),
               TMsgDlgType::mtInformation, mbOK, this);
    // The combo already shows the refused number and has no binding to restore it. With 12 stored
    // and 40000 chosen, it goes back to 12; with nothing stored, it goes back to empty.
    provision_->SetKeyValue(actual->IsNull() ? QString()
                                             : QString::fromStdString(actual->AsString()));
    return;
  }
  RunDataAction([this, numero] {
    if (!listaProvisiones_.Locate("CODIGO", db::Variant(static_cast<std::int32_t>(numero)), 0))
      return;
    // The edit starts after the provision has been found, so a failed search does not leave the
    // row in edit state. The number and the client's NIF are then written together and describe
    // the same provision.
    EditaSuplido();
    DM->Suplidos.FieldByName("CODIGO")->SetAsInteger(static_cast<std::int32_t>(numero));
    DM->Suplidos.FieldByName("NIF")->SetAsString(listaProvisiones_.FieldByName("NIF")->AsString());
  });
}

// Nothing is tested beforehand, as the date is among the registered checks here.
void TFormEditSuplidos::BtnAceptar() { Grabar(); }

// The pending row is cancelled before the window closes, so a row that was being added disappears
// and an edited one returns to its stored values.
void TFormEditSuplidos::BtnCancelar() {
  RunDataAction([] {
    TQuarixTable& s = DM->Suplidos;
    if (s.State() == db::dsEdit || s.State() == db::dsInsert) s.Cancel();
  });
  SetModalResult(mrCancel);
}

}  // namespace quarix::app
