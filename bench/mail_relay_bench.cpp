// Parallel delivery pays off when the mail exchanger is slow to answer: 200
// recipients to one local SMTP server that waits 20 ms before each reply,
// with 20 connections and with 1. Loopback only.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>

#include "app/mail/smtp_relay_server.h"

namespace {

// Times a relay against a stub DNS server and a stub SMTP server that run on the benchmark's own
// thread, so both answer only while its wait loop pumps events. App() must run before a socket or
// timer is made, since Qt needs an application object for them. The relay asks the DNS stub first,
// gets no mail exchanger and so connects to localhost on the SMTP stub's port. Its callbacks then
// count the deliveries and end the wait.
QCoreApplication& App() {
  // Static, because QCoreApplication keeps references to argc and argv for as long as it lives.
  static int argc = 1;
  static char arg0[] = "mail_relay_bench";
  static char* argv[] = {arg0, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Answers every MX query with no records, so each domain is its own host.
class TNoRecordsDns : public QObject {
 public:
  TNoRecordsDns() {
    // Port 0 lets the system pick a free port, which Port() then reports to the relay.
    socket_.bind(QHostAddress::LocalHost, 0);
    connect(&socket_, &QUdpSocket::readyRead, this, [this] {
      while (socket_.hasPendingDatagrams()) {
        QNetworkDatagram d = socket_.receiveDatagram();
        QByteArray q = d.data();
        if (q.size() < 12) continue;
        // The query goes back with its own id and question. 0x81 marks it as a response with
        // recursion desired, 0x80 says recursion is available and the code is 0; the record counts
        // stay as they came.
        q[2] = static_cast<char>(0x81);
        q[3] = static_cast<char>(0x80);
        socket_.writeDatagram(q, d.senderAddress(), static_cast<quint16>(d.senderPort()));
      }
    });
  }
  quint16 Port() const { return socket_.localPort(); }

 private:
  QUdpSocket socket_;
};

// Accepts everything, each reply 20 ms late.
class TSlowSmtp : public QObject {
 public:
  TSlowSmtp() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        // TCP may split or join lines, so each connection keeps its unread bytes and its DATA
        // state until it disconnects.
        auto* buffer = new QByteArray;
        auto* in_data = new bool(false);
        connect(s, &QTcpSocket::disconnected, s, [s, buffer, in_data] {
          delete buffer;
          delete in_data;
          s->deleteLater();
        });
        connect(s, &QTcpSocket::readyRead, s, [this, s, buffer, in_data] {
          buffer->append(s->readAll());
          // Takes whole lines only: "NOOP\r\nQU" gives one line and leaves "QU" for the next
          // readyRead.
          for (qsizetype end; (end = buffer->indexOf("\r\n")) >= 0;) {
            QByteArray line = buffer->left(end);
            buffer->remove(0, end + 2);
            if (*in_data) {
              // Message lines get no reply; the lone dot gets the single reply for the whole
              // message.
              if (line == ".") {
                *in_data = false;
                Reply(s, "250 OK\r\n");
              }
              continue;
            }
            if (line == "DATA") {
              *in_data = true;
              Reply(s, "354 Go\r\n");
            } else if (line == "QUIT") {
              Reply(s, "221 Bye\r\n", true);
            } else {
              Reply(s, "250 OK\r\n");
            }
          }
        });
        Reply(s, "220 slow\r\n");
      }
    });
  }
  quint16 Port() const { return server_.serverPort(); }

 private:
  void Reply(QTcpSocket* s, const char* text, bool close = false) {
    QByteArray bytes(text);
    // A timer, not a sleep, so the waits of 20 connections overlap. With the socket as its
    // context, the timer's call is dropped if the socket goes first.
    QTimer::singleShot(20, s, [s, bytes, close] {
      s->write(bytes);
      if (close) s->disconnectFromHost();
    });
  }
  QTcpServer server_;
};

void BM_RelayDelivers200(benchmark::State& state) {
  App();
  TNoRecordsDns dns;
  TSlowSmtp smtp;
  QStringList recipients;
  for (int i = 0; i < 200; ++i) recipients << QStringLiteral("user%1@localhost").arg(i);
  int delivered = 0;
  for (auto _ : state) {
    quintaral::mail::TSmtpRelayServer relay;
    relay.SetDns(QStringLiteral("127.0.0.1:%1").arg(dns.Port()));
    relay.SetSmtpPort(smtp.Port());
    relay.SetFrom(QStringLiteral("bench@localhost"));
    relay.SetConnections(static_cast<int>(state.range(0)));
    relay.SetRecipients(recipients);
    relay.SetBody({QStringLiteral("Prueba")});
    bool done = false;
    // Reset for each run, so the check after the loop sees the last run alone.
    delivered = 0;
    relay.OnEMailProcessed = [&](int, int err) { delivered += err == 0; };
    relay.OnFinished = [&](bool) { done = true; };
    relay.Start();
    QElapsedTimer limit;
    limit.start();
    // A relay that never reports its end leaves the loop after 120 seconds instead of hanging the
    // benchmark.
    while (!done && limit.elapsed() < 120000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  if (delivered != 200) state.SkipWithError("not every recipient was delivered");
  state.counters["delivered"] = delivered;
}
// One iteration is enough: over one connection, 200 recipients with one 20 ms reply each already
// take 4 seconds.
BENCHMARK(BM_RelayDelivers200)->Arg(20)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
