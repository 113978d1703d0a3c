#include "app/companies/grabacion_empresa.h"

#include <filesystem>

#include "engine/components/quarix_table.h"
#include "platform/db/db_errors.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace fs = std::filesystem;

TGrabacionEmpresa::TGrabacionEmpresa(TQuarixTable& empresas, TQuarixTable& ejercicios,
                                     std::string rutaDatos, bool alta, std::string anterior)
    : empresas_(empresas),
      ejercicios_(ejercicios),
      rutaDatos_(std::move(rutaDatos)),
      alta_(alta),
      anterior_(std::move(anterior)) {}

bool TGrabacionEmpresa::NombreValido(const QString& nombre) {
  static const QString kProhibidos = QStringLiteral("\\/:*?<>|\"");
  for (const QChar c : nombre)
    if (kProhibidos.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
  // "." and ".." and names of only dots and blanks would name no folder of
  // their own.
  const QString t = nombre.trimmed();
  bool soloPuntos = true;
  for (const QChar c : t)
    if (c != QLatin1Char('.') && c != QLatin1Char(' ')) soloPuntos = false;
  return !soloPuntos;
}

TResultadoGrabacion TGrabacionEmpresa::Graba(const std::string& nombre) {
  error_.clear();
  abortada_ = false;
  // The key and the folder name must agree: the name is stored trimmed.
  empresas_.FieldByName("NOMBRE")->SetAsString(nombre);
  const bool renombra = !alta_ && nombre != anterior_;
  fs::path origen, destino;
  if (renombra) {
    origen = fs::path(rutaDatos_) / "Empresas" / anterior_;
    destino = fs::path(rutaDatos_) / "Empresas" / nombre;
    std::error_code ec;
    // On Linux a rename replaces an empty folder silently: refuse first.
    if (fs::exists(destino, ec)) {
      empresas_.FieldByName("NOMBRE")->SetAsString(anterior_);
      return TResultadoGrabacion::DestinoOcupado;
    }
    fs::rename(origen, destino, ec);
    if (ec) {
      empresas_.FieldByName("NOMBRE")->SetAsString(anterior_);
      empresas_.Post();
      return TResultadoGrabacion::RenombreFallido;
    }
  }
  try {
    empresas_.Post();
  } catch (const std::exception& error) {
    // The row stays in edit with what was typed; the folder goes back.
    if (renombra) {
      std::error_code ec;
      fs::rename(destino, origen, ec);
    }
    abortada_ = dynamic_cast<const db::EAbort*>(&error) != nullptr;
    error_ = error.what();
    return TResultadoGrabacion::Rechazada;
  }
  if (renombra) {
    TQuarixTable& j = ejercicios_;
    const std::string indice = j.IndexName();
    j.SetIndexName("");
    j.Refresh();
    for (j.First(); !j.Eof(); j.Next()) {
      if (j.FieldByName("EMPRESA")->AsString() != anterior_) continue;
      j.Edit();
      j.FieldByName("EMPRESA")->SetAsString(nombre);
      j.Post();
    }
    j.SetIndexName(indice);
  }
  return TResultadoGrabacion::Grabada;
}

}  // namespace quarix::app
