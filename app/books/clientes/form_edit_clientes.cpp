/*
 * Edits the row that the caller has already put in insert or edit state in the shared client
 * table. The bound controls write straight to that row, except the code, which is typed as digits
 * in a free edit and joined to the type just before saving. ReglaTipo is the centre: showing the
 * window, clicking a type and starting another new row all go through it to filter the lookups
 * and, when adding, to propose a code and a VAT class. Saving itself is done by the base class,
 * which uses the checks registered here and the functions AntesDeGrabar, GrabacionFallida and
 * TrasAnadirOtro.
 */
#include "app/books/clientes/form_edit_clientes.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/books/clientes/codigo_cliente.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/funciones_aeat.h"
#include "app/data/funciones_ejercicio.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/gradient_panel.h"
#include "platform/ui/controls/refused_key_hint.h"
#include "platform/ui/db/control_link.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/db/db_memo.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {

constexpr int kIconoClientes = 2;

}  // namespace

TFormEditClientes::TFormEditClientes(QWidget* padre)
    : TFormEdicion(QStringLiteral("TFormEditClientes"), QStringLiteral("FormEditClientes"),
                   &DM->Clientes, padre) {
  SetCaption(QStringLiteral("Edición de clientes y proveedores"));
  SetAvisos(QStringLiteral("Atención:"), TMsgDlgType::mtWarning);
  // This window has a concepts table of its own, so the filter ReglaTipo puts on it does not reach
  // other users of the same data. It is set up before the pages, whose lookup lists it.
  conceptos_ = std::make_unique<TQuarixTable>();
  conceptos_->SetDatabaseName(DM->RutaEmpresa);
  conceptos_->SetTableName("Conceptos");
  dsConceptos_.SetDataSet(conceptos_.get());
  RunDataAction([this] { conceptos_->Open(); });

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Clientes y Proveedores"), kIconoClientes));
  CreaFilaCodigo(lay);

  paginas_ = new QTabWidget(this);
  paginas_->setObjectName(QStringLiteral("PageControl"));
  CreaPaginaDatos();
  CreaPaginaObservaciones();
  lay->addWidget(paginas_, 1);
  CreaBotones(lay);
  // Uses clicked and not toggled: the group also moves its buttons when the row changes, and that
  // must not propose a new code. Button 0 is C and button 1 is P, as in SetValues.
  for (int i = 0; i < 2; ++i)
    connect(tipo_->Button(i), &QRadioButton::clicked, this,
            [this, i] { ReglaTipo(i == 0 ? "C" : "P"); });
  // Comes after the pages because each check names the control it concerns.
  AnadeComprobaciones();
}

// Makes a bound edit that writes in capitals. With `aeat` set, each key goes through CaracterAEAT:
// a null character means the key is refused and the hint flashes, and any other result is what
// enters the field.
TDBEdit* TFormEditClientes::CreaEdit(QWidget* padre, const char* nombre, const char* campo,
                                     bool aeat) {
  auto* e = new TDBEdit(padre);
  e->setObjectName(QString::fromLatin1(nombre));
  e->SetDataSource(&DM->DS_Clientes);
  e->SetDataField(QString::fromLatin1(campo));
  e->SetCharCase(TEditCharCase::ecUpperCase);
  if (aeat)
    e->key_filter = [this](QChar c) {
      const QChar r = CaracterAEAT(c);
      if (r.isNull()) MuestraAvisoCaracteres();
      return r;
    };
  return e;
}

// The code and the name, over the pages, with the hint of the valid characters.
void TFormEditClientes::CreaFilaCodigo(QVBoxLayout* lay) {
  auto* arriba = new QFormLayout;
  // Not bound to CODIGO, because the row's final code is made from the type and these digits. It
  // takes up to five digits, and the event filter brings SalidaCodigo into play when it loses the
  // focus.
  codigo_ = new TEdit(this);
  codigo_->setObjectName(QStringLiteral("EditCodigo"));
  codigo_->SetMaxLength(5);
  codigo_->key_filter = [](QChar c) { return c.isDigit() ? c : QChar(); };
  codigo_->setMaximumWidth(80);
  codigo_->installEventFilter(this);
  nombre_ = CreaEdit(this, "EditNombre", "NOMBRE", true);
  nombre_->setMinimumWidth(340);
  arriba->addRow(QStringLiteral("Código:"), codigo_);
  arriba->addRow(QStringLiteral("Nombre:"), nombre_);
  // The valid characters are named beside the fields, not in a box that
  // would take the keys typed next; the line keeps its room when hidden.
  avisoCaracteres_ = new TRefusedKeyHint(CaracteresValidosAEAT(), this);
  avisoCaracteres_->setObjectName(QStringLiteral("LabelCaracteres"));
  arriba->addRow(QString(), avisoCaracteres_->Room());
  lay->addLayout(arriba);
}

