/*
 * Exercises the working-day calendar and the generator that splits an income total, in whole
 * cents, over a number of days. The tests go from a date range to its working days, have Comprueba
 * judge a set of parameters, and give GeneraIngresos a vector holding one row for each day asked.
 * Random numbers come through the process-wide system services, where AzarGuion puts a scripted
 * source that a test can count and predict. The scripted source has to be in place before the
 * generator is called.
 */
#include "app/books/ingresos/generador_ingresos.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "app/books/ingresos/calendario_laborable.h"
#include "platform/ui/system_services.h"

namespace quarix::app {
namespace {

// EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
// function that returns one. A bad date records a failure and the test carries on.
TDateTime Fecha(int y, int m, int d) {
  TDateTime f = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, f));
  return f;
}

// Puts a random source in the seam for the life of the object and counts calls.
class AzarGuion {
 public:
  // The installed function holds this in order to count, so the object has to stay where it was
  // built for as long as the source is in use.
  explicit AzarGuion(std::function<std::int32_t(std::int32_t)> f) {
    TSystemServices s;
    s.random = [this, f](std::int32_t n) {
      ++Llamadas;
      return f(n);
    };
    // SetSystemServices hands back the set it replaces. The destructor reinstalls it, so two of
    // these must end in the reverse order of their creation.
    Anterior = SetSystemServices(s);
  }
  ~AzarGuion() { SetSystemServices(Anterior); }
  int Llamadas = 0;

 private:
  TSystemServices Anterior;
};

// The seven flags run from Monday to Sunday, and festivos says whether the business opens on
// holidays. Of the two holidays given, 1 January 2024 is a Monday and 6 January a Saturday, so
// there is one on a worked day and one on a day off.
TCalendarioLaborable LunesAViernes(bool festivos) {
  return TCalendarioLaborable(
      {true, true, true, true, true, false, false}, festivos,
      {TCalendarioLaborable::Dia(Fecha(2024, 1, 1)), TCalendarioLaborable::Dia(Fecha(2024, 1, 6))});
}

TEST(CalendarioLaborable, WeekdaysAndNationalHolidays) {
  // Two weeks starting on a Monday hold ten weekdays; the holiday on the 1st leaves nine.
  const auto sin = LunesAViernes(false).DiasLaborables(Fecha(2024, 1, 1), Fecha(2024, 1, 14));
  std::vector<TDateTime> esperados;
  for (int d : {2, 3, 4, 5, 8, 9, 10, 11, 12}) esperados.push_back(Fecha(2024, 1, d));
  EXPECT_EQ(sin, esperados);
  // Natural days count both ends: 14 - 1 + 1 = 14.
  EXPECT_EQ(TCalendarioLaborable::DiasNaturales(Fecha(2024, 1, 1), Fecha(2024, 1, 14)), 14);
  // A holiday on a worked weekday counts only when the business opens on holidays;
  // one on a Saturday it never works stays out either way.
  EXPECT_EQ(LunesAViernes(true).DiasLaborables(Fecha(2024, 1, 1), Fecha(2024, 1, 14)).size(), 10u);
  const auto finde = LunesAViernes(true).DiasLaborables(Fecha(2024, 1, 6), Fecha(2024, 1, 7));
  EXPECT_TRUE(finde.empty());
  TGeneradorIngresos g("EUR");
  TParametrosIngresos p;
  p.Dias = 1;
  // Having no working days is check 1, and it is reported even though the amounts, concept and
  // client of p were not filled in.
  EXPECT_EQ(g.Comprueba(p, finde.size()).Comprobacion, 1);
  // A range that ends before it starts gives an empty list, not an error.
  EXPECT_TRUE(LunesAViernes(false).DiasLaborables(Fecha(2024, 1, 14), Fecha(2024, 1, 1)).empty());
}

