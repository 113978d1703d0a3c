/*
 * Adds the rows of one quarter into fixed bands of charged VAT and surcharge and into slots of
 * deductible VAT, then derives totals, result and declaration type. CalculaDatos drives it:
 * Inicializa, the received rows, the issued rows, average rates, totals. The row methods add to
 * the members, so clearing has to come first and the divisions and subtractions last. Compensacion
 * is read by CalculaTotales and SinActividad by TipoDeclaracion; the computation sets neither.
 */
#include "app/taxes/mod303/calculo_mod303.h"

#include <cmath>
#include <utility>

#include "app/data/centimos.h"
#include "app/data/lineas_iva.h"
#include "app/data/redondeo.h"
#include "engine/components/quarix_table.h"
#include "platform/db/date_time.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

// Hundredths of a percent, so that 15.99 and 16 are told apart however the
// double holds them.
long long Centesimas(double porcentaje) { return std::llround(porcentaje * 100); }

// An undecodable date gives month 0, which lies in no quarter, so the row is passed over.
int MesDe(const db::TDataSet& fila) {
  int a = 0, m = 0, d = 0;
  if (!TryDecodeDate(fila.FieldByName("Fecha")->AsDateTime(), a, m, d)) return 0;
  return m;
}

}  // namespace

TCalculoMod303::TCalculoMod303(std::string moneda) : Moneda(std::move(moneda)) {}

void TCalculoMod303::Inicializa() {
  IVA = {};
  Recargo = {};
  Soportado = {};
  AdquisicionesIntracom = {};
  EntregasIntracom = Exportaciones = 0;
  SumaBaseIVA = SumaCuotaIVA = SumaBaseRecargo = SumaCuotaRecargo = 0;
  TotalDevengada = TotalDeducir = Diferencia = Resultado = 0;
}

// Bands go by range and not by exact rate: 4 falls in 0, 7 and 15.99 in 1, 16 in 2.
int TCalculoMod303::BandaIVA(double porcentaje) {
  const long long p = Centesimas(porcentaje);
  return p < 700 ? 0 : p < 1600 ? 1 : 2;
}

int TCalculoMod303::BandaRecargo(double porcentaje) {
  const long long p = Centesimas(porcentaje);
  return p < 100 ? 0 : p < 400 ? 1 : 2;
}

// Classes 0 to 2 take two slots each, "G" first; 3 and 4 take one. Class 1 with "G" is slot 2, and
// -1 tells the caller to leave the row out.
int TCalculoMod303::SlotSoportado(int clase, const std::string& tipo) {
  const bool corriente = tipo == "G";
  switch (clase) {
    case 0:
      return corriente ? 0 : 1;
    case 1:
      return corriente ? 2 : 3;
    case 2:
      return corriente ? 4 : 5;
    case 3:
      return 6;
    case 4:
      return 7;
    default:
      return -1;
  }
}

void TCalculoMod303::SumaIVARepercutido(double porcentaje, double base, double cuota) {
  TBandaMod303& b = IVA[BandaIVA(porcentaje)];
  b.Base += base;
  // Holds the last rate met until CalculaTipoMedio replaces it.
  b.Tipo = porcentaje;
  b.Cuota += cuota;
  SumaCuotaIVA += cuota;
  SumaBaseIVA += base;
}

void TCalculoMod303::SumaRecargo(double porcentaje, double base, double cuota) {
  TBandaMod303& b = Recargo[BandaRecargo(porcentaje)];
  b.Base += base;
  b.Tipo = porcentaje;
  b.Cuota += cuota;
  SumaCuotaRecargo += cuota;
  SumaBaseRecargo += base;
}

void TCalculoMod303::SumaFilaSoportada(const db::TDataSet& fila) {
  double base = 0, cuota = 0;
  for (const TLineaIVA& l : LeeLineasIVA(fila)) {
    if (!l.Deducible) continue;
    base += l.Base;
    cuota += l.CuotaIVA + l.CuotaRE;
  }
  const int slot = SlotSoportado(fila.FieldByName("ClasedeIVA")->AsInteger(),
                                 fila.FieldByName("Tipo")->AsString());
  if (slot < 0) return;
  Soportado[slot].Base += base;
  Soportado[slot].Cuota += cuota;
}

