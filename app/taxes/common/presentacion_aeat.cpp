/*
 * Turns the outcome of each step of a return's filing into a TAvisoAEAT, which tests false when
 * the step did not go through. The functions share no state; the copy step supplies the work
 * file's path itself and leaves the copying to the function it is given.
 */
#include "app/taxes/common/presentacion_aeat.h"

#include "app/taxes/common/escritor_aeat.h"
#include "app/taxes/common/nif_declarante.h"

namespace quarix::app {

using TClase = TAvisoAEAT::TClase;

TAvisoAEAT AvisoResultadoAEAT(const TResultadoAEAT& resultado) {
  if (resultado.Escrito) return TAvisoAEAT::Bien();
  return TAvisoAEAT::Mal(TClase::Error, resultado.Error);
}

TAvisoAEAT AvisoNIFEmpresa() {
  std::string falta = FaltaNIFEmpresa();
  if (falta.empty()) return TAvisoAEAT::Bien();
  return TAvisoAEAT::Mal(TClase::Aviso, std::move(falta));
}

TAvisoAEAT AvisoFechaPresentacion(bool leida, TDateTime fecha) {
  // A failed read settles the test before fecha is looked at; day 0 passes and -1 is refused.
  if (leida && fecha >= 0) return TAvisoAEAT::Bien();
  return TAvisoAEAT::Mal(TClase::Aviso, "Fecha vacía o incorrecta");
}

TAvisoAEAT CopiaPresentacionAEAT(
    const std::string& modelo, const std::string& nombre,
    const std::function<void(const std::string&, const std::string&)>& copia) {
  if (nombre.empty())
    return TAvisoAEAT::Mal(TClase::Aviso, "No se ha indicado el nombre del fichero: el modelo " +
                                              modelo + " no se ha grabado.");
  // An exception outside std::exception is not caught and reaches the caller.
  try {
    copia(FicheroTrabajoAEAT(), nombre);
  } catch (const std::exception& e) {
    return TAvisoAEAT::Mal(TClase::Error, e.what());
  }
  return TAvisoAEAT::Bien("El modelo " + modelo + " ha sido grabado en el fichero " + nombre);
}

}  // namespace quarix::app
