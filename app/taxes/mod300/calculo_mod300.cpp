/*
 * Computes a quarter's return from the book, sorting rows by book and class into VAT and surcharge
 * lists by rate, deductible quotas by class and intra-community amounts. CalculaDatos clears the
 * figures, walks the table twice and then totals. The methods for the declaration's sign, kind and
 * amounts read Resultado and Trimestre, so they come after it, and Compensacion must be set before
 * it.
 */
#include "app/taxes/mod300/calculo_mod300.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

#include "app/data/centimos.h"
#include "app/data/estado_tabla.h"
#include "app/data/lineas_iva.h"
#include "engine/components/quarix_table.h"
#include "platform/db/date_time.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// Hundredths of a percent: a stored 15.999999999 is the 16 of the form.
long long Centesimas(double porcentaje) { return std::llround(porcentaje * 100); }

int MesDe(const db::TDataSet& fila) {
  int a = 0, m = 0, d = 0;
  // Month 0 lies in no quarter, so a row with an unreadable date drops out.
  if (!TryDecodeDate(fila.FieldByName("Fecha")->AsDateTime(), a, m, d)) return 0;
  return m;
}

bool MismoNombre(const std::string& a, const std::string& b) {
  // Sizes are compared first because std::equal reads as many characters of b as a has; tolower
  // needs the values unsigned.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// Adds to the entry of the same rate or appends a new one, so the list keeps the order in which
// rates were first met. Rates 5.2 and 5.2000001 both round to 520 and share an entry.
void Suma(std::vector<TEntradaMod300>& lista, double porcentaje, double base, double cuota) {
  for (TEntradaMod300& e : lista)
    if (Centesimas(e.Tipo) == Centesimas(porcentaje)) {
      e.Base += base;
      e.Cuota += cuota;
      return;
    }
  lista.push_back({base, porcentaje, cuota});
}

// The block's table back to painting its windows however the block ends.
class TSinControles {
 public:
  explicit TSinControles(TQuarixTable& t) : t_(t) { t_.DisableControls(); }
  ~TSinControles() { t_.EnableControls(); }
  TSinControles(const TSinControles&) = delete;
  TSinControles& operator=(const TSinControles&) = delete;

 private:
  TQuarixTable& t_;
};

}  // namespace

TCalculoMod300::TCalculoMod300(std::string moneda) : Moneda(std::move(moneda)) {}

// Compensacion is not cleared: a value set beforehand has to last until CalculaTotales subtracts
// it.
void TCalculoMod300::Inicializa() {
  IVA.clear();
  Recargo.clear();
  Deducible = {};
  BaseIntracom = CuotaIntracom = EntregasIntracom = 0;
  SumaBaseIVA = SumaCuotaIVA = SumaBaseRecargo = SumaCuotaRecargo = 0;
  TotalDevengada = TotalDeducir = Diferencia = Resultado = 0;
}

void TCalculoMod300::SumaIVARepercutido(double porcentaje, double base, double cuota) {
  Suma(IVA, porcentaje, base, cuota);
  SumaCuotaIVA += cuota;
  SumaBaseIVA += base;
}

void TCalculoMod300::SumaRecargo(double porcentaje, double base, double cuota) {
  Suma(Recargo, porcentaje, base, cuota);
  SumaCuotaRecargo += cuota;
  SumaBaseRecargo += base;
}

void TCalculoMod300::SumaFilaSoportada(const db::TDataSet& fila) {
  const int clase = fila.FieldByName("ClasedeIVA")->AsInteger();
  // Leaves before the lines are read, so a class with no place in the array is never used as an
  // index.
  if (clase < 0 || clase > 4) return;
  double cuota = 0;
  for (const TLineaIVA& l : LeeLineasIVA(fila))
    if (l.Deducible) cuota += l.CuotaIVA + l.CuotaRE;
  Deducible[clase] += cuota;
}

