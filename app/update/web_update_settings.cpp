/*
 * Builds the settings of the web update from the INI file of the start folder and the path of the
 * running program.
 */
#include "app/update/web_update_settings.h"

#include <QCoreApplication>
#include <QDir>

#include "platform/ui/ini_file.h"

namespace quintaral::update {

QString DefaultUpdateUrl() { return QStringLiteral("https://actualizaciones.belmarc.es"); }

TWebUpdateSettings ReadWebUpdateSettings(const QString& start_folder) {
  TWebUpdateSettings settings;
  quarix::TIniFile ini(QDir(start_folder).filePath(QStringLiteral("QUINTARAL.INI")));
  // A missing or blank entry ends up empty here and takes the default; "srv/upd//" then becomes
  // "srv/upd".
  QString url =
      ini.ReadString(QStringLiteral("ACTUALIZACION"), QStringLiteral("URL:"), QString()).trimmed();
  if (url.isEmpty()) url = DefaultUpdateUrl();
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  settings.base_url = url;
  settings.program_file = QCoreApplication::applicationFilePath();
  return settings;
}

}  // namespace quintaral::update
