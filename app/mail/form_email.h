// The e-mail dialog of the report preview: recipient, sender, subject,
// message and attachment format. Sending exports the report into a private
// folder and hands it to a new sending window.
#pragma once

#include <QPointer>

#include "app/mail/mail_host.h"
#include "platform/report/export.h"
#include "platform/report/report_model.h"
#include "platform/ui/form.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace quintaral::mail {

class TFormEnvio;

struct TAttachmentFormat {
  const char* item;  // as listed
  report::TExportFormat format;
  const char* extension;  // of the attachment "Anexo"
};
const std::vector<TAttachmentFormat>& AttachmentFormats();

class TFormEMail : public quarix::TForm {
  Q_OBJECT

 public:
  TFormEMail(report::TReport& report, TMailHost& host, QWidget* parent = nullptr);

  // Sends the report as the dialog says; false (with the reason shown and
  // nothing sent) when a field cannot go into a message. The sending
  // window it opens is answered through `envio` when given.
  bool EnviaEMail(TFormEnvio** envio = nullptr);
  void BtnEnviarClick();

 private:
  // The refusal message for the fields, or empty when they can be sent.
  QString Refusal() const;

  report::TReport& report_;
  QLineEdit* destino_ = nullptr;
  QLineEdit* remitente_ = nullptr;
  QLineEdit* nombre_ = nullptr;
  QLineEdit* asunto_ = nullptr;
  QPlainTextEdit* mensaje_ = nullptr;
  QComboBox* formato_ = nullptr;
};

// Makes the preview's "e-Mail" button open the dialog.
void InstallEmailHook(TMailHost& host);

}  // namespace quintaral::mail
