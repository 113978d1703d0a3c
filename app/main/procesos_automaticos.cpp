/*
 * Decides which start-up chores are due from two borrowed tables and a moment fixed at
 * construction, reading the update and password fields at each call but the backup settings once.
 */
#include "app/main/procesos_automaticos.h"

#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

double Campo(TQuarixTable& t, const char* nombre) {
  db::TField* f = t.FindField(nombre);
  return f && !f->IsNull() ? f->AsFloat() : 0.0;
}

bool Marcado(TQuarixTable& t, const char* nombre) {
  db::TField* f = t.FindField(nombre);
  return f && !f->IsNull() && f->AsBoolean();
}

}  // namespace

TProcesosAutomaticos::TProcesosAutomaticos(TQuarixTable& configu, TQuarixTable& password,
                                           TDateTime ahora)
    : configu_(configu), password_(password), ahora_(ahora) {}

bool TProcesosAutomaticos::BuscaActualizaciones() const {
  return configu_.Active() && Marcado(configu_, "AutoUpdate");
}

bool TProcesosAutomaticos::ClaveCaducada() const {
  if (!configu_.Active() || !Marcado(configu_, "ACCESO") || !Marcado(configu_, "RENOVAR") ||
      !password_.Active())
    return false;
  // An empty renewal date is long past.
  db::TField* f = password_.FindField("FechaRenovacion");
  const bool vacia = !f || f->IsNull();
  // The cast drops the part of a day, so 30.9 days count as 30 and a limit of 30 is not yet
  // passed; an unset date counts as 1e9 days.
  const double dias =
      vacia ? 1e9 : static_cast<double>(static_cast<long long>(ahora_ - f->AsDateTime()));
  return dias > Campo(configu_, "DiasPassword");
}

const TAjustesCopia& TProcesosAutomaticos::Copia() const {
  // Filled by the first backup question asked; later edits of the configuration row do not reach
  // it.
  if (!copia_) copia_ = LeeAjustesCopia(configu_);
  return *copia_;
}

bool TProcesosAutomaticos::RecuerdaCopia() const {
  return configu_.Active() && RecordarCopia(Copia(), ahora_);
}

bool TProcesosAutomaticos::CopiaAutomaticaPendiente() const {
  // The app:: prefix reaches the free function; unqualified, the member of the same name would
  // hide it.
  return configu_.Active() && app::CopiaAutomaticaPendiente(Copia(), ahora_);
}

}  // namespace quarix::app
