// The balance windows' rebuild and the cash-flow calculation over a large
// book, each against one plain walk of the same book through a table
// component: the concept balances over 100 concepts, the client balances
// over 500 clients and suppliers, and the projection of 100,000 entries
// with two due dates each. Target: each within 4 times the walk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/books/analisis/calculo_cash_flow.h"
#include "app/books/saldos/tabla_saldos.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"

namespace fs = std::filesystem;
using namespace quarix;
using namespace quarix::app;

namespace {

constexpr int kFilas = 100000;
// Codes are a letter and a digit, so only 26 x 10 = 260 exist; with a larger count the loop that
// fills Conceptos would never end.
constexpr int kConceptos = 100;
constexpr int kClientes = 500;

// For valid dates only: the result of the conversion is dropped, so a wrong date goes unreported.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

// Pads with zeros on the left: Codigo(7, 5) gives 00007. The number must not be negative nor have
// more digits than ancho, or the unsigned subtraction wraps round and the string constructor
// throws.
std::string Codigo(int n, int ancho) {
  std::string s = std::to_string(n);
  return std::string(ancho - s.size(), '0') + s;
}

// Builds the data root, the sample company and its filled tables once; the benchmarks then only
// read the book.
struct TLibroGrande {
  fs::path raiz;
  std::unique_ptr<TDM> dm;
  TLibroGrande() {
    raiz = fs::temp_directory_path() / ("balances-bench-" + std::to_string(::getpid()));
    fs::create_directories(raiz);
    InitializeComponents();
    GeneraRaizDatos(raiz.string(), Fecha(2024, 12, 31));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz.string());
    CreaEmpresaEjemplo(*dm, 2024);
    // The company is opened before any table below, since each takes its folder from RutaEmpresa.
    dm->AbreEmpresa(kEmpresaEjemplo, "2024");
    std::mt19937 rnd(2024);
    TQuarixTable c;
    c.SetDatabaseName(dm->RutaEmpresa);
    c.SetTableName("Conceptos");
    c.Open();
    // Counts the table's records, not the passes: rows already there count towards the 100, and a
    // repeated code adds nothing and is drawn again.
    while (c.RecordCount() < kConceptos) {
      const std::string codigo{static_cast<char>('A' + rnd() % 26),
                               static_cast<char>('0' + rnd() % 10)};
      if (c.Locate("Codigo", db::Variant(codigo), {})) continue;
      c.Append();
      c.FieldByName("Codigo")->SetAsString(codigo);
      c.FieldByName("Descripcion")->SetAsString("Concepto " + codigo);
      c.FieldByName("Tipo")->SetAsString(rnd() % 2 ? "I" : "G");
      c.Post();
    }
    // Read back from the table rather than gathered while appending, so that concepts it already
    // held are used by the entries too.
    std::vector<std::string> conceptos;
    for (c.First(); !c.Eof(); c.Next()) conceptos.push_back(c.FieldByName("Codigo")->AsString());
    c.Close();
    TQuarixTable k;
    k.SetDatabaseName(dm->RutaEmpresa);
    k.SetTableName("CLIENTES");
    k.Open();
    std::vector<std::string> clientes;
    for (int i = 0; i < kClientes; ++i) {
      // One in five is a supplier: i = 0 gives 40000001 and i = 1 gives 43000002, in all 100
      // suppliers and 400 clients. The running number keeps every code different.
      const bool proveedor = i % 5 == 0;
      const std::string codigo = (proveedor ? "400" : "430") + Codigo(i + 1, 5);
      k.Append();
      k.FieldByName("CODIGO")->SetAsString(codigo);
      k.FieldByName("NOMBRE")->SetAsString("TERCERO " + Codigo(i + 1, 5));
      k.FieldByName("Tipo")->SetAsString(proveedor ? "P" : "C");
      k.Post();
      clientes.push_back(codigo);
    }
    k.Close();
    TQuarixTable d;
    d.SetDatabaseName(dm->RutaEmpresa);
    d.SetTableName("Diario");
    d.Open();
    for (int i = 0; i < kFilas; ++i) {
      d.Append();
      // Days stop at 28 so that the date exists in every month.
      const int mes = 1 + rnd() % 12, dia = 1 + rnd() % 28;
      // From 0.00 to 999.99: a draw of 12345 becomes 123.45.
      const double base = (rnd() % 100000) / 100.0;
      d.FieldByName("Fecha")->SetAsDateTime(Fecha(2024, mes, dia));
      d.FieldByName("Tipo")->SetAsString(rnd() % 2 ? "I" : "G");
      d.FieldByName("TipoGasto")->SetAsString(conceptos[rnd() % conceptos.size()]);
      d.FieldByName("Cliente")->SetAsString(clientes[rnd() % clientes.size()]);
      d.FieldByName("Actividad")->SetAsInteger(1);
      d.FieldByName("Base1")->SetAsFloat(base);
      d.FieldByName("Total")->SetAsFloat(base);
      // The first half falls due on the entry's own date, the second on a random day of 2024,
      // which may come before it.
      d.FieldByName("Fecha1")->SetAsDateTime(Fecha(2024, mes, dia));
      d.FieldByName("Importe1")->SetAsFloat(base / 2);
      d.FieldByName("Fecha2")->SetAsDateTime(Fecha(2024, 1 + rnd() % 12, 1 + rnd() % 28));
      d.FieldByName("Importe2")->SetAsFloat(base / 2);
      d.Post();
    }
    d.Close();
  }
  ~TLibroGrande() {
    // The data module goes before the components it works with are finalized, and the files go
    // last, once nothing uses them.
    dm.reset();
    FinalizeComponents();
    fs::remove_all(raiz);
  }
};