void TCalculoMod303::SumaFilaRepercutida(const db::TDataSet& fila) {
  const int clase = fila.FieldByName("ClasedeIVA")->AsInteger();
  const TLineasIVA lineas = LeeLineasIVA(fila);
  const double bases = SumaBases(lineas);
  switch (clase) {
    case 6:
      // The self-assessed quota of an intra-community acquisition counts
      // whole, whatever the lines' deductible marks say.
      AdquisicionesIntracom.Base += bases;
      for (const TLineaIVA& l : lineas) AdquisicionesIntracom.Cuota += l.CuotaIVA + l.CuotaRE;
      return;
    case 7:
      EntregasIntracom += bases;
      return;
    case 8:
      Exportaciones += bases;
      return;
    default:
      break;
  }
  // Classes 6, 7 and 8 have returned by now, so their bases do not enter the bands or SumaBaseIVA.
  SumaLineasRepercutidas(lineas);
}

// A line whose quota is zero in the currency is skipped together with its base.
void TCalculoMod303::SumaLineasRepercutidas(const TLineasIVA& lineas) {
  // Every VAT line of the row before any of its surcharge lines, so that the
  // bands meet the rates in the order the form prints them.
  for (const TLineaIVA& l : lineas)
    if (!EsCero(l.CuotaIVA, Moneda)) SumaIVARepercutido(l.IVA, l.Base, l.CuotaIVA);
  for (const TLineaIVA& l : lineas)
    if (!EsCero(l.CuotaRE, Moneda)) SumaRecargo(l.RE, l.Base, l.CuotaRE);
}

// A band may mix rates, so its rate becomes quota over base: 100 at 16 and 100 at 18 give 34 /
// 200, or 17. A zero base gives 0 and avoids the division.
void TCalculoMod303::CalculaTipoMedio() {
  for (auto* bandas : {&IVA, &Recargo})
    for (TBandaMod303& b : *bandas)
      b.Tipo = b.Base != 0 ? RedondeaImporte(b.Cuota / b.Base * 100, Moneda) : 0;
}

void TCalculoMod303::CalculaTotales() {
  TotalDevengada = SumaCuotaIVA + SumaCuotaRecargo + AdquisicionesIntracom.Cuota;
  TotalDeducir = 0;
  for (const TSoportadoMod303& s : Soportado) TotalDeducir += s.Cuota;
  Diferencia = TotalDevengada - TotalDeducir;
  Resultado = Diferencia - Compensacion;
}

void TCalculoMod303::CalculaDatos(TQuarixTable& diario, int trimestre) {
  Trimestre = trimestre;
  Inicializa();
  // Quarter 2 gives months 4 to 6.
  const int desde = 3 * trimestre - 2, hasta = 3 * trimestre;
  // The book holds one fiscal year, so the month alone places a row.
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
  CalculaTipoMedio();
  CalculaTotales();
}

bool TCalculoMod303::HayImportes() const {
  // Each total is tested by itself, so 500 charged against 500 deductible counts as amounts
  // although the difference is zero.
  return !EsCero(TotalDevengada, Moneda) || !EsCero(TotalDeducir, Moneda);
}

int TCalculoMod303::SignoResultado() const { return SignoImporte(Resultado, Moneda); }

std::string TCalculoMod303::TipoDeclaracion(int trimestre, int devComp) const {
  if (SinActividad) return "N";
  const int signo = SignoResultado();
  if (signo > 0) return "I";
  if (signo == 0) return "";
  // A refund needs the fourth quarter and devComp 1; a negative result in quarter 2 is "C" even
  // with devComp 1.
  return trimestre == 4 && devComp == 1 ? "D" : "C";
}

}  // namespace quarix::app
