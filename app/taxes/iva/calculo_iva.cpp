/*
 * Works out one quarter's VAT in two passes over the shared book, received rows first and issued
 * rows after, through one filtered walk that takes the row's handler as an argument. Issued rows
 * go to a local TCalculoMod303, whose bands and sums are copied out at the end; received rows add
 * straight into Soportado. The totals need both passes done.
 */
#include "app/taxes/iva/calculo_iva.h"

#include "app/data/centimos.h"
#include "app/data/estado_tabla.h"
#include "app/data/lineas_iva.h"
#include "app/data/redondeo.h"
#include "app/data/tdm.h"
#include "platform/db/date_time.h"
#include "platform/db/field.h"

namespace quarix::app {

void TCalculoIVA::CalculaDatos(TDM& dm, int trimestre) {
  TCalculoMod303 c(dm.MonedaEjercicio);
  // Soportado is cleared because the walk adds to it; the other results are replaced after both
  // passes, so an exception midway leaves them from the previous run.
  Soportado = {};
  // Quarter 2 gives months 4 to 6.
  const int desde = 3 * trimestre - 2, hasta = 3 * trimestre;
  TQuarixTable& diario = dm.Diario;
  TConservaEstadoTabla guarda(diario);
  const auto recorre = [&](const char* filtro, auto suma) {
    diario.SetFilteredProperty(false);
    diario.SetFilter(filtro);
    diario.SetFilteredProperty(true);
    dm.EstableceFiltroActividad(diario);
    for (diario.First(); !diario.Eof(); diario.Next()) {
      int a = 0, m = 0, d = 0;
      if (!TryDecodeDate(diario.FieldByName("Fecha")->AsDateTime(), a, m, d)) continue;
      if (m >= desde && m <= hasta) suma(diario);
    }
  };
  recorre("Tipoiva='S'", [&](const db::TDataSet& f) {
    double cuota = 0;
    for (const TLineaIVA& l : LeeLineasIVA(f))
      if (l.Deducible) cuota += l.CuotaIVA + l.CuotaRE;
    const int clase = f.FieldByName("ClasedeIVA")->AsInteger();
    // A class outside 0 to 4 has no place in the array, so its quota is left out.
    if (clase >= 0 && clase <= 4) Soportado[clase] += cuota;
  });
  recorre("Tipoiva='R'", [&](const db::TDataSet& f) {
    if (f.FieldByName("ClasedeIVA")->AsInteger() == 6) {
      c.SumaFilaRepercutida(f);
      return;
    }
    c.SumaLineasRepercutidas(LeeLineasIVA(f));
  });
  // Mean rates to two decimals in every year: a peseta year's 0.5 %
  // surcharge must not show as 1 or 0.
  for (auto* bandas : {&c.IVA, &c.Recargo})
    for (TBandaMod303& b : *bandas)
      b.Tipo = b.Base != 0 ? RedondeoDecimales(2, b.Cuota / b.Base * 100) : 0;
  IVA = c.IVA;
  Recargo = c.Recargo;
  AdquisicionesIntracom = c.AdquisicionesIntracom;
  // The intra-community quota is charged as well as deducted, as in the
  // return, so the difference here is the return's.
  TotalRepercutido = c.SumaCuotaIVA + c.SumaCuotaRecargo + AdquisicionesIntracom.Cuota;
  TotalSoportado = 0;
  for (double s : Soportado) TotalSoportado += s;
  Diferencia = TotalRepercutido - TotalSoportado;
}

}  // namespace quarix::app
