/*
 * Ties two class names to functions that build the windows; it must run before either name is
 * asked of the registry, and the caller supplies the parent.
 */
#include "app/mail/mail_forms.h"

#include "app/mail/form_envio.h"
#include "app/mail/form_recipients.h"
#include "platform/ui/form_registry.h"

namespace quintaral::mail {

void RegisterMailForms() {
  quarix::RegisterFormClass(QStringLiteral("TFormEnvio"),
                            [](QWidget* parent) { return new TFormEnvio(parent); });
  quarix::RegisterFormClass(QStringLiteral("TFormRecipients"),
                            [](QWidget* parent) { return new TFormRecipients(parent); });
}

}  // namespace quintaral::mail
