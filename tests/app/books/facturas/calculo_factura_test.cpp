// The entry form's arithmetic on plain row values: due dates of the payment
// terms, the base worked back from a typed total and the states of empty
// slots.
#include "app/books/facturas/calculo_factura.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/data/centimos.h"
#include "platform/db/date_time.h"

namespace quarix::app {
namespace {

// An impossible date in a case shows up as a test failure here and not only as an odd due date
// later.
TDateTime Fecha(int a, int m, int d) {
  TDateTime f = 0;
  EXPECT_TRUE(TryEncodeDate(a, m, d, f));
  return f;
}

// Amounts are compared as whole cents, so the binary error of a double such as 33.34 does not
// matter.
std::int64_t C(double x) { return Centimos(x, "EUR"); }

// One invoice and the five slots expected from it. Slots a case does not list are
// zero-initialised, which is also what an unused slot must hold.
struct TCasoPlazos {
  const char* nombre;
  TPlazos plazos;
  TDateTime fecha;
  double total;
  std::array<TDateTime, 5> fechas;
  std::array<double, 5> importes;
};

TEST(CalculoFacturaTest, DueDatesSplitTheTotalAndTheLastTakesTheRemainder) {
  // Terms are counted in days, not months: 30, 60 and 90 days from 15 January 2024 cross 29
  // February and give 14 February, 15 March and 14 April. In thirds, 10000 cents give 3333 twice
  // and leave 3334 for the last slot.
  const TCasoPlazos casos[] = {
      {"thirds in a leap year",
       TPlazos::Dias30a90,
       Fecha(2024, 1, 15),
       100.00,
       {Fecha(2024, 2, 14), Fecha(2024, 3, 15), Fecha(2024, 4, 14)},
       {33.33, 33.33, 33.34}},
      {"quarters",
       TPlazos::Dias30a120,
       Fecha(2024, 1, 15),
       1000.01,
       {Fecha(2024, 2, 14), Fecha(2024, 3, 15), Fecha(2024, 4, 14), Fecha(2024, 5, 14)},
       {250.00, 250.00, 250.00, 250.01}},
      {"one cent in halves",
       TPlazos::Dias30y60,
       Fecha(2024, 1, 15),
       0.01,
       {Fecha(2024, 2, 14), Fecha(2024, 3, 15)},
       {0.01, 0.00}},
      {"across the year end", TPlazos::Dias30, Fecha(2024, 12, 20), 50, {Fecha(2025, 1, 19)}, {50}},
      {"a credit note in thirds",
       TPlazos::Dias30a90,
       Fecha(2024, 1, 15),
       -100.00,
       {Fecha(2024, 2, 14), Fecha(2024, 3, 15), Fecha(2024, 4, 14)},
       {-33.33, -33.33, -33.34}},
      {"180 days", TPlazos::Dias180, Fecha(2024, 1, 1), 10, {Fecha(2024, 6, 29)}, {10}},
  };
  for (const TCasoPlazos& c : casos) {
    SCOPED_TRACE(c.nombre);
    TValoresApunte v;
    v.Fecha = c.fecha;
    v.Total = c.total;
    // Leftovers of an earlier generation must go.
    v.FechaV.fill(Fecha(2023, 1, 1));
    v.Importe.fill(7);
    GeneraVencimientos(v, c.plazos, "EUR");
    std::int64_t suma = 0;
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      // The dates are whole days, so they can be compared exactly. A slot within the terms keeps
      // its date even when its amount is zero, as the one cent case shows.
      EXPECT_EQ(v.FechaV[i], c.fechas[i]);
      EXPECT_EQ(C(v.Importe[i]), C(c.importes[i]));
      // Only a slot with an amount is due.
      EXPECT_EQ(v.Estado[i], C(c.importes[i]) != 0 ? "Pendiente" : "");
      suma += C(v.Importe[i]);
    }
    EXPECT_EQ(suma, C(c.total));
  }
}

TEST(CalculoFacturaTest, EmptySlotsLoseTheirStateAndOnlyAPositiveAmountOpensTheNext) {
  TValoresApunte v;
  v.Fecha = Fecha(2024, 1, 15);
  v.Total = 0.01;
  GeneraVencimientos(v, TPlazos::Dias30y60, "EUR");
  // One cent over two slots lands whole in the first, so slot 0 opens the next one and slot 1, at
  // zero, does not.
  EXPECT_TRUE(VencimientoSiguienteHabilitado(v, 0, "EUR"));
  EXPECT_FALSE(VencimientoSiguienteHabilitado(v, 1, "EUR"));
  // A raw remainder a hair above zero is still no amount.
  v.Importe[1] = 0.004;
  // 0.004 rounds to 0 cents, so the state is judged on the rounded amount and not on the raw
  // double.
  RevisaVencimientos(v, "EUR");
  EXPECT_EQ(v.Estado[0], "Pendiente");
  EXPECT_EQ(v.Estado[1], "");
  v.Importe[0] = -5;
  EXPECT_FALSE(VencimientoSiguienteHabilitado(v, 0, "EUR"));
  // Index 4 is the last of the five slots, so there is no next one to open.
  EXPECT_FALSE(VencimientoSiguienteHabilitado(v, 4, "EUR"));

  BorraVencimientos(v);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(v.FechaV[i], 0);
    EXPECT_EQ(v.Importe[i], 0);
  }
}

