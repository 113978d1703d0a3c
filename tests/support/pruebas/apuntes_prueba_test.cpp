// The test company's tools: the loader of book rows from a text table, the
// appenders, and listings printed to PDF read back page by page.
#include "tests/support/apuntes_prueba.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPrinter>

#include "app/books/common/reglas_apunte.h"
#include "platform/ui/printers.h"
#include "tests/support/listado_pdf.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

// Each test runs on its own generated root, so rows loaded by one test never reach another. Diario
// starts without rows, and the count of zero and the First() further down rely on that.
class ApuntesPruebaTest : public RaizPrueba {
 protected:
  // The stored row of the table's only line.
  TValoresApunte Carga(const std::string& linea) {
    EXPECT_EQ(CargaApuntes(*dm, linea), 1);
    // The refresh comes before Last() so that the cursor sees the row just loaded. Last() gives
    // that row as long as it sorts behind the earlier ones; the dates in a test never go back.
    dm->Diario.Refresh();
    dm->Diario.Last();
    return LeeApunte(dm->Diario);
  }
};

// An amount cell reads base/rate/quota/surcharge rate/surcharge quota/deductible mark, and a part
// left empty is worked out or defaulted.
TEST_F(ApuntesPruebaTest, EmptyQuotasAndTotalsFollowTheRulesAndWrittenOnesStay) {
  TValoresApunte v =
      Carga("01/02/2024 | I | R | 5 | 43000001 | IE | E-1 | 333.33/21 | | | /15 | 1 | | VENTA");
  // 333.33 at 21% is 69.9993, rounded to 70.00; 15% withheld is 49.9995, rounded to 50.00; the
  // total is 333.33 + 70.00 - 50.00 = 353.33.
  EXPECT_DOUBLE_EQ(v.CuotaIVA[0], 70.00);
  EXPECT_DOUBLE_EQ(v.CuotaRetencion, 50.00);
  EXPECT_DOUBLE_EQ(v.Total, 353.33);
  EXPECT_EQ(v.Fecha, Fecha(2024, 2, 1));
  EXPECT_EQ(v.Cliente, "43000001");
  EXPECT_EQ(v.Factura, "E-1");
  EXPECT_EQ(v.Concepto, "VENTA");
  EXPECT_EQ(v.ClasedeIVA, 5);

  v = Carga("01/02/2024 | I | R | 5 | 43000001 | IE | E-2 | 333.33/21/69.99 | | | /15");
  EXPECT_DOUBLE_EQ(v.CuotaIVA[0], 69.99);
  EXPECT_DOUBLE_EQ(v.CuotaRetencion, 50.00);
  // The written quota of 69.99 goes into the total: 333.33 + 69.99 - 50.00 = 353.32. The line ends
  // before the activity, which then becomes 1.
  EXPECT_DOUBLE_EQ(v.Total, 353.32);
  EXPECT_EQ(v.Actividad, 1);

  v = Carga(
      "02/02/2024 | G | S | 0 | 40000001 | CO | G-1 | 100/21/21/5.2//N | 50/10 | | | 2 | 999.99");
  // The empty surcharge quota is filled from its rate, 100 at 5.2%. N clears the deductible mark
  // of the first amount; the second has no mark and stays deductible.
  EXPECT_DOUBLE_EQ(v.CuotaRE[0], 5.20);
  EXPECT_FALSE(v.Deducible[0]);
  EXPECT_TRUE(v.Deducible[1]);
  EXPECT_DOUBLE_EQ(v.CuotaIVA[1], 5.00);
  EXPECT_EQ(v.Actividad, 2);
  EXPECT_DOUBLE_EQ(v.Total, 999.99) << "a written total is stored as written";

  // A concept without VAT leaves the bare amount whatever the line says.
  v = Carga("03/02/2024 | G | S | 0 | 40000001 | SS | X-1 | 250/21");
  EXPECT_EQ(v.TipoIVA, "");
  EXPECT_EQ(v.Cliente, "");
  EXPECT_EQ(v.Factura, "");
  EXPECT_EQ(v.IVA[0], 0);
  EXPECT_EQ(v.CuotaIVA[0], 0);
  EXPECT_EQ(v.Total, 250);
  EXPECT_FALSE(v.Deducible[0]);
}

