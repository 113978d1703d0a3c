// Book rows with due dates for the tests of the due-dates book and its
// listings.
#pragma once

#include <utility>
#include <vector>

#include "app/books/common/reglas_apunte.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app::prueba {

// The row with its plazos filled in order, each "Pendiente"; a slot date of
// 0 leaves the due date empty.
inline TValoresApunte ConVencimientos(TValoresApunte v,
                                      const std::vector<std::pair<TDateTime, double>>& plazos) {
  for (size_t i = 0; i < plazos.size() && i < 5; ++i) {
    v.FechaV[i] = plazos[i].first;
    v.Importe[i] = plazos[i].second;
    v.Estado[i] = "Pendiente";
  }
  return v;
}

// An income of 100.00 "30, 60 y 90 días" from 15/01/2024 (client
// 43000001), an expense of 50.00 "30 días" from 20/01/2024 (40000001) and
// an investment of 80.00 due on 01/03/2024 (40000002), each its own
// invoice.
inline std::vector<TValoresApunte> ApuntesBasicos() {
  return {
      ConVencimientos(
          Ingreso(Fecha(2024, 1, 15), "43000001", "F-1", 100, 0),
          {{Fecha(2024, 2, 14), 33.33}, {Fecha(2024, 3, 15), 33.33}, {Fecha(2024, 4, 14), 33.34}}),
      ConVencimientos(Gasto(Fecha(2024, 1, 20), "40000001", "CO", "R-1", 50, 0),
                      {{Fecha(2024, 2, 19), 50}}),
      ConVencimientos(Inversion(Fecha(2024, 2, 1), "40000002", "B-1", 80, 0),
                      {{Fecha(2024, 3, 1), 80}})};
}

}  // namespace quarix::app::prueba
