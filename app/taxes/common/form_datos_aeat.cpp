/*
 * Edits the payment data of the open company's row through bound controls and posts that row on
 * "&Grabar". The constructor notes whether the row was already being edited and which accounts it
 * held. BtnImprimirClick compares those accounts with the current ones to decide which IBAN to
 * recalculate, and CancelaEdicion uses the earlier state to leave alone an edit begun elsewhere.
 * The two amounts and the check box are not bound to the table, so posting does not store them.
 */
#include "app/taxes/common/form_datos_aeat.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/common/cabecera.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/centimos.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"
#include "platform/ui/db/calc_edit.h"
#include "platform/ui/db/db_choice.h"
#include "platform/ui/db/db_edit.h"
#include "platform/ui/message_box.h"
#include "platform/ui/tab_order.h"

namespace quarix::app {

namespace {

// A row being inserted counts as well as one being changed, since both hold data that Post would
// store.
bool Editando(const db::TDataSet& t) {
  return t.State() == db::dsEdit || t.State() == db::dsInsert;
}

// A column the table lacks reads as empty. Its value is then the same at opening and at saving, so
// BtnImprimirClick sees no change in it.
std::string Campo(const char* nombre) {
  db::TField* f = DM->Empresas.FindField(nombre);
  return f ? f->AsString() : std::string();
}

}  // namespace

TFormDatosAEAT::TFormDatosAEAT(QWidget* parent)
    : TForm(QStringLiteral("TFormDatosAEAT"), QStringLiteral("FormDatosAEAT"), parent) {
  SetCaption(QStringLiteral("Datos modelos A.E.A.T."));
  KeepTabOrderOnScreen(this);
  // Must come before the state and the accounts are read, or they would be taken from whatever row
  // another window left current.
  DM->ReposicionaEmpresaActiva();
  // Read before the controls are bound, so an edit begun by typing in this dialog counts as its
  // own and may be cancelled.
  editabaAntes_ = Editando(DM->Empresas);
  cccPagoInicial_ = Campo("CCCPago");
  cccCobroInicial_ = Campo("CCCCobro");

  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Datos modelos A.E.A.T."), 11));

  auto radio = [this](const QString& nombre, const QString& titulo, const QStringList& items,
                      const QString& campo) {
    auto* r = new TDBRadioGroup(this);
    r->setObjectName(nombre);
    r->setTitle(titulo);
    r->SetItems(items);
    // The values pair with the items by position: "Adeudo en cuenta" is "1" in FormaPago and
    // "Solicitar Devolución" is "1" in DevComp.
    r->SetValues({QStringLiteral("0"), QStringLiteral("1")});
    r->SetDataSource(&DM->DS_Empresas);
    r->SetDataField(campo);
    return r;
  };
  RadioFPago = radio(QStringLiteral("RadioFPago"), QStringLiteral(" Forma de Pago "),
                     {QStringLiteral("En efectivo"), QStringLiteral("Adeudo en cuenta")},
                     QStringLiteral("FormaPago"));
  RadioNegativa = radio(
      QStringLiteral("RadioNegativa"), QStringLiteral(" La cuota del 4º Trimestre es negativa "),
      {QStringLiteral("Solicitar Compensación"), QStringLiteral("Solicitar Devolución")},
      QStringLiteral("DevComp"));
  auto* radios = new QHBoxLayout;
  radios->addWidget(RadioFPago);
  radios->addWidget(RadioNegativa);
  lay->addLayout(radios);

  auto* form = new QFormLayout;
  auto cuenta = [this, form](const QString& nombre, const QString& etiqueta, const QString& campo) {
    auto* e = new TDBEdit(this);
    e->setObjectName(nombre);
    e->SetDataSource(&DM->DS_Empresas);
    e->SetDataField(campo);
    // Twenty positions in groups of 4, 4, 2 and 10. The 1 after the mask keeps the hyphens in the
    // field's text, which is why they are stripped before the IBAN is calculated.
    e->SetEditMask(QStringLiteral("####-####-##-##########;1;_"));
    e->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("0000-0000-00-0000000000")) +
                       16);
    form->addRow(etiqueta, e);
    return e;
  };
  EditCCCCobros = cuenta(QStringLiteral("EditCCCCobros"), QStringLiteral("C.C.C. Cobros"),
                         QStringLiteral("CCCCobro"));
  EditCCCPagos = cuenta(QStringLiteral("EditCCCPagos"), QStringLiteral("C.C.C. Pagos"),
                        QStringLiteral("CCCPago"));

  CheckBoxSinActividad = new QCheckBox(QStringLiteral("Sin Actividad"), this);
  CheckBoxSinActividad->setObjectName(QStringLiteral("CheckBoxSinActividad"));
  form->addRow(QString(), CheckBoxSinActividad);

  // The handler connected here uses RadioNegativa, so the radio groups have to be created before
  // the first amount.
  auto importe = [this, form](const QString& nombre, QLabel* etiqueta) {
    auto* e = new TCalcEdit(this);
    e->setObjectName(nombre);
    e->SetDisplayFormat(QStringLiteral(",0.00"));
    e->setMaximumWidth(140);
    form->addRow(etiqueta, e);
    connect(e, &QLineEdit::textChanged, this, [this] { EditCompensarChange(); });
    return e;
  };
  LabelDeducir = new QLabel(QStringLiteral("Cuotas a compensar de períodos anteriores:"), this);
  LabelDeducir->setObjectName(QStringLiteral("LabelDeducir"));
  EditCompensar = importe(QStringLiteral("EditCompensar"), LabelDeducir);
  Label2 = new QLabel(QStringLiteral("Resultados Negativos Trimestres Anteriores"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  EditNegativos = importe(QStringLiteral("EditNegativos"), Label2);
  lay->addLayout(form);

  auto* botones = new QHBoxLayout;
  botones->addStretch();
  BtnImprimir = new QPushButton(QIcon(BitmapGrabar()), QStringLiteral("&Grabar"), this);
  BtnImprimir->setObjectName(QStringLiteral("BtnImprimir"));
  BtnCancelar = new QPushButton(QIcon(BitmapCerrar()), QStringLiteral("Cancelar"), this);
  BtnCancelar->setObjectName(QStringLiteral("BtnCancelar"));
  botones->addWidget(BtnImprimir);
  botones->addWidget(BtnCancelar);
  lay->addLayout(botones);
  // This button gets a handler rather than a fixed modal result because saving can be refused, and
  // the dialog must then stay open.
  connect(BtnImprimir, &QPushButton::clicked, this, [this] { BtnImprimirClick(); });
  SetButtonModalResult(BtnCancelar, this, mrCancel);

  // Data typed and then abandoned must not be stored by a later post of
  // the company row.
  on_close = [this](TCloseAction&) {
    if (ModalResult() != mrOk) CancelaEdicion();
  };
}

TFormDatosAEAT::~TFormDatosAEAT() {
  // Covers a dialog destroyed without being closed. After a normal close it does nothing more,
  // because the row is no longer being edited.
  if (ModalResult() != mrOk) CancelaEdicion();
}

// Three conditions guard the cancel: the data module still exists, the row was not in edit when
// the dialog opened, and it is in edit now.
void TFormDatosAEAT::CancelaEdicion() {
  if (DM != nullptr && !editabaAntes_ && Editando(DM->Empresas)) DM->Empresas.Cancel();
}

void TFormDatosAEAT::EditCompensarChange() {
  // An empty box counts as 0. With a result of 150.00, compensating 200.00 leaves -50.00 and
  // enables the choice, while 150.00 leaves zero and disables it. Comparing cents keeps a tiny
  // binary remainder from passing for a negative result. Assigning ResultadoModelo does not run
  // this by itself.
  const double compensar = EditCompensar->Value().value_or(0);
  RadioNegativa->setEnabled(Centimos(ResultadoModelo - compensar, DM->MonedaEjercicio) < 0);
}

void TFormDatosAEAT::BtnImprimirClick() {
  // A negative index means neither option is chosen. While the group is disabled the question does
  // not apply, so it does not block saving.
  if (RadioNegativa->isEnabled() && RadioNegativa->ItemIndex() < 0) {
    MessageDlg(QStringLiteral("Atención:"), QStringLiteral("Seleccione a Compensar o Devolver"),
               TMsgDlgType::mtInformation, mbOK, this);
    RadioNegativa->setFocus();
    return;
  }
  TQuarixTable& e = DM->Empresas;
  // With no edit open there is nothing to store, and the dialog goes straight to mrOk.
  if (Editando(e)) {
    // Brings text still held in the controls into the row's fields. Without it, an account just
    // typed could be compared, and posted, with its old value.
    e.UpdateRecord();
    // The 2014 design of model 303 writes the account's IBAN prefix in
    // front of it: a changed account takes its own check digits.
    const struct {
      const char* cuenta;
      const char* iban;
      const std::string& antes;
    } cuentas[] = {{"CCCPago", "IBANPagos", cccPagoInicial_},
                   {"CCCCobro", "IBANCobros", cccCobroInicial_}};
    for (const auto& c : cuentas) {
      const std::string ahora = Campo(c.cuenta);
      db::TField* iban = e.FindField(c.iban);
      // An unchanged account keeps the IBAN already stored.
      if (ahora == c.antes || iban == nullptr) continue;
      const std::string ccc = QuitaGuiones(ahora);
      // An emptied account empties its IBAN too. Otherwise the number goes in without hyphens:
      // 1234-5678-06-1234567890 is passed as 12345678061234567890.
      iban->SetAsString(ccc.empty() ? std::string() : CalculaIBAN("ES", ccc));
    }
    // Both handlers return before mrOk is set, so a refused post leaves the dialog open for
    // correction, and giving up afterwards still goes through CancelaEdicion.
    try {
      e.Post();
    } catch (const db::EAbort&) {
      return;  // the data module's handler has told the user
    } catch (const std::exception& ex) {
      MessageDlg(QStringLiteral("Atención:"), QString::fromUtf8(ex.what()), TMsgDlgType::mtError,
                 mbOK, this);
      return;
    }
  }
  SetModalResult(mrOk);
}

}  // namespace quarix::app
