// One delivery lane of the relay: takes recipients one after another, finds
// each domain's mail exchanger and runs the SMTP session with it. Not a
// thread: it is driven by socket and timer events of its owner's thread.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

#include "app/mail/wire/smtp_reply.h"

class QTcpSocket;
class QUdpSocket;

namespace quintaral::mail {

class TSmtpRelayServer;

class TSmtpThread : public QObject {
  Q_OBJECT

 public:
  explicit TSmtpThread(TSmtpRelayServer& owner);
  ~TSmtpThread() override;

  // Takes the next recipient, or ends when none is left.
  void StartNext();
  // Gives up a step that has been idle for the owner's time-out.
  void CheckIdle(std::int64_t now_ms, std::int64_t time_out_ms);
  // The owner's abort: a delivery in progress is reported -8 and the
  // worker ends.
  void AbortDelivery();

  static std::int64_t NowMs();

 private:
  enum class State {
    kIdle,
    kDns,      // waiting for the answer to an MX query
    kStalled,  // no query could be built; only the idle check ends it
    kConnecting,
    kGreeting,
    kHelo,
    kMailFrom,
    kRcptTo,
    kData,
    kMessage,
    kQuit,
    kClosing,  // delivered; the connection is going down
    kEnded,
  };

  void LookUp();
  void SendQuery();
  void ReadDatagrams();
  void BeginSession(const QString& host);
  void Connected();
  void ReadReplies();
  void OnReply(int code);
  void SocketFailed();
  void Disconnected();
  void Send(const QByteArray& line);
  void Fail(int err);
  void Report(int err);
  void DropClient();
  void End();
  int StepError() const;
  bool InSession() const;
  void Touch() { last_activity_ = NowMs(); }

  TSmtpRelayServer& owner_;
  QUdpSocket* udp_ = nullptr;
  QTcpSocket* tcp_ = nullptr;
  State state_ = State::kIdle;
  int index_ = -1;
  QString address_;
  QString domain_;
  QByteArray message_;
  int dns_index_ = 0;
  int dns_retries_ = 0;
  int max_dns_retries_ = 0;
  std::uint16_t query_id_ = 0;
  std::int64_t last_activity_ = 0;
  TSmtpReplyParser parser_;
};

}  // namespace quintaral::mail
