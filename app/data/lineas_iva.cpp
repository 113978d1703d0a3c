#include "app/data/lineas_iva.h"

#include <cmath>
#include <string>

#include "app/data/importes_apunte.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace quarix::app {

namespace {

TLineasIVA LeeLineas(const db::TDataSet& fila) {
  TLineasIVA lineas;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    TLineaIVA& l = lineas[i];
    l.Base = fila.FieldByName("Base" + n)->AsFloat();
    l.IVA = fila.FieldByName("IVA" + n)->AsFloat();
    l.CuotaIVA = fila.FieldByName("CuotaIVA" + n)->AsFloat();
    l.RE = fila.FieldByName("RE" + n)->AsFloat();
    l.CuotaRE = fila.FieldByName("CuotaRE" + n)->AsFloat();
    l.Deducible = fila.FieldByName("Deducible" + n)->AsBoolean();
  }
  return lineas;
}

}  // namespace

TLineasIVA LeeLineasIVA(const db::TDataSet& fila) {
  CompruebaImportesApunte(fila);
  return LeeLineas(fila);
}

double SumaBases(const TLineasIVA& lineas) {
  double s = 0;
  for (const TLineaIVA& l : lineas) s += l.Base;
  return s;
}

double SumaCuotasIVA(const TLineasIVA& lineas) {
  double s = 0;
  for (const TLineaIVA& l : lineas) s += l.CuotaIVA;
  return s;
}

double SumaCuotasRE(const TLineasIVA& lineas) {
  double s = 0;
  for (const TLineaIVA& l : lineas) s += l.CuotaRE;
  return s;
}

void CalculaTotalesLineas(db::TDataSet& fila) {
  // The totals are shown, not computed with: the walk that computes stops
  // at a bad amount itself. A total that is not a number is left empty, so
  // that the row can still be shown, and mended.
  const TLineasIVA lineas = LeeLineas(fila);
  const auto pon = [&fila](const char* campo, double total) {
    if (std::isfinite(total))
      fila.FieldByName(campo)->SetAsFloat(total);
    else
      fila.FieldByName(campo)->Clear();
  };
  pon("BaseTotal", SumaBases(lineas));
  pon("CuotaIVATotal", SumaCuotasIVA(lineas));
  pon("CuotaRETotal", SumaCuotasRE(lineas));
}

}  // namespace quarix::app