TEST(CalculoFacturaTest, EachTermChoiceReadsAsTheUserSeesIt) {
  const char* const esperados[kNumPlazos] = {
      "30 días",      "60 días",          "90 días",
      "120 días",     "150 días",         "180 días",
      "30 y 60 días", "30, 60 y 90 días", "30, 60, 90 y 120 días."};
  // The cast ties the list to the numeric order of TPlazos, so reordering the enum means
  // reordering these texts.
  for (int i = 0; i < kNumPlazos; ++i)
    EXPECT_STREQ(TextoPlazos(static_cast<TPlazos>(i)), esperados[i]) << i;
}

struct TCasoBases {
  const char* nombre;
  double iva, re, retencion, tecleado;
  double base, cuotaIVA, cuotaRE, cuotaRetencion, total;
};

TEST(CalculoFacturaTest, TypedTotalGivesTheBaseAndTheSavedTotalFollowsTheBase) {
  // The base is the typed total over 1 + (VAT + surcharge - withholding) / 100, rounded to cents.
  // With 21 and 15, 121.00 / 1.06 gives 114.15, and 114.15 + 23.97 - 17.12 is 121.00 again. With
  // 21 alone, 100.00 / 1.21 gives 82.64, whose VAT of 17.35 only reaches 99.99.
  const TCasoBases casos[] = {
      {"VAT only", 21, 0, 0, 121.00, 100.00, 21.00, 0, 0, 121.00},
      {"VAT and withholding", 21, 0, 15, 121.00, 114.15, 23.97, 0, 17.12, 121.00},
      {"rounding loses a cent", 21, 0, 0, 100.00, 82.64, 17.35, 0, 0, 99.99},
      {"surcharge", 21, 5.2, 0, 126.20, 100.00, 21.00, 5.20, 0, 126.20},
      {"no rates", 0, 0, 0, 50.00, 50.00, 0, 0, 0, 50.00},
  };
  for (const TCasoBases& c : casos) {
    SCOPED_TRACE(c.nombre);
    TValoresApunte v;
    v.IVA[0] = c.iva;
    v.RE[0] = c.re;
    v.Retencion = c.retencion;
    // Amounts on the other VAT lines must be cleared, because the typed total is worked back into
    // the first line alone.
    v.Base[1] = 40;
    v.CuotaIVA[1] = 8.4;
    v.Base[2] = 10;
    ASSERT_TRUE(CalculaBases(v, c.tecleado, "EUR"));
    EXPECT_EQ(C(v.Base[0]), C(c.base));
    EXPECT_EQ(C(v.CuotaIVA[0]), C(c.cuotaIVA));
    EXPECT_EQ(C(v.CuotaRE[0]), C(c.cuotaRE));
    EXPECT_EQ(C(v.CuotaRetencion), C(c.cuotaRetencion));
    EXPECT_EQ(v.Base[1], 0);
    EXPECT_EQ(v.CuotaIVA[1], 0);
    EXPECT_EQ(v.Base[2], 0);
    // The full computation before saving recomputes the total from the base.
    CalculaImportes(v, "EUR");
    EXPECT_EQ(C(v.Total), C(c.total));
  }
}

