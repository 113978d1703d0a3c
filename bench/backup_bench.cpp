// Backup archives of one company-year of about 100 MB of table files,
// written and read through the program's archive layer, side by side with
// the system's zip -r -6 and unzip over the same files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "app/backup/archivo_zip.h"

namespace fs = std::filesystem;

namespace {

// Fixed-length records with numbers, dates and padded text, as the engine
// stores them, spread over a year's tables.
struct TAnoDePrueba {
  // raiz also receives the archives and the restored trees; they lie beside Empresas, not in it,
  // so no archive takes in another.
  fs::path raiz, ano;
  TAnoDePrueba() {
    raiz = fs::temp_directory_path() / ("backup-bench-" + std::to_string(::getpid()));
    ano = raiz / "Empresas" / "ACME" / "Ejercicio2024";
    fs::create_directories(ano);
    // The fixed seed makes the generator's number sequence the same in every run.
    std::mt19937 rnd(2024);
    const char* tablas[] = {"Diario", "Clientes", "Cobros", "Provisiones", "Bienes"};
    // 60 + 20 + 10 + 6 + 4 = 100 MiB of table data; the index files, an eighth of each, add 12.5
    // MiB.
    const std::size_t tamanos[] = {60u << 20, 20u << 20, 10u << 20, 6u << 20, 4u << 20};
    for (int t = 0; t < 5; ++t) {
      std::ofstream f(ano / (std::string(tablas[t]) + ".dat"), std::ios::binary);
      std::string registro(256, ' ');
      for (std::size_t hecho = 0; hecho < tamanos[t]; hecho += registro.size()) {
        const std::string n = std::to_string(rnd() % 100000);
        registro.replace(0, n.size(), n);
        registro.replace(40, 10, "2024-0" + std::to_string(1 + rnd() % 9) + "-1");
        for (int i = 0; i < 8; ++i) registro[100 + i] = static_cast<char>(rnd());
        f.write(registro.data(), static_cast<std::streamsize>(registro.size()));
      }
      // One byte repeated, so the index files compress to almost nothing. The temporary stream
      // closes its file at the end of the statement.
      std::ofstream(ano / (std::string(tablas[t]) + ".idx"), std::ios::binary)
          << std::string(tamanos[t] / 8, '\x01');
    }
  }
  ~TAnoDePrueba() { fs::remove_all(raiz); }
};

// Made on the first call and removed at program exit, so the four benchmarks share one set of
// files.
TAnoDePrueba& Ano() {
  static TAnoDePrueba a;
  return a;
}

std::string ZipPropio() { return (Ano().raiz / "propio.zip").string(); }

// Entry names carry the path from Empresas down, as zip -r run in raiz gives them, so both
// archives hold the same tree.
void EscribePropio() {
  quarix::app::TEscrituraZip w(ZipPropio());
  for (const auto& e : fs::directory_iterator(Ano().ano))
    w.Anade("Empresas/ACME/Ejercicio2024/" + e.path().filename().string(), e.path().string(),
            quarix::app::TNivelCompresion::Alto);
  w.Cierra();
}

void BM_CopiaArchivoPropio(benchmark::State& state) {
  for (auto _ : state) EscribePropio();
}
BENCHMARK(BM_CopiaArchivoPropio)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopiaZipSistema(benchmark::State& state) {
  // The old archive is deleted first because zip would otherwise update it instead of writing a
  // new one. Compare wall times: the processor time reported does not include that of the child
  // processes.
  const std::string orden =
      "cd '" + Ano().raiz.string() + "' && rm -f sistema.zip && zip -q -r -6 sistema.zip Empresas";
  for (auto _ : state)
    if (std::system(orden.c_str()) != 0) state.SkipWithError("zip failed");
}
BENCHMARK(BM_CopiaZipSistema)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestauraArchivoPropio(benchmark::State& state) {
  // Written before the timed loop, so this benchmark also works when a filter runs it alone.
  EscribePropio();
  const fs::path destino = Ano().raiz / "propio";
  for (auto _ : state) {
    // Emptying the folder is part of the measured time, as rm -rf is on the unzip side.
    fs::remove_all(destino);
    fs::create_directories(destino);
    quarix::app::TLecturaZip r(ZipPropio());
    r.Comprueba("");
    // Only the file name is kept: Empresas/ACME/Ejercicio2024/Diario.dat comes out as
    // propio/Diario.dat. That works because the ten names differ.
    for (std::size_t i = 0; i < r.Entradas().size(); ++i)
      r.Extrae(i, (destino / fs::path(r.Entradas()[i].nombre).filename()).string(), "");
  }
}
BENCHMARK(BM_RestauraArchivoPropio)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RestauraUnzipSistema(benchmark::State& state) {
  EscribePropio();
  // Reads the very archive that the program's own layer wrote, so both restore benchmarks unpack
  // the same bytes.
  const std::string orden = "cd '" + Ano().raiz.string() +
                            "' && rm -rf sistema && unzip -q -o -d sistema '" + ZipPropio() + "'";
  for (auto _ : state)
    if (std::system(orden.c_str()) != 0) state.SkipWithError("unzip failed");
}
BENCHMARK(BM_RestauraUnzipSistema)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
