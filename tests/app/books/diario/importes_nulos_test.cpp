// Which empty amounts of a book row make it unusable for the returns and
// the listings: those whose line, withholding, total or due date no longer
// adds up with them read as zero. Rows stored in the book's own table, the
// fields emptied there as a repair empties them.
#include "app/data/importes_apunte.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using prueba::Fecha;

class ImportesNulos : public prueba::RaizPrueba {
 protected:
  void SetUp() override {
    RaizPrueba::SetUp();
    prueba::AnadeClientesEjemplo(*dm);
  }
  // The message about row `v` once `nulos` are emptied and `cambios` set
  // on disk; empty when the row passes.
  std::string Comprueba(const TValoresApunte& v, const std::vector<std::string>& nulos,
                        const std::vector<std::pair<std::string, double>>& cambios = {}) {
    EXPECT_EQ(prueba::AnadeApuntes(*dm, {v}), 1);
    TQuarixTable t;
    t.SetDatabaseName(dm->RutaEmpresa);
    t.SetTableName("Diario");
    t.Open();
    EXPECT_TRUE(t.Locate("Factura", db::Variant(v.Factura), 0));
    t.Edit();
    for (const auto& [campo, valor] : cambios) t.FieldByName(campo)->SetAsFloat(valor);
    for (const std::string& campo : nulos) t.FieldByName(campo)->Clear();
    t.Post();
    try {
      CompruebaImportesApunte(t);
    } catch (const EImporteApunte& e) {
      return e.what();
    }
    return {};
  }
};

TEST_F(ImportesNulos, ARepairedRowIsNamedWithItsEmptyFields) {
  const std::string texto =
      Comprueba(prueba::Gasto(Fecha(2024, 10, 2), "40000001", "CO", "C-101", 1000, 21),
                {"Base1", "IVA1", "RE1"});
  EXPECT_EQ(texto,
            "El apunte del 02/10/2024, factura C-101, del libro de gastos (facturas recibidas) "
            "tiene importes vacíos que no cuadran con el resto del apunte (Base1, IVA1, RE1). "
            "Corríjalo en el libro: no se ha calculado nada.");
}

TEST_F(ImportesNulos, EmptyAmountsAreNamedOnlyWhereTheRowNoLongerAddsUp) {
  const auto gasto = [](const char* factura) {
    return prueba::Gasto(Fecha(2024, 5, 6), "40000001", "CO", factura, 1000, 21);
  };
  TValoresApunte alquiler =
      prueba::Gasto(Fecha(2024, 5, 6), "40000001", "CO", "R-1", 1000, 21, 19, "A");
  TValoresApunte vencimiento = gasto("V-1");
  vencimiento.FechaV[0] = Fecha(2024, 6, 6);
  vencimiento.Importe[0] = 1210;
  const struct {
    const char* caso;
    TValoresApunte fila;
    std::vector<std::string> nulos;
    std::vector<std::pair<std::string, double>> cambios;
    const char* nombrados;  // empty: the row passes
  } casos[] = {
      {"a quota without its base", gasto("A"), {"Base1"}, {}, "Base1"},
      {"a quota without its rate", gasto("B"), {"IVA1"}, {}, "IVA1"},
      {"a base and rate without their quota", gasto("C"), {"CuotaIVA1"}, {}, "CuotaIVA1"},
      {"a surcharge quota of a line without surcharge", gasto("D"), {"CuotaRE1"}, {}, ""},
      {"a surcharge rate of a line without surcharge", gasto("E"), {"RE1"}, {}, ""},
      {"an unused line left empty",
       gasto("F"),
       {"Base2", "IVA2", "CuotaIVA2", "RE2", "CuotaRE2"},
       {},
       ""},
      {"a total without lines", gasto("G"), {"Base1", "CuotaIVA1"}, {}, "Base1, CuotaIVA1"},
      {"lines without their total", gasto("H"), {"Total"}, {}, "Total"},
      {"a withholding quota without its rate", alquiler, {"Retencion"}, {}, "Retencion"},
      {"a withholding rate without its quota",
       [&] {
         TValoresApunte r = alquiler;
         r.Factura = "R-2";
         return r;
       }(),
       {"CuotaRetencion"},
       {},
       "CuotaRetencion"},
      {"a withholding quota of a row without withholding", gasto("J"), {"CuotaRetencion"}, {}, ""},
      // What the fields still set contradict on their own was stored so: no
      // value in place of the empty ones would make it add up.
      {"a withholding quota beside a stored zero rate, the bases empty",
       gasto("M"),
       {"Base1", "Base2", "Base3"},
       {{"CuotaIVA1", 0}, {"Total", 0}, {"Retencion", 0}, {"CuotaRetencion", 15}},
       ""},
      {"a due date without its amount", vencimiento, {"Importe1"}, {}, "Importe1"},
      {"an unused due amount left empty", gasto("K"), {"Importe2"}, {}, ""},
      {"a rate of an empty line left alone",
       gasto("L"),
       {"Base2", "CuotaIVA2"},
       {{"IVA2", 21}},
       ""},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::string texto = Comprueba(c.fila, c.nulos, c.cambios);
    if (*c.nombrados == '\0')
      EXPECT_EQ(texto, "");
    else
      EXPECT_NE(texto.find("(" + std::string(c.nombrados) + ")"), std::string::npos) << texto;
  }
}

// Both faults of one row in one sentence, and the advice to repair kept
// for the amount that is not a number.
TEST_F(ImportesNulos, ANumberThatIsNotOneAndAnEmptyQuotaAreNamedTogether) {
  const TValoresApunte v = prueba::Gasto(Fecha(2024, 3, 1), "40000001", "CO", "N-1", 500, 21);
  ASSERT_EQ(prueba::AnadeApuntes(*dm, {v}), 1);
  prueba::ImporteNoNumerico(*dm, "N-1", "Total");
  TQuarixTable t;
  t.SetDatabaseName(dm->RutaEmpresa);
  t.SetTableName("Diario");
  t.Open();
  ASSERT_TRUE(t.Locate("Factura", db::Variant(std::string("N-1")), 0));
  t.Edit();
  t.FieldByName("CuotaIVA1")->Clear();
  t.Post();
  try {
    CompruebaImportesApunte(t);
    ADD_FAILURE() << "the row passed";
  } catch (const EImporteApunte& e) {
    EXPECT_STREQ(e.what(),
                 "El apunte del 01/03/2024, factura N-1, del libro de gastos (facturas recibidas) "
                 "tiene un importe que no es un número (Total) e importes vacíos que no cuadran "
                 "con el resto del apunte (CuotaIVA1). Corríjalo en el libro o repare la tabla "
                 "Diario: no se ha calculado nada.");
  }
}

}  // namespace
}  // namespace quarix::app
