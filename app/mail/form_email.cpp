/*
 * Collects recipient, sender, subject, text and attachment format in a dialog and turns them into
 * one mail carrying the exported report. The preview's hook opens the dialog; its send button
 * calls EnviaEMail, which checks the fields through Refusal, creates a TFormEnvio, exports the
 * report into that window's folder and loads the relay. Fields are checked before anything is
 * created, and the relay is filled before SendMail starts it. From then on the sending belongs to
 * the other window.
 */
#include "app/mail/form_email.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mail/form_envio.h"
#include "app/mail/mail_message.h"
#include "platform/report/print_preview.h"
#include "platform/ui/message_box.h"

namespace quintaral::mail {

namespace {

// textEdited fires for typing but not for setText, so the rewrite in the handler does not call it
// again. The cursor is saved first because setText moves it to the end; otherwise a capital typed
// in the middle of an address would throw the cursor out of place.
QLineEdit* LowerCaseEdit(const QString& name) {
  auto* edit = new QLineEdit;
  edit->setObjectName(name);
  QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
    QString lower = text.toLower();
    if (lower == text) return;
    int cursor = edit->cursorPosition();
    edit->setText(lower);
    edit->setCursorPosition(cursor);
  });
  return edit;
}

}  // namespace

// The order here is the order of the combo box: the constructor adds the rows in turn and
// EnviaEMail looks the selected index up in this same table.
const std::vector<TAttachmentFormat>& AttachmentFormats() {
  static const std::vector<TAttachmentFormat> formats = {
      {"PDF ( Adobe Acrobat )", report::TExportFormat::Pdf, ".PDF"},
      {"RTF ( Microsoft Word )", report::TExportFormat::Rtf, ".RTF"},
      {"EXCEL (Microsoft Excel)", report::TExportFormat::Excel, ".XLS"},
      {"HTML", report::TExportFormat::Html, ".HTML"},
      {"BMP ( Mapa de Bits )", report::TExportFormat::Bmp, ".BMP"},
  };
  return formats;
}

TFormEMail::TFormEMail(report::TReport& report, TMailHost& host, QWidget* parent)
    : TForm(QStringLiteral("TFormEMail"), QStringLiteral("FormEMail"), parent), report_(report) {
  SetCaption(QStringLiteral("Enviar correo electrónico"));
  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel(QStringLiteral("Correo Electrónico"));
  header->setObjectName(QStringLiteral("LblCabecera"));
  layout->addWidget(header);

  auto* fields = new QFormLayout;
  destino_ = LowerCaseEdit(QStringLiteral("EditDestino"));
  remitente_ = LowerCaseEdit(QStringLiteral("EditRemitente"));
  nombre_ = new QLineEdit;
  nombre_->setObjectName(QStringLiteral("EditNombre"));
  asunto_ = new QLineEdit;
  asunto_->setObjectName(QStringLiteral("EditAsunto"));
  auto* cc = new QLineEdit;
  cc->setObjectName(QStringLiteral("EditCC"));
  auto* bcc = new QLineEdit;
  bcc->setObjectName(QStringLiteral("EditBCC"));
  mensaje_ = new QPlainTextEdit;
  mensaje_->setObjectName(QStringLiteral("MemoMensaje"));
  formato_ = new QComboBox;
  formato_->setObjectName(QStringLiteral("ComboFormato"));
  for (const TAttachmentFormat& f : AttachmentFormats())
    formato_->addItem(QString::fromUtf8(f.item));
  fields->addRow(QStringLiteral("Destino:"), destino_);
  fields->addRow(QStringLiteral("CC: "), cc);
  fields->addRow(QStringLiteral("BCC: "), bcc);
  fields->setRowVisible(cc, false);
  fields->setRowVisible(bcc, false);
  fields->addRow(QStringLiteral("e-Mail Remitente "), remitente_);
  fields->addRow(QStringLiteral("Nombre Remitente"), nombre_);
  fields->addRow(QStringLiteral("Asunto: "), asunto_);
  fields->addRow(QStringLiteral("Mensaje:"), mensaje_);
  layout->addLayout(fields);
  layout->addWidget(
      new QLabel(QStringLiteral("Seleccione el formato en que desea enviar el documento:")));
  layout->addWidget(formato_);

  QPushButton* enviar = quarix::AddButtonRowWithCancel(layout, this, QStringLiteral(" &Enviar "),
                                                       QStringLiteral("BtnEnviar"));
  connect(enviar, &QPushButton::clicked, this, [this] { BtnEnviarClick(); });

  // setText does not raise textEdited, so the stored address is lowered here rather than by the
  // edit's own handler.
  TMailSender sender = host.ReposicionaEmpresaActiva();
  remitente_->setText(sender.email.toLower());
  nombre_->setText(sender.nombre);
  formato_->setCurrentIndex(0);
}

