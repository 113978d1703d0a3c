// What the main window does by itself a moment after it starts: look for
// updates, send the user to change an access code that has expired, remind
// of the backup and take the automatic copy. Which of them are due is
// decided here, without a window, from the configuration row, the user's
// password row and the date; the main window runs them in this order and
// opens what each one needs. Each question reads the tables when it is
// asked, so that what an earlier process changed is seen by the next; the
// two backup questions share one reading of the backup settings, as the
// settings window's rule does.
#pragma once

#include <optional>

#include "app/backup/recordatorio_copia.h"
#include "platform/db/date_time.h"

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TProcesosAutomaticos {
 public:
  // `password` may be closed (no access control in use).
  TProcesosAutomaticos(TQuarixTable& configu, TQuarixTable& password, TDateTime ahora);

  // The configuration asks for the silent update check ("AutoUpdate").
  bool BuscaActualizaciones() const;
  // Access control with renewal is on and more whole days than
  // "DiasPassword" have passed since "FechaRenovacion" (an empty date is
  // long past).
  bool ClaveCaducada() const;
  // The backup reminder, and the automatic copy, are due.
  bool RecuerdaCopia() const;
  bool CopiaAutomaticaPendiente() const;

 private:
  TQuarixTable& configu_;
  TQuarixTable& password_;
  TDateTime ahora_;
  const TAjustesCopia& Copia() const;
  mutable std::optional<TAjustesCopia> copia_;
};

}  // namespace quarix::app