// " &Datos Generales "
void TFormEditClientes::CreaPaginaDatos() {
  auto* datos = new QWidget(paginas_);
  datos->setObjectName(QStringLiteral("TabDatos"));
  auto* form = new QFormLayout(datos);
  tipo_ = new TDBRadioGroup(datos);
  tipo_->setObjectName(QStringLiteral("RadioTipo"));
  tipo_->setTitle(QStringLiteral(" Cliente / Proveedor "));
  tipo_->SetItems({QStringLiteral("Cliente"), QStringLiteral("Proveedor")});
  tipo_->SetColumns(2);
  tipo_->SetValues({QStringLiteral("C"), QStringLiteral("P")});
  tipo_->SetDataSource(&DM->DS_Clientes);
  tipo_->SetDataField(QStringLiteral("TIPO"));
  form->addRow(tipo_);
  const struct {
    const char* etiqueta;
    const char* nombre;
    const char* campo;
  } campos[] = {{"Nombre comercial:", "EditComercial", "COMERCIAL"},
                {"Dirección:", "EditDireccion", "DIRECCION"},
                {"Localidad:", "EditLocalidad", "LOCALIDAD"},
                {"Código postal:", "EditCodPost", "CODPOST"},
                {"Provincia:", "EditProvincia", "PROVINCIA"},
                {"N.I.F.:", "EditNIF", "NIF"},
                {"Teléfono empresa:", "EditTelEmpresa", "TELEMPRESA"},
                {"Teléfono particular:", "EditTelPartic", "TELPARTIC"},
                {"Fax:", "EditFax", "FAX"},
                {"Persona de contacto:", "EditContacto", "CONTACTO"}};
  for (const auto& c : campos) {
    // The N.I.F. is the exception in this table: it skips the general character filter and gets
    // its own, with its own hint, and it is watched for loss of focus so that SalidaNIF can
    // complete it.
    const bool esNIF = QLatin1String(c.campo) == QLatin1String("NIF");
    TDBEdit* e = CreaEdit(datos, c.nombre, c.campo, !esNIF);
    if (esNIF) {
      nif_ = e;
      // The same hint as the name's, under the field: no box.
      avisoNIF_ = new TRefusedKeyHint(QString(), datos);
      avisoNIF_->setObjectName(QStringLiteral("LabelCaracteresNIF"));
      nif_->key_filter = FiltroNIF(avisoNIF_);
      nif_->installEventFilter(this);
    }
    form->addRow(QString::fromUtf8(c.etiqueta), e);
    if (esNIF) form->addRow(QString(), avisoNIF_->Room());
  }
  etiquetaConcepto_ = new QLabel(QStringLiteral("Tipo de ingreso asociado por defecto:"), datos);
  etiquetaConcepto_->setObjectName(QStringLiteral("LabelConcepto"));
  concepto_ = new TDBLookupCombo(datos);
  concepto_->setObjectName(QStringLiteral("LookupConcepto"));
  concepto_->SetListSource(&dsConceptos_);
  concepto_->SetKeyField(QStringLiteral("Codigo"));
  concepto_->SetListFields(QStringLiteral("Descripcion;Codigo;Tipo"), {40, 4, 3});
  concepto_->SetDataSource(&DM->DS_Clientes);
  concepto_->SetDataField(QStringLiteral("CDefecto"));
  concepto_->SetSearchCaption(QStringLiteral("Seleccione concepto"));
  form->addRow(etiquetaConcepto_, concepto_);
  auto* texto = CreaEdit(datos, "EditConceptoDefecto", "ConceptoDefecto", false);
  // Undoes the capitals set by CreaEdit: this text keeps the case in which it is typed.
  texto->SetCharCase(TEditCharCase::ecNormal);
  form->addRow(QStringLiteral("Texto por defecto:"), texto);
  claseIVA_ = new TDBLookupCombo(datos);
  claseIVA_->setObjectName(QStringLiteral("LookupClaseIVA"));
  claseIVA_->SetListSource(&DM->DS_ClasesIVA);
  claseIVA_->SetKeyField(QStringLiteral("Codigo"));
  claseIVA_->SetListFields(QStringLiteral("Descripcion"), {45});
  claseIVA_->SetDataSource(&DM->DS_Clientes);
  claseIVA_->SetDataField(QStringLiteral("ClaseIVA"));
  form->addRow(QStringLiteral("Tipo de I.V.A. por defecto:"), claseIVA_);
  paginas_->addTab(datos, QStringLiteral(" &Datos Generales "));
}

