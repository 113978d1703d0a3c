// The amortization plan on its own: the first, full and last rows, the
// quarter split, the loop compared to the cent and the refused values.
#include "app/books/bienes/cuadro_amortizacion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/db/rounding.h"

namespace quarix::app {
namespace {

TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  EXPECT_TRUE(TryEncodeDate(y, m, d, r));
  return r;
}

void EsperaFila(const TFilaAmortizacion& f, int ano, int dias, std::array<int, 4> d,
                std::array<double, 4> a) {
  SCOPED_TRACE(ano);
  EXPECT_EQ(f.Ano, ano);
  EXPECT_EQ(f.Dias, dias);
  EXPECT_EQ(f.D, d);
  for (int q = 0; q < 4; ++q) EXPECT_DOUBLE_EQ(f.A[q], a[q]) << "quarter " << q + 1;
}

TEST(CuadroAmortizacion, TenPercentFromJulyRunsElevenRowsToTheBase) {
  const auto c = GeneraCuadro(10000, Fecha(2023, 7, 1), maCoeficiente, 10, "EUR");
  ASSERT_EQ(c.size(), 11u);
  EsperaFila(c[0], 2023, 184, {0, 0, 92, 92}, {0, 0, 252.05, 252.05});
  EXPECT_NEAR(c[0].Importe, 1000.0 / 365 * 184, 1e-9);
  EsperaFila(c[1], 2024, 366, {91, 91, 92, 92}, {248.63, 248.63, 251.37, 251.37});
  EXPECT_DOUBLE_EQ(c[1].Importe, 1000);
  EXPECT_NEAR(c[1].Acumulado, 1504.1095, 1e-4);
  EsperaFila(c[2], 2025, 365, {90, 91, 92, 92}, {246.58, 249.32, 252.05, 252.05});
  EXPECT_EQ(c[9].Ano, 2032);
  EsperaFila(c[10], 2033, 181, {90, 91, 0, 0}, {246.58, 249.32, 0, 0});
  EXPECT_NEAR(c[10].Importe, 495.8904, 1e-4);
  EXPECT_DOUBLE_EQ(c[10].Acumulado, 10000);
  double suma = 0;
  for (const auto& f : c) {
    EXPECT_DOUBLE_EQ(f.Porcentaje, 10);
    suma += f.Importe;
  }
  EXPECT_NEAR(suma, 10000, 1e-9);
}

// The last row covers the days of its year before the acquisition's day and
// month, whatever the length of the acquisition year.
TEST(CuadroAmortizacion, TheLastRowCountsTheDaysOfItsOwnYear) {
  auto c = GeneraCuadro(1000, Fecha(2024, 1, 1), maCoeficiente, 30, "EUR");
  ASSERT_EQ(c.size(), 4u);
  EsperaFila(c[0], 2024, 366, {91, 91, 92, 92}, {74.59, 74.59, 75.41, 75.41});
  EsperaFila(c[1], 2025, 365, {90, 91, 92, 92}, {73.97, 74.79, 75.62, 75.62});
  EsperaFila(c[2], 2026, 365, {90, 91, 92, 92}, {73.97, 74.79, 75.62, 75.62});
  EsperaFila(c[3], 2027, 365, {90, 91, 92, 92}, {24.66, 24.93, 25.21, 25.21});
  EXPECT_NEAR(c[3].Importe, 100, 1e-9);

  c = GeneraCuadro(1000, Fecha(2021, 1, 1), maCoeficiente, 30, "EUR");
  ASSERT_EQ(c.size(), 4u);
  EsperaFila(c[3], 2024, 366, {91, 91, 92, 92}, {24.86, 24.86, 25.14, 25.14});

  // 29 February of a leap year is 1 March in a common one: 59 days.
  c = GeneraCuadro(1000, Fecha(2024, 2, 29), maCoeficiente, 30, "EUR");
  ASSERT_EQ(c.back().Ano, 2027);
  EsperaFila(c.back(), 2027, 59, {59, 0, 0, 0}, {RoundFloat(c.back().Importe, 2), 0, 0, 0});

  // A last row of 100 days: 90 in the first quarter and 10 in the second.
  c = GeneraCuadro(1000, Fecha(2023, 4, 11), maCoeficiente, 40, "EUR");
  EXPECT_EQ(c.back().Dias, 100);
  EXPECT_EQ(c.back().D, (std::array<int, 4>{90, 10, 0, 0}));
}

TEST(CuadroAmortizacion, ByPeriodEndsExactlyOnTheBase) {
  const auto c = GeneraCuadro(1000, Fecha(2023, 1, 1), maPeriodo, 9, "EUR");
  ASSERT_EQ(c.size(), 9u);
  for (size_t i = 0; i < c.size(); ++i) {
    EXPECT_EQ(c[i].Ano, 2023 + static_cast<int>(i));
    EXPECT_NEAR(c[i].Importe, 111.11, 0.005);
  }
  EXPECT_DOUBLE_EQ(c.back().Acumulado, 1000);
  const auto cuatro = GeneraCuadro(2000, Fecha(2023, 1, 1), maPeriodo, 4, "EUR");
  ASSERT_EQ(cuatro.size(), 4u);
  EXPECT_DOUBLE_EQ(cuatro[0].Porcentaje, 25);
  EXPECT_DOUBLE_EQ(cuatro[1].Importe, 500);
}

TEST(CuadroAmortizacion, ValuesThatCannotMakeAPlanAreRefused) {
  const TDateTime f = Fecha(2024, 1, 1);
  for (double v : {-5.0, 0.0, 0.0001, std::nan("")}) {
    EXPECT_FALSE(ValorAmortizacionValido(maCoeficiente, v, f)) << v;
    EXPECT_TRUE(GeneraCuadro(1000, f, maCoeficiente, v, "EUR").empty()) << v;
  }
  EXPECT_FALSE(ValorAmortizacionValido(maPeriodo, -3, f));
  EXPECT_FALSE(ValorAmortizacionValido(maPeriodo, 10000, f));
  EXPECT_TRUE(ValorAmortizacionValido(maPeriodo, 50, f));
  EXPECT_TRUE(ValorAmortizacionValido(maLibre, 0.02, f));  // 5000 years still fit
  EXPECT_TRUE(GeneraCuadro(0, f, maCoeficiente, 10, "EUR").empty());
  // A plan of many years stays within the 16-bit year.
  const auto largo = GeneraCuadro(1000, f, maLibre, 0.02, "EUR");
  ASSERT_FALSE(largo.empty());
  EXPECT_LE(largo.back().Ano, 9999);
  EXPECT_DOUBLE_EQ(largo.back().Acumulado, 1000);
}

}  // namespace
}  // namespace quarix::app
