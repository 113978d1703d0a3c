/*
 * Drives the web update window against an HTTP server inside the test process, from the check for
 * a newer updater to its download, digest check and launch. WebUpdateTest holds the shared state:
 * the server's routes, a host and a process runner that record their calls, and a temporary folder
 * made the current directory. SetUp publishes an update one day newer than the program file, and a
 * test then alters the route, host or runner it is about. Server and window share one thread, so a
 * request advances while the window's waits process events.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <map>
#include <memory>

#include "app/update/form_web_update.h"
#include "platform/ui/ini_file.h"
#include "platform/ui/process_runner.h"
#include "platform/ui/testing/dialog_script.h"
#include "platform/ui/testing/widget_driver.h"

namespace quintaral::update {
namespace {

// A small HTTP/1.1 server on 127.0.0.1 with one scripted response per path.
class THttpTestServer : public QObject {
 public:
  struct Route {
    int status = 200;
    QByteArray body;
    QDateTime last_modified;  // invalid: no header
    bool send_length = true;
    qint64 stall_after = -1;  // stop sending after this many body bytes
  };

  THttpTestServer() {
    // Port 0 lets the system pick a free port, which Url() then reads back, so parallel runs do
    // not collide.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  std::map<QByteArray, Route> routes;
  QList<QByteArray> requests;  // "METHOD path"
  QByteArray last_headers;

 private:
  void Read(QTcpSocket* s) {
    // A request head may arrive in several pieces, so the bytes gather per socket until the blank
    // line that ends the head.
    QByteArray& buffer = buffers_[s];
    buffer.append(s->readAll());
    qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    QByteArray head = buffer.left(end);
    buffer.remove(0, end + 4);
    QList<QByteArray> words = head.split('\n').first().trimmed().split(' ');
    QByteArray method = words.value(0), path = words.value(1);
    requests.append(method + " " + path);
    last_headers = head;
    auto it = routes.find(path);
    // A path with no route answers 404, which lets a test remove a file from the server by erasing
    // its route.
    Route r = it == routes.end() ? Route{404, "no", {}, true, -1} : it->second;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) +
                     (r.status == 200 ? " OK" : " Not Found") + "\r\n";
    // HTTP dates use English names and GMT, so the C locale and UTC are needed here whatever the
    // machine's settings are.
    if (r.last_modified.isValid())
      out += "Last-Modified: " +
             QLocale::c()
                 .toString(r.last_modified.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
                 .toLatin1() +
             " GMT\r\n";
    // The length is that of the full body even for HEAD and for a stalled response; the client of
    // a stalled one therefore goes on waiting for the rest.
    if (r.send_length) out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (method != "HEAD") out += r.stall_after >= 0 ? r.body.left(r.stall_after) : r.body;
    s->write(out);
    // A stalled response keeps the connection open and silent.
    if (r.stall_after < 0 || method == "HEAD") s->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffers_;
};

// Stands in for the main program. It records the order in which the update asks it to close things
// down, and close_windows = false plays a window that refuses to close.
class TTestHost : public TWebUpdateHost {
 public:
  bool CierraVentanas() override {
    calls << "CierraVentanas";
    return close_windows;
  }
  void CierraSistema() override { calls << "CierraSistema"; }
  void CierraEmpresa() override { calls << "CierraEmpresa"; }
  void ReabreBases() override { calls << "ReabreBases"; }
  void TerminaPrograma() override { calls << "TerminaPrograma"; }
  QStringList calls;
  bool close_windows = true;
};

class WebUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The blanks in the folder name make the tests cover the quoting of the /DIR argument.
    folder_ = dir_.filePath("carpeta con blancos");
    ASSERT_TRUE(QDir().mkpath(folder_));
    old_current_ = QDir::currentPath();
    // TWebUpdateSettings is given no download folder below, and the tests look for the updater in
    // this current directory.
    QDir::setCurrent(folder_);
    program_ = dir_.filePath("Quintaral");
    QFile p(program_);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write("programa");
    // The bytes must reach the disk before the time is set, as a later write would move the
    // modification time to now.
    p.flush();
    ASSERT_TRUE(p.setFileTime(installed_, QFileDevice::FileModificationTime));
    p.close();
    // The size is 2 + 300000 + 3 = 300005 bytes, large enough to arrive in several reads and the
    // source of the "300" in the progress test.
    updater_ = QByteArray("MZ") + QByteArray(300000, 'u') + "fin";
    Publish(updater_, installed_.addSecs(24 * 3600));
    // The runner records the request instead of launching anything and answers start_works_. It
    // captures this, so TearDown must put the previous runner back before the fixture goes away.
    previous_runner_ = quarix::SetProcessRunner({[this](const quarix::TProcessRequest& r) {
                                                   started_.push_back(r);
                                                   return start_works_;
                                                 },
                                                 {}});
  }
  void TearDown() override {
    quarix::SetProcessRunner(previous_runner_);
    QDir::setCurrent(old_current_);
  }

  // Replaces both routes, the updater and its digest, so a test can call it again to undo earlier
  // changes. The digest body has the hex digest, two blanks and the file name, as sha256sum writes
  // it.
  void Publish(const QByteArray& body, const QDateTime& date) {
    server_.routes["/update/updquintaral.exe"] = {200, body, date, true, -1};
    server_.routes["/update/updquintaral.exe.sha256"] = {
        200,
        QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex() + "  updquintaral.exe\n",
        {},
        true,
        -1};
  }

  // The idle limit of 60 seconds is far above what a local answer takes; a test about the timeout
  // passes a short one.
  std::unique_ptr<TFormWebUpdate> MakeForm(int idle_ms = 60000) {
    TWebUpdateSettings settings;
    settings.base_url = server_.Url();
    settings.program_file = program_;
    settings.idle_timeout_ms = idle_ms;
    return std::make_unique<TFormWebUpdate>(host_, settings);
  }

  QString Downloaded() const { return QDir(folder_).filePath("updquintaral.exe"); }
  QStringList FolderFiles() const { return QDir(folder_).entryList(QDir::Files | QDir::Hidden); }

  QTemporaryDir dir_;
  QString folder_, old_current_, program_;
  QDateTime installed_{QDate(2026, 1, 10), QTime(10, 0, 0)};
  QByteArray updater_;
  THttpTestServer server_;
  TTestHost host_;
  std::vector<quarix::TProcessRequest> started_;
  bool start_works_ = true;
  quarix::TProcessRunner previous_runner_;
};

// The limit is a whole day: 23 hours newer is not due and exactly 24 hours is. An older file or
// one without a date is not due either.
TEST_F(WebUpdateTest, AnUpdateIsDueFromOneDayNewer) {
  struct Case {
    qint64 seconds_newer;  // INT64_MIN: no Last-Modified
    bool due;
  } cases[] = {{23 * 3600, false},
               {24 * 3600, true},
               {40 * 24 * 3600, true},
               {-3600, false},
               {INT64_MIN, false}};
  for (const Case& c : cases) {
    // INT64_MIN stands for a missing date and must not reach addSecs, where it would be taken as
    // an offset.
    Publish(updater_,
            c.seconds_newer == INT64_MIN ? QDateTime() : installed_.addSecs(c.seconds_newer));
    auto form = MakeForm();
    EXPECT_EQ(form->ExistenActualizaciones(), c.due) << c.seconds_newer;
  }
  // The check asks with HEAD, so the updater itself is not transferred just to learn its date.
  EXPECT_EQ(server_.requests.last(), "HEAD /update/updquintaral.exe");
  EXPECT_TRUE(server_.last_headers.contains("User-Agent: Mozilla/3.0 (compatible; Indy Library)"));
  EXPECT_TRUE(server_.last_headers.contains("Accept: text/html, */*"));
  Publish(updater_, installed_.addSecs(24 * 3600));
  auto form = MakeForm();
  form->ExistenActualizaciones();
  EXPECT_EQ(quarix::FindWidgetAs<QLabel>(form.get(), "LblVersion")->text(),
            "Versión Ficheros: 10/01/26. Última Disponible: 11/01/26");
  // None of the checks so far may have left a file in the folder.
  EXPECT_TRUE(FolderFiles().isEmpty());
}

