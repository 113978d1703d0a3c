/*
 * Builds the message that stops a return when the company's NIF is wrong or absent; an empty
 * string lets it go on.
 */
#include "app/taxes/common/nif_declarante.h"

#include "app/data/funciones_aeat.h"
#include "app/data/funciones_identidad.h"
#include "app/data/tdm.h"
#include "platform/db/field.h"

namespace quarix::app {

std::string FaltaNIFDeclarante(const std::string& empresa, const std::string& nif) {
  // A wrong NIF is reported before a missing one. Only a number without complaint reaches
  // FiltraNIFAEAT, where nothing left after filtering counts as none.
  if (const std::string aviso = NIFIncorrecto(nif, "de la empresa " + empresa); !aviso.empty())
    return aviso +
           " La A.E.A.T. no admite el modelo con él: corríjalo en General...Empresa antes de "
           "generar el modelo oficial.";
  if (!FiltraNIFAEAT(nif).empty()) return "";
  return "La empresa " + empresa +
         " no tiene N.I.F. y la A.E.A.T. no admite el modelo sin él: indíquelo en "
         "General...Empresa antes de generar el modelo oficial.";
}

std::string FaltaNIFEmpresa() {
  DM->ReposicionaEmpresaActiva();
  return FaltaNIFDeclarante(DM->EmpresaActiva, DM->Empresas.FieldByName("NIF")->AsString());
}

}  // namespace quarix::app
