/*
 * Works out variations from the texts of one page, as each amount less the opening stock.
 */
#include "app/books/existencias/variacion_existencias.h"

#include "platform/db/amount_text.h"

namespace quarix::app {

double ImporteTecleado(const std::string& texto) {
  double v = 0;
  return db::ReadAmountText(texto, v) == db::TAmountRead::arNumber ? v : 0;
}

std::array<std::optional<double>, 4> VariacionesEnCurso(bool trimestral,
                                                        const std::array<std::string, 5>& textos) {
  std::array<std::optional<double>, 4> r;
  const double iniciales = ImporteTecleado(textos[0]);
  // With 100 as opening stock and 130 in A1T, r[0] is 30; under the annual criterion r[0] to r[2]
  // stay empty.
  if (trimestral)
    for (int q = 0; q < 3; ++q) r[q] = ImporteTecleado(textos[q + 1]) - iniciales;
  r[3] = ImporteTecleado(textos[4]) - iniciales;
  return r;
}

}  // namespace quarix::app
