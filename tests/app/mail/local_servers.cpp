/*
 * Runs a scripted DNS responder and a recording SMTP server on the loopback address, and decodes
 * what the SMTP server got. Both servers work in Qt signal handlers on the test's thread, so
 * nothing is answered until events are processed, which WaitFor does. A DNS query is answered by
 * looking up its domain; SMTP bytes go both to a session record that lasts and to a line buffer
 * kept per socket. The decoders form a chain: Undot first, then MimeParts, then DecodedLines on
 * one part.
 */
#include "local_servers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include "platform/db/charset.h"

namespace quintaral::mail::testing {

namespace {

void Put16(QByteArray& out, int v) {
  out.append(static_cast<char>((v >> 8) & 0xFF));
  out.append(static_cast<char>(v & 0xFF));
}

// Each label gets a length byte and a zero ends the name: "alias.test" becomes 5 alias 4 test 0.
// Empty labels are skipped, so a trailing dot changes nothing.
QByteArray Name(const QString& host) {
  QByteArray out;
  for (const QString& label : host.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
    out.append(static_cast<char>(label.size()));
    out.append(label.toLatin1());
  }
  out.append('\0');
  return out;
}

// One answer record for the question's name (a pointer to offset 12).
QByteArray Record(int type, const QByteArray& rdata) {
  QByteArray out("\xC0\x0C", 2);
  Put16(out, type);
  Put16(out, 1);
  // The length is explicit because the literal starts with a zero byte. As a time to live it reads
  // 0x0E10, 3600 seconds.
  out.append(QByteArray("\0\0\x0E\x10", 4));
  Put16(out, static_cast<int>(rdata.size()));
  out.append(rdata);
  return out;
}

QByteArray MxData(const QString& host) {
  QByteArray out;
  Put16(out, 10);
  out.append(Name(host));
  return out;
}

}  // namespace

TDnsResponder::TDnsResponder() : socket_(new QUdpSocket(this)) {
  // Port 0 lets the system pick a free port, so several responders can run side by side; Port()
  // reads the choice back.
  socket_->bind(QHostAddress::LocalHost, 0);
  connect(socket_, &QUdpSocket::readyRead, this, &TDnsResponder::Read);
}

TDnsResponder::~TDnsResponder() = default;

quint16 TDnsResponder::Port() const { return socket_->localPort(); }

void TDnsResponder::Read() {
  // One readyRead can stand for several datagrams, so all waiting ones are taken here.
  while (socket_->hasPendingDatagrams()) {
    QNetworkDatagram d = socket_->receiveDatagram();
    QByteArray q = d.data();
    // Counted before any check, so queries left unanswered are in Queries() too.
    ++queries_;
    // 12 header bytes, a root label of 1 and 4 bytes of type and class make 17, the least a
    // question needs.
    if (q.size() < 17) continue;
    // The question: labels from offset 12 up to the root, then type and class.
    int pos = 12;
    QStringList labels;
    while (pos < q.size() && q[pos] != 0) {
      int len = static_cast<unsigned char>(q[pos]);
      labels.append(QString::fromLatin1(q.mid(pos + 1, len)));
      pos += 1 + len;
    }
    // Echoed with its original letter case, while the lookup uses lower case. For "a.test" pos
    // ends at 19, which gives 8 name bytes plus 4.
    QByteArray question = q.mid(12, pos + 1 - 12 + 4);
    QString domain = labels.join(QLatin1Char('.')).toLower();
    asked_.append(domain);
    Answer a = answers_.value(domain, fallback);
    if (a.kind == Kind::kSilent) continue;

    auto reply = [&](int id, int rcode, const QList<QByteArray>& records) {
      QByteArray out;
      Put16(out, id);
      // 0x8180 marks a response with recursion desired and available. The rcode fills the low
      // bits: 3, no such domain, gives 0x8183.
      Put16(out, 0x8180 | rcode);
      Put16(out, 1);
      Put16(out, static_cast<int>(records.size()));
      Put16(out, 0);
      Put16(out, 0);
      out.append(question);
      for (const QByteArray& r : records) out.append(r);
      socket_->writeDatagram(out, d.senderAddress(), static_cast<quint16>(d.senderPort()));
    };
    // Without the casts a byte above 0x7F could be sign-extended and spoil the id.
    int id = (static_cast<unsigned char>(q[0]) << 8) | static_cast<unsigned char>(q[1]);
    switch (a.kind) {
      case Kind::kMx:
        reply(id, 0, {Record(15, MxData(a.exchange))});
        break;
      // The MX record behind the alias is usable, so a client that looks past the first record
      // would deliver and be noticed. The A record case works the same way.
      case Kind::kCnameThenMx:
        reply(id, 0,
              {Record(5, Name(QStringLiteral("alias.test"))), Record(15, MxData(a.exchange))});
        break;
      case Kind::kARecord:
        reply(id, 0, {Record(1, QByteArray("\x7F\0\0\x01", 4)), Record(15, MxData(a.exchange))});
        break;
      case Kind::kNoRecords:
        reply(id, 0, {});
        break;
      case Kind::kError:
        reply(id, 3, {});
        break;
      // XOR with a nonzero constant changes the id whatever it was, so the first reply can't match
      // the query.
      case Kind::kWrongIdThenMx:
        // An answer to another query, pointing elsewhere, comes first.
        reply(id ^ 0x5A5A, 0, {Record(15, MxData(QStringLiteral("wrong.invalid")))});
        reply(id, 0, {Record(15, MxData(a.exchange))});
        break;
      case Kind::kSilent:
        break;
    }
  }
}

TSmtpTestServer::TSmtpTestServer() : server_(new QTcpServer(this)) {
  server_->listen(QHostAddress::LocalHost, 0);
  connect(server_, &QTcpServer::newConnection, this, &TSmtpTestServer::Accept);
}

TSmtpTestServer::~TSmtpTestServer() = default;

quint16 TSmtpTestServer::Port() const { return server_->serverPort(); }

void TSmtpTestServer::Accept() {
  while (QTcpSocket* s = server_->nextPendingConnection()) {
    // The handler keeps an index, not a reference, because later connections can make the vector
    // move its elements.
    std::size_t session = sessions_.size();
    sessions_.push_back({});
    ++open_;
    max_concurrent_ = std::max(max_concurrent_, open_);
    connect(s, &QTcpSocket::readyRead, this, [this, s, session] { Read(s, session); });
    // Clears the state keyed by the socket pointer, so a later socket at the same address can't
    // inherit half a line or the DATA mode. deleteLater is needed because the socket is still
    // emitting this signal.
    connect(s, &QTcpSocket::disconnected, this, [this, s] {
      --open_;
      pending_.remove(s);
      in_data_.remove(s);
      s->deleteLater();
    });
    if (!greeting.isEmpty()) s->write(greeting);
  }
}

void TSmtpTestServer::Read(QTcpSocket* s, std::size_t index) {
  QByteArray bytes = s->readAll();
  TSmtpSession& session = sessions_[index];
  session.received.append(bytes);
  QByteArray& buffer = pending_[s];
  buffer.append(bytes);
  // TCP keeps no line borders: one read may hold several commands or part of one. An unfinished
  // line stays in the buffer for the next call.
  for (;;) {
    qsizetype end = buffer.indexOf("\r\n");
    if (end < 0) return;
    QByteArray line = buffer.left(end);
    buffer.remove(0, end + 2);
    if (in_data_.contains(s)) {
      // Only a lone dot ends the data. A body line "." arrives as ".." and is stored that way, for
      // Undot to restore.
      if (line == ".") {
        in_data_.remove(s);
        if (!end_reply.isEmpty()) s->write(end_reply);
      } else {
        session.data.append(line + "\r\n");
      }
      continue;
    }
    QByteArray upper = line.toUpper();
    if (upper.startsWith("HELO") || upper.startsWith("EHLO")) {
      s->write("250 test.local\r\n");
    } else if (upper.startsWith("MAIL FROM:")) {
      if (!mail_from_reply.isEmpty()) s->write(mail_from_reply);
    } else if (upper.startsWith("RCPT TO:")) {
      // The address is recorded before its reply is chosen, so refused recipients are listed too.
      QString address =
          QString::fromUtf8(line.mid(8)).remove(QLatin1Char('<')).remove(QLatin1Char('>'));
      session.rcpt.append(address);
      s->write(rcpt_replies.value(address, "250 OK\r\n"));
    } else if (upper == "DATA") {
      if (!data_reply.isEmpty()) {
        s->write(data_reply);
        in_data_.insert(s);
      }
    } else if (upper == "QUIT") {
      session.completed = true;
      s->write("221 Bye\r\n");
      // Disconnecting can run the handler that removes this socket's buffer, so the loop must not
      // touch the reference again.
      s->disconnectFromHost();
      return;
    } else {
      s->write("500 What?\r\n");
    }
  }
}

bool WaitFor(const std::function<bool()>& condition, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  return true;
}

quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  // Read while still listening, since a closed server reports port 0.
  quint16 port = probe.serverPort();
  probe.close();
  return port;
}