void TCalculoMod300::SumaFilaRepercutida(const db::TDataSet& fila) {
  const int clase = fila.FieldByName("ClasedeIVA")->AsInteger();
  const TLineasIVA lineas = LeeLineasIVA(fila);
  // Class 6 stays out of the rate lists; its quota, surcharge included, joins TotalDevengada
  // through CuotaIntracom.
  if (clase == 6) {
    for (const TLineaIVA& l : lineas) {
      BaseIntracom += l.Base;
      CuotaIntracom += l.CuotaIVA + l.CuotaRE;
    }
    return;
  }
  // Class 7 gives just its base, which enters no total.
  if (clase == 7) {
    for (const TLineaIVA& l : lineas) EntregasIntracom += l.Base;
    return;
  }
  // Every VAT line of the row before any of its surcharge lines, so that the
  // lists meet the rates in the order the form prints them.
  for (const TLineaIVA& l : lineas)
    if (!EsCero(l.CuotaIVA, Moneda)) SumaIVARepercutido(l.IVA, l.Base, l.CuotaIVA);
  for (const TLineaIVA& l : lineas)
    if (!EsCero(l.CuotaRE, Moneda)) SumaRecargo(l.RE, l.Base, l.CuotaRE);
}

void TCalculoMod300::CalculaTotales() {
  TotalDevengada = SumaCuotaIVA + SumaCuotaRecargo + CuotaIntracom;
  TotalDeducir = 0;
  for (double d : Deducible) TotalDeducir += d;
  Diferencia = TotalDevengada - TotalDeducir;
  // With 500 charged, 300 deductible and 50 in Compensacion, Diferencia is 200 and Resultado 150.
  Resultado = Diferencia - Compensacion;
}

void TCalculoMod300::CalculaDatos(TQuarixTable& diario, int trimestre) {
  Trimestre = trimestre;
  Inicializa();
  const int desde = 3 * trimestre - 2, hasta = 3 * trimestre;
  {
    // The shared book table is borrowed: the books browser must find it as
    // it left it, and sees none of the walk (the state is put back before
    // the controls paint again).
    TSinControles congelada(diario);
    TConservaEstadoTabla estado(diario);
    // The index is set only when another one is active; letter case does not count.
    if (!MismoNombre(diario.IndexName(), "Fecha")) diario.SetIndexName("Fecha");
    const auto recorre = [&](const char* filtro, auto suma) {
      diario.SetFilteredProperty(false);
      diario.SetFilter(filtro);
      diario.SetFilteredProperty(true);
      for (diario.First(); !diario.Eof(); diario.Next()) {
        const int mes = MesDe(diario);
        if (mes >= desde && mes <= hasta) suma(diario);
      }
    };
    recorre("Tipoiva='S'", [this](const db::TDataSet& f) { SumaFilaSoportada(f); });
    recorre("Tipoiva='R'", [this](const db::TDataSet& f) { SumaFilaRepercutida(f); });
  }
  CalculaTotales();
}

TEntradaMod300 TCalculoMod300::Entrada(const std::vector<TEntradaMod300>& lista, std::size_t n) {
  // Past the end it answers a default entry, so a caller may ask for more rates than the quarter
  // had.
  return n < lista.size() ? lista[n] : TEntradaMod300{};
}

int TCalculoMod300::SignoResultado() const { return SignoImporte(Resultado, Moneda); }

bool TCalculoMod300::Devolucion(int devComp) const {
  // A refund needs a negative result, the fourth quarter and devComp 1 together.
  return SignoResultado() < 0 && Trimestre == 4 && devComp == 1;
}

std::string TCalculoMod300::TipoDeclaracion(int devComp) const {
  const int signo = SignoResultado();
  if (signo > 0) return "I";
  if (signo == 0) return "";
  // A Resultado of -120 in quarter 4 with devComp 1 gives D, and ADevolver answers 120; with
  // another devComp or in an earlier quarter it gives C, and ACompensar answers the 120.
  return Devolucion(devComp) ? "D" : "C";
}

double TCalculoMod300::ACompensar(int devComp) const {
  return SignoResultado() < 0 && !Devolucion(devComp) ? -Resultado : 0;
}

double TCalculoMod300::ADevolver(int devComp) const { return Devolucion(devComp) ? -Resultado : 0; }

}  // namespace quarix::app
