/*
 * Builds the password line edit used by both the login and the code-change form; parent owns it.
 */
#include "app/access/campo_clave.h"

namespace quarix::app {

TEdit* CreaCampoClave(const QString& nombre, QWidget* parent) {
  auto* e = new TEdit(parent);
  e->setObjectName(nombre);
  e->SetMaxLength(6);
  e->SetCharCase(TEditCharCase::ecUpperCase);
  e->setEchoMode(QLineEdit::Password);
  return e;
}

}  // namespace quarix::app
