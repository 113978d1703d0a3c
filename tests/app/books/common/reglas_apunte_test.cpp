// The rules of a book row: the amounts of rule 3 from the helpers and as
// stored after a post through the data module's Diario, the book check of
// rule 1 on posting, and the VAT classes of the shipped tables.
#include "app/books/common/reglas_apunte.h"

#include <gtest/gtest.h>

#include "app/data/centimos.h"
#include "platform/db/db_errors.h"
#include "platform/db/rounding.h"
#include "tests/support/apuntes_prueba.h"
#include "tests/support/raiz_prueba.h"

namespace quarix::app {
namespace {

using namespace prueba;

using ReglasApunteTest = RaizPrueba;

// Checks the amounts, the choice of VAT book, the clearing of rows without VAT and the refusal of
// a wrong VAT class. Most tests fill a plain row of values and call the helpers on it, while
// others also store the row and read it back, so that calculation and storage must agree. The kind
// and the rates have to be set before the book is derived or the amounts are calculated, because
// both are worked out from them. In each case the total is the bases plus VAT and surcharge, less
// the withholding.
struct TCasoImportes {
  const char* nombre;
  const char* moneda;
  std::array<double, 3> base, iva, re;
  double retencion;
  std::array<double, 3> cuotaIVA, cuotaRE;
  double cuotaRetencion, total;
};

TEST_F(ReglasApunteTest, AmountsFollowTheRatesInTheHelpersAndInTheStoredRow) {
  // In the second case the bases make 170, the VAT 26.8 and the surcharge 6, which gives 202.8. In
  // the third, 21% of 333.33 is 69.9993 and 15% is 49.9995, so the quotas round to 70 and 50 and
  // the total is 353.33. Lines left out of the braces are zero.
  const TCasoImportes casos[] = {
      {"one line with withholding", "EUR", {1000}, {21}, {}, 15, {210}, {}, 150, 1060},
      {"three lines with surcharge",
       "EUR",
       {100, 50, 20},
       {21, 10, 4},
       {5.2, 1.4, 0.5},
       0,
       {21, 5, 0.8},
       {5.2, 0.7, 0.1},
       0,
       202.8},
      {"quotas rounded to the cent", "EUR", {333.33}, {21}, {}, 15, {70}, {}, 50, 353.33},
      {"a peseta year", "PTA", {1001}, {16}, {4}, 0, {160}, {40}, 0, 1201},
  };
  for (const TCasoImportes& c : casos) {
    SCOPED_TRACE(c.nombre);
    // Another year is opened only when the currency changes, which happens at the peseta case. The
    // row's date is then taken from the active year, so it falls within the year that is open.
    if (dm->MonedaEjercicio != c.moneda) AbreOtroAno(2001, c.moneda);
    TValoresApunte v;
    v.Fecha = Fecha(std::stoi(dm->EjercicioActivo), 3, 1);
    v.Tipo = "I";
    v.TipoGasto = "IE";
    v.Cliente = "43000001";
    v.Base = c.base;
    v.IVA = c.iva;
    v.RE = c.re;
    v.Retencion = c.retencion;
    v.TipoIVA = LibroIVAApunte(v);
    v.ClasedeIVA = 5;
    CalculaImportes(v, c.moneda);
    // Compares at the precision of the case's currency. The stricter comparison of the total
    // further down shows that the helper really rounds, and does not just come close.
    const auto igual = [&](double a, double b) { return ComparaImportes(a, b, c.moneda) == 0; };
    for (int i = 0; i < 3; ++i) {
      EXPECT_PRED2(igual, v.CuotaIVA[i], c.cuotaIVA[i]) << "line " << i + 1;
      EXPECT_PRED2(igual, v.CuotaRE[i], c.cuotaRE[i]) << "line " << i + 1;
    }
    EXPECT_PRED2(igual, v.CuotaRetencion, c.cuotaRetencion);
    EXPECT_PRED2(igual, v.Total, c.total);
    // Rounded amounts are stored exactly as the year prints them.
    EXPECT_DOUBLE_EQ(v.Total, c.total);

    AnadeApunte(*dm, v);
    dm->Diario.Refresh();
    // Finds the row by its book, which works because each pass deletes its row at the end. A
    // leftover row would be found here in place of the next case's.
    ASSERT_TRUE(Busca(dm->Diario, "TipoIVA", "R"));
    const TValoresApunte leido = LeeApunte(dm->Diario);
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(leido.CuotaIVA[i], c.cuotaIVA[i]);
      EXPECT_DOUBLE_EQ(leido.CuotaRE[i], c.cuotaRE[i]);
    }
    EXPECT_DOUBLE_EQ(leido.CuotaRetencion, c.cuotaRetencion);
    EXPECT_DOUBLE_EQ(leido.Total, c.total);
    dm->Diario.Delete();
  }
}

TEST_F(ReglasApunteTest, TheBookFollowsTheKindAndTheWithholdingKindTheExpense) {
  TValoresApunte v;
  v.Tipo = "I";
  v.IVA = {0, 0, 0};
  EXPECT_FALSE(EsFacturaApunte(v));
  EXPECT_EQ(LibroIVAApunte(v), "") << "an income without VAT is no invoice";
  v.EsFactura = true;
  EXPECT_EQ(LibroIVAApunte(v), "R") << "marked as an invoice";
  v.EsFactura = false;
  v.RE[2] = 0.5;
  EXPECT_EQ(LibroIVAApunte(v), "R") << "a surcharge rate alone makes an invoice";
  v.Tipo = "B";
  EXPECT_EQ(LibroIVAApunte(v), "S");
  v.Tipo = "G";
  EXPECT_EQ(LibroIVAApunte(v), "S");

  EXPECT_FALSE(NecesitaTipoRetencion(v, "EUR"));
  // 0.004 rounds to zero cents, so the amount is judged as the year would print it and not by
  // being different from zero.
  v.CuotaRetencion = 0.004;
  EXPECT_FALSE(NecesitaTipoRetencion(v, "EUR")) << "less than half a cent is no withholding";
  v.CuotaRetencion = 0.01;
  EXPECT_TRUE(NecesitaTipoRetencion(v, "EUR"));
  v.Tipo = "I";
  EXPECT_FALSE(NecesitaTipoRetencion(v, "EUR")) << "incomes carry no kind";
}

TEST_F(ReglasApunteTest, ARowOfAConceptWithoutVatIsClearedToItsAmount) {
  TValoresApunte v;
  v.Tipo = "G";
  v.TipoIVA = "S";
  v.Cliente = "40000001";
  v.Factura = "X-1";
  v.ClasedeIVA = 2;
  v.Base = {250, 10, 5};
  v.IVA = {21, 10, 0};
  v.Retencion = 15;
  v.TipoRetencion = "P";
  // Fills the quotas and the total first, so that the checks below prove they were cleared and not
  // merely never set.
  CalculaImportes(v, "EUR");
  LimpiaApunteSinIVA(v);
  EXPECT_EQ(v.Cliente, "");
  EXPECT_EQ(v.Factura, "");
  EXPECT_EQ(v.TipoIVA, "");
  EXPECT_EQ(v.ClasedeIVA, 0);
  EXPECT_EQ(v.Base, (std::array<double, 3>{250, 0, 0}));
  EXPECT_EQ(v.IVA, (std::array<double, 3>{}));
  EXPECT_EQ(v.CuotaIVA, (std::array<double, 3>{}));
  EXPECT_EQ(v.Retencion, 0);
  EXPECT_EQ(v.CuotaRetencion, 0);
  EXPECT_EQ(v.TipoRetencion, "");
  EXPECT_EQ(v.Deducible, (std::array<bool, 3>{false, false, false}));
  EXPECT_EQ(v.Total, 250);
}

TEST_F(ReglasApunteTest, AnIssuedRowOfAReceivedClassIsRefusedAndStaysInEdit) {
  TValoresApunte v;
  v.Fecha = Fecha(2024, 2, 1);
  v.Tipo = "I";
  v.TipoGasto = "IE";
  v.Base[0] = 100;
  v.IVA[0] = 21;
  v.TipoIVA = "R";
  v.ClasedeIVA = 3;
  CalculaImportes(v, "EUR");
  script.AnswerMessage("Atención:", "Tipo de IVA erróneo", mrOk);
  TQuarixTable& d = dm->Diario;
  d.Append();
  EscribeApunte(d, v);
  // The notice is followed by an abort, which leaves the pending row open. Correcting the class
  // and posting again is enough, and the book ends up with a single row.
  EXPECT_THROW(d.Post(), db::EAbort);
  EXPECT_EQ(d.State(), db::dsInsert) << "the user's values stay in edit";
  EXPECT_EQ(d.FieldByName("ClasedeIVA")->AsInteger(), 3);
  EXPECT_TRUE(script.Pending().isEmpty());
  d.FieldByName("ClasedeIVA")->SetAsInteger(5);
  d.Post();
  d.Refresh();
  EXPECT_EQ(d.RecordCount(), 1);

  // A row that is no invoice is not checked, whatever its class.
  v.TipoIVA = "";
  v.IVA[0] = 0;
  v.ClasedeIVA = 7;
  CalculaImportes(v, "EUR");
  AnadeApunte(*dm, v);
  // Still the one notice from before: class 7 on a row outside the books raised no second one.
  EXPECT_EQ(script.Shown().size(), 1);
}

TEST_F(ReglasApunteTest, StoredAmountsAddUpExactlyThroughTheirCurrencyValue) {
  // In binary, 0.1 + 0.1 + 0.1 - 0.3 leaves a tiny remainder. In ten-thousandths the same sum is
  // 3000 - 3000 = 0. Totals therefore have to be added through the currency value, or have their
  // sign judged after rounding.
  for (const char* importe : {"0.10", "0.10", "0.10", "-0.30"})
    CargaApuntes(*dm, std::string("05/01/2024 | G | | 0 | | SS | | ") + importe);
  double doble = 0;
  TCurrency suma = 0;
  TQuarixTable& d = dm->Diario;
  for (d.First(); !d.Eof(); d.Next()) {
    doble += d.FieldByName("Total")->AsFloat();
    suma += d.FieldByName("Total")->AsCurrency().scaled;
  }
  EXPECT_NE(doble, 0.0) << "binary doubles leave a remainder";
  EXPECT_EQ(suma, 0);
  EXPECT_EQ(Centimos(suma, "EUR"), 0);
  EXPECT_EQ(SignoImporte(doble, "EUR"), 0);
}

TEST_F(ReglasApunteTest, TheShippedVatClassesKeepTheirBooks) {
  TQuarixTable& c = dm->ClasesIVa;
  // The filter is turned off so that the classes of both books are read. Comparing the whole map
  // then also catches a missing or an added class.
  c.SetFilteredProperty(false);
  std::map<int, std::string> libros;
  for (c.First(); !c.Eof(); c.Next())
    libros[c.FieldByName("Codigo")->AsInteger()] = c.FieldByName("TipoIVa")->AsString();
  const std::map<int, std::string> esperados = {{0, "S"}, {1, "S"}, {2, "S"}, {3, "S"}, {4, "S"},
                                                {5, "R"}, {6, "R"}, {7, "R"}, {8, "R"}};
  EXPECT_EQ(libros, esperados);
}

}  // namespace
}  // namespace quarix::app
