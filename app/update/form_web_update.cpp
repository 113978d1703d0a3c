/*
 * Looks for a newer updater on the server, downloads it, checks it against its published digest
 * and starts it in place of the running program. The two entries, BtnConectarClick and
 * BuscaActualizaciones, both go from ExistenActualizaciones to Actualiza, which calls
 * DescargaFichero and then has the host close the databases and end the program. Network and file
 * failures travel as EWebUpdateError up to ShowError. The cancelled_ flag, shared by the buttons
 * and ShowError, keeps a cancel by the user from being reported as an error.
 */
#include "app/update/form_web_update.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryFile>
#include <QVBoxLayout>
#include <cstdio>

#include "platform/ui/controls/status_bar.h"
#include "platform/ui/message_box.h"
#include "platform/ui/process_runner.h"

namespace quintaral::update {

namespace {

const char* const kInvalidDownload = "La actualización descargada no es válida. No se instalará.";

// Points go in from the right every three digits: 1234567 becomes 1234.567 and then 1.234.567. The
// sign is set aside first, so it is not counted as a digit and -123 does not turn into -.123.
QString Thousands(qint64 value) {
  QString digits = QString::number(value < 0 ? -value : value);
  for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char('.'));
  return value < 0 ? QLatin1Char('-') + digits : digits;
}

// The "#,0," pattern: thousands of bytes, rounded.
QString Kilobytes(qint64 bytes) { return Thousands((bytes + 500) / 1000); }

// Takes the first 64 characters, so a file name after the digest is ignored. Lower case matters
// because toHex, which it is compared with, writes lower case. Text that is too short or not
// hexadecimal gives an empty array, which DescargaFichero refuses.
QByteArray PublishedDigest(const QByteArray& text) {
  QByteArray digest = text.trimmed().left(64).toLower();
  if (digest.size() != 64) return {};
  for (char c : digest)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return {};
  return digest;
}

}  // namespace

QString ProgressText(qint64 received, qint64 total) {
  if (total <= 0) return QStringLiteral("Copiados %1").arg(Kilobytes(received));
  qint64 percent = received * 100 / total;
  return QStringLiteral("Copiados %1 de %2 (%3%)")
      .arg(Kilobytes(received), Kilobytes(total), Thousands(percent));
}

