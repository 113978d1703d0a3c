// Model 303's computation of a quarter over a year of 50,000 book rows,
// against two plain filtered walks of the same table (received rows, then
// issued rows) through a table component, which is the least any
// computation of the quarter must read. Target: the computation takes at
// most 2.5 times the two walks.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdlib>
#include <memory>
#include <random>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "app/taxes/mod303/calculo_mod303.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "tests/engine/core/temp_folder.h"
#include "platform/db/field.h"
#include "tests/support/apuntes_prueba.h"

namespace {

using namespace quarix;
using namespace quarix::app;

// Even rows are issued and odd ones received, so each of the two filtered walks visits 25,000
// rows.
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

// Builds the book on the first call and returns the same one afterwards. The order matters: the
// application object and the components come first, then the data root, the data module and the
// open company, and only then the rows.
TAno& Ano() {
  static TAno* ano = [] {
    // QCoreApplication keeps references to argc and argv, so they must outlive this lambda; hence
    // the statics.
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
    // A fixed seed gives the same book on every run, so timings can be compared.
    std::mt19937 rnd(2012);
    const double tipos[] = {4, 10, 21};
    for (int i = 0; i < kFilas; ++i) {
      TValoresApunte v;
      const bool emitida = i % 2 == 0;
      // 2012 is a leap year: offsets 0 to 365 reach from 1 January to 31 December.
      v.Fecha = Dia(2012, 1, 1) + static_cast<int>(rnd() % 366);
      v.Tipo = emitida ? "I" : (i % 7 == 0 ? "B" : "G");
      v.TipoIVA = emitida ? "R" : "S";
      v.ClasedeIVA = emitida ? (i % 20 == 0 ? 6 : 5) : static_cast<int>(rnd() % 3);
      v.Cliente = emitida ? "43000001" : "40000001";
      v.TipoGasto = emitida ? "IE" : "CO";
      v.Factura = std::to_string(i);
      for (int l = 0; l < 2; ++l) {
        // Gives bases from 10.00 to 1009.99, so no line is empty.
        v.Base[l] = 10 + static_cast<int>(rnd() % 100000) / 100.0;
        v.IVA[l] = tipos[rnd() % 3];
      }
      // Called once both lines have their base and rate, and before the row is stored.
      CalculaImportes(v, "EUR");
      prueba::AnadeApunte(*a->dm, v);
    }
    return a;
  }();
  return *ano;
}

// One table serves both benchmarks. It is opened on the first call only, so whatever one benchmark
// leaves set on it, the next one starts with.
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

void BM_DosRecorridos(benchmark::State& state) {
  TAno& a = Ano();
  TQuarixTable& t = Tabla(a);
  for (auto _ : state) {
    double suma = 0;
    for (const char* filtro : {"Tipoiva='S'", "Tipoiva='R'"}) {
      // The filter is switched off while its text changes and then on again, so each walk runs
      // under its own condition.
      t.SetFilteredProperty(false);
      t.SetFilter(filtro);
      t.SetFilteredProperty(true);
      for (t.First(); !t.Eof(); t.Next()) suma += t.FieldByName("Fecha")->AsDateTime();
    }
    benchmark::DoNotOptimize(suma);
  }
}

void BM_CalculaDatos(benchmark::State& state) {
  TAno& a = Ano();
  TQuarixTable& t = Tabla(a);
  for (auto _ : state) {
    // Created inside the loop, so no totals carry over from one pass to the next.
    TCalculoMod303 c("EUR");
    c.CalculaDatos(t, 3);
    benchmark::DoNotOptimize(c.Resultado);
  }
}

BENCHMARK(BM_DosRecorridos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CalculaDatos)->Unit(benchmark::kMillisecond);

}  // namespace
