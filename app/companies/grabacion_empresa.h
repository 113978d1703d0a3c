// Saving the company row the edit window stands on and, when the name
// changed, renaming the company's folder under <root>/Empresas and the rows
// of its years: what "Grabar" does once the window's checks have passed.
// Nothing is left half done: a folder that cannot be renamed keeps the old
// name, and a row the engine refuses puts the folder back.
#pragma once

#include <QString>
#include <string>

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

enum class TResultadoGrabacion {
  Grabada,          // the row is saved, the folder and the years renamed
  DestinoOcupado,   // a folder of the new name exists: nothing changed, the row stays in edit
  RenombreFallido,  // the folder could not be renamed: the row was saved with its old name
  Rechazada,        // the engine refused the row: it stays in edit, the folder is back
};

class TGrabacionEmpresa {
 public:
  // `empresas` stands on the row being edited, appended when `alta`;
  // `anterior` is the name it was stored with.
  TGrabacionEmpresa(TQuarixTable& empresas, TQuarixTable& ejercicios, std::string rutaDatos,
                    bool alta, std::string anterior);

  // A company name that may name its folder under <root>/Empresas.
  static bool NombreValido(const QString& nombre);

  // Stores `nombre` (trimmed, valid) in NOMBRE and saves the row.
  TResultadoGrabacion Graba(const std::string& nombre);
  // After Rechazada: whether the save was quietly aborted (a handler
  // already told the user), else why the engine refused the row.
  bool Abortada() const noexcept { return abortada_; }
  const std::string& Error() const noexcept { return error_; }

 private:
  TQuarixTable& empresas_;
  TQuarixTable& ejercicios_;
  std::string rutaDatos_;
  bool alta_;
  std::string anterior_;
  std::string error_;
  bool abortada_ = false;
};

}  // namespace quarix::app
