/*
 * Works out the folder proposed for the files of the returns and, separately, makes sure that the
 * folder of a given file name exists.
 */
#include "app/taxes/common/carpeta_presentacion.h"

#include <QDir>
#include <QString>
#include <filesystem>
#include <system_error>

#include "app/data/tdm.h"
#include "platform/ui/ini_file.h"

namespace quarix::app {

namespace fs = std::filesystem;

std::string CarpetaPresentacion() {
  const QString defecto = QDir::homePath() + QStringLiteral("/AEAT");
  if (DM == nullptr || DM->RutaDatos.empty()) return defecto.toStdString();
  TIniFile ini(QString::fromStdString(DM->RutaDatos + "/QUINTARAL.INI"));
  QString carpeta =
      ini.ReadString(QStringLiteral("AEAT"), QStringLiteral("CarpetaPresentacion"), QString())
          .trimmed();
  if (carpeta.isEmpty()) carpeta = defecto;
  // A value written as datos\aeat becomes datos/aeat, so the separators are the same whichever way
  // it was typed.
  carpeta.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return carpeta.toStdString();
}

TAvisoAEAT PreparaCarpetaDeFichero(const std::string& fichero) {
  const fs::path carpeta = fs::path(fichero).parent_path();
  std::error_code ec;
  // A bare file name has no parent folder, so there is nothing to create. The error_code overload
  // keeps a failed query from throwing.
  if (carpeta.empty() || fs::is_directory(carpeta, ec)) return TAvisoAEAT::Bien();
  fs::create_directories(carpeta, ec);
  if (!ec && fs::is_directory(carpeta)) return TAvisoAEAT::Bien();
  return TAvisoAEAT::Mal(TAvisoAEAT::TClase::Error,
                         "No se ha podido crear la carpeta " + carpeta.string());
}

}  // namespace quarix::app
