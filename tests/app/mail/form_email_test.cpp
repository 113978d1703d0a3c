/*
 * Sends real mail from the e-mail dialog and the sending window against a DNS responder and an
 * SMTP server run by the test, then inspects what arrived and which message boxes were shown. The
 * sending window works on after the dialog has started it and deletes itself at the end. Tests
 * therefore wait for a QPointer to become null and rely on state that the message box handler
 * copied while the window still existed. Settings, system services, box handler and working
 * directory are process-wide, so the fixture swaps them in and puts them back.
 */
#include "app/mail/form_email.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "app/mail/form_envio.h"
#include "app/mail/form_recipients.h"
#include "app/mail/mail_forms.h"
#include "app/mail/mail_host.h"
#include "local_servers.h"
#include "platform/report/print_preview.h"
#include "platform/report/report_printer.h"
#include "platform/ui/controls/status_bar.h"
#include "platform/ui/form_registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quintaral::mail {
namespace {

using testing::TDnsResponder;
using testing::TSmtpTestServer;
using testing::WaitFor;

class TTestMailHost : public TMailHost {
 public:
  TMailSender ReposicionaEmpresaActiva() override {
    ++calls;
    return sender;
  }
  TMailSender sender{"ventas@acme.test", "ACME Ñandú"};
  int calls = 0;
};

// Decodes the base64 encoded words of a header and leaves the rest as it is. The pattern also
// takes the white space after a word, because space between two encoded words is not part of the
// text. When ordinary text follows, as in an encoded name before an address in angle brackets, one
// space is put back.
QString DecodeWords(QByteArray header) {
  static const QRegularExpression word(QStringLiteral("=\\?utf-8\\?B\\?([^?]*)\\?=\\s*"));
  QString text = QString::fromLatin1(header);
  QString out;
  qsizetype last = 0;
  auto it = word.globalMatch(text);
  while (it.hasNext()) {
    auto m = it.next();
    out += text.mid(last, m.capturedStart() - last);
    out += QString::fromUtf8(QByteArray::fromBase64(m.captured(1).toLatin1()));
    if (m.captured(0).endsWith(QLatin1Char(' ')) && !text.mid(m.capturedEnd()).startsWith("=?"))
      out += QLatin1Char(' ');
    last = m.capturedEnd();
  }
  return out + text.mid(last);
}

class MailWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Mail for localhost is routed back to this machine, where the settings below direct the
    // connection to the port of smtp_.
    dns_.Set("localhost", {TDnsResponder::Kind::kMx, "localhost"});
    QFile f(dir_.filePath("resolv.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("nameserver " + dns_.Entry().toLatin1() + "\n");
    f.close();
    previous_settings_ = SetMailSettings({f.fileName(), smtp_.Port()});
    quarix::TSystemServices services;
    // The lambda reads internet_ at each call, so a test can go offline after SetUp.
    services.internet_connected = [this] { return internet_; };
    previous_services_ = quarix::SetSystemServices(services);
    data_root_ = dir_.filePath("datos");
    QDir().mkpath(data_root_);
    old_current_ = QDir::currentPath();
    // The working directory is a fresh data folder, so an attachment wrongly written there shows
    // up when the tests list Anexo files.
    QDir::setCurrent(data_root_);
    script_.on_unscripted = [](const QString& caption, const QString& text) {
      ADD_FAILURE() << "Unanswered: " << caption.toStdString() << " | " << text.toStdString();
    };
    // Boxes are recorded and answered here, with the sending window's state
    // at the moment each was shown.
    previous_box_ = quarix::SetMessageBoxHandler([this](const quarix::TMessageBoxRequest& r) {
      boxes_ << r.caption + " | " + r.text;
      // Boxes with another parent give null here and leave the copied state alone. Each box of the
      // sending window replaces the rows, so a test sees those of the last one.
      if (auto* envio = qobject_cast<TFormEnvio*>(r.parent)) {
        rows_at_box_.clear();
        for (int i = 0; i < envio->RowCount(); ++i) rows_at_box_ << envio->RowResult(i);
        attachment_folder_ = envio->AttachmentFolder();
      }
      return quarix::mrOk;
    });

    report_.name = "Factura";
    report_.title.height_mm = 15;
    report::TItem title;
    title.kind = report::TItemKind::Label;
    title.width_mm = 150;
    title.height_mm = 8;
    title.text = "Factura de prueba número 7";
    report_.title.items.push_back(title);
  }
  void TearDown() override {
    // TearDown runs before the members are destroyed, so the handler and the service that captured
    // this are replaced while the fixture still exists.
    quarix::SetMessageBoxHandler(previous_box_);
    quarix::SetSystemServices(previous_services_);
    SetMailSettings(previous_settings_);
    QDir::setCurrent(old_current_);
  }

  // Fills the e-mail dialog and presses " &Enviar ".
  static void Fill(quarix::TForm& form, const QString& destino, const QString& asunto,
                   const QString& mensaje, int formato = 0) {
    // The fields must be filled before the click, which checks them at once. Index 0 of the format
    // list is the one that arrives as Anexo.PDF.
    quarix::FindWidgetAs<QLineEdit>(&form, "EditDestino")->setText(destino);
    quarix::FindWidgetAs<QLineEdit>(&form, "EditAsunto")->setText(asunto);
    quarix::FindWidgetAs<QPlainTextEdit>(&form, "MemoMensaje")->setPlainText(mensaje);
    quarix::FindWidgetAs<QComboBox>(&form, "ComboFormato")->setCurrentIndex(formato);
    quarix::Click(quarix::FindWidget(&form, "BtnEnviar"));
  }

  QTemporaryDir dir_;
  TDnsResponder dns_;
  TSmtpTestServer smtp_;
  TTestMailHost host_;
  bool internet_ = true;
  QString data_root_, old_current_;
  TMailSettings previous_settings_;
  quarix::TSystemServices previous_services_;
  quarix::TMessageBoxHandler previous_box_;
  quarix::TDialogScript script_;
  QStringList boxes_;
  QStringList rows_at_box_;
  QString attachment_folder_;
  report::TReport report_;
};

TEST_F(MailWindows, MailsTheReportFromThePreview) {
  report::TrbPrintPreview::Register();
  InstallEmailHook(host_);
  QPointer<TFormEnvio> envio;
  // This answer opens the next dialog from inside itself: clicking the mail button runs the hook,
  // and the e-mail dialog takes the second answer while the preview is still open.
  script_.AnswerDialog("rbPrintPreview", [&](quarix::TForm& preview) {
    quarix::Click(quarix::FindWidget(&preview, "ppEmailButton"));
  });
  script_.AnswerDialog("Enviar correo electrónico", [&](quarix::TForm& form) {
    EXPECT_EQ(quarix::FindWidgetAs<QLineEdit>(&form, "EditRemitente")->text(), "ventas@acme.test");
    EXPECT_EQ(quarix::FindWidgetAs<QLineEdit>(&form, "EditNombre")->text(), "ACME Ñandú");
    EXPECT_EQ(quarix::FindWidgetAs<QComboBox>(&form, "ComboFormato")->currentText(),
              "PDF ( Adobe Acrobat )");
    // The blanks around the recipient must be gone in the RCPT command, and the line with a lone
    // dot must survive SMTP, where a dot alone ends the message.
    Fill(form, "  ana@localhost ", "Factura año 2014", "Adjunto la factura.\n.\nUn saludo");
    // No pointer to the sending window comes back on this path, so it is looked up among the
    // top-level widgets right after the click.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* e = qobject_cast<TFormEnvio*>(w)) envio = e;
  });
  report_.SetDeviceType("Screen");
  report::PrintReport(report_);
  // Hook and registration are removed before the first ASSERT, which on failure would leave the
  // test at once and keep them for later ones.
  report::TrbPrintPreview::SetEmailHook(nullptr);
  report::TrbPrintPreview::Unregister();
  EXPECT_EQ(host_.calls, 1);
  ASSERT_TRUE(script_.Pending().isEmpty()) << script_.Pending().join("; ").toStdString();
  ASSERT_TRUE(WaitFor([&] { return envio.isNull(); }, 20000)) << boxes_.join("; ").toStdString();

  EXPECT_EQ(boxes_, QStringList{"Atención | El correo ha sido enviado correctamente"});
  EXPECT_EQ(rows_at_box_, QStringList{"correo entregado!"});
  ASSERT_EQ(smtp_.Sessions().size(), 1u);
  EXPECT_EQ(smtp_.Sessions()[0].rcpt, QStringList{"ana@localhost"});
  EXPECT_TRUE(smtp_.Sessions()[0].received.contains("MAIL FROM:<ventas@acme.test>\r\n"));
  QByteArray message = testing::Undot(smtp_.Sessions()[0].data);
  auto headers = testing::ParseHeaders(message).headers;
  EXPECT_EQ(DecodeWords(headers["from"]), "ACME Ñandú <ventas@acme.test>");
  EXPECT_EQ(DecodeWords(headers["subject"]), "Factura año 2014");
  auto parts = testing::MimeParts(message);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(testing::DecodedLines(parts[0]).mid(0, 3),
            (QStringList{"Adjunto la factura.", ".", "Un saludo"}));
  EXPECT_EQ(parts[1].headers["content-disposition"], "attachment; filename=\"Anexo.PDF\"");
  QString pdf = dir_.filePath("recibido.pdf");
  QFile out(pdf);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(QByteArray::fromBase64(parts[1].body));
  out.close();
  QProcess tool;
  tool.start("pdftotext", {pdf, "-"});
  ASSERT_TRUE(tool.waitForFinished(30000));
  EXPECT_TRUE(
      QString::fromUtf8(tool.readAllStandardOutput()).contains("Factura de prueba número 7"));

  // The attachment lived in the window's private folder and went with it.
  EXPECT_FALSE(attachment_folder_.isEmpty());
  EXPECT_FALSE(attachment_folder_.startsWith(data_root_));
  EXPECT_FALSE(QDir(attachment_folder_).exists());
  EXPECT_TRUE(QDir(data_root_).entryList({"Anexo*"}, QDir::Files).isEmpty());
}

TEST_F(MailWindows, RefusesFieldsThatWouldAddHeadersOrCommands) {
  // A line break in a field could begin a header or a command of its own: the first subject
  // carries a Bcc line, and the second recipient closes its angle bracket and adds another RCPT
  // TO. The third has only a space, which reaches the address check.
  struct Case {
    QString destino, asunto, message;
  } cases[] = {
      {"ana@localhost", "Hola\r\nBcc: x@localhost",
       "Atención | El campo \"Asunto:\" no puede contener saltos de línea."},
      {"ana@localhost>\r\nRCPT TO:<x@localhost", "Hola",
       "Atención | El campo \"Destino:\" no puede contener saltos de línea."},
      {"ana @localhost", "Hola",
       "Atención | La dirección \"ana @localhost\" no es válida: no puede contener espacios, los "
       "signos < > ni caracteres de control."},
  };
  for (const Case& c : cases) {
    boxes_.clear();
    TFormEMail form(report_, host_);
    Fill(form, c.destino, c.asunto, "x");
    EXPECT_EQ(boxes_, QStringList{c.message});
    EXPECT_EQ(form.ModalResult(), quarix::mrNone);
  }
  // The condition never holds, so this just waits 300 ms; a send started by mistake would show up
  // in the counts below.
  WaitFor([] { return false; }, 300);
  EXPECT_TRUE(smtp_.Sessions().empty());
  EXPECT_EQ(dns_.Queries(), 0);
}

TEST_F(MailWindows, StartFailureEndsAsNotSent) {
  host_.sender = {"", "Sin correo"};
  TFormEMail form(report_, host_);
  QPointer<TFormEnvio> envio;
  quarix::FindWidgetAs<QLineEdit>(&form, "EditDestino")->setText("ana@localhost");
  TFormEnvio* raw = nullptr;
  // An empty sender address does not stop the start: the call returns true with a window, and the
  // failure comes as two boxes, the cause first and the outcome of the mail second.
  ASSERT_TRUE(form.EnviaEMail(&raw));
  envio = raw;
  ASSERT_TRUE(WaitFor([&] { return envio.isNull(); }, 5000));
  EXPECT_EQ(boxes_, (QStringList{"Atención | FROM property is empty",
                                 "Atención | El correo NO se ha podido enviar"}));
  EXPECT_TRUE(smtp_.Sessions().empty());
}

TEST_F(MailWindows, SendingWindowShowsEachOutcome) {
  // One refusal comes from the server and one from the name lookup, so that with a good address
  // the three rows end in three different ways.
  smtp_.rcpt_replies["no@localhost"] = "550 No such user\r\n";
  dns_.Set("nxdomain.test", {TDnsResponder::Kind::kError, {}});
  QPointer<TFormEnvio> envio = new TFormEnvio;
  envio->show();
  quarix::Click(envio->Iniciar());
  EXPECT_EQ(boxes_, QStringList{"Error | Por favor, introduzca los destinatarios"});
  boxes_.clear();
  envio->AddRecipient("ana@localhost", "Ana");
  envio->AddRecipient("no@localhost", "No");
  envio->AddRecipient("luis@nxdomain.test", "Luis");
  envio->Relay().SetFrom("ventas@acme.test");
  auto* status = quarix::FindWidgetAs<quarix::TStatusBar>(envio, "StatusBar");
  QStringList final_status;
  QList<int> images;
  // The original callback is kept in inner and called last, because the window may be gone once it
  // has run. Panels and row images are read first, since nothing is left to read after the wait.
  envio->Relay().OnFinished = [&, inner = envio->Relay().OnFinished](bool aborted) {
    for (int i = 0; i < status->PanelCount(); ++i) final_status << status->PanelText(i);
    for (int i = 0; i < envio->RowCount(); ++i) images << envio->RowImage(i);
    inner(aborted);
  };
  quarix::Click(envio->Iniciar());
  // The click returns while the mails are still on their way, which leaves cancelling as the only
  // one of the three buttons enabled.
  EXPECT_FALSE(envio->Iniciar()->isEnabled());
  EXPECT_FALSE(envio->Salir()->isEnabled());
  EXPECT_TRUE(envio->Cancelar()->isEnabled());
  ASSERT_TRUE(WaitFor([&] { return envio.isNull(); }, 20000));
  EXPECT_EQ(boxes_, QStringList{"Información | Envío finalizado"});
  EXPECT_EQ(rows_at_box_, (QStringList{"correo entregado!", "Error: mailbox no disponible",
                                       "Error: DNS inválido"}));
  EXPECT_EQ(images, (QList<int>{0, 1, 1}));
  ASSERT_EQ(final_status.size(), 5);
  // The time varies from run to run, so only its label is compared; the counters must add up, 1
  // right and 2 wrong making 3 with none waiting.
  EXPECT_TRUE(final_status[0].startsWith("Tiempo: "));
  EXPECT_EQ(final_status.mid(1),
            (QStringList{"Total: 3", "En espera: 0", "Correctos: 1", "Incorrectos: 2"}));
}

TEST_F(MailWindows, AsignaDnsTakesTheSystemResolvers) {
  {
    // Each block builds its own window, because resolvers are picked up in the constructor.
    // Offline, the list stays empty and the connection count is 3.
    internet_ = false;
    TFormEnvio envio;
    EXPECT_EQ(envio.Relay().Dns(), "");
    EXPECT_EQ(envio.Relay().Connections(), 3);
  }
  {
    internet_ = true;
    QFile f(MailSettings().resolv_conf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Six entries are written over the fixture's file and five come back, so the list is cut after
    // the fifth, in file order.
    f.write(
        "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\n"
        "nameserver 10.0.0.4\nnameserver 10.0.0.5\nnameserver 10.0.0.6\n");
    f.close();
    TFormEnvio envio;
    EXPECT_EQ(envio.Relay().Dns(), "10.0.0.1 10.0.0.2 10.0.0.3 10.0.0.4 10.0.0.5");
    EXPECT_EQ(envio.Relay().Connections(), 20);
    EXPECT_FALSE(envio.SingleMail());
  }
  {
    // Online with no file, the constructor reports the problem in a box but keeps the 20
    // connections of the online case.
    QFile::remove(MailSettings().resolv_conf);
    TFormEnvio envio;
    EXPECT_EQ(boxes_, QStringList{"Atención: | No se han podido detectar D.N.S."});
    EXPECT_EQ(envio.Relay().Dns(), "");
    EXPECT_EQ(envio.Relay().Connections(), 20);
  }
}

TEST_F(MailWindows, ResultTexts) {
  // Known codes have a text of their own. Others fall back by kind: 421 is put into a sentence
  // about the SMTP reply, while -12 gives little more than the number.
  const std::pair<int, const char*> cases[] = {
      {0, "correo entregado!"},
      {551, "Error: usuario no local"},
      {552, "Error: Exceeded storage allocation"},
      {554, "Error: fallo en la transacción"},
      {421, "Error: el recipiente SMTP devuelve el error 421"},
      {-2, "Error: Tiempo excedido - el recipiente SMTP no responde"},
      {-8, "Error: cancelado por el usuario"},
      {-9, "Error: el servidor DNS no responde"},
      {-12, "Error: Error -12"},
  };
  for (auto [err, text] : cases) EXPECT_EQ(TFormEnvio::ResultText(err), text) << err;
}

TEST_F(MailWindows, StartWindowsComeByClassName) {
  RegisterMailForms();
  internet_ = false;
  // CreateForm hands over a form that the caller must delete, and does not show it.
  std::unique_ptr<quarix::TForm> envio(quarix::CreateForm("TFormEnvio"));
  ASSERT_NE(envio, nullptr);
  EXPECT_EQ(envio->Caption(), "Envío de Correo Electrónico");
  EXPECT_FALSE(envio->isVisible());
  std::unique_ptr<quarix::TForm> list(quarix::CreateForm("TFormRecipients"));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Name(), "FormRecipients");
  EXPECT_TRUE(boxes_.isEmpty());
}

TEST_F(MailWindows, RecipientsListAnswersItsButtons) {
  TFormRecipients form;
  EXPECT_EQ(form.Caption(), "Lista Destinatarios");
  script_.AnswerDialog("Lista Destinatarios", [](quarix::TForm& f) {
    static_cast<TFormRecipients&>(f).Memo()->setPlainText("ana@localhost, Ana");
    quarix::Click(quarix::FindWidget(&f, "BtnAceptar"));
  });
  EXPECT_EQ(form.ShowModal(), quarix::mrOk);
  EXPECT_EQ(form.Memo()->toPlainText(), "ana@localhost, Ana");
}

}  // namespace
}  // namespace quintaral::mail

