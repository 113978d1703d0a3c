/*
 * Reads two settings from the INI file and builds the web service's address. The file is read at
 * each call, so no value is kept between calls.
 */
#include "app/taxes/mod303/ajustes_mod303.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "app/data/tdm.h"
#include "platform/ui/ini_file.h"

namespace quarix::app {

namespace {

std::string Ajuste(const char* clave, const char* omision) {
  TIniFile ini(QString::fromStdString(DM->RutaDatos + "/QUINTARAL.INI"));
  return ini
      .ReadString(QStringLiteral("AEAT"), QString::fromLatin1(clave), QString::fromUtf8(omision))
      .trimmed()
      .toStdString();
}

}  // namespace

std::string NIFDesarrollador() { return Ajuste("NIFDesarrollador", ""); }

std::string HostServicioWeb() {
  // Ajuste trims the value, so a host of blanks also falls back to the agency's.
  const std::string host = Ajuste("HostServicioWeb", "");
  return host.empty() ? "www2.agenciatributaria.gob.es" : host;
}

std::string DireccionServicioWeb(const std::string& host, const std::string& fichero) {
  // The slash is encoded too: "a b/c" becomes "a%20b%2Fc".
  return "https://" + host +
         "/es13/h/servurlp.html?WEB=INTERNET&PRG=303&EJE=0001&URL=IMP&EXT=?fic=" +
         QUrl::toPercentEncoding(QString::fromStdString(fichero)).toStdString();
}

}  // namespace quarix::app
