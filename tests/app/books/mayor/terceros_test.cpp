// The operations with third parties above a threshold, without a window:
// the threshold compared in cents, withholding rows counted only when
// asked, mod347 filled suppliers first, and the shared tables given back.
#include <gtest/gtest.h>

#include <tuple>

#include "app/books/mayor/operaciones_terceros.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

// A row of mod347 as the tests compare it. The comparison covers every field, and the amount
// exactly, so amounts that come from sums of doubles have to be rounded first.
struct TFila347 {
  std::string codigo, clave, nombre;
  double importe;
  bool operator==(const TFila347&) const = default;
};
// Lets a failed comparison print the rows in a readable form.
std::ostream& operator<<(std::ostream& o, const TFila347& f) {
  return o << f.codigo << " " << f.clave << " " << f.nombre << " " << f.importe;
}

class Terceros : public prueba::RaizPrueba {
 protected:
  // The whole year and a code range wide enough for the suppliers (400...) and the clients
  // (430...) of the sample. The threshold and the withholding choice stay at their defaults.
  TParametrosTerceros Ano() {
    TParametrosTerceros p;
    p.desde = Fecha(2024, 1, 1);
    p.hasta = Fecha(2024, 12, 31);
    p.desdeCodigo = "40000000";
    p.hastaCodigo = "43999999";
    return p;
  }
  std::vector<TFila347> Filas() {
    std::vector<TFila347> r;
    TQuarixTable& m = dm->Mod347;
    for (m.First(); !m.Eof(); m.Next())
      r.push_back({m.FieldByName("CODIGO")->AsString(), m.FieldByName("CLAVE")->AsString(),
                   m.FieldByName("NOMBRE")->AsString(), m.FieldByName("IMPORTE")->AsFloat()});
    return r;
  }
  // A purchase invoice without VAT, counted as an invoice.
  TValoresApunte Compra(int dia, const std::string& proveedor, double importe) {
    // The day serves as date in February and as invoice number, so each purchase of a test needs
    // its own day. With VAT at 0 the total is the amount given.
    TValoresApunte v =
        prueba::Gasto(Fecha(2024, 2, dia), proveedor, "CO", "F" + std::to_string(dia), importe, 0);
    v.EsFactura = true;
    v.TipoIVA = "S";
    return v;
  }
};

TEST_F(Terceros, TheThresholdIsStrictlyAboveInCentsAndWithholdingCountsOnlyWhenAsked) {
  prueba::AnadeClientesEjemplo(*dm);
  // 946.30 + 2058.76 is 3005.0600000000004 as doubles: exactly the threshold.
  prueba::AnadeApuntes(*dm, {Compra(1, "40000001", 946.30), Compra(2, "40000001", 2058.76),
                             Compra(3, "40000002", 1027.00), Compra(4, "40000002", 1069.78),
                             Compra(5, "40000002", 908.29),
                             prueba::Ingreso(Fecha(2024, 3, 1), "43000001", "E-1", 2500, 0),
                             prueba::Ingreso(Fecha(2024, 3, 2), "43000001", "E-2", 500, 21, 15)});
  // The second supplier adds up to 1027.00 + 1069.78 + 908.29 = 3005.07, one cent above the first
  // threshold and exactly at the last one, where it drops out. The client has 2500 without
  // withholding rows and 2500 + 500 + 105 = 3105 with them.
  const struct {
    double umbral;
    bool retencion;
    std::vector<TFila347> filas;
  } casos[] = {
      {3005.06, false, {{"40000002", "A", "TALLERES DELTA SL", 3005.07}}},
      {3005.06,
       true,
       {{"40000002", "A", "TALLERES DELTA SL", 3005.07},
        {"43000001", "B", "ALFA DISTRIBUCIONES SL", 3105.00}}},
      {3005.07, true, {{"43000001", "B", "ALFA DISTRIBUCIONES SL", 3105.00}}},
  };
  for (const auto& c : casos) {
    TParametrosTerceros p = Ano();
    p.umbral = c.umbral;
    p.incluirRetencion = c.retencion;
    const TResultadoTerceros r = CalculaDatos(*dm, p);
    std::vector<TFila347> filas = Filas();
    // The amounts are sums of doubles, so they are brought to whole cents before the exact
    // comparison.
    for (TFila347& f : filas) f.importe = std::round(f.importe * 100) / 100;
    EXPECT_EQ(filas, c.filas) << c.umbral << " " << c.retencion;
    // The result counts suppliers and clients apart; together they must match the rows written.
    EXPECT_EQ(r.compras + r.ventas, static_cast<int>(c.filas.size()));
  }
}

