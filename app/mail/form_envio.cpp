/*
 * Drives one run of the relay and shows its progress. Start hands the addresses of the rows to the
 * relay, which calls back through GetData for the text of a message, Processed for its outcome and
 * Finished at the end. The row number is the relay's message index, so rows must keep their order
 * while a run is on. The counters feed both the status bar and the closing message. Two ways lead
 * to Start: the start button, which resets the counters and reads the spin boxes, and SendMail,
 * which does neither.
 */
#include "app/mail/form_envio.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/mail/dns_servers.h"
#include "app/mail/mail_host.h"
#include "platform/ui/controls/status_bar.h"
#include "platform/ui/message_box.h"
#include "platform/ui/system_services.h"

namespace quintaral::mail {

namespace {

// Holds the image number beside the icon, since RowImage could not read the number back from a
// drawn icon.
constexpr int kImageRole = Qt::UserRole + 1;

// The number indexes the colours directly: 0 green, 1 red, 2 yellow, matching the kImagen values.
// The -1 of a row without an image must not be passed here.
QIcon StateIcon(int image) {
  static const QColor colours[] = {QColor(0, 160, 0), QColor(200, 0, 0), QColor(230, 180, 0)};
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(colours[image]);
  p.setPen(Qt::NoPen);
  p.drawEllipse(1, 1, 10, 10);
  return QIcon(pixmap);
}

}  // namespace

// Zero is success, positive codes are SMTP replies and negative ones are the relay's own failures.
// Codes without a text of their own keep their number: 421 gives "devuelve el error 421", -12
// gives "Error: Error -12".
QString TFormEnvio::ResultText(int err) {
  switch (err) {
    case 0:
      return QStringLiteral("correo entregado!");
    case 550:
      return QStringLiteral("Error: mailbox no disponible");
    case 551:
      return QStringLiteral("Error: usuario no local");
    case 552:
      return QStringLiteral("Error: Exceeded storage allocation");
    case 554:
      return QStringLiteral("Error: fallo en la transacción");
    case -1:
      return QStringLiteral("Error: DNS inválido");
    case -2:
      return QStringLiteral("Error: Tiempo excedido - el recipiente SMTP no responde");
    case -3:
      return QStringLiteral("Error: no se puede ejecutar el comando OPEN");
    case -4:
      return QStringLiteral("Error: no se puede ejecutar el comando RCPT");
    case -5:
      return QStringLiteral("Error: no se puede ejecutar el comando MAILFROM");
    case -6:
      return QStringLiteral("Error: no se puede ejecutar el comando QUIT");
    case -7:
      return QStringLiteral("Error: no se puede ejecutar el comando DATA");
    case -8:
      return QStringLiteral("Error: cancelado por el usuario");
    case -9:
      return QStringLiteral("Error: el servidor DNS no responde");
    default:
      break;
  }
  if (err > 0) return QStringLiteral("Error: el recipiente SMTP devuelve el error %1").arg(err);
  return QStringLiteral("Error: Error %1").arg(err);
}

TFormEnvio::TFormEnvio(QWidget* parent)
    : TForm(QStringLiteral("TFormEnvio"), QStringLiteral("FormEnvio"), parent) {
  SetCaption(QStringLiteral("Envío de Correo Electrónico"));
  SetFreeOnClose(true);

  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* lbl_conexiones = new QLabel(QStringLiteral("&Conexiones:"));
  conexiones_ = new QSpinBox;
  conexiones_->setObjectName(QStringLiteral("SpinConexiones"));
  conexiones_->setRange(1, 999);
  conexiones_->setValue(3);
  lbl_conexiones->setBuddy(conexiones_);
  auto* lbl_tiempo = new QLabel(QStringLiteral("Tiempo Espera:"));
  tiempo_ = new QSpinBox;
  tiempo_->setObjectName(QStringLiteral("SpinTiempo"));
  tiempo_->setRange(1, 500);
  tiempo_->setValue(60);
  top->addWidget(lbl_conexiones);
  top->addWidget(conexiones_);
  top->addWidget(lbl_tiempo);
  top->addWidget(tiempo_);
  top->addStretch();
  iniciar_ = new QPushButton(QStringLiteral("&Iniciar"));
  iniciar_->setObjectName(QStringLiteral("BtnIniciar"));
  cancelar_ = new QPushButton(QStringLiteral("&Cancelar"));
  cancelar_->setObjectName(QStringLiteral("BtnCancelar"));
  cancelar_->setEnabled(false);
  salir_ = new QPushButton(QStringLiteral("&Salir"));
  salir_->setObjectName(QStringLiteral("BtnSalir"));
  top->addWidget(iniciar_);
  top->addWidget(cancelar_);
  top->addWidget(salir_);
  layout->addLayout(top);

  lista_ = new QTreeWidget;
  lista_->setObjectName(QStringLiteral("ListaDestinatarios"));
  lista_->setRootIsDecorated(false);
  lista_->setHeaderLabels({QStringLiteral("E-mail"), QStringLiteral("Nombre Destinatario"),
                           QStringLiteral("Resultado")});
  layout->addWidget(lista_);
  memo_ = new QPlainTextEdit;
  memo_->setObjectName(QStringLiteral("Memo"));
  memo_->hide();
  layout->addWidget(memo_);
  status_ = new quarix::TStatusBar;
  status_->setObjectName(QStringLiteral("StatusBar"));
  for (int i = 0; i < 5; ++i) status_->AddPanel(i == 4 ? 0 : 110);
  layout->addWidget(status_);
  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, &TFormEnvio::ShowStatus);

