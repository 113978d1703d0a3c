// The year summary of the net income over a large book against one plain
// walk of every book row through a table component: the summary walks the
// book once and the plans four times, so it should stay within a small
// multiple of the walk (target: at most 3 times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "app/taxes/rendimiento/calculo_rendimiento.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace fs = std::filesystem;
using namespace quarix;
using namespace quarix::app;

namespace {

// The result of TryEncodeDate is dropped, so callers must pass real dates; the fill below keeps to
// days 1 to 28, which exist in every month.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

// Builds a throwaway company on disk in the constructor and removes it in the destructor. The
// order counts: the components are initialised before the data module is made, and the company
// must be open before RutaEmpresa is used to reach its tables.
struct TLibroGrande {
  fs::path raiz;
  std::unique_ptr<TDM> dm;
  TLibroGrande() {
    // The process id in the name keeps two runs at the same time out of each other's folder.
    raiz = fs::temp_directory_path() / ("net-income-bench-" + std::to_string(::getpid()));
    fs::create_directories(raiz);
    InitializeComponents();
    GeneraRaizDatos(raiz.string(), Fecha(2011, 12, 31));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz.string());
    CreaEmpresaEjemplo(*dm, 2011);
    dm->AbreEmpresa(kEmpresaEjemplo, "2011");
    // A fixed seed gives the same sequence of numbers at each run, so timings of different runs
    // can be compared.
    std::mt19937 rnd(2011);
    // 20 concepts: the seeded ones and a few more.
    TQuarixTable c;
    c.SetDatabaseName(dm->RutaEmpresa);
    c.SetTableName("Conceptos");
    c.Open();
    for (const char* codigo : {"X1", "X2", "X3"}) {
      c.Append();
      c.FieldByName("Codigo")->SetAsString(codigo);
      c.FieldByName("Descripcion")->SetAsString(std::string("Concepto ") + codigo);
      c.FieldByName("Tipo")->SetAsString("I");
      c.Post();
    }
    // Collected after the extra concepts are posted, so X1 to X3 are among them. They have type
    // "I", so the list cannot be empty and the modulo by its size below is valid.
    std::vector<std::string> codigos;
    for (c.First(); !c.Eof(); c.Next())
      if (c.FieldByName("Tipo")->AsString() != "B")
        codigos.push_back(c.FieldByName("Codigo")->AsString());
    c.Close();
    TQuarixTable d;
    d.SetDatabaseName(dm->RutaEmpresa);
    d.SetTableName("Diario");
    d.Open();
    for (int i = 0; i < 50000; ++i) {
      d.Append();
      const std::string& codigo = codigos[rnd() % codigos.size()];
      d.FieldByName("Fecha")->SetAsDateTime(Fecha(2011, 1 + rnd() % 12, 1 + rnd() % 28));
      d.FieldByName("Tipo")->SetAsString("G");
      d.FieldByName("TipoGasto")->SetAsString(codigo);
      d.FieldByName("Actividad")->SetAsInteger(1);
      // Amounts run from 0.00 to 999.99 in cents: a draw of 12345 becomes 123.45.
      d.FieldByName("Base1")->SetAsFloat((rnd() % 100000) / 100.0);
      d.Post();
    }
    d.Close();
    TQuarixTable b, a;
    b.SetDatabaseName(dm->RutaEmpresa);
    b.SetTableName("Bienes");
    b.Open();
    a.SetDatabaseName(dm->RutaEmpresa);
    a.SetTableName("Amortizaciones");
    a.Open();
    for (int i = 0; i < 200; ++i) {
      b.Append();
      b.FieldByName("Actividad")->SetAsInteger(1);
      b.FieldByName("Descripcion")->SetAsString("BIEN " + std::to_string(i));
      b.Post();
      a.Append();
      // Codigo is read back from the row just posted in Bienes, which ties each amortisation to
      // its asset; b must still stand on that row.
      a.FieldByName("Codigo")->SetAsFloat(b.FieldByName("Codigo")->AsInteger());
      a.FieldByName("Actividad")->SetAsInteger(1);
      a.FieldByName("Ano")->SetAsInteger(2011);
      // Fills A1T to A4T with 25 each, 100 for the year.
      for (int q = 1; q <= 4; ++q) a.FieldByName("A" + std::to_string(q) + "T")->SetAsFloat(25);
      a.Post();
    }
  }
  ~TLibroGrande() {
    // The data module goes before the components are finalised, and the folder last, once nothing
    // should hold its files.
    dm.reset();
    FinalizeComponents();
    fs::remove_all(raiz);
  }
};

// The book is built on the first call and shared by both benchmarks, so it is filled once per
// process.
TLibroGrande& Libro() {
  static TLibroGrande l;
  return l;
}

// Opens a table of its own at each call, so the time of the open counts as part of the walk. The
// sum is returned so that the reads have a result the compiler must keep.
double Recorrido() {
  TQuarixTable d;
  d.SetDatabaseName(Libro().dm->RutaEmpresa);
  d.SetTableName("Diario");
  d.SetIndexName("TIPOGASTO");
  d.Open();
  double s = 0;
  for (d.First(); !d.Eof(); d.Next()) s += d.FieldByName("Base1")->AsFloat();
  return s;
}

void BM_RecorridoDiario(benchmark::State& state) {
  // Called before the loop so that building the book is not timed.
  Libro();
  for (auto _ : state) benchmark::DoNotOptimize(Recorrido());
}
BENCHMARK(BM_RecorridoDiario)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResumenAnual(benchmark::State& state) {
  Libro();
  // Libro() has to come first, because these arguments are read through DM. The calculator is made
  // once, outside the timing, and calculates the year again at each iteration.
  TCalculoRendimiento r(DM->EjercicioAbierto(), DM->Existencias);
  for (auto _ : state) {
    r.CalculaRendimientoAnual();
    benchmark::DoNotOptimize(r.RendimientoNeto);
  }
}
BENCHMARK(BM_ResumenAnual)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