TEST_F(Terceros, TheSampleYearListsSuppliersThenClientsAndASecondRunEmptiesFirst) {
  prueba::CargaEjemplo2024(*dm);
  TParametrosTerceros p = Ano();
  CalculaDatos(*dm, p);
  auto filas = Filas();
  ASSERT_EQ(filas.size(), 2u);
  EXPECT_EQ(std::tie(filas[0].codigo, filas[0].clave), std::tie("40000001", "A"));
  EXPECT_DOUBLE_EQ(filas[0].importe, 5808.0);
  EXPECT_EQ(std::tie(filas[1].codigo, filas[1].clave), std::tie("43000001", "B"));
  EXPECT_DOUBLE_EQ(filas[1].importe, 14520.0);
  TQuarixTable& m = dm->Mod347;
  // Filas left the table at its end, so it goes back to the first row before a field is read.
  m.First();
  EXPECT_EQ(m.FieldByName("NIF")->AsString(), "A33333339");

  p.incluirRetencion = true;
  CalculaDatos(*dm, p);
  filas = Filas();
  // Three rows, and not five, show that the two of the first run were removed before filling
  // again.
  ASSERT_EQ(filas.size(), 3u);
  EXPECT_EQ(filas[2].codigo, "43000002");
  EXPECT_DOUBLE_EQ(filas[2].importe, 9680.0);

  // A period: January alone is below the threshold for everyone.
  p.hasta = Fecha(2024, 1, 31);
  // The best client has 1.210 in January, far from the threshold, so the table is left empty and
  // keeps none of the three earlier rows.
  CalculaDatos(*dm, p);
  EXPECT_TRUE(Filas().empty());
}

TEST_F(Terceros, OnlyTheActivitiesTickedCount) {
  prueba::AnadeClientesEjemplo(*dm);
  // The same supplier with 2000 in each of two activities: one alone stays below the threshold,
  // both together pass it.
  TValoresApunte otra = Compra(3, "40000001", 2000);
  otra.Actividad = 2;
  prueba::AnadeApuntes(*dm, {Compra(1, "40000001", 2000), otra});
  dm->HayActividad[2] = true;
  dm->ActividadSeleccionada[1] = true;
  dm->ActividadSeleccionada[2] = false;
  // The filter is built from the ticks, so it is made again after each change and before
  // computing.
  dm->CreaFiltroActividades();
  CalculaDatos(*dm, Ano());
  EXPECT_TRUE(Filas().empty());
  dm->ActividadSeleccionada[2] = true;
  dm->CreaFiltroActividades();
  CalculaDatos(*dm, Ano());
  ASSERT_EQ(Filas().size(), 1u);
  EXPECT_DOUBLE_EQ(Filas()[0].importe, 4000.0);
}

TEST_F(Terceros, TheSharedBookAndClientTablesAreGivenBack) {
  prueba::CargaEjemplo2024(*dm);
  TQuarixTable& d = dm->Diario;
  // As the books browser leaves it on its expense page.
  d.SetIndexName("FECHA");
  d.SetFilter("Tipo='G'");
  d.SetFilteredProperty(true);
  // Stops on the third row, so that a table merely sent back to its start would be noticed.
  d.First();
  d.Next();
  d.Next();
  const std::string factura = d.FieldByName("Factura")->AsString();
  const TDateTime fecha = d.FieldByName("Fecha")->AsDateTime();
  dm->Clientes.SetFilter("Tipo='P'");
  dm->Clientes.SetFilteredProperty(true);

  CalculaDatos(*dm, Ano());
  EXPECT_EQ(d.IndexName(), "FECHA");
  EXPECT_EQ(d.Filter(), "Tipo='G'");
  EXPECT_TRUE(d.Filtered());
  // Invoice and date together tell whether the cursor is on the row it had before, besides the
  // index and the filter being the same.
  EXPECT_EQ(d.FieldByName("Factura")->AsString(), factura);
  EXPECT_EQ(d.FieldByName("Fecha")->AsDateTime(), fecha);
  EXPECT_EQ(dm->Clientes.Filter(), "Tipo='P'");
  EXPECT_TRUE(dm->Clientes.Filtered());
}

}  // namespace
}  // namespace quarix::app