// The host is kept by reference and must outlive the window. The current folder is remembered
// here, so a later change of directory does not move the download or the /DIR given to the
// updater.
TFormWebUpdate::TFormWebUpdate(TWebUpdateHost& host, TWebUpdateSettings settings, QWidget* parent)
    : TForm(QStringLiteral("TFormWebUpdate"), QStringLiteral("FormWebUpdate"), parent),
      host_(host),
      settings_(std::move(settings)),
      start_folder_(QDir::currentPath()) {
  SetCaption(QStringLiteral("Belmarc Update"));
  // Reads the member settings_, because the parameter of similar name has already been moved from.
  client_.SetIdleTimeOut(settings_.idle_timeout_ms);

  auto* layout = new QVBoxLayout(this);
  auto* header = new QLabel(QStringLiteral("Actualizaciones automáticas para productos Belmarc"));
  header->setObjectName(QStringLiteral("LblCabecera"));
  layout->addWidget(header);
  instrucciones_ =
      new QLabel(QStringLiteral("Pulse el botón 'Conectar' para buscar actualizaciones...\n"
                                "Si tiene un cortafuegos en su equipo, deberá autorizar \n"
                                "el acceso a Internet para Belmarc Update."));
  instrucciones_->setObjectName(QStringLiteral("LblInstrucciones"));
  layout->addWidget(instrucciones_);
  version_ = new QLabel(QStringLiteral("Versión Ficheros:"));
  version_->setObjectName(QStringLiteral("LblVersion"));
  layout->addWidget(version_);
  progreso_ = new QLabel;
  progreso_->setObjectName(QStringLiteral("LblProgreso"));
  progreso_->hide();
  layout->addWidget(progreso_);
  barra_ = new QProgressBar;
  barra_->setObjectName(QStringLiteral("ProgressBar"));
  barra_->setRange(0, 100);
  barra_->hide();
  layout->addWidget(barra_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  conectar_ = new QPushButton(QStringLiteral("&Conectar"));
  conectar_->setObjectName(QStringLiteral("BtnConectar"));
  cancelar_ = new QPushButton(QStringLiteral("&Cancelar"));
  cancelar_->setObjectName(QStringLiteral("BtnCancelar"));
  buttons->addWidget(conectar_);
  buttons->addWidget(cancelar_);
  layout->addLayout(buttons);
  status_ = new quarix::TStatusBar;
  status_->setObjectName(QStringLiteral("StatusBar"));
  status_->AddPanel(0);
  layout->addWidget(status_);

  connect(conectar_, &QPushButton::clicked, this, [this] { BtnConectarClick(); });
  connect(cancelar_, &QPushButton::clicked, this, [this] { BtnCancelarClick(); });
  client_.on_connected = [this](bool connected) {
    status_->SetPanelText(0,
                          connected ? QStringLiteral("Conectado") : QStringLiteral("Desconectado"));
  };
  client_.on_progress = [this](qint64 received, qint64 total) { ShowProgress(received, total); };
}

void TFormWebUpdate::ShowProgress(qint64 received, qint64 total) {
  progreso_->setText(ProgressText(received, total));
  progreso_->show();
  if (total > 0) {
    barra_->setRange(0, 100);
    barra_->setValue(static_cast<int>(received * 100 / total));
  } else {
    // A range of 0 to 0 is how QProgressBar shows a busy state; the other branch sets 0 to 100
    // again in case a total becomes known later.
    barra_->setRange(0, 0);  // busy without a known end
  }
  barra_->show();
  // Paints at once instead of waiting for the event loop to get to it, so the progress shows
  // during the transfer.
  repaint();
}

void TFormWebUpdate::ShowError(const EWebUpdateError& e) {
  // A cancel from the window's own button needs no message.
  if (cancelled_) return;
  quarix::MessageDlg(QStringLiteral("Atención"), QString::fromStdString(e.what()),
                     quarix::TMsgDlgType::mtError, quarix::mbOK, this);
}

bool TFormWebUpdate::ExistenActualizaciones() {
  QFileInfo program(settings_.program_file);
  if (!program.exists())
    throw EWebUpdateError(QStringLiteral("No se encuentra el programa instalado: %1")
                              .arg(QDir::toNativeSeparators(settings_.program_file))
                              .toStdString());
  QDateTime local = program.lastModified();
  // Asks for the headers alone; the modification date is all that is needed, and the updater
  // itself is not downloaded for the check.
  THttpResult head =
      client_.Head(QUrl(settings_.base_url + QStringLiteral("/update/") + kUpdaterName));
  // Converted to local time so that the date shown beside the local one is in the same zone; the
  // comparison in seconds does not depend on it.
  QDateTime remote = head.last_modified.toLocalTime();
  version_->setText(
      QStringLiteral("Versión Ficheros: %1. Última Disponible: %2")
          .arg(local.toString(QStringLiteral("dd/MM/yy")),
               remote.isValid() ? remote.toString(QStringLiteral("dd/MM/yy")) : QString()));
  // A server that gives no usable date counts as having no update, not as an error.
  if (!remote.isValid()) return false;
  // The remote file must be at least a full day newer, 86400 seconds. A program from 12:00 on one
  // day and an updater from 11:59 on the next are 86340 seconds apart, which is not enough.
  return local.secsTo(remote) >= 24 * 60 * 60;
}

// Returns the full path of the checked file, or throws with nothing under the target's name
// replaced. The digest is fetched first, so a failure there ends the work before a temporary file
// exists.
QString TFormWebUpdate::DescargaFichero(const QString& file_name) {
  QString url = settings_.base_url + QStringLiteral("/update/") + file_name;
  QString target = QDir(start_folder_).filePath(file_name);

  QBuffer digest_text;
  digest_text.open(QIODevice::WriteOnly);
  client_.Get(QUrl(url + QStringLiteral(".sha256")), &digest_text);
  QByteArray published = PublishedDigest(digest_text.data());

  // The download goes to a temporary name beside the target and takes the
  // target's name only once it is known to be whole and genuine.
  QTemporaryFile part(QDir(start_folder_).filePath(file_name + QStringLiteral(".XXXXXX")));
  if (!part.open())
    throw EWebUpdateError(QStringLiteral("No se puede crear el fichero %1.")
                              .arg(QDir::toNativeSeparators(target))
                              .toStdString());
  THttpResult result;
  try {
    // The bar is hidden on both ways out, and the exception goes on unchanged to the caller.
    result = client_.Get(QUrl(url), &part);
  } catch (...) {
    progreso_->hide();
    barra_->hide();
    throw;
  }
  progreso_->hide();
  barra_->hide();
  // Forces buffered bytes out, so that a failed write, such as on a full disk, is noticed before
  // the file is accepted.
  if (!part.flush()) throw EWebUpdateError(kInvalidDownload);
  // A negative length means the server announced none; the digest alone then decides. The file has
  // to be rewound before hashing, as the download left the position at its end.
  bool whole = result.content_length < 0 || result.content_length == result.received;
  part.seek(0);
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(&part);
  if (!whole || published.isEmpty() || hash.result().toHex() != published)
    throw EWebUpdateError(kInvalidDownload);
  // QTemporaryFile creates its file for the owner alone and not executable, while Actualiza has to
  // run it.
  part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                      QFileDevice::ExeOther);
  part.close();
  // Closed first, and in the same folder as the target, so the rename neither meets an open handle
  // nor has to cross file systems.
  if (std::rename(QFile::encodeName(part.fileName()).constData(),
                  QFile::encodeName(target).constData()) != 0)
    throw EWebUpdateError(QStringLiteral("No se puede guardar el fichero %1.")
                              .arg(QDir::toNativeSeparators(target))
                              .toStdString());
  // Left until the rename has succeeded: any earlier throw still deletes the partial file, and
  // from here on the temporary name no longer exists.
  part.setAutoRemove(false);
  return target;
}

