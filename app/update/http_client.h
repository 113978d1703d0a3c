// HEAD and GET on the update server, each run in a local event loop so the
// windows keep painting and a cancel button can end the request. A request
// that receives nothing for the idle time-out is given up.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <stdexcept>

class QIODevice;
class QNetworkReply;

namespace quintaral::update {

// A failed request, with the Spanish message shown to the user.
class EWebUpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct THttpResult {
  int status = 0;
  QDateTime last_modified;     // invalid when the server sent none
  qint64 content_length = -1;  // -1 when the server sent none
  qint64 received = 0;
};

class THttpClient : public QObject {
  Q_OBJECT

 public:
  explicit THttpClient(QObject* parent = nullptr);

  void SetIdleTimeOut(int ms) { idle_ms_ = ms; }
  int IdleTimeOut() const { return idle_ms_; }

  // Progress of a GET: bytes received and the announced total (-1: none).
  std::function<void(qint64 received, qint64 total)> on_progress;
  // The connection opens and closes (the status bar's "Conectado").
  std::function<void(bool connected)> on_connected;

  // Raise EWebUpdateError for a failed connection, an error status, a
  // time-out or a cancel.
  THttpResult Head(const QUrl& url);
  // Writes the body to `sink` as it arrives.
  THttpResult Get(const QUrl& url, QIODevice* sink);

  // Ends the request in progress (from the cancel button).
  void Cancel();
  bool Running() const { return reply_ != nullptr; }

 private:
  THttpResult Run(const QUrl& url, bool head, QIODevice* sink);

  QNetworkAccessManager manager_;
  QNetworkReply* reply_ = nullptr;
  int idle_ms_ = 60000;
  bool cancelled_ = false;
};

}  // namespace quintaral::update
