// Model 390's computation of the whole year over 50,000 book rows with five
// VAT rates, against one plain walk of the same table through a table
// component, which is the least the summary must read. Target: the
// computation takes at most 3 times the walk.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <random>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "app/taxes/mod390/calculo_mod390.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "tests/engine/core/temp_folder.h"
#include "tests/support/apuntes_prueba.h"

namespace {

using namespace quarix;
using namespace quarix::app;

// Half of the rows are issued and half received, by the parity of the row number.
constexpr int kFilas = 50000;

struct TAno {
  TempFolder carpeta;
  std::unique_ptr<TDM> dm;
};

// Expects a valid date, since the outcome of TryEncodeDate is not checked.
TDateTime Dia(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

// Prepares the book once, on the first call, and hands the same one to both benchmarks. They call
// it before their loops, so the preparation is not timed.
TAno& Ano() {
  static TAno* ano = [] {
    // Static because QCoreApplication keeps references to these after the lambda returns.
    static int argc = 1;
    static char nombre[] = "bench";
    static char* argv[] = {nombre, nullptr};
    new QCoreApplication(argc, argv);
    InitializeComponents();
    auto* a = new TAno;
    const std::string raiz = a->carpeta.path() + "/Datos";
    GeneraRaizDatos(raiz, Dia(2012, 12, 31));
    a->dm = std::make_unique<TDM>();
    a->dm->DataModuleCreate(raiz);
    CreaEmpresaEjemplo(*a->dm, 2012);
    a->dm->AbreEmpresa(kEmpresaEjemplo, "2012");
    prueba::AnadeCliente(*a->dm, "43000001", "CLIENTE", "B26000001");
    prueba::AnadeCliente(*a->dm, "40000001", "PROVEEDOR", "B26000003");
    // The seed is fixed, so every run computes over the same rows. Adding or removing a draw in
    // the loop changes all the values that follow it.
    std::mt19937 rnd(2012);
    // The rates of 2012: those of before September and those after.
    const double tipos[] = {4, 8, 18, 10, 21};
    for (int i = 0; i < kFilas; ++i) {
      TValoresApunte v;
      const bool emitida = i % 2 == 0;
      v.Fecha = Dia(2012, 1, 1) + static_cast<int>(rnd() % 366);
      v.Tipo = emitida ? "I" : (i % 7 == 0 ? "B" : "G");
      v.TipoIVA = emitida ? "R" : "S";
      // Issued rows take the classes 5 to 8 and received rows 0 to 4, which spreads the book over
      // more cases of the summary.
      v.ClasedeIVA = emitida ? 5 + static_cast<int>(rnd() % 4) : static_cast<int>(rnd() % 5);
      v.Cliente = emitida ? "43000001" : "40000001";
      v.TipoGasto = emitida ? "IE" : "CO";
      v.Factura = std::to_string(i);
      for (int l = 0; l < 2; ++l) {
        v.Base[l] = 10 + static_cast<int>(rnd() % 100000) / 100.0;
        // The divisor must match the number of rates in tipos: a larger one would read past the
        // array, a smaller one would leave rates unused.
        v.IVA[l] = tipos[rnd() % 5];
        // About one line in ten is marked as not deductible, drawn separately for each line.
        v.Deducible[l] = rnd() % 10 != 0;
      }
      // Rows 0, 10, 20 and so on, 5,000 in all, carry this value on their first line only. It has
      // to be set before CalculaImportes runs.
      if (emitida && i % 10 == 0) v.RE[0] = 5.2;
      CalculaImportes(v, "EUR");
      prueba::AnadeApunte(*a->dm, v);
    }
    return a;
  }();
  return *ano;
}

// Opened once and then shared, with the index chosen after opening. Later calls find it active and
// return it as it was left.
TQuarixTable& Tabla(TAno& a) {
  static TQuarixTable t;
  if (!t.Active()) {
    t.SetDatabaseName(a.dm->RutaEmpresa);
    t.SetTableName("Diario");
    t.Open();
    t.SetIndexName("Fecha");
  }
  return t;
}

void BM_Recorrido(benchmark::State& state) {
  TAno& a = Ano();
  TQuarixTable& t = Tabla(a);
  for (auto _ : state) {
    double suma = 0;
    t.SetFilteredProperty(false);
    // A single condition accepts both kinds of row, so one walk covers the whole book.
    t.SetFilter("Tipoiva='S' or Tipoiva='R'");
    t.SetFilteredProperty(true);
    for (t.First(); !t.Eof(); t.Next()) suma += t.FieldByName("Fecha")->AsDateTime();
    benchmark::DoNotOptimize(suma);
  }
}

void BM_CalculaDatos(benchmark::State& state) {
  TAno& a = Ano();
  TQuarixTable& t = Tabla(a);
  // Kept across passes, unlike the table walk's sum, so CalculaDatos runs repeatedly on the same
  // object.
  TCalculoMod390 c("EUR");
  for (auto _ : state) {
    c.CalculaDatos(t);
    benchmark::DoNotOptimize(c.DetalleIVA.RecordCount());
  }
}

BENCHMARK(BM_Recorrido)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculaDatos)->Unit(benchmark::kMillisecond);

}  // namespace
