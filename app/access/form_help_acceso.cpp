/*
 * Shows a read-only help page for the login, with the first-access code in large type and
 * directions for turning protection off or changing the code; the password dialog opens it from
 * its help button.
 */
#include "app/access/form_help_acceso.h"

#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/schemas/data_root.h"

namespace quarix::app {

TFormHelpAcceso::TFormHelpAcceso(QWidget* parent)
    : TForm(QStringLiteral("TFormHelpAcceso"), QStringLiteral("FormHelpAcceso"), parent) {
  SetCaption(QStringLiteral("Ayuda Acceso a Quintaral"));
  auto* lay = new QVBoxLayout(this);
  texto_ = new QTextEdit(this);
  texto_->setObjectName(QStringLiteral("RichEdit1"));
  texto_->setReadOnly(true);
  // kClavePrimerAcceso is the constant the password dialog also shows and compares with, so both
  // texts change together. It is inserted into the HTML as it stands, so it must not contain
  // markup characters.
  texto_->setHtml(
      QStringLiteral("<p>Si es la primera vez que accede a Quintaral, la clave de acceso es:</p>"
                     "<p align=\"center\" style=\"font-size:28pt; font-weight:bold\">") +
      QString::fromLatin1(kClavePrimerAcceso) +
      QStringLiteral("</p><p>Si no desea que el programa le solicite la clave de acceso, entre en "
                     "Utilidades, Configurar Entorno, Seguridad y desmarque la protección del "
                     "acceso al programa.</p><p>Para personalizar su clave de acceso utilice la "
                     "opción Utilidades, Cambiar Clave de Acceso.</p>"));
  lay->addWidget(texto_);
  auto* aceptar = new QPushButton(QStringLiteral("&Aceptar"), this);
  aceptar->setObjectName(QStringLiteral("BitBtn1"));
  SetButtonModalResult(aceptar, this, mrOk);
  lay->addWidget(aceptar);
  resize(420, 320);
}

}  // namespace quarix::app
