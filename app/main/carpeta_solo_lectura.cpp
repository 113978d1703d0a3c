#include "app/main/carpeta_solo_lectura.h"

#include <unistd.h>

#include <string>

#include "app/data/tdm.h"
#include "platform/db/read_only_error.h"
#include "tools/files/texto_error.h"

namespace quarix::app {

namespace {

// access() answers for the real user and also refuses a read-only mount to
// root, whose rights the permission bits do not limit.
bool Grabable(const std::string& carpeta) { return ::access(carpeta.c_str(), W_OK) == 0; }

}  // namespace

QString CarpetaSoloLectura() {
  if (DM == nullptr) return QString();
  for (const std::string* c : {&DM->RutaDatos, &DM->RutaGeneral, &DM->RutaEmpresa}) {
    if (c == &DM->RutaEmpresa && !DM->EmpresaAbierta) continue;
    if (!c->empty() && !Grabable(*c)) return QString::fromStdString(*c);
  }
  return QString();
}

QString TextoErrorPrograma(const std::exception& e) {
  if (dynamic_cast<const db::EReadOnlyDataSet*>(&e) != nullptr) {
    const QString carpeta = CarpetaSoloLectura();
    if (!carpeta.isEmpty()) return TextoSoloLectura(carpeta);
  }
  QString carpeta;
  if (DM != nullptr)
    carpeta = QString::fromStdString(DM->EmpresaAbierta ? DM->RutaEmpresa : DM->RutaGeneral);
  return TextoError(e, carpeta);
}

}  // namespace quarix::app