  // These match the spin boxes' starting values, but AsignaDNS raises the connections to 20 when
  // there is a network. Only BtnIniciarClick copies the spin boxes into the relay, so a run begun
  // by SendMail keeps what was set here, in AsignaDNS or by the caller.
  relay_.SetConnections(3);
  relay_.SetTimeOut(60);
  relay_.SetcharSet(QStringLiteral("windows-1252"));
  relay_.SetContentType(TContentType::ctPlainText);
  // The design-time list is the system's own resolvers: an empty Dns makes
  // the relay read them when it starts.
  relay_.SetDns(QString());
  relay_.SetResolvConf(MailSettings().resolv_conf);
  relay_.SetSmtpPort(MailSettings().smtp_port);
  relay_.OnGetData = [this](int index, QString& to, QString& subject, QStringList& body) {
    GetData(index, to, subject, body);
  };
  relay_.OnEMailProcessed = [this](int index, int err) { Processed(index, err); };
  relay_.OnFinished = [this](bool aborted) { Finished(aborted); };

  connect(iniciar_, &QPushButton::clicked, this, [this] { BtnIniciarClick(); });
  connect(cancelar_, &QPushButton::clicked, this, [this] { BtnCancelarClick(); });
  connect(salir_, &QPushButton::clicked, this, [this] { BtnSalirClick(); });

  // Must come after memo_ and relay_ are set up, as it uses both. It also clears single_mail_, so
  // SetSingleMail has to be called on the finished window.
  AsignaDNS();
  ShowStatus();
}

// relay_ is declared first and so destroyed last of the members. With the handlers cleared,
// nothing it does while being torn down can call into a window that is already partly gone.
TFormEnvio::~TFormEnvio() {
  relay_.OnGetData = nullptr;
  relay_.OnEMailProcessed = nullptr;
  relay_.OnFinished = nullptr;
}

// Without a connection the relay's servers and connection count stay as they were. With one but no
// nameserver found, the user is warned and Dns is left empty, which leaves the lookup of resolvers
// to the relay.
void TFormEnvio::AsignaDNS() {
  if (quarix::InternetConnected()) {
    QStringList servers = ReadResolvConf(MailSettings().resolv_conf);
    if (servers.isEmpty()) {
      quarix::MessageDlg(QStringLiteral("Atención:"),
                         QStringLiteral("No se han podido detectar D.N.S."),
                         quarix::TMsgDlgType::mtWarning, quarix::mbOK, this);
      relay_.SetDns(QString());
    } else {
      // At most five servers are kept, in file order: of seven listed, the last two are dropped.
      relay_.SetDns(servers.mid(0, 5).join(QLatin1Char(' ')));
    }
    relay_.SetConnections(20);
  }
  memo_->hide();
  single_mail_ = false;
}

// The folder is made at the first call and the same path is answered afterwards. A failed attempt
// is discarded, so the answer is empty and a later call tries again. QTemporaryDir removes the
// folder and its files when the window is destroyed, so the attachments last as long as the relay
// may need them.
QString TFormEnvio::AttachmentFolder() {
  if (!attachment_dir_) {
    attachment_dir_ = std::make_unique<QTemporaryDir>();
    if (!attachment_dir_->isValid()) {
      attachment_dir_.reset();
      return {};
    }
  }
  return attachment_dir_->path();
}

void TFormEnvio::AddRecipient(const QString& address, const QString& name) {
  auto* item = new QTreeWidgetItem(lista_);
  item->setText(0, address);
  item->setText(1, name);
  item->setData(0, kImageRole, -1);
}

int TFormEnvio::RowCount() const { return lista_->topLevelItemCount(); }

// topLevelItem answers null for a row out of range, which reads here as an empty result and in
// RowImage as -1.
QString TFormEnvio::RowResult(int row) const {
  QTreeWidgetItem* item = lista_->topLevelItem(row);
  return item ? item->text(2) : QString();
}

int TFormEnvio::RowImage(int row) const {
  QTreeWidgetItem* item = lista_->topLevelItem(row);
  return item ? item->data(0, kImageRole).toInt() : -1;
}

void TFormEnvio::SetImage(QTreeWidgetItem* item, int image) {
  item->setData(0, kImageRole, image);
  item->setIcon(0, StateIcon(image));
}

