/*
 * Asks for the access code at login and answers through the modal result: mrOk for a known code,
 * mrCancel from the button, mrAbort after the third failure. A typed code is scrambled and looked
 * up in DM->Password; a match adds one to that user's access count, and both outcomes are logged
 * through GrabaAcceso. The failure count belongs to the program run, not to the dialog.
 */
#include "app/access/password_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "app/access/campo_clave.h"
#include "app/common/cabecera_ventana.h"
#include "app/data/tdm.h"
#include "app/schemas/cifra_clave.h"
#include "app/schemas/data_root.h"
#include "platform/db/field.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"

namespace quarix::app {

namespace {
// Outlives the dialog, so closing and reopening it gives no fresh attempts; a correct code does
// not reset it either, only ReiniciaIntentos does.
int intentos = 0;
constexpr int kMaximoIntentos = 3;
// A failed attempt does not store what was typed: a near miss is the real
// code with a typo, and the log is open to every user.
const char* const kUsuarioDesconocido = "(desconocido)";
}  // namespace

// Scans the rows from the first and compares scrambled codes, since that is how they are stored.
// It moves the cursor of DM->Password. A closed table counts as true, while an open but empty one
// gives false.
bool TPasswordDlg::PrimerAccesoVigente() {
  TQuarixTable& p = DM->Password;
  if (!p.Active()) return true;
  const std::string primera = CifraClave(kClavePrimerAcceso);
  for (p.First(); !p.Eof(); p.Next())
    if (p.FieldByName("Clave")->AsString() == primera) return true;
  return false;
}

int TPasswordDlg::Intentos() { return intentos; }
void TPasswordDlg::ReiniciaIntentos() { intentos = 0; }

TPasswordDlg::TPasswordDlg(QWidget* parent)
    : TForm(QStringLiteral("TPasswordDlg"), QStringLiteral("PasswordDlg"), parent) {
  SetCaption(QStringLiteral("Acceso a Quintaral"));
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(CreaCabecera(this, QStringLiteral("Acceso a Quintaral"), 28));
  auto* prompt = new QLabel(QStringLiteral("Introduzca su clave de acceso:"), this);
  prompt->setObjectName(QStringLiteral("Label1"));
  lay->addWidget(prompt);
  password_ = CreaCampoClave(QStringLiteral("Password"), this);
  lay->addWidget(password_);
  auto* nota = new QLabel(QStringLiteral("Si es la primera vez que accede la clave es ") +
                              QString::fromLatin1(kClavePrimerAcceso),
                          this);
  nota->setObjectName(QStringLiteral("Label2"));
  // Once the first-access code was changed, the note would hand anyone a
  // code that no longer works and tell them the program was never set up.
  nota->setVisible(PrimerAccesoVigente());
  lay->addWidget(nota);
  auto* botones = new QHBoxLayout;
  auto boton = [&](const char* nombre, const QString& texto) {
    auto* b = new QPushButton(texto, this);
    b->setObjectName(QString::fromLatin1(nombre));
    botones->addWidget(b);
    return b;
  };
  QPushButton* aceptar = boton("BitBtnAceptar", QStringLiteral("&Aceptar"));
  aceptar->setDefault(true);
  QPushButton* cancelar = boton("BitBtnCancelar", QStringLiteral("&Cancelar"));
  QPushButton* ayuda = boton("BitBtnAyuda", QStringLiteral("A&yuda"));
  lay->addLayout(botones);
  connect(aceptar, &QPushButton::clicked, this, [this] { BitBtnAceptarClick(); });
  SetButtonModalResult(cancelar, this, mrCancel);
  connect(ayuda, &QPushButton::clicked, this, [this] { BitBtnAyudaClick(); });
}

void TPasswordDlg::BitBtnAceptarClick() {
  TQuarixTable& p = DM->Password;
  // FindKey searches by the current index, so this has to come first.
  p.SetIndexName("Clave");
  const std::string tecleada = password_->text().toStdString();
  // A code of the wrong length skips the search and goes straight to the failure branch.
  if (password_->text().size() == kLongitudClave &&
      p.FindKey({db::Variant(CifraClave(tecleada))})) {
    p.Edit();
    db::TField* accesos = p.FieldByName("Accesos");
    // A null count is taken as 0, so the first login of such a user stores 1.
    accesos->SetAsVariant(
        db::Variant(static_cast<int>(accesos->IsNull() ? 0 : accesos->AsInteger()) + 1));
    p.Post();
    DM->GrabaAcceso(p.FieldByName("Usuario")->AsString(), "Acceso Correcto", "AUTORIZADO");
    SetModalResult(mrOk);
    return;
  }
  ++intentos;
  const std::string texto = "Acceso incorrecto (Intento " + std::to_string(intentos) + ")";
  // intentos was raised just above, so failures 1 and 2 leave the dialog open with the text
  // selected for retyping, and failure 3 falls through to mrAbort.
  if (intentos < kMaximoIntentos) {
    DM->GrabaAcceso(kUsuarioDesconocido, texto, "DENEGADO");
    MessageDlg(QStringLiteral("Atención:"),
               QStringLiteral("La clave introducida es incorrecta. Inténtelo de nuevo."),
               TMsgDlgType::mtWarning, mbOK, this);
    password_->setFocus();
    password_->selectAll();
    return;
  }
  DM->GrabaAcceso(kUsuarioDesconocido, texto + " Finaliza Programa.", "DENEGADO");
  MessageDlg(
      QStringLiteral("Atención:"),
      QStringLiteral("Se ha excedido el número máximo de intentos. Se finalizará la sesión."),
      TMsgDlgType::mtWarning, mbOK, this);
  SetModalResult(mrAbort);
}

void TPasswordDlg::BitBtnAyudaClick() {
  std::unique_ptr<TForm> ayuda(CreateForm(QStringLiteral("TFormHelpAcceso")));
  if (ayuda) ayuda->ShowModal();
}

}  // namespace quarix::app