QString TFormEMail::Refusal() const {
  // A line break would let a field add headers or SMTP commands of its own.
  const std::pair<const char*, QString> texts[] = {{"Destino:", destino_->text()},
                                                   {"e-Mail Remitente", remitente_->text()},
                                                   {"Nombre Remitente", nombre_->text()},
                                                   {"Asunto:", asunto_->text()}};
  for (const auto& [label, text] : texts)
    if (HasLineBreak(text))
      return QStringLiteral("El campo \"%1\" no puede contener saltos de línea.")
          .arg(QString::fromUtf8(label));
  // The recipient is judged trimmed, the way EnviaEMail passes it on, and the sender as typed: a
  // blank before the recipient is accepted, one before the sender is refused.
  for (const QString& address : {destino_->text().trimmed(), remitente_->text()})
    if (!IsSafeAddress(address))
      return QStringLiteral(
                 "La dirección \"%1\" no es válida: no puede contener espacios, los "
                 "signos < > ni caracteres de control.")
          .arg(address);
  return {};
}

bool TFormEMail::EnviaEMail(TFormEnvio** out) {
  QString refusal = Refusal();
  if (!refusal.isEmpty()) {
    quarix::MessageDlg(QStringLiteral("Atención"), refusal, quarix::TMsgDlgType::mtWarning,
                       quarix::mbOK, this);
    return false;
  }
  // The window gets no parent and is set to free itself on closing, so it can outlive this dialog.
  // Until it is shown this method owns it, which is why a failed export deletes it.
  auto* envio = new TFormEnvio;
  envio->SetSingleMail(true);
  envio->Iniciar()->setEnabled(false);
  envio->Salir()->setEnabled(false);
  envio->Cancelar()->setEnabled(true);
  envio->AddRecipient(destino_->text().trimmed(), QStringLiteral(" "));

  // currentIndex is -1 when nothing is selected; max turns that into the first row, PDF.
  const TAttachmentFormat& format = AttachmentFormats()[std::max(0, formato_->currentIndex())];
  QString folder = envio->AttachmentFolder();
  std::vector<std::string> written;
  try {
    if (folder.isEmpty())
      throw report::TExportError("No se puede crear la carpeta temporal del anexo.");
    QString path = folder + QStringLiteral("/Anexo") + QString::fromLatin1(format.extension);
    written = report::ExportReport(report_, format.format, path.toStdString(), {});
  } catch (const report::TExportError& e) {
    delete envio;
    quarix::MessageDlg(QStringLiteral("Atención"), QString::fromStdString(e.what()),
                       quarix::TMsgDlgType::mtError, quarix::mbOK, this);
    return false;
  }
  QStringList attachments;
  for (const std::string& p : written) attachments.append(QString::fromStdString(p));
  TSmtpRelayServer& relay = envio->Relay();
  relay.SetAttachments(attachments);
  envio->Memo()->setPlainText(mensaje_->toPlainText());
  relay.SetFrom(remitente_->text());
  relay.SetHeaderFrom(FormatHeaderFrom(nombre_->text(), remitente_->text()));
  relay.SetSubject(asunto_->text());
  // The pointer goes out before SendMail and envio is not used after it: a relay that fails to
  // start closes the window within that call. The true answered below means that sending was
  // begun, not that the mail was delivered.
  if (out) *out = envio;
  envio->SendMail();
  return true;
}

// A refusal or a failed export leaves the dialog open with its fields as typed, so the user can
// correct them.
void TFormEMail::BtnEnviarClick() {
  if (EnviaEMail()) SetModalResult(quarix::mrOk);
}

// The hook keeps a reference to host, so host must live as long as the hook can be called.
void InstallEmailHook(TMailHost& host) {
  report::TrbPrintPreview::SetEmailHook([&host](report::TReport& report, QWidget* parent) {
    TFormEMail dialog(report, host, parent);
    dialog.ShowModal();
  });
}

}  // namespace quintaral::mail