// " &Observaciones "
void TFormEditClientes::CreaPaginaObservaciones() {
  auto* hoja = new QWidget(paginas_);
  hoja->setObjectName(QStringLiteral("TabObservaciones"));
  auto* layObs = new QVBoxLayout(hoja);
  observaciones_ = new TDBRichEdit(hoja);
  observaciones_->setObjectName(QStringLiteral("RichObservaciones"));
  observaciones_->SetDataSource(&DM->DS_Clientes);
  observaciones_->SetDataField(QStringLiteral("Observaciones"));
  layObs->addWidget(observaciones_);
  paginas_->addTab(hoja, QStringLiteral(" &Observaciones "));
}

void TFormEditClientes::CreaBotones(QVBoxLayout* lay) {
  auto* botones = new QHBoxLayout;
  botones->addStretch(1);
  auto* grabar = new QPushButton(QStringLiteral("&Grabar"), this);
  grabar->setObjectName(QStringLiteral("BtnGrabar"));
  auto* cancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancelar->setObjectName(QStringLiteral("BtnCancelar"));
  // Kept so that eventFilter can tell when the focus is leaving for this button.
  cancelar_ = cancelar;
  botones->addWidget(grabar);
  botones->addWidget(cancelar);
  lay->addLayout(botones);
  connect(grabar, &QPushButton::clicked, this, [this] { Grabar(); });
  SetButtonModalResult(cancelar, this, mrCancel);
}

// Each condition returns true when the value must be refused, and carries the message and the
// control it concerns.
void TFormEditClientes::AnadeComprobaciones() {
  // Looks at the edit and not at the row: SalidaCodigo does not write an empty code to the row,
  // which would still hold the previous one.
  AnadeComprobacion({[this] { return codigo_->text().trimmed().isEmpty(); },
                     QStringLiteral("Por favor, introduzca el Código."), codigo_});
  AnadeComprobacion({[] { return DM->Clientes.FieldByName("NOMBRE")->AsString().empty(); },
                     QStringLiteral("Por favor, introduzca el nombre."), nombre_});
  AnadeComprobacion({[] { return DM->Clientes.FieldByName("ClaseIVA")->IsNull(); },
                     QStringLiteral("Por favor, introduzca el tipo de I.V.A. por defecto"),
                     claseIVA_});
  // A wrong Spanish number is told and kept only when the user says so: old
  // and foreign numbers exist. The question is its own message.
  AnadeComprobacion(
      {[this] { return !ConfirmaNIF(DM->Clientes.FieldByName("NIF")->AsString(), this); },
       QString(), nif_});
}

// The child widgets are deleted by the QWidget destructor, after the members of this class are
// gone. The combo and the data source are therefore released here, while the concepts table still
// exists.
TFormEditClientes::~TFormEditClientes() {
  concepto_->SetListSource(nullptr);
  dsConceptos_.SetDataSet(nullptr);
}

bool TFormEditClientes::Editando() const {
  const db::TDataSetState s = DM->Clientes.State();
  return s == db::dsEdit || s == db::dsInsert;
}

// Anything other than P counts as a client, an empty type included, so the result is always one of
// the two letters.
std::string TFormEditClientes::TipoFila() const {
  const std::string t = DM->Clientes.FieldByName("TIPO")->AsString();
  return t == "P" ? "P" : "C";
}

void TFormEditClientes::showEvent(QShowEvent* evento) {
  TFormEdicion::showEvent(evento);
  // The caller sets Alta after creating the form: read it when shown.
  paginas_->setCurrentIndex(0);
  // The code and the type can be changed just while adding. For an existing row the digits are
  // taken from its stored code; for a new one ReglaTipo supplies them.
  codigo_->setEnabled(Alta());
  tipo_->setEnabled(Alta());
  if (!Alta())
    codigo_->setText(
        QString::fromStdString(DigitosCodigo(DM->Clientes.FieldByName("CODIGO")->AsString())));
  ReglaTipo(TipoFila());
  if (Alta()) codigo_->setFocus();
}