// The addresses are gathered in row order, which is what lets the callbacks use the relay's index
// as a row number. The clock starts before the relay, so Finished finds it running even if the
// relay throws at once.
void TFormEnvio::Start() {
  QStringList recipients;
  for (int i = 0; i < RowCount(); ++i) recipients.append(lista_->topLevelItem(i)->text(0));
  started_.start();
  clock_->start();
  try {
    relay_.SetRecipients(recipients);
    relay_.Start();
  } catch (const TSmtpRelayServerException& e) {
    quarix::MessageDlg(QStringLiteral("Atención"), QString::fromStdString(e.what()),
                       quarix::TMsgDlgType::mtError, quarix::mbOK, this);
    // A failed start takes the normal way out, so the clock, buttons and cursor are restored and
    // the window closes as after any other run.
    Finished(true);
  }
}

void TFormEnvio::SendMail() {
  show();
  Start();
}

void TFormEnvio::BtnIniciarClick() {
  if (RowCount() == 0) {
    quarix::MessageDlg(QStringLiteral("Error"),
                       QStringLiteral("Por favor, introduzca los destinatarios"),
                       quarix::TMsgDlgType::mtError, quarix::mbOK, this);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The counts of an earlier run must go first: Finished decides its message by delivered_.
  waiting_ = delivered_ = failed_ = 0;
  ShowStatus();
  iniciar_->setEnabled(false);
  salir_->setEnabled(false);
  cancelar_->setEnabled(true);
  relay_.SetConnections(conexiones_->value());
  relay_.SetTimeOut(tiempo_->value());
  Start();
}

void TFormEnvio::BtnCancelarClick() { relay_.Abort(); }

void TFormEnvio::BtnSalirClick() { Close(); }

void TFormEnvio::FormClose(quarix::TCloseAction& action) {
  // A window closed while sending ends the sending first.
  if (relay_.Busy()) relay_.Abort();
  TForm::FormClose(action);
}

// Only the body is filled in, one entry for each line of the memo; to and subject keep the values
// the relay passed. The message counts as waiting from here until Processed reports on it.
void TFormEnvio::GetData(int index, QString& to, QString& subject, QStringList& body) {
  body = memo_->toPlainText().split(QLatin1Char('\n'));
  if (QTreeWidgetItem* item = lista_->topLevelItem(index)) {
    SetImage(item, kImagenEnviando);
    item->setText(2, QStringLiteral("Enviando..."));
    lista_->scrollToItem(item);
  }
  ++waiting_;
  ShowStatus();
}

// Moves one message from waiting to delivered or failed: with 3 waiting, err 0 leaves 2 waiting
// and one more delivered. The counts change even if the index has no row.
void TFormEnvio::Processed(int index, int err) {
  QTreeWidgetItem* item = lista_->topLevelItem(index);
  if (err == 0) {
    ++delivered_;
  } else {
    ++failed_;
  }
  if (item) {
    SetImage(item, err == 0 ? kImagenEntregado : kImagenFallido);
    item->setText(2, ResultText(err));
    lista_->scrollToItem(item);
  }
  --waiting_;
  ShowStatus();
}

// The controls and cursor are restored before the message box, so the user does not face it with a
// wait cursor. Override cursors stack, hence the loop; it does nothing after SendMail, which sets
// none.
void TFormEnvio::Finished(bool aborted) {
  clock_->stop();
  cancelar_->setEnabled(false);
  salir_->setEnabled(true);
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  ShowStatus();
  // For a single mail the outcome is read from delivered_, not from aborted, so a refused address
  // and a cancelled run both report that the mail was not sent.
  if (single_mail_) {
    if (delivered_ == 1)
      quarix::MessageDlg(QStringLiteral("Atención"),
                         QStringLiteral("El correo ha sido enviado correctamente"),
                         quarix::TMsgDlgType::mtInformation, quarix::mbOK, this);
    else
      quarix::MessageDlg(QStringLiteral("Atención"),
                         QStringLiteral("El correo NO se ha podido enviar"),
                         quarix::TMsgDlgType::mtError, quarix::mbOK, this);
  } else {
    quarix::MessageDlg(QStringLiteral("Información"), QStringLiteral("Envío finalizado"),
                       quarix::TMsgDlgType::mtInformation, quarix::mbOK, this);
  }
  (void)aborted;
  // Comes last because the window is set to free itself on closing; nothing here may use its
  // members afterwards.
  Close();
}

// started_ is invalid until the first run, which shows as 00:00:00. Later the elapsed seconds are
// added to midnight: 3725 seconds show as 01:02:05.
void TFormEnvio::ShowStatus() {
  qint64 seconds = started_.isValid() ? started_.elapsed() / 1000 : 0;
  status_->SetPanelText(
      0,
      QStringLiteral("Tiempo: %1")
          .arg(
              QTime(0, 0).addSecs(static_cast<int>(seconds)).toString(QStringLiteral("hh:mm:ss"))));
  status_->SetPanelText(1, QStringLiteral("Total: %1").arg(RowCount()));
  status_->SetPanelText(2, QStringLiteral("En espera: %1").arg(waiting_));
  status_->SetPanelText(3, QStringLiteral("Correctos: %1").arg(delivered_));
  status_->SetPanelText(4, QStringLiteral("Incorrectos: %1").arg(failed_));
}

}  // namespace quintaral::mail