TEST_F(WebUpdateTest, ConnectWithoutUpdateSaysSoAndCloses) {
  Publish(updater_, installed_.addSecs(23 * 3600));
  auto form = MakeForm();
  form->show();
  quarix::TDialogScript script;
  script.AnswerMessage("Atención:", "No existen actualizaciones pendientes.", quarix::mrOk);
  quarix::Click(quarix::FindWidget(form.get(), "BtnConectar"));
  // An empty Pending means the scripted box was really shown and answered, not merely allowed.
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(FolderFiles().isEmpty());
  EXPECT_TRUE(host_.calls.isEmpty());
}

TEST_F(WebUpdateTest, DownloadsChecksAndStartsTheUpdater) {
  auto form = MakeForm();
  form->show();
  QStringList status;
  // The window's own handler is kept and called first, so the status bar text read afterwards is
  // the one it has just set.
  auto connected = form->Client().on_connected;
  form->Client().on_connected = [&](bool c) {
    connected(c);
    status << quarix::FindWidget(form.get(), "StatusBar")->findChildren<QLabel*>().value(0)->text();
  };
  quarix::TDialogScript script;
  script.AnswerMessage("Atención:",
                       "Se han encontrado nuevas actualizaciones. Se procederá a su descarga e "
                       "instalación.",
                       quarix::mrOk);
  quarix::Click(quarix::FindWidget(form.get(), "BtnConectar"));
  EXPECT_TRUE(script.Pending().isEmpty());
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].program, folder_ + "/updquintaral.exe");
  // The folder goes in quotes because it has blanks; without them the updater would receive /DIR
  // cut at the first one.
  EXPECT_EQ(started_[0].arguments.join(' '), "/SILENT /NOCANCEL /DIR=\"" + folder_ + "\"");
  // The order is part of the contract: windows first, then system and company, and the program
  // ends last. ReabreBases is absent because the updater did start.
  EXPECT_EQ(host_.calls,
            (QStringList{"CierraVentanas", "CierraSistema", "CierraEmpresa", "TerminaPrograma"}));
  QFile f(Downloaded());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), updater_);
  EXPECT_TRUE(f.permissions() & QFileDevice::ExeOwner);
  // The folder holds the updater alone, so neither the digest nor a partial download stays behind.
  EXPECT_EQ(FolderFiles(), QStringList{"updquintaral.exe"});
  EXPECT_TRUE(status.contains("Conectado"));
  EXPECT_EQ(status.last(), "Desconectado");
  EXPECT_TRUE(server_.requests.contains("GET /update/updquintaral.exe.sha256"));
}

