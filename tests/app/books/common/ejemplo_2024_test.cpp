// The sample year of the books' tests: 42 rows that keep every rule, with
// the sums of the four books that the later books and returns rely on.
#include <gtest/gtest.h>

#include "app/books/common/comprueba_apunte.h"
#include "platform/db/rounding.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Loads the sample year and a generated year into the book and checks that their rows keep the
// rules and add up to known sums. One filtered pass gathers a row count and four sums, which are
// compared in a single step. The sums are integers in ten-thousandths, so equality is exact. A new
// or changed sample row means working out the expected figures here again.
struct TSumasLibro {
  int filas = 0;
  TCurrency bases = 0, iva = 0, retenciones = 0, totales = 0;
  bool operator==(const TSumasLibro&) const = default;
};

std::ostream& operator<<(std::ostream& o, const TSumasLibro& s) {
  return o << s.filas << " rows, bases " << s.bases << ", VAT " << s.iva << ", withholdings "
           << s.retenciones << ", totals " << s.totales << " (ten-thousandths)";
}

// Rounds to whole cents first and then scales to ten-thousandths: 4231.50 becomes 423150 and then
// 42315000. Adding 0.5 before the cut rounds correctly only for amounts that are not negative.
constexpr TCurrency E(double euros) { return static_cast<TCurrency>(euros * 100 + 0.5) * 100; }

class Ejemplo2024Test : public RaizPrueba {
 protected:
  TSumasLibro Sumas(const std::string& filtro) {
    // A table object of its own reads the book, so the filter and the current row of the data
    // module's table are not disturbed.
    TQuarixTable t;
    t.SetDatabaseName(dm->RutaEmpresa);
    t.SetTableName("Diario");
    t.SetFilter(filtro);
    t.SetFilteredProperty(true);
    t.Open();
    TSumasLibro s;
    for (t.First(); !t.Eof(); t.Next()) {
      ++s.filas;
      // A row has up to three VAT lines, and all three go into the same sums. The withholding and
      // the total exist once per row and are added outside this loop.
      for (const char* n : {"1", "2", "3"}) {
        s.bases += t.FieldByName(std::string("Base") + n)->AsCurrency().scaled;
        s.iva += t.FieldByName(std::string("CuotaIVA") + n)->AsCurrency().scaled;
      }
      s.retenciones += t.FieldByName("CuotaRetencion")->AsCurrency().scaled;
      s.totales += t.FieldByName("Total")->AsCurrency().scaled;
    }
    return s;
  }
};

TEST_F(Ejemplo2024Test, LoadsFortyTwoRowsThatKeepTheRulesWithTheBooksSums) {
  CargaEjemplo2024(*dm);
  dm->Diario.Refresh();
  EXPECT_EQ(dm->Diario.RecordCount(), 42);
  const std::vector<TFalloDiario> fallos = CompruebaDiario(*dm);
  EXPECT_TRUE(fallos.empty()) << DescribeFallos(fallos);

  // The figures can be checked against each other: 20150 + 4231.50 - 1200 = 23181.50 for the
  // incomes, and 7800 + 1008 = 8808 for the expenses. With 17 and 24 rows, one of the 42 is in
  // neither group.
  EXPECT_EQ(Sumas("Tipo='I'"), (TSumasLibro{17, E(20150), E(4231.50), E(1200), E(23181.50)}));
  EXPECT_EQ(Sumas("Tipo='G'"), (TSumasLibro{24, E(7800), E(1008), 0, E(8808)}));
  EXPECT_EQ(Sumas("TipoIVA='R'").filas, 17);
  EXPECT_EQ(Sumas("TipoIVA='S'"), (TSumasLibro{13, E(5800), E(1218), 0, E(7018)}));

  // The rows come in date order, and the clients carry what the books show.
  TDateTime antes = 0;
  for (dm->Diario.First(); !dm->Diario.Eof(); dm->Diario.Next()) {
    // Rows of the same day are allowed, so the date may repeat but must not go back.
    EXPECT_GE(dm->Diario.FieldByName("Fecha")->AsDateTime(), antes);
    antes = dm->Diario.FieldByName("Fecha")->AsDateTime();
  }
  ASSERT_TRUE(dm->ConsultaClientes.FindKey({db::Variant(std::string("43000003"))}));
  EXPECT_EQ(dm->ConsultaClientes.FieldByName("NOMBRE")->AsString(), "CARMEN RUIZ");
  EXPECT_EQ(dm->ConsultaClientes.FieldByName("NIF")->AsString(), "");
  ASSERT_TRUE(dm->ConsultaClientes.FindKey({db::Variant(std::string("40000002"))}));
  EXPECT_EQ(dm->ConsultaClientes.FieldByName("TIPO")->AsString(), "P");
}

TEST_F(Ejemplo2024Test, AGeneratedYearOfAnySizeKeepsTheRules) {
  AnadeClientesEjemplo(*dm);
  const std::string tabla = TablaApuntesGenerada(100, 2024);
  EXPECT_EQ(CargaApuntes(*dm, tabla), 100);
  const std::vector<TFalloDiario> fallos = CompruebaDiario(*dm);
  EXPECT_TRUE(fallos.empty()) << DescribeFallos(fallos);
  // Half of the 100 generated rows are incomes, and half of those, 25, carry a withholding.
  // Changing the generator's pattern changes both counts.
  EXPECT_EQ(Sumas("Tipo='I'").filas, 50);
  EXPECT_EQ(Sumas("TipoIVA='R' AND CuotaRetencion>0").filas, 25);
}

}  // namespace
}  // namespace quarix::app