// Built on the first call, which comes from a benchmark and so after main has made the application
// that the data module needs.
TLibroGrande& Libro() {
  static TLibroGrande l;
  return l;
}

// Each benchmark opens its tables before its timed loop, so neither building the book nor opening
// a table is measured. The caller owns the table.
std::unique_ptr<TQuarixTable> Tabla(const std::string& nombre, const std::string& indice) {
  auto t = std::make_unique<TQuarixTable>();
  t->SetDatabaseName(Libro().dm->RutaEmpresa);
  t->SetTableName(nombre);
  t->SetIndexName(indice);
  t->Open();
  return t;
}

// What every calculation reads of a row, in one walk.
void BM_RecorridoDiario(benchmark::State& state) {
  auto d = Tabla("Diario", "TIPOGASTO");
  for (auto _ : state) {
    TCurrency s = 0;
    // Looked up once per walk, so the search by name is not paid on every row.
    db::TField* fecha = d->FieldByName("Fecha");
    for (d->First(); !d->Eof(); d->Next())
      s += TTablaSaldos::Base(*d) + static_cast<TCurrency>(fecha->AsDateTime());
    // The sum of amounts and dates means nothing in itself; this keeps the compiler from dropping
    // the reads behind it.
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RecorridoDiario)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaldosConceptos(benchmark::State& state) {
  auto origen = Tabla("Conceptos", "");
  auto d = Tabla("Diario", "TIPOGASTO");
  // One object serves all five iterations, so from the second on it recalculates over balances it
  // already holds.
  TTablaSaldos saldos(TTipoSaldos::Conceptos, "EUR");
  for (auto _ : state) saldos.Recalcula(*origen, *d);
  // Shown beside the time, so that a rebuild that yields no rows is not taken for a fast one.
  state.counters["filas"] = saldos.Tabla().RecordCount();
}
BENCHMARK(BM_SaldosConceptos)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaldosClientes(benchmark::State& state) {
  auto origen = Tabla("CLIENTES", "");
  auto d = Tabla("Diario", "CLIENTE");
  TTablaSaldos saldos(TTipoSaldos::Clientes, "EUR");
  for (auto _ : state) saldos.Recalcula(*origen, *d);
  state.counters["filas"] = saldos.Tabla().RecordCount();
}
BENCHMARK(BM_SaldosClientes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CashFlow(benchmark::State& state) {
  auto d = Tabla("Diario", "TipoFecha");
  const TCalculoCashFlow calculo(2024, "EUR");
  TAjustesCashFlow a;
  // The projection starts on the first day of the year in which all the entries and their due
  // dates fall.
  a.fechaInicial = Fecha(2024, 1, 1);
  for (auto _ : state) {
    // Both the projection and its statistics are timed, together with freeing the list of days.
    const std::vector<TDiaCaja> dias = calculo.Calcula(a, *d);
    benchmark::DoNotOptimize(calculo.Estadistica(dias));
  }
}
BENCHMARK(BM_CashFlow)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// The target of 4 walks is not checked here: divide each time by that of BM_RecorridoDiario.
int main(int argc, char** argv) {
  // The data module's timer and the windows' libraries want an application.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt reads the platform variable while the application is constructed, so it must be set by now.
  // Qt takes its own options out of argv first, then the benchmark library does.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
