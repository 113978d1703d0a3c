#include "platform/ui/desktop_services.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <utility>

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
  // have no pages of their own, so every context shows the document.
  s.show_help = [](const QString& help_file, int) {
    if (help_file.isEmpty() || !QFileInfo::exists(help_file)) return false;
    return QDesktopServices::openUrl(ToUrl(help_file));
  };
  return s;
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
