/*
 * Builds the two credential dialogs and registers them with the data layer as callbacks.
 * InstallDataDialogs() has to run before the data layer asks for a password or a login. Each
 * callback creates its dialog, runs it modally, and answers true only after handing over what the
 * user typed. Both forms end in the same button row, whose modal results tell the callbacks
 * whether the user accepted.
 */
#include "platform/ui/db/login_dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/db/connection.h"

namespace quarix {

namespace {

// Expects the form's own layout and adds the row at its end, so it is called after the other
// widgets are in place.
void AddButtons(TForm* form, QVBoxLayout* layout) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* ok = new QPushButton(QStringLiteral("&Aceptar"), form);
  ok->setObjectName(QStringLiteral("BtnAceptar"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(QStringLiteral("&Cancelar"), form);
  cancel->setObjectName(QStringLiteral("BtnCancelar"));
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  SetButtonModalResult(ok, form, mrOk);
  SetButtonModalResult(cancel, form, mrCancel);
}

}  // namespace

TPasswordDialog::TPasswordDialog(QWidget* parent)
    : TForm(QStringLiteral("TPasswordDialog"), QStringLiteral("PasswordDialog"), parent) {
  SetCaption(QStringLiteral("Contraseña"));
  auto* layout = new QVBoxLayout(this);
  prompt_ = new QLabel(QStringLiteral("La tabla está protegida. Introduzca su contraseña:"), this);
  prompt_->setObjectName(QStringLiteral("LabelPrompt"));
  layout->addWidget(prompt_);
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("EditPassword"));
  password_->setEchoMode(QLineEdit::Password);
  layout->addWidget(password_);
  AddButtons(this, layout);
}

QString TPasswordDialog::Password() const { return password_->text(); }

void TPasswordDialog::SetPrompt(const QString& prompt) { prompt_->setText(prompt); }

TRemoteLoginDialog::TRemoteLoginDialog(QWidget* parent)
    : TForm(QStringLiteral("TRemoteLoginDialog"), QStringLiteral("RemoteLoginDialog"), parent) {
  SetCaption(QStringLiteral("Conexión con el servidor"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  user_ = new QLineEdit(this);
  user_->setObjectName(QStringLiteral("EditUsuario"));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("EditPassword"));
  password_->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Usuario:"), user_);
  form->addRow(QStringLiteral("Contraseña:"), password_);
  layout->addLayout(form);
  AddButtons(this, layout);
}

QString TRemoteLoginDialog::UserName() const { return user_->text(); }

void TRemoteLoginDialog::SetUserName(const QString& name) { user_->setText(name); }

QString TRemoteLoginDialog::Password() const { return password_->text(); }

void InstallDataDialogs() {
  db::SetPasswordDialog([](db::IDBSession& session) {
    TPasswordDialog dialog;
    // Accepting with an empty password counts as cancelling: the session gets nothing and the
    // answer is false.
    if (dialog.ShowModal() != mrOk || dialog.Password().isEmpty()) return false;
    session.AddPassword(dialog.Password().toStdString());
    return true;
  });
  // The user name comes in as a proposal and goes out as typed. On cancel both strings keep their
  // values, because they are written only after mrOk. Unlike the table password, an empty name or
  // password is passed on as it is.
  db::SetRemoteLoginDialog([](std::string& user, std::string& password) {
    TRemoteLoginDialog dialog;
    dialog.SetUserName(QString::fromStdString(user));
    if (dialog.ShowModal() != mrOk) return false;
    // The texts cross to the data layer as UTF-8, which is what toStdString() produces.
    user = dialog.UserName().toStdString();
    password = dialog.Password().toStdString();
    return true;
  });
}

}  // namespace quarix
