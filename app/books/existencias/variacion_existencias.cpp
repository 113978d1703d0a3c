#include "app/books/existencias/variacion_existencias.h"

#include "platform/db/format_routines.h"
#include "platform/db/format_settings.h"

namespace quarix::app {

double ImporteTecleado(const std::string& texto) {
  const TFormatSettings formato = GetFormatSettings();
  std::string limpio;
  for (char c : texto)
    if (c != formato.thousand_separator && c != ' ') limpio += c;
  double v = 0;
  return !limpio.empty() && db::TryStrToFloat(limpio, v) ? v : 0;
}

std::array<std::optional<double>, 4> VariacionesEnCurso(bool trimestral,
                                                        const std::array<std::string, 5>& textos) {
  std::array<std::optional<double>, 4> r;
  const double iniciales = ImporteTecleado(textos[0]);
  if (trimestral)
    for (int q = 0; q < 3; ++q) r[q] = ImporteTecleado(textos[q + 1]) - iniciales;
  r[3] = ImporteTecleado(textos[4]) - iniciales;
  return r;
}

}  // namespace quarix::app