// Amounts go through the conversion of g, so the same figures mean different counts in EUR and
// PTA. The dates, concept and client are filled in so that a case fails on the numbers it passes
// and not on checks 11, 12 or 17.
TParametrosIngresos Valido(const TGeneradorIngresos& g, double importe, double minimo,
                           double maximo, double unidad, int dias) {
  TParametrosIngresos p;
  p.Desde = Fecha(2024, 1, 1);
  p.Hasta = Fecha(2024, 1, 31);
  p.Dias = dias;
  p.Importe = g.EnCentimos(importe);
  p.Minimo = g.EnCentimos(minimo);
  p.Maximo = g.EnCentimos(maximo);
  p.Unidad = g.UnidadEnCentimos(unidad);
  p.Concepto = "Caja Diaria";
  p.Cliente = "43000000";
  return p;
}

TEST(GeneradorIngresos, ChecksInOrderOnWholeCents) {
  const TGeneradorIngresos g("EUR");
  struct Caso {
    double importe, minimo, maximo, unidad;
    int dias;
    std::size_t laborables;
    int comprobacion;
    TCampoIngresos campo;
  };
  using C = TCampoIngresos;
  // The remainder checks work on cents: 90005 is divisible by 5, while 100035 leaves 5 over units
  // of 10 and 100000 leaves 100 over units of 300, giving 16. Check 14 means the days cannot reach
  // the amount (9 x 100 = 900 < 1000) and 15 that they must exceed it (9 x 200 = 1800 > 1000). The
  // 50.10 case passes here although no valid daily amount exists; GeneraIngresos is what finds
  // that out.
  const Caso casos[] = {
      {900.05, 50, 150, 0.05, 9, 20, 0, C::Ninguno},  // float division would refuse these two
      {1000.30, 50, 150, 0.10, 9, 20, 0, C::Ninguno},
      {1000.35, 50, 150, 0.10, 9, 20, 16, C::Importe},
      {1000, 50, 150, 3, 9, 20, 16, C::Importe},
      {1000, 50, 100, 0.01, 9, 20, 14, C::ImporteMaximo},
      {1000, 200, 300, 0.01, 9, 20, 15, C::ImporteMinimo},
      {50.10, 10.01, 10.04, 0.05, 5, 20, 0, C::Ninguno},
      {900, 50, 150, 0.01, 9, 0, 1, C::FechaHasta},
      {900, 50, 150, 0.01, 0, 20, 2, C::Dias},
      {900, 50, 150, 0.01, 21, 20, 3, C::Dias},
      {0, 50, 150, 0.01, 9, 20, 6, C::Importe},
      {900, 0, 150, 0.01, 9, 20, 7, C::ImporteMinimo},
      {900, 50, 0, 0.01, 9, 20, 8, C::ImporteMaximo},
      {900, 50, 901, 0.01, 9, 20, 9, C::ImporteMaximo},
      {900, 50, 150, 0.001, 9, 20, 10, C::Unidades},
      {900, 150, 50, 0.01, 9, 20, 13, C::ImporteMinimo},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message()
                 << c.importe << " / " << c.unidad << " esperada " << c.comprobacion);
    const auto f =
        g.Comprueba(Valido(g, c.importe, c.minimo, c.maximo, c.unidad, c.dias), c.laborables);
    EXPECT_EQ(f.Comprobacion, c.comprobacion);
    EXPECT_EQ(f.Campo, c.campo);
    // Check 13 leaves the message to the program-wide order check.
    EXPECT_EQ(f.Mensaje.empty(), c.comprobacion == 0 || c.comprobacion == 13);
  }
  // The changes to p from here on pile up. A concept made of blanks counts as empty.
  auto p = Valido(g, 900, 50, 150, 0.01, 9);
  p.Concepto = "  ";
  EXPECT_EQ(g.Comprueba(p, 20).Comprobacion, 11);
  p.Concepto = "x";
  p.Cliente.clear();
  EXPECT_EQ(g.Comprueba(p, 20).Comprobacion, 17);
  // The client is still empty, so getting 12 instead of 17 shows that the order of the dates is
  // checked first.
  p.Hasta = Fecha(2023, 12, 1);
  EXPECT_EQ(g.Comprueba(p, 20).Comprobacion, 12);
  // The program-wide validators tell the user themselves and win over the plain comparison.
  TValidadoresIngresos v;
  // Refuses the end date alone and accepts the start date, which is why the field reported is
  // FechaHasta.
  v.FechaEjercicio = [&](TDateTime f) { return f != p.Hasta; };
  const auto f5 = g.Comprueba(p, 20, v);
  EXPECT_EQ(f5.Comprobacion, 5);
  EXPECT_TRUE(f5.Mensaje.empty());
  EXPECT_EQ(f5.Campo, C::FechaHasta);
}

