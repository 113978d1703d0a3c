// Loading the due-dates book of a large year (100,000 entries of the test
// kit's generated pattern, two due dates each) into its in-memory table,
// against one plain walk of the same book through a table component. The
// load reads every entry once, writes two lines each and then builds the
// lines' indexes (target: within 3 times the walk). Both count what they
// read, so that a walk over nothing cannot pass for a fast one.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/books/vencimientos/libro_vencimientos.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/redondeo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "engine/core/data_engine.h"
#include "engine/core/storage/base_file.h"
#include "engine/core/storage/file_registry.h"
#include "platform/db/component.h"
#include "platform/db/field.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"

namespace fs = std::filesystem;
using namespace quarix;
using namespace quarix::app;

namespace {

constexpr int kApuntes = 100000;

TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

// Set by --keep=FOLDER: the generated year is kept in FOLDER and taken
// from there by later runs, so that a profiler sees the load rather than
// the half minute of generating the year.
std::string gGuardada;

struct TLibroGrande {
  fs::path raiz;
  bool guardada = false;
  std::unique_ptr<TDM> dm;
  TLibroGrande() {
    guardada = !gGuardada.empty();
    raiz = guardada ? fs::path(gGuardada)
                    : fs::temp_directory_path() / ("due-dates-bench-" + std::to_string(::getpid()));
    const fs::path hecho = raiz / "generado.txt";
    InitializeComponents();
    if (guardada && fs::exists(hecho)) {
      dm = std::make_unique<TDM>();
      dm->DataModuleCreate(raiz.string());
      dm->AbreEmpresa(kEmpresaEjemplo, "2024");
      return;
    }
    fs::remove_all(raiz);
    fs::create_directories(raiz);
    GeneraRaizDatos(raiz.string(), Fecha(2024, 12, 31));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz.string());
    CreaEmpresaEjemplo(*dm, 2024);
    dm->AbreEmpresa(kEmpresaEjemplo, "2024");
    prueba::AnadeClientesEjemplo(*dm);
    // The rows go straight into the table: the book's handlers are not what
    // is measured. They go in through the data module's own database, as
    // the book's do.
    TQuarixTable d;
    d.SetSessionName(dm->Diario.SessionName());
    d.SetDatabaseName(dm->Diario.DatabaseName());
    d.SetTableName("Diario");
    d.Open();
    std::istringstream filas(prueba::TablaApuntesGenerada(kApuntes, 2024));
    std::string linea;
    while (std::getline(filas, linea)) {
      TValoresApunte v = prueba::LineaApunte(linea, "EUR");
      const double mitad = RedondeaImporte(v.Total / 2, "EUR");
      v.FechaV[0] = v.Fecha + 30;
      v.Importe[0] = mitad;
      v.Estado[0] = "Pendiente";
      v.FechaV[1] = v.Fecha + 60;
      v.Importe[1] = RedondeaImporte(v.Total - mitad, "EUR");
      v.Estado[1] = "Pendiente";
      d.Append();
      EscribeApunte(d, v);
      d.Post();
    }
    d.Close();
    if (guardada) std::ofstream(hecho) << kApuntes << "\n";
  }
  ~TLibroGrande() {
    dm.reset();
    FinalizeComponents();
    if (!guardada) fs::remove_all(raiz);
  }
};

TLibroGrande& Libro() {
  static TLibroGrande l;
  return l;
}

TQuarixTable* NuevoDiario() {
  auto* d = new TQuarixTable;
  d->SetSessionName(Libro().dm->Diario.SessionName());
  d->SetDatabaseName(Libro().dm->Diario.DatabaseName());
  d->SetTableName("Diario");
  d->SetIndexName("TipoFecha");
  d->Open();
  return d;
}

// The plain walk reads the fields the load reads; answers the rows walked.
int Recorrido(double& s) {
  std::unique_ptr<TQuarixTable> d(NuevoDiario());
  const db::TField* i1 = d->FieldByName("Importe1");
  const db::TField* i2 = d->FieldByName("Importe2");
  const db::TField* cliente = d->FieldByName("Cliente");
  int n = 0;
  for (d->First(); !d->Eof(); d->Next()) {
    s += i1->AsFloat() + i2->AsFloat() + static_cast<double>(cliente->AsString().size());
    ++n;
  }
  return n;
}

void BM_RecorridoDiario(benchmark::State& state) {
  Libro();
  int n = 0;
  for (auto _ : state) {
    double s = 0;
    n = Recorrido(s);
    benchmark::DoNotOptimize(s);
  }
  state.counters["filas"] = n;
}
BENCHMARK(BM_RecorridoDiario)->Unit(benchmark::kMillisecond)->Iterations(3);

// Set by --dump=FOLDER: every file of the loaded lines (records, indexes)
// is written there as the in-memory table holds it once closed, so that
// the bytes two builds' loads leave can be compared.
std::string gVolcado;