// Answers true only once the updater has been started and the host told to end the program. The
// windows close first, then comes the download, then the databases, so each refusal happens while
// there is little or nothing to undo.
bool TFormWebUpdate::Actualiza() {
  if (!host_.CierraVentanas()) {
    quarix::MessageDlg(QStringLiteral("Atención"),
                       QStringLiteral("El programa no puede cerrar todas las ventanas de forma "
                                      "automática"),
                       quarix::TMsgDlgType::mtWarning, quarix::mbOK, this);
    return false;
  }
  instrucciones_->hide();
  conectar_->setEnabled(false);
  // The updater is fetched and checked before the databases close, so a
  // failed download leaves the program as it was.
  QString updater;
  try {
    updater = DescargaFichero(QString::fromLatin1(kUpdaterName));
  } catch (const EWebUpdateError& e) {
    ShowError(e);
    return false;
  }
  host_.CierraSistema();
  host_.CierraEmpresa();
  quarix::TProcessRequest request;
  request.program = updater;
  request.arguments = {QStringLiteral("/SILENT"), QStringLiteral("/NOCANCEL"),
                       QStringLiteral("/DIR=\"%1\"").arg(start_folder_)};
  request.working_dir = start_folder_;
  if (!quarix::StartDetached(request)) {
    quarix::MessageDlg(QStringLiteral("Atención"),
                       QStringLiteral("No se ha podido iniciar el programa de actualización %1.")
                           .arg(QDir::toNativeSeparators(updater)),
                       quarix::TMsgDlgType::mtError, quarix::mbOK, this);
    // The databases were closed just above, so a program that keeps running needs them open again.
    host_.ReabreBases();
    return false;
  }
  host_.TerminaPrograma();
  return true;
}

void TFormWebUpdate::BtnConectarClick() {
  // Cleared at each start, because a flag left over from an earlier cancel would silence the
  // errors of this attempt.
  cancelled_ = false;
  instrucciones_->hide();
  conectar_->setEnabled(false);
  try {
    if (ExistenActualizaciones()) {
      quarix::MessageDlg(QStringLiteral("Atención:"),
                         QStringLiteral("Se han encontrado nuevas actualizaciones. Se procederá a "
                                        "su descarga e instalación."),
                         quarix::TMsgDlgType::mtInformation, quarix::mbOK, this);
      Actualiza();
    } else {
      quarix::MessageDlg(QStringLiteral("Atención:"),
                         QStringLiteral("No existen actualizaciones pendientes."),
                         quarix::TMsgDlgType::mtInformation, quarix::mbOK, this);
    }
  } catch (const EWebUpdateError& e) {
    ShowError(e);
  }
  // Reached after success, failure and no update alike; the window does not stay open for another
  // try.
  Close();
}

void TFormWebUpdate::BtnCancelarClick() {
  if (client_.Running()) {
    // Set before Cancel, so that the error raised by the interrupted transfer already finds the
    // flag and shows no message.
    cancelled_ = true;
    client_.Cancel();
  }
  Close();
}

// The check that needs no click. The window is shown only when an update is due, and the user may
// still decline it; BtnConectarClick instead announces the update and goes straight on. After an
// error due stays false, so the method reports it and closes.
void TFormWebUpdate::BuscaActualizaciones() {
  cancelled_ = false;
  bool due = false;
  try {
    due = ExistenActualizaciones();
  } catch (const EWebUpdateError& e) {
    ShowError(e);
  }
  if (due) {
    show();
    if (quarix::MessageDlg(QStringLiteral("Confirmación"),
                           QStringLiteral("Se han encontrado nuevas actualizaciones. ¿Desea "
                                          "descargarlas e instalarlas ahora?"),
                           quarix::TMsgDlgType::mtConfirmation, quarix::mbOKCancel,
                           this) == quarix::mrOk)
      Actualiza();
  }
  Close();
}

}  // namespace quintaral::update
