#include "platform/ui/desktop_services.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <string_view>
#include <utility>

#include "platform/db/charset.h"
#include "platform/ui/application.h"
#include "platform/ui/form.h"

namespace quarix {

namespace {

TDesktopServices& Services() {
  static TDesktopServices services;
  return services;
}

QUrl ToUrl(const QString& target) {
  QString t = target;
  if (t.contains('\\') && !t.contains("://")) t.replace('\\', '/');
  if (QFileInfo(t).isAbsolute() || (!t.contains(':') && QFileInfo::exists(t)))
    return QUrl::fromLocalFile(QFileInfo(t).absoluteFilePath());
  return QUrl(t, QUrl::TolerantMode);
}

}  // namespace

TDesktopServices DefaultDesktopServices() {
  TDesktopServices s;
  s.open_url = [](const QString& target) {
    QUrl url = ToUrl(target);
    return url.isValid() && QDesktopServices::openUrl(url);
  };
  // The help is a document opened by the desktop's viewer; its contexts
  // have no pages of their own, so every context shows the document. A
  // machine with no viewer (a bare desktop, a server session) gets the
  // program's own window, so that the user always sees the help.
  s.show_help = [](const QString& help_file, int) {
    if (help_file.isEmpty() || !QFileInfo::exists(help_file)) return false;
    if (OpenUrl(help_file)) return true;
    return ShowHelpWindow(help_file) != nullptr;
  };
  return s;
}

QTextBrowser* ShowHelpWindow(const QString& help_file) {
  QFile f(help_file);
  if (!f.open(QIODevice::ReadOnly)) return nullptr;
  const QByteArray bytes = f.readAll();
  // The help files are written in Windows-1252, as their header says.
  const QString html =
      bytes.contains("windows-1252")
          ? QString::fromStdString(Cp1252ToUtf8(std::string_view(bytes.data(), bytes.size())))
          : QString::fromUtf8(bytes);
  // Asked for from a modal dialog, the help must belong to that dialog:
  // the dialog blocks every other window, the main one included.
  QWidget* owner = QApplication::activeModalWidget();
  if (owner == nullptr) owner = TApplication::MainForm();
  auto* window = new QTextBrowser(owner);
  window->setObjectName(QStringLiteral("VentanaAyuda"));
  window->setWindowFlags(Qt::Window);
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setReadOnly(true);
  window->setOpenExternalLinks(true);
  window->setSearchPaths({QFileInfo(help_file).absolutePath()});
  window->setHtml(html);
  window->setWindowTitle(window->documentTitle().isEmpty() ? QStringLiteral("Ayuda")
                                                           : window->documentTitle());
  window->resize(640, 480);
  if (owner && owner->isVisible()) {
    QRect place(QPoint(0, 0), window->size());
    place.moveCenter(owner->geometry().center());
    window->move(place.topLeft());
  }
  window->show();
  window->raise();
  return window;
}

bool OpenUrl(const QString& target) {
  auto f = Services().open_url;
  return f ? f(target) : DefaultDesktopServices().open_url(target);
}

bool ShowHelp(const QString& help_file, int context) {
  auto f = Services().show_help;
  return f ? f(help_file, context) : DefaultDesktopServices().show_help(help_file, context);
}

TDesktopServices SetDesktopServices(TDesktopServices services) {
  return std::exchange(Services(), std::move(services));
}

}  // namespace quarix
