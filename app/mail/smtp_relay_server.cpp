/*
 * Holds the settings of one mailing, checks them when sending starts, and shares the recipients
 * out to a pool of workers. Each worker pulls its next index through NextRecipient, reports
 * through Processed and leaves through WorkerEnded. When the last one has left, a single-shot
 * timer calls Finish, so OnFinished comes from the event loop and not from inside a worker. The
 * workers read the settings straight from this object, which is why the setters refuse while busy_
 * is set.
 */
#include "app/mail/smtp_relay_server.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <algorithm>

#include "app/mail/dns_servers.h"
#include "app/mail/smtp_thread.h"

namespace quintaral::mail {

TSmtpRelayServer::TSmtpRelayServer(QObject* parent) : QObject(parent) {
  // A coarse timer may fire a twentieth early and miss a step that is just
  // due, costing a whole further period.
  idle_timer_.setTimerType(Qt::PreciseTimer);
  connect(&idle_timer_, &QTimer::timeout, this, &TSmtpRelayServer::CheckIdle);
  completion_timer_.setSingleShot(true);
  completion_timer_.setInterval(100);
  connect(&completion_timer_, &QTimer::timeout, this, &TSmtpRelayServer::Finish);
}

TSmtpRelayServer::~TSmtpRelayServer() {
  // The workers are children; their sockets close with them, and nothing
  // is reported from a component that is going away.
  OnGetData = nullptr;
  OnEMailProcessed = nullptr;
  OnFinished = nullptr;
}

void TSmtpRelayServer::RefuseWhileBusy() const {
  if (busy_) throw TSmtpRelayServerException("Component is busy");
}

void TSmtpRelayServer::SetConnections(int value) {
  RefuseWhileBusy();
  connections_ = value <= 0 ? 1 : value;
}

void TSmtpRelayServer::SetTimeOut(int seconds) {
  RefuseWhileBusy();
  time_out_ = seconds <= 0 ? 60 : seconds;
}

void TSmtpRelayServer::SetSignon(const QString& value) {
  RefuseWhileBusy();
  signon_ = value;
}

void TSmtpRelayServer::SetFrom(const QString& value) {
  RefuseWhileBusy();
  from_ = value;
}

void TSmtpRelayServer::SetHeaderFrom(const QString& value) {
  RefuseWhileBusy();
  header_from_ = value;
}

void TSmtpRelayServer::SetSubject(const QString& value) {
  RefuseWhileBusy();
  subject_ = value;
}

void TSmtpRelayServer::SetRecipients(const QStringList& value) {
  RefuseWhileBusy();
  recipients_ = value;
}

void TSmtpRelayServer::SetBody(const QStringList& value) {
  RefuseWhileBusy();
  body_ = value;
}

void TSmtpRelayServer::SetcharSet(const QString& value) {
  RefuseWhileBusy();
  charset_ = value;
}

void TSmtpRelayServer::SetDns(const QString& value) {
  RefuseWhileBusy();
  // Trimming makes a value of blanks count as empty, and Start then reads the resolver file
  // instead.
  dns_ = value.trimmed();
}

void TSmtpRelayServer::SetContentType(TContentType value) {
  RefuseWhileBusy();
  content_type_ = value;
}

void TSmtpRelayServer::SetAttachments(const QStringList& value) {
  RefuseWhileBusy();
  attachments_ = value;
}

void TSmtpRelayServer::SetSmtpPort(quint16 port) {
  RefuseWhileBusy();
  smtp_port_ = port;
}

void TSmtpRelayServer::SetResolvConf(const QString& path) {
  RefuseWhileBusy();
  resolv_conf_ = path;
}

// The checks and file reads come before the first change of run state, so a throw leaves the
// component idle and ready for another Start.
void TSmtpRelayServer::Start() {
  RefuseWhileBusy();
  if (from_.isEmpty()) throw TSmtpRelayServerException("FROM property is empty");
  // The envelope sender and the HELO name go into commands as they stand.
  if (!IsSafeAddress(from_)) throw TSmtpRelayServerException("Invalid FROM address");
  if (HasLineBreak(header_from_) || HasLineBreak(subject_))
    throw TSmtpRelayServerException("Line break in a header");
  QString helo = signon_.isEmpty() ? QHostInfo::localHostName() : signon_;
  if (helo.isEmpty()) helo = QStringLiteral("localhost");
  if (!IsSafeAddress(helo)) throw TSmtpRelayServerException("Invalid SIGNON");

  QStringList dns = dns_.isEmpty() ? ReadResolvConf(resolv_conf_) : SplitDnsList(dns_);
  if (dns.isEmpty()) throw TSmtpRelayServerException("No DNS SERVER Available");

  std::vector<TMailAttachment> data;
  for (const QString& path : attachments_) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
      throw TSmtpRelayServerException("Cannot read attachment " + path.toStdString());
    data.push_back({QFileInfo(path).fileName(), file.readAll()});
  }

