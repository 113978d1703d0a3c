// The official path every return follows once its figures are computed:
// the record written into the work file, then a copy saved for
// presentation under a name the user confirms. What each step has to say
// comes back as a notice; the return's dialog shows it
// (app/taxes/common/dlg_trimestral.h).
#pragma once

#include <functional>
#include <string>

#include "platform/db/date_time.h"

namespace quarix::app {

struct TResultadoAEAT;

// What a step of the official path answers: whether it went through and,
// when there is something to tell the user, the text and its kind.
struct TAvisoAEAT {
  enum class TClase { Informacion, Aviso, Error };

  bool Hecho = true;
  TClase Clase = TClase::Informacion;
  std::string Texto;  // empty: nothing to show

  static TAvisoAEAT Bien(std::string texto = {}) {
    return {true, TClase::Informacion, std::move(texto)};
  }
  static TAvisoAEAT Mal(TClase clase, std::string texto) {
    return {false, clase, std::move(texto)};
  }
  explicit operator bool() const { return Hecho; }
};

// Why a record file was not written, as an error; nothing when it was.
TAvisoAEAT AvisoResultadoAEAT(const TResultadoAEAT& resultado);

// Why the open company cannot declare (it has no NIF), as a warning;
// nothing when it has one.
TAvisoAEAT AvisoNIFEmpresa();

// "Fecha vacía o incorrecta" for a presentation date that could not be
// read or lies before the calendar's start; nothing for a date.
TAvisoAEAT AvisoFechaPresentacion(bool leida, TDateTime fecha);

// The work file copied by `copia` (origin, destination) under `nombre`, the
// name the user confirmed for model `modelo`. An empty name is refused
// before anything is copied; a copy that throws answers its message; a copy
// made answers "El modelo <modelo> ha sido grabado en el fichero <name>".
TAvisoAEAT CopiaPresentacionAEAT(
    const std::string& modelo, const std::string& nombre,
    const std::function<void(const std::string&, const std::string&)>& copia);

}  // namespace quarix::app