// The multiples of 5 cents around the limits are 1000 and 1005, both outside 1001 to 1004. The
// generator has to notice this before its first draw.
TEST(GeneradorIngresos, NoMultipleStopsWithoutDrawing) {
  const TGeneradorIngresos g("EUR");
  AzarGuion azar([](std::int32_t) { return 0; });
  const auto p = Valido(g, 50.10, 10.01, 10.04, 0.05, 5);
  std::vector<TDiaIngreso> dias(5);
  // A mark that shows whether the failed call wrote to the rows.
  dias[0].Total = 7;
  std::string error;
  EXPECT_FALSE(g.GeneraIngresos(p, dias, error));
  EXPECT_EQ(error, TGeneradorIngresos::kSinMultiplo);
  EXPECT_EQ(dias[0].Total, 7);
  EXPECT_EQ(azar.Llamadas, 0);
}

TEST(GeneradorIngresos, FillsWorkingDaysAndRemovesAtRandom) {
  const TGeneradorIngresos g("EUR");
  const auto laborables =
      LunesAViernes(false).DiasLaborables(Fecha(2024, 1, 1), Fecha(2024, 1, 14));
  auto p = Valido(g, 900, 100, 100, 1, 9);
  {
    AzarGuion azar([](std::int32_t) { return 0; });
    const auto todos = g.RellenaFechas(p, laborables);
    ASSERT_EQ(todos.size(), 9u);
    // Nine days wanted out of nine leaves nothing to remove, so no number is drawn.
    EXPECT_EQ(azar.Llamadas, 0);
    EXPECT_EQ(todos[0].Concepto, "Caja Diaria");
    EXPECT_EQ(todos[0].Total, 0);
    // Two of the nine days must go. A source stuck at 0 removes the first remaining day each time:
    // the 2nd, then the 3rd.
    p.Dias = 7;
    const auto siete = g.RellenaFechas(p, laborables);
    std::vector<TDateTime> fechas;
    for (const auto& d : siete) fechas.push_back(d.Fecha);
    std::vector<TDateTime> esperados;
    for (int d : {4, 5, 8, 9, 10, 11, 12}) esperados.push_back(Fecha(2024, 1, d));
    EXPECT_EQ(fechas, esperados);
  }
  // The block above has ended, so the first source is already uninstalled. This one picks the last
  // remaining day each time, and eight removals leave just 2 January.
  AzarGuion ultimo([](std::int32_t n) { return n - 1; });
  p.Dias = 1;
  const auto uno = g.RellenaFechas(p, laborables);
  ASSERT_EQ(uno.size(), 1u);
  EXPECT_EQ(uno[0].Fecha, Fecha(2024, 1, 2));
}