QByteArray DecodeQuotedPrintable(const QByteArray& text) {
  QByteArray out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '=') {
      out.append(c);
      continue;
    }
    if (text.mid(i + 1, 2) == "\r\n") {
      i += 2;  // soft line break
      continue;
    }
    // "=F1" becomes the byte F1. If no hex number follows, toInt yields 0 and a zero byte is
    // written.
    out.append(static_cast<char>(text.mid(i + 1, 2).toInt(nullptr, 16)));
    i += 2;
  }
  return out;
}

QByteArray Undot(const QByteArray& wire) {
  QByteArray out;
  for (const QByteArray& line : wire.split('\n')) {
    // Splitting at LF leaves the CR on each line, so a blank line isn't empty here; only the piece
    // after the last LF is.
    if (line.isEmpty()) continue;
    out.append(line.startsWith('.') ? line.mid(1) : line);
    out.append('\n');
  }
  return out;
}

TMimePart ParseHeaders(const QByteArray& message) {
  TMimePart part;
  qsizetype split = message.indexOf("\r\n\r\n");
  QByteArray head = split < 0 ? message : message.left(split);
  part.body = split < 0 ? QByteArray() : message.mid(split + 4);
  // Unfold continuation lines first.
  head.replace("\r\n ", " ");
  for (const QByteArray& line : head.split('\n')) {
    QByteArray l = line.trimmed();
    qsizetype colon = l.indexOf(':');
    // Lines without a name before the colon are ignored, and a repeated header keeps its last
    // value.
    if (colon > 0) part.headers[l.left(colon).toLower()] = l.mid(colon + 1).trimmed();
  }
  return part;
}

