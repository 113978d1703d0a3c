// Model 347's computation over a large book against one plain walk of the
// same book by the index "Cliente": the computation walks the book once
// under its filter, so it should stay within twice the plain walk (target:
// at most 2 times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "app/taxes/mod347/calculo_mod347.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace fs = std::filesystem;
using namespace quarix;
using namespace quarix::app;

namespace {

// Expects a valid date, since the outcome of TryEncodeDate is not checked.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

// Pads the number to five digits: "400" and 1 give "40000001". That is eight characters, well
// within the buffer.
std::string Codigo(const char* prefijo, int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%s%05d", prefijo, n);
  return b;
}

// Builds the whole book in its constructor and removes it from disk in its destructor, so one
// object covers the life of the test data.
struct TLibroGrande {
  fs::path raiz;
  std::unique_ptr<TDM> dm;
  TLibroGrande() {
    // The process id keeps two runs at the same time from sharing a folder.
    raiz = fs::temp_directory_path() / ("mod347-bench-" + std::to_string(::getpid()));
    fs::create_directories(raiz);
    InitializeComponents();
    GeneraRaizDatos(raiz.string(), Fecha(2011, 12, 31));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz.string());
    CreaEmpresaEjemplo(*dm, 2011);
    dm->AbreEmpresa(kEmpresaEjemplo, "2011");
    std::mt19937 rnd(347);
    // 1,000 suppliers and 1,000 clients.
    TQuarixTable c;
    c.SetDatabaseName(dm->RutaEmpresa);
    c.SetTableName("CLIENTES");
    c.Open();
    std::vector<std::string> codigos;
    for (int i = 1; i <= 1000; ++i)
      for (const char* prefijo : {"400", "430"}) {
        const std::string codigo = Codigo(prefijo, i);
        c.Append();
        c.FieldByName("CODIGO")->SetAsString(codigo);
        // The second character tells the two prefixes apart: "400" gives P and "430" gives C. The
        // rows of the book use the same test below.
        c.FieldByName("TIPO")->SetAsString(prefijo[1] == '0' ? "P" : "C");
        c.FieldByName("NOMBRE")->SetAsString("Tercero " + codigo);
        // Derived from the code, so no two parties share a NIF.
        c.FieldByName("NIF")->SetAsString("B" + codigo);
        c.FieldByName("CODPOST")->SetAsString("26001");
        c.Post();
        codigos.push_back(codigo);
      }
    c.Close();
    TQuarixTable d;
    d.SetDatabaseName(dm->RutaEmpresa);
    d.SetTableName("Diario");
    d.Open();
    for (int i = 0; i < 50000; ++i) {
      // 50,000 rows spread over 2,000 codes come to about 25 rows for each party.
      const std::string& codigo = codigos[rnd() % codigos.size()];
      const bool venta = codigo[1] == '3';
      d.Append();
      // Days stop at 28 so that the date exists in every month, February included.
      d.FieldByName("Fecha")->SetAsDateTime(Fecha(2011, 1 + rnd() % 12, 1 + rnd() % 28));
      d.FieldByName("Tipo")->SetAsString(venta ? "I" : (rnd() % 5 == 0 ? "B" : "G"));
      d.FieldByName("TipoIVA")->SetAsString(venta ? "R" : "S");
      d.FieldByName("Cliente")->SetAsString(codigo);
      d.FieldByName("Actividad")->SetAsInteger(1);
      const double base = (rnd() % 100000) / 100.0;
      d.FieldByName("Base1")->SetAsFloat(base);
      d.FieldByName("IVA1")->SetAsFloat(18);
      // The quota follows from the rate stored just above: a base of 200 gives 36.
      d.FieldByName("CuotaIVA1")->SetAsFloat(base * 0.18);
      // Only sales draw this number, and about one in ten of them gets a withholding. The other
      // rows leave the field unset.
      if (venta && rnd() % 10 == 0) d.FieldByName("CuotaRetencion")->SetAsFloat(base * 0.15);
      d.Post();
    }
    d.Close();
  }
  ~TLibroGrande() {
    // The data module is released first, while the components are still initialized and its files
    // still exist. As a plain member it would be destroyed only after this body had removed the
    // folder.
    dm.reset();
    FinalizeComponents();
    fs::remove_all(raiz);
  }
};

// Built on first use, which comes after main has created the application object.
TLibroGrande& Libro() {
  static TLibroGrande l;
  return l;
}

// Returns a separate open table on each call, owned by the caller. The first call also builds the
// book, so it belongs outside a timed loop.
std::unique_ptr<TQuarixTable> Tabla(const char* nombre) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(Libro().dm->RutaEmpresa);
  t->SetTableName(nombre);
  t->Open();
  return t;
}

void BM_RecorridoPorCliente(benchmark::State& state) {
  auto d = Tabla("Diario");
  // Walks in index order, not in the order of insertion, so the rows of one party come together.
  d->SetIndexName("CLIENTE");
  for (auto _ : state) {
    double s = 0;
    for (d->First(); !d->Eof(); d->Next()) s += d->FieldByName("Base1")->AsFloat();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RecorridoPorCliente)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CalculaDatos347(benchmark::State& state) {
  auto diario = Tabla("Diario");
  auto clientes = Tabla("CLIENTES");
  auto mod347 = Tabla("mod347");
  // One calculator and one set of open tables serve all the passes, so opening them is not
  // measured.
  TCalculoMod347 c(Libro().dm->MonedaEjercicio);
  for (auto _ : state) {
    c.CalculaDatos(*Libro().dm, *diario, *clientes, *mod347, 3005.06);
    benchmark::DoNotOptimize(c.TotalA);
  }
  // Read after the last pass. It shows how many parties the computation found, so a run that found
  // none stands out.
  state.counters["declarados"] = c.Personas();
}
BENCHMARK(BM_CalculaDatos347)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Has its own main because the application object must exist before a benchmark builds the book,
// and must stay alive while they run.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Takes the library's own options out of the arguments before the benchmarks start.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
