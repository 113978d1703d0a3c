// Model 390 over book A: the rows by book, code and rate, the codes of the
// book's classes, the surcharge of each book kept apart, and the in-memory
// tables of the computation, which no instance leaves behind.
#include "app/taxes/mod390/calculo_mod390.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "app/data/centimos.h"
#include "app/data/tdm.h"
#include "app/taxes/support/libro_a.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_session.h"
#include "tests/app/taxes/common/raiz_impuestos_prueba.h"
#include "tests/support/apuntes_prueba.h"

namespace quarix::app {
namespace {

// One row of DetalleIVA: book, code, rate, base and quota in cents.
using TFila = std::tuple<std::string, std::string, TCentimos, TCentimos, TCentimos>;

std::vector<std::string> TablasEnMemoria() {
  db::TStrings nombres;
  GetDefaultSession()->GetTableNames("Memory", nombres);
  std::vector<std::string> r;
  for (int i = 0; i < nombres.Count(); ++i) r.push_back(nombres[i]);
  return r;
}

class CalculoMod390Test : public prueba::RaizPrueba {
 protected:
  CalculoMod390Test() : prueba::RaizPrueba(prueba::kRaizImpuestos) {}
  std::vector<TFila> Filas(TCalculoMod390& c) {
    std::vector<TFila> r;
    TQuarixTable& t = c.DetalleIVA;
    for (t.First(); !t.Eof(); t.Next())
      r.emplace_back(t.FieldByName("CLASE")->AsString(), t.FieldByName("CODIGO")->AsString(),
                     Centimos(t.FieldByName("TIPO")->AsFloat(), "EUR"),
                     Centimos(t.FieldByName("BASE")->AsFloat(), "EUR"),
                     Centimos(t.FieldByName("CUOTA")->AsFloat(), "EUR"));
    return r;
  }
  // The whole book through a table component of its own, as the dialog
  // reads it.
  std::vector<TFila> Calcula() {
    TCalculoMod390 c(dm->MonedaEjercicio);
    TQuarixTable d;
    d.SetDatabaseName(dm->RutaEmpresa);
    d.SetTableName("Diario");
    d.SetIndexName("Fecha");
    d.Open();
    c.CalculaDatos(d);
    return Filas(c);
  }
};

TEST_F(CalculoMod390Test, BookAByCodeAndRate) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  const std::vector<TFila> esperado = {
      {"R", "R0", 1800, 125000, 22500},  {"R", "R0", 800, 20000, 1600},
      {"R", "R0", 2100, 90000, 18900},   {"R", "R0", 1000, 30000, 3000},
      {"R", "R0", 400, 10000, 400},      {"R", "R1", 1800, 60000, 10800},
      {"R", "R2", 0, 200000, 0},         {"R", "RE", 520, 40000, 2080},
      {"S", "S0", 1800, 30000, 5400},    {"S", "S0", 2100, 60000, 12600},
      {"S", "S0B", 2100, 100000, 21000}, {"S", "S2", 1800, 60000, 10800},
  };
  EXPECT_EQ(Calcula(), esperado);
}

TEST_F(CalculoMod390Test, TheSurchargeOfEachBookIsARowOfItsOwn) {
  ASSERT_EQ(prueba::CargaLibroA(*dm), 11);
  prueba::CargaApuntes(*dm,
                       "02/10/2012 | G | S | 0 | 40000001 | CO | F-7102 | "
                       "100.00/21/21.00/5.2/5.20 | | | | 1 | | Compra con recargo\n");
  const std::vector<TFila> filas = Calcula();
  const TFila emitido{"R", "RE", 520, 40000, 2080}, recibido{"S", "RE", 520, 10000, 520};
  EXPECT_EQ(std::count(filas.begin(), filas.end(), emitido), 1);
  EXPECT_EQ(std::count(filas.begin(), filas.end(), recibido), 1);
  // The received book's row sits with its book, before S0.
  const auto re = std::find(filas.begin(), filas.end(), recibido);
  ASSERT_NE(re + 1, filas.end());
  EXPECT_EQ(std::get<1>(*(re + 1)), "S0");
  EXPECT_EQ(std::get<1>(*(re - 1)), "RE");
}

TEST_F(CalculoMod390Test, WhatCountsAndWhatIsLeftOut) {
  // Rates of two periods in one year give two rows per code; a zero base
  // is skipped even with a quota, a non-deductible received line adds
  // nothing, 16 and a stored 15.999999999 are one rate, and every activity
  // counts.
  ASSERT_TRUE(prueba::CreaEmpresaLibroA(*dm, 2010));
  prueba::CargaApuntes(
      *dm,
      "10/03/2010 | I | R | 5 | 43000001 | IE | A-1 | 100.00/16/16.00/0/0.00 | "
      "0.00/7/3.00/0/0.00 | | | 1 | | Antes de julio\n"
      "10/08/2010 | I | R | 5 | 43000001 | IE | A-2 | 200.00/18/36.00/0/0.00 | | | | 2 | | "
      "Después de julio\n"
      "11/08/2010 | I | R | 5 | 43000001 | IE | A-3 | 50.00/15.999999999/8.00/0/0.00 | | | | 1 "
      "| | Dieciséis guardado así\n"
      "12/08/2010 | B | S | 0 | 40000002 | BI | B-1 | 300.00/18/54.00/0/0.00 | "
      "40.00/8/3.20/0/0.00/N | | | 1 | | Ordenador\n"
      "13/08/2010 | G | S | 3 | 40000001 | CO | B-2 | 10.00/10/1.00/0/0.00 | | | | 1 | | "
      "Compensación REAGP\n"
      "14/08/2010 | B | S | 3 | 40000001 | BI | B-3 | 20.00/10/2.00/0/0.00 | | | | 1 | | "
      "Compensación REAGP\n");
  const std::vector<TFila> esperado = {
      {"R", "R0", 1600, 15000, 2400},
      {"R", "R0", 1800, 20000, 3600},
      {"S", "S0B", 1800, 30000, 5400},
      {"S", "S3", 1000, 3000, 300},
  };
  EXPECT_EQ(Calcula(), esperado);
}

TEST_F(CalculoMod390Test, CodesOfTheBooksClasses) {
  const std::tuple<const char*, int, const char*, const char*> casos[] = {
      {"R", 5, "I", "R0"},  {"R", 6, "I", "R1"},  {"R", 7, "I", "R2"},  {"R", 8, "I", "R3"},
      {"R", 3, "I", ""},    {"S", 0, "G", "S0"},  {"S", 0, "B", "S0B"}, {"S", 1, "G", "S1"},
      {"S", 1, "B", "S1B"}, {"S", 2, "B", "S2B"}, {"S", 3, "B", "S3"},  {"S", 4, "G", "S4"},
      {"S", 5, "G", ""},    {"", 0, "G", ""},
  };
  for (const auto& [libro, clase, tipo, codigo] : casos)
    EXPECT_EQ(TCalculoMod390::CodigoIVA(libro, clase, tipo), codigo) << libro << clase << tipo;
}

TEST_F(CalculoMod390Test, TheTablesAreTheInstancesOwnAndGoWithIt) {
  const std::vector<std::string> antes = TablasEnMemoria();
  {
    // A table of the plain name, as a failed run could leave, and two
    // instances alive at once.
    TQuarixTable resto;
    resto.SetDatabaseName("Memory");
    resto.SetTableName("IVA");
    resto.FieldDefs().Add("CODIGO", db::ftString, 3);
    resto.CreateTable();
    TCalculoMod390 a("EUR"), b("EUR");
    EXPECT_NE(a.NombreIVA(), b.NombreIVA());
    EXPECT_NE(a.NombreDetalle(), b.NombreDetalle());
    EXPECT_EQ(a.IVA.RecordCount(), 13);
    EXPECT_EQ(b.IVA.RecordCount(), 13);
    a.GrabaIVA("R", "R0", true, 21, 100, 21);
    a.VuelcaDetalle();
    EXPECT_EQ(a.DetalleIVA.RecordCount(), 1);
    EXPECT_EQ(b.DetalleIVA.RecordCount(), 0);
    EXPECT_EQ(a.DetalleIVA.FieldByName("DESCRIPCION")->AsString(), "DEVENGADO EN RÉGIMEN GENERAL");
    resto.DeleteTable();
  }
  // A computation that fails (a table that is not the book) leaves nothing
  // behind either.
  {
    TCalculoMod390 c("EUR");
    TQuarixTable otra;
    otra.SetDatabaseName(dm->RutaEmpresa);
    otra.SetTableName("Conceptos");
    otra.Open();
    EXPECT_ANY_THROW(c.CalculaDatos(otra));
  }
  EXPECT_EQ(TablasEnMemoria(), antes);
}

}  // namespace
}  // namespace quarix::app