// Applies everything that depends on the type, which comes as an argument. It may be repeated on
// the same row: each call sets the filters again and, when adding, replaces the code and the VAT
// class.
void TFormEditClientes::ReglaTipo(const std::string& tipo) {
  const bool cliente = tipo == "C";
  TQuarixTable& clases = DM->ClasesIVa;
  TQuarixTable& c = DM->Clientes;
  RunDataAction([&] {
    clases.SetFilter(cliente ? "TipoIVA='R'" : "TipoIVA='S'");
    clases.SetFilteredProperty(true);
    conceptos_->SetFilter(cliente ? "Tipo='I'" : "Tipo='G'");
    conceptos_->SetFilteredProperty(true);
    // A new row takes the first VAT class that passes the filter, or keeps what it has if none
    // does. A row being edited keeps its own class.
    if (c.State() == db::dsInsert) {
      clases.First();
      if (!clases.Eof())
        c.FieldByName("ClaseIVA")->SetAsInteger(clases.FieldByName("Codigo")->AsInteger());
    }
    // Proposes the next code of the type, also over one already typed. The row and the edit get
    // the same text, since the edit is not bound.
    if (Alta() && Editando()) {
      const std::string siguiente = SiguienteCodigoCliente(tipo);
      c.FieldByName("CODIGO")->SetAsString(siguiente);
      codigo_->setText(QString::fromStdString(siguiente));
    }
  });
  // The filters have just changed, so both combos must read their lists again.
  claseIVA_->RefreshList();
  concepto_->RefreshList();
  etiquetaConcepto_->setText(cliente ? QStringLiteral("Tipo de ingreso asociado por defecto:")
                                     : QStringLiteral("Tipo de gasto asociado por defecto:"));
}

void TFormEditClientes::MuestraAvisoCaracteres() { avisoCaracteres_->Flash(); }

bool TFormEditClientes::eventFilter(QObject* objeto, QEvent* evento) {
  // When FocusOut arrives Qt already reports the widget that receives the focus, so leaving for
  // Cancel can be recognised and the row is left untouched. The event is then passed on in all
  // cases.
  if (evento->type() == QEvent::FocusOut && QApplication::focusWidget() != cancelar_) {
    if (objeto == codigo_) SalidaCodigo();
    if (objeto == nif_) SalidaNIF();
  }
  return TFormEdicion::eventFilter(objeto, evento);
}

// Fills out the code on leaving the field and shows the result, then copies it to the row if that
// is being edited.
void TFormEditClientes::SalidaCodigo() {
  const std::string relleno = RellenaCodigo(codigo_->text().trimmed().toStdString());
  codigo_->setText(QString::fromStdString(relleno));
  if (Editando() && !relleno.empty())
    RunDataAction([&] { DM->Clientes.FieldByName("CODIGO")->SetAsString(relleno); });
}

void TFormEditClientes::SalidaNIF() {
  const std::string escrito = nif_->text().toStdString();
  const std::string completo = CompletaNIF(escrito);
  // Without this return, merely passing through the field would put a browsed row in edit state.
  if (completo == escrito) return;
  RunDataAction([&] {
    TQuarixTable& c = DM->Clientes;
    if (!Editando()) c.Edit();
    c.FieldByName("NIF")->SetAsString(completo);
  });
}

// Turns the typed digits into the full code for the type of the row. Until this moment the row
// holds the short form given by ReglaTipo or SalidaCodigo.
void TFormEditClientes::AntesDeGrabar() {
  const std::string tipo = TipoFila();
  DM->TipoClienteNuevo = tipo;
  DM->Clientes.FieldByName("CODIGO")->SetAsString(
      CodigoCompleto(tipo, codigo_->text().trimmed().toStdString()));
}

// The save did not go through and the user is still editing, so the full code goes back to its
// digits, the form the edit shows.
void TFormEditClientes::GrabacionFallida() {
  TQuarixTable& c = DM->Clientes;
  RunDataAction([&c] {
    c.FieldByName("CODIGO")->SetAsString(DigitosCodigo(c.FieldByName("CODIGO")->AsString()));
  });
}

// The window is already visible and showEvent does not run again, so the new row gets here its
// first page, its filters, its proposed code and the focus.
void TFormEditClientes::TrasAnadirOtro() {
  paginas_->setCurrentIndex(0);
  ReglaTipo(TipoFila());
  codigo_->setFocus();
}

}  // namespace quarix::app
