/*
 * Lets a user replace their access code, going from the current code to a new one entered twice
 * and then to storage. Finding the current code positions DM->Password on the user's row, and
 * Grabar later edits that same row, so nothing may move the cursor in between. Checks run both on
 * leaving a field and on Grabar; validando_ keeps the message boxes and focus changes of one check
 * from starting another.
 */
#include "app/access/form_cambio_password.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/access/campo_clave.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "app/schemas/cifra_clave.h"
#include "platform/db/field.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quarix::app {

namespace {
const QString kAtencion2 = QStringLiteral("Atención:");
constexpr int kMaximoFallos = 3;

// Sets a flag for the length of a scope and puts back its earlier value, not false, so nested
// guards keep the flag set until the outermost one ends.
struct TReentrada {
  explicit TReentrada(bool& b) : b_(b), antes_(b) { b_ = true; }
  ~TReentrada() { b_ = antes_; }
  bool& b_;
  bool antes_;
};
}  // namespace

TFormCambioPassword::TFormCambioPassword(QWidget* parent)
    : TForm(QStringLiteral("TFormCambioPassword"), QStringLiteral("FormCambioPassword"), parent) {
  SetCaption(QStringLiteral("Cambiar Clave de Acceso"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Cambiar Clave de Acceso"), 30));
  auto* campos = new QFormLayout;
  actual_ = CreaCampoClave(QStringLiteral("EditClaveActual"), this);
  nueva_ = CreaCampoClave(QStringLiteral("EditNuevaClave"), this);
  campos->addRow(QStringLiteral("Clave Actual:"), actual_);
  campos->addRow(QStringLiteral("Nueva Clave"), nueva_);
  lay->addLayout(campos);
  auto* botones = new QHBoxLayout;
  grabar_ = new QPushButton(QStringLiteral("&Grabar"), this);
  grabar_->setObjectName(QStringLiteral("BitBtnGrabar"));
  cancelar_ = new QPushButton(QStringLiteral("&Cancelar"), this);
  cancelar_->setObjectName(QStringLiteral("BitBtnCancelar"));
  botones->addWidget(grabar_);
  botones->addWidget(cancelar_);
  lay->addLayout(botones);
  connect(grabar_, &QPushButton::clicked, this, [this] { BitBtnGrabarClick(); });
  SetButtonModalResult(cancelar_, this, mrCancel);
  // Leaving a field checks it once; the checks move the focus themselves.
  connect(actual_, &QLineEdit::editingFinished, this, [this] {
    // comprobada_ holds the text last checked, so leaving the field again unchanged does not count
    // a second failure. It starts empty, so leaving an untouched field checks nothing.
    if (!validando_ && !SaleHaciaCancelar() && actual_->text() != comprobada_) ClaveActualExit();
  });
  connect(nueva_, &QLineEdit::editingFinished, this, [this] {
    // When focus goes to Grabar, the click does the check. Checking here as well would store a
    // first entry and empty the field before the click reads it.
    if (!validando_ && !SaleHaciaCancelar() && QApplication::focusWidget() != grabar_ &&
        !nueva_->text().isEmpty())
      NuevaClaveExit();
  });
  indiceAnterior_ = DM->Password.IndexName();
  // FindKey in ClaveActualExit searches by this index; the destructor restores the one that was in
  // use.
  DM->Password.SetIndexName("Clave");
}

TFormCambioPassword::~TFormCambioPassword() {
  if (DM) DM->Password.SetIndexName(indiceAnterior_);
}

bool TFormCambioPassword::SaleHaciaCancelar() const {
  return QApplication::focusWidget() == cancelar_;
}

void TFormCambioPassword::ClaveActualExit() {
  TReentrada guarda(validando_);
  comprobada_ = actual_->text();
  const std::string tecleada = actual_->text().toStdString();
  // The length is tested first, so a short code never reaches the search. Codes are stored
  // scrambled, so the typed one is scrambled before the lookup.
  actualValida_ = actual_->text().size() == kLongitudClave &&
                  DM->Password.FindKey({db::Variant(CifraClave(tecleada))});
  if (actualValida_) {
    nueva_->setFocus();
    return;
  }
  MessageDlg(QStringLiteral("Atención"), QStringLiteral("Clave Incorrecta"), TMsgDlgType::mtError,
             mbOK, this);
  // Wrong codes are counted for the life of the form: the first two return to the field, the third
  // cancels the change.
  if (++fallos_ >= kMaximoFallos) {
    SetModalResult(mrCancel);
    close();
    return;
  }
  actual_->setFocus();
}

TFormCambioPassword::TValidacion TFormCambioPassword::ValidaNueva() {
  const QString clave = nueva_->text();
  auto rechaza = [this](const QString& texto, bool vaciar) {
    MessageDlg(kAtencion2, texto, TMsgDlgType::mtInformation, mbOK, this);
    // Any rejection discards the first entry, so the next acceptable code starts the pair again.
    confirmando_ = false;
    primera_.clear();
    if (vaciar) nueva_->clear();
    nueva_->setFocus();
    return TValidacion::Rechazada;
  };
  if (clave.size() != kLongitudClave)
    return rechaza(QStringLiteral("Introduzca una clave de 6 caracteres"), false);
  if (clave == actual_->text())
    return rechaza(QStringLiteral("La nueva clave no puede ser la misma que la anterior. Debe "
                                  "introducir una clave distinta."),
                   false);
  if (!ClaveGuardableEntera(clave.toStdString()))
    return rechaza(QStringLiteral("Esta clave no se puede guardar. Por favor, elija otra clave."),
                   true);
  // If ABC123 passes the checks above, it is kept in primera_ and the field is emptied. ABC123
  // typed again is then confirmed, while another valid code is rejected as different.
  if (!confirmando_) {
    MessageDlg(kAtencion2, QStringLiteral("Por favor, confirme la nueva clave"),
               TMsgDlgType::mtInformation, mbOK, this);
    confirmando_ = true;
    primera_ = clave;
    nueva_->clear();
    nueva_->setFocus();
    return TValidacion::PrimeraEntrada;
  }
  if (clave != primera_)
    return rechaza(QStringLiteral("Ha introducido dos claves diferentes. Debe introducir DOS "
                                  "veces la nueva clave. Por favor, repita el proceso."),
                   true);
  // confirmando_ and primera_ are left set, so when Grabar runs this check again on the same text
  // it is confirmed at once.
  grabar_->setFocus();
  return TValidacion::Confirmada;
}

void TFormCambioPassword::NuevaClaveExit() {
  TReentrada guarda(validando_);
  ValidaNueva();
}

void TFormCambioPassword::BitBtnGrabarClick() {
  // The row to change is the one the current code was found on.
  if (!actualValida_ || comprobada_ != actual_->text()) {
    ClaveActualExit();
    if (!actualValida_) return;
  }
  TReentrada guarda(validando_);
  if (ValidaNueva() != TValidacion::Confirmada) return;
  TQuarixTable& p = DM->Password;
  p.Edit();
  p.FieldByName("Clave")->SetAsString(CifraClave(nueva_->text().toStdString()));
  p.FieldByName("FechaRenovacion")->SetAsDateTime(Today());
  p.Post();
  MessageDlg(kAtencion2, QStringLiteral("Su clave de acceso ha sido MODIFICADA."),
             TMsgDlgType::mtInformation, mbOK, this);
  SetModalResult(mrOk);
}

}  // namespace quarix::app