// The first two cases pass the date check and fail in Actualiza, over the digest. The third
// already fails in the check, as HEAD gets the 404, and arrives as an exception.
TEST_F(WebUpdateTest, FailuresLeaveNothingAndKeepTheProgram) {
  struct Case {
    const char* what;
    std::function<void(THttpTestServer&, QByteArray&)> setup;
    QString message;
  } cases[] = {
      {"wrong digest",
       [](THttpTestServer& s, QByteArray&) {
         // 64 characters is the right length for a SHA-256 in hex, so the refusal comes from
         // comparing it with the file.
         s.routes["/update/updquintaral.exe.sha256"].body = QByteArray(64, 'a');
       },
       "La actualización descargada no es válida. No se instalará."},
      {"no digest",
       [](THttpTestServer& s, QByteArray&) { s.routes.erase("/update/updquintaral.exe.sha256"); },
       "El servidor de actualizaciones ha respondido con el error 404 Not Found."},
      {"missing updater",
       [](THttpTestServer& s, QByteArray&) {
         s.routes["/update/updquintaral.exe"].status = 404;
         s.routes["/update/updquintaral.exe"].last_modified = QDateTime();
       },
       "El servidor de actualizaciones ha respondido con el error 404 Not Found."},
  };
  for (const Case& c : cases) {
    // Setups change or erase routes, so each case starts from a freshly published pair.
    Publish(updater_, installed_.addSecs(24 * 3600));
    QByteArray unused;
    c.setup(server_, unused);
    host_.calls.clear();
    auto form = MakeForm();
    quarix::TDialogScript script;
    script.AnswerMessage("Atención", c.message, quarix::mrOk);
    bool due = false;
    try {
      due = form->ExistenActualizaciones();
    } catch (const EWebUpdateError& e) {
      // The exception carries the text the box would show, so it is compared with the same
      // expected message; Actualiza is not tried for this case.
      EXPECT_EQ(QString::fromStdString(e.what()), c.message) << c.what;
      continue;
    }
    ASSERT_TRUE(due) << c.what;
    EXPECT_FALSE(form->Actualiza()) << c.what;
    EXPECT_TRUE(script.Pending().isEmpty()) << c.what << script.Shown().join("; ").toStdString();
    EXPECT_TRUE(started_.empty()) << c.what;
    // CierraSistema and CierraEmpresa are missing from the list: a bad download is found out while
    // the program can still go on working.
    EXPECT_EQ(host_.calls, QStringList{"CierraVentanas"}) << c.what;
    EXPECT_TRUE(FolderFiles().isEmpty()) << c.what << FolderFiles().join(",").toStdString();
  }
}

