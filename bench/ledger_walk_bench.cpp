// The ledgers' walks over large books. The balance walk of a concept of
// 20,000 rows, each row's balance written, against a walk that only reads
// them (target: within 4 times), and a second walk over balances already
// right, which writes nothing (target: within 1.5 times of the reading
// walk). The computation of the operations with third parties over a book
// of 100,000 rows against one plain walk of the same filtered rows on the
// client index (target: within 2 times: one pass per key).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/books/clientes/saldo_mayor.h"
#include "app/books/mayor/operaciones_terceros.h"
#include "app/data/empresa_ejemplo.h"
#include "app/data/tdm.h"
#include "app/schemas/data_root.h"
#include "engine/components/quarix_engine.h"
#include "engine/components/quarix_table.h"
#include "platform/db/field.h"
#include "tests/app/books/support/libro_prueba.h"
#include "tests/support/apuntes_prueba.h"

namespace fs = std::filesystem;
using namespace quarix;
using namespace quarix::app;

namespace {

constexpr int kFilasConcepto = 20000;
constexpr int kFilasLibro = 100000;

TDateTime Fecha(int y, int m, int d) {
  TDateTime r = 0;
  TryEncodeDate(y, m, d, r);
  return r;
}

struct TLibros {
  fs::path raiz;
  std::unique_ptr<TDM> dm;
  TLibros() {
    raiz = fs::temp_directory_path() / ("ledger-walk-bench-" + std::to_string(::getpid()));
    fs::create_directories(raiz);
    InitializeComponents();
    GeneraRaizDatos(raiz.string(), Fecha(2024, 12, 31));
    dm = std::make_unique<TDM>();
    dm->DataModuleCreate(raiz.string());
    CreaEmpresaEjemplo(*dm, 2024);
    // 2023: one concept of 20,000 rows.
    dm->CreaEjercicio(kEmpresaEjemplo, 2023, "EUR", Fecha(2023, 1, 1), Fecha(2023, 12, 31), false);
    dm->AbreEmpresa(kEmpresaEjemplo, "2023");
    {
      TQuarixTable d;
      d.SetDatabaseName(dm->RutaEmpresa);
      d.SetTableName("Diario");
      d.Open();
      for (int i = 0; i < kFilasConcepto; ++i) {
        d.Append();
        d.FieldByName("Fecha")->SetAsDateTime(Fecha(2023, 1 + i * 12 / kFilasConcepto, 1 + i % 28));
        d.FieldByName("Tipo")->SetAsString("G");
        d.FieldByName("TipoGasto")->SetAsString("SS");
        d.FieldByName("Actividad")->SetAsInteger(1);
        d.FieldByName("Base1")->SetAsFloat(250 + i % 7);
        d.FieldByName("Total")->SetAsFloat(250 + i % 7);
        d.Post();
      }
      d.Close();
    }
    ruta2023 = dm->RutaEmpresa;
    dm->CierraEmpresa();
    // 2024: the generated book of 100,000 rows.
    dm->AbreEmpresa(kEmpresaEjemplo, "2024");
    prueba::AnadeClientesEjemplo(*dm);
    dm->Diario.DisableControls();
    prueba::CargaApuntes(*dm, prueba::TablaApuntesGenerada(kFilasLibro, 2024));
    dm->Diario.EnableControls();
  }
  ~TLibros() {
    dm.reset();
    FinalizeComponents();
    fs::remove_all(raiz);
  }
  std::string ruta2023;
};

TLibros& Libros() {
  static TLibros l;
  return l;
}

// The ledger's rows of the concept, as the window holds them.
struct TConcepto {
  TQuarixTable d;
  TConcepto() {
    d.SetDatabaseName(Libros().ruta2023);
    d.SetTableName("Diario");
    d.SetIndexName("TipoFecha");
    d.Open();
    d.SetRange({db::Variant(std::string("SS"))}, {db::Variant(std::string("SS"))});
  }
  // Moves every balance: the first row's total goes up or down by one.
  void CambiaPrimera() {
    d.First();
    d.Edit();
    db::TField* t = d.FieldByName("Total");
    t->SetAsFloat(t->AsFloat() + (++cambios % 2 ? 1 : -1));
    d.Post();
  }
  int cambios = 0;
};

void BM_LecturaConcepto(benchmark::State& state) {
  TConcepto c;
  for (auto _ : state) {
    TCurrency s = 0;
    db::TField* total = c.d.FieldByName("Total");
    db::TField* saldo = c.d.FieldByName("SaldoMayor");
    for (c.d.First(); !c.d.Eof(); c.d.Next())
      s += total->AsCurrency().scaled + saldo->AsCurrency().scaled;
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_LecturaConcepto)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaldoConceptoEscribeTodo(benchmark::State& state) {
  TConcepto c;
  for (auto _ : state) {
    state.PauseTiming();
    c.CambiaPrimera();
    state.ResumeTiming();
    const TResultadoSaldo r = CalculaSaldoMayor(c.d, "EUR");
    if (r.escritas != kFilasConcepto) state.SkipWithError("not every balance was written");
  }
}
BENCHMARK(BM_SaldoConceptoEscribeTodo)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SaldoConceptoSinCambios(benchmark::State& state) {
  TConcepto c;
  CalculaSaldoMayor(c.d, "EUR");
  for (auto _ : state) {
    const TResultadoSaldo r = CalculaSaldoMayor(c.d, "EUR");
    if (r.escritas != 0) state.SkipWithError("a balance already right was written");
  }
}
BENCHMARK(BM_SaldoConceptoSinCambios)->Unit(benchmark::kMillisecond)->Iterations(5);

TParametrosTerceros Parametros() {
  TParametrosTerceros p;
  p.desde = Fecha(2024, 1, 1);
  p.hasta = Fecha(2024, 12, 31);
  p.desdeCodigo = "40000000";
  p.hastaCodigo = "43999999";
  p.incluirRetencion = true;
  return p;
}

// The same filtered rows in the same order, only read.
void BM_RecorridoClientes(benchmark::State& state) {
  TDM& dm = *Libros().dm;
  TQuarixTable d;
  d.SetDatabaseName(dm.RutaEmpresa);
  d.SetTableName("Diario");
  d.SetIndexName("CLIENTE");
  d.Open();
  const std::string cola =
      " and Cliente >='40000000' and Cliente <='43999999' and Fecha>='2024-01-01' and Fecha "
      "<='2024-12-31'";
  for (auto _ : state) {
    TCurrency s = 0;
    for (const char* tipo : {"(Tipo='G' OR Tipo='B')", "Tipo='I'"}) {
      d.SetFilter(tipo + cola);
      d.SetFilteredProperty(true);
      // The fields the computation reads: the code, the withholding and
      // the nine amounts of the three VAT lines.
      std::vector<db::TField*> campos;
      for (const char* n : {"CuotaRetencion", "Base1", "CuotaIVA1", "CuotaRE1", "Base2",
                            "CuotaIVA2", "CuotaRE2", "Base3", "CuotaIVA3", "CuotaRE3"})
        campos.push_back(d.FieldByName(n));
      db::TField* cliente = d.FieldByName("Cliente");
      for (d.First(); !d.Eof(); d.Next()) {
        s += static_cast<TCurrency>(cliente->AsString().size());
        for (db::TField* f : campos) s += f->AsCurrency().scaled;
      }
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_RecorridoClientes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CalculaDatos(benchmark::State& state) {
  TDM& dm = *Libros().dm;
  const TParametrosTerceros p = Parametros();
  for (auto _ : state) {
    const TResultadoTerceros r = CalculaDatos(dm, p);
    if (r.compras + r.ventas != 3) state.SkipWithError("unexpected rows in mod347");
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CalculaDatos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
