// The date a new book row or collection starts with. Today while it falls
// in the open year; otherwise (a past year being kept) the date of the last
// row entered since the program started, when it falls in that year, else
// the year's last day, so that the first date offered is never one the year
// refuses.
#pragma once

#include "platform/db/date_time.h"

namespace quarix::app {

class TFechaPropuesta {
 public:
  static TDateTime Propuesta(TDateTime hoy, TDateTime inicio, TDateTime fin);
  // The date of a row just entered.
  static void Anota(TDateTime fecha);
  // Forgets the remembered date (a new start of the program, or a test).
  static void Olvida();

 private:
  static TDateTime ultima_;
};

class TDM;

// The proposal for the year open in `dm` (narrowed to its working scope),
// with today from the program's clock.
TDateTime FechaPropuesta(const TDM& dm);
// The same for the program's data module.
TDateTime FechaPropuesta();

}  // namespace quarix::app
