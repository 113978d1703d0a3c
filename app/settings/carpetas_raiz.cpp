#include "app/settings/carpetas_raiz.h"

#include <QDir>

namespace quarix::app {

QString CarpetasQueFaltan(const QString& ruta) {
  static const char* const kCarpetas[][2] = {{"BACKUP", " Backup "},   {"GENERAL", " General "},
                                             {"EMPRESA", " Empresa "}, {"EMPRESAS", " Empresas "},
                                             {"HELP", " Help "},       {"AEAT", " Aeat "}};
  const QStringList entradas = QDir(ruta).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  QString faltan;
  for (const auto& c : kCarpetas) {
    bool hay = false;
    for (const QString& e : entradas)
      hay = hay || e.compare(QLatin1String(c[0]), Qt::CaseInsensitive) == 0;
    if (!hay) faltan += QLatin1String(c[1]);
  }
  return faltan;
}

QString MensajeCarpetasQueFaltan(const QString& faltan) {
  return QStringLiteral("No se han encontrado las siguientes carpetas en la ruta indicada: ") +
         faltan;
}

}  // namespace quarix::app