std::vector<TMimePart> MimeParts(const QByteArray& message) {
  TMimePart top = ParseHeaders(message);
  QByteArray type = top.headers.value("content-type");
  if (!type.startsWith("multipart/mixed")) return {top};
  qsizetype b = type.indexOf("boundary=\"");
  QByteArray boundary = "--" + type.mid(b + 10, type.indexOf('"', b + 10) - b - 10);
  std::vector<TMimePart> parts;
  QList<QByteArray> pieces = top.body.split('\n');
  QByteArray current;
  bool inside = false;
  for (const QByteArray& raw : pieces) {
    QByteArray line = raw;
    if (line.endsWith('\r')) line.chop(1);
    if (line == boundary || line == boundary + "--") {
      // A delimiter closes the part before it. Text before the first delimiter or after the
      // closing one is dropped, because inside is false there.
      if (inside) parts.push_back(ParseHeaders(current));
      current.clear();
      inside = line == boundary;
      continue;
    }
    if (inside) current.append(line + "\r\n");
  }
  return parts;
}

QStringList DecodedLines(const TMimePart& part) {
  QByteArray bytes = DecodeQuotedPrintable(part.body);
  std::string utf8 = quarix::Cp1252ToUtf8(std::string(bytes.constData(), bytes.size()));
  QStringList lines = QString::fromStdString(utf8).split(QStringLiteral("\r\n"));
  // Text ending in CRLF leaves one empty piece at the end; just that one goes, so real blank lines
  // stay.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace quintaral::mail::testing
