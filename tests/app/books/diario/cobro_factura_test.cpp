// The pending amount of an invoice and the amount checks of a collection,
// worked in cents: a collection that settles the invoice exactly is never
// refused for a binary remainder.
#include "app/books/diario/cobro_factura.h"

#include <gtest/gtest.h>

#include "app/data/centimos.h"

namespace quarix::app {
namespace {

TCurrency Suma(std::initializer_list<double> importes) {
  TCurrency s = 0;
  for (double i : importes) s += static_cast<TCurrency>(i * kCurrencyScale + (i < 0 ? -0.5 : 0.5));
  return s;
}

std::int64_t C(double x) { return Centimos(x, "EUR"); }

TEST(CobroFacturaTest, CollectionsSettleAnInvoiceToTheCent) {
  const double total = 100.00;
  // The raw difference is 35.599999999999994: the second collection must
  // still fit exactly.
  double pendiente = PendienteCobro(total, Suma({64.40}), "EUR");
  EXPECT_EQ(C(pendiente), 3560);
  EXPECT_EQ(CompruebaImporteCobro(35.60, LimitePendiente(pendiente, true, 0, "EUR"), "EUR"),
            TFalloCobro::Ninguno);

  pendiente = PendienteCobro(total, Suma({64.40, 35.60}), "EUR");
  EXPECT_EQ(C(pendiente), 0);
  const double limite = LimitePendiente(pendiente, true, 0, "EUR");
  EXPECT_EQ(CompruebaImporteCobro(0.01, limite, "EUR"), TFalloCobro::SuperaPendiente);
  EXPECT_EQ(CompruebaImporteCobro(0.00, limite, "EUR"), TFalloCobro::ImporteCero);
  // Below half a cent is no amount at all.
  EXPECT_EQ(CompruebaImporteCobro(0.004, limite, "EUR"), TFalloCobro::ImporteCero);
  // A refund passes and raises what is pending.
  EXPECT_EQ(CompruebaImporteCobro(-5.00, limite, "EUR"), TFalloCobro::Ninguno);
  pendiente = PendienteCobro(total, Suma({64.40, 35.60, -5.00}), "EUR");
  EXPECT_EQ(C(pendiente), 500);

  // Changing the 35.60 collection: its own amount is added back to the limit.
  const double cambio = LimitePendiente(pendiente, false, 35.60, "EUR");
  EXPECT_EQ(C(cambio), 4060);
  EXPECT_EQ(CompruebaImporteCobro(40.60, cambio, "EUR"), TFalloCobro::Ninguno);
  EXPECT_EQ(CompruebaImporteCobro(40.61, cambio, "EUR"), TFalloCobro::SuperaPendiente);
}

TEST(CobroFacturaTest, PesetaYearsCountWholeUnitsAndCreditNotesGoNegative) {
  EXPECT_EQ(PendienteCobro(10000, Suma({3333}), "PTA"), 6667);
  EXPECT_EQ(CompruebaImporteCobro(6667.4, 6667, "PTA"), TFalloCobro::Ninguno);
  EXPECT_EQ(CompruebaImporteCobro(6668, 6667, "PTA"), TFalloCobro::SuperaPendiente);
  // A credit note with nothing collected: its pending amount is negative and
  // only a collection at or below it fits.
  const double pendiente = PendienteCobro(-50.00, 0, "EUR");
  EXPECT_EQ(C(pendiente), -5000);
  EXPECT_EQ(CompruebaImporteCobro(-50.00, pendiente, "EUR"), TFalloCobro::Ninguno);
  EXPECT_EQ(CompruebaImporteCobro(-49.99, pendiente, "EUR"), TFalloCobro::SuperaPendiente);
}

}  // namespace
}  // namespace quarix::app
