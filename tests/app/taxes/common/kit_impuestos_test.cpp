// The returns' test kit: the record-line checker, the worked book A as
// loaded, and the amortization-plan and stock rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/data/centimos.h"
#include "app/taxes/support/filas_impuestos.h"
#include "app/taxes/support/libro_a.h"
#include "app/taxes/support/linea_aeat.h"
#include "platform/db/format_routines.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"

namespace quarix::app {
namespace {

using prueba::CompruebaPosiciones;
using prueba::LineasAEAT;

TEST(LineaAEAT, ReportsTheFirstPositionThatDiffers) {
  // An amount of 100.00 in 17 positions at 156-172, and the same amount
  // one position to the left, as a schema one character short puts it.
  const std::string campo = "00000000000010000";
  const std::string bien = "<T" + std::string(153, ' ') + campo + "X";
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
  LineasAEAT("<T1\r\n<T2\n", &error);
  EXPECT_EQ(error, "line 2 does not end in CR LF");
  LineasAEAT("<T1", &error);
  EXPECT_EQ(error, "line 1 does not end in CR LF");
}

class LibroATest : public prueba::RaizPrueba {
 protected:
  LibroATest() : prueba::RaizPrueba(prueba::kRaizImpuestos) {}
};

// Book A as stored: each row read back through a table component of its
// own, in date order, with the quotas as the book writes them.
TEST_F(LibroATest, LoadsIntoItsCompanyYearWithTheQuotasAsWritten) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  dm->ReposicionaEmpresaActiva();
  TQuarixTable& e = dm->Empresas;
  EXPECT_EQ(e.FieldByName("NOMBRE")->AsString(), "Ana Peña Ruiz");
  EXPECT_EQ(e.FieldByName("NIF")->AsString(), "12345678Z");
  EXPECT_EQ(e.FieldByName("LOCALIDAD")->AsString(), "Logroño");
  EXPECT_EQ(e.FieldByName("FormaPago")->AsInteger(), 1);
  EXPECT_EQ(e.FieldByName("CCCPago")->AsString(), "1234-5678-06-1234567890");
  EXPECT_EQ(e.FieldByName("IBANPagos")->AsString(), "ES68");
  EXPECT_EQ(e.FieldByName("CCCCobro")->AsString(), "0049-1500-01-2810123456");
  EXPECT_EQ(e.FieldByName("IBANCobros")->AsString(), "ES77");
  EXPECT_EQ(dm->EjercicioActivo, "2012");

  struct Fila {
    const char* fecha;
    const char* tipo;
    const char* libro;
    int clase;
    // base, VAT %, VAT quota, surcharge %, surcharge quota, deductible of
    // lines 1 to 3, in cents and hundredths of a percent
    std::array<std::array<TCentimos, 6>, 3> lineas;
  };
  const Fila esperadas[] = {
      {"30/06/12", "I", "R", 5, {{{10000, 1800, 1800, 0, 0, 1}}}},
      {"05/07/12", "G", "S", 0, {{{30000, 1800, 5400, 0, 0, 1}}}},
      {"15/07/12", "I", "R", 5, {{{115000, 1800, 20700, 0, 0, 1}, {20000, 800, 1600, 0, 0, 1}}}},
      {"10/08/12", "I", "R", 6, {{{60000, 1800, 10800, 0, 0, 1}}}},
      {"10/08/12", "G", "S", 2, {{{60000, 1800, 10800, 0, 0, 1}}}},
      {"28/08/12", "I", "R", 7, {{{200000, 0, 0, 0, 0, 1}}}},
      {"12/09/12", "B", "S", 0, {{{100000, 2100, 21000, 0, 0, 1}}}},
      {"14/09/12", "G", "S", 0, {{{10000, 2100, 2100, 0, 0, 1}, {5000, 1000, 500, 0, 0, 0}}}},
      {"20/09/12",
       "I",
       "R",
       5,
       {{{50000, 2100, 10500, 0, 0, 1}, {30000, 1000, 3000, 0, 0, 1}, {10000, 400, 400, 0, 0, 1}}}},
      {"25/09/12", "I", "R", 5, {{{40000, 2100, 8400, 520, 2080, 1}}}},
      {"01/10/12", "G", "S", 0, {{{50000, 2100, 10500, 0, 0, 1}}}},
  };
  TQuarixTable t;
  t.SetDatabaseName(dm->RutaEmpresa);
  t.SetTableName("Diario");
  t.SetIndexName("Fecha");
  t.Open();
  ASSERT_EQ(t.RecordCount(), 11);
  // Rows of one day come in the order of the index, not of the text.
  std::vector<std::string> leidas, previstas;
  for (t.First(); !t.Eof(); t.Next()) {
    std::string f = db::DateToStr(t.FieldByName("Fecha")->AsDateTime()) + " " +
                    t.FieldByName("Tipo")->AsString() + " " + t.FieldByName("TipoIVA")->AsString() +
                    " " + std::to_string(t.FieldByName("ClasedeIVA")->AsInteger());
    for (int i = 1; i <= 3; ++i) {
      const std::string n = std::to_string(i);
      for (const char* c : {"Base", "IVA", "CuotaIVA", "RE", "CuotaRE"})
        f += " " + std::to_string(Centimos(t.FieldByName(c + n)->AsFloat(), "EUR"));
      const bool usada = t.FieldByName("Base" + n)->AsFloat() != 0;
      f += usada ? (t.FieldByName("Deducible" + n)->AsBoolean() ? " D" : " N") : " -";
    }
    leidas.push_back(f);
  }
  t.Close();
  for (const Fila& e : esperadas) {
    std::string f =
        std::string(e.fecha) + " " + e.tipo + " " + e.libro + " " + std::to_string(e.clase);
    for (const auto& l : e.lineas) {
      for (int k = 0; k < 5; ++k) f += " " + std::to_string(l[k]);
      f += l[0] != 0 ? (l[5] ? " D" : " N") : " -";
    }
    previstas.push_back(f);
  }
  std::sort(leidas.begin(), leidas.end());
  std::sort(previstas.begin(), previstas.end());
  EXPECT_EQ(leidas, previstas);
}

class FilasImpuestosTest : public prueba::RaizPrueba {
 protected:
  FilasImpuestosTest() : prueba::RaizPrueba(prueba::kRaizImpuestos) {}
};

TEST_F(FilasImpuestosTest, AmortizationPlanAndStockRowsAreStored) {
  prueba::TFilaAmortizacion a;
  a.codigo = 7;
  a.ano = 2012;
  a.porcentaje = 25;
  a.importe = 250;
  a.acumulado = 250;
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
