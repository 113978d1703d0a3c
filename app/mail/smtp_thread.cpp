/*
 * Runs deliveries as a state machine in which state_ names the event being waited for. StartNext
 * takes a recipient, builds the message and sends an MX query over UDP; ReadDatagrams turns the
 * answer into a host for BeginSession, and OnReply then advances the SMTP dialogue reply by reply.
 * Failures and finished deliveries lead back to StartNext until no recipient is left or the owner
 * aborts. The handlers check state_ first, so signals from a step already left find nothing to do,
 * and the owner's CheckIdle call moves on whatever has gone quiet.
 */
#include "app/mail/smtp_thread.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUdpSocket>
#include <stdexcept>
#include <vector>

#include "app/mail/dns_servers.h"
#include "app/mail/smtp_relay_server.h"
#include "app/mail/wire/dns_message.h"
#include "platform/db/date_time.h"
#include "platform/ui/system_services.h"

namespace quintaral::mail {

namespace {

QDateTime SendingTime() {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  quarix::TDateTime now = quarix::Now();
  if (!quarix::TryDecodeDate(now, y, mo, d) || !quarix::TryDecodeTime(now, h, mi, s, ms))
    return QDateTime::currentDateTime();
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// A host name from a DNS answer goes to the resolver as it stands; anything
// that is not a plain name is no usable mail exchanger.
bool PlainHostName(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  for (QChar c : host) {
    char16_t u = c.unicode();
    bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
              u == '-' || u == '.' || u == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

TSmtpThread::TSmtpThread(TSmtpRelayServer& owner) : QObject(&owner), owner_(owner) {
  max_dns_retries_ = static_cast<int>(owner_.dns_list_.size()) - 1;
  udp_ = new QUdpSocket(this);
  connect(udp_, &QUdpSocket::readyRead, this, &TSmtpThread::ReadDatagrams);
  tcp_ = new QTcpSocket(this);
  connect(tcp_, &QTcpSocket::connected, this, &TSmtpThread::Connected);
  connect(tcp_, &QTcpSocket::readyRead, this, &TSmtpThread::ReadReplies);
  connect(tcp_, &QTcpSocket::errorOccurred, this, &TSmtpThread::SocketFailed);
  connect(tcp_, &QTcpSocket::disconnected, this, &TSmtpThread::Disconnected);
}

TSmtpThread::~TSmtpThread() = default;

std::int64_t TSmtpThread::NowMs() {
  // One clock serves all workers and the owner's idle check, so their readings can be subtracted
  // from each other.
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return clock.elapsed();
}

void TSmtpThread::StartNext() {
  if (state_ == State::kEnded) return;
  state_ = State::kIdle;
  int index = 0;
  if (owner_.aborted_ || !owner_.NextRecipient(&index)) {
    End();
    return;
  }
  index_ = index;
  address_ = owner_.recipients_[index];
  // The handler gets copies, so its changes hold for this recipient alone. A changed "to" alters
  // the header, while the envelope and the MX lookup keep address_.
  QString to = address_;
  QString subject = owner_.subject_;
  QStringList body = owner_.body_;
  if (owner_.OnGetData) owner_.OnGetData(index, to, subject, body);
  if (state_ == State::kEnded || owner_.aborted_) {
    // The handler aborted the component.
    if (state_ != State::kEnded) {
      Report(kSmtpAborted);
      End();
    }
    return;
  }
  // The trailer goes after the split, so the rest of a long last line never
  // runs into it.
  body = SplitLongLines(body);
  body.append(TrailerLine());

  // The address goes into the envelope as typed; one that could end the
  // command or add another is refused before anything is sent.
  if (!IsSafeAddress(address_)) {
    Fail(kSmtpRcptFailed);
    return;
  }
  TMailMessage message;
  message.header_from = owner_.header_from_;
  message.to = to;
  message.subject = subject;
  message.html = owner_.content_type_ == TContentType::ctHTML;
  message.charset = owner_.charset_;
  message.body = body;
  message.attachments = owner_.attachment_data_;
  message.date = SendingTime();
  try {
    message_ = BuildMailMessage(message);
  } catch (const std::invalid_argument&) {
    Fail(kSmtpDataFailed);
    return;
  }
  qsizetype at = address_.indexOf(QLatin1Char('@'));
  domain_ = at < 0 ? address_ : address_.mid(at + 1);
  LookUp();
}

void TSmtpThread::LookUp() {
  dns_retries_ = 0;
  dns_index_ = 0;
  SendQuery();
}

void TSmtpThread::SendQuery() {
  Touch();
  // A fresh id per query lets ParseMxAnswer tell a late answer to an earlier query from the one
  // awaited.
  query_id_ = static_cast<std::uint16_t>(QRandomGenerator::global()->bounded(0x10000));
  std::vector<std::uint8_t> query = BuildMxQuery(query_id_, domain_.toStdString());
  if (query.empty()) {
    // Another server would get the same unusable query, so no retry is made: CheckIdle fails the
    // recipient with kSmtpTimeOut once the time-out has passed.
    state_ = State::kStalled;
    return;
  }
  state_ = State::kDns;
  TDnsServer server;
  // A server entry that is not an address, or a query that cannot be sent,
  // counts as unanswered: the idle check moves on to the next server.
  if (!ParseDnsServer(owner_.dns_list_[dns_index_], &server)) return;
  udp_->writeDatagram(reinterpret_cast<const char*>(query.data()),
                      static_cast<qint64>(query.size()), server.address, server.port);
}

void TSmtpThread::ReadDatagrams() {
  while (udp_->hasPendingDatagrams()) {
    QNetworkDatagram datagram = udp_->receiveDatagram(4096);
    if (state_ != State::kDns) continue;
    TDnsServer server;
    if (!ParseDnsServer(owner_.dns_list_[dns_index_], &server)) continue;
    // Only the server asked may answer, and only to the question asked.
    if (datagram.senderPort() != server.port || !datagram.senderAddress().isEqual(server.address))
      continue;
    QByteArray data = datagram.data();
    TMxAnswer answer =
        ParseMxAnswer(reinterpret_cast<const std::uint8_t*>(data.constData()),
                      static_cast<std::size_t>(data.size()), query_id_, domain_.toStdString());
    // An answer of this kind leaves the idle clock alone, so a stream of them cannot keep the
    // query waiting.
    if (answer.kind == TMxAnswer::Kind::kInvalid) continue;
    Touch();
    QString host;
    // Without MX records the domain itself is the mail host, as SMTP prescribes. The remaining
    // outcomes leave host empty, which BeginSession reports as kSmtpInvalidDns.
    if (answer.kind == TMxAnswer::Kind::kNoRecords)
      host = domain_;
    else if (answer.kind == TMxAnswer::Kind::kMx)
      host = QString::fromStdString(answer.exchange);
    if (!PlainHostName(host)) host.clear();
    BeginSession(host);
    return;
  }
}

void TSmtpThread::BeginSession(const QString& host) {
  if (host.isEmpty()) {
    // dns_retries_ tells the two ways here apart: CheckIdle comes with the count past the limit,
    // ReadDatagrams with it still within.
    int err = dns_retries_ > max_dns_retries_ ? kSmtpNoDnsAnswer : kSmtpInvalidDns;
    dns_retries_ = 0;
    Report(err);
    StartNext();
    return;
  }
  dns_retries_ = 0;
  // A reply left half read by the previous session must not run into this one.
  parser_ = TSmtpReplyParser();
  state_ = State::kConnecting;
  Touch();
  tcp_->connectToHost(host, owner_.smtp_port_);
}

void TSmtpThread::Connected() {
  if (state_ != State::kConnecting) return;
  Touch();
  state_ = State::kGreeting;
}

void TSmtpThread::ReadReplies() {
  QByteArray data = tcp_->readAll();
  if (!InSession()) return;
  Touch();
  std::vector<TSmtpReply> replies;
  bool ok = parser_.Feed(data.constData(), static_cast<std::size_t>(data.size()), replies);
  State before = state_;
  for (const TSmtpReply& reply : replies) {
    if (state_ != before) break;  // the session moved on or ended
    OnReply(reply.code);
    before = state_;
    if (!InSession()) return;
  }
  if (!ok && InSession()) Fail(StepError());
}

// Each state waits for the reply to the command sent on entering it. The state changes before
// Send, because a failed write goes through StepError, which reads it: a failed MAIL FROM write
// gives kSmtpMailFromFailed. An unexpected code is reported as it stands, so a 550 to RCPT TO
// arrives as 550.
void TSmtpThread::OnReply(int code) {
  switch (state_) {
    case State::kGreeting:
      if (code != 220) return Fail(code);
      state_ = State::kHelo;
      Send("HELO " + owner_.helo_name_.toLatin1());
      break;
    case State::kHelo:
      if (code != 250) return Fail(code);
      state_ = State::kMailFrom;
      Send("MAIL FROM:<" + owner_.from_.toUtf8() + ">");
      break;
    case State::kMailFrom:
      if (code != 250) return Fail(code);
      state_ = State::kRcptTo;
      Send("RCPT TO:<" + address_.toUtf8() + ">");
      break;
    case State::kRcptTo:
      if (code != 250 && code != 251) return Fail(code);
      state_ = State::kData;
      Send("DATA");
      break;
    case State::kData:
      if (code != 354) return Fail(code);
      state_ = State::kMessage;
      tcp_->write(message_);
      // Send adds the CRLF, which makes this the lone dot that ends DATA; it relies on message_
      // ending with a line break.
      Send(".");
      break;
    case State::kMessage:
      if (code != 250) return Fail(code);
      state_ = State::kQuit;
      Send("QUIT");
      break;
    case State::kQuit:
      if (code != 221) return Fail(code);
      // Entering kClosing before the report keeps an Abort from the handler from reporting this
      // recipient again as aborted.
      state_ = State::kClosing;
      Report(0);
      tcp_->disconnectFromHost();
      // disconnectFromHost may emit disconnected at once, and Disconnected has then called
      // StartNext and changed the state. The test covers a socket that is down while the state is
      // still kClosing.
      if (state_ == State::kClosing && tcp_->state() == QAbstractSocket::UnconnectedState)
        StartNext();
      break;
    default:
      break;
  }
}

void TSmtpThread::Send(const QByteArray& line) {
  if (tcp_->write(line + "\r\n") < 0) Fail(StepError());
}

void TSmtpThread::SocketFailed() {
  if (state_ == State::kClosing) {
    DropClient();
    StartNext();
    return;
  }
  if (state_ == State::kConnecting) return Fail(kSmtpOpenFailed);
  if (InSession()) Fail(StepError());
}

void TSmtpThread::Disconnected() {
  if (state_ == State::kClosing) {
    StartNext();
    return;
  }
  if (InSession()) Fail(StepError());
}

void TSmtpThread::Fail(int err) {
  Report(err);
  DropClient();
  StartNext();
}

void TSmtpThread::Report(int err) { owner_.Processed(index_, err); }

void TSmtpThread::DropClient() {
  State keep = state_;
  state_ = State::kIdle;  // the abort's signals find nothing to do
  tcp_->abort();
  // A handler may have aborted during Report; keeping kEnded makes the StartNext that follows
  // return at once.
  state_ = keep == State::kEnded ? State::kEnded : State::kIdle;
}

void TSmtpThread::End() {
  if (state_ == State::kEnded) return;
  state_ = State::kEnded;
  owner_.WorkerEnded(this);
}

int TSmtpThread::StepError() const {
  switch (state_) {
    case State::kMailFrom:
      return kSmtpMailFromFailed;
    case State::kRcptTo:
      return kSmtpRcptFailed;
    case State::kData:
    case State::kMessage:
      return kSmtpDataFailed;
    case State::kQuit:
      return kSmtpQuitFailed;
    // Connecting, the greeting and HELO have no code of their own and count as a failed open.
    default:
      return kSmtpOpenFailed;
  }
}

bool TSmtpThread::InSession() const {
  // Depends on the order of State: the session states must stay contiguous from kConnecting to
  // kQuit.
  return state_ >= State::kConnecting && state_ <= State::kQuit;
}

void TSmtpThread::CheckIdle(std::int64_t now_ms, std::int64_t time_out_ms) {
  if (state_ == State::kIdle || state_ == State::kEnded) return;
  if (now_ms - last_activity_ < time_out_ms) return;
  if (state_ == State::kDns) {
    // With 2 servers, the first time-out asks index 1; the second makes dns_retries_ 2, above the
    // limit of 1, and the lookup ends with kSmtpNoDnsAnswer.
    ++dns_retries_;
    if (dns_retries_ > max_dns_retries_) {
      BeginSession(QString());
      return;
    }
    dns_index_ = (dns_index_ + 1) % static_cast<int>(owner_.dns_list_.size());
    SendQuery();
    return;
  }
  // The result was reported on entering kClosing, so a peer that does not close costs this wait
  // and nothing else.
  if (state_ == State::kClosing) {
    DropClient();
    StartNext();
    return;
  }
  Fail(kSmtpTimeOut);
}

void TSmtpThread::AbortDelivery() {
  if (state_ == State::kEnded) return;
  bool delivering = state_ != State::kIdle && state_ != State::kClosing;
  if (delivering) Report(kSmtpAborted);
  DropClient();
  End();
}

}  // namespace quintaral::mail
