// The browser's data work on the sample year: the collected sum of an
// invoice through the query, settling it to the cent with the collection
// checks, and the lowering of a periodic income batch.
#include "app/books/diario/libro_diario.h"

#include "app/books/diario/cobro_factura.h"
#include "app/data/centimos.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

class LibroDiario : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    prueba::CargaEjemplo2024(*dm);
  }
  void Cobro(const std::string& cliente, const std::string& factura, double importe) {
    TQuarixTable& c = dm->Cobros;
    c.Append();
    c.FieldByName("CLIENTE")->SetAsString(cliente);
    c.FieldByName("FACTURA")->SetAsString(factura);
    c.FieldByName("FECHA")->SetAsDateTime(Fecha(2024, 6, 1));
    c.FieldByName("CONCEPTO")->SetAsString("COBRO");
    c.FieldByName("IMPORTE")->SetAsFloat(importe);
    c.Post();
  }
};

TEST_F(LibroDiario, CollectionsAddUpExactlyAndSettleTheInvoice) {
  ASSERT_EQ(prueba::AnadeApuntes(
                *dm, {prueba::Ingreso(Fecha(2024, 6, 1), "43000002", "E-50", 100.00, 0)}),
            1);
  EXPECT_EQ(CobradoFactura("43000002", "E-50"), 0);
  Cobro("43000002", "E-50", 64.40);
  double pendiente = PendienteCobro(100.00, CobradoFactura("43000002", "E-50"), "EUR");
  EXPECT_EQ(CompruebaImporteCobro(35.60, pendiente, "EUR"), TFalloCobro::Ninguno);
  Cobro("43000002", "E-50", 35.60);
  // Another client's collection with the same number does not count.
  Cobro("43000001", "E-50", 7.00);
  const TCurrency cobrado = CobradoFactura("43000002", "E-50");
  EXPECT_EQ(cobrado, 1'000'000);
  pendiente = PendienteCobro(100.00, cobrado, "EUR");
  EXPECT_EQ(Centimos(pendiente, "EUR"), 0);
  EXPECT_EQ(CompruebaImporteCobro(0.01, pendiente, "EUR"), TFalloCobro::SuperaPendiente);
  // A quote in the number reaches the query as a literal.
  EXPECT_EQ(CobradoFactura("43000002", "E'50"), 0);
}

TEST_F(LibroDiario, DeletingAGeneratedIncomeLowersItsBatch) {
  TQuarixTable& i = dm->Ingresos;
  if (!i.Active()) i.Open();
  i.Append();
  i.FieldByName("Codigo")->SetAsFloat(7);
  i.FieldByName("Importe")->SetAsFloat(600.00);
  i.FieldByName("Cliente")->SetAsString("43000001");
  i.Post();
  EXPECT_TRUE(RebajaIngresoAutomatico(7, 50.00));
  ASSERT_TRUE(i.Locate("Codigo", db::Variant(7.0), 0));
  EXPECT_EQ(Centimos(i.FieldByName("Importe")->AsFloat(), "EUR"), 55000);
  EXPECT_FALSE(RebajaIngresoAutomatico(8, 50.00));
  ASSERT_TRUE(i.Locate("Codigo", db::Variant(7.0), 0));
  EXPECT_EQ(Centimos(i.FieldByName("Importe")->AsFloat(), "EUR"), 55000);
}

}  // namespace
}  // namespace quarix::app