// Here the button's handler runs the check, so the error must end in a message box and not escape
// as the exception seen in the test above.
TEST_F(WebUpdateTest, A404OnTheCheckIsShownAndWritesNothing) {
  server_.routes.clear();
  auto form = MakeForm();
  quarix::TDialogScript script;
  script.AnswerMessage("Atención",
                       "El servidor de actualizaciones ha respondido con el error 404 Not Found.",
                       quarix::mrOk);
  form->BtnConectarClick();
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_TRUE(FolderFiles().isEmpty());
  EXPECT_TRUE(started_.empty());
}

TEST_F(WebUpdateTest, DownloadsWithoutALength) {
  server_.routes["/update/updquintaral.exe"].send_length = false;
  auto form = MakeForm();
  QStringList progress;
  // This replaces the window's own progress handler; the texts come from ProgressText with the
  // values the client reports.
  form->Client().on_progress = [&](qint64 received, qint64 total) {
    progress << ProgressText(received, total);
  };
  EXPECT_EQ(form->DescargaFichero("updquintaral.exe"), Downloaded());
  ASSERT_FALSE(progress.isEmpty());
  // 300005 bytes give 300 thousands. With no length from the server there is no total, so the "de"
  // part and the percentage are left out.
  EXPECT_EQ(progress.last(), "Copiados 300");
  // The thousands are rounded and the percentage is cut: 1234567 becomes 1.235, while 61.7 %
  // becomes 61 %.
  EXPECT_EQ(ProgressText(1234567, 2000000), "Copiados 1.235 de 2.000 (61%)");
  EXPECT_EQ(ProgressText(0, 0), "Copiados 0");
}

TEST_F(WebUpdateTest, AStalledDownloadTimesOut) {
  // The server sends 1000 of the 300005 bytes and then stays silent with the connection open, so
  // neither data nor a close can end the wait.
  server_.routes["/update/updquintaral.exe"].stall_after = 1000;
  auto form = MakeForm(500);
  quarix::TDialogScript script;
  script.AnswerMessage("Atención",
                       "El servidor de actualizaciones no responde. Se ha cancelado la conexión.",
                       quarix::mrOk);
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(form->Actualiza());
  // The limit is 500 ms; 20 seconds leaves room for a slow machine and still catches a wait that
  // does not end.
  EXPECT_LT(timer.elapsed(), 20000);
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_TRUE(FolderFiles().isEmpty());
  EXPECT_TRUE(started_.empty());
}