// With 21 % the base is 100 / 1.21 = 82.64 and the VAT 82.64 x 0.21 = 17.35, which add up to
// 99.99. Total stays at 100.00 all the same, so the parts need not sum to it.
TEST(GeneradorIngresos, ExactDaysAndTheirSplit) {
  const TGeneradorIngresos g("EUR");
  AzarGuion azar([](std::int32_t) { return 0; });
  struct Caso {
    double total, iva, re;
    TCentimos base, cuota, recargo;
  };
  const Caso casos[] = {
      {100, 10, 0, 9091, 909, 0},
      {110, 10, 1.4, 9874, 987, 138},  // base + VAT + surcharge is a cent short of the total
      {100, 21, 0, 8264, 1735, 0},
  };
  for (const auto& c : casos) {
    // Equal minimum and maximum, with nine times that amount to share, leave one possible result
    // for each day.
    auto p = Valido(g, c.total * 9, c.total, c.total, 1, 9);
    p.PorcIVA = c.iva;
    p.PorcRE = c.re;
    std::vector<TDiaIngreso> dias(9);
    std::string error;
    ASSERT_TRUE(g.GeneraIngresos(p, dias, error)) << error;
    for (const auto& d : dias) {
      EXPECT_EQ(d.Total, g.EnCentimos(c.total));
      EXPECT_EQ(d.Base, c.base);
      EXPECT_EQ(d.Iva, c.cuota);
      EXPECT_EQ(d.Re, c.recargo);
    }
  }
}

TEST(GeneradorIngresos, TotalsAddUpExactlyOverManySeeds) {
  struct Caso {
    const char* moneda;
    double importe, minimo, maximo, unidad;
    int dias;
  };
  const Caso casos[] = {
      {"EUR", 900, 50, 150, 0.01, 9},      {"EUR", 1000, 50, 200, 0.01, 10},
      {"EUR", 1000, 50, 200, 5, 10},       {"PTA", 10000, 1000, 3000, 1, 5},
      {"PTA", 10000, 1000, 3000, 0.01, 5},  // a unit below one peseta counts as one
  };
  for (const auto& c : casos) {
    const TGeneradorIngresos g(c.moneda);
    const auto p = Valido(g, c.importe, c.minimo, c.maximo, c.unidad, c.dias);
    ASSERT_TRUE(g.Comprueba(p, 20).Ok());
    for (unsigned semilla = 0; semilla < 200; ++semilla) {
      // Declared before azar, which draws from it by reference, so the source is uninstalled
      // before mt goes away.
      std::mt19937 mt(semilla);
      AzarGuion azar([&](std::int32_t n) {
        // A draw lies from 0 to n - 1. The sequence of this distribution may differ between
        // standard libraries, so the checks are on limits and sums and not on particular amounts.
        return std::uniform_int_distribution<std::int32_t>(0, n - 1)(mt);
      });
      std::vector<TDiaIngreso> dias(static_cast<std::size_t>(c.dias));
      std::string error;
      ASSERT_TRUE(g.GeneraIngresos(p, dias, error)) << error;
      TCentimos suma = 0;
      for (const auto& d : dias) {
        EXPECT_GE(d.Total, p.Minimo);
        EXPECT_LE(d.Total, p.Maximo);
        suma += d.Total;
      }
      ASSERT_EQ(suma, p.Importe) << c.moneda << " semilla " << semilla;
    }
  }
  // The peseta has no decimals here: 10000 units are 10000 pesetas, not 100.
  EXPECT_EQ(TGeneradorIngresos("PTA").Importe(10000), 10000.0);
}

// With the random seam stuck, the adjustment still ends by taking the first
// day that can move.
TEST(GeneradorIngresos, AdjustmentEndsWhenRandomPicksKeepMissing) {
  const TGeneradorIngresos g("EUR");
  AzarGuion azar([](std::int32_t) { return 0; });
  // With two days at the top of 150 the third still needs 420 - 300 = 120, so no day can stay at
  // the minimum of 100 and changing a single one may not be enough.
  const auto p = Valido(g, 4.20, 1.00, 1.50, 0.01, 3);
  std::vector<TDiaIngreso> dias(3);
  std::string error;
  ASSERT_TRUE(g.GeneraIngresos(p, dias, error)) << error;
  EXPECT_EQ(dias[0].Total + dias[1].Total + dias[2].Total, 420);
  for (const auto& d : dias) {
    EXPECT_GE(d.Total, 100);
    EXPECT_LE(d.Total, 150);
  }
}

}  // namespace
}  // namespace quarix::app
