// The returns' test kit: the record-line checker, the worked book A as
// written, and the amortization-plan and stock rows.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

#include "app/data/centimos.h"
#include "app/taxes/soporte/filas_impuestos.h"
#include "app/taxes/soporte/linea_aeat.h"
#include "raiz_impuestos.h"

namespace quarix::app {
namespace {

using prueba::CompruebaPosiciones;
using prueba::LineasAEAT;

// Checks the kit that the tests of the returns stand on, so that a failure there can be traced to
// the return and not to its tools. The first two tests feed hand-built records to the position
// checker and the line splitter and compare the exact error text. The book test reads a
// tab-separated file through LeeLibro and recomputes its quotas in whole cents. The last test
// stores rows through the row helpers and reads them back through separate table objects.
TEST(LineaAEAT, ReportsTheFirstPositionThatDiffers) {
  // An amount of 100.00 in 17 positions at 156-172, and the same amount
  // one position to the left, as a schema one character short puts it.
  const std::string campo = "00000000000010000";
  // Two characters and 153 spaces fill positions 1-155, so the 17 digits take 156-172 and the X
  // falls on 173.
  const std::string bien = "<T" + std::string(153, ' ') + campo + "X";
  // One space fewer puts the digits at 155-171. The 1 is the 13th digit, so it moves from position
  // 168 to 167, which is where the checker must report it.
  const std::string corrida = "<T" + std::string(152, ' ') + campo + " X";
  const std::vector<std::string> esperado = {"1-2 '<T'", "156-172 '00000000000010000'",
                                             "173-173 'X'"};
  EXPECT_EQ(CompruebaPosiciones(bien, esperado), "");
  EXPECT_EQ(CompruebaPosiciones(corrida, esperado), "position 167: expected '0', found '1'");
  EXPECT_EQ(CompruebaPosiciones("<T", esperado), "position 156: expected '0', found end of line");
  // Texts are Windows-1252 in the record, UTF-8 in the test.
  EXPECT_EQ(CompruebaPosiciones("PE\xD1"
                                "A",
                                {"1-4 'PEÑA'"}),
            "");
  // The Ñ is two bytes in the UTF-8 expectation but counts as one position, so the difference is
  // reported at 3 and the range 1-4 is full.
  EXPECT_EQ(CompruebaPosiciones("PENA", {"1-4 'PEÑA'"}), "position 3: expected 'Ñ', found 'N'");
  // An expectation whose text does not fill its positions is the test's
  // own mistake.
  EXPECT_EQ(CompruebaPosiciones(bien, {"1-3 '<T'"}),
            "bad expectation \"1-3 '<T'\": 2 characters for 3 positions");
  EXPECT_EQ(CompruebaPosiciones(bien, {"3-1 'x'"}), "bad expectation \"3-1 'x'\"");
}

TEST(LineaAEAT, RecordLinesEndInCrLf) {
  std::string error;
  EXPECT_EQ(LineasAEAT("<T1\r\n<T2\r\n", &error), (std::vector<std::string>{"<T1", "<T2"}));
  EXPECT_EQ(error, "");
  // Only the last line breaks the rule here, which shows that the error counts lines from 1.
  LineasAEAT("<T1\r\n<T2\n", &error);
  EXPECT_EQ(error, "line 2 does not end in CR LF");
  LineasAEAT("<T1", &error);
  EXPECT_EQ(error, "line 1 does not end in CR LF");
}

// Book A as the loader reads it: a section's first line names its fields.
std::map<std::string, std::vector<std::map<std::string, std::string>>> LeeLibro(
    const std::string& fichero) {
  // A file that cannot be opened gives an empty map, and the size assertions of the caller then
  // fail.
  std::ifstream in(fichero);
  std::map<std::string, std::vector<std::map<std::string, std::string>>> tablas;
  std::string linea, seccion;
  std::vector<std::string> campos;
  while (std::getline(in, linea)) {
    if (linea.empty() || linea[0] == '#') continue;
    if (linea.front() == '[') {
      // Drops the brackets, so "[Diario]" becomes "Diario". Clearing the fields makes the next
      // line that is neither blank nor a comment the header of the new section.
      seccion = linea.substr(1, linea.size() - 2);
      campos.clear();
      continue;
    }
    std::vector<std::string> celdas;
    std::stringstream s(linea);
    for (std::string c; std::getline(s, c, '\t');) celdas.push_back(c);
    // getline yields no cell after a final tab: "a\tb\t" gives two cells, and the third, empty one
    // is added here.
    if (linea.back() == '\t') celdas.emplace_back();
    if (campos.empty()) {
      campos = celdas;
      continue;
    }
    EXPECT_EQ(celdas.size(), campos.size()) << linea;
    std::map<std::string, std::string> fila;
    // Bounded by both sizes, so a row of the wrong length is reported above without reading past
    // either vector.
    for (std::size_t i = 0; i < campos.size() && i < celdas.size(); ++i)
      fila[campos[i]] = celdas[i];
    tablas[seccion].push_back(fila);
  }
  return tablas;
}

double Numero(const std::string& s) { return s.empty() ? 0 : std::stod(s); }

TEST(LibroA, QuotasAreTheirBasesAtTheirRatesToTheCent) {
  auto libro = LeeLibro(std::string(QUINTARAL_TEST_DIR) + "/../books/libro_a.txt");
  ASSERT_EQ(libro["Empresa"].size(), 1u);
  EXPECT_EQ(libro["Empresa"][0]["NOMBRE"], "Ana Peña Ruiz");
  EXPECT_EQ(libro["Empresa"][0]["IBANCobros"], "ES77");
  const auto& diario = libro["Diario"];
  ASSERT_EQ(diario.size(), 11u);
  std::map<std::string, TCentimos> cuotas;
  std::string anterior;
  for (const auto& f : diario) {
    SCOPED_TRACE(f.at("Fecha") + " " + f.at("Factura"));
    // Turns dd/mm/yyyy into yyyymmdd, so that comparing strings compares dates: "30/04/2012"
    // becomes "20120430".
    const std::string fecha =
        f.at("Fecha").substr(6) + f.at("Fecha").substr(3, 2) + f.at("Fecha").substr(0, 2);
    EXPECT_LE(anterior, fecha);  // in date order
    anterior = fecha;
    EXPECT_EQ(f.at("TipoIVA") == "R", f.at("Tipo") == "I");
    for (const char* n : {"1", "2", "3"}) {
      const std::string linea(n);
      if (f.at("Base" + linea).empty()) continue;
      const double base = Numero(f.at("Base" + linea));
      // Both sides are rounded to cents before comparing, since the product of doubles need not
      // equal the written quota exactly.
      EXPECT_EQ(Centimos(base * Numero(f.at("IVA" + linea)) / 100, "EUR"),
                Centimos(Numero(f.at("CuotaIVA" + linea)), "EUR"));
      EXPECT_EQ(Centimos(base * Numero(f.at("RE" + linea)) / 100, "EUR"),
                Centimos(Numero(f.at("CuotaRE" + linea)), "EUR"));
      // Quotas not marked deductible go under the class with a "-" added, which keeps the 5.00 of
      // "S-" out of the "S" total.
      const std::string clave = f.at("TipoIVA") + (f.at("Deducible" + linea) == "true" ? "" : "-");
      cuotas[clave] += Centimos(Numero(f.at("CuotaIVA" + linea)), "EUR");
      cuotas["RE"] += Centimos(Numero(f.at("CuotaRE" + linea)), "EUR");
    }
  }
  // What the returns' tests count on.
  EXPECT_EQ(cuotas["R"], 57200);
  EXPECT_EQ(cuotas["S"], 49800);
  EXPECT_EQ(cuotas["S-"], 500);
  EXPECT_EQ(cuotas["RE"], 2080);
}

class FilasImpuestosTest : public prueba::RaizImpuestos {};

TEST_F(FilasImpuestosTest, AmortizationPlanAndStockRowsAreStored) {
  prueba::TFilaAmortizacion a;
  a.codigo = 7;
  a.ano = 2012;
  a.porcentaje = 25;
  a.importe = 250;
  a.acumulado = 250;
  // The third amount must come back in A3T and the fourth day count in D4T. The four amounts add
  // up to the year's 250, and the days to the 366 of 2012.
  a.trimestres = {62.5, 62.5, 62.5, 62.5};
  a.diasTrimestre = {91, 91, 92, 92};
  prueba::AnadeAmortizacion(*dm, a);
  TQuarixTable t;
  t.SetDatabaseName(dm->RutaEmpresa);
  t.SetTableName("Amortizaciones");
  t.Open();
  ASSERT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("Codigo")->AsInteger(), 7);
  EXPECT_EQ(t.FieldByName("A3T")->AsFloat(), 62.5);
  EXPECT_EQ(t.FieldByName("D4T")->AsInteger(), 92);
  t.Close();

  prueba::TExistencias e;
  e.iniciales = 1000;
  e.trimestres = {1100, 900, 950};
  e.finales = 800.25;
  // Activity 2 has its own columns, ending in 2: the second quarter's 900 is read from A2T2, while
  // Finales, without the suffix, must stay at zero.
  prueba::FijaExistencias(*dm, 2, e);
  TQuarixTable x;
  x.SetDatabaseName(dm->RutaEmpresa);
  x.SetTableName("Existencias");
  x.Open();
  ASSERT_EQ(x.RecordCount(), 1);
  EXPECT_EQ(x.FieldByName("Iniciales2")->AsFloat(), 1000);
  EXPECT_EQ(x.FieldByName("A2T2")->AsFloat(), 900);
  EXPECT_EQ(x.FieldByName("Finales2")->AsFloat(), 800.25);
  EXPECT_EQ(x.FieldByName("Finales")->AsFloat(), 0);  // activity 1 untouched
}

}  // namespace
}  // namespace quarix::app