TEST_F(WebUpdateTest, CancelEndsTheRequestAndClosesTheWindow) {
  server_.routes["/update/updquintaral.exe"].stall_after = 1000;
  auto form = MakeForm();
  form->show();
  // Actualiza blocks until the download ends, so the click is queued beforehand and fires inside
  // its wait, 300 ms in.
  QTimer::singleShot(300, form.get(),
                     [&] { quarix::Click(quarix::FindWidget(form.get(), "BtnCancelar")); });
  quarix::TDialogScript script;  // the user's own cancel shows nothing
  QElapsedTimer timer;
  timer.start();
  EXPECT_FALSE(form->Actualiza());
  // The idle limit is 60 seconds here, so ending within 20 shows that the cancel stopped the
  // request and not the timeout.
  EXPECT_LT(timer.elapsed(), 20000);
  EXPECT_TRUE(script.Shown().isEmpty());
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(FolderFiles().isEmpty());
  EXPECT_EQ(host_.calls, QStringList{"CierraVentanas"});
}

// By the time the launch fails, system and company are already closed. The update must then call
// ReabreBases and must not call TerminaPrograma.
TEST_F(WebUpdateTest, UpdaterThatCannotStartReopensTheDatabases) {
  start_works_ = false;
  auto form = MakeForm();
  quarix::TDialogScript script;
  script.AnswerMessage("Atención", "", quarix::mrOk);
  EXPECT_FALSE(form->Actualiza());
  EXPECT_TRUE(script.Pending().isEmpty());
  EXPECT_EQ(host_.calls,
            (QStringList{"CierraVentanas", "CierraSistema", "CierraEmpresa", "ReabreBases"}));
}

TEST_F(WebUpdateTest, WindowsThatWillNotCloseStopTheUpdate) {
  host_.close_windows = false;
  auto form = MakeForm();
  quarix::TDialogScript script;
  script.AnswerMessage("Atención",
                       "El programa no puede cerrar todas las ventanas de forma automática",
                       quarix::mrOk);
  EXPECT_FALSE(form->Actualiza());
  EXPECT_TRUE(script.Pending().isEmpty());
  // The windows are asked to close before anything goes over the network, so a refusal costs no
  // request.
  EXPECT_EQ(server_.requests.size(), 0);
}

TEST_F(WebUpdateTest, AutomaticCheck) {
  // No update: nothing at all is shown (an unscripted box would raise).
  Publish(updater_, installed_.addSecs(3600));
  {
    auto form = MakeForm();
    quarix::TDialogScript script;
    form->BuscaActualizaciones();
    EXPECT_TRUE(script.Shown().isEmpty());
    EXPECT_FALSE(form->isVisible());
  }
  // An update the user declines: nothing is downloaded.
  Publish(updater_, installed_.addSecs(48 * 3600));
  {
    auto form = MakeForm();
    quarix::TDialogScript script;
    script.AnswerMessage("Confirmación",
                         "Se han encontrado nuevas actualizaciones. ¿Desea descargarlas e "
                         "instalarlas ahora?",
                         quarix::mrCancel);
    form->BuscaActualizaciones();
    EXPECT_TRUE(script.Pending().isEmpty());
    EXPECT_TRUE(FolderFiles().isEmpty());
    EXPECT_FALSE(form->isVisible());
  }
  // Accepted: installed.
  {
    auto form = MakeForm();
    quarix::TDialogScript script;
    script.AnswerMessage("Confirmación", "", quarix::mrOk);
    form->BuscaActualizaciones();
    // started_ has been filling since SetUp, so exactly one launch also shows that the two earlier
    // checks started nothing.
    EXPECT_EQ(started_.size(), 1u);
    EXPECT_EQ(host_.calls.last(), "TerminaPrograma");
  }
}

TEST_F(WebUpdateTest, SettingsComeFromTheStartFolder) {
  // QUINTARAL.INI does not exist yet at this point, so the default address applies.
  EXPECT_EQ(ReadWebUpdateSettings(folder_).base_url, DefaultUpdateUrl());
  EXPECT_TRUE(DefaultUpdateUrl().startsWith("https://"));
  quarix::TIniFile ini(QDir(folder_).filePath("QUINTARAL.INI"));
  ini.WriteString("ACTUALIZACION", "URL:", "http://127.0.0.1:8080/");
  // The final slash of the stored address is dropped, so a path such as "/update/updquintaral.exe"
  // can follow without doubling it.
  EXPECT_EQ(ReadWebUpdateSettings(folder_).base_url, "http://127.0.0.1:8080");
}

}  // namespace
}  // namespace quintaral::update