TEST(CalculoFacturaTest, TypedTotalWithNoDivisorLeavesTheRowAlone) {
  TValoresApunte v;
  // A withholding of 100 % without VAT makes the divisor 1 - 1 = 0, so no base can give the typed
  // total.
  v.Retencion = 100;
  v.Base[0] = 30;
  v.Total = 0;
  EXPECT_FALSE(CalculaBases(v, 50.00, "EUR"));
  EXPECT_EQ(v.Base[0], 30);
  EXPECT_EQ(v.CuotaRetencion, 0);
}

// The slots of every total and count, positive and negative: they add up to
// the total, none has the other sign, no empty slot stands ahead of a filled
// one, and the shares differ by as little as the remainder allows.
TEST(CalculoFacturaTest, DueSlotsShareAnyTotalWithoutTheOtherSignOrAGap) {
  for (int plazos = 1; plazos <= 5; ++plazos) {
    // Totals are in cents, so this runs from -20.00 to 20.00, including totals with fewer cents
    // than slots.
    for (TCentimos total = -2000; total <= 2000; ++total) {
      SCOPED_TRACE(std::to_string(total) + " en " + std::to_string(plazos));
      const std::vector<TCentimos> partes = RepartePlazos(total, plazos);
      ASSERT_EQ(partes.size(), static_cast<std::size_t>(plazos));
      TCentimos suma = 0;
      bool vacio = false;
      for (TCentimos p : partes) {
        suma += p;
        // With a zero total this product is zero whatever the slot holds, so the next check asks
        // for zero slots outright.
        EXPECT_GE(p * SignoCentimos(total), 0) << "a slot of the other sign";
        if (total == 0) EXPECT_EQ(p, 0);
        // Once one slot is empty, each one after it must be empty too.
        if (p == 0) vacio = true;
        EXPECT_FALSE(vacio && p != 0) << "an empty slot ahead of a filled one";
      }
      EXPECT_EQ(suma, total);
      if (plazos > 1) {
        // The last slot is left out because it absorbs the remainder. With a single slot there
        // would be nothing else to compare.
        const auto [menor, mayor] = std::minmax_element(partes.begin(), partes.end() - 1);
        EXPECT_LE(*mayor - *menor, 1);
      }
    }
  }
  // The usual shares stay as they were: the last slot takes the remainder.
  EXPECT_EQ(RepartePlazos(10000, 3), (std::vector<TCentimos>{3333, 3333, 3334}));
  // 200 / 3 rounds up to 67, so here the last slot ends up smaller: 200 - 134 = 66.
  EXPECT_EQ(RepartePlazos(200, 3), (std::vector<TCentimos>{67, 67, 66}));
  EXPECT_EQ(RepartePlazos(-10000, 3), (std::vector<TCentimos>{-3333, -3333, -3334}));
}

TEST(CalculoFacturaTest, TinyTotalsFillTheFirstSlotsAndOnlyThoseArePending) {
  struct TCaso {
    double total;
    TPlazos plazos;
    std::array<double, 4> importes;
  };
  // With fewer cents than slots, each cent goes to its own slot from the front: 2 cents over four
  // give 1, 1, 0, 0. Five cents over four give 1, 1, 1 and the remaining 2.
  const TCaso casos[] = {
      {0.02, TPlazos::Dias30a120, {0.01, 0.01, 0, 0}},
      {-0.02, TPlazos::Dias30a120, {-0.01, -0.01, 0, 0}},
      {0.01, TPlazos::Dias30a90, {0.01, 0, 0, 0}},
      {0.03, TPlazos::Dias30a120, {0.01, 0.01, 0.01, 0}},
      {0.05, TPlazos::Dias30a120, {0.01, 0.01, 0.01, 0.02}},
  };
  for (const TCaso& c : casos) {
    SCOPED_TRACE(c.total);
    TValoresApunte v;
    v.Fecha = Fecha(2025, 4, 1);
    v.Total = c.total;
    GeneraVencimientos(v, c.plazos, "EUR");
    // The longest term used here has four dates, so the fifth slot is not looked at.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(C(v.Importe[i]), C(c.importes[i])) << i;
      EXPECT_EQ(v.Estado[i], c.importes[i] != 0 ? "Pendiente" : "") << i;
    }
  }
}

}  // namespace
}  // namespace quarix::app
