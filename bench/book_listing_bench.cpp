// The income listing over a year of 100,000 book rows (half of them
// incomes): filling the report lines, and filling them and laying the
// report out, against a plain walk of the same rows through a table
// component. Targets: the fill within 3 times the walk; fill and layout at
// 5,000 rows a second or more.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <string>

#include "app/books/diario/informe_libro.h"
#include "app/books/diario/lineas_libro.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "platform/db/variant.h"
#include "platform/report/dataset_pipeline.h"
#include "platform/report/layout.h"
#include "platform/ui/application.h"
#include "platform/ui/system_services.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"

namespace fs = std::filesystem;
using namespace quarix;
using namespace quarix::app;
namespace rp = quintaral::report;

namespace {

// A single fixture, built on first use, writes a temporary data root with an example company and
// kFilas generated entries, and all three benchmarks read from it. The baseline reads the income
// rows through its own table component, the second benchmark refills the line data set, and the
// third also builds and lays out a report from it. Each benchmark calls Libro() ahead of its timed
// loop, so the long setup is not measured. Rates are given in income rows per second.
constexpr int kFilas = 100000;

// The result of TryEncodeDate is not checked, so callers must pass real calendar dates; the ones
// here are fixed first and last days of 2024.
TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

struct TLibroGrande {
  fs::path raiz;
  std::unique_ptr<TDM> dm;
  int ingresos = 0;
  TLibroGrande() {
    // The process id in the name keeps two runs at the same time from sharing a directory and
    // deleting each other's data.
    raiz = fs::temp_directory_path() / ("book-listing-bench-" + std::to_string(::getpid()));
    fs::create_directories(raiz);
    InitializeComponents();
    TApplication::ApplyFixedFormats();
    GeneraRaizDatos(raiz.string(), Fecha(2024, 12, 31));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz.string());
    CreaEmpresaEjemplo(*dm, 2024);
    dm->AbreEmpresa(kEmpresaEjemplo, "2024");
    prueba::AnadeClientesEjemplo(*dm);
    dm->Diario.DisableControls();
    prueba::CargaApuntes(*dm, prueba::TablaApuntesGenerada(kFilas, 2024));
    dm->Diario.EnableControls();
    // The count comes from the same selection the timed benchmarks use, so the rate is based on
    // the rows they visit and not on kFilas.
    TLineasLibro l(false);
    l.Selecciona(TLibroDiario::Ingresos, Fecha(2024, 1, 1), Fecha(2024, 12, 31));
    ingresos = l.Diario().RecordCount();
  }
  ~TLibroGrande() {
    // Members are destroyed after the destructor body, so without this reset the data module would
    // outlive FinalizeComponents and the directory its tables live in.
    dm.reset();
    FinalizeComponents();
    fs::remove_all(raiz);
  }
};

TLibroGrande& Libro() {
  static TLibroGrande l;
  return l;
}

// The rows the listing prints, read through a table component of the same
// book, cut the same way, each field the lines take read once.
double Recorrido() {
  TQuarixTable d;
  d.SetSessionName(DM->Diario.SessionName());
  d.SetDatabaseName(DM->Diario.DatabaseName());
  d.SetTableName("Diario");
  d.SetIndexName("FECHA");
  d.SetFilter("Tipo='I'");
  d.SetFilteredProperty(true);
  d.Open();
  d.SetRange({db::Variant::FromDateTime(Fecha(2024, 1, 1))},
             {db::Variant::FromDateTime(Fecha(2024, 12, 31))});
  // Everything read goes into one returned value, which the benchmark hands to DoNotOptimize, so
  // the field reads cannot be dropped as unused.
  double s = 0;
  std::size_t texto = 0;
  for (d.First(); !d.Eof(); d.Next()) {
    for (const char* n : {"Base1", "IVA1", "CuotaIVA1", "RE1", "CuotaRE1", "Retencion",
                          "CuotaRetencion", "Total", "Base2", "Base3"})
      s += d.FieldByName(n)->AsFloat();
    for (const char* n : {"Factura", "Cliente", "Concepto", "TipoGasto"})
      texto += d.FieldByName(n)->AsString().size();
    s += d.FieldByName("Fecha")->AsDateTime();
  }
  return s + static_cast<double>(texto);
}

void Filas(benchmark::State& state) {
  // kIsRate divides the value by the elapsed time: 50,000 incomes over 3 iterations that take 2
  // seconds give 75,000 rows per second.
  state.counters["filas/s"] = benchmark::Counter(
      static_cast<double>(Libro().ingresos) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
}

void BM_RecorridoLibro(benchmark::State& state) {
  Libro();
  for (auto _ : state) benchmark::DoNotOptimize(Recorrido());
  Filas(state);
}
BENCHMARK(BM_RecorridoLibro)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RellenaLineas(benchmark::State& state) {
  Libro();
  // The object and its selection are made once, so a pass times only the refill.
  TLineasLibro l(false);
  l.Selecciona(TLibroDiario::Ingresos, Fecha(2024, 1, 1), Fecha(2024, 12, 31));
  for (auto _ : state) benchmark::DoNotOptimize(l.RellenaDataSet());
  Filas(state);
}
BENCHMARK(BM_RellenaLineas)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_RellenaYMaqueta(benchmark::State& state) {
  Libro();
  TLineasLibro l(false);
  l.Selecciona(TLibroDiario::Ingresos, Fecha(2024, 1, 1), Fecha(2024, 12, 31));
  std::size_t paginas = 0;
  for (auto _ : state) {
    l.RellenaDataSet();
    // The report and its pipeline are made anew in each pass, so their construction and the design
    // of the report are timed along with the layout.
    rp::TReport informe;
    rp::TDataSetPipeline lineas("Lineas", "Lineas", &l.FuenteLineas());
    informe.AddPipeline(&lineas);
    TOpcionesInformeLibro o;
    o.titulo = "VENTAS E INGRESOS";
    o.tituloConcepto = "Tipo operación";
    o.campoConcepto = "Concepto";
    o.formatoImporte = DM->FormatoImporte;
    o.pieCompletoEnUltima = true;
    DisenaInformeLibro(informe, "Lineas", o);
    paginas = rp::LayoutReport(informe).size();
  }
  state.counters["paginas"] = static_cast<double>(paginas);
  Filas(state);
}
BENCHMARK(BM_RellenaYMaqueta)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Qt chooses its platform plugin when QApplication is constructed, so this has to come first;
  // offscreen lets the benchmark run without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
