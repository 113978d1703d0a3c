/*
 * Runs each HEAD or GET as one blocking call: Head and Get both go to Run, which starts the
 * request, turns a local event loop until the reply finishes and then gives back a result or
 * raises EWebUpdateError. Body bytes pass from the reply to the caller's sink as they arrive,
 * while an idle timer restarts on each sign of life. Cancel, called from a handler inside that
 * loop, works through reply_ and cancelled_, so the client serves one request at a time.
 */
#include "app/update/http_client.h"

#include <QEventLoop>
#include <QIODevice>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace quintaral::update {

THttpClient::THttpClient(QObject* parent) : QObject(parent) {}

THttpResult THttpClient::Head(const QUrl& url) { return Run(url, true, nullptr); }

THttpResult THttpClient::Get(const QUrl& url, QIODevice* sink) { return Run(url, false, sink); }

void THttpClient::Cancel() {
  if (!reply_) return;
  cancelled_ = true;
  reply_->abort();
}

THttpResult THttpClient::Run(const QUrl& url, bool head, QIODevice* sink) {
  QNetworkRequest request(url);
  // The headers the update server has always been sent.
  request.setHeader(QNetworkRequest::UserAgentHeader,
                    QStringLiteral("Mozilla/3.0 (compatible; Indy Library)"));
  request.setRawHeader("Accept", "text/html, */*");
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/html"));
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

  // Cleared for each request, so a cancel that ended the previous one does not fail this one.
  cancelled_ = false;
  bool timed_out = false;
  bool write_failed = false;
  THttpResult result;
  QEventLoop loop;
  QTimer idle;
  idle.setSingleShot(true);
  idle.setInterval(idle_ms_);

  reply_ = head ? manager_.head(request) : manager_.get(request);
  QNetworkReply* reply = reply_;
  if (on_connected) on_connected(true);
  // The loop is the context object of these connections: they are dropped when it is destroyed, so
  // no lambda can touch the locals of Run while the reply still waits for its deferred deletion.
  connect(&idle, &QTimer::timeout, &loop, [&] {
    timed_out = true;
    reply->abort();
  });
  connect(reply, &QNetworkReply::readyRead, &loop, [&] {
    idle.start();
    QByteArray chunk = reply->readAll();
    result.received += chunk.size();
    if (sink && sink->write(chunk) != chunk.size() && !write_failed) {
      write_failed = true;
      reply->abort();
    }
  });
  connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64, qint64) {
    idle.start();
    // The total is what the server announced; the reply's own figure turns
    // into the bytes received at the end when there was no announcement.
    QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (!head && on_progress)
      on_progress(result.received, length.isValid() ? length.toLongLong() : -1);
  });
  connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] { idle.start(); });
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  idle.start();
  // A reply that has already finished will not emit the signal again, and the loop would then wait
  // for a quit that cannot come.
  if (!reply->isFinished()) loop.exec();
  idle.stop();

  // Picks up bytes that no readyRead delivered; after an abort the body is of no use and is left
  // alone.
  if (!write_failed && !timed_out && !cancelled_ && reply->bytesAvailable() > 0) {
    QByteArray rest = reply->readAll();
    result.received += rest.size();
    if (sink && sink->write(rest) != rest.size()) write_failed = true;
  }
  result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  result.last_modified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
  QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
  result.content_length = length.isValid() ? length.toLongLong() : -1;
  QNetworkReply::NetworkError error = reply->error();
  QString error_text = reply->errorString();
  QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  // Cleared before on_connected(false), so the callback sees Running() as false.
  reply_ = nullptr;
  reply->deleteLater();
  if (on_connected) on_connected(false);

  // The three own causes come first: each of them aborts the reply or spoils the file, and an
  // abort would otherwise be reported as a failed connection.
  if (cancelled_) throw EWebUpdateError("Conexión cancelada por el usuario.");
  if (timed_out)
    throw EWebUpdateError(
        "El servidor de actualizaciones no responde. Se ha cancelado la conexión.");
  if (write_failed)
    throw EWebUpdateError("No se ha podido guardar el fichero descargado en el disco.");
  // A 404 gives "... con el error 404 Not Found." when the server sends a reason. The body of the
  // error page may already be in the sink.
  if (result.status >= 400) {
    QString text = QStringLiteral("El servidor de actualizaciones ha respondido con el error %1")
                       .arg(result.status);
    if (!reason.isEmpty()) text += QLatin1Char(' ') + reason;
    throw EWebUpdateError((text + QLatin1Char('.')).toStdString());
  }
  if (error != QNetworkReply::NoError || result.status == 0)
    throw EWebUpdateError(
        QStringLiteral("No se ha podido conectar con el servidor de actualizaciones: %1")
            .arg(error_text)
            .toStdString());
  return result;
}

}  // namespace quintaral::update