void VuelcaLineas(const std::string& tabla) {
  TFileRegistry& registro = GetEngine().Files();
  std::vector<std::string> nombres;
  registro.GetFileNames(true, tabla + ".*", nombres, true);
  fs::create_directories(gVolcado);
  for (const std::string& nombre : nombres) {
    TBaseFile* f = nullptr;
    bool atributo = false;
    bool lectura = true;
    const std::int32_t h =
        registro.OpenEngineFile(nombre, true, f, atributo, lectura, false, false, false);
    if (h <= 0 || f == nullptr) throw std::runtime_error("No se abre " + nombre);
    std::vector<char> bytes(static_cast<std::size_t>(f->GetSize()));
    const std::int32_t leidos = f->ReadAt(static_cast<std::uint32_t>(h), 0, bytes.data(),
                                          static_cast<std::uint32_t>(bytes.size()));
    registro.CloseEngineFile(f, true, static_cast<std::uint32_t>(h));
    if (leidos != static_cast<std::int32_t>(bytes.size()))
      throw std::runtime_error("No se lee " + nombre);
    std::ofstream(fs::path(gVolcado) / nombre, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

int Carga() {
  std::unique_ptr<TQuarixTable> d(NuevoDiario());
  TQuarixTable lineas;
  db::TComponent campos;
  CreaTablaVencimientos(lineas, "VencimientosBench", false, campos);
  const int n = CargaVencimientos(*Libro().dm, *d, lineas);
  if (!gVolcado.empty()) {
    lineas.Close();
    VuelcaLineas("VencimientosBench");
  }
  BorraTablaVencimientos(lineas);
  return n;
}

void BM_CargaVencimientos(benchmark::State& state) {
  Libro();
  int n = 0;
  for (auto _ : state) n = Carga();
  state.counters["lineas"] = n;
}
BENCHMARK(BM_CargaVencimientos)->Unit(benchmark::kMillisecond)->Iterations(3);

// The load against the walk in pairs, one right after the other. This
// machine's processors are not equally fast from one second to the next
// (a process that stays on a busy one runs a third slower throughout), so
// two phases timed apart compare different machines; a pair sees one.
// Reports each pair's load ÷ walk: the median and the largest.
void BM_CargaFrenteRecorrido(benchmark::State& state) {
  Libro();
  std::vector<double> cocientes;
  double recorrido = 0;
  double carga = 0;
  for (auto _ : state) {
    double s = 0;
    const auto t0 = std::chrono::steady_clock::now();
    Recorrido(s);
    const auto t1 = std::chrono::steady_clock::now();
    Carga();
    const auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(s);
    const double r = std::chrono::duration<double, std::milli>(t1 - t0).count();
    const double c = std::chrono::duration<double, std::milli>(t2 - t1).count();
    recorrido += r;
    carga += c;
    cocientes.push_back(c / r);
  }
  std::sort(cocientes.begin(), cocientes.end());
  const auto veces = static_cast<double>(cocientes.size());
  state.counters["recorrido_ms"] = recorrido / veces;
  state.counters["carga_ms"] = carga / veces;
  state.counters["cociente"] = cocientes[cocientes.size() / 2];
  state.counters["cociente_max"] = cocientes.back();
}
BENCHMARK(BM_CargaFrenteRecorrido)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// --dump=FOLDER with --profile=1: the lines' files of the load in FOLDER.
// --profile=N: after the year is ready ("prepared" on stderr, for a
// profiler attached then), the load alone N times; --profile-walk=N the
// plain walk, to compare with it.
int Perfila(int veces, bool recorrido) {
  Libro();
  const char* que = recorrido ? "walk" : "load";
  std::fprintf(stderr, "prepared; %s x %d follows\n", que, veces);
  // Fresh memory costs this machine more than copies do: each run's own
  // time, processor time (user and system) and minor page faults, the
  // first run (cold heap) apart.
  struct TUso {
    long faltas;
    double usuario, sistema;
  };
  const auto uso = [] {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return TUso{static_cast<long>(r.ru_minflt), ms(r.ru_utime), ms(r.ru_stime)};
  };
  int n = 0;
  double s = 0;
  double total = 0;
  for (int i = 0; i < veces; ++i) {
    const TUso u0 = uso();
    const auto inicio = std::chrono::steady_clock::now();
    n = recorrido ? Recorrido(s) : Carga();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio)
            .count();
    total += ms;
    const TUso u1 = uso();
    std::printf("%s %d: %.1f ms (user %.1f, system %.1f), %ld minor faults\n", que, i + 1, ms,
                u1.usuario - u0.usuario, u1.sistema - u0.sistema, u1.faltas - u0.faltas);
  }
  std::printf("%s x %d: %.1f ms each; %d rows (%g)\n", que, veces, total / veces, n, s);
  return 0;
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int perfila = 0;
  bool recorrido = false;
  for (int i = 1; i < argc;) {
    if (std::strncmp(argv[i], "--keep=", 7) == 0) {
      gGuardada = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--dump=", 7) == 0) {
      gVolcado = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--profile=", 10) == 0) {
      perfila = std::atoi(argv[i] + 10);
    } else if (std::strncmp(argv[i], "--profile-walk=", 15) == 0) {
      perfila = std::atoi(argv[i] + 15);
      recorrido = true;
    } else {
      ++i;
      continue;
    }
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
  }
  if (perfila > 0) return Perfila(perfila, recorrido);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
