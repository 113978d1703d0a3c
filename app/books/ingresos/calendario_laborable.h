// Which days of a period the business works: its weekday flags, and whether it
// also opens on the national holidays.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/db/date_time.h"

namespace quarix::app {

class TCalendarioLaborable {
 public:
  // trabaja[0] is Monday .. trabaja[6] Sunday.
  TCalendarioLaborable(std::array<bool, 7> trabaja, bool festivos, std::set<std::int32_t> fiestas);

  bool EsLaborable(TDateTime fecha) const;
  // Both ends counted; empty when hasta is before desde.
  std::vector<TDateTime> DiasLaborables(TDateTime desde, TDateTime hasta) const;
  static std::int64_t DiasNaturales(TDateTime desde, TDateTime hasta);

  // The day number used for the holiday set.
  static std::int32_t Dia(TDateTime fecha);

 private:
  std::array<bool, 7> Trabaja;
  bool Festivos;
  std::set<std::int32_t> Fiestas;
};

}  // namespace quarix::app
