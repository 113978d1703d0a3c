// The first date of a new row: today inside the open year, else the last
// row's date of this run inside it, else the year's last day.
#include "app/data/fecha_propuesta.h"

#include <gtest/gtest.h>

#include "platform/db/date_time.h"

namespace quarix::app {
namespace {

TDateTime F(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

TEST(FechaPropuesta, TodayInsideTheYearElseTheLastRowElseTheYearsLastDay) {
  struct Caso {
    const char* nombre;
    TDateTime hoy, ultima, esperada;
  };
  const TDateTime inicio = F(2025, 1, 1), fin = F(2025, 12, 31);
  const Caso casos[] = {
      {"hoy dentro", F(2025, 3, 10) + 0.75, F(2025, 2, 1), F(2025, 3, 10)},
      {"hoy el primer día", F(2025, 1, 1) + 0.1, 0, F(2025, 1, 1)},
      {"hoy el último día", F(2025, 12, 31) + 0.9, 0, F(2025, 12, 31)},
      {"año pasado, sin filas", F(2026, 12, 16), 0, F(2025, 12, 31)},
      {"año pasado, última fila", F(2026, 12, 16), F(2025, 2, 14), F(2025, 2, 14)},
      {"año futuro, última fila", F(2024, 6, 1), F(2025, 1, 1), F(2025, 1, 1)},
      {"última fila de otro año", F(2026, 12, 16), F(2024, 11, 30), F(2025, 12, 31)},
  };
  for (const Caso& c : casos) {
    TFechaPropuesta::Olvida();
    if (c.ultima != 0) TFechaPropuesta::Anota(c.ultima);
    EXPECT_EQ(TFechaPropuesta::Propuesta(c.hoy, inicio, fin), c.esperada) << c.nombre;
  }
  // The newest row counts, not the first.
  TFechaPropuesta::Anota(F(2025, 3, 1));
  TFechaPropuesta::Anota(F(2025, 2, 1));
  EXPECT_EQ(TFechaPropuesta::Propuesta(F(2026, 1, 5), inicio, fin), F(2025, 2, 1));
  TFechaPropuesta::Olvida();
}

}  // namespace
}  // namespace quarix::app
