/*
 * Builds the tabbed window that adds or changes one company, and checks what was typed before the
 * row is saved. The controls are bound to DM->Empresas, which must already be in append state for
 * a new company; for an existing one the constructor puts the row in edit state. The edits are
 * registered in campos_ under their field names, and the exit checks and Graba find them through
 * that map. Grabar runs Graba, which hands the row to TGrabacionEmpresa once its checks pass.
 * Leaving any other way cancels the pending row, in BitBtnSalirClick or in the destructor.
 */
#include "app/companies/form_alta_empresas.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/common/cabecera_ventana.h"
#include "app/companies/grabacion_empresa.h"
#include "app/data/funciones_aeat.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"
#include "platform/ui/controls/page_control.h"
#include "platform/ui/controls/refused_key_hint.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/db/db_lookup_combo.h"
#include "platform/ui/db/db_memo.h"
#include "platform/ui/db/db_spin_image.h"
#include "platform/ui/file_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tab_order.h"

namespace quarix::app {

namespace {

const QString kAtencion2 = QStringLiteral("Atención:");
// Shared by two outcomes of the saving in Graba: one keeps the window open, the other closes it.
const QString kErrorRenombre = QStringLiteral(
    "Error al redenominar el directorio. No se grabará el cambio de nombre de la empresa");

// Gives an empty text for a column the table does not have, so optional fields can be read without
// a test at each call.
std::string Texto(TQuarixTable& t, const char* campo) {
  db::TField* f = t.FindField(campo);
  return f ? f->AsString() : std::string();
}

}  // namespace

// Asks the class that does the saving, so the window and the saving apply one and the same rule to
// a name.
bool TFormAltaEmpresas::NombreValido(const QString& nombre) {
  return TGrabacionEmpresa::NombreValido(nombre);
}

// Makes an upper- or lower-case edit bound to the Empresas row, adds it as a form row and
// registers it. A `longitud` of 0 sets no length limit here. The field name is the key in campos_,
// so a second edit on the same field would take the place of the first.
TDBEdit* TFormAltaEmpresas::Edit(QWidget* pagina, QFormLayout* lay, const QString& etiqueta,
                                 const QString& campo, int longitud, bool mayusculas) {
  auto* e = new TDBEdit(pagina);
  e->setObjectName(QStringLiteral("DBEdit") + campo);
  e->SetDataSource(&DM->DS_Empresas);
  e->SetDataField(campo);
  if (longitud > 0) e->SetMaxLength(longitud);
  // There is no mixed-case choice: false forces lower case, which the e-mail and web page fields
  // use.
  e->SetCharCase(mayusculas ? TEditCharCase::ecUpperCase : TEditCharCase::ecLowerCase);
  lay->addRow(etiqueta, e);
  campos_[campo] = e;
  return e;
}

// Letters and digits alone, a refused key named under the field.
void TFormAltaEmpresas::FiltroNIF(QWidget* pagina, QFormLayout* lay, const QString& campo) {
  // The edit must have been made by Edit before this call, because Campo's result is used without
  // a null test.
  auto* aviso = new TRefusedKeyHint(QString(), pagina);
  aviso->setObjectName(QStringLiteral("LabelCaracteres") + campo);
  // The qualifier is needed: inside the class the plain name finds this method and not the free
  // function of the same name.
  Campo(campo)->key_filter = app::FiltroNIF(aviso);
  lay->addRow(QString(), aviso->Room());
}

// Adds a drop-down bound to the same field as an edit made earlier. Both the edit and the list
// write one code, and the rows of the list are keyed on their CODIGO column.
TDBLookupCombo* TFormAltaEmpresas::Lista(QWidget* pagina, QFormLayout* lay, const QString& campo,
                                         db::TDataSource& lista, const QString& columnas,
                                         const std::vector<int>& anchos) {
  auto* c = new TDBLookupCombo(pagina);
  c->setObjectName(QStringLiteral("DBLookupCombo") + campo);
  c->SetDataSource(&DM->DS_Empresas);
  c->SetDataField(campo);
  c->SetListSource(&lista);
  c->SetKeyField(QStringLiteral("CODIGO"));
  c->SetListFields(columnas, anchos);
  // The edit above shows and checks the code; picking a row types it there.
  connect(c, &QComboBox::activated, this, [this, c, campo] {
    // setText emits textChanged but not textEdited, so picking an administration also refreshes
    // its two name boxes through the connection made in CreaPaginaFiscales.
    if (TDBEdit* e = Campo(campo)) e->setText(c->KeyValue());
  });
  // The empty label places the list in the field column, right under its edit.
  lay->addRow(QString(), c);
  return c;
}

// Looks up the typed code in DM->Admon and shows the two names that go with it. Both texts start
// empty and are set in every case, so an empty or unknown code, or a closed table, clears the
// names of the previous code. A successful search moves the cursor of the shared Admon table.
void TFormAltaEmpresas::MuestraAdministracion() {
  TDBEdit* admon = Campo(QStringLiteral("ADMON"));
  const std::string codigo = admon ? admon->text().trimmed().toStdString() : std::string();
  QString delegacion, administracion;
  TQuarixTable& a = DM->Admon;
  if (!codigo.empty() && a.Active() && a.Locate("CODIGO", db::Variant(codigo), 0)) {
    delegacion = QString::fromStdString(Texto(a, "DELEGACION"));
    administracion = QString::fromStdString(Texto(a, "ADMINISTRACION"));
  }
  delegacion_->setText(delegacion);
  administracion_->setText(administracion);
}

// Null when the table lacks the field, since no box was made for it.
TDBCheckBox* TFormAltaEmpresas::Dia(const QString& campo) const {
  auto it = dias_.find(campo);
  return it == dias_.end() ? nullptr : it->second;
}

// Null for a field without an edit. Callers skip the test only for the fields whose edits are made
// unconditionally, such as NOMBRE, NIF and SIGLAVIA.
TDBEdit* TFormAltaEmpresas::Campo(const QString& campo) const {
  auto it = campos_.find(campo);
  return it == campos_.end() ? nullptr : it->second;
}

TFormAltaEmpresas::TFormAltaEmpresas(bool alta, QWidget* parent)
    : TForm(QStringLiteral("TFormAltaEmpresas"), QStringLiteral("FormAltaEmpresas"), parent),
      alta_(alta) {
  SetCaption(QStringLiteral("Gestión de empresas"));
  KeepTabOrderOnScreen(this);
  TQuarixTable& e = DM->Empresas;
  if (!alta_) {
    // Read before anything can be typed: this is the name the row was saved under, which the
    // saving needs to recognise a rename. It stays empty for a new company.
    nombreAnterior_ = QString::fromStdString(Texto(e, "NOMBRE")).trimmed();
    e.Edit();
  }
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Gestión de empresas"), 15));
  paginas_ = new TPageControl(this);
  paginas_->setObjectName(QStringLiteral("PageControl1"));
  lay->addWidget(paginas_);

  // The order matters. Graba opens page index 1 for a wrong bank account, so the fiscal page must
  // stay second. CreaBotones connects to edits the pages have made, and ActualizaActividades needs
  // the activity tabs and their codes.
  CreaPaginaGenerales();
  CreaPaginaFiscales();
  CreaPaginaActividades();
  CreaPaginaLogotipo();
  CreaPaginaComentarios();
  CreaBotones(lay);
  ActualizaActividades();
  // A new company starts with its name: without this the keyboard lands on
  // the page tabs and the first keys typed go nowhere.
  if (alta_) {
    paginas_->setCurrentIndex(0);
    Campo(QStringLiteral("NOMBRE"))->setFocus();
  }
}

void TFormAltaEmpresas::CreaPaginaGenerales() {
  TQuarixTable& e = DM->Empresas;
  QWidget* generales =
      paginas_->AddPage(QStringLiteral("TabGenerales"), QStringLiteral(" Datos generales "));
  auto* lg = new QFormLayout(generales);
  TDBEdit* nombre = Edit(generales, lg, QStringLiteral("Apellidos y Nombre ó Razón Social"),
                         QStringLiteral("NOMBRE"), 50);
  // The name is locked only when an existing row is edited, a company is open and the saved name
  // is that of the open one, because a changed name also renames the company's folder.
  nombre->SetReadOnlyControl(!alta_ && DM->EmpresaAbierta &&
                             nombreAnterior_.toStdString() == DM->EmpresaActiva);
  // NIF and SIGLAVIA are made without asking whether the table has them, as CreaBotones and Graba
  // rely on their edits being there.
  Edit(generales, lg, QStringLiteral("N.I.F."), QStringLiteral("NIF"), 0);
  FiltroNIF(generales, lg, QStringLiteral("NIF"));
  Edit(generales, lg, QStringLiteral("Sigla"), QStringLiteral("SIGLAVIA"), 2);
  siglas_ = Lista(generales, lg, QStringLiteral("SIGLAVIA"), DM->DS_CodigoVia,
                  QStringLiteral("CODIGO;DESCRIPCION"), {2, 30});
  const struct {
    const char* etiqueta;
    const char* campo;
  } generalesCampos[] = {{"Nombre de la Vía Pública", "DOMICILIO"},
                         {"Número", "NUMERO"},
                         {"Escalera", "ESCALERA"},
                         {"Piso", "PISO"},
                         {"Puerta", "PUERTA"},
                         {"C. Postal", "CODPOST"},
                         {"Municipio", "LOCALIDAD"},
                         {"Provincia", "PROVINCIA"},
                         {"Teléfono", "TELEFONO"},
                         {"Fax", "FAX"},
                         {"Móvil", "MOVIL"}};
  // Labels hold accented letters and are read as UTF-8; the field names are plain ASCII. A column
  // the table does not have gets no edit.
  for (const auto& c : generalesCampos)
    if (e.FindField(c.campo))
      Edit(generales, lg, QString::fromUtf8(c.etiqueta), QString::fromLatin1(c.campo), 0);
  for (const auto& c : {std::pair{"e-Mail", "EMAIL"}, std::pair{"Página web", "WWW"}})
    if (e.FindField(c.second))
      Edit(generales, lg, QString::fromUtf8(c.first), QString::fromLatin1(c.second), 0, false);
}

void TFormAltaEmpresas::CreaPaginaFiscales() {
  TQuarixTable& e = DM->Empresas;
  QWidget* fiscales = paginas_->AddPage(QStringLiteral("TabFiscales"),
                                        QStringLiteral("Datos Fiscales y Bancarios "));
  auto* lf = new QFormLayout(fiscales);
  // The key filter of NIFREP is added inside the loop so that its hint row falls directly below
  // that edit and before the next field.
  for (const auto& c : {std::pair{"Nombre", "REPRESENTANTE"}, std::pair{"NIF", "NIFREP"},
                        std::pair{"Cargo", "CARGO"}, std::pair{"Código Administración", "ADMON"}})
    if (e.FindField(c.second)) {
      Edit(fiscales, lf, QString::fromUtf8(c.first), QString::fromLatin1(c.second), 0);
      if (QLatin1String(c.second) == QLatin1String("NIFREP"))
        FiltroNIF(fiscales, lf, QStringLiteral("NIFREP"));
    }
  // Without an ADMON column the list and both name boxes stay null. MuestraAdministracion writes
  // to those boxes untested, so it may be called only from inside this block.
  if (Campo(QStringLiteral("ADMON"))) {
    admones_ = Lista(fiscales, lf, QStringLiteral("ADMON"), DM->DS_Admon,
                     QStringLiteral("CODIGO;ADMINISTRACION;DELEGACION"), {5, 30, 30});
    // The pairs hold the addresses of the member pointers, so the loop fills delegacion_ and
    // administracion_ themselves.
    for (auto [etiqueta, caja] :
         {std::pair{"Delegación", &delegacion_}, std::pair{"Administración", &administracion_}}) {
      *caja = new QLineEdit(fiscales);
      (*caja)->setReadOnly(true);
      lf->addRow(QString::fromUtf8(etiqueta), *caja);
    }
    delegacion_->setObjectName(QStringLiteral("EditDelegacion"));
    administracion_->setObjectName(QStringLiteral("EditAdministracion"));
    // textChanged and not textEdited, because a code picked in the list arrives through setText.
    connect(Campo(QStringLiteral("ADMON")), &QLineEdit::textChanged, this,
            [this] { MuestraAdministracion(); });
    // Shows the names for the code the row already carries, before any change is made to it.
    MuestraAdministracion();
  }
  formaPago_ = new TDBRadioGroup(fiscales);
  formaPago_->setObjectName(QStringLiteral("DBRadioGroupFormaPago"));
  formaPago_->setTitle(QStringLiteral(" Forma de Pago Impuestos "));
  formaPago_->SetItems({QStringLiteral("En efectivo"), QStringLiteral("Adeudo en cuenta")});
  // The values go with the items by position: "En efectivo" is stored as 0 and "Adeudo en cuenta"
  // as 1. Graba tests for 1 when it demands a payment account.
  formaPago_->SetValues({QStringLiteral("0"), QStringLiteral("1")});
  formaPago_->SetDataSource(&DM->DS_Empresas);
  formaPago_->SetDataField(QStringLiteral("FormaPago"));
  lf->addRow(formaPago_);
  // Builds one account row: a read-only box for the IBAN prefix and, beside it, the masked edit of
  // the account. `caja` is a reference to the member, which the lambda fills; the handlers inside
  // copy the pointer itself, so they remain usable after this call has returned.
  auto cuenta = [&](const QString& etiqueta, const QString& iban, const QString& campo,
                    QLineEdit*& caja, bool pagos) {
    auto* fila = new QHBoxLayout;
    caja = new QLineEdit(fiscales);
    caja->setObjectName(QStringLiteral("Edit") + iban);
    caja->setReadOnly(true);
    caja->setMaximumWidth(60);
    caja->setText(QString::fromStdString(Texto(e, iban.toLatin1().constData())));
    fila->addWidget(caja);
    auto* c = new TDBEdit(fiscales);
    c->setObjectName(QStringLiteral("DBEdit") + campo);
    c->SetDataSource(&DM->DS_Empresas);
    c->SetDataField(campo);
    // Twenty digits in groups of 4, 4, 2 and 10. The text can hold hyphens and unfilled places, so
    // whoever reads it first goes through QuitaGuiones and counts spaces and underscores as empty.
    c->SetEditMask(QStringLiteral("####-####-##-##########;1;_"));
    // Registered by hand, as this edit does not come from Edit; CuentaExit and Graba look it up by
    // its field name.
    campos_[campo] = c;
    fila->addWidget(c);
    lf->addRow(etiqueta, fila);
    // Reacts to typing only. Text set by the program does not come through here, and CuentaExit
    // works out the prefix again for that case.
    connect(c, &QLineEdit::textEdited, this, [this, c, caja, iban] {
      const std::string ccc = QuitaGuiones(c->text().toStdString());
      // Check digits of a fragment would be shown as the account's.
      const bool completa =
          ccc.size() == 20 && ccc.find_first_not_of("0123456789") == std::string::npos;
      // An incomplete account gives an empty prefix, which goes to the box and to the row alike.
      // With 19 digits typed, the prefix of the former account is wiped from both instead of
      // staying next to a number it does not belong to.
      const QString prefijo = completa ? QString::fromStdString(CalculaIBAN("ES", ccc)) : QString();
      caja->setText(prefijo);
      if (db::TField* f = DM->Empresas.FindField(iban.toLatin1().constData()))
        f->SetAsString(prefijo.toStdString());
    });
    connect(c, &QLineEdit::editingFinished, this, [this, pagos] {
      // Saving checks the account itself: one message, not a second one
      // as the click on the button takes the focus from the field.
      const QWidget* ahora = QApplication::focusWidget();
      // The buttons are recognised by object name, so renaming either of them here or in
      // CreaBotones would bring the second message back.
      if (ahora && (ahora->objectName() == QLatin1String("BitBtnGrabar") ||
                    ahora->objectName() == QLatin1String("BitBtnSalir")))
        return;
      CuentaExit(pagos);
    });
  };
  cuenta(QStringLiteral("IBAN Pagos AEAT"), QStringLiteral("IBANPagos"), QStringLiteral("CCCPago"),
         ibanPagos_, true);
  cuenta(QStringLiteral("IBAN Cobros AEAT"), QStringLiteral("IBANCobros"),
         QStringLiteral("CCCCobro"), ibanCobros_, false);
}

void TFormAltaEmpresas::CreaPaginaActividades() {
  TQuarixTable& e = DM->Empresas;
  QWidget* paginaActividades =
      paginas_->AddPage(QStringLiteral("TabActividades"), QStringLiteral("Actividades"));
  auto* layAct = new QVBoxLayout(paginaActividades);
  actividades_ = new QTabWidget(paginaActividades);
  actividades_->setObjectName(QStringLiteral("TabControlActividades"));
  layAct->addWidget(actividades_);
  for (int n = 1; n <= 5; ++n) {
    auto* tab = new QWidget(actividades_);
    auto* la = new QFormLayout(tab);
    TDBEdit* iae = Edit(tab, la, QStringLiteral("I.A.E."), QStringLiteral("IAE%1").arg(n), 5);
    // Each code decides whether the next tab can be used, so a change in any of the five
    // recalculates them all.
    connect(iae, &QLineEdit::textChanged, this, [this] { ActualizaActividades(); });
    // Working-day fields of the first activity have no number: n = 1 gives "Lunes", n = 3 gives
    // "Lunes3".
    const QString sufijo = n == 1 ? QString() : QString::number(n);
    for (const char* base : {"Domicilio", "Municipio", "Provincia"}) {
      // Numbered from 1: "Domicilio" alone is the company's own address.
      const QString campo = QString::fromLatin1(base) + QString::number(n);
      if (e.FindField(campo.toStdString())) Edit(tab, la, QString::fromLatin1(base), campo, 0);
    }
    auto* dias = new QGroupBox(QStringLiteral(" Días laborables "), tab);
    auto* ld = new QHBoxLayout(dias);
    for (const char* dia :
         {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado", "Domingo", "Festivos"}) {
      const QString campo = QString::fromLatin1(dia) + sufijo;
      if (!e.FindField(campo.toStdString())) continue;
      QString etiqueta = QString::fromLatin1(dia);
      // Only the label gets its accent. `campo` was formed before, from the unaccented word, which
      // is how the column is called.
      if (etiqueta == QLatin1String("Miercoles")) etiqueta = QStringLiteral("Miércoles");
      if (etiqueta == QLatin1String("Sabado")) etiqueta = QStringLiteral("Sábado");
      auto* caja = new TDBCheckBox(dias);
      caja->setText(etiqueta);
      caja->setObjectName(QStringLiteral("DBCheckBox") + campo);
      caja->SetDataSource(&DM->DS_Empresas);
      caja->SetDataField(campo);
      ld->addWidget(caja);
      dias_[campo] = caja;
    }
    la->addRow(dias);
    actividades_->addTab(tab, QStringLiteral("Actividad %1").arg(n));
  }
  connect(actividades_, &QTabWidget::currentChanged, this, [this] { ActualizaActividades(); });
}

void TFormAltaEmpresas::CreaPaginaLogotipo() {
  TQuarixTable& e = DM->Empresas;
  QWidget* logotipo =
      paginas_->AddPage(QStringLiteral("TabLogotipo"), QStringLiteral(" Logotipo "));
  auto* layLogo = new QVBoxLayout(logotipo);
  layLogo->addWidget(new QLabel(QStringLiteral("Logotipo empresa:"), logotipo));
  if (e.FindField("LOGOTIPO")) {
    auto* imagen = new TDBImage(logotipo);
    imagen->setObjectName(QStringLiteral("DBImageLogotipo"));
    imagen->SetDataSource(&DM->DS_Empresas);
    imagen->SetDataField(QStringLiteral("LOGOTIPO"));
    imagen->setMinimumSize(160, 120);
    layLogo->addWidget(imagen, 1);
  }
  auto* filaLogo = new QHBoxLayout;
  auto* buscar = new QPushButton(QStringLiteral("Buscar Logotipo"), logotipo);
  buscar->setObjectName(QStringLiteral("BitBtnBuscarLogotipo"));
  auto* borrar = new QPushButton(QStringLiteral("Borrar Logotipo"), logotipo);
  borrar->setObjectName(QStringLiteral("BitBtnBorrarLogotipo"));
  filaLogo->addWidget(buscar);
  filaLogo->addWidget(borrar);
  layLogo->addLayout(filaLogo);
  layLogo->addWidget(new QLabel(
      QStringLiteral("Formatos gráficos soportados: BMP, JPG, JPEG, GIF e ICO"), logotipo));
  connect(buscar, &QPushButton::clicked, this, [this] { BuscarLogotipoClick(); });
  connect(borrar, &QPushButton::clicked, this, [this] { BorrarLogotipoClick(); });
}

// The text is never typed into this page: the memo is read-only, Editar opens the memo's own
// editor and Borrar empties the field in the row.
void TFormAltaEmpresas::CreaPaginaComentarios() {
  QWidget* comentarios =
      paginas_->AddPage(QStringLiteral("TabComentarios"), QStringLiteral(" Comentarios "));
  auto* layCom = new QVBoxLayout(comentarios);
  layCom->addWidget(new QLabel(QStringLiteral("Inserte aquí sus comentarios:"), comentarios));
  auto* memo = new TDBRichEdit(comentarios);
  memo->setObjectName(QStringLiteral("DBRichEditObservaciones"));
  memo->SetDataSource(&DM->DS_Empresas);
  memo->SetDataField(QStringLiteral("OBSERVACIONES"));
  memo->setReadOnly(true);
  layCom->addWidget(memo, 1);
  auto* filaCom = new QHBoxLayout;
  auto* editar = new QPushButton(QStringLiteral("&Editar"), comentarios);
  editar->setObjectName(QStringLiteral("BitBtnEditar"));
  auto* borrarCom = new QPushButton(QStringLiteral("&Borrar"), comentarios);
  borrarCom->setObjectName(QStringLiteral("BitBtnBorrar"));
  filaCom->addWidget(editar);
  filaCom->addWidget(borrarCom);
  layCom->addLayout(filaCom);
  // The memo is the context object, so the connection ends with it and the captured pointer is not
  // used afterwards.
  connect(editar, &QPushButton::clicked, memo, [memo] { memo->ExecuteEditor(); });
  connect(borrarCom, &QPushButton::clicked, this, [] {
    if (db::TField* f = DM->Empresas.FindField("OBSERVACIONES")) f->Clear();
  });
}

// Also connects the exit checks of NIF, SIGLAVIA and ADMON, which is why it has to run after the
// pages are built.
void TFormAltaEmpresas::CreaBotones(QVBoxLayout* lay) {
  auto* botones = new QHBoxLayout;
  auto* grabar = new QPushButton(QStringLiteral("&Grabar"), this);
  grabar->setObjectName(QStringLiteral("BitBtnGrabar"));
  auto* salir = new QPushButton(QStringLiteral("&Salir"), this);
  salir->setObjectName(QStringLiteral("BitBtnSalir"));
  // Kept so that SaleHaciaSalir can tell that the user is leaving the window.
  salir_ = salir;
  botones->addWidget(grabar);
  botones->addWidget(salir);
  lay->addLayout(botones);
  connect(grabar, &QPushButton::clicked, this, [this] { BitBtnGrabarClick(); });
  connect(salir, &QPushButton::clicked, this, [this] { BitBtnSalirClick(); });
  // Going to Salir skips the check here and in the two below; otherwise a wrong code would raise a
  // message and pull the focus back from a user who only wants to give up.
  connect(Campo(QStringLiteral("NIF")), &QLineEdit::editingFinished, this, [this] {
    if (!SaleHaciaSalir()) NIFExit();
  });
  connect(Campo(QStringLiteral("SIGLAVIA")), &QLineEdit::editingFinished, this, [this] {
    if (!SaleHaciaSalir()) SiglaExit();
  });
  if (TDBEdit* admon = Campo(QStringLiteral("ADMON")))
    connect(admon, &QLineEdit::editingFinished, this, [this] {
      if (!SaleHaciaSalir()) AdmonExit();
    });
}

bool TFormAltaEmpresas::SaleHaciaSalir() const { return QApplication::focusWidget() == salir_; }

// Writes the completed number to both the row and the edit, so that they agree. Nothing is refused
// here: the doubt about a wrong number is put to the user in Graba.
void TFormAltaEmpresas::NIFExit() {
  TDBEdit* nif = Campo(QStringLiteral("NIF"));
  const std::string completo = CompletaNIF(nif->text().toStdString());
  DM->Empresas.FieldByName("NIF")->SetAsString(completo);
  nif->setText(QString::fromStdString(completo));
}

// An empty abbreviation is accepted; anything else must be a code of the CodigoVia table.
bool TFormAltaEmpresas::SiglaExit() {
  TDBEdit* sigla = Campo(QStringLiteral("SIGLAVIA"));
  const std::string texto = sigla->text().trimmed().toStdString();
  if (texto.empty() || DM->CodigoVia.Locate("CODIGO", db::Variant(texto), 0)) return true;
  MessageDlg(kAtencion2, QStringLiteral("Sigla de Vía Incorrecta"), TMsgDlgType::mtWarning, mbOK,
             this);
  sigla->setFocus();
  return false;
}

// Unlike SiglaExit, an empty code does not pass here.
bool TFormAltaEmpresas::AdmonExit() {
  TDBEdit* admon = Campo(QStringLiteral("ADMON"));
  const std::string texto = admon ? admon->text().trimmed().toStdString() : std::string();
  if (!texto.empty() && DM->Admon.Locate("CODIGO", db::Variant(texto), 0)) return true;
  MessageDlg(kAtencion2, QStringLiteral("Código Administración inexistente"),
             TMsgDlgType::mtWarning, mbOK, this);
  if (admon) admon->setFocus();
  return false;
}

// Activity n sits at tab index n - 1 and depends only on the code of activity n - 1. With IAE1
// filled and IAE2 empty, the second tab is enabled and the third is not. The first tab is never
// touched.
void TFormAltaEmpresas::ActualizaActividades() {
  for (int n = 2; n <= 5; ++n) {
    TDBEdit* anterior = Campo(QStringLiteral("IAE%1").arg(n - 1));
    actividades_->setTabEnabled(n - 1, anterior && !anterior->text().trimmed().isEmpty());
  }
}

bool TFormAltaEmpresas::CargaLogotipo(const QString& fichero) {
  const QString ext = QFileInfo(fichero).suffix().toUpper();
  static const QStringList kFormatos = {QStringLiteral("BMP"), QStringLiteral("JPG"),
                                        QStringLiteral("JPEG"), QStringLiteral("GIF"),
                                        QStringLiteral("ICO")};
  QImage imagen;
  // The extension is tested first, in upper case, so a file of another kind is not even opened.
  // Only the part after the last dot counts: "logo.old.jpg" is taken as JPG.
  if (!kFormatos.contains(ext) || !imagen.load(fichero)) {
    MessageDlg(kAtencion2, QStringLiteral("Formato gráfico no reconocido"), TMsgDlgType::mtWarning,
               mbOK, this);
    return false;
  }
  // Stored as a bitmap, whatever it was read from.
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // RGB32 has no alpha channel, so transparency is not kept in the stored picture.
  imagen.convertToFormat(QImage::Format_RGB32).save(&buffer, "BMP");
  // The length is passed explicitly because a bitmap contains zero bytes, at which a plain C
  // string would end.
  DM->Empresas.FieldByName("LOGOTIPO")
      ->SetAsString(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  return true;
}

void TFormAltaEmpresas::BuscarLogotipoClick() {
  TFileDialogRequest r;
  r.kind = TFileDialogKind::fdOpen;
  r.caption = QStringLiteral("Buscar Logotipo");
  r.filter = QStringLiteral("Imágenes (*.bmp *.jpg *.jpeg *.gif *.ico);;Todos (*)");
  r.parent = this;
  // The dialog also offers all files, so the choice is checked again in CargaLogotipo. A cancelled
  // dialog changes nothing.
  if (const auto fichero = OpenFileDialog(r)) CargaLogotipo(*fichero);
}

void TFormAltaEmpresas::BorrarLogotipoClick() {
  if (db::TField* f = DM->Empresas.FindField("LOGOTIPO")) f->Clear();
}

// Covers a window closed without either button, which would leave the shared table in append or
// edit state. After Grabar the flag prevents the cancel; after Salir the table is already back in
// browse state.
TFormAltaEmpresas::~TFormAltaEmpresas() {
  if (DM && !grabado_ && DM->Empresas.State() != db::dsBrowse) DM->Empresas.Cancel();
}

// Checks one account and sets its IBAN prefix, on leaving the field and again from Graba. A blank
// account passes and its prefix is left as it stands; a wrong one gets the focus back.
bool TFormAltaEmpresas::CuentaExit(bool pagos) {
  TDBEdit* c = Campo(pagos ? QStringLiteral("CCCPago") : QStringLiteral("CCCCobro"));
  const std::string ccc = QuitaGuiones(c->text().toStdString());
  // True for an empty text too, since the search then finds nothing.
  if (ccc.find_first_not_of(" _") == std::string::npos) return true;
  if (!ValidaCCC(ccc)) {
    c->setFocus();
    return false;
  }
  const QString prefijo = QString::fromStdString(CalculaIBAN("ES", ccc));
  (pagos ? ibanPagos_ : ibanCobros_)->setText(prefijo);
  if (db::TField* f = DM->Empresas.FindField(pagos ? "IBANPagos" : "IBANCobros"))
    f->SetAsString(prefijo.toStdString());
  return true;
}

void TFormAltaEmpresas::BitBtnGrabarClick() {
  if (Graba()) {
    // Set before the window closes, as the destructor reads it to decide whether to cancel the
    // row.
    grabado_ = true;
    SetModalResult(mrOk);
  }
}

// Checks run from the name through the accounts to the required fields, each stopping at the first
// failure with the focus on the field concerned. The question about the NIF comes last, so it is
// asked only once everything else is in order, and nothing is written before that.
bool TFormAltaEmpresas::Graba() {
  TQuarixTable& e = DM->Empresas;
  TDBEdit* nombreEdit = Campo(QStringLiteral("NOMBRE"));
  const QString nombre = nombreEdit->text().trimmed();
  if (nombre.isEmpty()) {
    MessageDlg(kAtencion2, QStringLiteral("Introduzca el nombre de la empresa"),
               TMsgDlgType::mtInformation, mbOK, this);
    nombreEdit->setFocus();
    return false;
  }
  if (!NombreValido(nombre)) {
    MessageDlg(QStringLiteral("Nombre de empresa"),
               QStringLiteral("El nombre de la empresa no puede contener ninguno de los "
                              "siguientes caracteres:   / \\ : * ? \" < > |"),
               TMsgDlgType::mtError, mbOK, this);
    nombreEdit->setFocus();
    return false;
  }
  // The same test of emptiness as in CuentaExit, so both agree on what a blank account is.
  auto cuentaVacia = [&](const char* campo) {
    return QuitaGuiones(Campo(QString::fromLatin1(campo))->text().toStdString())
               .find_first_not_of(" _") == std::string::npos;
  };
  db::TField* forma = e.FindField("FormaPago");
  // Payment by account needs an account. A null or absent FormaPago demands nothing.
  if (forma && !forma->IsNull() && forma->AsInteger() == 1 && cuentaVacia("CCCPago")) {
    MessageDlg(kAtencion2,
               QStringLiteral("Introduzca el C.C.C. de la cuenta de pagos o seleccione <pago en "
                              "efectivo>"),
               TMsgDlgType::mtInformation, mbOK, this);
    paginas_->setCurrentIndex(1);
    Campo(QStringLiteral("CCCPago"))->setFocus();
    return false;
  }
  for (bool pagos : {true, false}) {
    if (cuentaVacia(pagos ? "CCCPago" : "CCCCobro")) continue;
    // The call also renews the IBAN prefix in the row, so what is saved matches the account.
    if (!CuentaExit(pagos)) {
      paginas_->setCurrentIndex(1);
      return false;
    }
  }
  // The table would refuse an empty required field by its name; the user
  // is told the label they see and taken to the field.
  for (const auto& [campo, edit] : campos_) {
    // campos_ is sorted by field name, so with several empty fields the first one reported follows
    // that order and not the one on screen.
    const db::TField* f = e.FindField(campo.toStdString());
    // A field is reported only when both the edit and the row are blank: a value present in either
    // of them is enough.
    if (!f || !f->Required() || !edit->text().trimmed().isEmpty() ||
        (!f->IsNull() && !QString::fromStdString(f->AsString()).trimmed().isEmpty()))
      continue;
    // The field name stands in when the form layout has no label for the edit.
    QString etiqueta = campo;
    if (auto* form = qobject_cast<QFormLayout*>(edit->parentWidget()->layout()))
      if (auto* l = qobject_cast<QLabel*>(form->labelForField(edit))) etiqueta = l->text();
    MessageDlg(kAtencion2,
               QStringLiteral("El campo '%1' debe tener un valor.").arg(etiqueta.remove('&')),
               TMsgDlgType::mtInformation, mbOK, this);
    FocusControlOnItsPage(edit);
    return false;
  }
  // A wrong Spanish number is told and kept only when the user says so: old
  // and foreign numbers exist.
  if (!ConfirmaNIF(Campo(QStringLiteral("NIF"))->text().toStdString(), this)) {
    FocusControlOnItsPage(Campo(QStringLiteral("NIF")));
    return false;
  }
  TGrabacionEmpresa grabacion(e, DM->Ejercicios, DM->RutaDatos, alta_,
                              nombreAnterior_.toStdString());
  switch (grabacion.Graba(nombre.toStdString())) {
    case TResultadoGrabacion::Grabada:
      return true;
    case TResultadoGrabacion::DestinoOcupado:
      MessageDlg(kAtencion2, kErrorRenombre, TMsgDlgType::mtError, mbOK, this);
      nombreEdit->setFocus();
      return false;
    // Counts as saved although the message is shown: the window closes with mrOk and the
    // destructor does not cancel. With DestinoOcupado, in contrast, the user stays here to choose
    // another name.
    case TResultadoGrabacion::RenombreFallido:
      MessageDlg(kAtencion2, kErrorRenombre, TMsgDlgType::mtError, mbOK, this);
      return true;
    case TResultadoGrabacion::Rechazada:
      // An aborted saving closes nothing and adds no message of its own; other refusals show the
      // text the saving gives.
      if (!grabacion.Abortada())
        MessageDlg(kAtencion2, QString::fromUtf8(grabacion.Error()), TMsgDlgType::mtError, mbOK,
                   this);
      return false;
  }
  return false;
}

void TFormAltaEmpresas::BitBtnSalirClick() {
  // The cancel comes before the window closes, so the caller finds the table in browse state.
  if (DM->Empresas.State() != db::dsBrowse) DM->Empresas.Cancel();
  SetModalResult(mrCancel);
}

}  // namespace quarix::app
