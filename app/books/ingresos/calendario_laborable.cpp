/*
 * Decides which days of a period are worked, combining seven weekday flags with a set of holiday
 * day numbers; periods are counted in whole days.
 */
#include "app/books/ingresos/calendario_laborable.h"

#include <cmath>

namespace quarix::app {

TCalendarioLaborable::TCalendarioLaborable(std::array<bool, 7> trabaja, bool festivos,
                                           std::set<std::int32_t> fiestas)
    : Trabaja(trabaja), Festivos(festivos), Fiestas(std::move(fiestas)) {}

std::int32_t TCalendarioLaborable::Dia(TDateTime fecha) {
  // 45000.75 gives 45000, so the time of day plays no part in the holiday lookup.
  return static_cast<std::int32_t>(std::floor(fecha));
}

bool TCalendarioLaborable::EsLaborable(TDateTime fecha) const {
  const int dia = DayOfWeekISO(fecha);
  if (dia < 1 || dia > 7 || !Trabaja[static_cast<std::size_t>(dia - 1)]) return false;
  // With Festivos set the holiday set is not consulted at all.
  return Festivos || Fiestas.count(Dia(fecha)) == 0;
}

std::int64_t TCalendarioLaborable::DiasNaturales(TDateTime desde, TDateTime hasta) {
  // The same day at both ends gives 1; a reversed period gives 0.
  const std::int64_t d = Dia(hasta) - Dia(desde);
  return d < 0 ? 0 : d + 1;
}

std::vector<TDateTime> TCalendarioLaborable::DiasLaborables(TDateTime desde,
                                                            TDateTime hasta) const {
  std::vector<TDateTime> dias;
  for (std::int32_t d = Dia(desde); d <= Dia(hasta); ++d) {
    if (EsLaborable(d)) dias.push_back(d);
  }
  return dias;
}

}  // namespace quarix::app
