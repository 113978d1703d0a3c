// Servers the relay tests talk to, all on 127.0.0.1 and ephemeral ports: a
// DNS responder with a scripted answer per domain and an SMTP server that
// records every byte it receives.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace quintaral::mail::testing {

class TDnsResponder : public QObject {
 public:
  enum class Kind { kMx, kCnameThenMx, kARecord, kNoRecords, kError, kSilent, kWrongIdThenMx };
  struct Answer {
    Kind kind = Kind::kMx;
    QString exchange = QStringLiteral("localhost");
  };

  TDnsResponder();
  ~TDnsResponder() override;
  quint16 Port() const;
  QString Entry() const { return QStringLiteral("127.0.0.1:%1").arg(Port()); }

  void Set(const QString& domain, Answer answer) { answers_[domain.toLower()] = answer; }
  // Domains not set get this.
  Answer fallback{Kind::kSilent, {}};

  int Queries() const { return queries_; }
  QStringList Asked() const { return asked_; }

 private:
  void Read();

  QUdpSocket* socket_;
  QMap<QString, Answer> answers_;
  int queries_ = 0;
  QStringList asked_;
};

// An SMTP exchange as the server saw it.
struct TSmtpSession {
  QByteArray received;     // every byte the client sent
  QStringList rcpt;        // addresses of RCPT TO
  QByteArray data;         // the DATA bytes as on the wire, without the final "."
  bool completed = false;  // QUIT answered
};

class TSmtpTestServer : public QObject {
 public:
  TSmtpTestServer();
  ~TSmtpTestServer() override;
  quint16 Port() const;

  // Replies the server gives; an empty reply means silence.
  QByteArray greeting = "220 test.local ESMTP\r\n";
  QMap<QString, QByteArray> rcpt_replies;  // by address; default 250
  QByteArray mail_from_reply = "250 OK\r\n";
  QByteArray data_reply = "354 Go ahead\r\n";
  QByteArray end_reply = "250 Queued\r\n";

  const std::vector<TSmtpSession>& Sessions() const { return sessions_; }
  int MaxConcurrent() const { return max_concurrent_; }
  int Open() const { return open_; }

 private:
  struct Conn;
  void Accept();
  void Read(QTcpSocket* socket, std::size_t session);

  QTcpServer* server_;
  std::vector<TSmtpSession> sessions_;
  QMap<QTcpSocket*, QByteArray> pending_;
  QSet<QTcpSocket*> in_data_;
  int open_ = 0;
  int max_concurrent_ = 0;
};

// Runs events until the condition holds or `ms` passed; answers the
// condition.
bool WaitFor(const std::function<bool()>& condition, int ms);

// A port on 127.0.0.1 where nothing listens.
quint16 ClosedPort();

// Decoders for reading back what arrived.
QByteArray DecodeQuotedPrintable(const QByteArray& text);
// The message as the receiver reads it: dots undoubled, CRLF kept.
QByteArray Undot(const QByteArray& wire);

struct TMimePart {
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
};
// The headers of the message and, for multipart/mixed, its parts (else
// one part: the body).
TMimePart ParseHeaders(const QByteArray& message);
std::vector<TMimePart> MimeParts(const QByteArray& message);
// The decoded text lines of a quoted-printable part.
QStringList DecodedLines(const TMimePart& part);

}  // namespace quintaral::mail::testing