  busy_ = true;
  aborted_ = false;
  helo_name_ = helo;
  dns_list_ = dns;
  attachment_data_ = std::move(data);
  next_recipient_ = 0;
  // A completion still pending from an earlier run must not fire into this one, where Finish would
  // stop the idle timer.
  completion_timer_.stop();
  idle_timer_.start(time_out_ * 1000);

  // No more workers than recipients: 5 connections and 2 recipients give 2 workers.
  int count = std::min(connections_, static_cast<int>(recipients_.size()));
  worker_count_ = count;
  if (count == 0) {
    // Nothing to send: finished at once rather than busy for ever.
    busy_ = false;
    completion_timer_.start();
    return;
  }
  // The workers are all registered before the first one starts, because StartNext runs OnGetData
  // at once and a handler may call Abort. That shrinks workers_, so the second loop walks its own
  // list and skips workers already gone.
  std::vector<TSmtpThread*> started;
  for (int i = 0; i < count; ++i) {
    auto* worker = new TSmtpThread(*this);
    workers_.push_back(worker);
    started.push_back(worker);
  }
  for (TSmtpThread* worker : started) {
    if (std::find(workers_.begin(), workers_.end(), worker) == workers_.end()) continue;
    worker->StartNext();
  }
}

void TSmtpRelayServer::Abort() {
  if (!busy_) return;
  aborted_ = true;
  // Ending a worker erases it from workers_, so the loop runs over a copy. A handler called on the
  // way may end others too, hence the search before each call.
  std::vector<TSmtpThread*> live = workers_;
  for (TSmtpThread* worker : live) {
    if (std::find(workers_.begin(), workers_.end(), worker) != workers_.end())
      worker->AbortDelivery();
  }
  busy_ = false;
}

bool TSmtpRelayServer::NextRecipient(int* index) {
  if (next_recipient_ >= recipients_.size()) return false;
  *index = next_recipient_++;
  return true;
}

// The timer ticks once per time-out, so a step can wait nearly two periods. With 60 seconds the
// limit is 59950 ms: a step last active 1 second after a tick has been idle 59000 ms at the next
// and is caught at the one after.
void TSmtpRelayServer::CheckIdle() {
  std::int64_t now = TSmtpThread::NowMs();
  // Timers fire a little early now and then; a step idle for all but a
  // moment of the time-out is taken as timed out rather than left for
  // another whole period.
  std::int64_t limit = static_cast<std::int64_t>(time_out_) * 1000 - 50;
  std::vector<TSmtpThread*> live = workers_;
  for (TSmtpThread* worker : live) {
    if (std::find(workers_.begin(), workers_.end(), worker) != workers_.end())
      worker->CheckIdle(now, limit);
  }
}

void TSmtpRelayServer::Processed(int index, int err) {
  if (OnEMailProcessed) OnEMailProcessed(index, err);
}

void TSmtpRelayServer::WorkerEnded(TSmtpThread* worker) {
  auto it = std::find(workers_.begin(), workers_.end(), worker);
  if (it == workers_.end()) return;
  workers_.erase(it);
  // The call comes from the worker's own End, with its methods still on the stack, so deletion
  // waits for the event loop.
  worker->deleteLater();
  if (--worker_count_ <= 0) {
    worker_count_ = 0;
    busy_ = false;
    completion_timer_.start();
  }
}

void TSmtpRelayServer::Finish() {
  // The timers stop before the callback, since a handler may call Start, and stopping them
  // afterwards would leave the new run without its idle check.
  idle_timer_.stop();
  completion_timer_.stop();
  if (OnFinished) OnFinished(aborted_);
}

}  // namespace quintaral::mail
