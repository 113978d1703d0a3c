// Where the tests leave the pictures and PDFs of what they show, for a person
// to look at: the folder named by QUINTARAL_KEEP_PICTURES, else the system's
// temporary folder.
#pragma once

#include <QDir>
#include <QString>

namespace quarix::app::prueba {

inline QString RutaCaptura(const QString& nombre) {
  const QString carpeta = qEnvironmentVariable("QUINTARAL_KEEP_PICTURES", QDir::tempPath());
  return carpeta + QLatin1Char('/') + nombre;
}

}  // namespace quarix::app::prueba
