// Delivers one message, with optional attachments, to a list of recipients
// without an outgoing mail server of the user's: for each recipient it asks
// a DNS server for the mail exchanger of the recipient's domain and talks
// SMTP straight to that host. Several deliveries run at once, each in a
// worker; all of it is event driven on the thread that owns the component.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/mail/mail_message.h"

namespace quintaral::mail {

class TSmtpThread;

class TSmtpRelayServerException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TContentType { ctHTML, ctPlainText };

// Outcome codes of OnEMailProcessed besides 0 (delivered) and the SMTP
// reply codes (> 0).
enum TSmtpRelayError : int {
  kSmtpInvalidDns = -1,
  kSmtpTimeOut = -2,
  kSmtpOpenFailed = -3,
  kSmtpRcptFailed = -4,
  kSmtpMailFromFailed = -5,
  kSmtpQuitFailed = -6,
  kSmtpDataFailed = -7,
  kSmtpAborted = -8,
  kSmtpNoDnsAnswer = -9,
};

class TSmtpRelayServer : public QObject {
  Q_OBJECT

 public:
  explicit TSmtpRelayServer(QObject* parent = nullptr);
  ~TSmtpRelayServer() override;

  // Every setter raises "Component is busy" while sending.
  int Connections() const { return connections_; }
  void SetConnections(int value);
  int TimeOut() const { return time_out_; }
  void SetTimeOut(int seconds);
  const QString& Signon() const { return signon_; }
  void SetSignon(const QString& value);
  const QString& From() const { return from_; }
  void SetFrom(const QString& value);
  const QString& HeaderFrom() const { return header_from_; }
  void SetHeaderFrom(const QString& value);
  const QString& Subject() const { return subject_; }
  void SetSubject(const QString& value);
  const QStringList& Recipients() const { return recipients_; }
  void SetRecipients(const QStringList& value);
  const QStringList& Body() const { return body_; }
  void SetBody(const QStringList& value);
  const QString& charSet() const { return charset_; }
  void SetcharSet(const QString& value);
  const QString& Dns() const { return dns_; }
  void SetDns(const QString& value);
  TContentType ContentType() const { return content_type_; }
  void SetContentType(TContentType value);
  const QStringList& Attachments() const { return attachments_; }
  // The files are read when sending starts; the recipient sees each under
  // its own file name.
  void SetAttachments(const QStringList& value);
  // The port of the mail exchangers (25); tests point it at their server.
  quint16 SmtpPort() const { return smtp_port_; }
  void SetSmtpPort(quint16 port);
  // Where the system's resolvers are listed when Dns is empty.
  const QString& ResolvConf() const { return resolv_conf_; }
  void SetResolvConf(const QString& path);

  std::function<void(int recipient_index, QString& header_to, QString& subject, QStringList& body)>
      OnGetData;
  std::function<void(int recipient_index, int err)> OnEMailProcessed;
  std::function<void(bool aborted)> OnFinished;

  // Starts sending; raises TSmtpRelayServerException when it cannot.
  void Start();
  // Ends every delivery in progress (each reported -8); OnFinished(true)
  // follows.
  void Abort();
  bool Busy() const { return busy_; }

 private:
  friend class TSmtpThread;

  void CheckIdle();
  void Processed(int index, int err);
  void WorkerEnded(TSmtpThread* worker);
  void Finish();
  bool NextRecipient(int* index);
  void RefuseWhileBusy() const;

  int connections_ = 1;
  int time_out_ = 60;
  QString signon_;
  QString from_;
  QString header_from_;
  QString subject_;
  QStringList recipients_;
  QStringList body_;
  QString charset_ = QStringLiteral("iso-8859-1");
  QString dns_;
  TContentType content_type_ = TContentType::ctPlainText;
  QStringList attachments_;
  quint16 smtp_port_ = 25;
  QString resolv_conf_ = QStringLiteral("/etc/resolv.conf");

  bool busy_ = false;
  bool aborted_ = false;
  QStringList dns_list_;
  std::vector<TMailAttachment> attachment_data_;
  QString helo_name_;
  std::vector<TSmtpThread*> workers_;
  int next_recipient_ = 0;
  int worker_count_ = 0;
  QTimer idle_timer_;
  QTimer completion_timer_;
};

}  // namespace quintaral::mail