TEST_F(ApuntesPruebaTest, AFaultyLineIsNamedAndNothingOfItIsStored) {
  // Gives the text of the loader's error, or "(nada)" when the table loads, so a missing error
  // shows up as a plain mismatch. Another type of exception is not caught and fails the test.
  const auto error = [&](const std::string& tabla) {
    try {
      CargaApuntes(*dm, tabla);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("(nada)");
  };
  // Comment and blank lines count towards the line number, hence 3 for the first row. The bad
  // amount is written with letters O, not zeros.
  EXPECT_EQ(error("# comentario\n\n01/02/2024 | I | R | 5 | 43000001 | IE | E-1 | 1OO/21\n"),
            "Línea 3 de la tabla de apuntes (01/02/2024 | I | R | 5 | 43000001 | IE | E-1 | "
            "1OO/21): número no válido: '1OO'");
  // These lines stop early, yet the error names the bad date or type, so those cells are checked
  // before the missing ones matter.
  EXPECT_NE(error("31/02/2024 | I").find("fecha no válida: '31/02/2024'"), std::string::npos);
  EXPECT_NE(error("01/02/2024 | X").find("tipo no válido: 'X'"), std::string::npos);
  // S stands in the sixth part, the place where N is accepted above.
  EXPECT_NE(error("01/02/2024 | I | R | 5 | | IE | | 100/21////S").find("marca de deducible"),
            std::string::npos);
  // The data module refuses an issued row of a received class: the loader
  // names the line, and the row is not left half made.
  TDialogScript script;
  script.AnswerMessage("Atención:", "Tipo de IVA erróneo", mrOk);
  EXPECT_NE(error("01/02/2024 | I | R | 3 | 43000001 | IE | E-1 | 100/21").find("no se ha grabado"),
            std::string::npos);
  // Browse state shows that the refused row is no longer being edited. The count also covers the
  // faulty lines before it, since they all went to this same table.
  EXPECT_EQ(dm->Diario.State(), db::dsBrowse);
  dm->Diario.Refresh();
  EXPECT_EQ(dm->Diario.RecordCount(), 0);
}

TEST_F(ApuntesPruebaTest, ClientsAndConceptsTakeTheirTypes) {
  // The type follows the start of the code: 43 gives C with class 5, 40 gives P with class 0, and
  // 123 is refused with an exception.
  AnadeCliente(*dm, "43000001", "ALFA DISTRIBUCIONES SL", "B11111119");
  AnadeCliente(*dm, "40000001", "SUMINISTROS GAMMA SA");
  AnadeConcepto(*dm, "ZZ", "Otros gastos de prueba", "G", false, false);
  ASSERT_TRUE(dm->ConsultaClientes.FindKey({db::Variant(std::string("43000001"))}));
  EXPECT_EQ(dm->ConsultaClientes.FieldByName("TIPO")->AsString(), "C");
  EXPECT_EQ(dm->ConsultaClientes.FieldByName("NIF")->AsString(), "B11111119");
  EXPECT_EQ(dm->ConsultaClientes.FieldByName("ClaseIVA")->AsInteger(), 5);
  ASSERT_TRUE(dm->ConsultaClientes.FindKey({db::Variant(std::string("40000001"))}));
  EXPECT_EQ(dm->ConsultaClientes.FieldByName("TIPO")->AsString(), "P");
  EXPECT_EQ(dm->ConsultaClientes.FieldByName("ClaseIVA")->AsInteger(), 0);
  EXPECT_THROW(AnadeCliente(*dm, "12300001", "MAL"), std::invalid_argument);
  // A concept without VAT makes the loader clear the row.
  const TValoresApunte v = [&] {
    // ZZ was added above without VAT, so 80/21 is stored as a bare 80 instead of 96.80, and the
    // client is dropped.
    CargaApuntes(*dm, "04/02/2024 | G | S | 0 | 40000001 | ZZ | X | 80/21");
    dm->Diario.Refresh();
    dm->Diario.First();
    return LeeApunte(dm->Diario);
  }();
  EXPECT_EQ(v.Total, 80);
  EXPECT_EQ(v.Cliente, "");
}

TEST(ListadoPdf, EachPrintedPageComesBackAsItsText) {
  AseguraAplicacion();
  TempFolder carpeta;
  const std::string pdf = carpeta.path() + "/listado.pdf";
  // The call hands back the service in force until now, which is kept to be restored at the end.
  const TPrinterService antes = SetPrinterService({});
  const std::vector<std::string> paginas = ImprimeListadoPdf(pdf, [] {
    std::unique_ptr<QPrinter> impresora = OpenPrintTarget(QString(), "Listado");
    ASSERT_NE(impresora, nullptr);
    // Declared after the printer, the painter is destroyed first and ends its work while the
    // device still exists.
    QPainter p(impresora.get());
    p.drawText(100, 100, "Listado de Clientes y Proveedores. Datos Generales");
    impresora->newPage();
    p.drawText(100, 100, "BETA CONSULTORES SL");
  });
  ASSERT_EQ(paginas.size(), 2u);
  EXPECT_NE(paginas[0].find("Listado de Clientes y Proveedores. Datos Generales"),
            std::string::npos);
  // Text of the second page must not leak into the first; this tells a split by pages from one run
  // of text.
  EXPECT_EQ(paginas[0].find("BETA"), std::string::npos);
  EXPECT_NE(paginas[1].find("BETA CONSULTORES SL"), std::string::npos);
  // The path is the one used for the two-page print, so pages of an earlier call must not come
  // back.
  EXPECT_TRUE(ImprimeListadoPdf(pdf, [] {}).empty()) << "nothing printed, no pages";
  SetPrinterService(antes);
}

}  // namespace
}  // namespace quarix::app
