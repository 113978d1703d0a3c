// When the program reminds the user to back up and when it takes an
// automatic copy: the one rule that the main window's start-up processes and
// the settings window share.
#pragma once

#include <string>

#include "platform/db/date_time.h"

namespace quarix {
class TQuarixTable;
}

namespace quarix::app {

class TExclusividad;

inline constexpr const char* kAvisoPlazoCopia =
    "Ha transcurrido el plazo máximo permitido desde la última copia de seguridad. Por favor, "
    "realice una copia antes de seguir.";
inline constexpr const char* kAvisoPlazoAutomatica =
    "Ha transcurrido el plazo máximo permitido desde la última copia de seguridad automática. Por "
    "favor, espere unos instantes mientras el sistema realiza una copia de seguridad automática.";
inline constexpr const char* kTrabajoSolo =
    "Para realizar este proceso no puede haber más usuarios trabajando con el programa.";

struct TAjustesCopia {
  bool obligar = false;
  int diasBackup = 0;
  bool hayUltimaCopia = false;
  TDateTime ultimaCopia = 0;
  bool automatica = false;
  int diasAutomatica = 0;
  bool hayUltimaAutomatica = false;
  TDateTime ultimaAutomatica = 0;
  bool encriptar = false;
  std::string clave;  // as typed
  std::string ruta;
};

// The settings of the one Configu row the table stands on.
TAjustesCopia LeeAjustesCopia(const TQuarixTable& configu);

// Elapsed days (with fractions) beyond the period; an empty date is long past.
bool PlazoVencido(bool hayFecha, TDateTime ultima, int dias, TDateTime ahora);
inline bool RecordarCopia(const TAjustesCopia& a, TDateTime ahora) {
  return a.obligar && PlazoVencido(a.hayUltimaCopia, a.ultimaCopia, a.diasBackup, ahora);
}
inline bool CopiaAutomaticaPendiente(const TAjustesCopia& a, TDateTime ahora) {
  return a.automatica &&
         PlazoVencido(a.hayUltimaAutomatica, a.ultimaAutomatica, a.diasAutomatica, ahora);
}

// "2009-3-7.ZIP": the day's automatic archive, numbers without leading zeros.
std::string NombreCopiaAutomatica(TDateTime hoy);
// The key of automatic copies as the restore will ask for it (upper case).
std::string ClaveCopiaAutomatica(const TAjustesCopia& a);

// The automatic copy of the years marked for it, with its questions and
// notices through the message box: false when nothing was copied (another
// user working, no year marked, replacing the day's copy declined, or a
// failure already reported).
bool CopiaAutomatica();

}  // namespace quarix::app