namespace quintaral::mail {
namespace {

// The same mail, received by an independent SMTP server and read back by an
// independent MIME parser.
TEST_F(MailWindows, IndependentServerReceivesTheMail) {
  const QString python = QStringLiteral("/usr/bin/python3");
  // Importing the package in a short run shows whether it is installed; otherwise the exit code is
  // not 0, and the test is skipped rather than failed.
  QProcess probe;
  probe.start(python, {"-c", "import aiosmtpd"});
  if (!probe.waitForFinished(20000) || probe.exitCode() != 0)
    GTEST_SKIP() << "python3-aiosmtpd is not installed";

  quint16 port = testing::ClosedPort();
  QString maildir = dir_.filePath("maildir");
  QProcess server;
  server.start(python, {"-m", "aiosmtpd", "-n", "-l", QStringLiteral("127.0.0.1:%1").arg(port),
                        "-c", "aiosmtpd.handlers.Mailbox", maildir});
  ASSERT_TRUE(server.waitForStarted(10000));
  // A started process is not yet a listening server, so connections are tried, each for up to 200
  // ms, until one succeeds or 15 seconds pass.
  bool listening = WaitFor(
      [&] {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        return s.waitForConnected(200);
      },
      15000);
  ASSERT_TRUE(listening);
  // Only the port changes: the name lookup still goes through the fixture's resolver, and TearDown
  // restores the settings saved in SetUp.
  TMailSettings settings = MailSettings();
  settings.smtp_port = port;
  SetMailSettings(settings);

  TFormEMail form(report_, host_);
  quarix::FindWidgetAs<QLineEdit>(&form, "EditDestino")->setText("ana@localhost");
  quarix::FindWidgetAs<QLineEdit>(&form, "EditAsunto")->setText("Factura año 2014");
  quarix::FindWidgetAs<QPlainTextEdit>(&form, "MemoMensaje")->setPlainText("Hola.\n.\nAdiós");
  TFormEnvio* raw = nullptr;
  ASSERT_TRUE(form.EnviaEMail(&raw));
  QPointer<TFormEnvio> envio = raw;
  ASSERT_TRUE(WaitFor([&] { return envio.isNull(); }, 20000));
  EXPECT_EQ(boxes_, QStringList{"Atención | El correo ha sido enviado correctamente"});
  server.terminate();
  server.waitForFinished(10000);

  QStringList received = QDir(maildir + "/new").entryList(QDir::Files);
  ASSERT_EQ(received.size(), 1);
  QString attachment = dir_.filePath("anexo.pdf");
  QProcess reader;
  // The script prints sender, subject, second body line and attachment name in that order, one per
  // line, and writes the attachment to the second path. The second body line is the lone dot,
  // checked as lines[2].
  reader.start(
      python,
      {"-c",
       "import sys, email, email.policy\n"
       "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
       "print(m['From']); print(m['Subject'])\n"
       "body = m.get_body(('plain',)).get_content()\n"
       "print(body.splitlines()[1])\n"
       "for p in m.iter_attachments():\n"
       "    print(p.get_filename()); open(sys.argv[2], 'wb').write(p.get_content())\n",
       maildir + "/new/" + received[0], attachment});
  ASSERT_TRUE(reader.waitForFinished(20000));
  QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split('\n');
  ASSERT_GE(lines.size(), 4) << reader.readAllStandardError().toStdString();
  EXPECT_EQ(lines[0], "ACME Ñandú <ventas@acme.test>");
  EXPECT_EQ(lines[1], "Factura año 2014");
  EXPECT_EQ(lines[2], ".");
  EXPECT_EQ(lines[3], "Anexo.PDF");
  QProcess tool;
  tool.start("pdftotext", {attachment, "-"});
  ASSERT_TRUE(tool.waitForFinished(30000));
  EXPECT_TRUE(
      QString::fromUtf8(tool.readAllStandardOutput()).contains("Factura de prueba número 7"));
  EXPECT_TRUE(QDir(data_root_).entryList({"Anexo*"}, QDir::Files).isEmpty());
  EXPECT_FALSE(QDir(attachment_folder_).exists());
}

}  // namespace
}  // namespace quintaral::mail
